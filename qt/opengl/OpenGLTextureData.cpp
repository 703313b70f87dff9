/*
 * Turns images into GL textures in two stages: a CPU stage that expands, shrinks and compresses
 * 8-bit images, and a GL stage that uploads the result. Prepared data waits in a mutex-guarded
 * table keyed by path until it is uploaded, after which the texture is kept in texture_table and
 * the prepared entry is dropped. Both stages compute the compressed mip layout with the same
 * function, so they agree on sizes and offsets. Float, half and BC6 images skip the first stage
 * and are uploaded directly.
 */
#include "qt/opengl/OpenGLTextureData.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"

#include "graphics/CompressedImage.h"
#include "graphics/DXTCompression.h"
#include "graphics/ImageMapHalf.h"
#include "render/spectral/TextureServer.h"

#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/TaskManager.h"

#include <cstring>

// Returns a reference of its own, so the data outlives an erase of the entry; a null reference
// means the path is not there.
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
	// An entry already stored under the path is replaced.
	table[path] = data;
}

void PreparedTextureTable::clear()
{
	Lock lock(mutex);
	table.clear();
}

// Lays out the whole mip chain down to 1x1 in one buffer. For 10x6 with 3 components: 10x6 takes 3
// * 2 blocks, 48 bytes at offset 0; 5x3 takes 16 at 48; 2x1 takes 8 at 64; 1x1 takes 8 at 72; the
// total is 80.
std::vector<DXTLevel> dxtLevelLayout(uint64_t width, uint64_t height, uint64_t num_components, uint64_t& total_bytes_out)
{
	// A 4x4 block takes 8 bytes in DXT1 (RGB) and 16 in DXT5 (RGBA).
	const uint64_t block_bytes = num_components == 3 ? 8 : 16;
	std::vector<DXTLevel> levels;
	uint64_t offset = 0;
	for(uint64_t i = 0;; ++i)
	{
		// The shorter side stays at 1 while the longer one goes on shrinking.
		const uint64_t w = std::max<uint64_t>(1, width >> i), h = std::max<uint64_t>(1, height >> i);
		// Rounds up, because a partly covered block is stored whole.
		const uint64_t bytes = block_bytes * ((w + 3) / 4) * ((h + 3) / 4);
		levels.push_back(DXTLevel{w, h, offset, bytes});
		offset = (offset + bytes + 7) & ~(uint64_t)7;
		if(w == 1 && h == 1)
			break;
	}
	total_bytes_out = offset;
	return levels;
}

// Box filter: each output pixel averages a 2x2 group, rounding down, so 10, 20, 30 and 41 give 101
// >> 2 = 25. The caller must pass w and h as half of the previous size, rounded down but at least
// 1. From an odd size the last column or row goes unused: 5 pixels become 2, read from columns 0
// to 3.
void halveMipLevel(uint64_t prev_w, uint64_t prev_h, uint64_t N, const uint8_t* prev, uint64_t w, uint64_t h, uint8_t* out)
{
	const auto in = [&](uint64_t x, uint64_t y) { return prev + (x + y * prev_w) * N; };
	for(uint64_t y = 0; y < h; ++y)
		for(uint64_t x = 0; x < w; ++x)
		{
			uint8_t* o = out + (x + y * w) * N;
			for(uint64_t c = 0; c < N; ++c)
			{
				// A level one pixel wide or high has no second column or row, so only two pixels
				// are averaged. The previous level must not be 1x1, as the second read would then
				// fall outside it; the layout ends at that size.
				if(prev_w == 1)
					o[c] = (uint8_t)((in(0, 2 * y)[c] + in(0, 2 * y + 1)[c]) >> 1);
				else if(prev_h == 1)
					o[c] = (uint8_t)((in(2 * x, 0)[c] + in(2 * x + 1, 0)[c]) >> 1);
				else
					o[c] = (uint8_t)((in(2 * x, 2 * y)[c] + in(2 * x + 1, 2 * y)[c] + in(2 * x, 2 * y + 1)[c] + in(2 * x + 1, 2 * y + 1)[c]) >> 2);
			}
		}
}

