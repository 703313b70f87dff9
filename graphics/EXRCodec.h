#pragma once

#include "graphics/Map2D.h"
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// OpenEXR files. The reader and the writer throw ImFormatExcep.
namespace EXRCodec
{

enum CompressionMethod
{
	CompressionMethod_None = 0,
	CompressionMethod_RLE = 1,
	CompressionMethod_ZIP = 2,   // 16 scanlines per block
	CompressionMethod_PIZ = 3,
	CompressionMethod_PXR24 = 4,
	CompressionMethod_B44A = 5,
	CompressionMethod_DWAB = 6
};

enum BitDepth
{
	BitDepth_16 = 0, // half
	BitDepth_32 = 1  // float
};

struct SaveOptions
{
	SaveOptions() : compression_method(CompressionMethod_PIZ), bit_depth(BitDepth_16) {}

	CompressionMethod compression_method;
	BitDepth bit_depth;
	// Names in pixel order; when empty, 1 channel is "Y" and 3 or 4 are "R", "G", "B" (+ "A").
	std::vector<std::string> channel_names;
	// Text attributes written into the header beside the standard ones (name, text).
	std::vector<std::pair<std::string, std::string>> text_attributes;
};

// Selects R, G, B, A (each if present), per layer when the file has layers, or every
// spectral "wavelength..." channel, or else the first channel. Gives an ImageMapFloat (with
// the channel names) or an ImageMapHalf, by the type of the first selected channel; gamma 1.
Reference<Map2D> read(const std::string& path);

// The same selection as read(), always as a float map with the channel names (half values
// converted).
Reference<ImageMapFloat> readAsFloat(const std::string& path);

// The channel of that name as a one-channel float map (half values converted), whatever the
// selection of read() makes of the file; null when the file has no such channel.
Reference<ImageMapFloat> readChannel(const std::string& path, const std::string& name);

// The header's text attribute of that name; empty when the file has none.
std::string readTextAttribute(const std::string& path, const std::string& name);

// pixels: width * height * num_channels floats, rows from the top. With 4 channels and
// save_alpha false the fourth value of each pixel is skipped. layer_name is not stored.
void write(const float* pixels, uint64_t width, uint64_t height, uint64_t num_channels, bool save_alpha,
	const std::string& path, const std::string& layer_name, const SaveOptions& options);

// Sets OpenEXR's global thread count to the processors this process may use (at least 1)
// and returns that count, for writers that use the library directly.
int setLibraryThreadCount();

// The library's Imf::Compression value of a method. Throws ImFormatExcep "invalid compression
// method" for a value outside the enumeration.
int libraryCompression(CompressionMethod method);

} // namespace EXRCodec
