#pragma once

#include <cstdint>
#include <string>

namespace FileChecksum
{

// XXH64 of the whole file with seed 1; how render nodes recognise files they already hold.
// Throws Veltra::Exception for an empty file or one that cannot be mapped.
uint64_t fileChecksum(const std::string& path);

} // namespace FileChecksum
