#pragma once

#include "qt/opengl/FrameBuffer.h"
#include "qt/opengl/OpenGLTexture.h"

#include "core/Matrix4f.h"
#include "core/ThreadSafeRefCounted.h"

// The depth targets of the sun's shadow maps: the dynamic texture holds two 2048 x 2048 maps
// one above the other, redrawn every frame; the static one three, redrawn in rotation.
class ShadowMapping : public ThreadSafeRefCounted
{
public:
	ShadowMapping() = default;

	// GL thread: sets the sizes and makes both framebuffers and both depth textures (nearest
	// filtering, no mipmaps). The textures are attached when a shadow pass draws.
	void createTargets();

	int dynamic_w = 0, dynamic_h = 0;
	int static_w = 0, static_h = 0;
	FrameBufferRef dynamic_frame_buffer;
	OpenGLTextureRef dynamic_depth_tex;
	FrameBufferRef static_frame_buffer;
	OpenGLTextureRef static_depth_tex;

	// World position to (s, t, depth) in [0, 1] of each cascade: 0 and 1 dynamic, 2 to 4 static.
	Matrix4f shadow_tex_matrix[5];
};

typedef Reference<ShadowMapping> ShadowMappingRef;
