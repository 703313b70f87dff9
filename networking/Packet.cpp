/*
 * Appends to and reads from one byte buffer; reading moves an index and removes nothing.
 */
#include "networking/Packet.h"

#include "networking/Networking.h"

void Packet::writeInt32(int32_t x)
{
	// Unsigned, so the shifts work on the plain bit pattern: -2 goes out as FF FF FF FE.
	const uint32_t u = (uint32_t)x;
	const unsigned char bytes[4] = { (unsigned char)(u >> 24), (unsigned char)(u >> 16), (unsigned char)(u >> 8), (unsigned char)u };
	writeData(bytes, 4);
}

void Packet::writeData(const void* bytes, size_t num_bytes)
{
	const unsigned char* p = (const unsigned char*)bytes;
	data.insert(data.end(), p, p + num_bytes);
}

int32_t Packet::readInt32()
{
	// The index never passes the size, so this subtraction cannot wrap.
	if(data.size() - readIndex < 4)
		throw NetworkingExcep("read past end of packet.");
	const unsigned char* p = data.data() + readIndex;
	readIndex += 4;
	return (int32_t)(((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]);
}
