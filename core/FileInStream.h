#pragma once

#include "core/InStream.h"
#include "core/MemMappedFile.h"

#include <cstdint>
#include <string>

// Input stream reading straight from a read-only mapping of a whole file; values are
// little-endian. The mapping's errors pass through unchanged.
class FileInStream : public InStream
{
public:
	explicit FileInStream(const std::string& path);
	~FileInStream() override;

	FileInStream(const FileInStream&) = delete;
	FileInStream& operator=(const FileInStream&) = delete;

	int32_t readInt32() override;
	uint32_t readUInt32() override;
	void readData(void* buf, uint64_t num_bytes) override;
	bool endOfStream() override;

	uint64_t fileSize() const { return file.size; }
	uint64_t getReadIndex() const { return read_index; }
	// Moves the read position; a position beyond the end of the file throws.
	void setReadIndex(uint64_t new_index);
	// The bytes at the read position (null for an empty file); fileSize() - getReadIndex()
	// bytes are readable there.
	const void* currentReadPtr() const;

	MemMappedFile file;
	uint64_t read_index;
};
