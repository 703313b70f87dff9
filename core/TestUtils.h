#pragma once

// Helpers shared by the unit tests (header-only; not used by the programs).

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace TestUtils
{

// A fresh private directory under /tmp, removed with everything in it when the object ends.
class TempDir
{
public:
	explicit TempDir(const std::string& prefix = "veltra_test")
	{
		std::string templ = "/tmp/" + prefix + "_XXXXXX";
		if(!mkdtemp(templ.data()))
			throw std::runtime_error("mkdtemp failed for " + templ);
		dir = templ;
	}
	~TempDir()
	{
		std::error_code ec;
		std::filesystem::remove_all(dir, ec);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& path() const { return dir; }
	std::string file(const std::string& relative) const { return dir + "/" + relative; }

private:
	std::string dir;
};

} // namespace TestUtils
