#include "core/Mutex.h"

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
