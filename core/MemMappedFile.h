#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Read-only mapping of a whole file. The bytes are read straight from the view; nothing is
// copied. An empty file is opened but not mapped: size 0 and data null.
// Throws Veltra::Exception when the file cannot be opened or mapped.
class MemMappedFile
{
public:
	explicit MemMappedFile(const std::string& path);
	~MemMappedFile();

	MemMappedFile(const MemMappedFile&) = delete;
	MemMappedFile& operator=(const MemMappedFile&) = delete;

	const void* fileData() const { return data; }
	uint64_t fileSize() const { return size; }

	int file_handle;       // -1 when nothing is open
	const void* data;      // null for an empty file
	uint64_t size;
};
