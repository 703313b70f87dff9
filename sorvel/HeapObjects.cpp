#include "sorvel/HeapObjects.h"

#include "core/ConPrint.h"
#include "core/StringUtils.h"
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace Sorvel
{

namespace
{

// Relaxed counters: one uncontended atomic add beside each malloc / free.
std::atomic<uint64_t> blocks_allocated(0), blocks_freed(0);

// malloc with a fatal error in place of a null result. A zero-byte request is made a
// one-byte request so that success is never confused with failure.
void* allocOrDie(int64_t num_bytes, const char* what)
{
	void* p = std::malloc(num_bytes > 0 ? (size_t)num_bytes : 1);
	if(!p)
		fatalError(std::string("Sorvel run-time: out of memory allocating ") + what + " of " + StringUtils::toString(num_bytes) + " bytes.");
	blocks_allocated.fetch_add(1, std::memory_order_relaxed);
	return p;
}

// header + count * elem_size as a signed 64-bit byte count, or -1 when a factor is negative
// or the total does not fit.
int64_t blockSize(int64_t header, int64_t count, int64_t elem_size)
{
	if(count < 0 || elem_size < 0)
		return -1;
	int64_t data_size, total;
	if(__builtin_mul_overflow(count, elem_size, &data_size) || __builtin_add_overflow(data_size, header, &total))
		return -1;
	return total;
}

} // namespace

void* allocateVArrayNative(int64_t num_elems, int64_t elem_size)
{
	const int64_t size = blockSize((int64_t)HEAP_VARRAY_HEADER_SIZE, num_elems, elem_size);
	if(size < 0)
		fatalError("Sorvel run-time: invalid varray size: " + StringUtils::toString(num_elems) + " elements of " +
			StringUtils::toString(elem_size) + " bytes.");
	return allocOrDie(size, "a varray");
}

HeapString* allocateStringObject(int64_t num_bytes)
{
	const int64_t size = blockSize((int64_t)HEAP_STRING_HEADER_SIZE, num_bytes, 1);
	if(size < 0)
		fatalError("Sorvel run-time: invalid string size: " + StringUtils::toString(num_bytes) + " bytes.");
	HeapString* s = static_cast<HeapString*>(allocOrDie(size, "a string"));
	s->refcount = 0;
	s->length = (uint64_t)num_bytes;
	s->flags = HeapObjectFlags_Heap;
	return s;
}

HeapString* allocateStringNative(const char* text)
{
	const size_t len = std::strlen(text);
	HeapString* s = allocateStringObject((int64_t)len);
	std::memcpy(s->text(), text, len);
	return s;
}

int32_t freeHeapBlockNative(void* block)
{
	if(block)
		blocks_freed.fetch_add(1, std::memory_order_relaxed);
	std::free(block);
	return 0;
}

void* allocateClosureNative(int64_t size)
{
	if(size < 0)
		fatalError("Sorvel run-time: invalid closure size: " + StringUtils::toString(size) + " bytes.");
	return allocOrDie(size, "a closure");
}

int32_t freeClosureNative(void* block)
{
	return freeHeapBlockNative(block);
}

HeapBlockCounts heapBlockCounts()
{
	return HeapBlockCounts{ blocks_allocated.load(std::memory_order_relaxed), blocks_freed.load(std::memory_order_relaxed) };
}

} // namespace Sorvel
