#include "core/StopSignals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

// Each case runs in a child so that the handlers and the forced exit stay out of the test process.
TEST(StopSignals, FirstIsRecordedSecondEndsAtOnce)
{
	for(const int sig : { SIGINT, SIGTERM })
	{
		const pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if(pid == 0)
		{
			installStopSignalHandlers();
			installStopSignalHandlers(); // idempotent
			if(stopSignalReceived() != 0)
				_exit(1);
			raise(sig);
			if(stopSignalReceived() != sig)
				_exit(2);
			raise(sig == SIGINT ? SIGTERM : SIGINT); // a second, of either kind: ends here
			_exit(3);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		ASSERT_TRUE(WIFEXITED(status));
		// 128 + the second signal's number: 130 for SIGINT, 143 for SIGTERM.
		EXPECT_EQ(WEXITSTATUS(status), 128 + (sig == SIGINT ? SIGTERM : SIGINT)) << sig;
	}

	const pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if(pid == 0)
	{
		installStopSignalHandlers();
		raise(SIGTERM);
		clearStopSignal();
		raise(SIGTERM); // after clearing: a first one again
		_exit(stopSignalReceived() == SIGTERM ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
