#pragma once

// Support for the fuzz targets: the readers under test take file paths, so each input is
// written to a file in a private directory of this process first.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace FuzzInput
{

// A directory of this process under $TMPDIR (or /tmp), made on first use. Left in place at exit:
// libFuzzer ends by _exit, and the next run makes its own.
inline const std::string& workDir()
{
	static const std::string dir = [] {
		const char* tmp = std::getenv("TMPDIR");
		std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/veltra_fuzz_XXXXXX";
		if(!mkdtemp(templ.data()))
			throw std::runtime_error("mkdtemp failed for " + templ);
		return templ;
	}();
	return dir;
}

// Writes the input to workDir()/name and returns that path.
inline std::string writeFile(const std::string& name, const uint8_t* data, size_t size)
{
	const std::string path = workDir() + "/" + name;
	FILE* f = std::fopen(path.c_str(), "wb");
	if(!f)
		throw std::runtime_error("cannot write " + path);
	if(size && std::fwrite(data, 1, size, f) != size)
		throw std::runtime_error("cannot write " + path);
	std::fclose(f);
	return path;
}

} // namespace FuzzInput
