// The denoiser behind denoise.h: a joint cross-bilateral filter.
//
// Per pixel p, the output is the weighted mean of the pixels q in a (2R+1)^2 window, with
//   w(p, q) = exp(-(|q - p|^2 / 2 sigma_s^2 + |n_p - n_q|^2 / sigma_n^2 + |a_p - a_q|^2 / sigma_a^2
//                   + |g_p - g_q|^2 / sigma_c^2))
// where n and a are the normal and albedo guides (absent terms drop out), and g is a 3x3 box
// prefilter (narrower at the border) of the log-compressed colour, log(1 + c) per channel
// (per channel, so colours of equal brightness but different hue stay apart). sigma_c follows
// the image's own noise level, estimated robustly (median of absolute second differences of g
// before prefiltering), so a noise-free image comes back as it was. With an albedo guide the
// colour is divided by the albedo before averaging and multiplied back after, so texture
// detail is kept exactly and only the (smooth) irradiance is filtered. Averaging happens in
// linear space so region means are kept.
//
// Execution: the image is cut into bands of whole 64-row tile rows, as many rows as
// "maxMemoryMB" allows. A band's working window holds the demodulated colour of its rows plus a
// halo of R + 1 rows on each side, taken from the unmodified input; the band's tiles are
// filtered in parallel into a band output buffer, and only then written to the output image.
// Rows of the halo that the next band needs are kept from the window, since the output
// (possibly the colour image itself) has overwritten them. Every output pixel is computed by
// one thread from unmodified input in a fixed order, so the result does not depend on the
// thread count or the band height.

#include "graphics/denoise/denoise.h"
#include "graphics/denoise/denoise_testing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>


namespace
{

const int RADIUS = 5;            // filter window radius, pixels
const int HALO = RADIUS + 1;     // rows of demodulated colour needed beyond a band (3x3 prefilter)
const int TILE = 64;             // tile edge, pixels
const float SIGMA_SPATIAL = 2.5f;
const float SIGMA_NORMAL = 0.1f;
const float SIGMA_ALBEDO = 0.1f;
const float SIGMA_COLOUR_PER_NOISE = 2.f; // sigma_c in units of the estimated per-pixel noise
const float MIN_ALBEDO = 1e-3f;           // demodulation floor: black albedo keeps colour as it is
const float MAX_EXPONENT = 30.f;          // weights below exp(-30) are skipped
// Below this per-pixel noise (log units, i.e. relative) the image counts as converged: pixels are
// copied as they are, since the 3x3 guide of a curved but noise-free image can pair a pixel with
// neighbours of slightly different value.
const float MIN_NOISE = 1e-5f;

// Noise histogram: |second difference| in log2 steps of 1/32 from 2^-30 to 2^10.
const int HIST_BINS_PER_OCTAVE = 32;
const int HIST_MIN_LOG2 = -30;
const int HIST_BINS = 40 * HIST_BINS_PER_OCTAVE;


struct SharedImage
{
	char* ptr = nullptr;
	OIDNFormat format = OIDN_FORMAT_UNDEFINED;
	size_t width = 0, height = 0;
	size_t pixel_stride = 0, row_stride = 0; // bytes

	bool bound() const { return ptr != nullptr; }
	float* pixel(size_t x, size_t y) const { return (float*)(ptr + y * row_stride + x * pixel_stride); }
};

} // namespace


struct OIDNDeviceImpl
{
	std::atomic<int> ref_count{1};
	std::mutex mutex; // guards the error state and the injected failure
	OIDNError error = OIDN_ERROR_NONE;
	std::string error_message;
	std::string reported_message; // what the last oidnGetDeviceError handed out
	int num_threads = 0;
	bool committed = false;

	OIDNError injected_error = OIDN_ERROR_NONE;
	std::string injected_message;

	void setError(OIDNError code, const std::string& message)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if(error == OIDN_ERROR_NONE)
		{
			error = code;
			error_message = message;
		}
	}

	size_t threadCount() const
	{
		if(num_threads > 0)
			return (size_t)num_threads;
		return std::max(1u, std::thread::hardware_concurrency());
	}
};


