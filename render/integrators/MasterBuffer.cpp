#include "render/integrators/MasterBuffer.h"


MasterBufferLockHolder::MasterBufferLockHolder(MasterBuffer& buffer_)
:	buffer(buffer_), held(false)
{
	buffer.main_mutex.acquire();
	buffer.second_mutex.acquire();
	held = true;
}


MasterBufferLockHolder::~MasterBufferLockHolder()
{
	release();
}


void MasterBufferLockHolder::release()
{
	if(!held)
		return;
	buffer.second_mutex.release();
	buffer.main_mutex.release();
	held = false;
}
