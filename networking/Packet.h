#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The payload of one datagram: bytes written in order, read back from a read index. Integers
// are big-endian.
class Packet
{
public:
	Packet() : readIndex(0) {}
	// A received datagram, ready to be read from its start.
	Packet(const unsigned char* bytes, size_t num_bytes) : data(bytes, bytes + num_bytes), readIndex(0) {}

	void writeInt32(int32_t x);
	void writeData(const void* bytes, size_t num_bytes);

	// Reads the 4 bytes at the read index. Throws NetworkingExcep "read past end of packet."
	// when fewer remain; the index then stays.
	int32_t readInt32();

	const std::vector<unsigned char>& getData() const { return data; }

private:
	std::vector<unsigned char> data;
	size_t readIndex;
};
