#pragma once

#include "render/integrators/SampleSplat.h"
#include "render/camera/Splatter.h"
#include "core/AlignedVector.h"

#include <cstdint>

class MasterBuffer;


// A per-thread renderer's batch of splats on their way into the master buffer, so that the
// buffer's lock is taken once per 2048 splats instead of once per sample. Past 2048 the lock
// is only tried (every 512 splats) while the buffer has room for four times as many: a thread
// whose lock another holds goes on rendering instead of waiting, and waits only when full.
//
// The buffer also keeps count of the samples whose splats it holds: a sample is added to the
// master buffer's sample count only once its splats are in the master buffer (takeFlushedSamples),
// so that a picture read at a pass end or at the halt holds every sample it is divided by.
class SplatBuffer
{
public:
	static constexpr uint32_t CAPACITY = 2048; // splats held before a flush is tried
	static constexpr uint32_t STORAGE = 4 * CAPACITY; // splats held before a flush waits for the lock
	static constexpr uint32_t TRY_EVERY = 512;

	SplatBuffer() : capacity(0), count(0), held_samples(0), flushed_samples(0), master_buffer(nullptr) {}

	// Storage for STORAGE splats (std::bad_alloc when out of memory), empty.
	void init(MasterBuffer& master_buffer);

	// Flushes first when full, tries to past CAPACITY. Allocates nothing.
	void append(const SampleSplat& s, const Splatter& splatter)
	{
		if(count >= capacity)
		{
			if(count == STORAGE)
				flush(splatter);
			else if((count - capacity) % TRY_EVERY == 0)
				tryFlush(splatter);
		}
		toSplatSample(s, splats[count++]);
	}

	// After the last splat of a sample: the sample is held until its splats are flushed. A
	// renderer whose samples splat little (a dark scene) tries a flush once CAPACITY samples
	// are held, so that their count still reaches the master buffer.
	void endSample(const Splatter& splatter)
	{
		++held_samples;
		if(held_samples >= CAPACITY && (held_samples - CAPACITY) % TRY_EVERY == 0)
			tryFlush(splatter);
	}

	// The samples whose splats have reached the master buffer since the last call.
	uint32_t takeFlushedSamples()
	{
		const uint32_t n = flushed_samples;
		flushed_samples = 0;
		return n;
	}

	// The splatter's form of a splat: kind bit 0 (three values) becomes the flag.
	static void toSplatSample(const SampleSplat& s, SplatSample& d)
	{
		d.x = s.x;
		d.y = s.y;
		d.val0 = s.value[0];
		d.val1 = s.value[1];
		d.val2 = s.value[2];
		d.channel_offset = s.channel;
		d.flags = (uint8_t)(s.kind & SplatSample::FLAG_THREE_VALUES);
	}

	// Under the master buffer's frontLock, filters every buffered splat into the region data
	// when it is in use, else into the front data; then empties the buffer. The held samples
	// become flushed ones.
	void flush(const Splatter& splatter);
	// The same when no other thread holds the lock; else keeps the splats. True when flushed.
	bool tryFlush(const Splatter& splatter);

	// Drops the splats and the samples held and flushed (a scene change).
	void clear()
	{
		count = 0;
		held_samples = 0;
		flushed_samples = 0;
	}

	AlignedVector<SplatSample, 16> splats;
	uint32_t capacity;
	uint32_t count;
	uint32_t held_samples; // samples whose splats are all held here
	uint32_t flushed_samples; // samples flushed and not yet taken
	MasterBuffer* master_buffer; // not owned

private:
	void flushed()
	{
		count = 0;
		flushed_samples += held_samples;
		held_samples = 0;
	}
};
