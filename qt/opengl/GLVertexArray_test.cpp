/*
 * Checks the GL wrappers by asking the driver what it recorded, so an error in a wrapper cannot
 * hide behind its own fields. Each test makes an object, looks at the resulting GL state, then
 * drops the last reference and expects the name to be gone. The context macro comes first in each
 * test, because the GL calls after it need a current context.
 */
#include "qt/opengl/GLVertexArray.h"

#include "qt/opengl/FrameBuffer.h"
#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

GLint attrib(GLuint index, GLenum name)
{
	GLint v = 0;
	glGetVertexAttribiv(index, name, &v);
	return v;
}

GLint binding(GLenum name)
{
	GLint v = 0;
	glGetIntegerv(name, &v);
	return v;
}

} // namespace

TEST(GLVertexArrayTest, BufferHoldsItsDataAndLeavesNothingBound)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	const std::vector<uint32_t> data = {1, 2, 3, 0xFFFFFFFFu, 5};
	GLBufferRef buffer = new GLBuffer(data.data(), data.size() * 4, GL_ELEMENT_ARRAY_BUFFER);
	EXPECT_EQ(buffer->size_bytes, 20u);
	EXPECT_EQ(buffer->target, (uint32_t)GL_ELEMENT_ARRAY_BUFFER);
	EXPECT_EQ(binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);

	// Read back through the array-buffer target.
	glBindBuffer(GL_ARRAY_BUFFER, buffer->gl_name);
	std::vector<uint32_t> back(data.size());
	glGetBufferSubData(GL_ARRAY_BUFFER, 0, 20, back.data());
	glBindBuffer(GL_ARRAY_BUFFER, 0);
	EXPECT_EQ(back, data);

	// The name is copied out first, because it has to be asked about after the wrapper that holds
	// it is gone.
	const GLuint name = buffer->gl_name;
	ASSERT_TRUE(glIsBuffer(name));
	buffer = GLBufferRef();
	EXPECT_FALSE(glIsBuffer(name));
}

TEST(GLVertexArrayTest, LayoutSetsEveryAttributeAndItsOwnBuffers)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	// Four vertices of 20 bytes. Their contents stay zero, since nothing is drawn and only the
	// recorded layout is inspected.
	std::vector<uint8_t> vertices(4 * 20);
	GLBufferRef vertex_buffer = new GLBuffer(vertices.data(), vertices.size(), GL_ARRAY_BUFFER);
	std::vector<float> matrices(2 * 16);
	GLBufferRef instance_buffer = new GLBuffer(matrices.data(), matrices.size() * 4, GL_ARRAY_BUFFER);

	VertexLayout layout;
	layout.attributes.push_back({true, 3, GL_FLOAT, false, 20, 0, false, nullptr});
	layout.attributes.push_back({true, 4, GL_INT_2_10_10_10_REV, true, 20, 12, false, nullptr});
	// A disabled attribute still gets its pointer recorded, so the loop below expects its size,
	// type, stride and buffer like the others.
	layout.attributes.push_back({false, 2, GL_HALF_FLOAT, false, 20, 16, false, nullptr});
	// A 4 x 4 matrix takes four consecutive locations, here 3 to 6, one column of four floats
	// each: offsets 0, 16, 32 and 48 within a 64-byte stride.
	for(uint32_t i = 0; i < 4; ++i)
		layout.attributes.push_back({true, 4, GL_FLOAT, false, 64, 16 * i, true, instance_buffer});
	layout.attributes.push_back({true, 2, GL_FLOAT, false, 20, 16, false, nullptr}); // back on the vertex buffer

	GLVertexArrayRef vao = new GLVertexArray(vertex_buffer, layout);
	EXPECT_EQ(binding(GL_VERTEX_ARRAY_BINDING), 0);
	EXPECT_EQ(binding(GL_ARRAY_BUFFER_BINDING), 0);

	// The attribute queries read the vertex array bound at the time, so it has to be bound again
	// after the constructor unbound it.
	glBindVertexArray(vao->gl_name);
	for(size_t i = 0; i < layout.attributes.size(); ++i)
	{
		SCOPED_TRACE(i);
		const VertexAttributeSpec& a = layout.attributes[i];
		const GLuint index = (GLuint)i;
		EXPECT_EQ(attrib(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED), a.enabled ? 1 : 0);
		EXPECT_EQ(attrib(index, GL_VERTEX_ATTRIB_ARRAY_SIZE), a.components);
		EXPECT_EQ((GLenum)attrib(index, GL_VERTEX_ATTRIB_ARRAY_TYPE), a.type);
		EXPECT_EQ(attrib(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), a.normalised ? 1 : 0);
		EXPECT_EQ(attrib(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE), (GLint)a.stride);
		EXPECT_EQ(attrib(index, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), a.instancing ? 1 : 0);
		EXPECT_EQ((GLuint)attrib(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING),
			a.buffer ? a.buffer->gl_name : vertex_buffer->gl_name);
		void* offset = nullptr;
		glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
		EXPECT_EQ((uintptr_t)offset, a.offset);
	}
	// The index buffer is bound at each draw, not recorded here.
	EXPECT_EQ(binding(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
	glBindVertexArray(0);

	const GLuint name = vao->gl_name;
	ASSERT_TRUE(glIsVertexArray(name));
	vao = GLVertexArrayRef();
	EXPECT_FALSE(glIsVertexArray(name));
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GLVertexArrayTest, FrameBufferReleaseDeletesItsName)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	FrameBufferRef fb = new FrameBuffer();
	ASSERT_NE(fb->gl_name, 0u);
	// A framebuffer name becomes an object on first binding.
	glBindFramebuffer(GL_FRAMEBUFFER, fb->gl_name);
	glBindFramebuffer(GL_FRAMEBUFFER, 0);
	const GLuint name = fb->gl_name;
	ASSERT_TRUE(glIsFramebuffer(name));
	fb = FrameBufferRef();
	EXPECT_FALSE(glIsFramebuffer(name));
}
