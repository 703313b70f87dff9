#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstddef>
#include <cstdint>

// A GL buffer object holding a fixed data store; the GL name lives as long as the wrapper.
// GL thread only (plain reference count). GL names and enums are held as their integer types
// so that this header needs no GL header.
class GLBuffer : public RefCounted
{
public:
	// Makes the buffer, bound to target (GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER) long enough
	// to fill it with size_bytes from data (GL_STATIC_DRAW); leaves the target unbound.
	GLBuffer(const void* data, size_t size_bytes, uint32_t target);
	~GLBuffer() override;
	GLBuffer(const GLBuffer&) = delete;
	GLBuffer& operator=(const GLBuffer&) = delete;

	void bind();

	uint32_t gl_name = 0;
	uint32_t target = 0;
	uint64_t size_bytes = 0;
};

typedef Reference<GLBuffer> GLBufferRef;
