#include "qt/opengl/OpenGLTextureData.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"

#include "graphics/DXTCompression.h"

#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/TaskManager.h"

#include <cstring>

OpenGLTextureDataRef PreparedTextureTable::find(const std::string& path)
{
	Lock lock(mutex);
	const auto it = table.find(path);
	return it == table.end() ? OpenGLTextureDataRef() : it->second;
}

void PreparedTextureTable::erase(const std::string& path)
{
	Lock lock(mutex);
	table.erase(path);
}

void PreparedTextureTable::insert(const std::string& path, const OpenGLTextureDataRef& data)
{
	Lock lock(mutex);
	table[path] = data;
}

void PreparedTextureTable::clear()
{
	Lock lock(mutex);
	table.clear();
}

std::vector<DXTLevel> dxtLevelLayout(uint64_t width, uint64_t height, uint64_t num_components, uint64_t& total_bytes_out)
{
	const uint64_t block_bytes = num_components == 3 ? 8 : 16;
	std::vector<DXTLevel> levels;
	uint64_t offset = 0;
	for(uint64_t i = 0;; ++i)
	{
		const uint64_t w = std::max<uint64_t>(1, width >> i), h = std::max<uint64_t>(1, height >> i);
		const uint64_t bytes = block_bytes * ((w + 3) / 4) * ((h + 3) / 4);
		levels.push_back(DXTLevel{w, h, offset, bytes});
		offset = (offset + bytes + 7) & ~(uint64_t)7;
		if(w == 1 && h == 1)
			break;
	}
	total_bytes_out = offset;
	return levels;
}

void halveMipLevel(uint64_t prev_w, uint64_t prev_h, uint64_t N, const uint8_t* prev, uint64_t w, uint64_t h, uint8_t* out)
{
	const auto in = [&](uint64_t x, uint64_t y) { return prev + (x + y * prev_w) * N; };
	for(uint64_t y = 0; y < h; ++y)
		for(uint64_t x = 0; x < w; ++x)
		{
			uint8_t* o = out + (x + y * w) * N;
			for(uint64_t c = 0; c < N; ++c)
			{
				if(prev_w == 1)
					o[c] = (uint8_t)((in(0, 2 * y)[c] + in(0, 2 * y + 1)[c]) >> 1);
				else if(prev_h == 1)
					o[c] = (uint8_t)((in(2 * x, 0)[c] + in(2 * x + 1, 0)[c]) >> 1);
				else
					o[c] = (uint8_t)((in(2 * x, 2 * y)[c] + in(2 * x + 1, 2 * y)[c] + in(2 * x, 2 * y + 1)[c] + in(2 * x + 1, 2 * y + 1)[c]) >> 2);
			}
		}
}

