// The event manager over the stand-in host: its registration and timer through start and stop,
// which node events reach which set, batching of events within a period, the order in which the
// taken sets reach the change handlers, and the guard that keeps events out while the sets are
// taken.

#include "exporters/max/source/sessions/VM_Event_Manager.h"
#include "exporters/max/source/sessions/VM_Main_Session.h"

#include "exporters/max/fakehost/Core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// The change handlers' calls, as "<handler> <key>".
struct RecordingHandlers
{
	std::vector<std::string> calls;
	void record(const char* what, NodeKey key) { calls.push_back(std::string(what) + " " + std::to_string(key)); }
	void onTransformChanged(NodeKey key) { record("transform", key); }
	void onMaterialChanged(NodeKey key) { record("material", key); }
	void onNodeChanged(NodeKey key) { record("node", key); }
	void onObjectChanged(NodeKey key) { record("object", key); }
	void onNodeDeleted(NodeKey key) { record("deleted", key); }
	void onGeometryChanged(NodeKey key) { record("geometry", key); }
};

class EventManagerTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		eventLoop().reset();
		GetISceneEventManager()->reset();
	}
	void TearDown() override
	{
		manager.stop();
		eventLoop().reset();
		GetISceneEventManager()->reset();
	}

	// Takes the manager's sets and hands them to a recorder.
	std::vector<std::string> drainInto()
	{
		NodeKeySet t, m, g, a, o, d;
		manager.takeChanges(t, m, g, a, o, d);
		RecordingHandlers h;
		handOverChanges(t, m, g, a, o, d, h);
		return h.calls;
	}

	static void raise(NodeEvent kind, NodeKey key) { GetISceneEventManager()->raise(kind, key); }

	VM_Main_Session session;
	VM_Event_Manager manager;
};

using Calls = std::vector<std::string>;

} // namespace

// Start registers with the host (polling off, 25 ms, the last flag true) and runs a 50 ms timer
// on the main window whose id is the manager; a second start changes nothing; stop ends both
// and forgets the session; a new start registers again with a new key and a new timer; a
// manager destroyed while running leaves no registration or timer behind.
TEST_F(EventManagerTest, StartAndStopRegisterAndTime)
{
	EXPECT_EQ(manager.callbackKey, 0u);
	EXPECT_EQ(manager.GetID(), Interface_ID(0x6A173454, 0x4B420BBC));
	EXPECT_EQ(manager.GetInterface(Interface_ID(0x6A173454, 0x4B420BBC)), static_cast<BaseInterface*>(&manager));
	EXPECT_FALSE(manager.VerboseDeleted());
	manager.start(nullptr);
	EXPECT_EQ(manager.callbackKey, 0u);
	EXPECT_TRUE(GetISceneEventManager()->registrations.empty());
	EXPECT_TRUE(eventLoop().timers().empty());

	manager.start(&session);
	const CallbackKey first = manager.callbackKey;
	ASSERT_NE(first, 0u);
	ASSERT_EQ(GetISceneEventManager()->registrations.size(), 1u);
	const ISceneEventManager::Registration& r = GetISceneEventManager()->registrations[0];
	EXPECT_EQ(r.key, first);
	EXPECT_EQ(r.callback, &manager);
	EXPECT_EQ(r.polling, FALSE);
	EXPECT_EQ(r.delay, 25u);
	EXPECT_EQ(r.allowDelayedEvents, TRUE);
	EXPECT_EQ(manager.timerId, reinterpret_cast<UINT_PTR>(&manager));
	const EventLoop::Timer* timer = eventLoop().findTimer(GetCOREInterface()->GetMAXHWnd(), manager.timerId);
	ASSERT_NE(timer, nullptr);
	EXPECT_EQ(timer->period, 50u);
	EXPECT_EQ(manager.session, &session);

	manager.start(&session);
	EXPECT_EQ(manager.callbackKey, first);
	EXPECT_EQ(GetISceneEventManager()->registrations.size(), 1u);
	EXPECT_EQ(eventLoop().timersStarted, 1);

	manager.flags = VM_Event_Manager::VIEW_CHANGED;
	manager.stop();
	EXPECT_EQ(manager.callbackKey, 0u);
	EXPECT_EQ(manager.timerId, 0u);
	EXPECT_EQ(manager.session, nullptr);
	EXPECT_EQ(manager.flags, 0);
	EXPECT_TRUE(GetISceneEventManager()->registrations.empty());
	EXPECT_TRUE(eventLoop().timers().empty());
	manager.stop();

	manager.start(&session);
	EXPECT_NE(manager.callbackKey, 0u);
	EXPECT_NE(manager.callbackKey, first);
	EXPECT_EQ(eventLoop().timers().size(), 1u);
	EXPECT_EQ(eventLoop().timersStarted, 2);
	{
		VM_Event_Manager other;
		other.start(&session);
		EXPECT_EQ(GetISceneEventManager()->registrations.size(), 2u);
		EXPECT_EQ(eventLoop().timers().size(), 2u);
	}
	ASSERT_EQ(GetISceneEventManager()->registrations.size(), 1u);
	EXPECT_EQ(GetISceneEventManager()->registrations[0].key, manager.callbackKey);
	ASSERT_EQ(eventLoop().timers().size(), 1u);
	EXPECT_EQ(eventLoop().timers()[0].id, reinterpret_cast<UINT_PTR>(&manager));
}

