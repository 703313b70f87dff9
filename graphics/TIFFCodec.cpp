#include "graphics/TIFFCodec.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"
#include "graphics/LibTIFF.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace libtiff;

namespace
{

// libtiff reports through return values only; its printing handlers are removed.
void removeLibTIFFHandlers()
{
	TIFFSetErrorHandler(nullptr);
	TIFFSetWarningHandler(nullptr);
}

struct TIFFCloser
{
	TIFF* tif;
	explicit TIFFCloser(TIFF* t) : tif(t) {}
	~TIFFCloser() { if(tif) TIFFClose(tif); }
};

// Decodes the strips of the file straight into the map, sample for sample. Strips must hold
// interleaved samples of a whole number of rows. No strip-sized buffer is made: for a file of
// one strip it would double the memory, and a damaged header can claim gigabytes that the
// decoder then never fills.
template <class T>
void readStrips(TIFF* tif, T* dest, uint64_t width, uint64_t height, uint64_t spp, uint64_t rows_per_strip)
{
	const uint64_t strip_rows = std::min<uint64_t>(rows_per_strip, height);
	const tmsize_t strip_bytes = TIFFVStripSize(tif, (uint32_t)strip_rows);
	if(strip_bytes <= 0)
		throw ImFormatExcep("TIFFReadEncodedStrip failed.");
	const uint64_t row_elems = width * spp;
	// A strip never yields more rows than the map holds.
	if(row_elems == 0 || (uint64_t)strip_bytes / sizeof(T) < row_elems * strip_rows)
		throw ImFormatExcep("TIFFReadEncodedStrip failed.");

	const uint32_t num_strips = TIFFNumberOfStrips(tif);
	for(uint32_t s = 0; s < num_strips; ++s)
	{
		const uint64_t y0 = (uint64_t)s * rows_per_strip;
		if(y0 >= height)
			break;
		const uint64_t rows = std::min<uint64_t>(rows_per_strip, height - y0);
		T* const strip_dest = dest + y0 * row_elems;
		const tmsize_t wanted = (tmsize_t)(rows * row_elems * sizeof(T));
		const tmsize_t got = TIFFReadEncodedStrip(tif, s, strip_dest, wanted);
		if(got == -1)
			throw ImFormatExcep("TIFFReadEncodedStrip failed.");
		// A strip whose data ends early leaves the rest of its rows black, not undefined.
		if(got < wanted)
			std::memset((uint8_t*)strip_dest + got, 0, (size_t)(wanted - got));
	}
}

template <class MapType>
Reference<Map2D> readSamples(TIFF* tif, uint32_t width, uint32_t height, uint16_t spp, uint64_t rows_per_strip,
	uint16_t photometric, uint16_t num_extra_samples)
{
	typedef typename MapType::Value T;
	Reference<MapType> map = new MapType(width, height, spp);
	readStrips<T>(tif, map->getData(), width, height, spp, rows_per_strip);

	if(photometric == PHOTOMETRIC_MINISWHITE)
	{
		// 0 is white: turn it round to the min-is-black values the maps hold. Extra samples
		// (alpha) are not inverted.
		const T full = MapType::ValueTraits::fullValue();
		const size_t colour_channels = (num_extra_samples < spp) ? spp - num_extra_samples : 1;
		T* d = map->getData();
		const size_t n = (size_t)width * height;
		for(size_t i = 0; i < n; ++i)
			for(size_t c = 0; c < colour_channels; ++c)
				d[i * spp + c] = (T)(full - d[i * spp + c]);
	}
	return map;
}

template <class MapType>
Reference<Map2D> readPalette(TIFF* tif, uint32_t width, uint32_t height, uint16_t bits, uint64_t rows_per_strip)
{
	typedef typename MapType::Value T;
	uint16_t* r = nullptr;
	uint16_t* g = nullptr;
	uint16_t* b = nullptr;
	if(!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
		throw ImFormatExcep("Tiff palette file has no colour map.");
	const size_t num_entries = (size_t)1 << bits;

	// Some writers store 8-bit colour maps; the field is 16-bit.
	bool eight_bit_map = true;
	for(size_t i = 0; i < num_entries && eight_bit_map; ++i)
		if(r[i] >= 256 || g[i] >= 256 || b[i] >= 256)
			eight_bit_map = false;
	auto scaled = [&](uint16_t v) -> T
	{
		if(sizeof(T) == 1)
			return (T)(eight_bit_map ? v : (v >> 8));
		return (T)(eight_bit_map ? (v * 257) : v);
	};

	std::vector<T> indices((size_t)width * height);
	readStrips<T>(tif, indices.data(), width, height, 1, rows_per_strip);
	Reference<MapType> map = new MapType(width, height, 3);
	T* d = map->getData();
	for(size_t i = 0; i < indices.size(); ++i)
	{
		const size_t k = indices[i]; // < num_entries: the index has the map's bit depth
		d[i * 3 + 0] = scaled(r[k]);
		d[i * 3 + 1] = scaled(g[k]);
		d[i * 3 + 2] = scaled(b[k]);
	}
	return map;
}

} // namespace

namespace TIFFCodec
{

static Reference<Map2D> readImpl(const std::string& path);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path); });
}

