#include "core/Mutex.h"

#include <cstdio>
#include <cstdlib>

Mutex::Mutex()
{
	pthread_mutexattr_t attr;
	pthread_mutexattr_init(&attr);
	pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
	const int res = pthread_mutex_init(&mutex, &attr);
	pthread_mutexattr_destroy(&attr);
	if(res != 0)
	{
		// Nothing sensible can run without its locks.
		std::fprintf(stderr, "Fatal Error: mutex initialisation failed (code %d)\n", res);
		std::exit(1);
	}
}

Mutex::~Mutex()
{
	pthread_mutex_destroy(&mutex);
}

void Mutex::acquire()
{
	pthread_mutex_lock(&mutex);
}

void Mutex::release()
{
	pthread_mutex_unlock(&mutex);
}

bool Mutex::tryAcquire()
{
	return pthread_mutex_trylock(&mutex) == 0;
}
