#pragma once

// Image files and a texture-loading environment for the tests of the texture thumbnails and
// the texture editor (header only). The thumbnail cache made here loads through a real data
// manager, as in the program.

#include "qt/editors/ThumbnailCache.h"
#include "graphics/DXTCompression.h"
#include "graphics/DXTImageMap.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "core/TestUtils.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace TextureTest
{

// A scratch folder, a data manager over it and the thumbnail cache over that, destroyed in
// reverse order.
class Environment
{
public:
	Environment()
	{
		Veltra::String error;
		context.initInProcess(Veltra::String(dir.path()), Veltra::String(dir.path()), error);
		data_manager = new Veltra::DataManager(context);
		ThumbnailCache::createInstance(data_manager);
	}
	~Environment() { ThumbnailCache::destroyInstance(); }

	TextureServer& server() { return *data_manager->api->sharedDataCache->texture_server; }
	std::string file(const std::string& name) const { return dir.file(name); }

	TestUtils::TempDir dir;
	Veltra::VeltraContext context;
	Reference<Veltra::DataManager> data_manager;
};

// 8-bit values of texel (x, y), channel c.
typedef std::function<uint8_t(uint32_t x, uint32_t y, uint32_t c)> ByteFn;

inline void writePNG8(const std::string& path, uint32_t w, uint32_t h, uint32_t channels, const ByteFn& f)
{
	std::vector<uint8_t> pixels(w * h * channels);
	for(uint32_t y = 0; y < h; ++y)
		for(uint32_t x = 0; x < w; ++x)
			for(uint32_t c = 0; c < channels; ++c)
				pixels[(y * w + x) * channels + c] = f(x, y, c);
	PNGCodec::writePixels(pixels.data(), w, h, channels, path);
}

// One colour over the whole image.
inline void writeFlatPNG(const std::string& path, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
	writePNG8(path, w, h, 3, [=](uint32_t, uint32_t, uint32_t c) { return c == 0 ? r : (c == 1 ? g : b); });
}

// 16-bit RGB (the codec's writer makes 8-bit files only).
inline void writePNG16(const std::string& path, uint32_t w, uint32_t h)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	ASSERT_TRUE(f != nullptr) << path;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png_create_info_struct(png);
	png_init_io(png, f);
	png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	std::vector<uint8_t> row(w * 6);
	for(uint32_t y = 0; y < h; ++y)
	{
		for(uint32_t x = 0; x < w * 3; ++x)
		{
			const uint16_t v = (uint16_t)(x * 997 + y * 131);
			row[x * 2] = (uint8_t)(v >> 8); // big-endian samples
			row[x * 2 + 1] = (uint8_t)v;
		}
		png_write_row(png, row.data());
	}
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	std::fclose(f);
}

// 32-bit float RGB, every texel (v, v / 2, v / 4).
inline void writeEXR(const std::string& path, uint32_t w, uint32_t h, float v)
{
	std::vector<float> pixels;
	for(uint32_t i = 0; i < w * h; ++i)
		pixels.insert(pixels.end(), { v, v / 2, v / 4 });
	EXRCodec::SaveOptions options;
	options.bit_depth = EXRCodec::BitDepth_32;
	EXRCodec::write(pixels.data(), w, h, 3, false, path, "", options);
}

// An RGB PNG that the texture cache holds DXT1-compressed, as a scene load with texture
// compression on leaves it.
inline void writeDXT(const std::string& path, uint32_t w, uint32_t h, TextureServer& server)
{
	writePNG8(path, w, h, 3, [](uint32_t x, uint32_t y, uint32_t c) { return (uint8_t)(x * 5 + y * 3 + c * 60); });
	Reference<Map2D> decoded = PNGCodec::read(path);
	const ImageMapUInt8* m8 = dynamic_cast<const ImageMapUInt8*>(decoded.getPointer());
	ASSERT_TRUE(m8 != nullptr);
	Reference<DXTImageMap> dxt = new DXTImageMap(w, h, 3);
	dxt->gamma = m8->gammaExponent();
	std::vector<Reference<DXTCompression::DXTCompressTask>> task_slots;
	DXTCompression::compress(nullptr, task_slots, w, h, 3, m8->getData(), (uint8_t*)dxt->data.data());
	server.insertTexture(dxt, path);
}

} // namespace TextureTest
