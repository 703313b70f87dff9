/*
 * Reads typed values from the text of XML elements and throws SceneParseUtilsExcep, with the
 * element's path, a short excerpt and its byte offset, when the text doesn't fit. The readers
 * fetch text through getElementText and report through fail or elementToString, so errors share
 * one form. A flag for each thread, set by ConfidentialScope, replaces quoted content with a fixed
 * notice at the time a message is built. locationInFile later turns the stored offset into a line
 * and column.
 */
#include "scene_io/XMLParseUtils.h"

#include "core/FileUtils.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using Veltra::SceneParseUtilsExcep;
using Veltra::String;

namespace XMLParseUtils
{

namespace
{

// Being thread_local, a scope opened on one thread doesn't hide content in messages built on
// another.
thread_local bool confidential_mode = false;

const size_t MAX_DUMP_BYTES = 80;

// A fixed set of four characters, independent of the locale. It also takes negative char values,
// for which std::isspace is undefined.
bool isSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Offset of the element for error positions; -1 for a null element.
int64_t offsetOf(pugi::xml_node elem)
{
	return elem ? (int64_t)elem.offset_debug() : -1;
}

[[noreturn]] void fail(const std::string& msg, pugi::xml_node elem)
{
	throw SceneParseUtilsExcep(String(msg) + elementToString(elem), offsetOf(elem));
}

// Cuts s to at most n bytes without splitting a UTF-8 sequence.
std::string cutUTF8(const std::string& s, size_t n)
{
	// Past this point s has more than n bytes, so reading s[n] below is in range.
	if(s.size() <= n)
		return s;
	size_t end = n;
	// Step back over continuation bytes to the start of the cut sequence.
	while(end > 0 && ((unsigned char)s[end] & 0xC0) == 0x80)
		--end;
	// If a 3-byte character starts at byte 79 and n is 80, s[80] is a continuation byte, so end
	// steps back to 79 and the whole character is dropped.
	return s.substr(0, end);
}

// Keeps the first bytes printed and drops the rest, so a huge element costs no memory.
struct LimitedWriter : public pugi::xml_writer
{
	LimitedWriter() : truncated(false) {}

	virtual void write(const void* data, size_t size) override
	{
		// Keeps up to 84 bytes, 4 more than are shown, so that cutUTF8 can look at the byte after
		// the cut. After a first write of 50 bytes, a second of 60 has room for 34 and sets
		// truncated.
		const size_t room = MAX_DUMP_BYTES + 4 > text.size() ? MAX_DUMP_BYTES + 4 - text.size() : 0;
		text.append((const char*)data, size < room ? size : room);
		truncated = truncated || size > room;
	}

