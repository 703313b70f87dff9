#pragma once

#include "sdk/VeltraString.h"

#include <cstdio>
#include <string>

namespace Veltra
{

// Text sink of the XML writers.
class OStream
{
public:
	virtual ~OStream() {}

	// Appends the bytes; nothing for an empty text.
	virtual void write(const char* data, size_t len) = 0;
	// Appends a double in the stream's own number form.
	virtual void writeDouble(double x) = 0;
	// The same under the SDK's name for it.
	void writeReal(double x) { writeDouble(x); }

	void write(const String& s) { if(!s.empty()) write(s.data(), s.size()); }
	void write(const std::string& s) { if(!s.empty()) write(s.data(), s.size()); }
	void write(const char* s);
	void write(char c) { write(&c, 1); }
};

// Appends to a file (created or truncated on construction). Doubles are written with six
// significant digits. Failures throw VeltraException.
class OFStream : public OStream
{
public:
	explicit OFStream(const String& path);
	~OFStream();

	OFStream(const OFStream&) = delete;
	OFStream& operator=(const OFStream&) = delete;

	virtual void write(const char* data, size_t len) override;
	virtual void writeDouble(double x) override;
	using OStream::write;

	// Flushes and closes the file; throws when buffered text could not be written.
	void close();

private:
	std::string path;
	FILE* file;
};

// Appends to an in-memory SDK string. Doubles are written in the shortest form that reads
// back to the same value.
class BufferOStream : public OStream
{
public:
	virtual void write(const char* data, size_t len) override;
	virtual void writeDouble(double x) override;
	using OStream::write;

	std::string getString() const { return buffer.str(); }

	String buffer;
};

} // namespace Veltra
