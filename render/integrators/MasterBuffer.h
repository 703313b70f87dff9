#pragma once

#include "core/AllocatorBackedVector.h"
#include "core/Allocator.h"
#include "core/Condition.h"
#include "core/HilbertCurve.h"
#include "core/Mutex.h"
#include "core/Reference.h"
#include "core/Timer.h"
#include "graphics/RenderChannels.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>


// Storage of the master buffer's own arrays: alignment max(4, requested), the distance from
// the block start kept in the 32-bit word before the returned address.
class MasterBufferAllocator : public brusk::Allocator
{
public:
	~MasterBufferAllocator() override {}
	void* alloc(size_t size, size_t alignment) override;
	void free(void* ptr) override;
};


// What a render with buffer_bytes of master buffer holds at its peak: the buffer and, per pixel
// of the image_width x image_height picture, the images it is tone-mapped into and saved from.
// With the usual super-sample factor of 2 about 1.5 times the buffer.
uint64_t renderMemoryBytes(uint64_t buffer_bytes, uint64_t image_width, uint64_t image_height);


// Ring of buckets (bucket coordinates) waiting to be rendered in the current bucketed pass.
// Pushes signal 'condition'; pops never block.
struct BucketQueue
{
	typedef HilbertCurve::Point Bucket;

	// Takes the oldest bucket; false when the queue is empty (the caller's pass is over).
	bool pop(Bucket& bucket_out);

	Mutex lock;
	Condition condition;
	AllocatorBackedVector<Bucket, 16> storage; // ring; capacity is storage.size()
	size_t begin = 0;
	size_t end = 0;
	size_t count = 0;
};


// The one accumulation store of a render: the render channels sized for the image plus a
// filter margin and super-sampling, with the render regions, the bucket queue, the
// progressive-resolution state, sample counts and timers.
//
// Lock order: frontLock before layoutLock. frontLock guards frontData, backLock backData,
// layoutLock the layout, sizes, sample counts and pass schedule. The bucket queue has its own
// lock. The operations below take no buffer lock themselves: their callers hold the ones the
// data needs.
class MasterBuffer
{
public:
	// An empty buffer (no channels, image 0 x 0); init sets it up.
	MasterBuffer();
	MasterBuffer(uint64_t layer_width, uint64_t layer_height, size_t num_layers, uint64_t image_width, uint64_t image_height,
		uint64_t margin, uint64_t super_sample_factor, const std::vector<std::string>& layer_names, bool gpu,
		bool double_buffering, bool bucketed, const RenderChannelInfo& info);
	virtual ~MasterBuffer();

	MasterBuffer(const MasterBuffer&) = delete;
	MasterBuffer& operator=(const MasterBuffer&) = delete;

	// Re-initialises in place (the caller holds frontLock, then layoutLock).
	void init(uint64_t layer_width, uint64_t layer_height, size_t num_layers, uint64_t image_width, uint64_t image_height,
		uint64_t margin, uint64_t super_sample_factor, const std::vector<std::string>& layer_names, bool gpu,
		bool double_buffering, bool bucketed, const RenderChannelInfo& info);

	// Buffer size at the current resolution divisor D: below 2 the layer size; otherwise with
	// B = D / s image pixels per buffer pixel, ceil(image / B) + 2 margin.
	uint64_t getLayerWidth() const;
	uint64_t getLayerHeight() const;

	// Sets the divisor and zeroes the back data the buffer holds at that size. The channels'
	// width/height and frontDivisor follow when the front data holds no samples or there is no
	// back data; otherwise they keep describing the front data until a pass end folds in.
	void setResolutionDivisor(uint64_t divisor);
	// Restarts the pass schedule: the coarsest preview level for a bucketed render with
	// progressive levels and no regions, else full resolution.
	void resetProgressive();

	void clearAll();
	void startRegionBuffer();
	void clearFront();
	void clearBack();

	// Region interiors (one image pixel in from each edge) of the front data become
	// (frontSamples / regionSamples) x region data. Nothing without region samples.
	void compositeRegionIntoFront();
	// Scales the first three components of every layer of a pixel by limit / h when the
	// largest of the three layer-summed components h exceeds limit.
	void clampToMaxContribution(float limit);
	// Per-sample mean and maximum of the pixels' summed layer luminance (clamped below at 0).
	void getMeanAndMaxLuminance(float& mean_out, float& max_out) const;

