#include "core/BufferInStream.h"

#include "core/AlignedAlloc.h"
#include "core/Exception.h"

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
	// Written as a subtraction so that no addition can wrap round.
	if(read_index > buf.size() || buf.size() - read_index < 4)
		throw Veltra::Exception("Read past end of buffer.");
	uint32_t x;
	std::memcpy(&x, buf.data() + read_index, 4);
	read_index += 4;
	return x;
}

void BufferInStream::readData(void* dest, uint64_t num_bytes)
{
	if(num_bytes == 0)
		return;
	// A count from a file or the network may be anything: compare it with what is left
	// rather than adding it to the index, which could wrap round.
	if(read_index > buf.size() || num_bytes > buf.size() - read_index)
		throw Veltra::Exception("Read past end of buffer.");
	std::memcpy(dest, buf.data() + read_index, (size_t)num_bytes);
	read_index += num_bytes;
}

bool BufferInStream::endOfStream()
{
	return read_index >= buf.size();
}