// Makes no GL call itself; the result goes to uploadPreparedTexture. Throws when the image still
// has neither 3 nor 4 channels after the grey expansion.
OpenGLTextureDataRef OpenGLEngine::makeTextureData(const ImageMapUInt8Ref& image_ref, bool use_task_manager)
{
	OpenGLTextureDataRef data = new OpenGLTextureData();

	// Grey becomes RGB, grey and alpha RGBA.
	const ImageMapUInt8& image = *image_ref;
	ImageMapUInt8Ref converted;
	const size_t W = image.mapWidth(), H = image.mapHeight(), in_N = image.channelCount();
	const ImageMapUInt8* source = &image;
	// Done first because both the compressed and the uncompressed upload accept only 3 or 4
	// channels.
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

	// A channel count that cannot be compressed also takes the else branch, where it is rejected.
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
		// Sized in full beforehand, because prev points into this buffer and a reallocation would
		// leave it dangling. A 4x4 RGB image needs (4 + 1) * 3 = 15 bytes.
		for(size_t i = 1; i < levels.size(); ++i)
			scratch_bytes += levels[i].width * levels[i].height * N;
		std::vector<uint8_t> scratch(scratch_bytes);

		Veltra::TaskManager* task_manager = nullptr;
		if(use_task_manager)
		{
			// The lock makes concurrent callers share one manager. The pointer is used after the
			// lock is released, so the manager must stay alive until the compression is done.
			Lock lock(compression_task_manager_mutex);
			if(!compression_task_manager)
			{
				// Kept only once its threads run at the lowest priority; a refusal throws.
				auto manager = std::make_unique<Veltra::TaskManager>("texture compression");
				manager->setThreadPriorities(2);
				compression_task_manager = std::move(manager);
			}
			task_manager = compression_task_manager.get();
		}

		std::vector<Reference<DXTCompression::DXTCompressTask>> task_slots;
		const uint8_t* prev = source->getData();
		uint64_t scratch_pos = 0;
		// Levels must run in order, as each is shrunk from the one before it. Level 0 is
		// compressed straight from the source pixels.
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
		// Shares the caller's image when no conversion was needed, so its pixels must not change
		// before the upload.
		data->uncompressed_image = converted ? converted : image_ref;
	}
	return data;
}

OpenGLTextureRef uploadPreparedTexture(const OpenGLTextureData& data, const OpenGLEngine* engine, int filtering)
{
	OpenGLTextureRef texture = new OpenGLTexture();
	const uint64_t N = data.num_components;
	// Non-empty compressed_levels is what marks the data as compressed; uncompressed_image is not
	// set in that case.
	if(!data.compressed_levels.empty())
	{
		texture->recreate(N == 3 ? Format_Compressed_SRGB_Uint8 : Format_Compressed_SRGBA_Uint8);
		uint64_t total = 0;
		// Must be given the same size and component count as in makeTextureData, or the level
		// sizes would not match the stored offsets.
		const std::vector<DXTLevel> levels = dxtLevelLayout(data.width, data.height, N, total);
		for(size_t i = 0; i < levels.size(); ++i)
			texture->loadMipLevel((uint32_t)i, levels[i].width, levels[i].height,
				std::span<const uint8_t>(data.compressed_levels.data() + data.level_offsets[i], levels[i].num_bytes));
		// Acts on the texture that recreate left bound. No mipmaps are generated, since the chain
		// was uploaded in full.
		texture->setFiltering(engine, filtering);
		return texture;
	}

	if(N != 3 && N != 4)
		throw Veltra::Exception("Texture has unhandled number of components: " + std::to_string(N));
	const ImageMapUInt8& image = *data.uncompressed_image;
	// One element is one byte here, so the element count serves as the byte size.
	texture->load(data.width, data.height, std::span<const uint8_t>(image.getData(), image.numElements()), engine,
		N == 3 ? Format_SRGB_Uint8 : Format_SRGBA_Uint8, filtering, OpenGLTexture::Wrapping_Repeat);
	return texture;
}

