#pragma once

#include <string>

class PrintOutput;

// The fixed sub-directories of the cache directory, in the order they are made.
extern const char* const cacheSubDirectoryNames[4];

// Makes the cache directory, the directories above it and its sub-directories where missing. The first
// file-system failure ends the operation; it is reported to out as "Warning: " + the reason
// (nothing when out is null) and never thrown: a render goes on without its caches.
void createCacheDirectories(const std::string& cache_dir, PrintOutput* out);
