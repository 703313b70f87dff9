#include "graphics/ImageResize.h"

#include "core/TaskManager.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/ResizeMidQualityTask.h"
#include "graphics/RowTasks.h"
#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <type_traits>
#include <vector>

float ImageResize::mitchellNetravaliKernel(float x, float B, float C)
{
	if(x < 1.0f)
		return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) * (1.0f / 6);
	if(x < 2.0f)
		return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) * (1.0f / 6);
	return 0.0f;
}

namespace
{

// Shared record of one Mitchell-Netravali resize. A source pixel is N floats, N the channel
// count the rows are resized with; destination pixel (x, y) starts at float (x + y * dst_w) * dst_stride.
struct MNResizeParams
{
	const float* src;
	int src_w, src_h;
	float* dst;
	size_t dst_stride;
	int dst_w, dst_h;
	float ratio;        // source pixels per destination pixel
	float kernel_scale; // 1 / max(ratio, 1)
	int radius;         // ceil(2 * max(ratio, 1))
	float B, C;
	float norm;         // 1 / kernel sum over the reference lattice; used when a window is empty

	// The seven coefficients of the cubic, computed once.
	float a3, a2, a0, b3, b2, b1, b0;

	void init(float scale, float B_, float C_)
	{
		B = B_;
		C = C_;
		a3 = (12 - 9 * B - 6 * C) / 6; a2 = (-18 + 12 * B + 6 * C) / 6; a0 = (6 - 2 * B) / 6;
		b3 = (-B - 6 * C) / 6; b2 = (6 * B + 30 * C) / 6; b1 = (-12 * B - 48 * C) / 6; b0 = (8 * B + 24 * C) / 6;

		ratio = 1.0f / scale;
		const float d = std::max(ratio, 1.0f);
		kernel_scale = 1.0f / d;
		radius = (int)std::ceil(2.0f * d);

		float sum = 0;
		for(int j = 1 - radius; j <= radius; ++j)
			for(int i = 1 - radius; i <= radius; ++i)
				sum += kernel(std::sqrt((float)(i * i + j * j)) * kernel_scale);
		norm = 1.0f / sum;
	}

	float kernel(float x) const
	{
		if(x < 1.0f)
			return (a3 * x + a2) * x * x + a0;
		if(x < 2.0f)
			return ((b3 * x + b2) * x + b1) * x + b0;
		return 0.0f;
	}
};

// The kernel weighing four neighbouring source columns at once, without branches.
struct MNKernel4
{
	__m128 a3, a2, a0, b3, b2, b1, b0, scale;
	__m128i lanes; // 0, 1, 2, 3

	explicit MNKernel4(const MNResizeParams& p)
		: a3(_mm_set1_ps(p.a3)), a2(_mm_set1_ps(p.a2)), a0(_mm_set1_ps(p.a0)), b3(_mm_set1_ps(p.b3)), b2(_mm_set1_ps(p.b2)),
		  b1(_mm_set1_ps(p.b1)), b0(_mm_set1_ps(p.b0)), scale(_mm_set1_ps(p.kernel_scale)), lanes(_mm_setr_epi32(0, 1, 2, 3))
	{}

	// dx^2 of source columns i .. i + 3 from the sample point at column sx; +inf in the lanes
	// from m on, which lie beyond the window and so get weight 0.
	__m128 squaredColumnDistances(int i, __m128 sx, int m) const
	{
		const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i), lanes)), sx);
		const __m128 inside = _mm_castsi128_ps(_mm_cmplt_epi32(lanes, _mm_set1_epi32(m)));
		return _mm_or_ps(_mm_and_ps(inside, _mm_mul_ps(dx, dx)), _mm_andnot_ps(inside, _mm_set1_ps(INFINITY)));
	}

	// The weights at squared distances r2 = dx^2 + dy^2: the same float operations as
	// MNResizeParams::kernel(std::sqrt(r2) * kernel_scale).
	__m128 weights(__m128 r2) const
	{
		// r2 is never negative, so the SSE square root stands in for std::sqrt.
		const __m128 x = _mm_mul_ps(_mm_sqrt_ps(r2), scale);
		const __m128 inner = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(a3, x), a2), x), x), a0);
		const __m128 outer = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(b3, x), b2), x), b1), x), b0);
		// x < 1: the inner piece, 1 <= x < 2: the outer one, beyond (or NaN): 0.
		const __m128 below1 = _mm_cmplt_ps(x, _mm_set1_ps(1.0f));
		const __m128 below2 = _mm_cmplt_ps(x, _mm_set1_ps(2.0f));
		return _mm_or_ps(_mm_and_ps(below1, inner), _mm_andnot_ps(below1, _mm_and_ps(below2, outer)));
	}
};

