#pragma once

#include "core/Exception.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

class VeltraXMLDocExcep : public Veltra::Exception
{
public:
	VeltraXMLDocExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// An XML document read from a file or a buffer. Failures become VeltraXMLDocExcep with one
// readable text; a parse error names its line and column and shows the line with a caret.
// The document keeps its own copy of the text, so the source need not outlive it.
class VeltraXMLDoc
{
public:
	// Reads and parses the whole file; path is kept for messages.
	explicit VeltraXMLDoc(const std::string& path);
	// Parses the bytes; path stays empty.
	VeltraXMLDoc(const void* data, size_t num_bytes);
	~VeltraXMLDoc();

	VeltraXMLDoc(const VeltraXMLDoc&) = delete;
	VeltraXMLDoc& operator=(const VeltraXMLDoc&) = delete;

	// Writes the document to the file with pugixml's default format, replacing any content.
	static void saveDocument(const pugi::xml_document& doc, const std::string& path);

	// "Line L, column C." for the byte at offset, then the offending line with a caret under
	// that byte (left out for lines of 200 bytes or more). Empty when offset is not inside text.
	static std::string errorContext(const std::string& text, int64_t offset);

	pugi::xml_document doc;
	std::string path;
};
