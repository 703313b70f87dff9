#include "core/ArgumentParser.h"

#include "core/StringUtils.h"

ArgumentParser::ArgumentParser(const std::vector<std::string>& args, const SyntaxMap& syntax_)
:	syntax(syntax_)
{
	try
	{
		for(size_t i = 1; i < args.size(); ++i)
		{
			const std::string& arg = args[i];
			const auto syntax_res = syntax.find(arg);
			if(syntax_res == syntax.end())
			{
				if(!unnamed_arg.empty())
					throw ArgumentParserExcep("Unknown option '" + arg + "'");
				unnamed_arg = arg;
				continue;
			}

			// A repeated option keeps only the values of its last occurrence.
			std::vector<ParsedArg>& values = parsed_args[arg];
			values.clear();

			for(const ArgumentType type : syntax_res->second)
			{
				++i;
				if(i >= args.size())
					throw ArgumentParserExcep("Failed to find expected token following '" + arg + "'");

				ParsedArg value;
				if(type == ArgumentType_string)
					value.string_val = args[i]; // taken as is, even when it looks like an option
				else if(type == ArgumentType_int)
					value.int_val = StringUtils::stringToInt(args[i]);
				else if(type == ArgumentType_double)
					value.double_val = StringUtils::stringToDouble(args[i]); // the whole argument, strictly
				value.type = type;
				values.push_back(value);
			}
		}
	}
	catch(StringUtilsExcep& e)
	{
		throw ArgumentParserExcep(e.what());
	}
}

bool ArgumentParser::isArgPresent(const std::string& name) const
{
	return parsed_args.find(name) != parsed_args.end();
}

const ParsedArg& ArgumentParser::getValue(const std::string& name, size_t value_index, ArgumentType wanted) const
{
	const auto res = parsed_args.find(name);
	if(res == parsed_args.end())
		throw ArgumentParserExcep("arg with name '" + name + "' not present.");
	if(value_index >= res->second.size())
		throw ArgumentParserExcep("value_index out of bounds");
	const ParsedArg& value = res->second[value_index];
	if(value.type != wanted)
		throw ArgumentParserExcep("incorrect type");
	return value;
}

const std::string& ArgumentParser::getArgStringValue(const std::string& name, size_t value_index) const
{
	return getValue(name, value_index, ArgumentType_string).string_val;
}

int32_t ArgumentParser::getArgIntValue(const std::string& name, size_t value_index) const
{
	return getValue(name, value_index, ArgumentType_int).int_val;
}

double ArgumentParser::getArgDoubleValue(const std::string& name) const
{
	return getValue(name, 0, ArgumentType_double).double_val;
}

void ArgumentParser::setArgStringValue(const std::string& name, const std::string& value)
{
	ParsedArg arg;
	arg.string_val = value;
	arg.type = ArgumentType_string;
	parsed_args[name] = std::vector<ParsedArg>(1, arg);
}

std::vector<std::string> ArgumentParser::getArgsAsStrings() const
{
	std::vector<std::string> result;
	if(!unnamed_arg.empty())
		result.push_back(unnamed_arg);

	for(const auto& entry : parsed_args) // std::map: ascending byte order of the names
	{
		result.push_back(entry.first);
		for(const ParsedArg& value : entry.second)
		{
			if(value.type == ArgumentType_string)
				result.push_back(value.string_val);
			else if(value.type == ArgumentType_int)
				result.push_back(StringUtils::toString((int32_t)value.int_val));
			else if(value.type == ArgumentType_double)
				result.push_back(StringUtils::doubleToString(value.double_val));
			else
				result.push_back("ERROR");
		}
	}
	return result;
}