// Takes data by value, which keeps it alive when its table entry is erased.
OpenGLTextureRef OpenGLEngine::textureForPreparedData(const std::string& path, OpenGLTextureDataRef data)
{
	const auto it = texture_table.find(path);
	if(it != texture_table.end())
		return it->second;
	OpenGLTextureRef texture = uploadPreparedTexture(*data, this, OpenGLTexture::Filtering_Trilinear);
	// Both tables change only after the upload, so if it throws, the prepared data is still there
	// for another try.
	texture_table[path] = texture;
	prepared_textures->erase(path);
	return texture;
}

namespace
{

Veltra::Exception componentsError(uint64_t n)
{
	return Veltra::Exception("Texture has unhandled number of components: " + std::to_string(n));
}

} // namespace

// The path alone is the key: when a texture exists already, it is returned with the filtering it
// was made with, and image is not looked at.
OpenGLTextureRef OpenGLEngine::textureForImage(const std::string& path, const Reference<Map2D>& image, int filtering)
{
	const auto it = texture_table.find(path);
	if(it != texture_table.end())
		return it->second;

	OpenGLTextureRef texture;
	if(image.isType<ImageMapUInt8>())
	{
		OpenGLTextureDataRef data;
		{
			// Held over the lookup, the preparation and the insert, so two threads taking this
			// lock cannot both prepare the same path. find and insert lock the same mutex again,
			// so it has to allow re-entry by its owner. makeTextureData takes the task manager's
			// mutex inside it, which fixes the lock order. The upload runs after the release.
			Lock lock(prepared_textures->mutex);
			data = prepared_textures->find(path);
			if(!data)
			{
				data = makeTextureData(image.downcast<ImageMapUInt8>(), true);
				prepared_textures->insert(path, data);
			}
		}
		texture = uploadPreparedTexture(*data, this, filtering);
		prepared_textures->erase(path);
	}
	else if(const ImageMapFloat* imf = dynamic_cast<const ImageMapFloat*>(image.getPointer()))
	{
		// The upload format is three-channel, so any other count would make GL misread the rows.
		if(imf->channelCount() != 3)
			throw componentsError(imf->channelCount());
		texture = new OpenGLTexture();
		texture->load(imf->mapWidth(), imf->mapHeight(),
			std::span<const uint8_t>((const uint8_t*)imf->getData(), imf->numElements() * sizeof(float)), this, Format_RGB_Linear_Float,
			filtering, OpenGLTexture::Wrapping_Repeat);
	}
	else if(const ImageMapHalf* imh = dynamic_cast<const ImageMapHalf*>(image.getPointer()))
	{
		if(imh->channelCount() != 3)
			throw componentsError(imh->channelCount());
		// Trilinear with mipmaps whatever was asked for; rows of 6-byte pixels may need an
		// unpack alignment of 2, which the upload sets.
		texture = new OpenGLTexture();
		texture->load(imh->mapWidth(), imh->mapHeight(),
			std::span<const uint8_t>((const uint8_t*)imh->getData(), imh->numElements() * sizeof(half)), this, Format_RGB_Linear_Half,
			OpenGLTexture::Filtering_Trilinear, OpenGLTexture::Wrapping_Repeat);
	}
	else if(const CompressedImage* imc = dynamic_cast<const CompressedImage*>(image.getPointer()))
	{
		if(imc->gl_internal_format != GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT)
			throw Veltra::Exception("Unhandled internal format for compressed image.");
		texture = new OpenGLTexture();
		texture->recreate(Format_Compressed_BC6);
		// Needs the binding made by recreate. The levels come from the image, so none are
		// generated.
		texture->setFiltering(this, filtering);
		for(size_t i = 0; i < imc->mipmap_levels.size(); ++i)
		{
			const uint64_t w = std::max<uint64_t>(1, imc->width >> i), h = std::max<uint64_t>(1, imc->height >> i);
			const std::vector<uint8_t>& level = imc->mipmap_levels[i];
			// BC6 stores 16 bytes per 4x4 block, so a 10x6 level must hold 3 * 2 * 16 = 96 bytes.
			// GL reads from the pointer by that size. A throw here releases the half-filled
			// texture and leaves texture_table untouched.
			if(level.size() != 16 * ((w + 3) / 4) * ((h + 3) / 4))
				throw Veltra::Exception("Compressed image data was wrong size.");
			texture->loadMipLevel((uint32_t)i, w, h, level);
		}
	}
	else
		throw Veltra::Exception("Unhandled texture type.");

	texture_table[path] = texture;
	return texture;
}