struct OIDNFilterImpl
{
	OIDNDeviceImpl* device = nullptr;
	bool light_map = false;
	SharedImage color, albedo, normal, output;
	bool hdr = true;
	int max_memory_mb = 6000;
	OIDNProgressMonitorFunction progress = nullptr;
	void* progress_user = nullptr;
	bool committed = false;
	std::atomic<size_t> peak_memory{0};
};


namespace
{

void retainDevice(OIDNDeviceImpl* d) { d->ref_count.fetch_add(1); }

void releaseDevice(OIDNDeviceImpl* d)
{
	if(d->ref_count.fetch_sub(1) == 1)
		delete d;
}


// Runs fn(i) for i in [0, n) on up to num_threads threads (the caller is one of them).
// fn must only write memory that belongs to item i.
template <class Fn>
void parallelFor(size_t num_threads, size_t n, const Fn& fn, const std::atomic<bool>* stop = nullptr)
{
	std::atomic<size_t> next{0};
	auto work = [&]() {
		for(;;)
		{
			if(stop && stop->load())
				return;
			const size_t i = next.fetch_add(1);
			if(i >= n)
				return;
			fn(i);
		}
	};
	const size_t extra = std::min(num_threads, n) > 0 ? std::min(num_threads, n) - 1 : 0;
	std::vector<std::thread> threads;
	threads.reserve(extra);
	for(size_t t = 0; t < extra; ++t)
		threads.emplace_back(work);
	work();
	for(std::thread& t : threads)
		t.join();
}


inline float guideValue(float e, bool hdr)
{
	return hdr ? std::log1p(std::max(0.f, e)) : e;
}


// One execution of a committed filter.
class Execution
{
public:
	Execution(OIDNFilterImpl& f_)
	:	f(f_), W(f_.color.width), H(f_.color.height),
		use_albedo(!f_.light_map && f_.albedo.bound()),
		use_normal(!f_.light_map && f_.normal.bound()),
		num_threads(f_.device->threadCount())
	{
		for(int dy = -RADIUS; dy <= RADIUS; ++dy)
			for(int dx = -RADIUS; dx <= RADIUS; ++dx)
				spatial[(dy + RADIUS) * (2 * RADIUS + 1) + dx + RADIUS] =
					(float)(dx * dx + dy * dy) / (2.f * SIGMA_SPATIAL * SIGMA_SPATIAL);
	}

