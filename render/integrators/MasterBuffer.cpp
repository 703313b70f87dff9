/*
 * Sets up and looks after the sample sums a render adds up, at a full or a coarser preview
 * resolution. Setup lays out the channels, refuses a size that would not fit in memory, zeroes the
 * arrays and then restarts the pass schedule, whose divisor decides the current buffer size. A
 * bucketed pass cuts that size into buckets and queues them along a Hilbert curve for render
 * threads to pop. Pixel values are sums over samples, so readers divide by the sample counts kept
 * beside them, and region results are rescaled before they replace front pixels. Apart from the
 * queue functions and waitForHalt, the buffer's methods rely on locks their caller holds.
 */
#include "render/integrators/MasterBuffer.h"

#include "core/Exception.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cstring>


void* MasterBufferAllocator::alloc(size_t size, size_t alignment)
{
	return RenderChannelsAllocator::allocWithOffsetWord(size, alignment, 0);
}


void MasterBufferAllocator::free(void* ptr)
{
	RenderChannelsAllocator::freeWithOffsetWord(ptr);
}


// When begin equals end the ring may be empty or full, so count alone tells the two apart and has
// to change under the same lock as the indices.
bool BucketQueue::pop(Bucket& bucket_out)
{
	Lock l(lock);
	if(count == 0)
		return false;
	bucket_out = storage[begin];
	begin = (begin + 1 == storage.size()) ? 0 : begin + 1;
	--count;
	return true;
}


namespace
{
// Limits n to the vector's size, so callers can pass a back or region array that was not allocated
// and nothing happens.
void zeroFloats(AllocatorBackedVector<float, 16>& v, size_t n)
{
	n = std::min(n, v.size());
	if(n > 0)
		std::memset(v.data(), 0, n * sizeof(float));
}

// Rounds up, and b must not be 0: ceilDiv(1083, 4) is 1086 / 4 = 271, so a partly filled last
// pixel or bucket still counts.
uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }
}


MasterBuffer::MasterBuffer()
:	sampleIndexBase(0), bucketSize(32), samplesPerPixelPerPass(1), passCounter(0), samplesPerSecond(0),
	coarsePassTimeSum(0), coarsePassCount(0), resolutionLevel(2), numBuckets(0), levelRestart(true),
	lastPassSamplesPerPixel(0), lastPassSamplesPerPixelRegion(0), passProgress(0), secondsToPassEnd(0),
	frontSamples(0), frontBeforeRestart(false), regionSamples(0), samplesAtLastPass(0), imageWidth(0), imageHeight(0), layerWidth(0), layerHeight(0),
	margin(0), superSampleFactor(1), resolutionDivisor(1), frontDivisor(1), progressive(false), bucketed(false), gpu(false),
	sceneEpoch(0), resumedRenderTime(0), seed(0), haltSamplesPerPixel(0), haltReached(false)
{
	renderTimer.pause();
	allocator = new MasterBufferAllocator();
	// Has to precede the first pushBucket, which is where the ring first gets storage.
	bucketQueue.storage.setAllocator(allocator);
}


// The delegated constructor has finished before init runs, so if init throws for lack of memory
// the destructor still runs and releases the members.
MasterBuffer::MasterBuffer(uint64_t layer_width, uint64_t layer_height, size_t num_layers, uint64_t image_width, uint64_t image_height,
	uint64_t margin_, uint64_t super_sample_factor, const std::vector<std::string>& layer_names, bool gpu_,
	bool double_buffering, bool bucketed_, const RenderChannelInfo& info)
:	MasterBuffer()
{
	progressive = info.progressive;
	init(layer_width, layer_height, num_layers, image_width, image_height, margin_, super_sample_factor, layer_names, gpu_,
		double_buffering, bucketed_, info);
}


MasterBuffer::~MasterBuffer() {}


uint64_t renderMemoryBytes(uint64_t buffer_bytes, uint64_t image_width, uint64_t image_height)
{
	// Per pixel of the picture: the tone-mapped image of four floats and its 8-bit RGBA copy.
	const uint64_t per_image_pixel = 4 * sizeof(float) + 4;
	// That is 20 bytes a pixel: a 1920 x 1080 picture adds 41,472,000 bytes to the buffer's own.
	return buffer_bytes + image_width * image_height * per_image_pixel;
}


