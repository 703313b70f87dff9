/*
 * Runs the preview's loading jobs on worker threads and turns images into data for the engine. A
 * mesh job builds its data from the node; a texture job fetches an image from the texture server
 * and passes it to prepareLoadedTexture, which keeps the bytes, resamples them or produces scaled
 * floats. Both jobs catch their errors and then enqueue a message, so a failure reaches the
 * receiver too. The widget, its engine and the texture server are held by plain pointers and must
 * outlive the running jobs.
 */
#include "qt/preview/PreviewLoadingTasks.h"

#include "qt/preview/VeltraGlWidget.h"
#include "qt/opengl/OpenGLEngine.h"

#include "render/spectral/TextureServer.h"
#include "render/spectral/TextureSampler.h"
#include "graphics/ImageMap.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeMesh.h"
#include "core/ConPrint.h"
#include "core/Exception.h"

#include <algorithm>
#include <cmath>
#include <exception>

GLModelLoadedThreadMessage::GLModelLoadedThreadMessage() {}
GLModelLoadedThreadMessage::~GLModelLoadedThreadMessage() {}

TextureLoadedThreadMessage::TextureLoadedThreadMessage() {}
TextureLoadedThreadMessage::~TextureLoadedThreadMessage() {}

LoadGLModelTask::LoadGLModelTask(const Reference<Veltra::SceneNodeMesh>& mesh_node_, VeltraGlWidget* widget_, uint64_t load_generation_)
	: mesh_node(mesh_node_), widget(widget_), load_generation(load_generation_)
{
}

LoadGLModelTask::~LoadGLModelTask() {}

void LoadGLModelTask::run(size_t)
{
	try
	{
		// A node without a mesh takes the same path as a failed build: logged, then posted with
		// null data.
		if(mesh_node->mesh.isNull())
			throw Veltra::Exception("Mesh empty.");
		mesh_data = OpenGLEngine::buildMeshData(*mesh_node->mesh);
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Error loading mesh: " + e.what());
		mesh_data = Reference<OpenGLMeshData>();
	}
	catch(std::exception& e) // an allocation failure must not end the program from a worker
	{
		conPrint("Error loading mesh: " + std::string(e.what()));
		mesh_data = Reference<OpenGLMeshData>();
	}

	// Built after the catch blocks, so success and failure share one exit and the receiver hears
	// of the mesh either way.
	Reference<GLModelLoadedThreadMessage> message = new GLModelLoadedThreadMessage();
	message->mesh_node = mesh_node;
	message->mesh_data = mesh_data;
	message->load_generation = load_generation;
	widget->msg_queue.enqueue(message);
}

LoadTextureTask::LoadTextureTask(const std::string& base_dir_, const std::string& path_, bool is_env_map_, int max_tex_res_,
	TextureServer* texture_server_, VeltraGlWidget* widget_, uint64_t load_generation_)
	: base_dir(base_dir_), path(path_), is_env_map(is_env_map_), max_tex_res(max_tex_res_), texture_server(texture_server_), widget(widget_),
	load_generation(load_generation_)
{
}

void LoadTextureTask::run(size_t)
{
	Reference<TextureLoadedThreadMessage> message = new TextureLoadedThreadMessage();
	message->path = path;
	message->load_generation = load_generation;
	try
	{
		// Thrown as the server's own exception so that a missing server ends in the quiet handler
		// below.
		if(!texture_server)
			throw TextureServerExcep("No texture server.");
		const Reference<Map2D> map = texture_server->getTexture(path, base_dir);
		prepareLoadedTexture(map, max_tex_res, is_env_map, *widget->opengl_engine, *message);
		// Set only after preparation succeeded; a failed load is posted with both flags still
		// false, and the path tells which texture it was.
		message->is_env_map = is_env_map;
		message->succeeded = true;
	}
	catch(TextureServerExcep&)
	{
		// A missing or unreadable file: the material keeps its flat colour, quietly.
	}
	catch(Veltra::Exception& e)
	{
		conPrint(e.what());
	}
	catch(std::exception& e) // an allocation failure must not end the program from a worker
	{
		conPrint(e.what());
	}
	widget->msg_queue.enqueue(message);
}

namespace
{

// 1 / 2.2 in single precision.
const float inverse_display_gamma = 0.45454544f;

Colour4f fastPow(const Colour3f& c, float exponent)
{
	return TextureSampler::fastPow(Colour4f(c.r, c.g, c.b, 0.f), exponent);
}

} // namespace

