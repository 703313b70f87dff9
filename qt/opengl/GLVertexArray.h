#pragma once

#include "qt/opengl/GLBuffer.h"

#include <vector>

// One vertex attribute of a layout; its index in the layout is its GL attribute location.
struct VertexAttributeSpec
{
	bool enabled = false;
	int components = 0;   // 1 to 4
	uint32_t type = 0;    // GL_FLOAT, GL_HALF_FLOAT, GL_INT_2_10_10_10_REV
	bool normalised = false;
	uint32_t stride = 0;  // bytes between consecutive vertices
	uint32_t offset = 0;  // byte offset within a vertex
	bool instancing = false; // advanced once per instance
	GLBufferRef buffer;   // a buffer of its own; null means the vertex buffer
};

struct VertexLayout
{
	std::vector<VertexAttributeSpec> attributes;
};

// A GL vertex array describing how a vertex buffer (and per-attribute buffers) feed the
// attributes. The index buffer is not recorded: it is bound at each draw.
class GLVertexArray : public RefCounted
{
public:
	GLVertexArray(const GLBufferRef& vertex_buffer, const VertexLayout& layout);
	~GLVertexArray() override;
	GLVertexArray(const GLVertexArray&) = delete;
	GLVertexArray& operator=(const GLVertexArray&) = delete;

	uint32_t gl_name = 0;
};

typedef Reference<GLVertexArray> GLVertexArrayRef;
