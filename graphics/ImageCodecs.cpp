/*
 * Picks an image reader by file-name extension and, as a separate step, checks the values of a
 * loaded texture. loadImage and hasReadableImageExtension both search the same table through
 * readerFor, so they agree on what is readable. loadImage does not call checkTextureValues; a
 * caller that needs the value limits must run it on the result.
 */
#include "graphics/ImageCodecs.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "graphics/BMPCodec.h"
#include "graphics/EXRCodec.h"
#include "graphics/FloatCodec.h"
#include "graphics/GIFCodec.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/JPEGCodec.h"
#include "graphics/KTXCodec.h"
#include "graphics/PNGCodec.h"
#include "graphics/RGBECodec.h"
#include "graphics/TGACodec.h"
#include "graphics/TIFFCodec.h"

#include <cmath>

namespace ImageCodecs
{

namespace
{

// The readers by file-name extension, in the order they are tried. Only the name decides; the
// contents are not sniffed.
struct Reader
{
	const char* extension;
	// One signature for all codecs: the lambdas in the table drop base_dir where a codec does not
	// take it, and turn each codec's result into a Map2D reference. They capture nothing, which
	// lets them convert to a plain function pointer.
	Reference<Map2D> (*read)(const std::string& base_dir, const std::string& path);
};

const Reader readers[] = {
	{ "jpg", [](const std::string& base_dir, const std::string& path) { return JPEGCodec::read(base_dir, path); } },
	{ "jpeg", [](const std::string& base_dir, const std::string& path) { return JPEGCodec::read(base_dir, path); } },
	{ "tga", [](const std::string&, const std::string& path) { return TGACodec::read(path); } },
	{ "bmp", [](const std::string&, const std::string& path) { return BMPCodec::read(path); } },
	{ "png", [](const std::string&, const std::string& path) { return PNGCodec::read(path); } },
	{ "tif", [](const std::string&, const std::string& path) { return TIFFCodec::read(path); } },
	{ "tiff", [](const std::string&, const std::string& path) { return TIFFCodec::read(path); } },
	{ "exr", [](const std::string&, const std::string& path) { return EXRCodec::read(path); } },
	{ "float", [](const std::string&, const std::string& path) { return FloatCodec::read(path); } },
	{ "gif", [](const std::string&, const std::string& path) { return GIFCodec::read(path); } },
	{ "hdr", [](const std::string&, const std::string& path) { return RGBECodec::read(path); } },
	{ "ktx", [](const std::string&, const std::string& path) { return KTXCodec::read(path); } },
};

// Returns a pointer into the static table, which the caller must not free, or null when no
// extension matches.
const Reader* readerFor(const std::string& path)
{
	for(const Reader& r : readers)
		if(FileUtils::hasExtension(path, r.extension))
			return &r;
	return nullptr;
}

} // namespace

Reference<Map2D> loadImage(const std::string& base_dir, const std::string& path)
{
	// The special-file test comes before any codec gets the path. Its error is rethrown so that
	// the caller sees the same class as for a codec failure.
	try
	{
		FileUtils::checkNotSpecialFile(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw ImFormatExcep(e.what());
	}
	if(const Reader* reader = readerFor(path))
		return reader->read(base_dir, path);
	// The last extension is the one named: image.png.bak is reported as 'bak'.
	throw ImFormatExcep("Unhandled image format ('" + FileUtils::getExtension(path) + "')");
}

namespace
{

const float MAX_TEXTURE_MAGNITUDE = 1e15f;

template <class MapType>
void checkValues(const MapType& map, const std::string& path)
{
	// i counts components, not pixels, so the message divides by N first: with 3 channels and
	// width 4, i = 17 is pixel 5, at (1, 1).
	const size_t N = map.num_channels;
	const auto* data = map.getData();
	for(size_t i = 0; i < map.numElements(); ++i)
	{
		const float v = (float)data[i];
		// Written as a negated <= so that NaN, which fails every such comparison, is refused too;
		// a plain > would let it through. Infinities also fail.
		if(!(std::fabs(v) <= MAX_TEXTURE_MAGNITUDE))
			throw ImFormatExcep("The image '" + path + "' holds " + StringUtils::floatToString(v) + " at pixel (" +
				StringUtils::toString((uint64_t)((i / N) % map.width)) + ", " + StringUtils::toString((uint64_t)(i / N / map.width)) +
				"); a texture's values must be numbers between -1e15 and 1e15.");
	}
}

} // namespace

void checkTextureValues(const Map2D& map, const std::string& path)
{
	// Maps of other types return without a check.
	if(const auto* f = dynamic_cast<const ImageMapFloat*>(&map))
		checkValues(*f, path);
	else if(const auto* h = dynamic_cast<const ImageMapHalf*>(&map))
		checkValues(*h, path);
}

bool hasReadableImageExtension(const std::string& path)
{
	return readerFor(path) != nullptr;
}

} // namespace ImageCodecs
