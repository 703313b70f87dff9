#pragma once

// Reading rendered .vli files in tests: region means of the first layer as linear sRGB, and the
// render a program kept after its final save failed.

#include "graphics/RenderChannels.h"
#include "scene_io/VliFile.h"

#include <cmath>
#include <cstddef>
#include <string>

struct Vli
{
	RenderChannels channels;
	VliFileInfo info;

	explicit Vli(const std::string& path) { VliFile::read(path, channels, info); }

	// Mean linear sRGB per sample (the buffer holds sums; from the first layer's XYZ) over image
	// pixels [x0, x1) x [y0, y1) given as fractions of the image, rows from the top.
	void meanRGB(double x0, double x1, double y0, double y1, double rgb[3]) const
	{
		const size_t margin = (channels.width / info.ss_factor - info.width) / 2 * info.ss_factor;
		const size_t w = info.width * info.ss_factor, h = info.height * info.ss_factor;
		const int off = channels.layers[0].offset;
		double xyz[3] = { 0, 0, 0 };
		size_t n = 0;
		for(size_t y = (size_t)(y0 * h); y < (size_t)(y1 * h); ++y)
			for(size_t x = (size_t)(x0 * w); x < (size_t)(x1 * w); ++x, ++n)
				for(int c = 0; c < 3; ++c)
					xyz[c] += channels.frontData[((y + margin) * channels.width + x + margin) * channels.stride + off + c];
		const double samples_per_buffer_pixel = info.num_samples / ((double)channels.width * (double)channels.height);
		for(int c = 0; c < 3; ++c)
			xyz[c] /= (double)n * samples_per_buffer_pixel;
		rgb[0] = 3.2406 * xyz[0] - 1.5372 * xyz[1] - 0.4986 * xyz[2];
		rgb[1] = -0.9689 * xyz[0] + 1.8758 * xyz[1] + 0.0415 * xyz[2];
		rgb[2] = 0.0557 * xyz[0] - 0.2040 * xyz[1] + 1.0570 * xyz[2];
	}

	// Sum of the alpha channel over the whole buffer.
	double alphaSum() const
	{
		double sum = 0;
		for(size_t p = 0; p < (size_t)channels.width * channels.height; ++p)
			sum += channels.frontData[p * channels.stride + (size_t)channels.alpha.offset];
		return sum;
	}

	bool allFinite() const
	{
		for(size_t i = 0; i < channels.frontData.size(); ++i)
			if(!std::isfinite(channels.frontData[i]))
				return false;
		return true;
	}
};

// The path named by "The render was saved to '<path>' instead." in a program's standard error,
// empty when the line is not there.
inline std::string keptRenderPath(const std::string& err)
{
	const std::string said = "The render was saved to '";
	const size_t at = err.find(said);
	if(at == std::string::npos)
		return std::string();
	const size_t start = at + said.size();
	return err.substr(start, err.find('\'', start) - start);
}
