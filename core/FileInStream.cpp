#include "core/FileInStream.h"

#include "core/Exception.h"

#include <cstring>

FileInStream::FileInStream(const std::string& path)
:	file(path),
	read_index(0)
{}

FileInStream::~FileInStream()
{}

int32_t FileInStream::readInt32()
{
	return (int32_t)readUInt32();
}

uint32_t FileInStream::readUInt32()
{
	if(read_index > file.size || file.size - read_index < 4)
		throw Veltra::Exception("Read past end of file.");
	uint32_t x;
	std::memcpy(&x, (const unsigned char*)file.data + read_index, 4);
	read_index += 4;
	return x;
}

void FileInStream::readData(void* dest, uint64_t num_bytes)
{
	if(num_bytes == 0)
		return;
	// Compared with what is left, never added to the index: a count read from the file may
	// be anything, and the sum could wrap round.
	if(read_index > file.size || num_bytes > file.size - read_index)
		throw Veltra::Exception("Read past end of file.");
	std::memcpy(dest, (const unsigned char*)file.data + read_index, (size_t)num_bytes);
	read_index += num_bytes;
}

bool FileInStream::endOfStream()
{
	return read_index >= file.size;
}

void FileInStream::setReadIndex(uint64_t new_index)
{
	if(new_index > file.size)
		throw Veltra::Exception("Invalid read index for setReadIndex().");
	read_index = new_index;
}

const void* FileInStream::currentReadPtr() const
{
	return file.data ? (const unsigned char*)file.data + read_index : nullptr;
}