void prepareLoadedTexture(const Reference<Map2D>& map, int max_tex_res, bool is_env_map, OpenGLEngine& engine,
	TextureLoadedThreadMessage& message)
{
	// A limit below one pixel would make an empty image.
	uint64_t limit = (uint64_t)std::max(1, max_tex_res);
	// With max_tex_res 512 an environment map may still be 2048 wide; with 4096 the larger limit
	// stands.
	if(is_env_map && max_tex_res <= 2048)
		limit = 2048;

	const uint64_t W = map->mapWidth(), H = map->mapHeight();
	const uint64_t longer = std::max(W, H);
	const ImageMapUInt8* image_8 = dynamic_cast<const ImageMapUInt8*>(map.getPointer());

	// One- or four-channel bytes miss this shortcut even when small enough, and are resampled at
	// their own size into three channels.
	if(image_8 && longer <= limit && image_8->channelCount() == 3)
	{
		message.texture_data = engine.makeTextureData(map.downcast<ImageMapUInt8>(), false);
		message.width = W;
		message.height = H;
		return;
	}

	uint64_t new_W = W, new_H = H;
	if(limit < longer)
	{
		// Rounding up keeps the shorter side at one pixel or more: 4096 x 3 with limit 512 gives
		// 512 x 1, as 0.375 rounds up.
		new_W = (uint64_t)std::ceil((double)W * (double)limit / (double)longer);
		new_H = (uint64_t)std::ceil((double)H * (double)limit / (double)longer);
	}

	// Tiled samples at u = i / W', v = -j / H': row 0 is the image's top row.
	const auto sampleAt = [&](uint64_t i, uint64_t j) { return map->sampleColourTiled((float)i / (float)new_W, -(float)j / (float)new_H); };

	const auto makeBytes = [&](auto pixelValue) {
		ImageMapUInt8Ref bytes = new ImageMapUInt8(new_W, new_H, 3);
		uint8_t* out = bytes->getData();
		for(uint64_t j = 0; j < new_H; ++j)
			for(uint64_t i = 0; i < new_W; ++i)
			{
				const Colour4f v = pixelValue(sampleAt(i, j));
				uint8_t* p = out + (j * new_W + i) * 3;
				for(int c = 0; c < 3; ++c)
					p[c] = UInt8ComponentValueTraits::fromFloat(255.f * v.x[c]);
			}
		message.texture_data = engine.makeTextureData(bytes, false);
	};

	const float gamma = map->gammaExponent();
	// Bytes keep their values, without a gamma step. This test comes first, so an 8-bit
	// environment map also ends as bytes and float_data stays empty.
	if(image_8)
		makeBytes([](const Colour3f& s) { return Colour4f(s.r, s.g, s.b, 0.f); });
	else if(is_env_map)
	{
		std::vector<float>& data = message.float_data;
		data.resize(new_W * new_H * 3);
		// NaN fails every comparison, so it needs its own test to reach the power path.
		const bool apply_gamma = std::isnan(gamma) || std::fabs(gamma - 1.f) > 0.00001f;
		double green_sum = 0;
		for(uint64_t j = 0; j < new_H; ++j)
			for(uint64_t i = 0; i < new_W; ++i)
			{
				const Colour3f s = sampleAt(i, j);
				const Colour4f v = apply_gamma ? fastPow(s, gamma) : Colour4f(s.r, s.g, s.b, 0.f);
				float* p = &data[(j * new_W + i) * 3];
				p[0] = v.x[0];
				p[1] = v.x[1];
				p[2] = v.x[2];
				green_sum += v.x[1];
			}
		// The preview's environment shader expects this brightness. A black map has no mean to
		// scale by and stays black instead of becoming NaN.
		const double mean_green = green_sum / (double)(new_W * new_H);
		if(mean_green > 0 && std::isfinite(mean_green))
		{
			// One factor for all three channels keeps the hue: a mean green of 0.5 gives a scale
			// of 1e10.
			const float scale = 5.0e9f / (float)mean_green;
			for(float& x : data)
				x *= scale;
		}
	}
	else
	{
		// Linear data (gamma 1) gets exponent 0.4545, which brightens it for display; data stored
		// with gamma 2.2 gets about 1 and stays as it is.
		const float exponent = gamma * inverse_display_gamma;
		makeBytes([exponent](const Colour3f& s) { return fastPow(s, exponent); });
	}
	message.width = new_W;
	message.height = new_H;
}
