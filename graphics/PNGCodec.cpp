#include "graphics/PNGCodec.h"

#include "core/Exception.h"
#include "core/FileHandle.h"
#include "core/StringUtils.h"
#include "graphics/Bitmap.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

// libpng reports errors by longjmp. The handler records libpng's text and jumps back to the
// protected function that made the call; the C++ code around it then cleans up and throws.
// No C++ exception ever crosses libpng's frames, and the protected functions hold no objects
// with destructors.

namespace
{

struct PNGErrorState
{
	char message[256];
};

void pngErrorHandler(png_structp png, png_const_charp msg)
{
	PNGErrorState* state = static_cast<PNGErrorState*>(png_get_error_ptr(png));
	std::snprintf(state->message, sizeof(state->message), "%s", msg ? msg : "unknown error");
	png_longjmp(png, 1);
}

void pngWarningHandler(png_structp, png_const_charp) {}

// libpng allocates an ancillary chunk's whole stated length (up to 2 GB) before reading it, so
// a damaged length in a tiny file asks for gigabytes. Its legitimate blocks are row buffers
// (under 8 MB at the largest width we accept) and decompressed text and profiles.
const png_alloc_size_t max_libpng_block = (png_alloc_size_t)64 << 20;
png_voidp pngMalloc(png_structp, png_alloc_size_t size)
{
	return size > max_libpng_block ? nullptr : std::malloc(size);
}
void pngFree(png_structp, png_voidp p) { std::free(p); }

ImFormatExcep libPNGError(const PNGErrorState& state)
{
	return ImFormatExcep(std::string("LibPNG error: ") + state.message);
}

struct ReadStructs
{
	png_structp png;
	png_infop info;
	PNGErrorState error;

	ReadStructs() : png(nullptr), info(nullptr) { error.message[0] = 0; }
	~ReadStructs() { if(png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

	void create()
	{
		png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &error, pngErrorHandler, pngWarningHandler, nullptr, pngMalloc, pngFree);
		if(!png)
			throw ImFormatExcep("Failed to create PNG struct.");
		// A bad CRC is not fatal: the chunk's data is used.
		png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
		info = png_create_info_struct(png);
		if(!info)
			throw ImFormatExcep("Failed to create PNG info struct.");
	}
};

struct WriteStructs
{
	png_structp png;
	png_infop info;
	PNGErrorState error;

	WriteStructs() : png(nullptr), info(nullptr) { error.message[0] = 0; }
	~WriteStructs() { if(png) png_destroy_write_struct(&png, info ? &info : nullptr); }
};

struct HeaderInfo
{
	double gamma;
	png_uint_32 width, height;
	int channels, bit_depth;
	png_size_t file_row_bytes; // one row as stored, before any expansion
};

// Reads the chunks up to the image data and sets up the expansions.
bool readHeaderProtected(png_structp png, png_infop info, FILE* f, bool set_transforms, HeaderInfo* out)
{
	if(setjmp(png_jmpbuf(png)))
		return false;
	png_init_io(png, f);
	// libpng's own limit; the codec's tighter checks below give its own messages.
	png_set_user_limits(png, 1000000u, 1000000u);
	png_read_info(png, info);
	if(!set_transforms)
		return true;

	// Checked before libpng sizes its row buffers for the image.
	out->width = png_get_image_width(png, info);
	out->height = png_get_image_height(png, info);
	if(out->width > 999999 || out->height > 999999)
		return true;
	out->file_row_bytes = png_get_rowbytes(png, info);

	double gamma = 2.2;
	png_fixed_point file_gamma = 0;
	if(png_get_valid(png, info, PNG_INFO_sRGB))
		gamma = 2.2;
	else if(png_get_gAMA_fixed(png, info, &file_gamma) && file_gamma > 0)
		gamma = 1.0 / ((double)file_gamma * 0.00001);
	out->gamma = gamma;

	const int colour_type = png_get_color_type(png, info);
	const int file_bit_depth = png_get_bit_depth(png, info);
	if(colour_type == PNG_COLOR_TYPE_PALETTE)
		png_set_palette_to_rgb(png);
	if(colour_type == PNG_COLOR_TYPE_GRAY && file_bit_depth < 8)
		png_set_expand_gray_1_2_4_to_8(png);
	if(png_get_valid(png, info, PNG_INFO_tRNS))
		png_set_tRNS_to_alpha(png);
	// Samples arrive in the machine's (little-endian) order.
	if(file_bit_depth == 16)
		png_set_swap(png);
	png_read_update_info(png, info);

	out->width = png_get_image_width(png, info);
	out->height = png_get_image_height(png, info);
	out->channels = png_get_channels(png, info);
	out->bit_depth = png_get_bit_depth(png, info);
	return true;
}

bool readImageProtected(png_structp png, png_bytepp rows)
{
	if(setjmp(png_jmpbuf(png)))
		return false;
	png_read_image(png, rows);
	return true;
}

struct TextChunks
{
	png_textp text;
	int num_text;
};

bool getTextProtected(png_structp png, png_infop info, TextChunks* out)
{
	if(setjmp(png_jmpbuf(png)))
		return false;
	out->text = nullptr;
	out->num_text = 0;
	png_get_text(png, info, &out->text, &out->num_text);
	return true;
}

bool writeProtected(png_structp png, png_infop info, FILE* f, const uint8_t* pixels, uint32_t width, uint32_t height,
	uint32_t bytes_pp, int colour_type, png_textp texts, int num_texts)
{
	if(setjmp(png_jmpbuf(png)))
		return false;
	png_init_io(png, f);
	png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	if(bytes_pp >= 3)
		png_set_iCCP(png, info, "Embedded Profile", 0, ImageCodecs::sRGBProfileData, (png_uint_32)ImageCodecs::sRGBProfileDataSize);
	if(num_texts > 0)
		png_set_text(png, info, texts, num_texts);
	png_write_info(png, info);
	const size_t row_bytes = (size_t)width * bytes_pp;
	for(uint32_t y = 0; y < height; ++y)
		png_write_row(png, pixels + row_bytes * y);
	png_write_end(png, info);
	return true;
}

std::unique_ptr<FileHandle> openForReading(const std::string& path, bool name_error)
{
	try
	{
		return std::make_unique<FileHandle>(path, "rb");
	}
	catch(Veltra::Exception& e)
	{
		if(name_error)
			throw ImFormatExcep("Failed to open file '" + path + "' for reading: " + e.what());
		throw ImFormatExcep("Failed to open file '" + path + "' for reading.");
	}
}

} // namespace

namespace PNGCodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	ReadStructs s;
	s.create();
	std::unique_ptr<FileHandle> file = openForReading(path, /*name_error=*/true);