// Tests the flag before waiting, so a halt reached earlier returns at once. There is no loop round
// the wait: the result is the flag as read on waking, not proof that the time ran out.
bool MasterBuffer::waitForHalt(long long milliseconds)
{
	Lock lock(layoutLock);
	if(!haltReached.load())
		haltCondition.waitWithTimeout(layoutLock, milliseconds);
	return haltReached.load();
}


void MasterBuffer::init(uint64_t layer_width, uint64_t layer_height, size_t num_layers, uint64_t image_width, uint64_t image_height,
	uint64_t margin_, uint64_t super_sample_factor, const std::vector<std::string>& layer_names, bool gpu_,
	bool double_buffering, bool bucketed_, const RenderChannelInfo& info)
{
	imageWidth = image_width;
	imageHeight = image_height;
	layerWidth = layer_width;
	layerHeight = layer_height;
	margin = margin_;
	superSampleFactor = super_sample_factor;
	resolutionDivisor = 1;
	frontDivisor = 1;
	samplesPerSecond = 0;
	resolutionLevel = 2;
	progressive = info.progressive;
	coarsePassTimeSum = 0;
	coarsePassCount = 0;
	numBuckets = 0;
	levelRestart = true;
	passProgress = 0;
	secondsToPassEnd = 0;
	samplesAtLastPass = 0;
	gpu = gpu_;
	bucketed = bucketed_;
	sceneEpoch = 0;
	frontSamples = 0;
	frontBeforeRestart = false;
	regionSamples = 0;
	lastPassSamplesPerPixel = 0;
	lastPassSamplesPerPixelRegion = 0;
	passCounter = 0;

	// Total render time restarts from zero, paused until rendering starts.
	renderTimer.pause();
	renderTimer.reset();

	channels.width = layer_width;
	channels.height = layer_height;
	channels.clearLayout();
	// The layout must be built before numFloats is read below, because the array size and the
	// memory estimate both follow from it.
	channels.buildLayout(info, num_layers, layer_names, gpu_);

	const size_t n = (size_t)channels.numFloats();
	// The front data, plus one copy for double buffering and one for regions: 3 with both, 1 with
	// neither.
	const uint64_t copies = 1 + (double_buffering ? 1 : 0) + (info.renderRegions.empty() ? 0 : 1);
	const uint64_t buffer_bytes = (uint64_t)n * sizeof(float) * copies;
	const uint64_t needed = renderMemoryBytes(buffer_bytes, image_width, image_height);
	// A result of 0 skips the check, and the allocation is then attempted whatever the size.
	const uint64_t available = PlatformUtils::getAvailableMemoryBytes();
	if(available > 0 && needed > available)
	{
		// Refused before allocating: filling the memory would stall the machine before failing,
		// or have the system end the render when it saves.
		channels.clearLayout();
		// Leaves pixelCount() at 0, so the loops over pixels find nothing to visit after a
		// refusal.
		channels.width = channels.height = 0;
		const auto gb = [](uint64_t bytes) { return StringUtils::doubleToStringDecimals((double)bytes / (1024.0 * 1024.0 * 1024.0), 1); };
		throw Veltra::Exception("The render buffer needs " + gb(needed) + " GB with the pictures made from it (" + gb(buffer_bytes) + " GB for " +
			StringUtils::toString(layer_width) + " x " + StringUtils::toString(layer_height) + " super-sampled pixels, " +
			StringUtils::toString((uint64_t)num_layers) + " layer(s)), more than the " + gb(available) +
			" GB of memory available. Lower the image width, height, super_sample_factor or the number of layers.");
	}
	channels.frontData.resizeNoCopy(n);
	// Passes add to these floats, so they must start at zero whatever resizeNoCopy leaves in them.
	zeroFloats(channels.frontData, n);
	if(double_buffering)
	{
		channels.backData.resizeNoCopy(n);
		zeroFloats(channels.backData, n);
	}

	if(!info.renderRegions.empty())
	{
		setRenderRegions(info.renderRegions);
		// Must be set before resetProgressive, which reads it to keep a region render at full
		// resolution.
		channels.regionDataPresent = true;
		channels.regionData.resizeNoCopy(n);
		zeroFloats(channels.regionData, n);
	}

	// Comes last because it needs the sizes, flags and arrays set above. The arrays were sized for
	// full resolution, so a coarse level uses just their leading part.
	resetProgressive();
}


