/*
 * Records the attribute pointers in a GL object once, so that a draw only has to bind that object
 * and an index buffer.
 */
#include "qt/opengl/GLVertexArray.h"

#include "qt/opengl/GLEntryPoints.h"

#include <cstdint>

GLVertexArray::GLVertexArray(const GLBufferRef& vertex_buffer, const VertexLayout& layout)
{
	glGenVertexArrays(1, &gl_name);
	glBindVertexArray(gl_name);
	vertex_buffer->bind();

	for(size_t i = 0; i < layout.attributes.size(); ++i)
	{
		const VertexAttributeSpec& a = layout.attributes[i];
		const GLuint index = (GLuint)i;
		if(a.buffer)
		{
			// glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at the call, so
			// an attribute's own buffer has to replace the vertex buffer first.
			glBindBuffer(vertex_buffer->target, 0);
			a.buffer->bind();
		}
		glVertexAttribPointer(index, a.components, a.type, a.normalised ? GL_TRUE : GL_FALSE, (GLsizei)a.stride,
			reinterpret_cast<const void*>((uintptr_t)a.offset));
		if(a.enabled)
			glEnableVertexAttribArray(index);
		else
			glDisableVertexAttribArray(index);
		if(a.instancing)
			glVertexAttribDivisor(index, 1);
		if(a.buffer)
		{
			glBindBuffer(a.buffer->target, 0);
			vertex_buffer->bind();
		}
	}

	glBindBuffer(vertex_buffer->target, 0);
	glBindVertexArray(0);
}

GLVertexArray::~GLVertexArray()
{
	glDeleteVertexArrays(1, &gl_name);
}
