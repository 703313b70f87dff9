/*
 * Tests the generated script as text and then real gnuplot runs. The PlotterScript tests call
 * makeScript() alone and need neither gnuplot nor files. The PlotterTest tests call plot() with
 * output paths under the fixture's temporary directory, and those that need a working gnuplot skip
 * themselves when it is not installed. ScopedEnv points TMPDIR or PATH at a directory under the
 * test's control.
 */
#include "core/Plotter.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using TestUtils::ScopedEnv;

class PlotterTest : public ::testing::Test
{
protected:

	// The shell's "command -v" exits with 0 only when it finds the program; its output is
	// discarded.
	static bool haveGnuplot() { return std::system("command -v gnuplot > /dev/null 2>&1") == 0; }

	// Must stay declared before dir, which is initialised from it.
	TestUtils::TempDir tmp{"veltra_plotter_test"};
	const std::string dir = tmp.path();
};

const auto errorOf = [](auto&& f) { return TestUtils::messageOf<Veltra::Exception>(f); };

std::vector<Plotter::DataSet> twoCurves()
{
	// The curves have two points and one, so data sets of unequal length are covered.
	return { { "first", { { 1, 2 }, { 2, 4.5f } } }, { "second", { { 0.1f, 1e-7f } } } };
}

} // namespace

TEST(PlotterScript, FullScript)
{
	Plotter::PlotOptions options;
	options.w = 640;
	options.h = 480;
	options.vertical_lines = { 0.5f };
	options.horizontal_lines = { 2.0f };
	options.explicit_x_range = true;
	options.x_start = 0.1;
	// "%g" keeps six significant digits, so 1234567 is expected as 1.23457e+06 and the y end below
	// as 1.23457e-05.
	options.x_end = 1234567.0;
	options.explicit_y_range = true;
	options.y_start = -1;
	options.y_end = 0.000012345678;
	options.x_axis_log = true;
	options.y_axis_log = true;

	const std::string script = Plotter::makeScript("/out/plot.png", "Error", "spp", "RMS", twoCurves(), { "/t/plotdata0.txt", "/t/plotdata1.txt" }, options);
	// Comparing the whole text also fixes the order of the commands and details such as the space
	// in "0.5 ,0".
	EXPECT_EQ(script,
		"set terminal pngcairo size 640,480\n"
		"set output '/out/plot.png'\n"
		"set arrow from 0.5 ,0 to 0.5,1 nohead lc rgb 'green' \n"
		"set arrow from 0,2 to 1,2 nohead lc rgb 'green' \n"
		"set grid x y\n"
		"set xrange [0.1:1.23457e+06]\n"
		"set yrange [-1:1.23457e-05]\n"
		"set style data lines\n"
		"set xlabel 'spp'\n"
		"set ylabel 'RMS'\n"
		"set title 'Error'\n"
		"set logscale x\n"
		"set logscale y\n"
		"plot '/t/plotdata0.txt' using 1:2 title 'first' ,'/t/plotdata1.txt' using 1:2 title 'second' \n");
}

TEST(PlotterScript, PolarLayoutHasNoAxisLabels)
{
	Plotter::PlotOptions options;
	options.polar = true;
	const std::string script = Plotter::makeScript("p.png", "t", "x label", "y label", {}, {}, options);
	// Both labels passed above are absent, the general "set grid x y" still follows the polar
	// block, and an empty data list leaves a bare plot command.
	EXPECT_EQ(script,
		"set terminal pngcairo size 1000,800\n"
		"set output 'p.png'\n"
		"set polar\n"
		"set grid polar\n"
		"set view equal xy\n"
		"set size ratio 0.5\n"
		"set xrange [-0.5:0.5]\n"
		"set yrange [0:0.5]\n"
		"set xtics 0.5\n"
		"set grid x y\n"
		"set style data lines\n"
		"set title 't'\n"
		"plot \n");
}

TEST(PlotterScript, TextsAreQuotedSoGnuplotTakesThemLiterally)
{
	// Inside single quotes gnuplot neither substitutes `...` nor reads backslash escapes;
	// a quote is doubled.
	const std::string script = Plotter::makeScript("a'b.png", "it's `rm -rf x` \\n \"q\"", "", "", { { "c'd", {} } }, { "/t/d.txt" }, Plotter::PlotOptions());
	EXPECT_NE(script.find("set output 'a''b.png'\n"), std::string::npos);
	// The \\n here is a backslash and the letter n, not a line break, so it is accepted and comes
	// out unchanged.
	EXPECT_NE(script.find("set title 'it''s `rm -rf x` \\n \"q\"'\n"), std::string::npos);
	EXPECT_NE(script.find("title 'c''d' \n"), std::string::npos);
}

