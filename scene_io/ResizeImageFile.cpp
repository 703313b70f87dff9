/*
 * Turns one image file into a resized one in a straight run: check the width, load, resize the
 * float pixels, then pick a writer by the target's extension. The 8-bit formats go through
 * toDisplayUInt8, while EXR gets the resized floats directly. Errors of the two exception types
 * caught here are printed and become status 1.
 */
#include "scene_io/ResizeImageFile.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/Timer.h"
#include "graphics/EXRCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/Image.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageResize.h"
#include "graphics/JPEGCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/TIFFCodec.h"

#include <algorithm>
#include <cmath>

namespace
{

// 8-bit RGB with the usual display gamma of 2.2, the inverse of what the 8-bit readers undo.
Reference<ImageMapUInt8> toDisplayUInt8(const Image& im)
{
	// The result has three channels per pixel, stored as r, g, b in a row, so pixel i starts at
	// byte i * 3.
	Reference<ImageMapUInt8> map = new ImageMapUInt8(im.getWidth(), im.getHeight(), 3);
	uint8_t* dst = map->getData();
	const Colour3f* src = im.getPixelData();
	const size_t n = im.getWidth() * im.getHeight();
	for(size_t i = 0; i < n; ++i)
	{
		const float c[3] = { src[i].r, src[i].g, src[i].b };
		for(int k = 0; k < 3; ++k)
		{
			// Clamping comes first, because a negative base has no real power and a value above 1
			// would not fit in a byte after scaling.
			const float v = std::pow(std::min(std::max(c[k], 0.0f), 1.0f), 1.0f / 2.2f);
			// Adding 0.5 makes the cast round to nearest: 0.5 encodes to about 0.73, then 186.08,
			// and is stored as 186.
			dst[i * 3 + k] = (uint8_t)(v * 255.0f + 0.5f);
		}
	}
	return map;
}

} // namespace

int resizeImageFile(const std::string& program_dir, const std::string& source_path, const std::string& target_path, int new_width)
{
	if(new_width <= 0)
	{
		conPrint("Invalid width " + StringUtils::toString((int32_t)new_width));
		return 1;
	}

	try
	{
		const Reference<Map2D> source = ImageCodecs::loadImage(program_dir, source_path);
		const uint64_t w = source->mapWidth();
		const uint64_t h = source->mapHeight();
		// The width is the divisor of the scale below, so an empty image has to stop here.
		if(w == 0 || h == 0)
			throw Veltra::Exception("Image '" + source_path + "' has zero width or height.");
		const Reference<Image> src_image = source->toImage();

		const double scale = (double)new_width / (double)w;
		// Rounds to the nearest row but keeps at least one: 1000 x 1 resized to width 100 gives
		// 0.1, which rounds to 0 and becomes 1.
		const uint64_t new_height = std::max<uint64_t>(1, (uint64_t)std::llround((double)h * scale));
		Image resized(new_width, new_height);

		Timer timer;
		Veltra::TaskManager task_manager("resizeImageFile");
		ImageResize::resizeImage(*src_image, resized, (float)scale, task_manager);
		conPrint("Resize took " + StringUtils::doubleToStringSigFigs(timer.elapsed(), 3) + " s");

		// Lower-casing lets "out.JPG" match. The extension is looked at only after the resize, so
		// an unknown one fails after the "Resize took" line is printed.
		const std::string ext = StringUtils::toLowerCase(FileUtils::getExtension(target_path));
		if(ext == "png")
		{
			const Reference<ImageMapUInt8> map = toDisplayUInt8(resized);
			PNGCodec::writePixels(map->getData(), (uint32_t)new_width, (uint32_t)new_height, 3, target_path);
		}
		else if(ext == "jpg" || ext == "jpeg")
			JPEGCodec::write(toDisplayUInt8(resized), target_path, JPEGCodec::SaveOptions());
		else if(ext == "tif" || ext == "tiff")
			TIFFCodec::write(*toDisplayUInt8(resized), target_path);
		else if(ext == "exr")
			EXRCodec::write(&resized.getPixelData()->r, new_width, new_height, 3, false, target_path, "", EXRCodec::SaveOptions());
		else
		{
			conPrint("Unhandled target extension: " + ext);
			return 1;
		}
		conPrint("Done.");
		return 0;
	}
	catch(ImFormatExcep& e)
	{
		conPrint("Error: " + e.what());
	}
	catch(Veltra::Exception& e)
	{
		conPrint("Error: " + e.what());
	}
	return 1;
}
