#pragma once

#include "core/Exception.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class VeltraXMLDocExcep : public Veltra::Exception
{
public:
	VeltraXMLDocExcep(const std::string& s_) : Veltra::Exception(s_), offset(-1) {}
	VeltraXMLDocExcep(const std::string& s_, const std::string& description_, int64_t offset_)
	:	Veltra::Exception(s_), description(description_), offset(offset_) {}

	// For a parse failure: the parser's description and the byte offset where it stopped, so
	// that callers can say where in their own words; -1 for other failures.
	std::string description;
	int64_t offset;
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
	// that byte (StringUtils::quoteSourceLine: cut to about 100 bytes around the offset, control
	// bytes escaped). Empty when offset is not inside text. The text is not copied.
	static std::string errorContext(std::string_view text, int64_t offset);

	pugi::xml_document doc;
	std::string path;
};
