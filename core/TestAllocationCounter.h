#pragma once

// Counts the heap allocations of the calling thread, for tests that show a hot path makes none
// (operator new and the aligned vectors both end in malloc). It replaces malloc for the whole
// program, so only one source file of a test program may include it. glibc's own entry point
// does the work; under AddressSanitizer, which owns malloc, nothing is counted and such checks
// are skipped (allocations_counted is false).

#include <cstddef>

static thread_local long thread_allocations = 0;
#if defined(__SANITIZE_ADDRESS__)
static const bool allocations_counted = false;
#else
static const bool allocations_counted = true;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size)
{
	++thread_allocations;
	return __libc_malloc(size);
}
#endif
