#pragma once

#include "core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum ArgumentType : int32_t
{
	ArgumentType_string = 0,
	ArgumentType_int = 1,
	ArgumentType_double = 2
};

class ArgumentParserExcep : public Veltra::Exception
{
public:
	ArgumentParserExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// One value of an option; only the field named by `type` is meaningful.
class ParsedArg
{
public:
	ParsedArg() : double_val(-666.0), int_val(-666), type(ArgumentType_string) {}

	std::string string_val;
	double double_val;
	int32_t int_val;
	ArgumentType type;
};

// Checks a command line against a syntax (option name -> types of the values that follow it)
// and keeps the typed values. At most one argument that is not an option is allowed (the scene
// file); an option given twice keeps the values of its last occurrence.
class ArgumentParser
{
public:
	typedef std::map<std::string, std::vector<ArgumentType>> SyntaxMap;

	// args[0] is the program path and is skipped. Throws ArgumentParserExcep.
	ArgumentParser(const std::vector<std::string>& args, const SyntaxMap& syntax);

	bool isArgPresent(const std::string& name) const;
	const std::string& getArgStringValue(const std::string& name, size_t value_index = 0) const;
	int32_t getArgIntValue(const std::string& name, size_t value_index = 0) const;
	double getArgDoubleValue(const std::string& name) const; // the first value

	// Replaces whatever is stored for the option by one string value (the syntax is not consulted).
	void setArgStringValue(const std::string& name, const std::string& value);

	// The unnamed argument (if any), then every option with its values, options in byte order of
	// their names. The program path is not included.
	std::vector<std::string> getArgsAsStrings() const;

	const std::string& getUnnamedArg() const { return unnamed_arg; }

	SyntaxMap syntax;
	std::map<std::string, std::vector<ParsedArg>> parsed_args; // callers may erase options
	std::string unnamed_arg;

private:
	const ParsedArg& getValue(const std::string& name, size_t value_index, ArgumentType wanted) const;
};
