#pragma once

#include "core/Mutex.h"


// The render's shared accumulation buffers, guarded by two locks that are always entered
// main lock first.
class MasterBuffer
{
public:
	Mutex main_mutex;
	Mutex second_mutex;
};


// Holds both locks of a master buffer from construction until release() or destruction,
// whichever comes first. Lets a reader (the imaging pipeline) let go of the buffer as soon as
// it has copied what it needs.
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
