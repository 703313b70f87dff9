#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Runs a shell command line (its words quoted by the caller) for tests of programs and built
// files: the exit status (-1 when it did not exit) and its standard output, whole and as lines.
struct CommandResult
{
	int status = -1;
	std::string text;
	std::vector<std::string> lines;
};

inline CommandResult runCommand(const std::string& command)
{
	CommandResult r;
	FILE* out = ::popen(command.c_str(), "r");
	if(!out)
		return r;
	char chunk[4096];
	size_t n;
	while((n = std::fread(chunk, 1, sizeof(chunk), out)) > 0)
		r.text.append(chunk, n);
	const int status = ::pclose(out);
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	std::istringstream lines(r.text);
	std::string line;
	while(std::getline(lines, line))
		r.lines.push_back(line);
	return r;
}

// The device names that the console program at that path reports with --gpu_info, in its order.
inline std::vector<std::string> consoleDeviceNames(const std::string& console, int& status)
{
	const CommandResult r = runCommand("'" + console + "' --gpu_info 2>/dev/null");
	status = r.status;
	std::vector<std::string> names;
	for(const std::string& line : r.lines)
		if(line.rfind("device_name: ", 0) == 0)
			names.push_back(line.substr(13));
	return names;
}

// The lines after the first line that starts with `after`, up to the next line that starts with
// `before` (both excluded).
inline std::vector<std::string> linesBetween(const std::vector<std::string>& lines, const std::string& after, const std::string& before)
{
	std::vector<std::string> out;
	bool in = false;
	for(const std::string& line : lines)
	{
		if(in && line.rfind(before, 0) == 0)
			break;
		if(in)
			out.push_back(line);
		if(line.rfind(after, 0) == 0)
			in = true;
	}
	return out;
}
