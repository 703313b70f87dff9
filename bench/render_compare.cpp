// Compares two saved renders (.vli) of one scene, for checking a change before and after: the
// sample counts, the mean of the first layer per sample (X, Y, Z) over the image and over a grid
// of regions, and whether the buffers are the same bit for bit.
//
// For an exact check render both with one thread, a fixed seed and a halt sample count, e.g.
//   veltra_console scene.vls -t 1 -seed 1 -haltspp 8 -vlio before.vli
// (one render thread stops at the halt count exactly, so the two renders take the same samples).
//
// Usage: render_compare A.vli B.vli [--grid N]   (N x N regions, default 4)
// Prints one line a script can read last:
//   render_compare: identical|different, samples A B, mean Y A B, max region difference R sigma
// (R: the largest difference of a region's mean Y between the two, in units of its standard
// error estimated from the pixels' spread). Exit status 0 when identical, 1 when not, 2 on errors.

#include "scene_io/VliFile.h"
#include "graphics/RenderChannels.h"
#include "core/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Image
{
	RenderChannels channels;
	VliFileInfo info;
};

// Per-sample first-layer component c of buffer pixel (x, y) of the image area (margin skipped).
double pixelValue(const Image& im, size_t x, size_t y, int c)
{
	const RenderChannels& ch = im.channels;
	const size_t margin = (ch.width / im.info.ss_factor - im.info.width) / 2 * im.info.ss_factor;
	const double per_pixel = im.info.num_samples / ((double)ch.width * (double)ch.height);
	return ch.frontData[((y + margin) * ch.width + x + margin) * ch.stride + (size_t)ch.layers[0].offset + (size_t)c] / per_pixel;
}

// Mean and standard error of the mean of Y over [x0, x1) x [y0, y1) of the image area.
void regionStats(const Image& im, size_t x0, size_t x1, size_t y0, size_t y1, double& mean, double& error)
{
	double s = 0, s2 = 0;
	size_t n = 0;
	for(size_t y = y0; y < y1; ++y)
		for(size_t x = x0; x < x1; ++x, ++n)
		{
			const double v = pixelValue(im, x, y, 1);
			s += v;
			s2 += v * v;
		}
	mean = n ? s / (double)n : 0;
	error = n > 1 ? std::sqrt(std::max(0.0, s2 / (double)n - mean * mean) / (double)(n - 1)) : 0;
}

} // namespace


int main(int argc, char** argv)
{
	if(argc < 3)
	{
		std::fprintf(stderr, "usage: render_compare A.vli B.vli [--grid N]\n");
		return 2;
	}
	int grid = 4;
	for(int i = 3; i + 1 < argc; i += 2)
		if(std::string(argv[i]) == "--grid")
			grid = std::max(1, std::atoi(argv[i + 1]));

	Image a, b;
	try
	{
		VliFile::read(argv[1], a.channels, a.info);
		VliFile::read(argv[2], b.channels, b.info);
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "render_compare: %s\n", e.what().c_str());
		return 2;
	}
	const RenderChannels &ca = a.channels, &cb = b.channels;
	if(ca.width != cb.width || ca.height != cb.height || ca.stride != cb.stride || a.info.width != b.info.width ||
		a.info.height != b.info.height || a.info.ss_factor != b.info.ss_factor || ca.layers.empty() || cb.layers.empty())
	{
		std::fprintf(stderr, "render_compare: the two images differ in size or layout\n");
		return 2;
	}

	const bool same_data = ca.frontData.size() == cb.frontData.size() &&
		std::memcmp(ca.frontData.data(), cb.frontData.data(), ca.frontData.size() * sizeof(float)) == 0;
	const bool identical = same_data && a.info.num_samples == b.info.num_samples;

	const size_t w = (size_t)a.info.width * a.info.ss_factor, h = (size_t)a.info.height * a.info.ss_factor;
	double mean_a, mean_b, err;
	regionStats(a, 0, w, 0, h, mean_a, err);
	regionStats(b, 0, w, 0, h, mean_b, err);
	std::printf("samples:       %.0f / %.0f\n", a.info.num_samples, b.info.num_samples);
	std::printf("render time:   %.3f s / %.3f s\n", a.info.render_time, b.info.render_time);
	std::printf("seed:          %d / %d\n", a.info.seed, b.info.seed);
	std::printf("mean Y:        %.8g / %.8g (ratio %.6f)\n", mean_a, mean_b, mean_b / mean_a);

	double worst = 0;
	for(int gy = 0; gy < grid; ++gy)
		for(int gx = 0; gx < grid; ++gx)
		{
			const size_t x0 = w * (size_t)gx / (size_t)grid, x1 = w * (size_t)(gx + 1) / (size_t)grid;
			const size_t y0 = h * (size_t)gy / (size_t)grid, y1 = h * (size_t)(gy + 1) / (size_t)grid;
			double ma, ea, mb, eb;
			regionStats(a, x0, x1, y0, y1, ma, ea);
			regionStats(b, x0, x1, y0, y1, mb, eb);
			const double sigma = std::sqrt(ea * ea + eb * eb);
			const double d = sigma > 0 ? std::fabs(ma - mb) / sigma : (ma == mb ? 0 : INFINITY);
			worst = std::max(worst, d);
			std::printf("region %d,%d:    %.8g / %.8g (%.2f sigma)\n", gx, gy, ma, mb, d);
		}
	std::printf("render_compare: %s, samples %.0f %.0f, mean Y %.8g %.8g, max region difference %.2f sigma\n",
		identical ? "identical" : "different", a.info.num_samples, b.info.num_samples, mean_a, mean_b, worst);
	return identical ? 0 : 1;
}