	// Returns false when cancelled.
	bool run()
	{
		if(W == 0 || H == 0)
			return true;

		// Band height: whole tile rows, as many as the memory bound allows, at least one.
		const size_t row_window_bytes = W * 6 * sizeof(float); // demodulated colour + guide
		const size_t row_output_bytes = W * 3 * sizeof(float);
		const size_t hist_bytes = HIST_BINS * sizeof(uint32_t) + W * 3 * sizeof(float); // noise estimate
		const size_t limit = (size_t)f.max_memory_mb << 20;
		const size_t tile_rows = (H + TILE - 1) / TILE;
		size_t band_tile_rows = 1;
		while(band_tile_rows < tile_rows)
		{
			const size_t rows = std::min(H, (band_tile_rows + 1) * TILE);
			const size_t bytes = (rows + 2 * HALO) * row_window_bytes + rows * row_output_bytes + hist_bytes;
			if(bytes > limit)
				break;
			++band_tile_rows;
		}
		band_h = std::min(H, band_tile_rows * TILE);
		const size_t window_rows = std::min(H, band_h + 2 * HALO);

		std::vector<uint32_t> hist(HIST_BINS, 0);
		window_e.assign(window_rows * W * 3, 0.f);
		window_g.assign(window_rows * W * 3, 0.f);
		band_out.assign(band_h * W * 3, 0.f);
		const size_t bytes = hist.size() * sizeof(uint32_t) + (3 * W + window_e.size() + window_g.size() + band_out.size()) * sizeof(float);
		size_t peak = f.peak_memory.load();
		while(bytes > peak && !f.peak_memory.compare_exchange_weak(peak, bytes))
		{}

		const float noise = estimateNoise(hist);
		noise_free = noise < MIN_NOISE;
		sigma_c = SIGMA_COLOUR_PER_NOISE * noise;
		inv_sigma_c2 = sigma_c > 0 ? 1.f / (sigma_c * sigma_c) : 0.f;

		const size_t tiles_x = (W + TILE - 1) / TILE;
		const size_t total_tiles = tiles_x * tile_rows;
		size_t tiles_done = 0;
		std::mutex progress_mutex;
		std::atomic<bool> cancel{false};

		wy0 = 0;
		wy1 = 0;
		for(size_t y0 = 0; y0 < H; y0 += band_h)
		{
			const size_t y1 = std::min(H, y0 + band_h);
			fillWindow(y0, y1);

			const size_t band_tiles_y = (y1 - y0 + TILE - 1) / TILE;
			const size_t n = tiles_x * band_tiles_y;
			std::vector<unsigned char> done(n, 0);
			parallelFor(num_threads, n, [&](size_t t) {
				const size_t tx = t % tiles_x, ty = t / tiles_x;
				const size_t x0 = tx * TILE, ty0 = y0 + ty * TILE;
				filterTile(x0, std::min(W, x0 + TILE), ty0, std::min(y1, ty0 + TILE), y0);
				done[t] = 1;
				if(f.progress)
				{
					std::lock_guard<std::mutex> lock(progress_mutex);
					++tiles_done;
					if(!cancel.load() && !f.progress(f.progress_user, (double)tiles_done / (double)total_tiles))
						cancel.store(true);
				}
			}, &cancel);

			// Write the finished tiles; a cancelled band leaves the others untouched.
			for(size_t t = 0; t < n; ++t)
				if(done[t])
				{
					const size_t tx = t % tiles_x, ty = t / tiles_x;
					const size_t x0 = tx * TILE, x1 = std::min(W, x0 + TILE);
					const size_t ty0 = y0 + ty * TILE, ty1 = std::min(y1, ty0 + TILE);
					for(size_t y = ty0; y < ty1; ++y)
						for(size_t x = x0; x < x1; ++x)
						{
							const float* src = &band_out[((y - y0) * W + x) * 3];
							float* dst = f.output.pixel(x, y);
							dst[0] = src[0];
							dst[1] = src[1];
							dst[2] = src[2];
						}
				}
			if(cancel.load())
				return false;
		}
		return true;
	}

private:
	// Demodulated, cleaned colour of input pixel (x, y).
	inline void inputPixel(size_t x, size_t y, float* e) const
	{
		const float* c = f.color.pixel(x, y);
		for(int i = 0; i < 3; ++i)
			e[i] = std::isfinite(c[i]) ? c[i] : 0.f;
		if(use_albedo)
		{
			const float* a = f.albedo.pixel(x, y);
			for(int i = 0; i < 3; ++i)
				e[i] /= std::max(a[i], MIN_ALBEDO);
		}
	}

	// Per-pixel noise of the guide, from the median absolute second difference along rows
	// (zero for linear ramps, so smooth shading does not count as noise).
	float estimateNoise(std::vector<uint32_t>& hist) const
	{
		if(W < 3)
			return 0.f;
		std::vector<float> row(W * 3);
		uint64_t count = 0;
		for(size_t y = 0; y < H; ++y)
		{
			for(size_t x = 0; x < W; ++x)
			{
				float* e = &row[x * 3];
				inputPixel(x, y, e);
				for(int c = 0; c < 3; ++c)
					e[c] = guideValue(e[c], f.hdr);
			}
			for(size_t i = 3; i + 3 < 3 * W; ++i)
			{
				const float d = std::fabs(row[i - 3] - 2 * row[i] + row[i + 3]);
				int bin = 0;
				if(d > 0)
				{
					const float b = (std::log2(d) - (float)HIST_MIN_LOG2) * (float)HIST_BINS_PER_OCTAVE;
					bin = b <= 0 ? 0 : (b >= (float)(HIST_BINS - 1) ? HIST_BINS - 1 : 1 + (int)b);
				}
				++hist[std::min(bin, HIST_BINS - 1)];
				++count;
			}
		}
		uint64_t below = 0;
		int median_bin = 0;
		for(int b = 0; b < HIST_BINS; ++b)
		{
			below += hist[b];
			if(2 * below >= count)
			{
				median_bin = b;
				break;
			}
		}
		if(median_bin == 0)
			return 0.f;
		const float median = std::exp2((float)HIST_MIN_LOG2 + ((float)median_bin - 0.5f) / (float)HIST_BINS_PER_OCTAVE);
		// A Gaussian's median absolute value is 0.6745 sigma; the second difference of
		// independent noise has sqrt(6) times the per-pixel deviation.
		return median / (0.6745f * 2.4494897f);
	}