	HeaderInfo h;
	h.channels = 0;
	h.bit_depth = 0;
	h.gamma = 2.2;
	if(!readHeaderProtected(s.png, s.info, file->f, /*set_transforms=*/true, &h))
		throw libPNGError(s.error);

	if(h.width > 999999)
		throw ImFormatExcep("invalid width: " + StringUtils::toString((uint32_t)h.width));
	if(h.height > 999999)
		throw ImFormatExcep("invalid height: " + StringUtils::toString((uint32_t)h.height));
	if(h.channels > 4)
		throw ImFormatExcep("Invalid num channels: " + StringUtils::toString((int32_t)h.channels));
	if(h.bit_depth != 8 && h.bit_depth != 16)
		throw ImFormatExcep("Invalid bit depth found: " + StringUtils::toString((int32_t)h.bit_depth));
	ImageMemoryLimit::check(h.width, h.height);

	// Deflate expands at most 1032 times, so a header claiming more image data (a filter byte
	// and the stored row, per row) than that many times the file holds is damaged: refused
	// before the map is allocated, since a few bytes could otherwise ask for gigabytes.
	struct stat st;
	if(fstat(fileno(file->f), &st) == 0 && S_ISREG(st.st_mode))
	{
		const uint64_t stored_bytes = (uint64_t)h.height * (1 + (uint64_t)h.file_row_bytes);
		if(stored_bytes > 1032 * (uint64_t)st.st_size + 65536)
			throw ImFormatExcep("Image of " + StringUtils::toString((uint32_t)h.width) + " x " + StringUtils::toString((uint32_t)h.height) +
				" pixels cannot be held in a file of " + StringUtils::toString((uint64_t)st.st_size) + " bytes (damaged or truncated file).");
	}

	const size_t row_elems = (size_t)h.width * (size_t)h.channels;
	std::vector<png_bytep> rows(h.height);
	Reference<Map2D> result;
	if(h.bit_depth == 8)
	{
		Reference<ImageMapUInt8> map = new ImageMapUInt8(h.width, h.height, h.channels);
		map->setGamma((float)h.gamma);
		for(size_t y = 0; y < h.height; ++y)
			rows[y] = (png_bytep)(map->getData() + row_elems * y);
		result = map;
	}
	else
	{
		Reference<ImageMapUInt16> map = new ImageMapUInt16(h.width, h.height, h.channels);
		map->setGamma((float)h.gamma);
		for(size_t y = 0; y < h.height; ++y)
			rows[y] = (png_bytep)(map->getData() + row_elems * y);
		result = map;
	}

	if(!readImageProtected(s.png, rows.data()))
		throw libPNGError(s.error);
	return result;
}

static std::map<std::string, std::string> readMetadataImpl(const std::string& path);

