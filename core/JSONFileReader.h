#pragma once

#include "core/JSONParser.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The members of a parsed JSON file read with errors that name the file and the element, as the
// readers of host scene files report them: "<file>: <where>: <what>".
class JSONFileReader
{
public:
	JSONFileReader(const std::string& path, const JSONParser& parser) : path(path), parser(&parser) {}

	// Parses text, the whole of the file at path, into parser: one JSON value with white space
	// around it. A syntax error, or text after the value, throws std::runtime_error
	// "<file>: line L, column C: <what>" followed by the line and a caret under the column.
	static void parse(const std::string& path, const std::string& text, JSONParser& parser);

	// Throws std::runtime_error "<file>: <where>: <what>".
	[[noreturn]] void fail(const std::string& where, const std::string& what) const;

	const JSONNode& node(uint32_t index) const { return parser->nodes[index]; }
	// The member of that name of an object node, or null.
	const JSONNode* member(const JSONNode& object, const char* name) const;
	// A finite number.
	double number(const JSONNode& value, const std::string& where) const;
	// An array of count numbers (of any length when count is 0).
	std::vector<double> numbers(const JSONNode& value, size_t count, const std::string& where) const;

protected:
	std::string path;

private:
	const JSONParser* parser;
};
