#include "sdk_library/DriverMessageConverter.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/LiveUpdateMessages.h"
#include "render/drivers/NonNetworkDriverMessages.h"
#include "render/integrators/RenderThreadMessages.h"
#include "networking/NetworkMessages.h"
#include "sdk/SDKMemoryTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace Veltra;

namespace
{

// Posts one thread message through the interface's converter and pops what it queued.
std::vector<Handle<MessageInterface>> convert(VeltraInterfaceImpl& vi, ThreadMessage* msg)
{
	postMessage(*vi.messageConverter, msg);
	std::vector<Handle<MessageInterface>> out;
	vi.lockMessageQueue();
	while(vi.isMessageQueueEmpty() == 0)
		out.push_back(Handle<MessageInterface>(static_cast<MessageInterface*>(vi.popMessage())));
	vi.unlockMessageQueue();
	return out;
}

// Keeps the messages that only() hands out alive for the test.
std::vector<Handle<MessageInterface>> kept;

template <class T>
T& only(const std::vector<Handle<MessageInterface>>& v, int32_t type)
{
	EXPECT_EQ(v.size(), 1u);
	kept.push_back(v.at(0));
	EXPECT_EQ(v.at(0)->getType(), type);
	T* m = dynamic_cast<T*>(v.at(0).getPointer());
	EXPECT_NE(m, nullptr);
	return *m;
}

} // namespace


TEST(DriverMessageConverter, EachThreadMessageBecomesItsSDKMessage)
{
	VeltraInterfaceImpl vi;

	EXPECT_EQ(only<Veltra::LogMessage>(convert(vi, new ::LogMessage("hello\n")), 0).getMessage(), "hello\n");
	EXPECT_EQ(only<Veltra::ErrorMessage>(convert(vi, new ::ErrorMessage("bad\n")), 1).getMessage(), "bad\n");
	EXPECT_EQ(only<Veltra::RealtimeErrorMessage>(convert(vi, new ::RealtimeErrorMessage("late")), 10).getMessage(), "late");

	Veltra::ClientConnectedMessage& cc = only<Veltra::ClientConnectedMessage>(convert(vi, new ::ClientConnectedMessage("10.0.0.2", "node A", 2.5f)), 4);
	EXPECT_EQ(cc.getAddress(), "10.0.0.2");
	EXPECT_EQ(cc.getDescription(), "node A");
	EXPECT_EQ(cc.getSamplesPerSecond(), 2.5f);
	EXPECT_EQ(only<Veltra::ClientDisconnectedMessage>(convert(vi, new ::ClientDisconnectedMessage("10.0.0.3")), 5).getAddress(), "10.0.0.3");

	Veltra::ProgressMessage& p = only<Veltra::ProgressMessage>(convert(vi, new BuildProgressMessage(0.25, "Building BVH")), 7);
	EXPECT_EQ(p.getMessage(), "Building BVH");
	EXPECT_EQ(p.getFraction(), 0.25);

	::TraceRayDoneMessage* t = new ::TraceRayDoneMessage();
	t->distance = 3.5;
	t->hitPos[0] = 1; t->hitPos[1] = -2; t->hitPos[2] = 3;
	t->hitId = 7;
	t->objectUID = -1;
	t->triangleIndex = 11;
	t->materialIndex = 2;
	t->description = "wall";
	Veltra::TraceRayDoneMessage& td = only<Veltra::TraceRayDoneMessage>(convert(vi, t), 8);
	EXPECT_EQ(td.getDistance(), 3.5);
	EXPECT_EQ(td.getHitPos().x[1], -2);
	EXPECT_EQ(td.getHitId().uid, 7u);
	EXPECT_EQ(td.getObjectUID().uid, 0xFFFFFFFFu);
	EXPECT_EQ(td.getTriangleIndex(), 11);
	EXPECT_EQ(td.getMaterialIndex(), 2);
	EXPECT_EQ(td.getDescription(), "wall");

	Veltra::UpdateDoneMessage& u = only<Veltra::UpdateDoneMessage>(convert(vi, new ::UpdateDoneMessage(1, 0x100000005ull)), 11);
	EXPECT_TRUE(u.getApplied());
	EXPECT_EQ(u.getChangeCounter(), 0x100000005ull);

	// The driver's order is texture sets, objects, dynamic objects, ...; the copy goes by name.
	Veltra::SceneInfoMessage& si = only<Veltra::SceneInfoMessage>(convert(vi, new ::SceneInfoMessage(1, 2, 3, 4, 5, 6, 7, "mem", "build")), 9);
	EXPECT_EQ(si.getMaxNumTexCoordSets(), 1u);
	EXPECT_EQ(si.getNumObjects(), 2u);
	EXPECT_EQ(si.getNumDynamicObjects(), 3u);
	EXPECT_EQ(si.getNumEmittingObjects(), 4u);
	EXPECT_EQ(si.getNumUniqueTriangles(), 5u);
	EXPECT_EQ(si.getNumInstancedTriangles(), 6u);
	EXPECT_EQ(si.getNumMaterials(), 7u);
	EXPECT_EQ(si.getMemoryReport(), "mem");
	EXPECT_EQ(si.getBuildReport(), "build");

	::AutofocusDoneMessage* a = new ::AutofocusDoneMessage();
	a->focusDistance = 4.25;
	EXPECT_EQ(only<Veltra::AutofocusDoneMessage>(convert(vi, a), 14).getFocusDistance(), 4.25);

	const Vector<String> paths = { "a.png", "b/c.exr" };
	const Vector<String>& got = only<Veltra::AssetsMissingMessage>(convert(vi, new ::AssetsMissingMessage(paths)), 12).getMissingPaths();
	ASSERT_EQ(got.size(), 2u);
	EXPECT_EQ(got[1], "b/c.exr");
	EXPECT_EQ(only<Veltra::AssetsMissingMessage>(convert(vi, new ::AssetsMissingMessage(Vector<String>())), 12).getMissingPaths().size(), 0u);

	// The counter is handed on in its low 32 bits.
	Veltra::PassDoneMessage& pd = only<Veltra::PassDoneMessage>(convert(vi, new ::PassDoneMessage(9, 0x700000003ull)), 13);
	EXPECT_EQ(pd.getPassIndex(), 9);
	EXPECT_EQ(pd.getChangeCounter(), 3u);
	kept.clear();
}

