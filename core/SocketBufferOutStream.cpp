/*
 * Appends integers and raw bytes to buf, turning 32-bit values big-endian when the flag is set;
 * signed writes and network-order 64-bit writes go through writeUInt32.
 */
#include "core/SocketBufferOutStream.h"

#include <arpa/inet.h>

SocketBufferOutStream::SocketBufferOutStream(bool use_network_byte_order_)
:	use_network_byte_order(use_network_byte_order_)
{}

void SocketBufferOutStream::writeInt32(int32_t x)
{
	// The cast keeps the bit pattern: -2 becomes 0xFFFFFFFE.
	writeUInt32((uint32_t)x);
}

void SocketBufferOutStream::writeUInt32(uint32_t x)
{
	if(use_network_byte_order)
		x = htonl(x);
	appendBytes(buf, &x, 4);
}

void SocketBufferOutStream::writeData(const void* data, uint64_t num_bytes)
{
	appendBytes(buf, data, (size_t)num_bytes);
}

void SocketBufferOutStream::writeUInt64(uint64_t x)
{
	if(use_network_byte_order)
	{
		// Two big-endian halves, low half first: what the peers read.
		writeUInt32((uint32_t)(x & 0xFFFFFFFFu));
		writeUInt32((uint32_t)(x >> 32));
	}
	else
		appendBytes(buf, &x, 8);
}
