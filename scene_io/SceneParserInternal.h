#pragma once

// Helpers shared by the source files of the scene parser.

#include "scene_io/SceneParser.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/VeltraVector.h"

#include <pugixml.hpp>

#include <cstdint>
#include <cstring>
#include <initializer_list>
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

inline bool isOneOf(const char* name, std::initializer_list<const char*> names)
{
	for(const char* n : names)
		if(std::strcmp(name, n) == 0)
			return true;
	return false;
}

// Throws SceneParserExcep with the message, positioned at the element.
[[noreturn]] void failAt(pugi::xml_node elem, const std::string& msg);

using XMLParseUtils::quoteText;

// Exactly count whitespace-separated reals from text. Throws SceneParserExcep (at elem)
// "Reached end of string while parsing data." when the text holds fewer, "Syntax error while
// parsing data." for anything else. The count is checked against the text length before
// any memory is reserved.
void parseRealList(pugi::xml_node elem, const std::string& text, uint64_t count, Veltra::Vector<double>& out);

// Every real in the text, whitespace-separated; "Syntax error while parsing data." otherwise.
void parseAllFloats(pugi::xml_node elem, const std::string& text, Veltra::Vector<float>& out);

// The two or three reals of the element's text (parseVec2, parseVec3); an error is positioned
// at the element.
void readVec2Elem(pugi::xml_node elem, double* out);
void readVec3Elem(pugi::xml_node elem, double* out);
// The same for a required child.
void readVec3Child(pugi::xml_node parent, const char* name, double* out);
// The same for an optional child; out stays as it is when the child is missing.
void readOptionalVec3(pugi::xml_node parent, const char* name, double* out);

// The same as readVec3Elem / readOptionalVec3 for values the writer never makes non-finite
// (positions, directions): "Inf" and "NaN" are an error naming the element.
void readFiniteVec3Elem(pugi::xml_node elem, double* out);
void readOptionalFiniteVec3(pugi::xml_node parent, const char* name, double* out);

// The "temperature" child of a black-body element: a number of kelvin above 0 (at most 1e9),
// else an error naming the element.
double readBlackBodyTemperature(pugi::xml_node parent);

// The value of the first child of that name, or def when there is none.
double optionalDouble(pugi::xml_node parent, const char* name, double def);
// The same, for values the writer never makes non-finite (camera, geometry, sizes).
double optionalFiniteDouble(pugi::xml_node parent, const char* name, double def);
int32_t optionalInt(pugi::xml_node parent, const char* name, int32_t def);
bool optionalBool(pugi::xml_node parent, const char* name, bool def);
std::string optionalString(pugi::xml_node parent, const char* name, const std::string& def);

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


template <class Read>
auto SceneParser::runElementReader(pugi::xml_node elem, Read read) -> decltype(read())
{
	XMLParseUtils::ConfidentialScope scope(confidential);
	try
	{
		return read();
	}
	catch(...)
	{
		rethrowAsParserExcep(elem ? (int64_t)elem.offset_debug() : -1);
	}
}
