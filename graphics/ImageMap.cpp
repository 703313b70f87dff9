/*
 * Stores texture pixels of four component types and samples, converts and resizes them. The
 * components lie interleaved in one array, row by row, and Traits turns one into a float: raw
 * gives the stored number and scale brings it to the map's unit range. Integer maps hold
 * gamma-encoded values and the others linear ones, so methods differ in whether they decode; those
 * that return linear values go through gamma. The sampling methods do not decode. Resizing and
 * blurring pass the work to helpers, some of them run by the task manager.
 */
#include "graphics/ImageMap.h"

#include "core/Exception.h"
#include "core/InStream.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "graphics/GaussianBlur.h"
#include "graphics/Image.h"
#include "graphics/ImageMapHalf.h"
#include "core/ImageSize.h"
#include "graphics/ResizeMidQualityTask.h"
#include "graphics/RowTasks.h"
#include "graphics/TiledSampling.h"
#include <algorithm>
#include <cmath>
#include <new>

// Starts as an empty map and lets resize do the work. Only here is a failed allocation turned into
// Veltra::Exception; a direct call of resize lets std::bad_alloc through.
template <class V, class Traits>
ImageMap<V, Traits>::ImageMap(size_t width_, size_t height_, size_t num_channels_)
:	width(0), height(0), num_channels(0), gamma(2.2f), half_texel_s(0), half_texel_t(0)
{
	try
	{
		resize(width_, height_, num_channels_);
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Failed to create image (memory allocation failure)");
	}
}

template <class V, class Traits>
ImageMap<V, Traits>::~ImageMap()
{}

// Updates the dimensions and the values derived from them, but not the storage, so callers must
// size data first. Half a texel is in texture coordinates: a width of 4 gives 0.125.
template <class V, class Traits>
void ImageMap<V, Traits>::setSize(size_t width_, size_t height_, size_t num_channels_)
{
	width = width_;
	height = height_;
	num_channels = num_channels_;
	half_texel_s = 0.5f / (float)width;
	half_texel_t = 0.5f / (float)height;
}

// Old pixel values are not preserved, so the caller has to fill the map.
template <class V, class Traits>
void ImageMap<V, Traits>::resize(size_t width_, size_t height_, size_t num_channels_)
{
	// Allocate first so that a failure leaves the map consistent.
	data.resizeNoCopy(ImageSize::checkedProduct(width_, height_, num_channels_));
	setSize(width_, height_, num_channels_);
}

// The components are not rearranged. If the width grows from 2 to 3 in a one-channel map, the
// value that was at (0, 1) is then found at (2, 0).
template <class V, class Traits>
void ImageMap<V, Traits>::resizeKeepingData(size_t width_, size_t height_, size_t num_channels_)
{
	data.resize(ImageSize::checkedProduct(width_, height_, num_channels_));
	setSize(width_, height_, num_channels_);
}

template <class V, class Traits>
bool ImageMap<V, Traits>::isSpectral() const
{
	// Only the first channel's name decides. The empty test must come first, because it guards the
	// access to element 0; compare accepts names shorter than ten characters and finds them
	// unequal.
	return !channel_names.empty() && channel_names[0].compare(0, 10, "wavelength") == 0;
}

template <class V, class Traits>
float ImageMap<V, Traits>::linearFromRaw(float raw) const
{
	// For integer maps the stored number is scaled first and then raised to gamma: a scaled value
	// of 0.5 becomes about 0.218 at gamma 2.2. Other maps are returned as they are.
	return Traits::is_integer ? std::pow(raw * Traits::scale, gamma) : raw;
}

// The colour is scaled but not decoded, so for integer maps it is still gamma-encoded; toImage
// does the decoding. With one or two channels the first is used as grey, and from three on the
// rest are ignored.
template <class V, class Traits>
Colour3f ImageMap<V, Traits>::pixelColour(uint64_t x, uint64_t y) const
{
	const V* p = getPixel(x, y);
	if(num_channels >= 3)
		return Colour3f(Traits::raw(p[0]) * Traits::scale, Traits::raw(p[1]) * Traits::scale, Traits::raw(p[2]) * Traits::scale);
	return Colour3f(Traits::raw(p[0]) * Traits::scale);
}

// Blends the four texels around (s, t) and leaves the result in stored units, so the caller
// applies scale. The weights add up to 1: a = 0.25 and b = 0.5 give 0.375, 0.125, 0.375 and 0.125.
// Channel c must be below the channel count, which is not checked.
template <class V, class Traits>
float ImageMap<V, Traits>::bilinearRaw(float s, float t, uint64_t c) const
{
	const BilinearFootprint f(s, t, width, height);
	const size_t N = num_channels;
	const V* d = data.data();
	return (1 - f.a) * (1 - f.b) * Traits::raw(d[(f.x0 + f.y0 * width) * N + c]) +
		f.a * (1 - f.b) * Traits::raw(d[(f.x1 + f.y0 * width) * N + c]) +
		(1 - f.a) * f.b * Traits::raw(d[(f.x0 + f.y1 * width) * N + c]) +
		f.a * f.b * Traits::raw(d[(f.x1 + f.y1 * width) * N + c]);
}