// With a 1920-pixel image, s = 2 and margin 1, the full width is 2 x 1922 = 3844; divisor 8 gives
// b = 4 and 480 + 2 = 482. Here the margin is added in buffer pixels, not scaled. The inner max
// avoids dividing by zero, the outer one keeps b at 1 or more when the divisor is below s.
uint64_t MasterBuffer::getLayerWidth() const
{
	if(resolutionDivisor < 2)
		return layerWidth;
	const uint64_t b = std::max<uint64_t>(1, resolutionDivisor / std::max<uint64_t>(1, superSampleFactor));
	return ceilDiv(imageWidth, b) + 2 * margin;
}


uint64_t MasterBuffer::getLayerHeight() const
{
	if(resolutionDivisor < 2)
		return layerHeight;
	const uint64_t b = std::max<uint64_t>(1, resolutionDivisor / std::max<uint64_t>(1, superSampleFactor));
	return ceilDiv(imageHeight, b) + 2 * margin;
}


void MasterBuffer::setResolutionDivisor(uint64_t divisor)
{
	resolutionDivisor = divisor;
	// Both getters read resolutionDivisor, so it has to be assigned first.
	const uint64_t w = getLayerWidth(), h = getLayerHeight();
	// The channels' size and frontDivisor say how the front data is laid out, for every reader
	// of it (the tone mapper, the savers). Passes into back data fold in at their end at the new
	// size; until then the front keeps the samples and the size of the level they were rendered
	// at. An empty front, or one the passes add into directly, takes the new size at once.
	if(channels.backData.empty() || (frontSamples == 0 && regionSamples == 0))
	{
		channels.width = w;
		channels.height = h;
		frontDivisor = divisor;
	}
	// Clears just the part used at the new size. Floats beyond it may be stale, so moving to a
	// finer level must come through here again.
	zeroFloats(channels.backData, (size_t)(w * h * channels.stride));
}


// Starts from whatever resolutionLevel holds and leaves the front samples alone. For a fresh
// render call clearAll first: with no samples left in the front or the region data, the new size
// then applies to the front at once.
void MasterBuffer::resetProgressive()
{
	// Only bucketed passes step through the coarse preview levels; whole-image passes, and
	// region renders, stay at full resolution (a coarse buffer would never be refined).
	const uint64_t divisor = (!progressive || !bucketed || channels.regionDataPresent) ? 1 : (superSampleFactor << resolutionLevel);
	levelRestart = true;
	setResolutionDivisor(divisor);

	bucketSize = 32;
	if(gpu)
	{
		// Largest power of two whose square is at most 2^20 pixels.
		uint32_t b = 1;
		// Ends at 1024: 1024 squared is exactly 2^20, and 2048 squared exceeds it.
		while((uint64_t)(2 * b) * (2 * b) <= (1u << 20))
			b *= 2;
		bucketSize = b;
	}
	samplesPerPixelPerPass = 1;
	sampleIndexBase = 0;

	// getSamplesPerSecond divides by this timer during the first pass, so it restarts together
	// with the schedule.
	passTimer.reset();
	passTimer.unpause();
	passProgress = 0;
	secondsToPassEnd = 0;
}


// Region data and regionSamples are left alone, as is the pass schedule.
void MasterBuffer::clearAll()
{
	zeroFloats(channels.frontData, channels.frontData.size());
	zeroFloats(channels.backData, channels.backData.size());
	frontSamples = 0;
	frontBeforeRestart = false;
	lastPassSamplesPerPixel = 0;
	passProgress = 0;
	secondsToPassEnd = 0;
	samplesAtLastPass = 0;
}