	// Loads the window of band [y0, y1): demodulated colour of rows [y0 - HALO, y1 + HALO) and
	// the prefiltered guide. Rows above y1 of the previous band may have been overwritten in
	// the image; they are moved over from the previous window.
	void fillWindow(size_t y0, size_t y1)
	{
		const size_t new_wy0 = y0 >= (size_t)HALO ? y0 - HALO : 0;
		const size_t new_wy1 = std::min(H, y1 + HALO);
		size_t first_new = new_wy0;
		if(wy1 > new_wy0)
		{
			std::memmove(window_e.data(), &window_e[(new_wy0 - wy0) * W * 3], (wy1 - new_wy0) * W * 3 * sizeof(float));
			first_new = wy1;
		}
		wy0 = new_wy0;
		wy1 = new_wy1;

		parallelFor(num_threads, wy1 - first_new, [&](size_t i) {
			const size_t y = first_new + i;
			float* e = &window_e[(y - wy0) * W * 3];
			for(size_t x = 0; x < W; ++x)
				inputPixel(x, y, e + 3 * x);
		});

		// Guide: mean of the log-compressed colour over the 3x3 box, shrunk symmetrically at
		// the image border (a one-sided box would shift the guide of a ramp by half a pixel and
		// pair up pixels of different values). The window's outermost rows are never read as
		// guide unless they are image rows, so they may stay unset.
		parallelFor(num_threads, wy1 - wy0, [&](size_t i) {
			const size_t y = wy0 + i;
			const size_t ey = std::min<size_t>(1, std::min(y, H - 1 - y));
			float* g = &window_g[(y - wy0) * W * 3];
			if(y - ey < wy0 || y + ey >= wy1)
			{
				std::fill(g, g + W * 3, 0.f);
				return;
			}
			for(size_t x = 0; x < W; ++x)
			{
				const size_t ex = std::min<size_t>(1, std::min(x, W - 1 - x));
				const float inv_n = 1.f / (float)((2 * ey + 1) * (2 * ex + 1));
				for(int c = 0; c < 3; ++c)
				{
					float sum = 0;
					for(size_t yy = y - ey; yy <= y + ey; ++yy)
						for(size_t xx = x - ex; xx <= x + ex; ++xx)
							sum += guideValue(window_e[((yy - wy0) * W + xx) * 3 + c], f.hdr);
					g[x * 3 + c] = sum * inv_n;
				}
			}
		});
	}

