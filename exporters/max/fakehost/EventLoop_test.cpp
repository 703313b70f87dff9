// The stand-in's event loop: window timers by period and in time order, their end, restarts
// and nested runs from inside a procedure; posted work before timers due at the same time.

#include "exporters/max/fakehost/EventLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace MaxSDK;

namespace
{

std::vector<std::string> calls;
// What the procedure of timer 3 does inside itself.
std::function<void()> inside;

void recordTimer(HWND, UINT message, UINT_PTR id, DWORD time)
{
	ASSERT_EQ(message, WM_TIMER);
	calls.push_back("timer " + std::to_string(id) + " at " + std::to_string(time));
	if(id == 3 && inside)
		inside();
}

class EventLoopTest : public testing::Test
{
protected:
	void SetUp() override
	{
		eventLoop().reset();
		calls.clear();
		inside = nullptr;
	}
	void TearDown() override { eventLoop().reset(); }
	HWND window = hostMainWindow();
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(EventLoopTest, TimersFireByPeriodInTimeOrder)
{
	EXPECT_EQ(SetTimer(window, 0, 10, &recordTimer), 0u);
	EXPECT_EQ(SetTimer(window, 1, 10, nullptr), 0u);
	EXPECT_EQ(SetTimer(window, 1, 20, &recordTimer), 1u);
	EXPECT_EQ(SetTimer(window, 2, 30, &recordTimer), 2u);
	eventLoop().post(20, [] { calls.push_back("posted"); });
	eventLoop().advance(19);
	EXPECT_TRUE(calls.empty());
	eventLoop().advance(41);
	EXPECT_EQ(calls, (Calls{ "posted", "timer 1 at 20", "timer 2 at 30", "timer 1 at 40", "timer 1 at 60", "timer 2 at 60" }));
	EXPECT_EQ(eventLoop().now(), 60u);

	// A restart counts its period from now; an ended timer fires no more.
	calls.clear();
	SetTimer(window, 1, 25, &recordTimer);
	EXPECT_EQ(eventLoop().timers().size(), 2u);
	EXPECT_TRUE(KillTimer(window, 2));
	EXPECT_FALSE(KillTimer(window, 2));
	eventLoop().advance(50);
	EXPECT_EQ(calls, (Calls{ "timer 1 at 85", "timer 1 at 110" }));
	ASSERT_NE(eventLoop().findTimer(window, 1), nullptr);
	// Counted since its restart.
	EXPECT_EQ(eventLoop().findTimer(window, 1)->fired, 2);
}

// A procedure that runs the loop meets its own timer again only once the next period is due;
// a procedure may end its own timer.
TEST_F(EventLoopTest, ProceduresMayRunTheLoop)
{
	int depth = 0;
	inside = [&] {
		++depth;
		if(depth == 1)
		{
			eventLoop().advance(10);
			calls.push_back("nested to " + std::to_string(eventLoop().now()));
			eventLoop().advance(50);
		}
		else
			KillTimer(hostMainWindow(), 3);
	};
	SetTimer(window, 3, 50, &recordTimer);
	eventLoop().advance(200);
	EXPECT_EQ(calls, (Calls{ "timer 3 at 50", "nested to 60", "timer 3 at 100" }));
	EXPECT_TRUE(eventLoop().timers().empty());
}

// The real-time run ends when its condition holds, or at its limit with the condition's answer.
TEST_F(EventLoopTest, RunUntilFollowsTheClock)
{
	SetTimer(window, 4, 5, &recordTimer);
	EXPECT_TRUE(eventLoop().runUntil([] { return calls.size() >= 3; }, 60.0));
	EXPECT_GE(eventLoop().now(), 15u);
	EXPECT_FALSE(eventLoop().runUntil([] { return false; }, 0.0));
}