// The front stays as it is, since compositeRegionIntoFront later writes the regions over it. Back
// data is cleared so that samples gathered earlier cannot fold into the new region sums.
void MasterBuffer::startRegionBuffer()
{
	if(channels.regionData.size() == 0)
		channels.regionData.resizeNoCopy(channels.frontData.size());
	zeroFloats(channels.regionData, channels.regionData.size());
	zeroFloats(channels.backData, channels.backData.size());
	regionSamples = 0;
	lastPassSamplesPerPixelRegion = 0;
}


// Unlike clearAll, keeps the back data and samplesAtLastPass.
void MasterBuffer::clearFront()
{
	zeroFloats(channels.frontData, channels.frontData.size());
	frontSamples = 0;
	frontBeforeRestart = false;
	lastPassSamplesPerPixel = 0;
	passProgress = 0;
	secondsToPassEnd = 0;
}


void MasterBuffer::clearBack()
{
	zeroFloats(channels.backData, channels.backData.size());
}


void MasterBuffer::compositeRegionIntoFront()
{
	// Written this way round so that NaN is turned away as well as 0, before the division.
	if(!(regionSamples > 0))
		return;
	// Brings the region sums to the front's sample count: with 1000 front and 250 region samples
	// the scale is 4, so a sum of 50 becomes 200 and both average 0.2. Pixels are overwritten
	// rather than added to, so compositing again after more passes is correct.
	const float scale = (float)(frontSamples / regionSamples);
	// Signed, so that a region starting left of or above the image gives a negative bound to clip
	// instead of a huge unsigned one.
	const int64_t s = (int64_t)superSampleFactor, m = (int64_t)margin;
	const int64_t w = (int64_t)channels.width, h = (int64_t)channels.height;
	const size_t stride = (size_t)channels.stride;
	// Both arrays must hold the current buffer; the rectangles are clipped to it, so a region
	// reaching past the image cannot write outside the arrays.
	if(channels.regionData.size() < channels.numFloats() || channels.frontData.size() < channels.numFloats())
		return;
	float* const front = channels.frontData.data();
	const float* const region = channels.regionData.data();
	for(const RenderChannelInfo::Region& r : renderRegions)
	{
		// With s = 2, m = 1 and a region from 10 to 20, this gives buffer rows 24 to 39, which are
		// image rows 11 to 18. A region two pixels high or less has no interior and the loop does
		// not run. These are full-resolution coordinates.
		const int64_t y_begin = std::max<int64_t>(0, s * (m + r.y0 + 1)), y_end = std::min(h, s * (m + r.y1 - 1));
		const int64_t x_begin = std::max<int64_t>(0, s * (m + r.x0 + 1)), x_end = std::min(w, s * (m + r.x1 - 1));
		for(int64_t y = y_begin; y < y_end; ++y)
			for(int64_t x = x_begin; x < x_end; ++x)
			{
				const size_t base = ((size_t)y * (size_t)w + (size_t)x) * stride;
				for(size_t c = 0; c < stride; ++c)
					front[base + c] = scale * region[base + c];
			}
	}
}


// Works on the accumulated sums, so limit must be on that scale, not per sample. One factor for
// the three components keeps their ratio: with limit 10, sums of 20, 5 and 2 become 10, 2.5 and 1.
void MasterBuffer::clampToMaxContribution(float limit)
{
	const size_t num_layers = channels.layers.size();
	if(num_layers == 0)
		return;
	// Assumes that layers sit one after another from the start of the pixel, with the first
	// layer's component count and at least three components.
	const size_t spacing = (size_t)channels.layers[0].numComponents;
	const size_t stride = (size_t)channels.stride;
	// Stops at the shorter of the current size and the array; a stride of 0 gives no pixels
	// instead of a division by zero.
	const size_t n = std::min((size_t)pixelCount(), stride == 0 ? 0 : channels.frontData.size() / stride);
	float* const data = channels.frontData.data();
	for(size_t p = 0; p < n; ++p)
	{
		float* const pixel = data + p * stride;
		float sum[3] = { 0, 0, 0 };
		for(size_t l = 0; l < num_layers; ++l)
			for(int c = 0; c < 3; ++c)
				sum[c] += pixel[l * spacing + c];
		const float h = std::max(sum[0], std::max(sum[1], sum[2]));
		if(limit < h)
		{
			const float factor = limit / h;
			for(size_t l = 0; l < num_layers; ++l)
				for(int c = 0; c < 3; ++c)
					pixel[l * spacing + c] *= factor;
		}
	}
}


