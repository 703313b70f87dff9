/*
 * Ties a C file and a raw descriptor to scope, turning failures to open or explicitly close into
 * exceptions.
 */
#include "core/FileHandle.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <cerrno>

#include <unistd.h>

FileHandle::FileHandle(const std::string& path, const std::string& mode)
:	f(nullptr)
{
	// Cleared so that a nonzero value afterwards doesn't stem from an earlier call.
	errno = 0;
	f = std::fopen(FileUtils::toOSPath(path).c_str(), mode.c_str());
	if(!f)
	{
		if(errno != 0)
			throw Veltra::Exception("Failed to open file '" + path + "': " + PlatformUtils::getLastErrorString());
		throw Veltra::Exception("Failed to open file '" + path + "'.");
	}
}

FileHandle::~FileHandle()
{
	if(f)
		std::fclose(f);
}


FDCloser::~FDCloser()
{
	if(fd >= 0)
		::close(fd);
}

void FDCloser::close(const std::string& path)
{
	const int f = fd;
	// Given up before closing, so the destructor won't close the number again when this throws.
	fd = -1;
	if(::close(f) != 0)
		throw FileUtils::FileUtilsExcep("Failed to write file '" + path + "': " + PlatformUtils::getLastErrorString());
}
