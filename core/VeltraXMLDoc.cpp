/*
 * Loads XML into a pugixml document from a file or a memory buffer, and writes documents back to
 * disk. Both constructors refuse empty input, parse with load_buffer and turn a failed parse into
 * an exception whose message ends with the text from errorContext. That exception also carries the
 * parser's description and byte offset, while other failures carry only a message.
 */
#include "core/VeltraXMLDoc.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/StringUtils.h"

#include <sys/stat.h>

#include <fstream>
#include <string_view>

VeltraXMLDoc::VeltraXMLDoc(const std::string& path_)
:	path(path_)
{
	try
	{
		MemMappedFile file(path);
		if(file.size == 0)
		{
			// A pipe or device maps as nothing, though it need not be empty.
			struct stat st;
			// When stat itself fails, the condition is false and the file is reported as empty.
			if(::stat(FileUtils::toOSPath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode))
				throw VeltraXMLDocExcep("XML doc '" + path + "' is not a regular file (a pipe or a device); documents are read from files only.");
			throw VeltraXMLDocExcep("XML doc '" + path + "' was empty.");
		}

		doc.reset();
		const pugi::xml_parse_result result = doc.load_buffer(file.data, (size_t)file.size);
		if(!result)
			throw VeltraXMLDocExcep("Failed to open XML doc from path '" + path + "': " + result.description() + ": " +
				errorContext(std::string_view((const char*)file.data, (size_t)file.size), (int64_t)result.offset),
				result.description(), (int64_t)result.offset);
	}
	catch(VeltraXMLDocExcep&)
	{
		// VeltraXMLDocExcep derives from Veltra::Exception, so without this clause the handler
		// below would catch it and rebuild it from what() alone, losing description and offset.
		throw;
	}
	catch(Veltra::Exception& e) // the file could not be opened or mapped
	{
		throw VeltraXMLDocExcep(e.what());
	}
}

VeltraXMLDoc::VeltraXMLDoc(const void* data, size_t num_bytes)
{
	if(num_bytes == 0)
		throw VeltraXMLDocExcep("XML buffer was empty.");

	doc.reset();
	const pugi::xml_parse_result result = doc.load_buffer(data, num_bytes);
	if(!result)
		throw VeltraXMLDocExcep(std::string("Failed to open XML doc from buffer: ") + result.description() + ": " +
			errorContext(std::string_view((const char*)data, num_bytes), (int64_t)result.offset), result.description(), (int64_t)result.offset);
}

VeltraXMLDoc::~VeltraXMLDoc()
{}

void VeltraXMLDoc::saveDocument(const pugi::xml_document& doc, const std::string& path)
{
	// Opening truncates, so earlier content is gone even if the save then fails. A failed open
	// sets the fail state, which skips the save and reaches the check at the end.
	std::ofstream file(FileUtils::toOSPath(path), std::ios::out | std::ios::trunc);
	if(file)
		doc.save(file);
	// Close before checking, so that bytes still buffered when the disk fills are caught.
	if(file.is_open())
		file.close();
	if(file.fail())
		throw VeltraXMLDocExcep("Failed to save XML document to '" + path + "'");
}

std::string VeltraXMLDoc::errorContext(std::string_view text, int64_t offset)
{
	// The sign is tested first, since a negative offset would become huge when cast. An offset
	// equal to the size is refused too.
	if(offset < 0 || (uint64_t)offset >= text.size())
		return std::string();

	uint64_t line = 1;
	uint64_t line_start = 0;
	for(uint64_t i = 0; i < (uint64_t)offset; ++i)
		if(text[i] == '\n')
		{
			++line;
			line_start = i + 1;
		}
	const uint64_t column = (uint64_t)offset - line_start;

	std::string s = "Line " + StringUtils::toString(line) + ", column " + StringUtils::toString(column + 1) + ".";

	// Cut around the offset and escaped, so that a long or binary line stays short.
	const StringUtils::QuotedSourceLine quoted = StringUtils::quoteSourceLine(text, (uint64_t)offset);
	s += "\nXML around error:\n" + quoted.line + "\n" + std::string(quoted.caret_indent.size(), ' ') + "^";
	return s;
}
