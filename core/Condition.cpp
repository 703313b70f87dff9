#include "core/Condition.h"

#include "core/Mutex.h"

#include <cerrno>
#include <ctime>

Condition::Condition()
{
	// Timed waits run on the monotonic clock so that wall-clock changes do not stretch them.
	pthread_condattr_t attr;
	pthread_condattr_init(&attr);
	pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
	pthread_cond_init(&cond, &attr);
	pthread_condattr_destroy(&attr);
}

Condition::~Condition()
{
	pthread_cond_destroy(&cond);
}

void Condition::wait(Mutex& mutex)
{
	pthread_cond_wait(&cond, &mutex.mutex);
}

bool Condition::waitWithTimeout(Mutex& mutex, long long milliseconds)
{
	if(milliseconds < 0)
		milliseconds = 0;
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += (time_t)(milliseconds / 1000);
	deadline.tv_nsec += (long)(milliseconds % 1000) * 1000000L;
	if(deadline.tv_nsec >= 1000000000L)
	{
		deadline.tv_sec += 1;
		deadline.tv_nsec -= 1000000000L;
	}
	return pthread_cond_timedwait(&cond, &mutex.mutex, &deadline) == 0;
}

void Condition::notify()
{
	pthread_cond_signal(&cond);
}

void Condition::notifyAll()
{
	pthread_cond_broadcast(&cond);
}
