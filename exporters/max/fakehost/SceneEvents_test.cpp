// The stand-in's scene event manager: registrations with their keys, batches delivered after
// the registered delay with each key once per kind, kinds in order between the begin and end
// calls, events raised inside a delivery making the next batch, and the host edits raising
// their events.

#include "exporters/max/fakehost/SceneEvents.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/EventLoop.h"
#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Node.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace MaxSDK;

namespace
{

using Calls = std::vector<std::string>;

// Turns each call it overrides into one line of text, such as "geometry 9 2", so comparing calls
// checks kinds, keys and order at once.
struct Recorder : INodeEventCallback
{
	Calls calls;
	// Runs in the middle of a delivery, which lets a test raise events or unregister from inside a
	// callback.
	std::function<void()> onDeleted;
	void add(const char* what, NodeKeyTab& t)
	{
		std::string s = what;
		for(int i = 0; i < t.Count(); ++i)
			s += " " + std::to_string(t[i]);
		calls.push_back(s);
	}
	void CallbackBegin() override { calls.push_back("begin"); }
	void CallbackEnd() override { calls.push_back("end"); }
	void Added(NodeKeyTab& t) override { add("added", t); }
	void Deleted(NodeKeyTab& t) override
	{
		add("deleted", t);
		if(onDeleted)
			onDeleted();
	}
	void GeometryChanged(NodeKeyTab& t) override { add("geometry", t); }
	void MaterialStructured(NodeKeyTab& t) override { add("material structured", t); }
	void MaterialOtherEvent(NodeKeyTab& t) override { add("material", t); }
	void ControllerOtherEvent(NodeKeyTab& t) override { add("controller", t); }
	void WireColorChanged(NodeKeyTab& t) override { add("wire colour", t); }
	void HideChanged(NodeKeyTab& t) override { add("hide", t); }
};

// A material the test holds.
struct HeldMtl : Mtl
{
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	// The material is a local of the test, so it must not be deleted when its last reference goes.
	void MaybeAutoDelete() override {}
};

// Manager and event loop are shared by all tests, so both are reset before and after each one.
class SceneEventsTest : public testing::Test
{
protected:
	void SetUp() override
	{
		eventLoop().reset();
		events().reset();
	}
	void TearDown() override
	{
		// The registrations still point to recorders that were locals of the test body; they are
		// dropped before the loop can run again.
		events().reset();
		eventLoop().reset();
	}
	static ISceneEventManager& events() { return *GetISceneEventManager(); }
};

} // namespace

TEST_F(SceneEventsTest, BatchesComeAfterTheDelay)
{
	Recorder a, b, polled;
	const CallbackKey ka = events().RegisterCallback(&a, FALSE, 25);
	const CallbackKey kb = events().RegisterCallback(&b, FALSE, 0);
	const CallbackKey kp = events().RegisterCallback(&polled, TRUE, 0);
	EXPECT_EQ(events().RegisterCallback(nullptr), 0u);
	EXPECT_NE(ka, 0u);
	EXPECT_NE(ka, kb);
	EXPECT_NE(kb, kp);
	// Bare numbers do as keys, since raise by key never looks up a node.
	events().raise(NodeEvent::GeometryChanged, 9);
	events().raise(NodeEvent::Deleted, 4);
	events().raise(NodeEvent::GeometryChanged, 2);
	events().raise(NodeEvent::GeometryChanged, 9);
	events().raise(NodeEvent::Added, 5);
	eventLoop().advance(0);
	// Geometry was raised first but comes last, after added and deleted, as the enum orders them.
	// The second 9 is dropped, and 9 stays ahead of 2 because it came first.
	EXPECT_EQ(b.calls, (Calls{ "begin", "added 5", "deleted 4", "geometry 9 2", "end" }));
	// 24 ms is one short of the delay of a; the next millisecond completes the 25.
	eventLoop().advance(24);
	EXPECT_TRUE(a.calls.empty());
	eventLoop().advance(1);
	EXPECT_EQ(a.calls, b.calls);
	EXPECT_TRUE(polled.calls.empty());

	// A key is never given again.
	events().UnRegisterCallback(ka);
	EXPECT_EQ(events().registrations.size(), 2u);
	// The new key exceeds kp although ka is free again, because the counter only goes up.
	EXPECT_GT(events().RegisterCallback(&a, FALSE, 25), kp);
}

