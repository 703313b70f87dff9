/*
 * Appends log text to a file and, once a finished line takes it past its limit, renames it to
 * ".old" and starts afresh. Writes and flushes share one mutex. Two ostream wrappers sit on this
 * buffer: one is bound to its file for life, the other can be opened and closed repeatedly.
 */
#include "render/drivers/RotatingLogFile.h"

#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <sys/stat.h>

namespace
{

FILE* openForAppending(const std::string& path, uint64_t& size_out)
{
	FILE* f = std::fopen(FileUtils::toOSPath(path).c_str(), "ab");
	size_out = 0;
	struct stat st;
	// Bytes left by earlier runs count towards the limit.
	if(f && ::fstat(fileno(f), &st) == 0)
		size_out = (uint64_t)st.st_size;
	return f;
}

} // namespace


RotatingLogFile::RotatingLogFile(const std::string& path_, uint64_t max_bytes)
:	path(path_), maxBytes(max_bytes), size(0), file(nullptr)
{
	file = openForAppending(path, size);
	if(file && size > maxBytes)
		rotateIfFull();
}


RotatingLogFile::~RotatingLogFile()
{
	if(file)
		std::fclose(file);
}


void RotatingLogFile::rotateIfFull()
{
	// Exactly maxBytes still fits; one byte more rotates. xsputn calls this with the mutex held,
	// so it must not lock again.
	if(!file || size <= maxBytes)
		return;
	std::fclose(file);
	file = nullptr;
	// On POSIX this replaces an earlier ".old". If it fails, the same file is reopened with its
	// full size, and the next line end tries again.
	if(std::rename(FileUtils::toOSPath(path).c_str(), FileUtils::toOSPath(path + ".old").c_str()) != 0)
		conPrint("WARNING: Failed to move the full log file '" + path + "' aside: " + PlatformUtils::getLastErrorString());
	file = openForAppending(path, size);
	if(!file)
		conPrint("WARNING: Failed to open log file at '" + path + "' for writing.");
}


RotatingLogFile::int_type RotatingLogFile::overflow(int_type c)
{
	if(traits_type::eq_int_type(c, traits_type::eof()))
		return traits_type::not_eof(c);
	const char ch = traits_type::to_char_type(c);
	return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}


std::streamsize RotatingLogFile::xsputn(const char* s, std::streamsize n)
{
	Lock lock(mutex);
	// Returning 0 without a file makes overflow() report eof, which tells the stream that the
	// write failed.
	if(!file || n <= 0)
		return file ? n : 0;
	const size_t written = std::fwrite(s, 1, (size_t)n, file);
	size += written;
	// Moved aside only at a line's end, so a line never straddles the two files.
	if(s[n - 1] == '\n')
	{
		std::fflush(file);
		rotateIfFull();
	}
	return (std::streamsize)written;
}


int RotatingLogFile::sync()
{
	Lock lock(mutex);
	if(!file)
		return 0;
	return std::fflush(file) == 0 ? 0 : -1;
}


RotatingLogStream::RotatingLogStream(const std::string& path, uint64_t max_bytes)
:	std::ostream(nullptr), buffer(path, max_bytes)
{
	// The base is constructed before the buffer member, so it starts with null. rdbuf() also
	// clears the error state, so badbit has to be set afterwards.
	rdbuf(&buffer);
	if(!buffer.isOpen())
		setstate(std::ios::badbit);
}


RotatingLogFileStream::RotatingLogFileStream()
:	std::ostream(nullptr)
{
	setstate(std::ios::badbit);
}


RotatingLogFileStream::~RotatingLogFileStream()
{
	// Detached first, because the buffer member is destroyed before the ostream base.
	rdbuf(nullptr);
}


void RotatingLogFileStream::open(const std::string& path, uint64_t max_bytes)
{
	// The old file is flushed and closed before the new one opens, which matters when both have
	// the same path.
	close();
	buffer = std::make_unique<RotatingLogFile>(path, max_bytes);
	rdbuf(buffer.get());
	clear(buffer->isOpen() ? std::ios::goodbit : std::ios::badbit);
}


void RotatingLogFileStream::close()
{
	if(buffer)
		buffer->pubsync();
	rdbuf(nullptr);
	buffer.reset();
	setstate(std::ios::badbit);
}