// The first m <= 4 floats at p, zeros after them; reads nothing beyond p[m - 1].
inline __m128 loadFirst(const float* p, int m)
{
	if(m == 4)
		return _mm_loadu_ps(p);
	alignas(16) float v[4] = {};
	for(int k = 0; k < m; ++k)
		v[k] = p[k];
	return _mm_load_ps(v);
}

// (int)std::floor(v) for v inside the int range, in a few instructions.
inline int floorToInt(float v)
{
	const int i = (int)v;
	return i - (v < (float)i);
}

inline float horizontalSum(__m128 v)
{
	const __m128 s = _mm_add_ps(v, _mm_movehl_ps(v, v));
	return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
}

// The weighted sum of one window. N = 1: lane l sums the window columns l, l + 4, ...;
// N = 4: lane c sums channel c; N = 2, 3 sum into sum[].
template <int N>
struct MNWindowSum
{
	__m128 sum4 = _mm_setzero_ps(), weight_sum4 = _mm_setzero_ps();
	float sum[N] = {};

	// Adds the m <= 4 pixels of N floats at px with weights w (0 in the lanes from m on).
	void add(__m128 w, const float* px, int m)
	{
		weight_sum4 = _mm_add_ps(weight_sum4, w);
		if constexpr(N == 1)
			sum4 = _mm_add_ps(sum4, _mm_mul_ps(w, loadFirst(px, m)));
		else if constexpr(N == 4)
		{
			if(m == 4)
			{
				sum4 = _mm_add_ps(sum4, _mm_mul_ps(_mm_shuffle_ps(w, w, 0x00), _mm_loadu_ps(px)));
				sum4 = _mm_add_ps(sum4, _mm_mul_ps(_mm_shuffle_ps(w, w, 0x55), _mm_loadu_ps(px + 4)));
				sum4 = _mm_add_ps(sum4, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xaa), _mm_loadu_ps(px + 8)));
				sum4 = _mm_add_ps(sum4, _mm_mul_ps(_mm_shuffle_ps(w, w, 0xff), _mm_loadu_ps(px + 12)));
			}
			else
			{
				alignas(16) float wl[4];
				_mm_store_ps(wl, w);
				for(int l = 0; l < m; ++l)
					sum4 = _mm_add_ps(sum4, _mm_mul_ps(_mm_set1_ps(wl[l]), _mm_loadu_ps(px + 4 * l)));
			}
		}
		else
		{
			alignas(16) float wl[4];
			_mm_store_ps(wl, w);
			for(int l = 0; l < m; ++l)
				for(int c = 0; c < N; ++c)
					sum[c] += wl[l] * px[N * l + c];
		}
	}

	// Normalises by the weights that fell inside the source, so that a border pixel whose
	// window is clipped keeps the level of the interior.
	void write(float* out, float norm) const
	{
		const float weight_sum = horizontalSum(weight_sum4);
		const float scale = (weight_sum > 1e-6f) ? 1.0f / weight_sum : norm;
		if constexpr(N == 1)
			out[0] = horizontalSum(sum4) * scale;
		else if constexpr(N == 4)
			_mm_storeu_ps(out, _mm_mul_ps(sum4, _mm_set1_ps(scale)));
		else
			for(int c = 0; c < N; ++c)
				out[c] = sum[c] * scale;
	}
};

// Where a destination column's window lies in the source, found once for all rows.
struct MNColumn
{
	__m128 dx2;  // R = 2 and whole: dx^2 of the window's four columns
	float sx;    // the sample point
	int i0, i1;  // the window's columns inside the source; i0 > i1 when none are
	bool whole;  // R = 2 and all four columns inside the source
};

// Window columns weighed per pass over the window's rows; their dx^2 are kept on the stack.
constexpr int MN_COLUMN_BLOCK = 64;