TEST(PlotterScript, LineBreaksAreRefused)
{
	const std::string msg = "Plot texts cannot contain line breaks: the title, axis labels, curve names and output path must be single lines.";
	// Unrefused, the text after the break would be read as a command of its own.
	EXPECT_EQ(errorOf([] { Plotter::makeScript("p.png", "a\nplot 1", "", "", {}, {}, Plotter::PlotOptions()); }), msg);
	EXPECT_EQ(errorOf([] { Plotter::makeScript("p.png", "", "x\r", "", {}, {}, Plotter::PlotOptions()); }), msg);
	// A data file path is supplied because makeScript() looks it up for each curve; without it
	// std::out_of_range could be thrown instead.
	EXPECT_EQ(errorOf([] { Plotter::makeScript("p.png", "", "", "", { { "n\n", {} } }, { "/t/d.txt" }, Plotter::PlotOptions()); }), msg);
}

TEST_F(PlotterTest, DrawsAPNGAndLeavesNoFilesBehind)
{
	if(!haveGnuplot())
		GTEST_SKIP() << "gnuplot is not installed";

	// This local hides the fixture's tmp member.
	const std::string tmp = dir + "/tmp";
	FileUtils::createDir(tmp);
	ScopedEnv e("TMPDIR", tmp.c_str());

	// The title below holds a command substitution that would create this file if gnuplot ran it.
	const std::string marker = dir + "/marker";
	const std::string out = dir + "/graph.png";
	Plotter::PlotOptions options;
	options.w = 320;
	options.h = 200;
	Plotter::plot(out, "title `touch " + marker + "` 'quoted'", "x", "y", twoCurves(), options);

	const std::string png = FileUtils::readEntireFile(out);
	ASSERT_GT(png.size(), 8u);
	// These are the eight signature bytes that begin a PNG file.
	EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
	EXPECT_FALSE(FileUtils::fileExists(marker)) << "a command in the title was run";
	EXPECT_TRUE(FileUtils::listDirectoryFullPaths(tmp).empty()) << "temporary files were left behind";
}

TEST_F(PlotterTest, OutputPathMayUseBackslashes)
{
	if(!haveGnuplot())
		GTEST_SKIP() << "gnuplot is not installed";

	std::string out = dir + "/graph.png";
	// Every separator is turned round, so the plot succeeds only if plot() converts the path
	// before gnuplot sees it.
	for(char& c : out)
		if(c == '/')
			c = '\\';
	Plotter::PlotOptions options;
	options.w = 320;
	options.h = 200;
	Plotter::plot(out, "t", "x", "y", twoCurves(), options);

	EXPECT_TRUE(FileUtils::fileExists(dir + "/graph.png"));
}

TEST_F(PlotterTest, FailedPlotIsAnError)
{
	if(!haveGnuplot())
		GTEST_SKIP() << "gnuplot is not installed";
	// The parent directory does not exist, so gnuplot itself fails when it opens the output.
	const std::string out = dir + "/missing_dir/graph.png";
	const std::string msg = errorOf([&] { Plotter::plot(out, "t", "x", "y", twoCurves(), Plotter::PlotOptions()); });
	// rfind() with position 0 can match only at the start, so a result of 0 means the message has
	// this prefix. gnuplot's own text follows it.
	EXPECT_EQ(msg.rfind("Plotting '" + out + "' with gnuplot failed (exit code 1): ", 0), 0u) << msg;
	EXPECT_NE(msg.find("cannot open file"), std::string::npos) << msg;
}

TEST_F(PlotterTest, MissingGnuplotIsAnError)
{
	// The search path holds just the empty test directory, so this test needs no skip and works
	// with gnuplot installed or not.
	ScopedEnv e("PATH", dir.c_str());
	EXPECT_EQ(errorOf([&] { Plotter::plot(dir + "/g.png", "t", "x", "y", twoCurves(), Plotter::PlotOptions()); }),
		"Could not find the plotting program 'gnuplot' on the executable search path.");
}