	// Image pixels covered by the regions (each region clamped to the image).
	uint64_t countRegionPixels() const;
	// Whether full-resolution buffer pixel (x, y) lies in some region's interior.
	bool isPixelInRenderRegion(int64_t x, int64_t y) const;
	void setRenderRegions(const std::vector<RenderChannelInfo::Region>& regions);

	void clearBucketQueue();
	// Queues the buckets of the current buffer size along a Hilbert curve (bucketed mode only).
	void fillBucketQueue();

	double getSamplesPerSecond() const;
	uint64_t getImageWidth() const { return imageWidth; }
	uint64_t getImageHeight() const { return imageHeight; }
	// Seconds on the render timer (its accumulated total while paused).
	double getRenderTimeElapsed() const { return renderTimer.elapsed(); }

	int32_t sampleIndexBase;
	uint32_t bucketSize;            // buffer pixels
	uint32_t samplesPerPixelPerPass;
	std::atomic<uint64_t> passCounter;
	Timer passTimer;
	double samplesPerSecond;
	double coarsePassTimeSum;
	uint64_t coarsePassCount;
	Timer levelTimer;
	int32_t resolutionLevel;        // 0..3; coarsest level covers 2^level image pixels per buffer pixel
	BucketQueue bucketQueue;
	std::atomic<uint64_t> numBuckets; // buckets of the current pass not yet finished
	bool levelRestart;
	double lastPassSamplesPerPixel;
	double lastPassSamplesPerPixelRegion;
	double passProgress;            // 0..1
	double secondsToPassEnd;
	std::vector<HilbertCurve::Point> hilbertScratch;

	Mutex frontLock;
	Mutex backLock;
	RenderChannels channels;
	Mutex layoutLock;

	double frontSamples;
	// Set by a restart that keeps the front on show (double buffering) until the restarted
	// render's first pass lands in it: until then the front's samples are those of the render
	// before the restart, not the render's own. Cleared by that pass and by clearing the front.
	bool frontBeforeRestart;
	double regionSamples;
	double samplesAtLastPass;
	uint64_t imageWidth, imageHeight;
	uint64_t layerWidth, layerHeight; // full resolution: s (image + 2 margin)
	uint64_t margin;                  // image pixels
	uint64_t superSampleFactor;
	uint64_t resolutionDivisor;       // 1: full resolution; else s 2^k
	uint64_t frontDivisor;
	bool progressive;
	bool bucketed;
	bool gpu;
	uint64_t sceneEpoch;
	Timer renderTimer;
	double resumedRenderTime;       // seconds rendered before a resume from a saved image
	int32_t seed;                   // the render's random seed
	int32_t numRenderThreads = 0;   // CPU threads the render was started on (0: not started); set under the locks

	// A host that ends the render at a sample count (the console) sets haltSamplesPerPixel under
	// layoutLock (0 or less: none). The progressive render thread whose batch brings the front
	// samples per pixel (frontSamples / image pixels) to it sets haltReached and wakes
	// waitForHalt; no render thread starts a batch after that, so the render ends within a batch
	// per thread of the count, exactly at it on one thread. init and clearAll keep both. A host
	// that clears haltReached (under layoutLock) and then posts any message to the render threads
	// lets them go on.
	double haltSamplesPerPixel;
	std::atomic<bool> haltReached;
	Condition haltCondition; // with layoutLock
	// Waits at most milliseconds for haltReached (takes layoutLock); returns it.
	bool waitForHalt(long long milliseconds);
	std::vector<RenderChannelInfo::Region> renderRegions;
	Reference<MasterBufferAllocator> allocator;

private:
	uint64_t pixelCount() const { return channels.width * channels.height; }
	void pushBucket(const BucketQueue::Bucket& bucket);
};


// Holds both locks of a master buffer (frontLock, then layoutLock) from construction until
// release() or destruction, whichever comes first. Lets a reader (the imaging pipeline) let
// go of the buffer as soon as it has copied what it needs.
class MasterBufferLockHolder
{
public:
	explicit MasterBufferLockHolder(MasterBuffer& buffer_);
	~MasterBufferLockHolder();

	MasterBufferLockHolder(const MasterBufferLockHolder&) = delete;
	MasterBufferLockHolder& operator=(const MasterBufferLockHolder&) = delete;

	// Leaves the two locks in the reverse order of entry; does nothing when not held.
	void release();

	MasterBuffer& buffer;
	bool held;
};

// The scoped guard every path that takes both buffer locks uses.
using BufferLock = MasterBufferLockHolder;