	void filterTile(size_t x0, size_t x1, size_t ty0, size_t ty1, size_t band_y0)
	{
		const int D = 2 * RADIUS + 1;
		for(size_t y = ty0; y < ty1; ++y)
		{
			const int qy0 = (int)std::max<int64_t>(0, (int64_t)y - RADIUS) - (int)y;
			const int qy1 = (int)std::min<int64_t>((int64_t)H - 1, (int64_t)y + RADIUS) - (int)y;
			for(size_t x = x0; x < x1; ++x)
			{
				const int qx0 = (int)std::max<int64_t>(0, (int64_t)x - RADIUS) - (int)x;
				const int qx1 = (int)std::min<int64_t>((int64_t)W - 1, (int64_t)x + RADIUS) - (int)x;
				const float* g_p = &window_g[((y - wy0) * W + x) * 3];
				const float* n_p = use_normal ? f.normal.pixel(x, y) : nullptr;
				const float* a_p = use_albedo ? f.albedo.pixel(x, y) : nullptr;
				float* out = &band_out[((y - band_y0) * W + x) * 3];
				if(noise_free)
				{
					const float* c = f.color.pixel(x, y);
					out[0] = c[0];
					out[1] = c[1];
					out[2] = c[2];
					continue;
				}

				float sum[3] = { 0, 0, 0 };
				float weight_sum = 0;
				for(int dy = qy0; dy <= qy1; ++dy)
				{
					const size_t qy = (size_t)((int64_t)y + dy);
					const float* e_row = &window_e[(qy - wy0) * W * 3];
					const float* g_row = &window_g[(qy - wy0) * W * 3];
					const float* s_row = &spatial[(dy + RADIUS) * D + RADIUS];
					for(int dx = qx0; dx <= qx1; ++dx)
					{
						const size_t qx = (size_t)((int64_t)x + dx);
						const float* g_q = g_row + 3 * qx;
						const float g0 = g_q[0] - g_p[0], g1 = g_q[1] - g_p[1], g2 = g_q[2] - g_p[2];
						const float dg2 = g0 * g0 + g1 * g1 + g2 * g2;
						float t = s_row[dx] + (dg2 == 0.f ? 0.f : (inv_sigma_c2 > 0 ? dg2 * inv_sigma_c2 : MAX_EXPONENT + 1));
						if(n_p)
						{
							const float* n_q = f.normal.pixel(qx, qy);
							const float d0 = n_q[0] - n_p[0], d1 = n_q[1] - n_p[1], d2 = n_q[2] - n_p[2];
							t += (d0 * d0 + d1 * d1 + d2 * d2) * (1.f / (SIGMA_NORMAL * SIGMA_NORMAL));
						}
						if(a_p)
						{
							const float* a_q = f.albedo.pixel(qx, qy);
							const float d0 = a_q[0] - a_p[0], d1 = a_q[1] - a_p[1], d2 = a_q[2] - a_p[2];
							t += (d0 * d0 + d1 * d1 + d2 * d2) * (1.f / (SIGMA_ALBEDO * SIGMA_ALBEDO));
						}
						if(t > MAX_EXPONENT)
							continue;
						const float w = std::exp(-t);
						const float* e_q = e_row + 3 * qx;
						sum[0] += w * e_q[0];
						sum[1] += w * e_q[1];
						sum[2] += w * e_q[2];
						weight_sum += w;
					}
				}
				// The centre pixel always has weight 1, so weight_sum >= 1.
				const float inv = 1.f / weight_sum;
				for(int i = 0; i < 3; ++i)
				{
					float v = sum[i] * inv;
					if(a_p)
						v *= std::max(a_p[i], MIN_ALBEDO);
					out[i] = v;
				}
			}
		}
	}

	OIDNFilterImpl& f;
	const size_t W, H;
	const bool use_albedo, use_normal;
	const size_t num_threads;
	float spatial[(2 * RADIUS + 1) * (2 * RADIUS + 1)];
	float sigma_c = 0, inv_sigma_c2 = 0;
	bool noise_free = false;
	size_t band_h = 0;
	size_t wy0 = 0, wy1 = 0; // rows held by the window
	std::vector<float> window_e, window_g, band_out;
};


SharedImage* imageByName(OIDNFilterImpl* f, const char* name)
{
	if(!name)
		return nullptr;
	if(std::strcmp(name, "color") == 0) return &f->color;
	if(std::strcmp(name, "albedo") == 0) return &f->albedo;
	if(std::strcmp(name, "normal") == 0) return &f->normal;
	if(std::strcmp(name, "output") == 0) return &f->output;
	return nullptr;
}

std::string quoted(const char* s) { return std::string("\"") + (s ? s : "(null)") + "\""; }

} // namespace


