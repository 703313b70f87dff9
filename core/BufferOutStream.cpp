#include "core/BufferOutStream.h"

#include "core/Exception.h"

#include <new>

void BufferOutStream::writeInt32(int32_t x)
{
	writeUInt32((uint32_t)x);
}

void BufferOutStream::writeUInt32(uint32_t x)
{
	try
	{
		appendBytes(buf, &x, 4);
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory alloc failure while writing to buffer.");
	}
}

void BufferOutStream::writeData(const void* data, uint64_t num_bytes)
{
	appendBytes(buf, data, (size_t)num_bytes);
}
