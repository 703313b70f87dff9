#pragma once

#include "core/OutStream.h"

#include <cstdint>
#include <vector>

// Collects one network message in memory, to be sent with a single write on the socket.
// With network byte order, 32-bit values are big-endian and a 64-bit value is written as
// two 32-bit halves, low half first (not as a big-endian 64-bit number). Raw data is never
// converted.
class SocketBufferOutStream : public OutStream
{
public:
	explicit SocketBufferOutStream(bool use_network_byte_order);
	~SocketBufferOutStream() override {}

	SocketBufferOutStream(const SocketBufferOutStream&) = delete;
	SocketBufferOutStream& operator=(const SocketBufferOutStream&) = delete;

	void writeInt32(int32_t x) override;
	void writeUInt32(uint32_t x) override;
	void writeData(const void* data, uint64_t num_bytes) override;
	virtual void writeUInt64(uint64_t x);

	std::vector<unsigned char> buf;
	bool use_network_byte_order;
};