static Reference<Map2D> readImpl(const std::string& path)
{
	removeLibTIFFHandlers();
	TIFF* tif = TIFFOpen(FileUtils::toOSPath(path).c_str(), "r");
	if(!tif)
		throw ImFormatExcep("Failed to open file '" + path + "' for reading.");
	TIFFCloser closer(tif);

	uint32_t width = 0, height = 0;
	uint16_t bits = 1, spp = 1;
	TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
	TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
	TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
	TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);

	if(spp < 1 || spp > 4)
		throw ImFormatExcep("Tiff file has unsupported number of channels: " + StringUtils::toString((int32_t)spp));
	ImageMemoryLimit::check(width, height);
	if(bits != 8 && bits != 16)
		throw ImFormatExcep("Tiff file has unsupported number of bits per sample: " + StringUtils::toString((int32_t)bits));

	uint16_t sample_format = SAMPLEFORMAT_UINT;
	TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sample_format);
	if(sample_format != SAMPLEFORMAT_UINT && sample_format != SAMPLEFORMAT_VOID)
		throw ImFormatExcep("Tiff file has unsupported sample format: " + StringUtils::toString((int32_t)sample_format) + " (only unsigned integer samples are supported)");

	uint16_t planar = PLANARCONFIG_CONTIG;
	TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
	if(planar != PLANARCONFIG_CONTIG && spp > 1)
		throw ImFormatExcep("Tiff file has separate sample planes, which are not supported.");

	uint16_t photometric = PHOTOMETRIC_MINISBLACK;
	if(!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
		photometric = (spp >= 3) ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
	if(photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_RGB &&
		photometric != PHOTOMETRIC_PALETTE)
		throw ImFormatExcep("Tiff file has unsupported photometric interpretation: " + StringUtils::toString((int32_t)photometric));
	if(photometric == PHOTOMETRIC_PALETTE && spp != 1)
		throw ImFormatExcep("Tiff palette file must have 1 sample per pixel, has " + StringUtils::toString((int32_t)spp) + ".");

	uint16_t num_extra = 0;
	uint16_t* extra_types = nullptr;
	TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &num_extra, &extra_types);

	uint32_t rows_per_strip = 0;
	if(!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) || rows_per_strip == 0)
		rows_per_strip = height; // the whole image is one strip

	// Uncompressed samples must all be in the file (a short strip fails to read anyway), so a
	// header claiming more, where a damaged size can ask for gigabytes, is refused before the
	// map and strip buffers are allocated.
	uint16_t compression = COMPRESSION_NONE;
	TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
	std::error_code size_error;
	const uintmax_t file_size = std::filesystem::file_size(FileUtils::toOSPath(path), size_error);
	const uint64_t sample_bytes = (uint64_t)width * height * spp * (bits / 8);
	if(compression == COMPRESSION_NONE && !size_error && sample_bytes > file_size)
		throw ImFormatExcep("Tiff image of " + StringUtils::toString(width) + " x " + StringUtils::toString(height) + " pixels needs " +
			StringUtils::toString(sample_bytes) + " bytes, more than the file holds (" + StringUtils::toString((uint64_t)file_size) +
			"): damaged or truncated file.");

	if(photometric == PHOTOMETRIC_PALETTE)
	{
		if(bits == 8)
			return readPalette<ImageMapUInt8>(tif, width, height, bits, rows_per_strip);
		return readPalette<ImageMapUInt16>(tif, width, height, bits, rows_per_strip);
	}
	if(bits == 8)
		return readSamples<ImageMapUInt8>(tif, width, height, spp, rows_per_strip, photometric, num_extra);
	return readSamples<ImageMapUInt16>(tif, width, height, spp, rows_per_strip, photometric, num_extra);
}

static void writeImpl(const ImageMapUInt8& map, const std::string& path);

void write(const ImageMapUInt8& map, const std::string& path)
{
	runCodec(path, [&] { writeImpl(map, path); });
}

static void writeImpl(const ImageMapUInt8& map, const std::string& path)
{
	removeLibTIFFHandlers();
	TIFF* tif = TIFFOpen(FileUtils::toOSPath(path).c_str(), "w");
	if(!tif)
		throw ImFormatExcep("Failed to open file '" + path + "' for writing.");
	TIFFCloser closer(tif);

	const uint32_t width = (uint32_t)map.width;
	const uint32_t height = (uint32_t)map.height;
	const uint16_t N = (uint16_t)map.num_channels;
	TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
	TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
	TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, (uint16_t)8);
	TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, N);
	TIFFSetField(tif, TIFFTAG_ORIENTATION, (uint16_t)ORIENTATION_TOPLEFT);
	TIFFSetField(tif, TIFFTAG_PLANARCONFIG, (uint16_t)PLANARCONFIG_CONTIG);
	// Grey images are min-is-black; readers would take one or two samples as broken RGB.
	TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, (uint16_t)((N <= 2) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
	if(N == 2 || N == 4)
	{
		uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
		TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, (uint16_t)1, &alpha);
	}
	TIFFSetField(tif, TIFFTAG_COMPRESSION, (uint16_t)COMPRESSION_LZW);
	TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, width * N));

	const size_t row_bytes = (size_t)width * N;
	std::vector<uint8_t> row(row_bytes);
	for(uint32_t y = 0; y < height; ++y)
	{
		std::copy(map.getPixel(0, y), map.getPixel(0, y) + row_bytes, row.begin());
		if(TIFFWriteScanline(tif, row.data(), y, 0) == -1)
			throw ImFormatExcep("Failed to write row " + StringUtils::toString(y) + " of TIFF file '" + path + "'.");
	}
	if(!TIFFFlush(tif))
		throw ImFormatExcep("Failed to write TIFF file '" + path + "'.");
}

} // namespace TIFFCodec