std::map<std::string, std::string> readMetadata(const std::string& path)
{
	return runCodec(path, [&] { return readMetadataImpl(path); });
}

static std::map<std::string, std::string> readMetadataImpl(const std::string& path)
{
	ReadStructs s;
	s.create();
	std::unique_ptr<FileHandle> file = openForReading(path, /*name_error=*/false);

	if(!readHeaderProtected(s.png, s.info, file->f, /*set_transforms=*/false, nullptr))
		throw libPNGError(s.error);
	TextChunks t;
	if(!getTextProtected(s.png, s.info, &t))
		throw libPNGError(s.error);

	std::map<std::string, std::string> metadata;
	for(int i = 0; i < t.num_text; ++i)
	{
		const png_text& chunk = t.text[i];
		const size_t len = (chunk.compression >= PNG_ITXT_COMPRESSION_NONE) ? chunk.itxt_length : chunk.text_length;
		metadata[chunk.key ? std::string(chunk.key) : std::string()] = chunk.text ? std::string(chunk.text, len) : std::string();
	}
	return metadata;
}

static void writeImpl(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp,
	const std::map<std::string, std::string>& metadata, const std::string& path);

void write(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp,
	const std::map<std::string, std::string>& metadata, const std::string& path)
{
	runCodec(path, [&] { writeImpl(pixels, width, height, bytes_pp, metadata, path); });
}

// Writes the PNG to the open stream; name says what is written in messages.
static void writeToStream(FILE* f, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp,
	const std::map<std::string, std::string>& metadata, const std::string& name)
{
	int colour_type;
	switch(bytes_pp)
	{
	case 1: colour_type = PNG_COLOR_TYPE_GRAY; break;
	case 2: colour_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
	case 3: colour_type = PNG_COLOR_TYPE_RGB; break;
	case 4: colour_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
	default: throw ImFormatExcep("Invalid bytes pp");
	}

	WriteStructs s;
	s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, pngErrorHandler, pngWarningHandler);
	if(!s.png)
		throw ImFormatExcep("Failed to create PNG object.");
	s.info = png_create_info_struct(s.png);
	if(!s.info)
		throw ImFormatExcep("Failed to create PNG info object.");

	// std::map iterates in key order, which is the chunk order.
	std::vector<png_text> texts;
	texts.reserve(metadata.size());
	for(const auto& entry : metadata)
	{
		png_text t;
		std::memset(&t, 0, sizeof(t));
		t.compression = PNG_TEXT_COMPRESSION_NONE;
		t.key = const_cast<char*>(entry.first.c_str());
		t.text = const_cast<char*>(entry.second.c_str());
		t.text_length = entry.second.size();
		texts.push_back(t);
	}

	if(!writeProtected(s.png, s.info, f, pixels, width, height, bytes_pp, colour_type,
		texts.empty() ? nullptr : texts.data(), (int)texts.size()))
		throw libPNGError(s.error);
	// Buffered data reaches the disk here; a failure must not pass silently.
	if(std::fflush(f) != 0)
		throw ImFormatExcep("Failed to write '" + name + "'.");
}

static void writeImpl(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp,
	const std::map<std::string, std::string>& metadata, const std::string& path)
{
	// An invalid pixel size fails before the file is touched.
	if(bytes_pp < 1 || bytes_pp > 4)
		throw ImFormatExcep("Invalid bytes pp");

	std::unique_ptr<FileHandle> file;
	try
	{
		file = std::make_unique<FileHandle>(path, "wb");
	}
	catch(Veltra::Exception&)
	{
		throw ImFormatExcep("Failed to open '" + path + "' for writing.");
	}
	writeToStream(file->f, pixels, width, height, bytes_pp, metadata, path);
}

std::vector<uint8_t> encode(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp)
{
	return runCodec("<in-memory PNG>", [&]
	{
		char* data = nullptr;
		size_t size = 0;
		FILE* f = ::open_memstream(&data, &size);
		if(!f)
			throw std::bad_alloc();
		try
		{
			writeToStream(f, pixels, width, height, bytes_pp, std::map<std::string, std::string>(), "<in-memory PNG>");
		}
		catch(...)
		{
			std::fclose(f);
			std::free(data);
			throw;
		}
		std::fclose(f); // data and size are final only now
		std::vector<uint8_t> bytes(data, data + size);
		std::free(data);
		return bytes;
	});
}

void writeBitmap(const Bitmap& bitmap, const std::string& path)
{
	write(bitmap.getData(), (uint32_t)bitmap.getWidth(), (uint32_t)bitmap.getHeight(), (uint32_t)bitmap.getBytesPP(),
		std::map<std::string, std::string>(), path);
}

void writePixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytes_pp, const std::string& path)
{
	write(pixels, width, height, bytes_pp, std::map<std::string, std::string>(), path);
}

} // namespace PNGCodec
