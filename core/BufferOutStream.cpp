#include "core/BufferOutStream.h"

#include "core/Exception.h"

#include <cstring>
#include <new>

void BufferOutStream::writeInt32(int32_t x)
{
	writeUInt32((uint32_t)x);
}

void BufferOutStream::writeUInt32(uint32_t x)
{
	const size_t old_size = buf.size();
	try
	{
		buf.resize(old_size + 4);
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory alloc failure while writing to buffer.");
	}
	std::memcpy(buf.data() + old_size, &x, 4);
}

void BufferOutStream::writeData(const void* data, uint64_t num_bytes)
{
	if(num_bytes == 0)
		return;
	const size_t old_size = buf.size();
	buf.resize(old_size + (size_t)num_bytes);
	std::memcpy(buf.data() + old_size, data, (size_t)num_bytes);
}