// Destination rows first_row, first_row + row_step, ... Each window's weights are those of
// MNResizeParams::kernel to the bit; only the order of the additions differs from a plain loop.
template <int N>
void mnResizeRows(const MNResizeParams& p, int first_row, int row_step)
{
	const MNKernel4 kernel(p);
	const int R = p.radius;
	// Once per task, before the rows: the loops below allocate nothing.
	std::vector<MNColumn> columns(p.dst_w);
	for(int x = 0; x < p.dst_w; ++x)
	{
		MNColumn& col = columns[x];
		col.sx = ((float)x - (float)p.dst_w / 2) * p.ratio + (float)p.src_w / 2;
		const int fx = floorToInt(col.sx);
		col.i0 = std::max(fx - R + 1, 0);
		col.i1 = std::min(fx + R, p.src_w - 1);
		col.whole = R == 2 && col.i0 == fx - 1 && col.i1 == fx + 2;
		col.dx2 = col.whole ? kernel.squaredColumnDistances(col.i0, _mm_set1_ps(col.sx), 4) : _mm_setzero_ps();
	}

	for(int y = first_row; y < p.dst_h; y += row_step)
	{
		const float sy = ((float)y - (float)p.dst_h / 2) * p.ratio + (float)p.src_h / 2;
		const int fy = floorToInt(sy);
		const int j0 = std::max(fy - R + 1, 0);
		const int j1 = std::min(fy + R, p.src_h - 1);

		// R = 2 (upscaling): dy^2 and the source rows of the 4 x 4 window, when all four rows
		// are inside the source.
		const bool rows_whole = R == 2 && j0 == fy - 1 && j1 == fy + 2;
		__m128 dy2_4[4];
		const float* rows_4[4];
		for(int k = 0; rows_whole && k < 4; ++k)
		{
			const float dy = (float)(j0 + k) - sy;
			dy2_4[k] = _mm_set1_ps(dy * dy);
			rows_4[k] = p.src + (size_t)(j0 + k) * p.src_w * N;
		}

		float* out = p.dst + (size_t)y * p.dst_w * p.dst_stride;
		for(int x = 0; x < p.dst_w; ++x, out += p.dst_stride)
		{
			const MNColumn& col = columns[x];
			if(col.i0 > col.i1 || j0 > j1)
			{
				// No source pixel: the sum 0 scaled by the lattice norm.
				for(int c = 0; c < N; ++c)
					out[c] = 0.0f * p.norm;
				continue;
			}

			MNWindowSum<N> window;
			if(rows_whole && col.whole)
			{
#pragma GCC unroll 4
				for(int k = 0; k < 4; ++k)
					window.add(kernel.weights(_mm_add_ps(col.dx2, dy2_4[k])), rows_4[k] + (size_t)col.i0 * N, 4);
				window.write(out, p.norm);
				continue;
			}

			// Any window: four columns at a time, in blocks of columns.
			const __m128 sx4 = _mm_set1_ps(col.sx);
			for(int b = col.i0; b <= col.i1; b += MN_COLUMN_BLOCK)
			{
				const int n = std::min(col.i1 - b + 1, MN_COLUMN_BLOCK); // columns of this block
				alignas(16) float dx2[MN_COLUMN_BLOCK];
				for(int q = 0; q < n; q += 4)
					_mm_store_ps(dx2 + q, kernel.squaredColumnDistances(b + q, sx4, n - q));

				for(int j = j0; j <= j1; ++j)
				{
					const float dy = (float)j - sy;
					const __m128 dy2 = _mm_set1_ps(dy * dy);
					const float* row = p.src + ((size_t)j * p.src_w + b) * N;
					int q = 0;
					for(; q + 4 <= n; q += 4)
						window.add(kernel.weights(_mm_add_ps(_mm_load_ps(dx2 + q), dy2)), row + (size_t)q * N, 4);
					if(q < n)
						window.add(kernel.weights(_mm_add_ps(_mm_load_ps(dx2 + q), dy2)), row + (size_t)q * N, n - q);
				}
			}
			window.write(out, p.norm);
		}
	}
}

template <int N>
class ResizeImageMapFloatTask : public Veltra::Task
{
public:
	ResizeImageMapFloatTask(const MNResizeParams* p, int i, int h, int n) : params(p), task_index(i), dst_height(h), num_tasks(n) {}
	void run(size_t thread_index) override { mnResizeRows<N>(*params, task_index, num_tasks); }

