#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Binary output stream. Failures throw Veltra::Exception.
class OutStream
{
public:
	virtual ~OutStream() {}

	virtual void writeInt32(int32_t x) = 0;
	virtual void writeUInt32(uint32_t x) = 0;
	virtual void writeData(const void* data, uint64_t num_bytes) = 0;

	// A 32-bit byte count, then the bytes (nothing more for an empty string). A string of
	// 2^32 bytes or more has no valid count: it throws and nothing is written.
	virtual void writeStringLengthFirst(const std::string& s);

protected:
	// The 32-bit count for a string of the given length; throws when it does not fit.
	static uint32_t stringLengthPrefix(uint64_t length);

	// For streams that collect their bytes in memory: appends num_bytes bytes to buf.
	static void appendBytes(std::vector<unsigned char>& buf, const void* data, size_t num_bytes);
};
