/*
 * Turns parse failures and unexpected element types into std::runtime_error messages that name the
 * file. The static parse fills the caller's JSONParser; the accessors then look up nodes in such a
 * parser by index and report through fail, which does not return.
 */
#include "core/JSONFileReader.h"

#include "core/Exception.h"
#include "core/Parser.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{

void skipJSONWhitespace(Parser& p)
{
	while(p.notEOF() && (p.current() == ' ' || p.current() == '\t' || p.current() == '\n' || p.current() == '\r'))
		p.advance();
}

} // namespace

void JSONFileReader::parse(const std::string& path, const std::string& text, JSONParser& parser)
{
	Parser p(text.data(), text.size());
	try
	{
		skipJSONWhitespace(p);
		parser.parseValue(p);
		skipJSONWhitespace(p);
		if(p.notEOF())
			throw Veltra::Exception("Text after the end of the JSON value");
	}
	catch(const Veltra::Exception& e)
	{
		// The parser's message ends with its own position lines; the first line says what.
		const std::string& message = e.what();
		// The position is where the parser stopped, limited to the text's length so that the scan
		// and the substring stay in range.
		const uint64_t pos = std::min<uint64_t>(p.currentpos, text.size());
		size_t line = 1, line_start = 0;
		for(size_t i = 0; i < pos; ++i)
			if(text[i] == '\n')
			{
				++line;
				line_start = i + 1;
			}
		// On a last line without a line break find gives npos, and the minimum turns that into the
		// end of the text.
		const size_t line_end = std::min(text.find('\n', line_start), text.size());
		std::string shown = text.substr(line_start, line_end - line_start);
		if(!shown.empty() && shown.back() == '\r')
			shown.pop_back();
		// With pos two past line_start the column is 3, and two dashes put the caret under it.
		throw std::runtime_error(path + ": line " + std::to_string(line) + ", column " + std::to_string(pos - line_start + 1) + ": " +
			message.substr(0, message.find('\n')) + "\n" + shown + "\n" + std::string(pos - line_start, '-') + "^");
	}
}

void JSONFileReader::fail(const std::string& where, const std::string& what) const
{
	throw std::runtime_error(path + ": " + where + ": " + what);
}

// Linear search; of members with the same name the first is returned.
const JSONNode* JSONFileReader::member(const JSONNode& object, const char* name) const
{
	for(const JSONNameValuePair& pair : object.name_val_pairs)
		if(pair.name == name)
			return &node(pair.value_node_index);
	return nullptr;
}

double JSONFileReader::number(const JSONNode& value, const std::string& where) const
{
	if(value.type != JSONNode::Type_Number || !std::isfinite(value.value.double_v))
		fail(where, "a number is expected");
	return value.value.double_v;
}

// The elements must be numbers too: number() refuses the first one that is not, under the same
// where.
std::vector<double> JSONFileReader::numbers(const JSONNode& value, size_t count, const std::string& where) const
{
	if(value.type != JSONNode::Type_Array || (count && value.child_indices.size() != count))
		fail(where, count ? "an array of " + std::to_string(count) + " numbers is expected" : "an array of numbers is expected");
	std::vector<double> out;
	for(uint32_t i : value.child_indices)
		out.push_back(number(node(i), where));
	return out;
}
