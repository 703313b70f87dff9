#include "graphics/ImageMap.h"

#include "core/Exception.h"
#include "core/InStream.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "graphics/GaussianBlur.h"
#include "graphics/Image.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/ResizeMidQualityTask.h"
#include <algorithm>
#include <cmath>
#include <new>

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

static size_t checkedElemCount(size_t w, size_t h, size_t n)
{
	if(w != 0 && h > SIZE_MAX / w)
		throw std::bad_alloc();
	const size_t wh = w * h;
	if(n != 0 && wh > SIZE_MAX / n)
		throw std::bad_alloc();
	return wh * n;
}

template <class V, class Traits>
void ImageMap<V, Traits>::setSize(size_t width_, size_t height_, size_t num_channels_)
{
	width = width_;
	height = height_;
	num_channels = num_channels_;
	half_texel_s = 0.5f / (float)width;
	half_texel_t = 0.5f / (float)height;
}

template <class V, class Traits>
void ImageMap<V, Traits>::resize(size_t width_, size_t height_, size_t num_channels_)
{
	// Allocate first so that a failure leaves the map consistent.
	data.resizeNoCopy(checkedElemCount(width_, height_, num_channels_));
	setSize(width_, height_, num_channels_);
}

template <class V, class Traits>
void ImageMap<V, Traits>::resizeKeepingData(size_t width_, size_t height_, size_t num_channels_)
{
	data.resize(checkedElemCount(width_, height_, num_channels_));
	setSize(width_, height_, num_channels_);
}

template <class V, class Traits>
bool ImageMap<V, Traits>::isSpectral() const
{
	return !channel_names.empty() && channel_names[0].compare(0, 10, "wavelength") == 0;
}

template <class V, class Traits>
Colour3f ImageMap<V, Traits>::pixelColour(uint64_t x, uint64_t y) const
{
	const V* p = getPixel(x, y);
	if(num_channels >= 3)
		return Colour3f(Traits::raw(p[0]) * Traits::scale, Traits::raw(p[1]) * Traits::scale, Traits::raw(p[2]) * Traits::scale);
	return Colour3f(Traits::raw(p[0]) * Traits::scale);
}

namespace
{
// Texel indices and weights of a tiled bilinear sample at (s, t); texel (x, y) is met exactly
// at u = x, v = y, t is flipped, and the far neighbours wrap to the first column and row.
struct BilinearFootprint
{
	size_t x0, y0, x1, y1;
	float a, b;

