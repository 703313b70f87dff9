#pragma once

#include "core/OutStream.h"

#include <fstream>
#include <string>

// Output stream writing to a file (created or truncated); values are little-endian.
class FileOutStream : public OutStream
{
public:
	explicit FileOutStream(const std::string& path);
	// Flushes and closes the file. An error there cannot be reported: call close() first
	// when the caller must know that every byte reached the file.
	~FileOutStream() override;

	FileOutStream(const FileOutStream&) = delete;
	FileOutStream& operator=(const FileOutStream&) = delete;

	void writeInt32(int32_t x) override;
	void writeUInt32(uint32_t x) override;
	void writeData(const void* data, uint64_t num_bytes) override;

	// Flushes and closes the file; throws "Write to file failed." when buffered bytes could
	// not be written. Further writes throw.
	void close();

	std::ofstream file;
};
