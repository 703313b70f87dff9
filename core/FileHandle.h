#pragma once

#include <cstdio>
#include <string>

// Owns a C runtime file opened from a UTF-8 path, for libraries that want a FILE*.
// Throws Veltra::Exception when the file cannot be opened.
class FileHandle
{
public:
	FileHandle(const std::string& path, const std::string& mode);
	~FileHandle();

	FileHandle(const FileHandle&) = delete;
	FileHandle& operator=(const FileHandle&) = delete;

	FILE* f;
};

// Owns an open file descriptor: closed on every way out of the scope.
class FDCloser
{
public:
	explicit FDCloser(int fd_) : fd(fd_) {}
	~FDCloser();

	FDCloser(const FDCloser&) = delete;
	FDCloser& operator=(const FDCloser&) = delete;

	// Closes now and reports a failure (data that could not be written out) as
	// FileUtils::FileUtilsExcep "Failed to write file '<path>': <reason>".
	void close(const std::string& path);

	int fd;
};
