/*
 * Implements the two text sinks: one passes bytes to a C FILE, the other collects them in a
 * string. The text overloads and the doubles all end in write(data, len), so its checks apply to
 * everything sent to a file. The file is opened by the constructor and should be finished with
 * close(), which reports a failed flush.
 */
#include "sdk/OStream.h"

#include "sdk/VeltraException.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <cerrno>
#include <cstring>

namespace Veltra
{

void OStream::write(const char* s)
{
	if(s && *s)
		write(s, std::strlen(s));
}


OFStream::OFStream(const String& path_)
:	path(path_.str()),
	file(nullptr)
{
	file = std::fopen(path.c_str(), "wb");
	if(!file)
		throw VeltraException("Failed to open file '" + path + "' for writing: " + PlatformUtils::getLastErrorString());
}

OFStream::~OFStream()
{
	// Null once close() has run, so the handle is not closed twice. An error at this point is
	// dropped, since a destructor must not throw.
	if(file)
		std::fclose(file);
}

void OFStream::write(const char* data, size_t len)
{
	if(len == 0)
		return;
	if(!file)
		throw VeltraException("Write to file '" + path + "' failed: the file is closed.");
	if(std::fwrite(data, 1, len, file) != len)
		throw VeltraException("Write to file '" + path + "' failed: " + PlatformUtils::getLastErrorString());
}

void OFStream::writeDouble(double x)
{
	char buf[64];
	// Six significant digits at most: 1234567 becomes 1.23457e+06, well within the buffer.
	const int n = std::snprintf(buf, sizeof(buf), "%g", x);
	write(buf, (size_t)n);
}

void OFStream::close()
{
	if(!file)
		return;
	const bool failed = std::fflush(file) != 0;
	// The error text is taken before fclose, which may replace the last error.
	const std::string err = failed ? PlatformUtils::getLastErrorString() : std::string();
	const bool close_failed = std::fclose(file) != 0;
	// Cleared before the throw, so the destructor leaves the closed handle alone.
	file = nullptr;
	if(failed || close_failed)
		throw VeltraException("Write to file '" + path + "' failed: " + (failed ? err : PlatformUtils::getLastErrorString()));
}


void BufferOStream::write(const char* data, size_t len)
{
	// A String grows to exactly the size appended; a scene is written in many small pieces, so
	// the buffer doubles ahead of them, keeping the whole write linear in its length.
	const size_t needed = buffer.size() + len;
	// With capacity 100 and size 90, appending 20 reserves 200, while appending 300 reserves
	// exactly 390.
	if(needed > buffer.capacity())
		buffer.reserve(needed > 2 * buffer.capacity() ? needed : 2 * buffer.capacity());
	buffer.append(data, len);
}

void BufferOStream::writeDouble(double x)
{
	const std::string text = StringUtils::doubleToString(x);
	write(text.data(), text.size());
}

} // namespace Veltra
