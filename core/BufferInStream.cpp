#include "core/BufferInStream.h"

#include "core/AlignedAlloc.h"

#include <algorithm>
#include <cstring>

BufferInStream::AlignedByteBuffer::~AlignedByteBuffer()
{
	alignedFree(data_);
}

void BufferInStream::AlignedByteBuffer::reserve(size_t n)
{
	if(n <= capacity_)
		return;
	unsigned char* new_data = (unsigned char*)alignedMalloc(n, 16);
	if(size_ > 0)
		std::memcpy(new_data, data_, size_);
	alignedFree(data_);
	data_ = new_data;
	capacity_ = n;
}

void BufferInStream::AlignedByteBuffer::resize(size_t n)
{
	if(n > capacity_)
		reserve(std::max(n, capacity_ * 2));
	size_ = n;
}


BufferInStream::BufferInStream()
:	read_index(0)
{}

BufferInStream::~BufferInStream()
{}

int32_t BufferInStream::readInt32()
{
	return (int32_t)readUInt32();
}

uint32_t BufferInStream::readUInt32()
{
	uint32_t x;
	readFromBytes(buf.data(), buf.size(), read_index, &x, 4, "Read past end of buffer.");
	return x;
}

void BufferInStream::readData(void* dest, uint64_t num_bytes)
{
	readFromBytes(buf.data(), buf.size(), read_index, dest, num_bytes, "Read past end of buffer.");
}

bool BufferInStream::endOfStream()
{
	return read_index >= buf.size();
}
