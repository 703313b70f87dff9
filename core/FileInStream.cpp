/*
 * Reads values in sequence from a mapped file; the reads share read_index and pass it to the
 * bounds-checked readFromBytes.
 */
#include "core/FileInStream.h"

#include "core/Exception.h"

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
	uint32_t x;
	readFromBytes(file.data, file.size, read_index, &x, 4, "Read past end of file.");
	return x;
}

void FileInStream::readData(void* dest, uint64_t num_bytes)
{
	readFromBytes(file.data, file.size, read_index, dest, num_bytes, "Read past end of file.");
}

bool FileInStream::endOfStream()
{
	return read_index >= file.size;
}

void FileInStream::setReadIndex(uint64_t new_index)
{
	// The end itself is allowed: with 8 bytes, 8 passes and 9 throws.
	if(new_index > file.size)
		throw Veltra::Exception("Invalid read index for setReadIndex().");
	read_index = new_index;
}

const void* FileInStream::currentReadPtr() const
{
	// An empty file has no base pointer to offset.
	return file.data ? (const unsigned char*)file.data + read_index : nullptr;
}
