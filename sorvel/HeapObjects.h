#pragma once

#include <cstddef>
#include <cstdint>

// Heap objects of compiled Sorvel programs: the layouts that the code generators, the
// reference-counting functions and the run-time functions all rely on, and the run-time
// functions that allocate and free them. All objects are addressed by a pointer to their
// first member. Reference counts are plain, non-atomic counts: an object is used by one
// thread at a time.
namespace Sorvel
{

// Values of the flags word of strings, varrays and closures.
enum HeapObjectFlags : uint64_t
{
	HeapObjectFlags_Stack = 0, // placed in the creating function's stack frame; never freed
	HeapObjectFlags_Heap = 1   // from the C heap; freed when the last reference goes
};

// A string: this 24-byte header, then `length` bytes of UTF-8 text with no terminating zero.
struct HeapString
{
	int64_t refcount;
	uint64_t length; // bytes of text
	uint64_t flags;  // HeapObjectFlags

	uint8_t* text() { return reinterpret_cast<uint8_t*>(this + 1); }
	const uint8_t* text() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

// A varray: this 24-byte header, then `length` elements, each laid out as the element
// type's LLVM type.
struct HeapVArray
{
	int64_t refcount;
	uint64_t length; // elements
	uint64_t flags;  // HeapObjectFlags

	uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// A closure: this header, then the captured-variable structure inline.
struct HeapClosure
{
	int64_t refcount;
	uint64_t flags; // HeapObjectFlags
	void* func;     // closure-form entry; its last parameter points to the captured variables
	void* destructor; // releases the references held by the captured variables; takes a pointer to them
};

const size_t HEAP_STRING_HEADER_SIZE = 24;
const size_t HEAP_VARRAY_HEADER_SIZE = 24;

static_assert(sizeof(HeapString) == HEAP_STRING_HEADER_SIZE && offsetof(HeapString, length) == 8 && offsetof(HeapString, flags) == 16, "string header layout");
static_assert(sizeof(HeapVArray) == HEAP_VARRAY_HEADER_SIZE && offsetof(HeapVArray, length) == 8 && offsetof(HeapVArray, flags) == 16, "varray header layout");
static_assert(sizeof(HeapClosure) == 32 && offsetof(HeapClosure, flags) == 8 && offsetof(HeapClosure, func) == 16
	&& offsetof(HeapClosure, destructor) == 24, "closure header layout");

// A char value is a 32-bit word holding the UTF-8 bytes of one character, first byte lowest
// (UTF8Utils). Chars cross the C interface as this type.
typedef uint32_t PackedChar;

// Run-time functions called by compiled code with the C calling convention (plain
// parameter types only). Every size check failure and every allocation the C heap refuses
// ends the process with a fatal message: compiled code has no way to handle a failed
// allocation, and a short block would be overrun.

// Block for a varray of num_elems elements of elem_size bytes: 24 + num_elems * elem_size
// bytes, uninitialised (the caller writes the header).
void* allocateVArrayNative(int64_t num_elems, int64_t elem_size);

// String with room for num_bytes bytes of text: refcount 0, length num_bytes, flags heap;
// text uninitialised.
HeapString* allocateStringObject(int64_t num_bytes);

// String holding a copy of the zero-terminated text (without the terminator); refcount 0.
HeapString* allocateStringNative(const char* text);

// Frees a block made by allocateVArrayNative or allocateStringObject; returns 0.
int32_t freeHeapBlockNative(void* block);

// Block of size bytes for a closure, uninitialised (the caller writes every member).
void* allocateClosureNative(int64_t size);

// Frees a block made by allocateClosureNative; returns 0.
int32_t freeClosureNative(void* block);

// Blocks made and freed by the functions above since the process started (all threads).
// Tests compare the two to show that compiled code frees each object exactly once.
struct HeapBlockCounts
{
	uint64_t allocated;
	uint64_t freed;
};
HeapBlockCounts heapBlockCounts();

} // namespace Sorvel
