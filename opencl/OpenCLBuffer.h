#pragma once

#include "opencl/OpenCL.h"

#include <cstddef>
#include <cstdint>

class OpenCLCommandQueue;
class OpenCLContext;

// Device memory owned by one member of its user (not shared, not counted). An empty buffer has
// no memory and size 0; a buffer allocated with size 0 keeps its context but has no memory.
// Errors are Veltra::Exception naming the failed call and the error.
class OpenCLBuffer
{
public:
	OpenCLBuffer();
	~OpenCLBuffer(); // frees; a failing release is ignored here

	OpenCLBuffer(const OpenCLBuffer&) = delete;
	OpenCLBuffer& operator=(const OpenCLBuffer&) = delete;

	// size bytes with the given flags, contents undefined. Replaces memory held before.
	void alloc(const Reference<OpenCLContext>& context, size_t size, cl_mem_flags flags);
	// size bytes of read-only memory, initialised from host memory. Replaces memory held before.
	void allocFrom(const Reference<OpenCLContext>& context, const void* src, size_t size);

	// Gives the memory and the context back; the buffer is empty afterwards, also when the
	// runtime's release fails (which throws).
	void free();

	// Non-blocking write to offset 0: src must stay unchanged until the queue has run it.
	void copyToDevice(const OpenCLCommandQueue& queue, const void* src, size_t size);
	// Writes size bytes at a byte offset; a size of 0 does nothing.
	void copyToDeviceAtOffset(const OpenCLCommandQueue& queue, size_t offset, const void* src, size_t size, bool blocking);
	// Blocking read of size bytes from offset 0 (enqueued also for size 0).
	void copyFromDevice(const OpenCLCommandQueue& queue, void* dst, size_t size);

	uint64_t size;    // bytes
	cl_mem mem;
	Reference<OpenCLContext> context;

private:
	void allocate(const Reference<OpenCLContext>& context, size_t size, cl_mem_flags flags, void* host_ptr);
};
