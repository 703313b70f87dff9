#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RenderChannels;

// Header of a .vli image: a saved render that can be resumed, merged or tone-mapped.
struct VliFileInfo
{
	uint32_t version = 0;
	double num_samples = 0;  // samples accumulated over the whole buffer
	uint32_t width = 0;      // image size without margins or super-sampling
	uint32_t height = 0;
	uint32_t ss_factor = 1;  // super-sample factor
	double render_time = 0;  // seconds
	int32_t seed = 0;
	std::string scene_path;
	std::string scene_data;  // the scene's settings as XML text (version 8 on; empty before)
};

// .vli files: little-endian header (magic, version, samples, size, super-sample factor, render
// time, seed, scene path, scene data) followed by the render channels' stream form, and from
// version 10 on the XXH64 (seed 1) of all the bytes before it. Versions 7 to 10 are read;
// version 10 is written.
class VliFile
{
public:
	static const uint32_t MAGIC_NUMBER = 66613373;
	static const uint32_t CURRENT_VERSION = 10;
	// No render sums up values anywhere near this (radiance times samples stays many orders of
	// magnitude below); a larger one is a damaged or foreign file, and FLT_MAX turns into Inf at
	// the first sample added on resuming. Pixel data beyond it are refused.
	static constexpr float MAX_PIXEL_VALUE = 1e30f;

	// Reads the header only. Throws Veltra::Exception "Invalid Image File: ..." for a wrong
	// magic number or an unsupported version; stream errors pass through.
	static void readInfo(const std::string& path, VliFileInfo& info);

	// Reads header and render channels. Every failure is thrown as Veltra::Exception
	// "Error while reading VLI from file: " + the cause.
	static void read(const std::string& path, RenderChannels& channels, VliFileInfo& info);

	// Writes a version 10 file straight to path (callers that must not leave a partial file
	// behind write to a temporary name and rename). Failures are thrown as
	// Veltra::Exception "Error while writing VLI to file: " + the cause.
	static void write(const RenderChannels& channels, double num_samples, uint32_t width, uint32_t height, uint32_t ss_factor,
		const std::string& path, double render_time, int32_t seed, const std::string& scene_path, const std::string& metadata);
};

// Image pixels of margin around the picture of a read .vli: its buffer is (width + 2 margin) x
// (height + 2 margin) pixels of ss_factor x ss_factor samples each. A buffer of another shape
// would be read out of bounds by the imaging pipeline, so it is refused (Veltra::Exception).
uint64_t vliBufferMargin(const RenderChannels& channels, const VliFileInfo& info);

// Adds the images, sample counts and render times of the given files into one .vli at
// out_path, keeping the first file's seed, scene path and scene data. The output is written
// to out_path + "_temp" and then renamed, so a failed merge leaves an older output as it was.
// Throws Veltra::Exception "Error while merging VLI files: " + the cause.
void mergeVliFiles(const std::vector<std::string>& paths, const std::string& out_path);
