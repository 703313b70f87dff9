/*
 * Writes binary values through a buffered file stream, checking its state after each operation so
 * failures become exceptions.
 */
#include "core/FileOutStream.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

FileOutStream::FileOutStream(const std::string& path)
:	file(FileUtils::toOSPath(path), std::ios::out | std::ios::binary | std::ios::trunc)
{
	if(!file)
		throw Veltra::Exception("Failed to open file '" + path + "' for writing.");
}

FileOutStream::~FileOutStream()
{}

void FileOutStream::writeInt32(int32_t x)
{
	writeUInt32((uint32_t)x);
}

void FileOutStream::writeUInt32(uint32_t x)
{
	// Copies the value's bytes in memory order.
	file.write((const char*)&x, 4);
	if(file.fail())
		throw Veltra::Exception("Write to file failed.");
}

void FileOutStream::writeData(const void* data, uint64_t num_bytes)
{
	file.write((const char*)data, (std::streamsize)num_bytes);
	if(file.fail())
		throw Veltra::Exception("Write to file failed.");
}

void FileOutStream::close()
{
	// Makes a repeated close harmless.
	if(!file.is_open())
		return;
	// Buffered bytes are flushed here, so an earlier write's failure may only show now.
	file.close();
	if(file.fail())
		throw Veltra::Exception("Write to file failed.");
}
