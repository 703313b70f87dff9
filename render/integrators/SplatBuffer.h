#pragma once

#include "render/integrators/SampleSplat.h"
#include "render/camera/Splatter.h"
#include "core/AlignedVector.h"

#include <cstdint>

class MasterBuffer;


// A per-thread renderer's batch of splats on their way into the master buffer, so that the
// buffer's lock is taken once per 2048 splats instead of once per sample.
class SplatBuffer
{
public:
	static const uint32_t CAPACITY = 2048;

	SplatBuffer() : capacity(0), count(0), master_buffer(nullptr) {}

	// Storage for CAPACITY splats (std::bad_alloc when out of memory), empty.
	void init(MasterBuffer& master_buffer);

	// Flushes first when full. Allocates nothing.
	void append(const SampleSplat& s, const Splatter& splatter)
	{
		if(count == capacity)
			flush(splatter);
		toSplatSample(s, splats[count++]);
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
	// when it is in use, else into the front data; then empties the buffer.
	void flush(const Splatter& splatter);

	void clear() { count = 0; }

	AlignedVector<SplatSample, 16> splats;
	uint32_t capacity;
	uint32_t count;
	MasterBuffer* master_buffer; // not owned
};
