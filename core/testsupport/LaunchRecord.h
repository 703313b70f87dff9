#pragma once

// Reads what the stand-in program launch_recorder (LaunchRecorder.cpp) recorded of its start.

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TestUtils
{

struct LaunchRecord
{
	bool valid = false;
	pid_t pid = -1;
	pid_t ppid = -1;
	int nice = 0;
	int descriptors = 0; // open beyond standard input, output and error
	std::string cwd;
	std::vector<std::string> args; // argv, args[0] included

	// The record of the program that saw argv[0]'s last component as name, in dir; not valid
	// when there is none (yet) or it is malformed.
	static LaunchRecord read(const std::string& dir, const std::string& name)
	{
		LaunchRecord r;
		std::ifstream in(dir + "/" + name + ".record", std::ios::binary);
		if(!in)
			return r;
		const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		size_t at = 0;
		auto field = [&](const std::string& key, long& out) {
			if(text.compare(at, key.size() + 1, key + " ") != 0)
				return false;
			const size_t end = text.find('\n', at);
			if(end == std::string::npos)
				return false;
			out = std::strtol(text.c_str() + at + key.size() + 1, nullptr, 10);
			at = end + 1;
			return true;
		};
		long pid, ppid, nice, descriptors, count;
		if(!field("pid", pid) || !field("ppid", ppid) || !field("nice", nice) || !field("descriptors", descriptors))
			return r;
		if(text.compare(at, 4, "cwd ") != 0 || text.find('\n', at) == std::string::npos)
			return r;
		r.cwd = text.substr(at + 4, text.find('\n', at) - at - 4);
		at = text.find('\n', at) + 1;
		if(!field("args", count))
			return r;
		for(long i = 0; i < count; ++i)
		{
			const size_t colon = text.find(':', at);
			if(colon == std::string::npos)
				return r;
			const size_t len = std::strtoul(text.c_str() + at, nullptr, 10);
			if(colon + 1 + len >= text.size() + 1)
				return r;
			r.args.push_back(text.substr(colon + 1, len));
			at = colon + 1 + len + 1;
		}
		r.pid = (pid_t)pid;
		r.ppid = (pid_t)ppid;
		r.nice = (int)nice;
		r.descriptors = (int)descriptors;
		r.valid = true;
		return r;
	}
};

} // namespace TestUtils
