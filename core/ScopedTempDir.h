#pragma once

#include <string>

namespace ScopedTempDirImpl
{

// Makes a folder named prefix + six random characters in the system's temporary directory
// (mode 0700). Returns its path, or an empty text with the reason in error_out.
std::string make(const std::string& prefix, std::string& error_out);

// Removes the folder with everything in it; errors are ignored.
void remove(const std::string& path) noexcept;

} // namespace ScopedTempDirImpl

// A private temporary folder, removed with everything in it on every way out of the scope.
// Throws Excep "Failed to create a temporary directory in '<dir>': <reason>" when it cannot be made.
template <class Excep>
class ScopedTempDir
{
public:
	explicit ScopedTempDir(const std::string& prefix)
	{
		std::string error;
		path = ScopedTempDirImpl::make(prefix, error);
		if(path.empty())
			throw Excep(error);
	}
	~ScopedTempDir()
	{
		ScopedTempDirImpl::remove(path);
	}
	ScopedTempDir(const ScopedTempDir&) = delete;
	ScopedTempDir& operator=(const ScopedTempDir&) = delete;

	std::string path;
};
