/*
 * Checks the lock bookkeeping of KeepAwake against a fake backend that numbers its locks, and the
 * real backend against a bus address where nothing listens. Comparing the acquired and released
 * lists shows both how many requests were made and that each lock went back once.
 */
#include "qt/mainwindow/KeepAwake.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace
{

// Hands out lock numbers from 100 on; answers at once, or later when asked to hold them.
class FakeBackend : public KeepAwake::Backend
{
public:
	// Shared with the test, so the lists can still be read after KeepAwake has destroyed its
	// backend.
	struct State
	{
		int next = 100;
		bool answer_later = false;
		std::vector<std::function<void(int)>> waiting;
		std::vector<int> acquired, released;
	};
	explicit FakeBackend(std::shared_ptr<State> s_) : s(std::move(s_)) {}
	void acquire(std::function<void(int)> done) override
	{
		const int fd = s->next++;
		s->acquired.push_back(fd);
		// The stored callback ignores its argument and delivers the number reserved at the
		// request, so waiting[0](0) answers with 100, not 0.
		if(s->answer_later)
			s->waiting.push_back([done, fd](int) { done(fd); });
		else
			done(fd);
	}
	void release(int fd) override { s->released.push_back(fd); }
	std::shared_ptr<State> s;
};

} // namespace

TEST(KeepAwake, HoldsOneLockWhileWantedAndGivesItBack)
{
	auto state = std::make_shared<FakeBackend::State>();
	{
		KeepAwake awake(std::unique_ptr<KeepAwake::Backend>(new FakeBackend(state)));
		awake.setAwake(true);
		awake.setAwake(true);
		EXPECT_TRUE(awake.held());
		EXPECT_EQ(std::vector<int>({ 100 }), state->acquired);
		awake.setAwake(false);
		EXPECT_FALSE(awake.held());
		EXPECT_EQ(std::vector<int>({ 100 }), state->released);
		awake.setAwake(true); // a later render takes a new one, given back with the object
	}
	// Read after the inner scope: 100 was released by setAwake(false), 101 by the destructor.
	EXPECT_EQ(std::vector<int>({ 100, 101 }), state->released);
}

TEST(KeepAwake, ALockArrivingWhenNoLongerWantedIsGivenBackAtOnce)
{
	auto state = std::make_shared<FakeBackend::State>();
	state->answer_later = true;
	{
		KeepAwake awake(std::unique_ptr<KeepAwake::Backend>(new FakeBackend(state)));
		awake.setAwake(true);
		awake.setAwake(false);
		awake.setAwake(true); // still waiting: no second request
		EXPECT_EQ(1u, state->acquired.size());
		awake.setAwake(false);
		state->waiting[0](0);
		EXPECT_FALSE(awake.held());
		EXPECT_EQ(std::vector<int>({ 100 }), state->released);

		// An answer for an object already gone is given back too.
		awake.setAwake(true);
	}
	// The first answer ended the pending state, so the last setAwake(true) made a second request,
	// numbered 101.
	ASSERT_EQ(2u, state->waiting.size());
	state->waiting[1](0);
	EXPECT_EQ(std::vector<int>({ 100, 101 }), state->released);
}

TEST(KeepAwake, WithoutASystemBusItDoesNothingAndSaysNothing)
{
	GuiTest::TempDir tmp;
	// The socket path lies in a fresh temporary folder, so connecting fails whether or not the
	// machine has a system bus.
	const std::string address = "unix:path=" + tmp.file("no_bus_here");
	const TestUtils::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
	KeepAwake awake;
	awake.setAwake(true);
	// The condition never holds, so the wait runs its full length and gives a late answer time to
	// show up.
	GuiTest::waitUntil([] { return false; }, 200);
	EXPECT_FALSE(awake.held());
	awake.setAwake(false);
}
