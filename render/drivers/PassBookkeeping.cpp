/*
 * Does the bookkeeping between render passes: folds finished samples into the image, counts them
 * and sizes the next pass. A bucketed pass goes through bookBucketedPass, whose hadBackData result
 * stepBucketedResolution needs; bookNodePass does the whole turn in one call. levelRestart links
 * one pass to the next: while it is set, the next fold and sample count replace the old values
 * instead of adding to them. sampleIndexBase drives the schedules, so resetting it also restarts
 * their growth.
 */
#include "render/drivers/PassBookkeeping.h"

#include "render/integrators/MasterBuffer.h"

#include <algorithm>
#include <cstring>

namespace PassBookkeeping
{

namespace
{
// Rounds up, so a partly covered last pixel counts: 5 / 2 gives 3. b must not be zero.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The pass in the back data into the first n floats of target: copied when overwrite is set,
// else added.
void foldBackData(MasterBuffer& mb, AllocatorBackedVector<float, 16>& target, size_t n, bool overwrite)
{
	// The smallest of the three sizes bounds the loop, so buffers of different length are never
	// overrun. Callers hold the buffer lock.
	n = std::min({ n, mb.channels.backData.size(), target.size() });
	float* const dst = target.data();
	const float* const src = mb.channels.backData.data();
	if(overwrite)
		std::memcpy(dst, src, n * sizeof(float));
	else
		for(size_t i = 0; i < n; ++i)
			dst[i] += src[i];
}

// Image size at the current divisor: one buffer pixel covers (divisor / s)^2 image pixels.
uint64_t sizeAtDivisor(uint64_t image_size, const MasterBuffer& mb)
{
	if(!mb.bucketed || mb.resolutionDivisor <= 1)
		return image_size;
	// With s = 2 and divisor 8, b is 4 and a width of 1921 becomes 481. A divisor below s would
	// give 0, hence the lower bound of 1.
	const uint64_t b = std::max<uint64_t>(1, mb.resolutionDivisor / std::max<uint64_t>(1, mb.superSampleFactor));
	return ceilDiv(image_size, b);
}
}


MarginScale computeMarginScale(const MasterBuffer& mb)
{
	const uint64_t w = std::max<uint64_t>(1, sizeAtDivisor(mb.imageWidth, mb));
	const uint64_t h = std::max<uint64_t>(1, sizeAtDivisor(mb.imageHeight, mb));
	// The margin is in buffer pixels, so it weighs more in a small preview: with margin 2, a width
	// of 1000 gives 1.004, and 125 gives 1.032. The lower bound of 1 on w and h keeps an empty
	// image from dividing by zero.
	return MarginScale{ (float)(w + 2 * mb.margin) / (float)w, (float)(h + 2 * mb.margin) / (float)h };
}


namespace
{
// Passes of about 2^20 pixel-samples: buckets shrink from 512 as the image-pixel samples J grow,
// each step taken only while its sample count at f sub-pixels per pixel stays within limit.
PassSchedule largeBucketSchedule(int64_t J, int64_t f, int64_t limit)
{
	int64_t n = 512;
	// The factors 16, 64 and 256 are the samples per pixel that buckets of 256, 128 and 64 get
	// below. For J = 100, f = 4 and limit 128, the first step passes (64) and the second fails
	// (256), leaving 256-pixel buckets with 16 samples.
	if(J > 16 && 16 * f <= limit)
		n = 256;
	if(J > 64 && 64 * f <= limit)
		n = 128;
	if(J > 256 && 256 * f <= limit)
		n = 64;
	n = std::min<int64_t>(n, 1024);
	return PassSchedule{ (uint32_t)n, (uint32_t)((1 << 20) / (n * n)) };
}

// Buckets of 32 pixels; samples per pixel grow from 2 to 32 image-pixel samples as J grows,
// shared among the f sub-pixels and rounded up to a power of two.
PassSchedule smallBucketSchedule(int64_t J, int64_t f)
{
	const int64_t t = J < 4 ? 2 : J < 16 ? 4 : J < 64 ? 8 : J < 256 ? 16 : 32;
	// Division rounds up so that no pass gets zero samples. J = 100 and f = 9 give t = 16, v = 2
	// and p = 2.
	const int64_t v = std::max<int64_t>(1, (t + f - 1) / std::max<int64_t>(1, f));
	uint32_t p = 1;
	while((int64_t)p < v)
		p *= 2;
	return PassSchedule{ 32u, p };
}
}


PassSchedule nextPassSchedule(int64_t passes_done, uint64_t s, bool gpu, bool full_resolution)
{
	// Preview passes are replaced by the next finer level, so they take one sample per pixel
	// whatever was done before.
	if(!full_resolution)
		return PassSchedule{ gpu ? 1024u : 32u, 1u };

	const int64_t f = (int64_t)(s * s);
	const int64_t J = passes_done * f;
	// With limit 128 the GPU buckets stop at 128 pixels for f = 1, at 256 for f = 4, and stay at
	// 512 from f = 9 on.
	return gpu ? largeBucketSchedule(J, f, 128) : smallBucketSchedule(J, f);
}


PassSchedule nodePassSchedule(int64_t total_spp, uint64_t s, bool bucketed)
{
	const int64_t f = (int64_t)(s * s);
	const int64_t T = total_spp * f;
	return bucketed ? largeBucketSchedule(T, f, 256) : smallBucketSchedule(T, f);
}


int32_t adaptResolutionLevel(int32_t level, double m)
{
	// Times from 0.02 to 0.04 keep the level, which stops it from swinging between neighbours.
	// Level 1 at 0.005 s would become -1 and is clamped to 0.
	if(m < 0.01)
		level -= 2;
	else if(m < 0.02)
		level -= 1;
	else if(m > 0.04)
		level += 1;
	return std::max(0, std::min(3, level));
}


BucketedPassEnd bookBucketedPass(MasterBuffer& mb)
{
	BufferLock lock(mb);

	RenderChannels& ch = mb.channels;
	const uint64_t F = mb.resolutionDivisor;
	const uint64_t w = mb.getLayerWidth(), h = mb.getLayerHeight();
	// Kept in a local because the schedule below overwrites the field, while the sample count
	// still needs the finished pass's value.
	const uint32_t p = mb.samplesPerPixelPerPass;
	const bool region = ch.regionDataPresent;
	const bool had_back_data = ch.backData.size() > 0;

	if(had_back_data)
		foldBackData(mb, region ? ch.regionData : ch.frontData, (size_t)(w * h * ch.stride), mb.levelRestart);

	ch.width = w;
	ch.height = h;
	mb.frontDivisor = F;
	mb.sampleIndexBase += (int32_t)p;

	const PassSchedule next = nextPassSchedule(mb.sampleIndexBase, mb.superSampleFactor, mb.gpu, F <= 1);
	mb.bucketSize = next.bucketSize;
	mb.samplesPerPixelPerPass = next.samplesPerPixelPerPass;

	const double pass_samples = (double)p * (double)w * (double)h;
	double& counter = region ? mb.regionSamples : mb.frontSamples;
	// Follows the fold: where the data was replaced, the count must be too, or the image would be
	// weighted by samples it no longer holds.
	counter = mb.levelRestart ? pass_samples : counter + pass_samples;
	if(!region)
		mb.frontBeforeRestart = false;

	const double e = mb.passTimer.elapsed();
	mb.samplesPerSecond = e > 0 ? pass_samples / e : 0;
	mb.passTimer.reset();
	mb.passTimer.unpause();

	// Only passes at the coarsest divisor are timed. With s = 2 and level 2 that is 8; the finer
	// passes at 4, 2 and 1 do not count.
	if(F == (mb.superSampleFactor << mb.resolutionLevel))
	{
		mb.coarsePassTimeSum += e;
		mb.coarsePassCount += 1;
	}

	if(mb.levelTimer.elapsed() > 1.0)
	{
		// A window without a coarse pass has no mean, so the level stays and only the window
		// restarts.
		if(mb.coarsePassCount > 0)
			mb.resolutionLevel = adaptResolutionLevel(mb.resolutionLevel, mb.coarsePassTimeSum / (double)mb.coarsePassCount);
		mb.coarsePassTimeSum = 0;
		mb.coarsePassCount = 0;
		mb.levelTimer.reset();
		mb.levelTimer.unpause();
	}

	mb.passCounter++;
	return BucketedPassEnd{ had_back_data, F };
}


void stepBucketedResolution(MasterBuffer& mb, bool had_back_data)
{
	BufferLock lock(mb);

	const uint64_t F = mb.resolutionDivisor;
	if(F > 1)
	{
		// Halves down to s and then jumps to 1: s = 4 at level 2 goes 16, 8, 4, 1.
		mb.setResolutionDivisor(F <= mb.superSampleFactor ? 1 : F / 2);
		// Without back data nothing is folded, so levelRestart alone would not remove the coarse
		// samples from the front.
		if(!had_back_data)
			mb.clearFront();
		mb.levelRestart = true;
		mb.sampleIndexBase = 0;
	}
	else
	{
		mb.levelRestart = false;
		// Full-resolution folds add, so samples left here would be counted again by the next one.
		mb.clearBack();
	}
}


void bookProgressivePass(MasterBuffer& mb)
{
	BufferLock lock(mb);

	const double t = mb.channels.regionDataPresent ? mb.regionSamples : mb.frontSamples;
	const double e = mb.passTimer.elapsed();
	// The counter is a running total: going from 3 to 5 million samples in 0.5 s gives 4 million
	// per second.
	mb.samplesPerSecond = e > 0 ? (t - mb.samplesAtLastPass) / e : 0;
	mb.passTimer.reset();
	mb.passTimer.unpause();
	mb.samplesAtLastPass = t;
}


void bookNodePass(MasterBuffer& mb)
{
	{
		BufferLock lock(mb);

		RenderChannels& ch = mb.channels;
		const uint64_t w = mb.getLayerWidth(), h = mb.getLayerHeight();
		const uint32_t p = mb.samplesPerPixelPerPass;
		const bool region = ch.regionDataPresent;
		// Read once, because both the fold and the sample count depend on it and the flag is
		// cleared at the end.
		const bool overwrite = mb.levelRestart;

		if(ch.backData.size() > 0)
			foldBackData(mb, region ? ch.regionData : ch.frontData, (size_t)(w * h * ch.stride), overwrite);

		ch.width = w;
		ch.height = h;
		mb.frontDivisor = mb.resolutionDivisor;

		mb.sampleIndexBase += (int32_t)p;
		const PassSchedule next = nodePassSchedule(mb.sampleIndexBase, mb.superSampleFactor, mb.bucketed);
		mb.bucketSize = next.bucketSize;
		mb.samplesPerPixelPerPass = next.samplesPerPixelPerPass;

		const double e = mb.passTimer.elapsed();
		double& counter = region ? mb.regionSamples : mb.frontSamples;
		if(mb.bucketed)
		{
			const double pass_samples = (double)p * (double)w * (double)h;
			counter = overwrite ? pass_samples : counter + pass_samples;
			mb.samplesPerSecond = e > 0 ? pass_samples / e : 0;
		}
		else
		{
			// Whole-image render threads count their samples as they take them.
			mb.samplesPerSecond = e > 0 ? (counter - mb.samplesAtLastPass) / e : 0;
			mb.samplesAtLastPass = counter;
		}
		mb.passTimer.reset();
		mb.passTimer.unpause();
		mb.passCounter++;

		mb.clearBack();
		mb.levelRestart = false;
	}
	// Comes after the new bucket size is stored and the lock scope has closed, since the queue is
	// filled for the next pass.
	mb.fillBucketQueue();
}

} // namespace PassBookkeeping