template <class V, class Traits>
Colour3f ImageMap<V, Traits>::sampleColourTiled(float s, float t) const
{
	const BilinearFootprint f(s, t, width, height);
	const size_t N = num_channels;
	const V* d = data.data();
	const V* p00 = d + (f.x0 + f.y0 * width) * N;
	const V* p10 = d + (f.x1 + f.y0 * width) * N;
	const V* p01 = d + (f.x0 + f.y1 * width) * N;
	const V* p11 = d + (f.x1 + f.y1 * width) * N;
	// The same weights as in bilinearRaw, worked out once and shared by the three channels instead
	// of once per channel.
	const float w00 = (1 - f.a) * (1 - f.b), w10 = f.a * (1 - f.b), w01 = (1 - f.a) * f.b, w11 = f.a * f.b;
	if(N >= 3)
	{
		float r[3];
		for(int c = 0; c < 3; ++c)
			r[c] = (w00 * Traits::raw(p00[c]) + w10 * Traits::raw(p10[c]) + w01 * Traits::raw(p01[c]) + w11 * Traits::raw(p11[c])) * Traits::scale;
		return Colour3f(r[0], r[1], r[2]);
	}
	// Grey, or grey with alpha: only the first channel is read.
	return Colour3f((w00 * Traits::raw(p00[0]) + w10 * Traits::raw(p10[0]) + w01 * Traits::raw(p01[0]) + w11 * Traits::raw(p11[0])) * Traits::scale);
}

template <class V, class Traits>
float ImageMap<V, Traits>::sampleChannelTiled(float s, float t, uint64_t channel) const
{
	return bilinearRaw(s, t, channel) * Traits::scale;
}

template <class V, class Traits>
float ImageMap<V, Traits>::sampleWithGradient(float s, float t, float& d_ds_out, float& d_dt_out) const
{
	const size_t W = width;
	const size_t N = num_channels;
	const V* d = data.data();
	// Texels are read from the first channel only, whatever the channel count.
	auto T = [&](size_t x, size_t y) { return Traits::raw(d[(x + y * W) * N]); };

	float d_ds, d_dt;
	const float value = sampleRawWithGradient(s, t, width, height, half_texel_s, half_texel_t, T, d_ds, d_dt);
	// The helper works on stored values. Scaling is linear, so value and both derivatives take the
	// same factor.
	d_ds_out = d_ds * Traits::scale;
	d_dt_out = d_dt * Traits::scale;
	return value * Traits::scale;
}