extern "C" {

OIDNDevice oidnNewDevice(OIDNDeviceType type)
{
	if(type != OIDN_DEVICE_TYPE_DEFAULT && type != OIDN_DEVICE_TYPE_CPU)
		return nullptr;
	try
	{
		return new OIDNDeviceImpl();
	}
	catch(const std::bad_alloc&)
	{
		return nullptr;
	}
}

void oidnSetDevice1i(OIDNDevice device, const char* name, int value)
{
	if(!device)
		return;
	if(name && std::strcmp(name, "numThreads") == 0)
	{
		if(value < 0)
			device->setError(OIDN_ERROR_INVALID_ARGUMENT, "numThreads must not be negative");
		else
		{
			device->num_threads = value;
			device->committed = false;
		}
	}
	else
		device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown device parameter " + quoted(name));
}

void oidnCommitDevice(OIDNDevice device)
{
	if(device)
		device->committed = true;
}

OIDNError oidnGetDeviceError(OIDNDevice device, const char** out_message)
{
	if(!device)
	{
		if(out_message)
			*out_message = "no device";
		return OIDN_ERROR_INVALID_ARGUMENT;
	}
	std::lock_guard<std::mutex> lock(device->mutex);
	const OIDNError code = device->error;
	device->reported_message = device->error_message;
	device->error = OIDN_ERROR_NONE;
	device->error_message.clear();
	if(out_message)
		*out_message = device->reported_message.c_str();
	return code;
}

void oidnReleaseDevice(OIDNDevice device)
{
	if(device)
		releaseDevice(device);
}

OIDNFilter oidnNewFilter(OIDNDevice device, const char* type)
{
	if(!device)
		return nullptr;
	if(!device->committed)
	{
		device->setError(OIDN_ERROR_INVALID_OPERATION, "the device must be committed before filters are made");
		return nullptr;
	}
	const bool rt = type && std::strcmp(type, "RT") == 0;
	const bool light_map = type && std::strcmp(type, "RTLightmap") == 0;
	if(!rt && !light_map)
	{
		device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown filter type " + quoted(type));
		return nullptr;
	}
	OIDNFilterImpl* f = new (std::nothrow) OIDNFilterImpl();
	if(!f)
	{
		device->setError(OIDN_ERROR_OUT_OF_MEMORY, "out of memory");
		return nullptr;
	}
	f->device = device;
	f->light_map = light_map;
	retainDevice(device);
	return f;
}

void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* ptr, OIDNFormat format,
	size_t width, size_t height, size_t byte_offset, size_t byte_pixel_stride, size_t byte_row_stride)
{
	if(!filter)
		return;
	SharedImage* image = imageByName(filter, name);
	if(!image)
	{
		filter->device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown image " + quoted(name));
		return;
	}
	const size_t pixel_stride = byte_pixel_stride ? byte_pixel_stride : 3 * sizeof(float);
	SharedImage im;
	im.ptr = ptr ? (char*)ptr + byte_offset : nullptr;
	im.format = format;
	im.width = width;
	im.height = height;
	im.pixel_stride = pixel_stride;
	im.row_stride = byte_row_stride ? byte_row_stride : pixel_stride * width;
	*image = im;
	filter->committed = false;
}

void oidnSetFilter1b(OIDNFilter filter, const char* name, bool value)
{
	if(!filter)
		return;
	if(name && std::strcmp(name, "hdr") == 0)
	{
		filter->hdr = value;
		filter->committed = false;
	}
	else
		filter->device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown boolean parameter " + quoted(name));
}

void oidnSetFilter1i(OIDNFilter filter, const char* name, int value)
{
	if(!filter)
		return;
	if(name && std::strcmp(name, "maxMemoryMB") == 0)
	{
		if(value < 0)
			filter->device->setError(OIDN_ERROR_INVALID_ARGUMENT, "maxMemoryMB must not be negative");
		else
		{
			filter->max_memory_mb = value;
			filter->committed = false;
		}
	}
	else
		filter->device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown integer parameter " + quoted(name));
}

