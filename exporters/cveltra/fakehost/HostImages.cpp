/*
 * Computes the colours of two procedural patterns, makes bitmaps and writes them as JPEG files
 * through libjpeg. samplePatternShader picks the pattern from the shader's type and reads its
 * settings from the shader's container. Creations and saves are recorded in the one shared
 * ImageState before anything can refuse them, and the scripted refusals in that state are looked
 * at only afterwards.
 */
#include "exporters/cveltra/fakehost/HostImages.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

namespace fakehost
{

namespace
{

// A lattice value in [0, 1] from the cell's integer coordinates.
double latticeValue(int64_t x, int64_t y)
{
	// The arithmetic is unsigned, so it wraps without undefined behaviour and negative cells work
	// too; the same cell gives the same value on each call.
	uint64_t h = (uint64_t)x * 0x9E3779B97F4A7C15ull ^ ((uint64_t)y + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
	h ^= h >> 31;
	h *= 0xBF58476D1CE4E5B9ull;
	h ^= h >> 29;
	// Keeps the top 53 bits, as many as a double holds exactly, so the quotient stays below 1.
	return (double)(h >> 11) / (double)(1ull << 53);
}

double valueNoise(double x, double y)
{
	const double fx = std::floor(x), fy = std::floor(y);
	const int64_t ix = (int64_t)fx, iy = (int64_t)fy;
	// Maps 0 to 0 and 1 to 1 with zero slope at both ends, so neighbouring cells join smoothly;
	// 0.25 becomes 0.15625.
	auto fade = [](double t) { return t * t * (3 - 2 * t); };
	const double tx = fade(x - fx), ty = fade(y - fy);
	const double a = latticeValue(ix, iy) + (latticeValue(ix + 1, iy) - latticeValue(ix, iy)) * tx;
	const double b = latticeValue(ix, iy + 1) + (latticeValue(ix + 1, iy + 1) - latticeValue(ix, iy + 1)) * tx;
	return a + (b - a) * ty;
}

Vector vectorAt(const Container& settings, int32_t id, const Vector& fallback)
{
	// The fallback serves both a missing setting and one that holds another type.
	const Value* v = settings.find(id);
	const Vector* vector = v ? std::get_if<Vector>(v) : nullptr;
	return vector ? *vector : fallback;
}

struct JpegError
{
	// Has to stay the first member: jpegErrorExit casts libjpeg's pointer to the manager back to
	// the whole JpegError.
	jpeg_error_mgr manager;
	std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info)
{
	// An error_exit handler must not return to libjpeg, so control jumps back into writeJpeg,
	// which cleans up and answers false.
	std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool writeJpeg(const Bitmap& bitmap, const std::string& path, int quality, bool grey)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	if(!file)
		return false;
	jpeg_compress_struct info;
	JpegError error;
	info.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = jpegErrorExit;
	// Set before the first libjpeg call on info that can fail, as a jump needs a valid target.
	if(setjmp(error.jump))
	{
		jpeg_destroy_compress(&info);
		std::fclose(file);
		return false;
	}
	jpeg_create_compress(&info);
	jpeg_stdio_dest(&info, file);
	info.image_width = (JDIMENSION)bitmap.width;
	info.image_height = (JDIMENSION)bitmap.height;
	info.input_components = grey ? 1 : 3;
	info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
	jpeg_set_defaults(&info);
	jpeg_set_quality(&info, std::clamp(quality, 0, 100), TRUE);
	jpeg_start_compress(&info, TRUE);
	std::vector<uint8_t> levels(grey ? (size_t)bitmap.width : 0);
	while(info.next_scanline < info.image_height)
	{
		// Rows are packed without padding at three bytes per pixel. jpeg_write_scanlines advances
		// next_scanline, which moves the loop on.
		JSAMPROW row = const_cast<JSAMPROW>(bitmap.pixels.data() + (size_t)info.next_scanline * bitmap.width * 3);
		if(grey)
		{
			// The luminance of each pixel.
			for(size_t x = 0; x < levels.size(); ++x)
				levels[x] = (uint8_t)std::lround(0.299 * row[3 * x] + 0.587 * row[3 * x + 1] + 0.114 * row[3 * x + 2]);
			row = levels.data();
		}
		jpeg_write_scanlines(&info, &row, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
	// Read before fclose, after which the stream may not be used; fclose can itself report a
	// failure when it writes out the last buffered bytes.
	const bool written = std::ferror(file) == 0;
	return std::fclose(file) == 0 && written;
}

} // namespace

Vector checkerboardColour(const Container& settings, double u, double v)
{
	const int64_t nu = std::max<int64_t>(1, settings.getInt(CHECKERBOARD_COUNT_U, 4));
	const int64_t nv = std::max<int64_t>(1, settings.getInt(CHECKERBOARD_COUNT_V, 4));
	const int64_t cu = (int64_t)std::floor(u * (double)nu), cv = (int64_t)std::floor(v * (double)nv);
	// The extra + 2 keeps the parity right for negative cells: a sum of -1 has remainder -1, which
	// becomes 1 and so picks colour 2.
	const bool first = ((cu + cv) % 2 + 2) % 2 == 0;
	return first ? vectorAt(settings, CHECKERBOARD_COLOUR_1, { 1, 1, 1 }) : vectorAt(settings, CHECKERBOARD_COLOUR_2, { 0, 0, 0 });
}

std::optional<Vector> samplePatternShader(const Shader& shader, double u, double v)
{
	if(shader.type == SHADER_CHECKERBOARD)
		return checkerboardColour(shader.data, u, v);
	if(shader.type == SHADER_NOISE)
	{
		// At scale 8, u = 0.5 lands on lattice coordinate 4, and the pattern has 8 cells from u =
		// 0 to u = 1.
		const double scale = shader.data.getReal(NOISE_SCALE, 8);
		const double n = valueNoise(u * scale, v * scale);
		return Vector{ n, n, n };
	}
	return std::nullopt;
}

ImageState& imageState()
{
	static ImageState s;
	return s;
}

void resetImageState()
{
	imageState() = ImageState();
}

std::unique_ptr<Bitmap> createBitmap(int32_t width, int32_t height, int32_t mode)
{
	imageState().creations.push_back({ width, height, mode });
	if(width <= 0 || height <= 0 || imageState().refuseBitmaps)
		return nullptr;
	auto bitmap = std::make_unique<Bitmap>();
	bitmap->init(width, height);
	return bitmap;
}

int32_t saveBitmapImage(const Bitmap& bitmap, const std::string& path, int32_t format, const Container& settings)
{
	return saveBitmapImage(bitmap, path, format, settings, 0);
}

int32_t saveBitmapImage(const Bitmap& bitmap, const std::string& path, int32_t format, const Container& settings, int32_t save_bits)
{
	const Value* q = settings.find(SAVE_JPG_QUALITY);
	// A quality that is missing or not an integer becomes -1; that is what gets recorded, and the
	// write below then uses 85.
	const int32_t quality = q && std::get_if<int64_t>(q) ? (int32_t)*std::get_if<int64_t>(q) : -1;
	imageState().saves.push_back({ path, format, quality, save_bits });
	if(imageState().forcedSaveResult)
		return *imageState().forcedSaveResult;
	if(format != FILTER_JPG)
		return IMAGERESULT_WRONGTYPE;
	// writeJpeg computes row addresses from width and height alone, so the pixel buffer must match
	// them exactly.
	if(bitmap.width <= 0 || bitmap.height <= 0 || bitmap.pixels.size() != (size_t)bitmap.width * bitmap.height * 3)
		return IMAGERESULT_PARAM_ERROR;
	return writeJpeg(bitmap, path, quality < 0 ? 85 : quality, (save_bits & SAVEBIT_GREYSCALE) != 0) ? IMAGERESULT_OK : IMAGERESULT_DISKERROR;
}

} // namespace fakehost