	const MNResizeParams* params;
	int task_index, dst_height, num_tasks;
};

template <class ImageType>
class ResizeImageTask : public Veltra::Task
{
public:
	static constexpr int N = std::is_same<ImageType, Image4f>::value ? 4 : 3;

	ResizeImageTask(const MNResizeParams* p, int i, int h, int n) : params(p), task_index(i), dst_height(h), num_tasks(n) {}
	void run(size_t thread_index) override { mnResizeRows<N>(*params, task_index, num_tasks); }

	const MNResizeParams* params;
	int task_index, dst_height, num_tasks;
};

template <class TaskType>
void runMNResize(const MNResizeParams& params, Veltra::TaskManager& task_manager)
{
	const int n = std::max(1, (int)std::min<size_t>((size_t)params.dst_h, task_manager.getNumThreads()));
	for(int t = 0; t < n; ++t)
		task_manager.addTask(new TaskType(&params, t, params.dst_h, n));
	task_manager.waitForTasksToComplete();
}

} // namespace

void ImageResize::resizeImageMapFloat(const ImageMapFloat& src, ImageMapFloat& dest, float scale, float B, float C, Veltra::TaskManager& task_manager)
{
	const size_t N = src.num_channels;
	if(N < 1 || N > 4 || dest.height == 0 || dest.width == 0 || src.width == 0 || src.height == 0 || !(scale > 0) || dest.num_channels < N)
		return;

	MNResizeParams p;
	p.src = src.getData();
	p.src_w = (int)src.width;
	p.src_h = (int)src.height;
	p.dst = dest.getData();
	p.dst_stride = dest.num_channels;
	p.dst_w = (int)dest.width;
	p.dst_h = (int)dest.height;
	p.init(scale, B, C);

	switch(N)
	{
	case 1: runMNResize<ResizeImageMapFloatTask<1>>(p, task_manager); break;
	case 2: runMNResize<ResizeImageMapFloatTask<2>>(p, task_manager); break;
	case 3: runMNResize<ResizeImageMapFloatTask<3>>(p, task_manager); break;
	default: runMNResize<ResizeImageMapFloatTask<4>>(p, task_manager); break;
	}
}

void ImageResize::resizeImage(const Image& src, Image& dest, float scale, Veltra::TaskManager& task_manager)
{
	if(dest.getHeight() == 0 || dest.getWidth() == 0 || src.getWidth() == 0 || src.getHeight() == 0 || !(scale > 0))
		return;

	MNResizeParams p;
	p.src = &src.getPixelData()->r;
	p.src_w = (int)src.getWidth();
	p.src_h = (int)src.getHeight();
	p.dst = &dest.getPixelData()->r;
	p.dst_stride = 3;
	p.dst_w = (int)dest.getWidth();
	p.dst_h = (int)dest.getHeight();
	p.init(scale, 0.33f, 0.33f);
	runMNResize<ResizeImageTask<Image>>(p, task_manager);
}

void ImageResize::resizeImage4f(const Image4f& src, Image4f& dest, float scale, float B, float C, Veltra::TaskManager& task_manager)
{
	if(dest.getHeight() == 0 || dest.getWidth() == 0 || src.getWidth() == 0 || src.getHeight() == 0 || !(scale > 0))
		return;

	MNResizeParams p;
	p.src = src.getPixelData()->x;
	p.src_w = (int)src.getWidth();
	p.src_h = (int)src.getHeight();
	p.dst = dest.getPixelData()->x;
	p.dst_stride = 4;
	p.dst_w = (int)dest.getWidth();
	p.dst_h = (int)dest.getHeight();
	p.init(scale, B, C);
	runMNResize<ResizeImageTask<Image4f>>(p, task_manager);
}