TEST(DriverMessageConverter, StatusesOutsideTheFourAndOtherClassesAreDropped)
{
	VeltraInterfaceImpl vi;
	for(const int32_t status : { -1, 0, 1, 2, 3, 4, 5 })
	{
		::StatusMessage* m = new ::StatusMessage();
		m->status = status;
		const std::vector<Handle<MessageInterface>> out = convert(vi, m);
		if(status < 0 || status > 3)
			EXPECT_TRUE(out.empty()) << status;
		else
			EXPECT_EQ(only<Veltra::StatusMessage>(out, 6).getStatus(), status);
	}
	EXPECT_TRUE(convert(vi, new KillThreadMessage()).empty());
	EXPECT_TRUE(convert(vi, new StartRenderingMessage()).empty());
	EXPECT_TRUE(convert(vi, new RenderControlMessage(1)).empty());
}

// Four threads post 2500 messages each: every thread's messages pop in the order it posted them.
TEST(DriverMessageConverter, MessagesFromManyThreadsKeepEachThreadsOrder)
{
	VeltraInterfaceImpl vi;
	const int num_threads = 4, per_thread = 2500;
	std::vector<std::thread> threads;
	for(int t = 0; t < num_threads; ++t)
		threads.emplace_back([&vi, t] {
			for(int i = 0; i < per_thread; ++i)
				postMessage(*vi.messageConverter, new ::PassDoneMessage(i, (uint64_t)t));
		});

	// Pop while they post.
	std::vector<int> next(num_threads, 0);
	int popped = 0;
	bool in_order = true;
	while(popped < num_threads * per_thread)
	{
		vi.lockMessageQueue();
		while(vi.isMessageQueueEmpty() == 0)
		{
			Handle<MessageInterface> h(static_cast<MessageInterface*>(vi.popMessage()));
			const Veltra::PassDoneMessage& m = dynamic_cast<const Veltra::PassDoneMessage&>(*h);
			in_order = in_order && m.getPassIndex() == next[m.getChangeCounter()];
			next[m.getChangeCounter()] = m.getPassIndex() + 1;
			++popped;
		}
		vi.unlockMessageQueue();
		std::this_thread::yield();
	}
	for(std::thread& t : threads)
		t.join();
	EXPECT_TRUE(in_order);
	EXPECT_EQ(next, std::vector<int>(num_threads, per_thread));
	EXPECT_EQ(vi.popMessage(), nullptr);
}

// Messages still queued when the interface goes are freed with it, strings included.
TEST(DriverMessageConverter, QueuedMessagesAreFreedWithTheInterface)
{
	using namespace SDKMemoryTestUtils;
	ScopedCountingHooks hooks;
	{
		VeltraInterfaceImpl vi;
		const size_t before = plain.live.size();
		postMessage(*vi.messageConverter, new ::LogMessage(std::string(100, 'x')));
		postMessage(*vi.messageConverter, new ::AssetsMissingMessage(Vector<String>{ String(std::string(50, 'p')) }));
		EXPECT_GT(plain.live.size(), before + 2);
	}
	EXPECT_EQ(plain.live.size(), 0u);
	EXPECT_EQ(plain.stray_frees, 0);
}
