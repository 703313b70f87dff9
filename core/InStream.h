#pragma once

#include <cstdint>
#include <string>

// Binary input stream. Failures throw Veltra::Exception; a failed read consumes nothing.
class InStream
{
public:
	virtual ~InStream() {}

	virtual int32_t readInt32() = 0;
	virtual uint32_t readUInt32() = 0;
	// Reads exactly num_bytes bytes.
	virtual void readData(void* buf, uint64_t num_bytes) = 0;
	virtual bool endOfStream() = 0;

	// Reads a 32-bit byte count and then that many bytes. A count above max_length throws
	// "String length too long (length=N)" before anything further is read.
	std::string readStringLengthFirst(uint64_t max_length);

protected:
	// For streams over a block of bytes in memory: copies num_bytes bytes from read_index on
	// to dest and advances read_index. Throws past_end_message, consuming nothing, when fewer
	// bytes are left; a count of 0 always succeeds.
	static void readFromBytes(const void* data, uint64_t size, uint64_t& read_index, void* dest, uint64_t num_bytes,
		const char* past_end_message);
};
