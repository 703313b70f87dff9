#include "render/integrators/SplatBuffer.h"

#include "render/integrators/MasterBuffer.h"


void SplatBuffer::init(MasterBuffer& master_buffer_)
{
	master_buffer = &master_buffer_;
	splats.resize(CAPACITY);
	capacity = CAPACITY;
	count = 0;
}


void SplatBuffer::flush(const Splatter& splatter)
{
	if(count == 0)
		return;
	{
		Lock lock(master_buffer->frontLock);
		RenderChannels& c = master_buffer->channels;
		float* target = c.regionDataPresent ? c.regionData.data() : c.frontData.data();
		splatter.splat(splats.data(), count, target, (size_t)c.stride, (size_t)c.width, 0, 0, (int)c.width, (int)c.height, false);
	}
	count = 0;
}