// Copies every N-th component, starting at c, without converting it. c must be below the channel
// count.
template <class V, class Traits>
Reference<ImageMap<V, Traits>> ImageMap<V, Traits>::extractChannel(size_t c) const
{
	Reference<ImageMap<V, Traits>> map = new ImageMap<V, Traits>(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	V* dst = map->getData();
	for(size_t i = 0; i < n; ++i)
		dst[i] = src[i * N + c];
	return map;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::extractAlpha() const
{
	// Channel N - 1 whatever hasAlpha says.
	return extractChannel(num_channels - 1);
}

// A map without alpha counts as opaque, and so does one with no pixels. The scan stops at the
// first pixel that is not full.
template <class V, class Traits>
bool ImageMap<V, Traits>::isAlphaAllOne() const
{
	if(!hasAlpha())
		return true;
	const size_t n = width * height;
	const size_t N = num_channels;
	const float full = Traits::raw(Traits::fullValue());
	const V* src = data.data();
	for(size_t i = 0; i < n; ++i)
		if(Traits::raw(src[i * N + N - 1]) != full)
			return false;
	return true;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::extractFirstChannel() const
{
	return extractChannel(0);
}

// Unlike extractFirstChannel, this decodes integer maps, so its float result is linear for all
// four component types.
template <class V, class Traits>
Reference<ImageMapFloat> ImageMap<V, Traits>::extractFirstChannelLinear() const
{
	Reference<ImageMapFloat> map = new ImageMapFloat(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	float* dst = map->getData();
	for(size_t i = 0; i < n; ++i)
		dst[i] = linearFromRaw(Traits::raw(src[i * N]));
	return map;
}

template <class V, class Traits>
Reference<Image> ImageMap<V, Traits>::toImage() const
{
	Reference<Image> im = new Image(width, height);
	for(size_t y = 0; y < height; ++y)
		for(size_t x = 0; x < width; ++x)
		{
			Colour3f c = pixelColour(x, y);
			// Colours from float and half maps are already linear, and applying gamma to them
			// would darken or brighten them wrongly.
			if(Traits::is_integer)
				c = Colour3f(std::pow(c.r, gamma), std::pow(c.g, gamma), std::pow(c.b, gamma));
			im->getPixel(x, y) = c;
		}
	return im;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::blurredLinearGreyscale(Veltra::TaskManager& task_manager) const
{
	Reference<ImageMapFloat> grey = new ImageMapFloat(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	float* dst = grey->getData();
	for(size_t i = 0; i < n; ++i)
	{
		const V* p = src + i * N;
		// The mean is taken of the stored values and decoded afterwards. A pure red pixel of an
		// integer map gives (1/3)^2.2, about 0.089, not the 0.333 that averaging linear colours
		// would give.
		const float mean_raw = (N >= 3) ? (Traits::raw(p[0]) + Traits::raw(p[1]) + Traits::raw(p[2])) * (1.0f / 3.0f) : Traits::raw(p[0]);
		dst[i] = linearFromRaw(mean_raw);
	}

	// The blur gets a separate target, and its size follows the longer side: 20 for a 2000 x 1000
	// map.
	Reference<ImageMapFloat> blurred = new ImageMapFloat(width, height, 1);
	gaussianBlurImageMapFloat(*grey, *blurred, 0.01f * (float)std::max(width, height), task_manager);
	return blurred;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::resizedToFloat(int target_size, bool& is_linear_out) const
{
	size_t n, m;
	// The final size n x m is worked out from the source size and target_size before the target
	// map is allocated.
	resizedToFloatSize(width, height, target_size, n, m);
	const size_t src_N = num_channels;
	const size_t dst_N = (src_N < 3) ? 1 : 3; // alpha and further channels are dropped

	Reference<ImageMapFloat> map = new ImageMapFloat(n, m, dst_N);
	const V* src = data.data();
	// fetch hands over unscaled values; scale is passed to the resize separately, so applying it
	// here as well would count it twice.
	auto fetch = [&](size_t x, size_t y, float* raw)
	{
		const V* p = src + (x + y * width) * src_N;
		for(size_t c = 0; c < dst_N; ++c)
			raw[c] = Traits::raw(p[c]);
	};
	tentResizeToFloat(width, height, n, m, dst_N, Traits::scale, fetch, map->getData());
	// The values of integer maps were scaled but not decoded, so they are reported as not linear
	// and the caller has to apply gamma.
	is_linear_out = !Traits::is_integer;
	return map;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const
{
	// Each channel of a spectral map is a wavelength and must be kept. Otherwise four channels
	// become three and two become one, which drops alpha.
	const size_t dst_N = isSpectral() ? num_channels : ((num_channels > 2) ? 3 : 1);
	Reference<ImageMap<V, Traits>> dest = new ImageMap<V, Traits>(new_width, new_height, dst_N);
	// Copied so that isSpectral gives the same answer for the result as for this map.
	dest->channel_names = channel_names;

	// The tasks hold plain pointers to both maps; dest is kept alive here until they finish.
	ImageMap<V, Traits>* dest_map = dest.getPointer();
	// Each task fills its own range of target rows, begin to end, and reads from this map, which
	// must not change meanwhile.
	runRowChunkTasks(task_manager, new_height, [&](int begin, int end) { return new ResizeMidQualityTask<V, Traits>(begin, end, this, dest_map); });
	return dest;
}

// The method bodies are in this file and not in the header, so a new component type needs its own
// line here or its users will not link.
template class ImageMap<float, FloatComponentValueTraits>;
template class ImageMap<uint8_t, UInt8ComponentValueTraits>;
template class ImageMap<uint16_t, UInt16ComponentValueTraits>;
template class ImageMap<half, HalfComponentValueTraits>;

// Reads the version, width, height and channel count as 32-bit values, then the floats. The
// version is tested before anything else is read, since the layout after it is known for version 1
// only.
void readFromStream(InStream& stream, ImageMapFloat& map)
{
	const uint32_t version = stream.readUInt32();
	if(version != 1)
		throw Veltra::Exception("Unknown version " + StringUtils::toString(version) + ", expected " + StringUtils::toString((uint32_t)1) + ".");
	const uint32_t w = stream.readUInt32();
	const uint32_t h = stream.readUInt32();
	const uint32_t N = stream.readUInt32();

	// A damaged stream must not make the map's size disagree with its storage.
	const uint64_t wh = (uint64_t)w * (uint64_t)h;
	// The product of two 32-bit sizes fits 64 bits, but the byte count wh * N * 4 may not. With w
	// = h = 2^31 and N = 1, wh is 2^62, one more than UINT64_MAX / 4, and is refused. The zero
	// test guards the division.
	if(N != 0 && wh > UINT64_MAX / 4 / N)
		throw Veltra::Exception("Invalid image dimensions " + StringUtils::toString(w) + " x " + StringUtils::toString(h) + " x " + StringUtils::toString(N) + ".");

	map.resizeKeepingData(w, h, N);
	// Four bytes per float go straight into the storage. The map has its new size by now, so if
	// reading throws, the old dimensions are gone.
	stream.readData(map.getData(), wh * N * 4);
}