// Tries the cheapest source first: finished textures, then prepared data, then images already
// loaded by the server. A null result means that nothing can be uploaded yet, not that an error
// occurred.
OpenGLTextureRef OpenGLEngine::lookupTexture(const std::string& path)
{
	const auto it = texture_table.find(path);
	if(it != texture_table.end())
		return it->second;

	if(OpenGLTextureDataRef data = prepared_textures->find(path))
		return textureForPreparedData(path, data);

	if(!shared_texture_server)
		return OpenGLTextureRef();
	Reference<Map2D> image;
	try
	{
		// The server's exception type is turned into Veltra::Exception, the type thrown elsewhere
		// here.
		image = shared_texture_server->getTextureIfLoaded(path);
	}
	catch(TextureServerExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	// 8-bit images are left to the background loading, which prepares them off this thread.
	if(!image || dynamic_cast<const ImageMapUInt8*>(image.getPointer()))
		return OpenGLTextureRef();
	return textureForImage(path, image, OpenGLTexture::Filtering_Trilinear);
}

// images must point to six references. The result is not entered in texture_table, so the caller
// keeps it.
OpenGLTextureRef makeFloatCubeMap(const Reference<Map2D>* images)
{
	// Every face is read as floats, so every face must be a float image.
	const ImageMapFloat* faces[6];
	// All faces are checked before a GL name is made, so a rejected set leaves no texture behind.
	for(int i = 0; i < 6; ++i)
	{
		faces[i] = dynamic_cast<const ImageMapFloat*>(images[i].getPointer());
		if(!faces[i])
			throw Veltra::Exception("Unhandled texture type.");
		if(faces[i]->channelCount() != 3)
			throw componentsError(faces[i]->channelCount());
	}

	OpenGLTextureRef texture = new OpenGLTexture();
	// The recorded size is that of the first face.
	texture->width = faces[0]->mapWidth();
	texture->height = faces[0]->mapHeight();
	texture->format = Format_RGB_Linear_Float;
	glGenTextures(1, &texture->gl_name);
	glBindTexture(GL_TEXTURE_CUBE_MAP, texture->gl_name);
	// The GL face constants are consecutive, so images must come in the order +X, -X, +Y, -Y, +Z,
	// -Z. A row of RGB floats is a multiple of 12 bytes, so any unpack alignment up to 4 fits.
	for(int i = 0; i < 6; ++i)
	{
		// Each face with its own size, so that no face is read beyond its pixels.
		glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGB32F, (GLsizei)faces[i]->mapWidth(), (GLsizei)faces[i]->mapHeight(), 0,
			GL_RGB, GL_FLOAT, faces[i]->getData());
		texture->total_bytes += faces[i]->numElements() * sizeof(float);
	}
	// Clamping keeps filtering at a face's border from blending in its opposite edge.
	glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
	// GL's default minifying filter expects mipmaps. Only level 0 exists here, so the cube map
	// would be incomplete without this.
	glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	return texture;
}
