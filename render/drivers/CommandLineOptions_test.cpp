#include "render/drivers/CommandLineOptions.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{

struct Case
{
	std::vector<std::string> args; // after the program name
	std::string error; // empty: the parse succeeds
	std::string unnamed;
	std::vector<std::string> as_strings; // getArgsAsStrings of a successful parse
};

std::vector<std::string> withProgram(const std::vector<std::string>& args)
{
	std::vector<std::string> all = { "veltra_console" };
	all.insert(all.end(), args.begin(), args.end());
	return all;
}

} // namespace

TEST(CommandLineOptions, ParseTable)
{
	const std::string no_error;
	const std::vector<Case> cases = {
		// Values and the unnamed argument.
		{ { "scene.vls", "-halt", "10" }, no_error, "scene.vls", { "scene.vls", "-halt", "10" } },
		{ { "-t", "4", "-haltspp", "2.5", "s.vls" }, no_error, "s.vls", { "s.vls", "-haltspp", "2.5", "-t", "4" } },
		{ { "--resize", "a.png", "b.png", "512" }, no_error, "", { "--resize", "a.png", "b.png", "512" } },
		{ { "--tonemap", "s.vls", "in.vli", "out.png" }, no_error, "", { "--tonemap", "s.vls", "in.vli", "out.png" } },
		{ { "--diff", "a", "b", "c", "d", "-v" }, no_error, "", { "--diff", "a", "b", "c", "d", "-v" } },
		// A value that looks like an option is still the value.
		{ { "-o", "-v" }, no_error, "", { "-o", "-v" } },
		{ { "-r", "--test", "s.vls" }, no_error, "s.vls", { "s.vls", "-r", "--test" } },
		{ { "--settings", "<a/>", "-seed", "-3" }, no_error, "", { "--settings", "<a/>", "-seed", "-3" } },
		// Repeats keep the last values.
		{ { "-t", "2", "-t", "8" }, no_error, "", { "-t", "8" } },
		{ { "-o", "a.png", "s.vls", "-o", "b.png" }, no_error, "s.vls", { "s.vls", "-o", "b.png" } },
		// Letter case: another case is no option.
		{ { "-HALT", "10" }, "Unknown option '10'", "", {} },
		{ { "-HALT" }, no_error, "-HALT", { "-HALT" } },
		{ { "s.vls", "-V" }, "Unknown option '-V'", "", {} },
		{ { "a.vls", "b.vls" }, "Unknown option 'b.vls'", "", {} },
		// Missing values.
		{ { "s.vls", "-halt" }, "Failed to find expected token following '-halt'", "", {} },
		{ { "--merge_vli", "list.txt" }, "Failed to find expected token following '--merge_vli'", "", {} },
		// Conversions.
		{ { "-halt", "ten" }, "Failed to convert 'ten' to a double.", "", {} },
		{ { "-haltspp", "" }, "Failed to convert '' to a double.", "", {} },
		{ { "-image_save_period", "1.5x" }, "Failed to convert '1.5x' to a double.", "", {} },
		{ { "-t", "four" }, "Failed to convert 'four' to an int.", "", {} },
		{ { "-seed", "x1" }, "Failed to convert 'x1' to an int.", "", {} },
		{ { "--benchmark", "-" }, "Failed to convert '-' to an int.", "", {} },
		{ { "--resize", "a", "b", "big" }, "Failed to convert 'big' to an int.", "", {} },
		// "-n" values.
		{ { "-n", "s" }, no_error, "", { "-n", "s" } },
		{ { "-n", "m" }, no_error, "", { "-n", "m" } },
		{ { "-n", "wm", "-p", "7100" }, no_error, "", { "-n", "wm", "-p", "7100" } },
		{ { "-n", "S" }, "-n value must be one of 's', 'm', 'wm'.", "", {} },
		{ { "-n", "w" }, "-n value must be one of 's', 'm', 'wm'.", "", {} },
		{ { "-n", "" }, "-n value must be one of 's', 'm', 'wm'.", "", {} },
		{ { "-n", "s " }, "-n value must be one of 's', 'm', 'wm'.", "", {} },
		{ { "-n", "slave" }, "-n value must be one of 's', 'm', 'wm'.", "", {} },
		{ { "-n" }, "Failed to find expected token following '-n'", "", {} },
	};

	for(const Case& c : cases)
	{
		std::string joined;
		for(const std::string& a : c.args)
			joined += "[" + a + "]";
		SCOPED_TRACE(joined);
		try
		{
			const ArgumentParser p = buildCommandLineOptionSyntax(withProgram(c.args));
			EXPECT_EQ(c.error, "");
			EXPECT_EQ(p.getUnnamedArg(), c.unnamed);
			EXPECT_EQ(p.getArgsAsStrings(), c.as_strings);
		}
		catch(ArgumentParserExcep& e)
		{
			EXPECT_EQ(e.what(), c.error);
		}
	}
}

TEST(CommandLineOptions, TypedValues)
{
	const ArgumentParser p = buildCommandLineOptionSyntax(withProgram(
		{ "-halt", "10", "-t", "3", "--resize", "in.png", "out.png", "512", "-o", "-v" }));
	EXPECT_EQ(p.getArgDoubleValue("-halt"), 10.0);
	EXPECT_EQ(p.getArgIntValue("-t"), 3);
	EXPECT_EQ(p.getArgStringValue("--resize", 1), "out.png");
	EXPECT_EQ(p.getArgIntValue("--resize", 2), 512);
	EXPECT_EQ(p.getArgStringValue("-o"), "-v");
	EXPECT_FALSE(p.isArgPresent("-v"));
	EXPECT_EQ(TestUtils::messageOf<ArgumentParserExcep>([&] { p.getArgIntValue("-halt"); }), "incorrect type");
}

// Every option of the table parses, with placeholder values of its types.
TEST(CommandLineOptions, EveryOptionParses)
{
	const ArgumentParser::SyntaxMap syntax = commandLineOptionSyntax();
	EXPECT_EQ(syntax.size(), 46u);
	for(const auto& [name, types] : syntax)
	{
		SCOPED_TRACE(name);
		std::vector<std::string> args = { "veltra_console", name };
		for(const ArgumentType t : types)
			args.push_back(t == ArgumentType_string ? (name == "-n" ? "m" : "text") : "7");
		const ArgumentParser p = buildCommandLineOptionSyntax(args);
		EXPECT_TRUE(p.isArgPresent(name));
	}
}

TEST(CommandLineOptions, UsageTextMatchesGoldenFile)
{
	std::ifstream f(VELTRA_SOURCE_DIR "/console/testdata/usage.txt", std::ios::binary);
	ASSERT_TRUE(f);
	std::stringstream golden;
	golden << f.rdbuf();
	EXPECT_EQ(usageText(), golden.str());
}
