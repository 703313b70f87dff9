#include "sdk_library/SaveBitmapTasks.h"

#include "graphics/Bitmap.h"
#include "graphics/ImageMap.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/TIFFCodec.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/drivers/RenderMetadata.h"
#include "sdk/UInt8Buffer.h"

#include <cstring>
#include <map>

namespace Veltra
{

namespace
{

UInt8Buffer& getUInt8Buffer(const SaveImageInfo& info)
{
	if(!info.uint8Buffer)
		throw Exception("the image saver has no 8-bit image buffer to save from.");
	return *info.uint8Buffer;
}

void printSaved(PrintOutput& print_output, const std::string& path)
{
	print_output.print("Saved tone-mapped image to '" + path + "'.");
}

// Grey level of the checkerboard under pixel (x, y): light and dark squares of 8 x 8.
inline float checkerLevel(size_t x, size_t y)
{
	return ((x ^ y) & 8) == 0 ? 150.f : 100.f;
}

} // namespace


void writeTonemappedPNG(const Bitmap& bitmap, const std::string& path, PrintOutput& print_output, double num_samples,
	double render_time, const std::string& scene_file_path, const RendererSettings& settings)
{
	if(bitmap.getWidth() == 0 || bitmap.getHeight() == 0)
		throw Exception("zero width or height when trying to save PNG.");

	const std::map<std::string, std::string> metadata = makePNGRenderMetadata(bitmap.getWidth(), bitmap.getHeight(), num_samples,
		render_time, scene_file_path, settings);

	writeThroughTempFile(path, [&](const std::string& temp_path) {
		PNGCodec::write(bitmap.getData(), (uint32_t)bitmap.getWidth(), (uint32_t)bitmap.getHeight(), (uint32_t)bitmap.getBytesPP(),
			metadata, temp_path);
	});
	printSaved(print_output, path);
}


void writeJPEGWithCheckerboard(const Bitmap& bitmap, const std::string& path, PrintOutput& print_output, int quality)
{
	const size_t width = bitmap.getWidth();
	const size_t height = bitmap.getHeight();
	if(width == 0 || height == 0)
		throw Exception("zero width or height when trying to save Jpeg.");

	const size_t bytes_pp = bitmap.getBytesPP();
	const bool has_alpha = bytes_pp == 2 || bytes_pp >= 4;
	const bool grey = bytes_pp <= 2;

	Reference<ImageMapUInt8> image = new ImageMapUInt8(width, height, 3);
	for(size_t y = 0; y < height; ++y)
		for(size_t x = 0; x < width; ++x)
		{
			const uint8_t* src = bitmap.getPixel(x, y);
			uint8_t* dst = image->getPixel(x, y);
			// Single precision throughout, truncated to bytes: alpha 255 keeps the colour exactly.
			const float a = has_alpha ? (float)src[bytes_pp - 1] * (1.f / 255.f) : 1.f;
			const float b = checkerLevel(x, y);
			for(size_t c = 0; c < 3; ++c)
			{
				const float v = (float)src[grey ? 0 : c];
				dst[c] = (uint8_t)(v * a + b * (1.f - a));
			}
		}

	JPEGCodec::SaveOptions options;
	options.quality = quality;
	writeThroughTempFile(path, [&](const std::string& temp_path) { JPEGCodec::write(image, temp_path, options); });
	printSaved(print_output, path);
}


void SavePngTask::save()
{
	// The master buffer's figures are read (under its two locks) before the 8-bit image's lock
	// is taken, so this task never holds one of them inside another.
	const RenderStatistics stats = readRenderStatistics(*info);
	RendererSettings renderer_settings = makeRendererSettings(info->renderSettingsNode, printOutput());
	if(stats.numRenderThreads > 0) // the scene's thread setting is not what a "-t" render used
		renderer_settings.num_threads = stats.numRenderThreads;
	const std::string scene_file_path = info->sceneFilePath.str();

	UInt8Buffer& buffer = getUInt8Buffer(*info);
	Lock lock(buffer.mutex);
	// The picture's own figures, from when it was made: the render may have gone on, or begun
	// again after an edit, since.
	const bool own_figures = buffer.num_samples >= 0 && buffer.render_time >= 0;
	writeTonemappedPNG(buffer.image, outputPath, printOutput(), own_figures ? buffer.num_samples : stats.numSamples,
		own_figures ? buffer.render_time : stats.renderTime, scene_file_path, renderer_settings);
}


void SaveJpegTask::save()
{
	UInt8Buffer& buffer = getUInt8Buffer(*info);
	Lock lock(buffer.mutex);
	writeJPEGWithCheckerboard(buffer.image, outputPath, printOutput(), settings.jpeg_image_quality);
}


void SaveTiffTask::save()
{
	UInt8Buffer& buffer = getUInt8Buffer(*info);
	Lock lock(buffer.mutex);
	const Bitmap& bitmap = buffer.image;
	if(bitmap.getWidth() == 0 || bitmap.getHeight() == 0)
		throw Exception("zero width or height when trying to save TIFF.");

	ImageMapUInt8 image(bitmap.getWidth(), bitmap.getHeight(), bitmap.getBytesPP());
	std::memcpy(image.getData(), bitmap.getData(), bitmap.getWidth() * bitmap.getHeight() * bitmap.getBytesPP());

	writeThroughTempFile(outputPath, [&](const std::string& temp_path) { TIFFCodec::write(image, temp_path); });
	printSaved(printOutput(), outputPath);
}

} // namespace Veltra