template <class V, class Traits>
void ResizeMidQualityTask<V, Traits>::run(size_t thread_index)
{
	const int src_w = (int)src->width;
	const int src_h = (int)src->height;
	const int dst_w = (int)dest->width;
	const size_t src_N = src->num_channels;
	const size_t dst_N = dest->num_channels;
	const size_t num_filtered = std::min(src_N, dst_N);
	const V* sdata = src->getData();
	V* ddata = dest->getData();

	const float hr = (float)src_h / (float)dest->height;
	const float wr = (float)src_w / (float)dst_w;
	const float rh = std::max(hr, 1.0f);
	const float rw = std::max(wr, 1.0f);

	// Sums in double: the weighted mean of a constant must come out as exactly that constant,
	// or truncating it to an integer kind would lose a level.
	std::vector<double> sum(num_filtered);
	for(int y = begin_row; y < end_row; ++y)
	{
		const float sy = (float)y * hr;
		const int j0 = std::max((int)(sy - (rh - 1)), 0);
		const int j1 = std::min((int)(sy + rh + 1), src_h);
		for(int x = 0; x < dst_w; ++x)
		{
			const float sx = (float)x * wr;
			const int i0 = std::max((int)(sx - (rw - 1)), 0);
			const int i1 = std::min((int)(sx + rw + 1), src_w);

			std::fill(sum.begin(), sum.end(), 0.0);
			double weight_sum = 0;
			for(int j = j0; j < j1; ++j)
			{
				const float wy = std::max(0.0f, 1.0f - std::fabs((float)j - sy) / rh);
				if(wy == 0)
					continue;
				for(int i = i0; i < i1; ++i)
				{
					const float w = wy * std::max(0.0f, 1.0f - std::fabs((float)i - sx) / rw);
					const V* p = sdata + ((size_t)i + (size_t)j * src_w) * src_N;
					for(size_t c = 0; c < num_filtered; ++c)
						sum[c] += (double)w * Traits::raw(p[c]);
					weight_sum += w;
				}
			}
			const bool any = weight_sum > 0;
			V* out = ddata + ((size_t)x + (size_t)y * dst_w) * dst_N;
			for(size_t c = 0; c < num_filtered; ++c)
				out[c] = Traits::fromFloat(any ? (float)(sum[c] / weight_sum) : 0.0f);
		}
	}
}

template class ResizeMidQualityTask<float, FloatComponentValueTraits>;
template class ResizeMidQualityTask<uint8_t, UInt8ComponentValueTraits>;
template class ResizeMidQualityTask<uint16_t, UInt16ComponentValueTraits>;
template class ResizeMidQualityTask<half, HalfComponentValueTraits>;

namespace
{

class DownsampleImageTask : public Veltra::Task
{
public:
	DownsampleImageTask(const ImageResize::DownsampleImageParams* p, int b, int e) : params(p), begin_row(b), end_row(e) {}

	void run(size_t thread_index) override
	{
		const ImageResize::DownsampleImageParams& p = *params;
		const int k = p.ss_factor;
		const int r = p.filter_r;
		for(int y = begin_row; y < end_row; ++y)
			for(int x = 0; x < p.dst_width; ++x)
			{
				const int cx = k * (p.margin + x);
				const int cy = k * (p.margin + y);
				Colour4f sum(0.0f);
				if(cx - r >= 0 && cx + r < p.src_width && cy - r >= 0 && cy + r < p.src_height)
				{
					const float* w = p.filter_weights;
					for(int sy = cy - r; sy <= cy + r; ++sy)
					{
						const Colour4f* row = p.src_pixels + (size_t)sy * p.src_width;
						for(int sx = cx - r; sx <= cx + r; ++sx)
							sum += row[sx] * *w++;
					}
				}
				else
				{
					// Cells outside the source are skipped; the weights that remain are
					// renormalised so that edge pixels keep the interior's level.
					float weight_sum = 0;
					int l = 0;
					for(int sy = cy - r; sy <= cy + r; ++sy)
						for(int sx = cx - r; sx <= cx + r; ++sx, ++l)
							if(sx >= 0 && sx < p.src_width && sy >= 0 && sy < p.src_height)
							{
								sum += p.src_pixels[(size_t)sy * p.src_width + sx] * p.filter_weights[l];
								weight_sum += p.filter_weights[l];
							}
					if(weight_sum > 1e-6f)
						sum *= 1.0f / weight_sum;
				}
				p.dst_pixels[(size_t)y * p.dst_width + x] = sum;
			}
	}

	const ImageResize::DownsampleImageParams* params;
	int begin_row, end_row;
};

} // namespace

void ImageResize::downsampleImage(Veltra::TaskManager& task_manager, const DownsampleImageParams& params, int num_dest_rows)
{
	runRowChunkTasks(task_manager, num_dest_rows, [&](int begin, int end) { return new DownsampleImageTask(&params, begin, end); });
}
