#pragma once

#include "core/OutStream.h"

#include <vector>

// Output stream appending to an in-memory byte vector; values are little-endian. The owner
// takes (or clears) the bytes in buf directly.
class BufferOutStream : public OutStream
{
public:
	BufferOutStream() {}
	~BufferOutStream() override {}

	BufferOutStream(const BufferOutStream&) = delete;
	BufferOutStream& operator=(const BufferOutStream&) = delete;

	void writeInt32(int32_t x) override;
	void writeUInt32(uint32_t x) override;
	void writeData(const void* data, uint64_t num_bytes) override;

	std::vector<unsigned char> buf;
};
