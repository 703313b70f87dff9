/*
 * Uploads the caller's bytes once and frees the GL name with the wrapper.
 */
#include "qt/opengl/GLBuffer.h"

#include "qt/opengl/GLEntryPoints.h"

GLBuffer::GLBuffer(const void* data, size_t size_bytes_, uint32_t target_)
	: target(target_), size_bytes(size_bytes_)
{
	glGenBuffers(1, &gl_name);
	glBindBuffer(target, gl_name);
	glBufferData(target, (GLsizeiptr)size_bytes, data, GL_STATIC_DRAW);
	// For GL_ELEMENT_ARRAY_BUFFER this also detaches the index buffer of a vertex array bound at
	// the time.
	glBindBuffer(target, 0);
}

GLBuffer::~GLBuffer()
{
	glDeleteBuffers(1, &gl_name);
}

void GLBuffer::bind()
{
	glBindBuffer(target, gl_name);
}
