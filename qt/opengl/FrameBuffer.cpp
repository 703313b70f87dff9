/*
 * Ties one GL framebuffer name to the life of its wrapper object.
 */
#include "qt/opengl/FrameBuffer.h"

#include "qt/opengl/GLEntryPoints.h"

FrameBuffer::FrameBuffer()
{
	glGenFramebuffers(1, &gl_name);
}

FrameBuffer::~FrameBuffer()
{
	glDeleteFramebuffers(1, &gl_name);
}