OpenGLTextureDataRef OpenGLEngine::makeTextureData(const ImageMapUInt8Ref& image_ref, bool use_task_manager)
{
	OpenGLTextureDataRef data = new OpenGLTextureData();

	// Grey becomes RGB, grey and alpha RGBA.
	const ImageMapUInt8& image = *image_ref;
	ImageMapUInt8Ref converted;
	const size_t W = image.mapWidth(), H = image.mapHeight(), in_N = image.channelCount();
	const ImageMapUInt8* source = &image;
	if(in_N == 1 || in_N == 2)
	{
		converted = new ImageMapUInt8(W, H, in_N == 1 ? 3 : 4);
		const uint8_t* src = image.getData();
		uint8_t* dst = converted->getData();
		for(size_t i = 0; i < W * H; ++i)
		{
			const uint8_t grey = src[i * in_N];
			if(in_N == 1)
				dst[i * 3] = dst[i * 3 + 1] = dst[i * 3 + 2] = grey;
			else
			{
				dst[i * 4] = dst[i * 4 + 1] = dst[i * 4 + 2] = grey;
				dst[i * 4 + 3] = src[i * 2 + 1];
			}
		}
		source = converted.getPointer();
	}
	const uint64_t N = source->channelCount();
	data->width = W;
	data->height = H;
	data->num_components = N;

	const bool compressing = settings.texture_compression_enabled && has_srgb_texture_ext && has_s3tc_texture_ext && (N == 3 || N == 4);
	if(compressing)
	{
		uint64_t total = 0;
		const std::vector<DXTLevel> levels = dxtLevelLayout(W, H, N, total);
		data->compressed_levels.resizeNoCopy(total);
		std::memset(data->compressed_levels.data(), 0, total);
		for(const DXTLevel& l : levels)
			data->level_offsets.push_back(l.offset);

		// One scratch buffer holds the uncompressed levels 1 onwards, packed.
		uint64_t scratch_bytes = 0;
		for(size_t i = 1; i < levels.size(); ++i)
			scratch_bytes += levels[i].width * levels[i].height * N;
		std::vector<uint8_t> scratch(scratch_bytes);

		Veltra::TaskManager* task_manager = nullptr;
		if(use_task_manager)
		{
			Lock lock(compression_task_manager_mutex);
			if(!compression_task_manager)
			{
				compression_task_manager = std::make_unique<Veltra::TaskManager>("texture compression");
				compression_task_manager->setThreadPriorities(2); // lowest
			}
			task_manager = compression_task_manager.get();
		}

		std::vector<Reference<DXTCompression::DXTCompressTask>> task_slots;
		const uint8_t* prev = source->getData();
		uint64_t scratch_pos = 0;
		for(size_t i = 0; i < levels.size(); ++i)
		{
			const uint8_t* pixels = source->getData();
			if(i > 0)
			{
				uint8_t* level_pixels = scratch.data() + scratch_pos;
				halveMipLevel(levels[i - 1].width, levels[i - 1].height, N, prev, levels[i].width, levels[i].height, level_pixels);
				scratch_pos += levels[i].width * levels[i].height * N;
				pixels = level_pixels;
			}
			DXTCompression::compress(task_manager, task_slots, levels[i].width, levels[i].height, N, pixels,
				data->compressed_levels.data() + levels[i].offset);
			prev = pixels;
		}
	}
	else
	{
		if(N != 3 && N != 4)
			throw Veltra::Exception("Texture has unhandled number of components: " + std::to_string(N));
		data->uncompressed_image = converted ? converted : image_ref;
	}
	return data;
}

OpenGLTextureRef uploadPreparedTexture(const OpenGLTextureData& data, const OpenGLEngine* engine, int filtering)
{
	OpenGLTextureRef texture = new OpenGLTexture();
	const uint64_t N = data.num_components;
	if(!data.compressed_levels.empty())
	{
		texture->recreate(N == 3 ? Format_Compressed_SRGB_Uint8 : Format_Compressed_SRGBA_Uint8);
		uint64_t total = 0;
		const std::vector<DXTLevel> levels = dxtLevelLayout(data.width, data.height, N, total);
		for(size_t i = 0; i < levels.size(); ++i)
			texture->loadMipLevel((uint32_t)i, levels[i].width, levels[i].height,
				std::span<const uint8_t>(data.compressed_levels.data() + data.level_offsets[i], levels[i].num_bytes));
		texture->setFiltering(engine, filtering);
		return texture;
	}

	if(N != 3 && N != 4)
		throw Veltra::Exception("Texture has unhandled number of components: " + std::to_string(N));
	const ImageMapUInt8& image = *data.uncompressed_image;
	texture->load(data.width, data.height, std::span<const uint8_t>(image.getData(), image.numElements()), engine,
		N == 3 ? Format_SRGB_Uint8 : Format_SRGBA_Uint8, filtering, OpenGLTexture::Wrapping_Repeat);
	return texture;
}

OpenGLTextureRef OpenGLEngine::textureForPreparedData(const std::string& path, OpenGLTextureDataRef data)
{
	const auto it = texture_table.find(path);
	if(it != texture_table.end())
		return it->second;
	OpenGLTextureRef texture = uploadPreparedTexture(*data, this, OpenGLTexture::Filtering_Trilinear);
	texture_table[path] = texture;
	prepared_textures->erase(path);
	return texture;
}
