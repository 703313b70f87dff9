/*
 * Draws curves by writing each data set to a text file, generating a gnuplot script that names
 * those files, and running gnuplot on it as a child process. plot() drives these steps in order;
 * makeScript() only builds text, so it can run without gnuplot or any files. The files live in a
 * PrivateTempDir, whose destructor deletes them when plot() returns or throws, so gnuplot has to
 * finish before that scope ends. Texts supplied by the caller enter the script through quoted().
 */
#include "core/Plotter.h"

#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using Veltra::Exception;

namespace Plotter
{

namespace
{

// A gnuplot string literal. Single quotes, because gnuplot runs `...` command substitutions inside
// double-quoted strings; within single quotes only a doubled quote is special. A line break would
// end the command, so it is refused.
std::string quoted(const std::string& s)
{
	std::string result = "'";
	for(const char c : s)
	{
		// A zero byte is refused along with the line breaks and reported with the same message.
		if(c == '\n' || c == '\r' || c == '\0')
			throw Exception("Plot texts cannot contain line breaks: the title, axis labels, curve names and output path must be single lines.");
		if(c == '\'')
			result += "''";
		else
			result.push_back(c);
	}
	result += "'";
	return result;
}

// The default text-stream form of a double: six significant digits, as "%g".
std::string gFormat(double x)
{
	// The longest finite result, such as "-1.23457e-308", takes 13 characters plus the terminator.
	char buf[64];
	std::snprintf(buf, sizeof(buf), "%g", x);
	return buf;
}

// Returns the first match in PATH order, or an empty string when PATH is unset or holds no match.
std::string findOnSearchPath(const std::string& program)
{
	const char* path_env = std::getenv("PATH");
	if(!path_env)
		return std::string();
	for(const std::string& dir : StringUtils::split(path_env, ':'))
	{
		// An empty PATH entry stands for the current directory, so it becomes "./gnuplot" and not
		// "/gnuplot".
		const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
		// Directories usually carry the execute permission too, so access() alone would accept a
		// directory of that name.
		if(::access(candidate.c_str(), X_OK) == 0 && !FileUtils::isDirectory(candidate))
			return candidate;
	}
	return std::string();
}

// A directory of our own under the temporary directory, removed again when the plot is done.
class PrivateTempDir
{
public:
	PrivateTempDir()
	{
		const std::string temp_dir = getTempDir();
		std::string templ = temp_dir + "/veltra_plot_XXXXXX";
		// mkdtemp() replaces the X characters in place and creates the directory for this user
		// only, so templ holds the real name afterwards.
		if(!::mkdtemp(templ.data()))
			throw Exception("Failed to create a temporary directory in '" + temp_dir + "': " + PlatformUtils::getLastErrorString());
		path = templ;
	}
	~PrivateTempDir()
	{
		// The destructor may run while an exception from a failed plot is unwinding, so a failed
		// deletion is swallowed.
		try
		{
			FileUtils::deleteDirectoryRecursive(path);
		}
		catch(FileUtils::FileUtilsExcep&)
		{}
	}

	std::string path;

private:
	static std::string getTempDir()
	{
		std::string t = PlatformUtils::getTempDirPath();
		for(char& c : t)
			if(c == '\\')
				c = '/';
		return t;
	}
};

} // namespace

std::string makeScript(const std::string& path, const std::string& title, const std::string& xlabel, const std::string& ylabel,
	const std::vector<DataSet>& data, const std::vector<std::string>& data_file_paths, const PlotOptions& options)
{
	std::string s;
	s += "set terminal pngcairo size " + StringUtils::toString((int32_t)options.w) + "," + StringUtils::toString((int32_t)options.h) + "\n";
	s += "set output " + quoted(path) + "\n";
	// The ranges show a half disc 1 wide and 0.5 high, which matches the size ratio of 0.5.
	if(options.polar)
	{
		s += "set polar\n";
		s += "set grid polar\n";
		s += "set view equal xy\n";
		s += "set size ratio 0.5\n";
		s += "set xrange [-0.5:0.5]\n";
		s += "set yrange [0:0.5]\n";
		s += "set xtics 0.5\n";
	}
	for(const float x : options.vertical_lines)
	{
		const std::string X = StringUtils::floatToString(x);
		s += "set arrow from " + X + " ,0 to " + X + ",1 nohead lc rgb 'green' \n";
	}
	for(const float y : options.horizontal_lines)
	{
		const std::string Y = StringUtils::floatToString(y);
		s += "set arrow from 0," + Y + " to 1," + Y + " nohead lc rgb 'green' \n";
	}
	s += "set grid x y\n";
	// Written after the polar block, so an explicit range replaces the fixed one: gnuplot keeps
	// the latest setting.
	if(options.explicit_x_range)
		s += "set xrange [" + gFormat(options.x_start) + ":" + gFormat(options.x_end) + "]\n";
	if(options.explicit_y_range)
		s += "set yrange [" + gFormat(options.y_start) + ":" + gFormat(options.y_end) + "]\n";
	s += "set style data lines\n";
	if(!options.polar)
	{
		s += "set xlabel " + quoted(xlabel) + "\n";
		s += "set ylabel " + quoted(ylabel) + "\n";
	}
	s += "set title " + quoted(title) + "\n";
	if(options.x_axis_log)
		s += "set logscale x\n";
	if(options.y_axis_log)
		s += "set logscale y\n";

	s += "plot ";
	for(size_t i = 0; i < data.size(); ++i)
	{
		// at() throws std::out_of_range when there are fewer paths than data sets.
		s += quoted(data_file_paths.at(i)) + " using 1:2 title " + quoted(data[i].name) + " ";
		if(i + 1 < data.size())
			s += ",";
	}
	s += "\n";
	return s;
}

void plot(const std::string& path, const std::string& title, const std::string& xlabel, const std::string& ylabel,
	const std::vector<DataSet>& data, const PlotOptions& options)
{
	const std::string gnuplot = findOnSearchPath("gnuplot");
	// Checked before anything is written, so a missing gnuplot leaves no trace on disk.
	if(gnuplot.empty())
		throw Exception("Could not find the plotting program 'gnuplot' on the executable search path.");

	PrivateTempDir temp_dir;
	std::vector<std::string> data_file_paths;
	for(size_t i = 0; i < data.size(); ++i)
	{
		std::string text;
		// One "x y" line per point, matching "using 1:2" in the script: (0.5, 2) becomes "0.5 2".
		for(const Vec2f& p : data[i].points)
			text += StringUtils::floatToString(p.x) + " " + StringUtils::floatToString(p.y) + "\n";
		// Numbered by index, so curves with equal names still get separate files.
		data_file_paths.push_back(temp_dir.path + "/plotdata" + StringUtils::toString((uint64_t)i) + ".txt");
		FileUtils::writeEntireFileTextMode(data_file_paths.back(), text);
	}

	const std::string script_path = temp_dir.path + "/plot.txt";
	FileUtils::writeEntireFile(script_path, makeScript(FileUtils::toOSPath(path), title, xlabel, ylabel, data, data_file_paths, options));

	ChildProcess process(gnuplot, std::vector<std::string>{ gnuplot, script_path });
	process.closeStdIn();
	std::string out, err;
	// Drained before waiting: a child blocked on a full output pipe would never exit.
	process.readAllRemainingOutput(out, err);
	const int exit_code = process.waitForExitCode();
	if(exit_code != 0)
		throw Exception("Plotting '" + path + "' with gnuplot failed (exit code " + StringUtils::toString((int32_t)exit_code) + "): " +
			StringUtils::stripWhitespace(err));
}

} // namespace Plotter
