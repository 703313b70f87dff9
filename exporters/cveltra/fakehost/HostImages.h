#pragma once

// Images in the stand-in host: two procedural shaders of the host's own (a checkerboard and a
// value noise) that are neither bitmaps nor a plug-in's, bitmaps made with the host's creation
// call, and bitmaps saved in the host's image formats (JPEG).

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fakehost
{

// The checkerboard: colours 1 and 2 (vectors) in squares, the counts along u and v (integers).
// A new one: white and black, 4 by 4 squares; the square at (0, 0) has colour 1.
constexpr int32_t SHADER_CHECKERBOARD = 1011150;
constexpr int32_t CHECKERBOARD_COLOUR_1 = 1000;
constexpr int32_t CHECKERBOARD_COLOUR_2 = 1001;
constexpr int32_t CHECKERBOARD_COUNT_U = 1002;
constexpr int32_t CHECKERBOARD_COUNT_V = 1003;
// The noise: a grey value noise over u and v at the scale (a real, cells per unit; default 8).
constexpr int32_t SHADER_NOISE = 1011116;
constexpr int32_t NOISE_SCALE = 1000;

// The colour of one of the two shaders above at (u, v); none for any other shader.
std::optional<Vector> samplePatternShader(const Shader& shader, double u, double v);
// The checkerboard's colour at (u, v) with those settings.
Vector checkerboardColour(const Container& settings, double u, double v);

// Image formats of the save, the JPEG quality setting (0 to 100) and the save results.
constexpr int32_t FILTER_JPG = 1104;
constexpr int32_t SAVE_JPG_QUALITY = 10021;
constexpr int32_t IMAGERESULT_OK = 1;
constexpr int32_t IMAGERESULT_WRONGTYPE = -2;
constexpr int32_t IMAGERESULT_DISKERROR = -4;
constexpr int32_t IMAGERESULT_PARAM_ERROR = -7;

// What the image calls recorded, and what tests script.
struct ImageState
{
	// Every bitmap creation: width, height and the third argument.
	std::vector<std::vector<int32_t>> creations;
	bool refuseBitmaps = false; // creation gives no bitmap
	// Every save: path, format and quality (-1 when the settings hold none).
	struct Save
	{
		std::string path;
		int32_t format;
		int32_t quality;
		int32_t bits = 0; // the save bits given
	};
	std::vector<Save> saves;
	// The result every save gives, without writing, when set.
	std::optional<int32_t> forcedSaveResult;
};
ImageState& imageState();
void resetImageState();

// A new bitmap of w x h pixels, black; null for a size of 0 or below or when refused.
std::unique_ptr<Bitmap> createBitmap(int32_t width, int32_t height, int32_t mode);
// Saves the bitmap in the format; IMAGERESULT_OK on success, else the reason's code.
int32_t saveBitmapImage(const Bitmap& bitmap, const std::string& path, int32_t format, const Container& settings);
// With save bits: SAVEBIT_GREYSCALE writes a single-channel file of the pixels' luminance.
constexpr int32_t SAVEBIT_GREYSCALE = 16;
int32_t saveBitmapImage(const Bitmap& bitmap, const std::string& path, int32_t format, const Container& settings, int32_t save_bits);

} // namespace fakehost
