#include "core/ArgumentParser.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

namespace
{

const ArgumentParser::SyntaxMap& testSyntax()
{
	static const ArgumentParser::SyntaxMap syntax = {
		{ "-o", { ArgumentType_string } },
		{ "-t", { ArgumentType_int } },
		{ "-s", { ArgumentType_double } },
		{ "-r", { ArgumentType_int, ArgumentType_int } },
		{ "--flag", {} },
		{ "-x", { (ArgumentType)7 } }, // a type value outside the three
	};
	return syntax;
}

ArgumentParser parse(std::vector<std::string> args)
{
	args.insert(args.begin(), "prog");
	return ArgumentParser(args, testSyntax());
}

std::string parseError(const std::vector<std::string>& args)
{
	return TestUtils::messageOf<ArgumentParserExcep>([&] { parse(args); });
}

} // namespace

TEST(ArgumentParser, TypedValuesAndSortedReserialisation)
{
	const ArgumentParser p = parse({ "scene.vls", "-o", "out.png", "-t", "4", "-s", "0.5" });
	EXPECT_EQ(p.getUnnamedArg(), "scene.vls");
	EXPECT_EQ(p.getArgStringValue("-o", 0), "out.png");
	EXPECT_EQ(p.getArgIntValue("-t", 0), 4);
	EXPECT_EQ(p.getArgDoubleValue("-s"), 0.5);
	EXPECT_TRUE(p.isArgPresent("-o"));
	EXPECT_FALSE(p.isArgPresent("--flag"));

	const std::vector<std::string> expected = { "scene.vls", "-o", "out.png", "-s", "0.5", "-t", "4" };
	EXPECT_EQ(p.getArgsAsStrings(), expected);
}

TEST(ArgumentParser, OptionsSortInByteOrderAndKeepAllTheirValues)
{
	// "--flag" sorts before "-r": '-' (0x2D) is below 'r'.
	const ArgumentParser p = parse({ "-r", "1", "2", "--flag", "-s", "-1e-7" });
	const std::vector<std::string> expected = { "--flag", "-r", "1", "2", "-s", "-1e-7" };
	EXPECT_EQ(p.getArgsAsStrings(), expected);
	EXPECT_EQ(p.getArgIntValue("-r", 1), 2);
}

TEST(ArgumentParser, UnnamedArgumentMayStandAnywhereAndIsOmittedWhenAbsent)
{
	const ArgumentParser p = parse({ "-t", "3", "scene.vls" });
	EXPECT_EQ(p.getUnnamedArg(), "scene.vls");

	const ArgumentParser q = parse({ "-t", "3" });
	EXPECT_EQ(q.getArgsAsStrings(), (std::vector<std::string>{ "-t", "3" }));
}

TEST(ArgumentParser, LastOccurrenceWins)
{
	const ArgumentParser p = parse({ "-o", "a", "-o", "b" });
	EXPECT_EQ(p.getArgStringValue("-o", 0), "b");
	try
	{
		p.getArgStringValue("-o", 1);
		FAIL();
	}
	catch(ArgumentParserExcep& e)
	{
		EXPECT_EQ(e.what(), "value_index out of bounds");
	}
}

TEST(ArgumentParser, StringValueIsNeverTakenAsAnOption)
{
	const ArgumentParser p = parse({ "-o", "-t" });
	EXPECT_EQ(p.getArgStringValue("-o"), "-t");
	EXPECT_FALSE(p.isArgPresent("-t"));
}

TEST(ArgumentParser, IntValueReadsLeadingDigits)
{
	EXPECT_EQ(parse({ "-t", "12abc" }).getArgIntValue("-t"), 12);
	EXPECT_EQ(parse({ "-t", "  -7" }).getArgIntValue("-t"), -7);
	EXPECT_EQ(parse({ "-t", "99999999999" }).getArgIntValue("-t"), 2147483647);
}