// Needs frontSamples above 0 once there are layers, as both results divide by it. That count
// covers the whole image, so a single pixel's value is multiplied by n first. Four pixels holding
// 2, 2, 4 and 8 after 8 samples give a mean of 16 / 8 = 2 and a maximum of 8 x 4 / 8 = 4.
void MasterBuffer::getMeanAndMaxLuminance(float& mean_out, float& max_out) const
{
	mean_out = 0;
	max_out = 0;
	const size_t num_layers = channels.layers.size();
	if(num_layers == 0)
		return;
	const size_t spacing = (size_t)channels.layers[0].numComponents;
	const size_t stride = (size_t)channels.stride;
	const size_t n = std::min((size_t)pixelCount(), stride == 0 ? 0 : channels.frontData.size() / stride);
	const float* const data = channels.frontData.data();
	double sum = 0;
	float largest = 0;
	for(size_t p = 0; p < n; ++p)
	{
		const float* const pixel = data + p * stride;
		float v = 0;
		for(size_t l = 0; l < num_layers; ++l)
			v += pixel[l * spacing + 1];
		v = std::max(v, 0.f);
		sum += v;
		largest = std::max(largest, v);
	}
	mean_out = (float)(sum / frontSamples);
	max_out = (float)((double)largest * (double)n / frontSamples);
}


// Takes whole regions, edges included, and counts pixels shared by overlapping regions once per
// region. A region from x -10 to 30 and y 0 to 20 inside a larger image counts 30 x 20 = 600.
uint64_t MasterBuffer::countRegionPixels() const
{
	uint64_t total = 0;
	for(const RenderChannelInfo::Region& r : renderRegions)
	{
		// Clamped to the image: a region outside it counts nothing rather than a negative extent.
		const int64_t h = std::min<int64_t>((int64_t)imageHeight, r.y1) - std::max<int64_t>(0, r.y0);
		const int64_t w = std::min<int64_t>((int64_t)imageWidth, r.x1) - std::max<int64_t>(0, r.x0);
		if(h > 0 && w > 0)
			total += (uint64_t)h * (uint64_t)w;
	}
	return total;
}


// The bounds must stay the same as in compositeRegionIntoFront, or the pixels reported here would
// differ from those copied to the front.
bool MasterBuffer::isPixelInRenderRegion(int64_t x, int64_t y) const
{
	const int64_t s = (int64_t)superSampleFactor, m = (int64_t)margin;
	for(const RenderChannelInfo::Region& r : renderRegions)
		if(s * (m + r.x0 + 1) <= x && x < s * (m + r.x1 - 1) && s * (m + r.y0 + 1) <= y && y < s * (m + r.y1 - 1))
			return true;
	return false;
}


void MasterBuffer::setRenderRegions(const std::vector<RenderChannelInfo::Region>& regions)
{
	if(regions.size() > renderRegions.capacity())
		renderRegions.reserve(std::max(regions.size(), 2 * renderRegions.capacity()));
	renderRegions.assign(regions.begin(), regions.end());
}


void MasterBuffer::clearBucketQueue()
{
	{
		Lock l(bucketQueue.lock);
		bucketQueue.begin = 0;
		bucketQueue.end = 0;
		bucketQueue.count = 0;
	}
	// Atomic, so it can be reset outside the queue's lock.
	numBuckets = 0;
}


