/*
 * Allocates what shadow passes render into: two framebuffers and two float depth textures, created
 * without pixel data.
 */
#include "qt/opengl/ShadowMapping.h"

#include <span>

void ShadowMapping::createTargets()
{
	dynamic_w = 2048;
	// 4096 is 2 x 2048 and 6144 is 3 x 2048, keeping each map square.
	dynamic_h = 4096;
	static_w = 2048;
	static_h = 6144;

	dynamic_frame_buffer = new FrameBuffer();
	static_frame_buffer = new FrameBuffer();

	dynamic_depth_tex = new OpenGLTexture();
	dynamic_depth_tex->load(dynamic_w, dynamic_h, std::span<const uint8_t>(), nullptr, Format_Depth_Float, OpenGLTexture::Filtering_Nearest);
	static_depth_tex = new OpenGLTexture();
	static_depth_tex->load(static_w, static_h, std::span<const uint8_t>(), nullptr, Format_Depth_Float, OpenGLTexture::Filtering_Nearest);
}
