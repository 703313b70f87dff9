#pragma once

// Helpers shared by the source files of the scene parser.

#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace SceneParserInternal
{

inline bool isSpaceChar(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

inline bool nameIs(pugi::xml_node elem, const char* name)
{
	return std::strcmp(elem.name(), name) == 0;
}

// Throws SceneParserExcep with the message, positioned at the element.
[[noreturn]] void failAt(pugi::xml_node elem, const std::string& msg);

// A text value for a message: withheld in confidential mode, cut to 80 bytes when longer.
std::string quoteText(const std::string& text);

// Exactly count whitespace-separated reals from text. Throws SceneParserExcep (at elem)
// "Reached end of string while parsing data." when the text holds fewer, "Syntax error while
// parsing data." for anything else. The count is checked against the text length before
// any memory is reserved.
void parseRealList(pugi::xml_node elem, const std::string& text, uint64_t count, Veltra::Vector<double>& out);

// Every real in the text, whitespace-separated; "Syntax error while parsing data." otherwise.
void parseAllFloats(pugi::xml_node elem, const std::string& text, Veltra::Vector<float>& out);

// A UID element's text (unsigned 32-bit; 4294967295 is the unassigned UID).
Veltra::SceneNodeUID parseUIDElem(pugi::xml_node elem);

} // namespace SceneParserInternal

// A top-level node with the element it came from.
struct SceneParser::ParsedNode
{
	Veltra::SceneNodeRef node;
	pugi::xml_node elem;
	bool explicit_uid;
};

// A reference by name waiting for the UIDs of the document's nodes.
struct SceneParser::NameRef
{
	std::string name;
	bool is_medium;
	std::string elem_name;
	std::string owner_name;
	int64_t pos;
	Reference<Veltra::Material> keep_alive; // The target lives in this material.
	int32_t* target;
};

