#pragma once

#include "core/ThreadSafeRefCounted.h"
#include "graphics/Colour4f.h"
#include <cstddef>
#include <memory>

class Image;
class Image4f;
template <class V, class Traits> class ImageMap;
class FloatComponentValueTraits;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;
namespace Veltra { class TaskManager; }

namespace ImageResize
{

// Mitchell-Netravali resizing with a radially symmetric kernel. scale is destination size
// over source size (the same for both axes); dest must already have its size. Source pixel
// centres map to (x - dst_w/2) * ratio + src_w/2. Each output pixel is normalised by the
// weights that fell inside the source, so constant images stay constant up to the borders.

// Writes channels 0 .. N-1 of dest, N = src's channel count; returns at once for N outside
// 1..4 or an empty destination. dest needs at least N channels.
void resizeImageMapFloat(const ImageMapFloat& src, ImageMapFloat& dest, float scale, float B, float C, Veltra::TaskManager& task_manager);
// B = C = 0.33.
void resizeImage(const Image& src, Image& dest, float scale, Veltra::TaskManager& task_manager);
// All four components, alpha included.
void resizeImage4f(const Image4f& src, Image4f& dest, float scale, float B, float C, Veltra::TaskManager& task_manager);

// Filtered integer-ratio downsampling of the supersampled render image. Destination pixel
// (x, y) is the weighted sum of the (2r+1)^2 source pixels around (k(m + x), k(m + y)).
struct DownsampleImageParams
{
	const Colour4f* src_pixels;
	Colour4f* dst_pixels;
	const float* filter_weights; // (2 * filter_r + 1)^2, row-major
	int ss_factor;               // k, source pixels per destination pixel
	int margin;                  // m, destination-sized border of the source that is cropped
	int src_width;
	int src_height;
	int filter_r;                // half-width of the filter window in source pixels
	int dst_width;
	int dst_height;
};

void downsampleImage(Veltra::TaskManager& task_manager, const DownsampleImageParams& params, int num_dest_rows);

// The published Mitchell-Netravali cubic at distance x >= 0 (support [0, 2)).
float mitchellNetravaliKernel(float x, float B, float C);

} // namespace ImageResize
