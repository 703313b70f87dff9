#pragma once

#include "core/Mutex.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// Every program's log.txt is appended to by every run; past this size it is moved to log.txt.old,
// at the start and while the program runs, so that it cannot fill the disk.
constexpr uint64_t MAX_LOG_FILE_SIZE = 16ull << 20;

// An appending log file that cannot fill the disk however long the program runs: once a line
// ends past maxBytes, the file is moved to path + ".old" (replacing the one before) and a new
// one begun. Writes from several threads are taken one at a time, so lines written in one
// piece stay whole.
class RotatingLogFile : public std::streambuf
{
public:
	RotatingLogFile(const std::string& path, uint64_t max_bytes);
	~RotatingLogFile() override;

	bool isOpen() const { return file != nullptr; }

protected:
	int_type overflow(int_type c) override;
	std::streamsize xsputn(const char* s, std::streamsize n) override;
	int sync() override;

private:
	void rotateIfFull();

	Mutex mutex;
	std::string path;
	uint64_t maxBytes;
	uint64_t size;
	FILE* file;
};


// The stream over a RotatingLogFile; it fails when the file could not be opened.
class RotatingLogStream : public std::ostream
{
public:
	RotatingLogStream(const std::string& path, uint64_t max_bytes);

private:
	RotatingLogFile buffer;
};


// A log stream opened after construction, as a window opens its log once it knows its folder:
// like an std::ofstream opened for appending, but moved aside as a RotatingLogFile is.
class RotatingLogFileStream : public std::ostream
{
public:
	RotatingLogFileStream();
	~RotatingLogFileStream() override;

	void open(const std::string& path, uint64_t max_bytes = MAX_LOG_FILE_SIZE);
	bool is_open() const { return buffer && buffer->isOpen(); }
	void close();

private:
	std::unique_ptr<RotatingLogFile> buffer;
};
