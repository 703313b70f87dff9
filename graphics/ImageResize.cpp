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

// Shared record of one Mitchell-Netravali resize. Pixels are addressed as floats: pixel
// (x, y) starts at float (x + y * width) * stride.
struct MNResizeParams
{
	const float* src;
	size_t src_stride;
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

template <int N>
void mnResizeRows(const MNResizeParams& p, int first_row, int row_step)
{
	const int R = p.radius;
	for(int y = first_row; y < p.dst_h; y += row_step)
	{
		const float sy = ((float)y - (float)p.dst_h / 2) * p.ratio + (float)p.src_h / 2;
		const int fy = (int)std::floor(sy);
		const int j0 = std::max(fy - R + 1, 0);
		const int j1 = std::min(fy + R, p.src_h - 1);
		for(int x = 0; x < p.dst_w; ++x)
		{
			const float sx = ((float)x - (float)p.dst_w / 2) * p.ratio + (float)p.src_w / 2;
			const int fx = (int)std::floor(sx);
			const int i0 = std::max(fx - R + 1, 0);
			const int i1 = std::min(fx + R, p.src_w - 1);

			float sum[N] = {};
			float weight_sum = 0;
			for(int j = j0; j <= j1; ++j)
			{
				const float dy = (float)j - sy;
				const float* row = p.src + (size_t)j * p.src_w * p.src_stride;
				for(int i = i0; i <= i1; ++i)
				{
					const float dx = (float)i - sx;
					const float w = p.kernel(std::sqrt(dx * dx + dy * dy) * p.kernel_scale);
					const float* px = row + (size_t)i * p.src_stride;
					for(int c = 0; c < N; ++c)
						sum[c] += w * px[c];
					weight_sum += w;
				}
			}
			// Normalise by the weights that fell inside the source, so that a border pixel whose
			// window is clipped keeps the level of the interior.
			const float scale = (weight_sum > 1e-6f) ? 1.0f / weight_sum : p.norm;
			float* out = p.dst + ((size_t)x + (size_t)y * p.dst_w) * p.dst_stride;
			for(int c = 0; c < N; ++c)
				out[c] = sum[c] * scale;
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
	p.src_stride = N;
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
	p.src_stride = 3;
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
	p.src_stride = 4;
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