// What a callback raises comes in the next batch, after another delay; a callback that ends its
// own registration gets nothing more.
TEST_F(SceneEventsTest, EventsRaisedInsideADeliveryMakeTheNextBatch)
{
	Recorder r;
	CallbackKey key = events().RegisterCallback(&r, FALSE, 25);
	// Controller events come after deleted ones within a batch, so if this event joined the
	// running batch, "controller 3" would appear before the first "end".
	r.onDeleted = [&] { events().raise(NodeEvent::ControllerOther, 3); };
	events().raise(NodeEvent::Deleted, 1);
	eventLoop().advance(25);
	EXPECT_EQ(r.calls, (Calls{ "begin", "deleted 1", "end" }));
	// The second delay counts from the delivery at 25 ms, so the next batch is due at 50 ms and
	// not at 49.
	eventLoop().advance(24);
	EXPECT_EQ(r.calls.size(), 3u);
	eventLoop().advance(1);
	EXPECT_EQ(r.calls, (Calls{ "begin", "deleted 1", "end", "begin", "controller 3", "end" }));

	r.calls.clear();
	r.onDeleted = [&] { events().UnRegisterCallback(key); };
	events().raise(NodeEvent::GeometryChanged, 1);
	events().raise(NodeEvent::Deleted, 1);
	eventLoop().advance(100);
	// The geometry event was raised first but would be delivered after the deletion, which ended
	// the registration; it is missing, and so is "end".
	EXPECT_EQ(r.calls, (Calls{ "begin", "deleted 1" }));
	EXPECT_TRUE(events().registrations.empty());
}

// The host's edits change the scene and raise their events.
TEST_F(SceneEventsTest, EditsRaiseTheirEvents)
{
	Recorder r;
	events().RegisterCallback(&r, FALSE, 25);
	HeldMtl material;
	INode root;
	INode* a = root.CreateChild("A");
	INode* b = a->CreateChild("B");
	// The handles are kept because a and b may not be used after deleteNode.
	const NodeKey ka = a->GetHandle(), kb = b->GetHandle();
	Matrix3 tm;
	tm.SetTrans(Point3(1.f, 2.f, 3.f));
	moveNode(a, tm);
	assignMaterial(b, &material);
	materialEdited(a);
	setWireColour(a, 0x00FF00);
	hideNode(b, true);
	eventLoop().advance(25);
	const std::string sa = std::to_string(ka), sb = std::to_string(kb);
	// The move was raised first, yet its controller event follows both material events, in enum
	// order.
	EXPECT_EQ(r.calls, (Calls{ "begin", "material structured " + sb, "material " + sa, "controller " + sa, "wire colour " + sa, "hide " + sb, "end" }));
	EXPECT_EQ(a->GetNodeTM(0).GetTrans(), Point3(1.f, 2.f, 3.f));
	EXPECT_EQ(b->GetMtl(), &material);
	EXPECT_EQ(a->GetWireColor(), 0x00FF00u);
	EXPECT_TRUE(b->IsNodeHidden());

	r.calls.clear();
	deleteNode(a);
	// The scene changes at once, while the event still waits for its 25 ms.
	EXPECT_EQ(root.NumberOfChildren(), 0);
	EXPECT_EQ(Animatable::GetAnimByHandle(ka), nullptr);
	eventLoop().advance(25);
	// The parent's key precedes its child's, as the deletion walks the tree from the top.
	EXPECT_EQ(r.calls, (Calls{ "begin", "deleted " + sa + " " + sb, "end" }));
}
