#include "graphics/ImageCodecs.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "graphics/BMPCodec.h"
#include "graphics/EXRCodec.h"
#include "graphics/FloatCodec.h"
#include "graphics/GIFCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/JPEGCodec.h"
#include "graphics/KTXCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/RGBECodec.h"
#include "graphics/TGACodec.h"
#include "graphics/TIFFCodec.h"

namespace ImageCodecs
{

Reference<Map2D> loadImage(const std::string& base_dir, const std::string& path)
{
	try
	{
		FileUtils::checkNotSpecialFile(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw ImFormatExcep(e.what());
	}
	// Only the name decides; the contents are not sniffed.
	if(FileUtils::hasExtension(path, "jpg") || FileUtils::hasExtension(path, "jpeg"))
		return JPEGCodec::read(base_dir, path);
	if(FileUtils::hasExtension(path, "tga"))
		return TGACodec::read(path);
	if(FileUtils::hasExtension(path, "bmp"))
		return BMPCodec::read(path);
	if(FileUtils::hasExtension(path, "png"))
		return PNGCodec::read(path);
	if(FileUtils::hasExtension(path, "tif") || FileUtils::hasExtension(path, "tiff"))
		return TIFFCodec::read(path);
	if(FileUtils::hasExtension(path, "exr"))
		return EXRCodec::read(path);
	if(FileUtils::hasExtension(path, "float"))
		return FloatCodec::read(path);
	if(FileUtils::hasExtension(path, "gif"))
		return GIFCodec::read(path);
	if(FileUtils::hasExtension(path, "hdr"))
		return RGBECodec::read(path);
	if(FileUtils::hasExtension(path, "ktx"))
		return KTXCodec::read(path);
	throw ImFormatExcep("Unhandled image format ('" + FileUtils::getExtension(path) + "')");
}

bool hasReadableImageExtension(const std::string& path)
{
	for(const char* ext : { "jpg", "jpeg", "tga", "bmp", "png", "tif", "tiff", "exr", "float", "gif", "hdr", "ktx" })
		if(FileUtils::hasExtension(path, ext))
			return true;
	return false;
}

} // namespace ImageCodecs
