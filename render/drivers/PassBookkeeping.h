#pragma once

#include <cstdint>

class MasterBuffer;

// What the local driver does to the master buffer at the end of each render pass: fold the
// pass into the image, size the next pass, measure the sample rate, adapt and step the
// preview resolution. The functions take the buffer's locks themselves (frontLock, then
// layoutLock) unless noted.
namespace PassBookkeeping
{

// Sensor scale that makes the camera cover the filter margin too: ((w + 2m) / w, (h + 2m) / h)
// with w, h the image size at the buffer's current preview divisor. Reads the buffer without
// locking.
struct MarginScale
{
	float x, y;
};
MarginScale computeMarginScale(const MasterBuffer& mb);

// Bucket edge (buffer pixels) and samples per pixel of the next bucketed pass.
struct PassSchedule
{
	uint32_t bucketSize;
	uint32_t samplesPerPixelPerPass;
};
// passes_done: samples per pixel taken at full resolution so far (times s^2 gives the
// image-pixel count J the schedule grows with). GPU passes carry about 2^20 pixel-samples each;
// CPU batches grow from 2 to 32 samples per pixel as samples accumulate.
PassSchedule nextPassSchedule(int64_t passes_done, uint64_t super_sample_factor, bool gpu, bool full_resolution);

// Bucket edge and samples per pixel of the next pass of a render node, whose passes all run at
// full resolution. total_spp: samples per pixel accounted since accumulation restarted (times
// s^2 gives the count T the schedule grows with). Bucketed passes carry about 2^20
// pixel-samples, in buckets from 512 down to 64 pixels; whole-image passes grow from 2 to 32
// samples per image pixel.
PassSchedule nodePassSchedule(int64_t total_spp, uint64_t super_sample_factor, bool bucketed);

// The coarse preview level (0 to 3) after a window whose coarse passes took mean_pass_time
// seconds on average: quick passes lower it, slow ones raise it.
int32_t adaptResolutionLevel(int32_t level, double mean_pass_time);

// What the steps after a bucketed pass end need to know.
struct BucketedPassEnd
{
	bool hadBackData;        // the pass went to the back buffer (double buffering)
	uint64_t divisor;        // resolution divisor the pass was rendered at
};

// The bookkeeping of a finished bucketed pass, under both buffer locks: folds the back data
// into the front (or region) data, records the pass's size and divisor, advances the sample
// index, sizes the next pass, adds the pass's samples, sets the rate and adapts the preview
// level once a second. Increments the pass counter.
BucketedPassEnd bookBucketedPass(MasterBuffer& mb);

// The step to the next pass of a bucketed render, under both buffer locks: at a preview
// divisor, go one level finer (front data cleared unless the pass was double-buffered) and
// replace rather than add on the next fold; at full resolution keep adding and zero the back
// data.
void stepBucketedResolution(MasterBuffer& mb, bool had_back_data);

// The bookkeeping of a finished progressive (non-bucketed) pass: the render threads count the
// samples themselves, so only the rate since the last pass end is set.
void bookProgressivePass(MasterBuffer& mb);

// The bookkeeping of a pass a render node's threads finished, under both buffer locks: folds
// the back data (when the pass went there) into the front (or region) data, replacing it on
// the first pass after a restart, records the buffer size, sizes the next pass, counts a
// bucketed pass's samples (whole-image render threads count their own) and sets the rate; then
// zeroes the back data, ends the restart and queues the next pass's buckets. Increments the
// pass counter.
void bookNodePass(MasterBuffer& mb);

} // namespace PassBookkeeping