// Each node event reaches its set once the host's 25 ms delay has passed; the other node events
// are ignored.
TEST_F(EventManagerTest, NodeEventsFillTheirSets)
{
	struct Case
	{
		NodeEvent kind;
		NodeKeySet VM_Event_Manager::*set; // null: ignored
	};
	const Case cases[] = {
		{ NodeEvent::Added, &VM_Event_Manager::nodesAdded },
		{ NodeEvent::HideChanged, &VM_Event_Manager::nodesAdded },
		{ NodeEvent::Deleted, &VM_Event_Manager::nodesDeleted },
		{ NodeEvent::ModelStructured, &VM_Event_Manager::objectsChanged },
		{ NodeEvent::GeometryChanged, &VM_Event_Manager::geometryChanged },
		{ NodeEvent::TopologyChanged, &VM_Event_Manager::geometryChanged },
		{ NodeEvent::MappingChanged, &VM_Event_Manager::geometryChanged },
		{ NodeEvent::ModelOther, &VM_Event_Manager::geometryChanged },
		{ NodeEvent::MaterialStructured, &VM_Event_Manager::materialChanged },
		{ NodeEvent::MaterialOther, &VM_Event_Manager::materialChanged },
		{ NodeEvent::WireColorChanged, &VM_Event_Manager::materialChanged },
		{ NodeEvent::ControllerOther, &VM_Event_Manager::transformChanged },
		{ NodeEvent::ControllerStructured, nullptr },
		{ NodeEvent::LinkChanged, nullptr },
		{ NodeEvent::HierarchyOther, nullptr },
		{ NodeEvent::NameChanged, nullptr },
		{ NodeEvent::RenderPropertiesChanged, nullptr },
		{ NodeEvent::SelectionChanged, nullptr },
		{ NodeEvent::FreezeChanged, nullptr },
	};
	NodeKeySet VM_Event_Manager::*const sets[] = { &VM_Event_Manager::transformChanged, &VM_Event_Manager::materialChanged,
		&VM_Event_Manager::geometryChanged, &VM_Event_Manager::nodesAdded, &VM_Event_Manager::objectsChanged, &VM_Event_Manager::nodesDeleted };
	manager.start(&session);
	for(const Case& c : cases)
	{
		SCOPED_TRACE((int)c.kind);
		raise(c.kind, 41);
		raise(c.kind, 7);
		eventLoop().advance(24);
		for(auto set : sets)
			EXPECT_TRUE((manager.*set).empty());
		eventLoop().advance(1);
		for(auto set : sets)
			EXPECT_EQ(manager.*set, set == c.set ? (NodeKeySet{ 7, 41 }) : NodeKeySet());
		drainInto();
	}
}

