#include "render/integrators/SplatBuffer.h"

#include "render/integrators/MasterBuffer.h"


void SplatBuffer::init(MasterBuffer& master_buffer_)
{
	master_buffer = &master_buffer_;
	splats.resize(STORAGE);
	capacity = CAPACITY;
	clear();
}


namespace
{
// Filters the splats into the region data when it is in use, else into the front data. The
// caller holds the master buffer's frontLock.
void splatIntoMaster(MasterBuffer& mb, const Splatter& splatter, const SplatSample* splats, uint32_t count)
{
	RenderChannels& c = mb.channels;
	float* target = c.regionDataPresent ? c.regionData.data() : c.frontData.data();
	splatter.splat(splats, count, target, (size_t)c.stride, (size_t)c.width, 0, 0, (int)c.width, (int)c.height, false);
}
}


void SplatBuffer::flush(const Splatter& splatter)
{
	if(count > 0)
	{
		Lock lock(master_buffer->frontLock);
		splatIntoMaster(*master_buffer, splatter, splats.data(), count);
	}
	flushed();
}


bool SplatBuffer::tryFlush(const Splatter& splatter)
{
	if(count == 0)
	{
		flushed();
		return true;
	}
	if(!master_buffer->frontLock.tryAcquire())
		return false;
	{
		struct Release
		{
			Mutex& m;
			~Release() { m.release(); }
		} release{ master_buffer->frontLock };
		splatIntoMaster(*master_buffer, splatter, splats.data(), count);
	}
	flushed();
	return true;
}