	std::string text;
	bool truncated;
};

} // namespace


ConfidentialScope::ConfidentialScope(bool confidential)
:	previous(confidential_mode)
{
	// Combined with OR, so an inner scope created with false can't lift the protection of an outer
	// one.
	confidential_mode = confidential_mode || confidential;
}

ConfidentialScope::~ConfidentialScope()
{
	// Puts back the value found at construction, which requires scopes to end in the reverse order
	// of their creation, as local objects do.
	confidential_mode = previous;
}

bool isConfidential()
{
	return confidential_mode;
}


std::string elementPath(pugi::xml_node elem)
{
	std::vector<std::string> names;
	// The walk stops at the document node, which is not an element. Names are gathered from the
	// inside out, so the loop below joins them backwards; a null element gives an empty path.
	for(pugi::xml_node n = elem; n && n.type() == pugi::node_element; n = n.parent())
		names.push_back(n.name());
	std::string path;
	for(size_t i = names.size(); i-- > 0; )
	{
		path += names[i];
		if(i > 0)
			path += '/';
	}
	return path;
}


std::string quoteText(const std::string& text)
{
	if(confidential_mode)
		return "(content withheld)";
	// The cut comes before the escaping, so it can't split an escape sequence. The 80 bytes
	// therefore count raw text, and the escaped result may be longer.
	const std::string cut = cutUTF8(text, MAX_DUMP_BYTES);
	return StringUtils::escapeForMessage(cut) + (cut.size() < text.size() ? "..." : "");
}


std::string elementXML(pugi::xml_node elem)
{
	if(confidential_mode)
		return "(content withheld)";
	LimitedWriter writer;
	elem.print(writer, "", pugi::format_raw);
	const std::string xml = cutUTF8(writer.text, MAX_DUMP_BYTES);
	// Both tests are needed: 82 bytes fit the writer without truncation but are still cut to 80,
	// while a longer element sets truncated.
	return StringUtils::escapeForMessage(xml) + (xml.size() < writer.text.size() || writer.truncated ? "..." : "");
}


String elementToString(pugi::xml_node elem)
{
	return String("  (In element '" + elementPath(elem) + "'):\n" + elementXML(elem));
}


std::string getElementText(pugi::xml_node elem)
{
	std::string text;
	// Only direct children count. Text pieces 1 and 2 with a child element between them read as
	// 12, and an element without text gives an empty string.
	for(pugi::xml_node n = elem.first_child(); n; n = n.next_sibling())
		if(n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
			text += n.value();
	return text;
}


pugi::xml_node getRequiredChild(pugi::xml_node parent, const char* name)
{
	pugi::xml_node child = parent.child(name);
	// The child doesn't exist, so the message and the offset describe the parent.
	if(!child)
		throw SceneParseUtilsExcep(String("could not find element '") + name + "'." + elementToString(parent), offsetOf(parent));
	return child;
}


bool parseBool(pugi::xml_node elem)
{
	const std::string text = getElementText(elem);
	size_t i = 0;
	while(i < text.size() && isSpace(text[i]))
		++i;
	// At the end of the text compare sees an empty rest and doesn't match, so an empty element
	// reaches the error below. Case matters, and characters after the word are not looked at.
	if(text.compare(i, 4, "true") == 0)
		return true;
	if(text.compare(i, 5, "false") == 0)
		return false;
	fail("Invalid boolean value (Should be 'true' or 'false').", elem);
}

bool parseBoolChild(pugi::xml_node parent, const char* name)
{
	return parseBool(getRequiredChild(parent, name));
}


namespace
{

// An integer read by parse from the first digit (or sign, when allowed) on; only whitespace may
// surround it. what names the kind in the messages.
template <class T, class Parse>
T parseIntegerElem(pugi::xml_node elem, const std::string& what, bool allow_sign, Parse parse)
{
	const std::string text = getElementText(elem);
	size_t i = 0;
	while(i < text.size() && isSpace(text[i]))
		++i;

	// Without a digit after the optional sign there is no integer at all.
	size_t d = i;
	// At most one sign is skipped. For unsigned values none is, so -1 is refused here and never
	// reaches the number reader.
	if(allow_sign && d < text.size() && (text[d] == '+' || text[d] == '-'))
		++d;
	if(d >= text.size() || text[d] < '0' || text[d] > '9')
		fail("Failed to parse " + what + " from '" + quoteText(text) + "'.", elem);

	// Starts at i and not at d, so the sign is still part of what parse reads. The parser works on
	// the characters of text, which has to outlive it.
	Parser parser(text.data() + i, text.size() - i);
	T value = 0;
	bool ok = parse(parser, value);
	if(ok)
	{
		while(parser.notEOF() && isSpace(parser.current()))
			parser.advance();
		// Only whitespace may follow the number: 12 with a trailing newline passes, 12 x stops at
		// the x and is an error.
		ok = parser.eof();
	}
	if(!ok)
		fail("Parse error while parsing " + what + " from '" + quoteText(text) + "'.", elem);
	return value;
}

} // namespace


int32_t parseInt(pugi::xml_node elem)
{
	return parseIntegerElem<int32_t>(elem, "integer", true, [](Parser& p, int32_t& v) { return p.parseInt(v); });
}

int32_t parseIntChild(pugi::xml_node parent, const char* name)
{
	return parseInt(getRequiredChild(parent, name));
}

// Returns the integer held by the child, not a node, despite the name.
int32_t getChildElement(pugi::xml_node parent, const char* name)
{
	return parseIntChild(parent, name);
}

int64_t parseInt64(pugi::xml_node elem)
{
	return parseIntegerElem<int64_t>(elem, "integer", true, [](Parser& p, int64_t& v) { return p.parseInt64(v); });
}


uint32_t parseUInt(pugi::xml_node elem)
{
	return parseIntegerElem<uint32_t>(elem, "unsigned integer", false, [](Parser& p, uint32_t& v) { return p.parseUnsignedInt(v); });
}


bool parseDoubleText(const std::string& text, double& value_out, bool* overflowed)
{
	// Cleared first, so that a caller who sees false can tell an overflow from text that is no
	// number. value_out is written only on success.
	if(overflowed)
		*overflowed = false;
	size_t begin = 0;
	size_t end = text.size();
	while(begin < end && isSpace(text[begin]))
		++begin;
	while(end > begin && isSpace(text[end - 1]))
		--end;
	if(begin == end)
		return false;

	// The writer spells the special values as words, which the number reader does not take.
	const std::string word = text.substr(begin, end - begin);
	// The words must match exactly; other spellings such as inf go on to the number reader.
	if(word == "Inf" || word == "+Inf")
	{
		value_out = std::numeric_limits<double>::infinity();
		return true;
	}
	if(word == "-Inf")
	{
		value_out = -std::numeric_limits<double>::infinity();
		return true;
	}
	if(word == "NaN")
	{
		value_out = std::numeric_limits<double>::quiet_NaN();
		return true;
	}

	Parser parser(text.data() + begin, end - begin);
	double value = 0;
	// The trailing whitespace is already trimmed, so anything left after the number makes the text
	// invalid.
	if(!parser.parseDouble(value, overflowed) || !parser.eof())
		return false;
	value_out = value;
	return true;
}

std::string locationInFile(const std::string& path, int64_t pos)
{
	if(pos < 0)
		return std::string();
	try
	{
		const std::string text = FileUtils::readEntireFile(path);
		// An offset beyond the text, for example because the file has become shorter since it was
		// parsed, has no line to name.
		if((uint64_t)pos >= text.size())
			return std::string();
		uint64_t line = 0, column = 0;
		StringUtils::getPosition(text, (uint64_t)pos, line, column);
		return "\n  at line " + StringUtils::toString(line + 1) + ", column " + StringUtils::toString(column + 1) + " of '" + path + "'";
	}
	catch(...)
	{
		// The result is an addition to an error message. A failure to read the file just leaves
		// the position out and does not replace the error being reported.
		return std::string();
	}
}

double parseDouble(pugi::xml_node elem)
{
	const std::string text = getElementText(elem);
	double value = 0;
	bool overflowed = false;
	if(!parseDoubleText(text, value, &overflowed))
		fail((overflowed ? "Real number too large for a double: '" : "Failed to parse real number from '") + quoteText(text) + "'.", elem);
	return value;
}

double parseFiniteDouble(pugi::xml_node elem)
{
	const double value = parseDouble(elem);
	// Catches the words Inf, -Inf and NaN, which parseDouble accepts; numbers too large for a
	// double were already refused there.
	if(!std::isfinite(value))
		fail("Expected a finite real number, found '" + quoteText(getElementText(elem)) + "'.", elem);
	return value;
}

double parseDoubleChild(pugi::xml_node parent, const char* name)
{
	return parseDouble(getRequiredChild(parent, name));
}


std::string parseStringChild(pugi::xml_node parent, const char* name)
{
	return getElementText(getRequiredChild(parent, name));
}

} // namespace XMLParseUtils