TEST(ArgumentParser, ParseErrors)
{
	struct Case
	{
		std::vector<std::string> args;
		std::string message;
	};
	const Case cases[] = {
		{ { "a", "b" }, "Unknown option 'b'" },
		{ { "-o" }, "Failed to find expected token following '-o'" },
		{ { "-r", "1" }, "Failed to find expected token following '-r'" },
		{ { "-t", "abc" }, "Failed to convert 'abc' to an int." },
		{ { "-s", "1.5x" }, "Failed to convert '1.5x' to a double." },
		{ { "-s", "" }, "Failed to convert '' to a double." },
		{ { "-s", " 1.5" }, "Failed to convert ' 1.5' to a double." },
		{ { "-s", "0x10" }, "Failed to convert '0x10' to a double." },
		{ { "-s", "inf" }, "Failed to convert 'inf' to a double." },
		{ { "-s", "nan" }, "Failed to convert 'nan' to a double." },
	};
	for(const Case& c : cases)
		EXPECT_EQ(parseError(c.args), c.message) << "first argument: " << (c.args.empty() ? "" : c.args[0]);
}

TEST(ArgumentParser, GetterErrors)
{
	const ArgumentParser p = parse({ "-o", "x", "--flag", "-t", "1" });

	struct Case
	{
		std::function<void()> query;
		std::string message;
	};
	const Case cases[] = {
		{ [&] { p.getArgStringValue("-q"); }, "arg with name '-q' not present." },
		{ [&] { p.getArgIntValue("-s"); }, "arg with name '-s' not present." },
		{ [&] { p.getArgDoubleValue("-s"); }, "arg with name '-s' not present." },
		{ [&] { p.getArgIntValue("-o"); }, "incorrect type" },
		{ [&] { p.getArgStringValue("-t"); }, "incorrect type" },
		{ [&] { p.getArgDoubleValue("-t"); }, "incorrect type" },
		{ [&] { p.getArgDoubleValue("--flag"); }, "value_index out of bounds" },
		{ [&] { p.getArgStringValue("--flag", 0); }, "value_index out of bounds" },
	};
	for(size_t i = 0; i < std::size(cases); ++i)
	{
		try
		{
			cases[i].query();
			ADD_FAILURE() << "case " << i << " did not throw";
		}
		catch(ArgumentParserExcep& e)
		{
			EXPECT_EQ(e.what(), cases[i].message) << "case " << i;
		}
	}
}

TEST(ArgumentParser, SetArgStringValueReplacesOrAdds)
{
	ArgumentParser p = parse({ "scene.vls", "-r", "1", "2" });
	p.setArgStringValue("-r", "640x480");
	p.setArgStringValue("-new", "v");
	EXPECT_EQ(p.getArgStringValue("-r"), "640x480");
	EXPECT_EQ(p.getArgsAsStrings(), (std::vector<std::string>{ "scene.vls", "-new", "v", "-r", "640x480" }));

	// Callers remove options by erasing them.
	p.parsed_args.erase("-new");
	EXPECT_FALSE(p.isArgPresent("-new"));
}

TEST(ArgumentParser, UnknownValueTypeWritesError)
{
	const ArgumentParser p = parse({ "-x", "whatever" });
	EXPECT_EQ(p.getArgsAsStrings(), (std::vector<std::string>{ "-x", "ERROR" }));
}

TEST(ArgumentParser, ReserialisedArgumentsParseBackToTheSameValues)
{
	const ArgumentParser p = parse({ "-s", "0.1", "scene.vls", "-t", "-5", "-o", "-dash" });
	std::vector<std::string> again = p.getArgsAsStrings();
	again.insert(again.begin(), "prog");
	const ArgumentParser q(again, testSyntax());
	EXPECT_EQ(q.getArgDoubleValue("-s"), 0.1);
	EXPECT_EQ(q.getArgIntValue("-t"), -5);
	EXPECT_EQ(q.getArgStringValue("-o"), "-dash");
	EXPECT_EQ(q.getUnnamedArg(), "scene.vls");
}
