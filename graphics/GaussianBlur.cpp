/*
 * Blurs the first channel of a float image with a Gaussian that wraps around at the edges, as two
 * one-dimensional passes. The horizontal tasks read src and fill a one-channel temporary; the
 * vertical tasks read that and fill dest, so src and dest may be the same map. dest must have
 * src's size, since its rows are addressed with src's width. Its other channels are left as they
 * were.
 */
#include "graphics/GaussianBlur.h"

#include "core/TaskManager.h"
#include "graphics/ImageMap.h"
#include "graphics/RowTasks.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The pointers are borrowed: the temporary and the kernel are locals of gaussianBlurImageMapFloat
// and must outlive the tasks.
struct BlurContext
{
	ImageMapFloat* pass_dest;
	const ImageMapFloat* pass_src;
	ImageMapFloat* final_dest;
	const float* kernel;
	int radius;
};

// Folds only once, so i must lie in [-n, 2n); the limit on the kernel radius keeps it there. For
// example, wrap(-2, 10) is 8 and wrap(11, 10) is 1.
inline int wrap(int i, int n)
{
	if(i < 0)
		return i + n;
	if(i >= n)
		return i - n;
	return i;
}

// pass_dest(x, y) = sum_k w[k + a] * pass_src(x + k, y), columns wrapped.
class XBlurTask : public Veltra::Task
{
public:
	XBlurTask(const BlurContext& c, int b, int e) : context(c), begin(b), end(e) {}

	void run(size_t thread_index) override
	{
		const ImageMapFloat& src = *context.pass_src;
		ImageMapFloat& dst = *context.pass_dest;
		const int W = (int)src.width;
		const int a = context.radius;
		const float* w = context.kernel;
		const size_t N = src.num_channels;
		const float* sdata = src.getData();
		float* ddata = dst.getData();
		const size_t dN = dst.num_channels;
		for(int y = begin; y < end; ++y)
		{
			const float* row = sdata + (size_t)y * W * N;
			for(int x = 0; x < W; ++x)
			{
				float sum = 0;
				// The whole window lies inside the row here, so no index needs wrapping: with W =
				// 10 and a = 4 that holds for x = 4 and 5.
				if(x - a >= 0 && x + a < W)
				{
					const float* p = row + (size_t)(x - a) * N;
					for(int k = 0; k <= 2 * a; ++k)
						sum += w[k] * p[(size_t)k * N];
				}
				else
				{
					for(int k = -a; k <= a; ++k)
						sum += w[k + a] * row[(size_t)wrap(x + k, W) * N];
				}
				ddata[((size_t)x + (size_t)y * W) * dN] = sum;
			}
		}
	}

	BlurContext context;
	int begin, end;
};

// final_dest(x, y) = sum_k w[k + a] * pass_dest(x, y + k), rows wrapped; pass_dest holds the
// horizontal pass here.
class YBlurTask : public Veltra::Task
{
public:
	YBlurTask(const BlurContext& c, int b, int e) : context(c), begin(b), end(e) {}

	void run(size_t thread_index) override
	{
		const ImageMapFloat& temp = *context.pass_dest;
		ImageMapFloat& dst = *context.final_dest;
		const int W = (int)temp.width;
		const int H = (int)temp.height;
		const int a = context.radius;
		const float* w = context.kernel;
		const float* tdata = temp.getData();
		float* ddata = dst.getData();
		const size_t dN = dst.num_channels;
		for(int y = begin; y < end; ++y)
		{
			for(int x = 0; x < W; ++x)
			{
				float sum = 0;
				// tdata needs no channel stride because the temporary has one channel.
				for(int k = -a; k <= a; ++k)
					sum += w[k + a] * tdata[(size_t)x + (size_t)wrap(y + k, H) * W];
				ddata[((size_t)x + (size_t)y * W) * dN] = sum;
			}
		}
	}

	BlurContext context;
	int begin, end;
};

} // namespace

void gaussianBlurImageMapFloat(const ImageMapFloat& src, ImageMapFloat& dest, float sigma, Veltra::TaskManager& task_manager)
{
	const int W = (int)src.width;
	const int H = (int)src.height;
	if(W == 0 || H == 0)
		return;

	if(!(sigma > 0)) // no spread (or no number): the blur is the identity
	{
		for(size_t i = 0; i < (size_t)W * H; ++i)
			dest.getData()[i * dest.num_channels] = src.getData()[i * src.num_channels];
		return;
	}

	// Radius at which the normalised Gaussian density falls to 1e-5. When the logarithm's
	// argument reaches 1 there is no real radius.
	const double s = sigma;
	// For sigma = 1, r is about 4.6, which gives a = 4 and nine taps if both sides of the image
	// have at least 5 pixels.
	const double r = std::sqrt(-2.0 * s * s * std::log(s * 2.5066282113082444e-5));
	int a;
	// The negated test also catches a NaN r, which then takes a = 1.
	if(!(r >= 1.0))
		a = 1;
	else
		a = (int)std::min(r, (double)(std::min(W, H) - 1));

	std::vector<float> kernel(2 * a + 1);
	double sum = 0;
	for(int j = 0; j <= 2 * a; ++j)
	{
		float w = (float)(std::exp(-0.5 * (double)(j - a) * (j - a) / (s * s)) * 0.3989422804014327 / s);
		if(w < 1e-12f)
			w = 0;
		kernel[j] = w;
		sum += w;
	}
	// With an enormous sigma every tap underflows the cut-off; the Gaussian is flat there.
	if(sum == 0)
	{
		std::fill(kernel.begin(), kernel.end(), 1.0f);
		sum = 2 * a + 1;
	}
	// Cutting off the tails loses weight; dividing by the sum of the kept taps lets a flat image
	// keep its level.
	for(int j = 0; j <= 2 * a; ++j)
		kernel[j] = (float)(kernel[j] / sum);

	ImageMapFloat temp(W, H, 1);

	BlurContext x_context{ &temp, &src, &dest, kernel.data(), a };
	runRowChunkTasks(task_manager, H, [&](int begin, int end) { return new XBlurTask(x_context, begin, end); });

	// The vertical tasks read rows written by other chunks' horizontal tasks, so the whole first
	// pass has to be finished by now.
	BlurContext y_context{ &temp, &src, &dest, kernel.data(), a };
	runRowChunkTasks(task_manager, H, [&](int begin, int end) { return new YBlurTask(y_context, begin, end); });
}
