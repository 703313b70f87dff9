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
