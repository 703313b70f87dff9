#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"

#include <cstdint>

// A GL framebuffer name. Attachments are made by whoever binds it, each time.
class FrameBuffer : public RefCounted
{
public:
	FrameBuffer();
	~FrameBuffer() override;
	FrameBuffer(const FrameBuffer&) = delete;
	FrameBuffer& operator=(const FrameBuffer&) = delete;

	uint32_t gl_name = 0;
};

typedef Reference<FrameBuffer> FrameBufferRef;
