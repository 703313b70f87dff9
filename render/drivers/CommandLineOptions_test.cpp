#include "render/drivers/CommandLineOptions.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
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
		// Letter case: another case is no option, and a word starting with '-' that is no option
		// is refused wherever it stands, never taken for the scene path.
		{ { "-HALT", "10" }, "Unknown option '-HALT'", "", {} },
		{ { "-HALT" }, "Unknown option '-HALT'", "", {} },
		{ { "s.vls", "-V" }, "Unknown option '-V'", "", {} },
		{ { "--bogus", "s.vls" }, "Unknown option '--bogus'", "", {} },
		{ { "-o", "--bogus", "s.vls" }, no_error, "s.vls", { "s.vls", "-o", "--bogus" } },
		{ { "-" }, no_error, "-", { "-" } },
		{ { "s.vls", "--help" }, no_error, "s.vls", { "s.vls", "--help" } },
		{ { "-help", "--version" }, no_error, "", { "--version", "-help" } },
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
		// Ports: refused at once outside 1 to 65535; a master address without one takes the default.
		{ { "-n", "m", "-p", "65535" }, no_error, "", { "-n", "m", "-p", "65535" } },
		{ { "-n", "m", "-p", "-5" }, "-p value -5 is no port: it must be from 1 to 65535.", "", {} },
		{ { "-p", "0" }, "-p value 0 is no port: it must be from 1 to 65535.", "", {} },
		{ { "-p", "65536" }, "-p value 65536 is no port: it must be from 1 to 65535.", "", {} },
		{ { "-n", "s", "-h", "127.0.0.1:7100" }, no_error, "", { "-h", "127.0.0.1:7100", "-n", "s" } },
		{ { "-h", "[::1]" }, no_error, "", { "-h", "[::1]" } },
		{ { "-h", "host:-5" }, "-h value 'host:-5' names the port -5: a port must be from 1 to 65535.", "", {} },
		{ { "-h", "[::1]:70000" }, "-h value '[::1]:70000' names the port 70000: a port must be from 1 to 65535.", "", {} },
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
	EXPECT_EQ(syntax.size(), 49u);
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

// Output paths whose extension names another format than their option writes are refused;
// names without a known image extension take the option's format.
TEST(CommandLineOptions, OutputPathFormats)
{
	struct Case { std::vector<std::string> args; std::string error; };
	const Case cases[] = {
		{ { "s.vls", "-o", "a.png", "-vlio", "a.vli", "-texro", "t.EXR", "-uexro", "u.exr", "-channels", "c.exr" }, "" },
		{ { "s.vls", "-o", "a.jpg" }, "" },
		{ { "s.vls", "-o", "a.JPEG" }, "" },
		{ { "s.vls", "-o", "a.tif" }, "" },
		{ { "s.vls", "-o", "picture", "-vlio", "dir.v2/raw" }, "" }, // no extension; a dot in a folder name is none
		{ { "s.vls", "-o", "a.xyz" }, "The output path 'a.xyz' of -o has the unknown extension '.xyz'; -o writes PNG (.png), JPEG (.jpg, .jpeg) or TIFF (.tif, .tiff)." },
		{ { "s.vls", "-vlio", "dir/a.render" }, "The output path 'dir/a.render' of -vlio has the unknown extension '.render'; -vlio writes a Veltra image (.vli)." },
		{ { "--tonemap", "s.vls", "in.vli", "out." }, "" }, // a bare dot names no extension
		{ { "s.vls", "-o", "a.exr" }, "The output path 'a.exr' of -o names the EXR format, but -o writes PNG (.png), JPEG (.jpg, .jpeg) or TIFF (.tif, .tiff)." },
		{ { "s.vls", "-vlio", "out/a.png" }, "The output path 'out/a.png' of -vlio names the PNG format, but -vlio writes a Veltra image (.vli)." },
		{ { "s.vls", "-uexro", "a.hdr" }, "The output path 'a.hdr' of -uexro names the Radiance HDR format, but -uexro writes EXR (.exr)." },
		{ { "--tonemap", "s.vls", "in.vli", "out.tiff" }, "The output path 'out.tiff' of --tonemap names the TIFF format, but --tonemap writes PNG (.png)." },
		{ { "--tonemap", "s.vls", "in.vli", "out.png" }, "" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(outputPathFormatError(buildCommandLineOptionSyntax(withProgram(c.args))), c.error) << c.args.back();
}

// The summary names every option the program acts on, each as it is typed; only options kept
// for old command lines and the test builds' own are left out.
TEST(CommandLineOptions, UsageNamesEveryOptionTheProgramTakes)
{
	const std::set<std::string> unlisted = { "--test", "--render_test_scenes", "--uitest", "--benchmark", "--buildspeedtest", "--speedtest",
		"-frame_upload_period", "--gen", "--gengraphs", "--build_brdf", "--check_valid", "--gpu_perf_test", "--enum_certificates",
		"--noninteractive", "--remote", "--comprehensive", "--resize" };
	const std::string text = usageText();
	for(const auto& option : commandLineOptionSyntax())
	{
		if(unlisted.count(option.first))
			continue;
		// At the start of a line, or after ", " of another spelling, followed by a space, a comma or the line's end.
		bool found = false;
		for(size_t p = text.find(option.first); p != std::string::npos && !found; p = text.find(option.first, p + 1))
		{
			const bool starts = p == 0 || text[p - 1] == '\n' || (p >= 2 && text.compare(p - 2, 2, ", ") == 0);
			const char after = p + option.first.size() < text.size() ? text[p + option.first.size()] : '\n';
			found = starts && (after == ' ' || after == ',' || after == '\n');
		}
		EXPECT_TRUE(found) << option.first;
	}
	// The unpack tool takes a packed scene and a folder.
	EXPECT_NE(text.find("\n--unpack packed.pvls out "), std::string::npos) << text;
}

TEST(CommandLineOptions, UsageTextMatchesGoldenFile)
{
	std::ifstream f(VELTRA_SOURCE_DIR "/console/testdata/usage.txt", std::ios::binary);
	ASSERT_TRUE(f);
	std::stringstream golden;
	golden << f.rdbuf();
	EXPECT_EQ(usageText(), golden.str());
}