int oidnGetFilter1i(OIDNFilter filter, const char* name)
{
	if(!filter)
		return 0;
	if(name && std::strcmp(name, "maxMemoryMB") == 0)
		return filter->max_memory_mb;
	filter->device->setError(OIDN_ERROR_INVALID_ARGUMENT, "unknown integer parameter " + quoted(name));
	return 0;
}

void oidnSetFilterProgressMonitorFunction(OIDNFilter filter, OIDNProgressMonitorFunction func, void* user_ptr)
{
	if(!filter)
		return;
	filter->progress = func;
	filter->progress_user = user_ptr;
}

void oidnCommitFilter(OIDNFilter filter)
{
	if(!filter)
		return;
	filter->committed = false;
	OIDNDeviceImpl* d = filter->device;
	if(!filter->color.bound())
		return d->setError(OIDN_ERROR_INVALID_OPERATION, "the \"color\" image is not set");
	if(!filter->output.bound())
		return d->setError(OIDN_ERROR_INVALID_OPERATION, "the \"output\" image is not set");
	const char* names[4] = { "color", "albedo", "normal", "output" };
	const SharedImage* images[4] = { &filter->color, &filter->albedo, &filter->normal, &filter->output };
	for(int i = 0; i < 4; ++i)
	{
		const SharedImage& im = *images[i];
		if(!im.bound())
			continue;
		if(im.format != OIDN_FORMAT_FLOAT3)
			return d->setError(OIDN_ERROR_INVALID_ARGUMENT, std::string("the \"") + names[i] + "\" image has an unsupported format (three floats expected)");
		if(im.pixel_stride < 3 * sizeof(float) || im.row_stride < im.pixel_stride * im.width)
			return d->setError(OIDN_ERROR_INVALID_ARGUMENT, std::string("the \"") + names[i] + "\" image has strides smaller than its pixels");
		if(im.width != filter->color.width || im.height != filter->color.height)
			return d->setError(OIDN_ERROR_INVALID_ARGUMENT, std::string("the \"") + names[i] + "\" image size differs from the \"color\" image size");
	}
	filter->committed = true;
}

void oidnExecuteFilter(OIDNFilter filter)
{
	if(!filter)
		return;
	OIDNDeviceImpl* d = filter->device;
	{
		std::unique_lock<std::mutex> lock(d->mutex);
		if(d->injected_error != OIDN_ERROR_NONE)
		{
			const OIDNError code = d->injected_error;
			const std::string message = d->injected_message;
			d->injected_error = OIDN_ERROR_NONE;
			lock.unlock();
			return d->setError(code, message);
		}
	}
	if(!filter->committed)
		return d->setError(OIDN_ERROR_INVALID_OPERATION, "the filter must be committed before it is executed");
	try
	{
		Execution execution(*filter);
		if(!execution.run())
			d->setError(OIDN_ERROR_CANCELLED, "execution was cancelled");
	}
	catch(const std::bad_alloc&)
	{
		d->setError(OIDN_ERROR_OUT_OF_MEMORY, "out of memory");
	}
	catch(const std::exception& e)
	{
		d->setError(OIDN_ERROR_UNKNOWN, e.what());
	}
}

size_t oidnGetFilterPeakMemoryBytes(OIDNFilter filter)
{
	return filter ? filter->peak_memory.load() : 0;
}

void oidnReleaseFilter(OIDNFilter filter)
{
	if(!filter)
		return;
	OIDNDeviceImpl* d = filter->device;
	delete filter;
	releaseDevice(d);
}

void oidnTestingFailNextExecute(OIDNDevice device, OIDNError code, const char* message)
{
	if(!device)
		return;
	std::lock_guard<std::mutex> lock(device->mutex);
	device->injected_error = code;
	device->injected_message = message ? message : "";
}

const void* oidnTestingGetFilterImage(OIDNFilter filter, const char* name)
{
	const SharedImage* image = filter ? imageByName(filter, name) : nullptr;
	return image ? image->ptr : nullptr;
}

const char* oidnTestingGetFilterType(OIDNFilter filter)
{
	return filter ? (filter->light_map ? "RTLightmap" : "RT") : nullptr;
}

} // extern "C"