	BilinearFootprint(float s, float t, size_t W, size_t H)
	{
		const float u = (s - std::floor(s)) * (float)W;
		const float v = (-t - std::floor(-t)) * (float)H;
		const int i = std::max(0, (int)u);
		const int j = std::max(0, (int)v);
		x0 = std::min((size_t)i, W - 1);
		y0 = std::min((size_t)j, H - 1);
		x1 = ((size_t)i + 1 < W) ? (size_t)i + 1 : 0;
		y1 = ((size_t)j + 1 < H) ? (size_t)j + 1 : 0;
		a = u - (float)x0;
		b = v - (float)y0;
	}
};
}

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
	const float w00 = (1 - f.a) * (1 - f.b), w10 = f.a * (1 - f.b), w01 = (1 - f.a) * f.b, w11 = f.a * f.b;
	if(N >= 3)
	{
		float r[3];
		for(int c = 0; c < 3; ++c)
			r[c] = (w00 * Traits::raw(p00[c]) + w10 * Traits::raw(p10[c]) + w01 * Traits::raw(p01[c]) + w11 * Traits::raw(p11[c])) * Traits::scale;
		return Colour3f(r[0], r[1], r[2]);
	}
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
	const size_t H = height;
	const size_t N = num_channels;
	const V* d = data.data();

	// Shift by half a texel so that texel centres fall on integers.
	const float su = s - half_texel_s;
	const float tv = -t - half_texel_t;
	const float u = (su - std::floor(su)) * (float)W;
	const float v = (tv - std::floor(tv)) * (float)H;

	const size_t x0 = std::min((size_t)std::floor(u), W - 1);
	const size_t y0 = std::min((size_t)std::floor(v), H - 1);
	const size_t x1 = (x0 + 1 < W) ? x0 + 1 : 0;
	const size_t x2 = (x1 + 1 < W) ? x1 + 1 : 0;
	const size_t y1 = (y0 + 1 < H) ? y0 + 1 : 0;
	const size_t y2 = (y1 + 1 < H) ? y1 + 1 : 0;

	const float fx = u - (float)x0;
	const float fy = v - (float)y0;
	const float gx = fx + 0.5f;
	const float gy = fy + 0.5f;

	size_t ca, cb, ra, rb; // column pair and row pair
	float wca, wcb, wra, wrb;
	if(gx < 1) { ca = x0; cb = x1; wca = 1 - gx; wcb = gx; }
	else { ca = x1; cb = x2; wca = 2 - gx; wcb = gx - 1; }
	if(gy < 1) { ra = y0; rb = y1; wra = 1 - gy; wrb = gy; }
	else { ra = y1; rb = y2; wra = 2 - gy; wrb = gy - 1; }

	auto T = [&](size_t x, size_t y) { return Traits::raw(d[(x + y * W) * N]); };

	const float value = wra * (wca * T(ca, ra) + wcb * T(cb, ra)) + wrb * (wca * T(ca, rb) + wcb * T(cb, rb));

	// Forward differences lie half-way between texels; interpolate them bilinearly.
	auto xdiff = [&](size_t y) { return (1 - fx) * (T(x1, y) - T(x0, y)) + fx * (T(x2, y) - T(x1, y)); };
	auto ydiff = [&](size_t x) { return (1 - fy) * (T(x, y1) - T(x, y0)) + fy * (T(x, y2) - T(x, y1)); };

	const float d_ds = (wra * xdiff(ra) + wrb * xdiff(rb)) * (float)W;
	const float d_dt = (wca * ydiff(ca) + wcb * ydiff(cb)) * -(float)H;

	d_ds_out = d_ds * Traits::scale;
	d_dt_out = d_dt * Traits::scale;
	return value * Traits::scale;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::extractAlpha() const
{
	Reference<ImageMap<V, Traits>> map = new ImageMap<V, Traits>(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	V* dst = map->getData();
	for(size_t i = 0; i < n; ++i)
		dst[i] = src[i * N + N - 1];
	return map;
}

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
	Reference<ImageMap<V, Traits>> map = new ImageMap<V, Traits>(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	V* dst = map->getData();
	for(size_t i = 0; i < n; ++i)
		dst[i] = src[i * N];
	return map;
}

template <class V, class Traits>
Reference<ImageMapFloat> ImageMap<V, Traits>::extractFirstChannelLinear() const
{
	Reference<ImageMapFloat> map = new ImageMapFloat(width, height, 1);
	const size_t n = width * height;
	const size_t N = num_channels;
	const V* src = data.data();
	float* dst = map->getData();
	for(size_t i = 0; i < n; ++i)
	{
		const float v = Traits::raw(src[i * N]) * Traits::scale;
		dst[i] = Traits::is_integer ? std::pow(v, gamma) : v;
	}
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
		const float mean_raw = (N >= 3) ? (Traits::raw(p[0]) + Traits::raw(p[1]) + Traits::raw(p[2])) * (1.0f / 3.0f) : Traits::raw(p[0]);
		dst[i] = Traits::is_integer ? std::pow(mean_raw * Traits::scale, gamma) : mean_raw;
	}

	Reference<ImageMapFloat> blurred = new ImageMapFloat(width, height, 1);
	gaussianBlurImageMapFloat(*grey, *blurred, 0.01f * (float)std::max(width, height), task_manager);
	return blurred;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::resizedToFloat(int target_size, bool& is_linear_out) const
{
	size_t n, m;
	if(width < height)
	{
		m = (size_t)target_size;
		n = (size_t)((float)width * (float)target_size / (float)height);
	}
	else
	{
		n = (size_t)target_size;
		m = (size_t)((float)height * (float)target_size / (float)width);
	}
	// A very thin map must not shrink to nothing along its short side.
	n = std::max<size_t>(n, 1);
	m = std::max<size_t>(m, 1);

	const float f = (float)width / (float)n; // source texels per destination texel, both axes
	const float S = std::max(f, 1.0f);
	const float h = 1.0f / S;
	const size_t src_N = num_channels;
	const size_t dst_N = (src_N < 3) ? 1 : 3;

	Reference<ImageMapFloat> map = new ImageMapFloat(n, m, dst_N);
	const V* src = data.data();
	for(size_t i = 0; i < m; ++i)
	{
		const float cy = (float)i * f;
		const int64_t k_begin = std::max<int64_t>(0, (int64_t)(cy - (S - 1)));
		const int64_t k_end = std::min<int64_t>((int64_t)(cy + S + 1), (int64_t)height);
		for(size_t j = 0; j < n; ++j)
		{
			const float cx = (float)j * f;
			const int64_t l_begin = std::max<int64_t>(0, (int64_t)(cx - (S - 1)));
			const int64_t l_end = std::min<int64_t>((int64_t)(cx + S + 1), (int64_t)width);

			float sum[3] = {0, 0, 0};
			float weight_sum = 0;
			for(int64_t k = k_begin; k < k_end; ++k)
			{
				const float wy = std::max(0.0f, 1.0f - std::fabs((float)k - cy) * h);
				if(wy == 0)
					continue;
				for(int64_t l = l_begin; l < l_end; ++l)
				{
					const float w = wy * std::max(0.0f, 1.0f - std::fabs((float)l - cx) * h);
					const V* p = src + ((size_t)l + (size_t)k * width) * src_N;
					for(size_t c = 0; c < dst_N; ++c)
						sum[c] += w * Traits::raw(p[c]);
					weight_sum += w;
				}
			}
			const float norm = (weight_sum > 0) ? Traits::scale / weight_sum : 0.0f;
			float* out = map->getPixel(j, i);
			for(size_t c = 0; c < dst_N; ++c)
				out[c] = sum[c] * norm;
		}
	}
	is_linear_out = !Traits::is_integer;
	return map;
}

template <class V, class Traits>
Reference<Map2D> ImageMap<V, Traits>::resizeMidQuality(int new_width, int new_height, Veltra::TaskManager& task_manager) const
{
	const size_t dst_N = isSpectral() ? num_channels : ((num_channels > 2) ? 3 : 1);
	Reference<ImageMap<V, Traits>> dest = new ImageMap<V, Traits>(new_width, new_height, dst_N);
	dest->channel_names = channel_names;

	const int h = new_height;
	const int num_tasks = std::max(1, (int)std::min<size_t>((size_t)h, task_manager.getNumThreads()));
	const int rows_per_task = (h + num_tasks - 1) / num_tasks;
	for(int k = 0; k < num_tasks; ++k)
	{
		const int begin = std::min(h, k * rows_per_task);
		const int end = std::min(h, (k + 1) * rows_per_task);
		if(begin < end)
			task_manager.addTask(new ResizeMidQualityTask<V, Traits>(begin, end, this, dest.getPointer()));
	}
	task_manager.waitForTasksToComplete();
	return dest;
}

template class ImageMap<float, FloatComponentValueTraits>;
template class ImageMap<uint8_t, UInt8ComponentValueTraits>;
template class ImageMap<uint16_t, UInt16ComponentValueTraits>;
template class ImageMap<half, HalfComponentValueTraits>;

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
	if(N != 0 && wh > UINT64_MAX / 4 / N)
		throw Veltra::Exception("Invalid image dimensions " + StringUtils::toString(w) + " x " + StringUtils::toString(h) + " x " + StringUtils::toString(N) + ".");

	map.resizeKeepingData(w, h, N);
	stream.readData(map.getData(), wh * N * 4);
}
