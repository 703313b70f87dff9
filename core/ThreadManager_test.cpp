#include "core/ThreadManager.h"

#include "core/MessageableThread.h"
#include "core/MyThread.h"
#include "core/ThreadMessage.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using TestUtils::Gate;

bool waitUntil(const std::function<bool()>& pred, double max_s = 5.0)
{
	const auto t0 = std::chrono::steady_clock::now();
	while(!pred())
	{
		if(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() > max_s)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

struct ProbeMessage : public ThreadMessage
{
	const std::string debugName() const override { return "ProbeMessage"; }
};

// Records every message it takes until a KillThreadMessage; optionally waits at a gate first.
class RecordingThread : public MessageableThread
{
public:
	RecordingThread(Gate* start_gate_ = nullptr, std::atomic<int>* destroyed_ = nullptr)
	:	start_gate(start_gate_), destroyed(destroyed_) {}
	~RecordingThread() override { if(destroyed) ++*destroyed; }

	void doRun() override
	{
		if(start_gate)
			start_gate->wait();
		while(true)
		{
			ThreadMessageRef msg;
			getMessageQueue().dequeue(msg);
			{
				std::lock_guard<std::mutex> l(m);
				received.push_back(msg);
				if(msg.isType<ProbeMessage>())
				{
					nice_level = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
					policy = sched_getscheduler(0);
				}
			}
			if(msg.isType<KillThreadMessage>())
				return;
		}
	}
	void kill() override { ++kill_calls; }

	std::vector<ThreadMessageRef> getReceived() { std::lock_guard<std::mutex> l(m); return received; }

	Gate* start_gate;
	std::atomic<int>* destroyed;
	std::atomic<int> kill_calls{0};
	std::mutex m;
	std::vector<ThreadMessageRef> received;
	int nice_level = -100;
	int policy = -1;
};

// Ends by itself after an optional gate, without any message.
class SelfEndingThread : public MessageableThread
{
public:
	explicit SelfEndingThread(Gate* gate_ = nullptr) : gate(gate_) {}
	void doRun() override { if(gate) gate->wait(); }
	Gate* gate;
};
}

TEST(ThreadManager, BroadcastMessageIsOneObjectSeenByAllThreads)
{
	Gate gate;
	ThreadManager manager;
	std::vector<Reference<RecordingThread>> threads;
	for(int i = 0; i < 3; ++i)
	{
		threads.push_back(new RecordingThread(&gate));
		manager.addThread(threads.back());
	}
	EXPECT_EQ(manager.getNumThreads(), 3u);

	const ThreadMessageRef msg(new ProbeMessage());
	manager.enqueueMessage(msg);
	EXPECT_EQ(msg->getRefCount(), 4); // ours plus one per queue: shared, not copied
	gate.open();
	manager.killThreadsBlocking();

	for(auto& t : threads)
	{
		const auto got = t->getReceived();
		ASSERT_EQ(got.size(), 2u);
		EXPECT_EQ(got[0].getPointer(), msg.getPointer());
		EXPECT_EQ(got[1]->debugName(), "KillThreadMessage");
		EXPECT_EQ(t->kill_calls.load(), 1);
	}
	// All three were killed with the same message object too.
	EXPECT_EQ(threads[0]->getReceived()[1].getPointer(), threads[2]->getReceived()[1].getPointer());
	EXPECT_EQ(manager.getNumThreads(), 0u);
}

TEST(ThreadManager, ManagerWithoutThreadsIgnoresMessagesAndKills)
{
	ThreadManager manager;
	const ThreadMessageRef msg(new ThreadMessage());
	manager.enqueueMessage(msg);
	EXPECT_EQ(msg->getRefCount(), 1);
	manager.killThreadsBlocking();
	manager.killThreadsNonBlocking();
	EXPECT_EQ(msg->debugName(), "ThreadMessage");
}

TEST(ThreadManager, KillingAndJoiningTwiceReturns)
{
	ThreadManager manager;
	std::vector<Reference<RecordingThread>> threads;
	for(int i = 0; i < 4; ++i)
	{
		threads.push_back(new RecordingThread());
		manager.addThread(threads.back());
	}
	manager.killThreadsBlocking();
	manager.killThreadsBlocking();
	for(auto& t : threads)
	{
		EXPECT_TRUE(t->hasFinished());
		t->join(); // joining an ended thread again returns at once
		EXPECT_EQ(t->getReceived().size(), 1u);
	}
}

namespace
{
// Ends at its kill message, recording how many references are held on it then.
class HoldCountingThread : public MessageableThread
{
public:
	void doRun() override
	{
		ThreadMessageRef msg;
		do
			getMessageQueue().dequeue(msg);
		while(!msg.isType<KillThreadMessage>());
		refsAtKill = getRefCount();
	}
	std::atomic<int64_t> refsAtKill{ 0 };
};
} // namespace

// A thread that ends at once on its kill message is still waited for by the blocking kill, also
// when it leaves the set before the caller goes on. Child processes make that order likely, each
// with its threads on one processor and the caller at the idle priority, so that the woken thread
// mostly runs first. Held at its kill: the test's reference, the set's, the running thread's own
// and the blocking kill's.
TEST(ThreadManager, BlockingKillWaitsForAThreadQuickToEnd)
{
	for(int round = 0; round < 1000; ++round)
	{
		MyThread::waitForFinishedThreadsToExit(); // the child has none of the parent's threads to reap
		const pid_t child = fork();
		ASSERT_GE(child, 0);
		if(child == 0)
		{
			cpu_set_t one;
			CPU_ZERO(&one);
			CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
			if(sched_setaffinity(0, sizeof(one), &one) != 0)
				_exit(100);
			ThreadManager manager;
			Reference<HoldCountingThread> t = new HoldCountingThread();
			manager.addThread(t); // at the normal priority
			sched_param param{};
			if(sched_setscheduler(0, SCHED_IDLE, &param) != 0)
				_exit(100);
			manager.killThreadsBlocking();
			if(!t->hasFinished())
				_exit(101);
			_exit(t->refsAtKill.load() == 4 ? 0 : 102);
		}
		int status = 0;
		ASSERT_EQ(waitpid(child, &status, 0), child);
		ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": signal " << WTERMSIG(status);
		EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << "; 100: no single processor or idle priority; 101: not ended; 102: not waited for";
	}
}

TEST(ThreadManager, SelfEndedThreadLeavesItsManager)
{
	Gate gate;
	ThreadManager manager;
	Reference<RecordingThread> staying(new RecordingThread());
	Reference<SelfEndingThread> leaving(new SelfEndingThread(&gate));
	manager.addThread(staying);
	manager.addThread(leaving);
	EXPECT_EQ(manager.getNumThreads(), 2u);

	gate.open();
	leaving->join();
	ASSERT_TRUE(waitUntil([&] { return manager.getNumThreads() == 1; }));

	// Later broadcasts no longer reach it.
	manager.enqueueMessage(new ProbeMessage());
	EXPECT_TRUE(leaving->getMessageQueue().empty());

	manager.killThreadsBlocking();
	manager.killThreadsBlocking();
	EXPECT_EQ(staying->getReceived().size(), 2u);
	EXPECT_TRUE(leaving->getMessageQueue().empty());
}

TEST(ThreadManager, KillAfterAllThreadsEndedByThemselvesReturns)
{
	ThreadManager manager;
	std::vector<Reference<SelfEndingThread>> threads;
	for(int i = 0; i < 3; ++i)
	{
		threads.push_back(new SelfEndingThread()); // ends at once, while addThread still runs
		manager.addThread(threads.back());
	}
	for(auto& t : threads)
		t->join();
	ASSERT_TRUE(waitUntil([&] { return manager.getNumThreads() == 0; }));
	manager.killThreadsBlocking();
	manager.killThreadsBlocking();
}

TEST(ThreadManager, DestructorStopsRunningThreads)
{
	std::atomic<int> destroyed(0);
	{
		ThreadManager manager;
		for(int i = 0; i < 3; ++i)
			manager.addThread(new RecordingThread(nullptr, &destroyed));
	}
	// Nobody else held them: each object is deleted by its own ending thread.
	EXPECT_TRUE(waitUntil([&] { return destroyed.load() == 3; }));
}

TEST(MyThread, ObjectOutlivesItsStarterAndEndsOnItsOwnThread)
{
	std::atomic<int> destroyed(0);
	Gate gate;
	{
		Reference<RecordingThread> t(new RecordingThread(&gate, &destroyed));
		t->launch();
		t->getMessageQueue().enqueue(new KillThreadMessage());
	} // the starter lets go while the thread still runs
	EXPECT_EQ(destroyed.load(), 0);
	gate.open();
	EXPECT_TRUE(waitUntil([&] { return destroyed.load() == 1; }));
}

TEST(MyThread, JoinOnUnlaunchedThreadReturns)
{
	Reference<RecordingThread> t(new RecordingThread());
	t->join();
	EXPECT_FALSE(t->hasFinished());
}

TEST(MessageableThread, DestroyingWithQueuedMessagesReleasesThem)
{
	const ThreadMessageRef msg(new ThreadMessage());
	{
		Reference<RecordingThread> t(new RecordingThread());
		t->getMessageQueue().enqueue(msg);
		t->getMessageQueue().enqueue(msg);
		EXPECT_EQ(msg->getRefCount(), 3);
	}
	EXPECT_EQ(msg->getRefCount(), 1);
}

namespace
{
struct PriorityCase
{
	int priority;
	int level; // the nice level it stands for
	int expected_policy;
};
}

// Each priority's nice level and policy, seen from the thread itself, measured against the level
// the test started at (a suite run under "nice" starts above 0). A change to a higher priority
// than the thread has (a smaller nice level, or leaving SCHED_IDLE) needs a privilege the test
// may lack; without it the thread keeps what it had.
TEST(MyThread, SetPriorityMapsToNiceLevelsAndIdle)
{
	const PriorityCase cases[] = {
		{ 1, 5, SCHED_OTHER },
		{ 2, 10, SCHED_OTHER },
		{ 3, 19, SCHED_IDLE },
		{ 7, 0, SCHED_OTHER }, // out of range: normal
		{ 2, 10, SCHED_OTHER },
		{ 0, 0, SCHED_OTHER },
	};
	const bool privileged = geteuid() == 0;
	errno = 0;
	const int own_nice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
	ASSERT_EQ(errno, 0);
	// Priority 0 asks for nice 0 itself; any other is held at or below the process's own level.
	const auto expected_nice = [&](const PriorityCase& c) { return c.priority == 0 ? c.level : std::max(c.level, own_nice); };

	Reference<RecordingThread> t(new RecordingThread());
	t->setPriority(2); // before launch: applied when the thread starts
	t->launch();
	t->getMessageQueue().enqueue(new ProbeMessage());
	ASSERT_TRUE(waitUntil([&] { return t->getReceived().size() == 1; }));
	int nice_now, policy_now;
	{
		std::lock_guard<std::mutex> l(t->m);
		EXPECT_EQ(t->nice_level, std::max(10, own_nice));
		nice_now = t->nice_level;
		policy_now = t->policy;
	}

	for(const PriorityCase& c : cases)
	{
		SCOPED_TRACE("priority " + std::to_string(c.priority));
		const size_t before = t->getReceived().size();
		EXPECT_NO_THROW(t->setPriority(c.priority)); // a refused raise is not an error
		t->getMessageQueue().enqueue(new ProbeMessage());
		ASSERT_TRUE(waitUntil([&] { return t->getReceived().size() == before + 1; }));
		const bool raises = (policy_now == SCHED_IDLE && c.expected_policy != SCHED_IDLE) ||
			(c.expected_policy != SCHED_IDLE && expected_nice(c) < nice_now);
		std::lock_guard<std::mutex> l(t->m);
		const int nice_seen = t->nice_level, policy_seen = t->policy;
		nice_now = nice_seen;
		policy_now = policy_seen;
		if(raises && !privileged)
			continue;
		EXPECT_EQ(policy_seen, c.expected_policy);
		if(c.expected_policy != SCHED_IDLE)
		{
			EXPECT_EQ(nice_seen, expected_nice(c));
		}
	}
	t->getMessageQueue().enqueue(new KillThreadMessage());
	t->join();
	EXPECT_NO_THROW(t->setPriority(1)); // ended: nothing to change
}