// Twenty moves of one node within a period are one transform call; a node changed in several
// ways is in each of its sets once; the sets reach the handlers transforms first, then materials,
// added or hidden nodes, objects, deletions and geometry last, each in ascending key order.
TEST_F(EventManagerTest, BatchesReachTheHandlersInTheirOrder)
{
	struct Edit
	{
		NodeEvent kind;
		NodeKey key;
	};
	struct Case
	{
		const char* name;
		std::vector<Edit> edits;
		Calls calls;
	};
	std::vector<Edit> twenty_moves(20, Edit{ NodeEvent::ControllerOther, 5 });
	const Case cases[] = {
		{ "twenty moves", twenty_moves, { "transform 5" } },
		{ "material before hidden", { { NodeEvent::HideChanged, 3 }, { NodeEvent::MaterialOther, 8 } }, { "material 8", "node 3" } },
		{ "deletion before geometry", { { NodeEvent::GeometryChanged, 7 }, { NodeEvent::Deleted, 7 } }, { "deleted 7", "geometry 7" } },
		{ "one node in several ways",
			{ { NodeEvent::ControllerOther, 4 }, { NodeEvent::GeometryChanged, 4 }, { NodeEvent::TopologyChanged, 4 },
				{ NodeEvent::MaterialStructured, 4 }, { NodeEvent::WireColorChanged, 4 }, { NodeEvent::ControllerOther, 4 } },
			{ "transform 4", "material 4", "geometry 4" } },
		{ "every set, keys out of order",
			{ { NodeEvent::ModelOther, 30 }, { NodeEvent::Deleted, 12 }, { NodeEvent::ModelStructured, 9 }, { NodeEvent::Added, 21 },
				{ NodeEvent::HideChanged, 2 }, { NodeEvent::MaterialOther, 17 }, { NodeEvent::ControllerOther, 11 },
				{ NodeEvent::ControllerOther, 1 }, { NodeEvent::MappingChanged, 6 }, { NodeEvent::Deleted, 3 } },
			{ "transform 1", "transform 11", "material 17", "node 2", "node 21", "object 9", "deleted 3", "deleted 12", "geometry 6",
				"geometry 30" } },
	};
	manager.start(&session);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		for(const Edit& e : c.edits)
			raise(e.kind, e.key);
		// One drain period: the session's timer fires too (it is not rendering, so it takes nothing).
		eventLoop().advance(50);
		EXPECT_EQ(GetISceneEventManager()->batchesDelivered, 1);
		GetISceneEventManager()->batchesDelivered = 0;
		EXPECT_EQ(drainInto(), c.calls);
		EXPECT_EQ(drainInto(), Calls());
	}
}

// While the sets are taken, events are not collected and a second take does nothing; keys the
// manager holds when it stops are taken after the next start.
TEST_F(EventManagerTest, TakingKeepsEventsOutAndStoppingKeepsKeys)
{
	manager.start(&session);
	raise(NodeEvent::ControllerOther, 2);
	eventLoop().advance(25);
	manager.flags |= VM_Event_Manager::TAKING;
	raise(NodeEvent::MaterialOther, 3);
	eventLoop().advance(25);
	EXPECT_TRUE(manager.materialChanged.empty());
	NodeKeySet t{ 99 }, m, g, a, o, d;
	manager.takeChanges(t, m, g, a, o, d);
	EXPECT_EQ(t, NodeKeySet{ 99 });
	EXPECT_EQ(manager.transformChanged, NodeKeySet{ 2 });
	manager.flags &= (uint8_t)~VM_Event_Manager::TAKING;

	raise(NodeEvent::Deleted, 6);
	eventLoop().advance(25);
	manager.stop();
	raise(NodeEvent::GeometryChanged, 8);
	eventLoop().advance(100);
	manager.start(&session);
	EXPECT_EQ(drainInto(), (Calls{ "transform 2", "deleted 6" }));
}

// A key read outside the host's table raises the host's exception; the manager reads inside it.
TEST_F(EventManagerTest, KeyTablesAreReadInsideTheirCount)
{
	NodeKeyTab tab;
	tab.Append(4);
	EXPECT_EQ(tab[0], 4u);
	EXPECT_THROW(tab[1], MAXException);
	EXPECT_THROW(tab[-1], MAXException);
	EXPECT_NO_THROW(manager.GeometryChanged(tab));
	EXPECT_EQ(manager.geometryChanged, NodeKeySet{ 4 });
}