void MasterBuffer::pushBucket(const BucketQueue::Bucket& bucket)
{
	BucketQueue& q = bucketQueue;
	Lock l(q.lock); // released by the destructor also when growing throws
	if(q.count == q.storage.size())
	{
		const size_t old_capacity = q.storage.size();
		// Capacities 0 to 2 grow to 4, larger ones double.
		const size_t new_capacity = (2 * old_capacity < 6) ? 4 : 2 * old_capacity;
		q.storage.resize(new_capacity); // keeps slots [0, old_capacity)
		// Keep queue order: the wrapped part [0, begin) follows the old end. Capacity at least
		// doubles, so it fits.
		for(size_t i = 0; i < q.begin; ++i)
			q.storage[old_capacity + i] = q.storage[i];
		// Full at capacity 4 with begin 2, the order is slots 2, 3, 0, 1. After growing to 8,
		// slots 0 and 1 are copied to 4 and 5, end becomes 6, and the order reads 2 to 5 with
		// begin unchanged.
		q.end = old_capacity + q.begin;
	}
	q.storage[q.end] = bucket;
	q.end = (q.end + 1 == q.storage.size()) ? 0 : q.end + 1;
	++q.count;
	q.condition.notify();
}


// Adds to what is already queued but overwrites numBuckets, so leftovers must be removed with
// clearBucketQueue first or the two disagree.
void MasterBuffer::fillBucketQueue()
{
	if(!bucketed)
		return;
	const uint64_t w = getLayerWidth(), h = getLayerHeight(), b = bucketSize;
	const uint64_t nx = ceilDiv(w, b), ny = ceilDiv(h, b);
	// Set before the first push, because a render thread may pop and finish a bucket while the
	// rest are still being queued.
	numBuckets = nx * ny;

	// The curve fills a square whose side is a power of two, so take the smallest one covering
	// both directions. A 1920 x 1080 buffer with 32-pixel buckets has 60 x 34 = 2040 buckets,
	// giving p = 64, order 6 and 4096 curve points.
	uint64_t p = 1;
	int order = 0;
	while(p < std::max(nx, ny))
	{
		p *= 2;
		++order;
	}
	hilbertScratch.resize((size_t)(p * p));
	// A single bucket needs no curve, so its point is written directly.
	if(order == 0)
		hilbertScratch[0] = HilbertCurve::Point{ 0, 0 };
	else
	{
		const int basis[4] = { 1, 0, 0, 1 };
		HilbertCurve::build(1, order, basis, 0, 0, 0, hilbertScratch.data());
	}

	// Drops curve points whose bucket starts outside the buffer. What remains matches nx x ny, and
	// so numBuckets; a different test here would leave the pass count wrong.
	for(const HilbertCurve::Point& pt : hilbertScratch)
		if((uint64_t)pt.x * b < w && (uint64_t)pt.y * b < h)
			pushBucket(pt);
}


double MasterBuffer::getSamplesPerSecond() const
{
	if(bucketed && channels.regionDataPresent)
	{
		const uint64_t image_pixels = imageWidth * imageHeight;
		// Scales the rate by the share of the image in the regions: at a quarter of the pixels, 4
		// million becomes 1 million.
		return image_pixels == 0 ? 0.0 : samplesPerSecond * (double)countRegionPixels() / (double)image_pixels;
	}
	// Until the first pass ends, whole-image threads, which count their samples as they take
	// them, give the rate of the pass so far (a resumed render's first pass may take long).
	if(!bucketed && samplesPerSecond == 0)
	{
		// Counts from the last pass end, so samples held before the current pass do not inflate
		// the rate: 3 million new samples in 1.5 seconds give 2 million per second.
		const double taken = (channels.regionDataPresent ? regionSamples : frontSamples) - samplesAtLastPass;
		const double e = passTimer.elapsed();
		if(taken > 0 && e > 0)
			return taken / e;
	}
	return samplesPerSecond;
}


MasterBufferLockHolder::MasterBufferLockHolder(MasterBuffer& buffer_)
:	buffer(buffer_), held(false)
{
	// Taking layoutLock first could deadlock with a thread that holds frontLock and waits for
	// layoutLock.
	buffer.frontLock.acquire();
	buffer.layoutLock.acquire();
	held = true;
}


MasterBufferLockHolder::~MasterBufferLockHolder()
{
	release();
}


// Clearing held makes a second call harmless, so the destructor can call this even after an early
// release.
void MasterBufferLockHolder::release()
{
	if(!held)
		return;
	buffer.layoutLock.release();
	buffer.frontLock.release();
	held = false;
}
