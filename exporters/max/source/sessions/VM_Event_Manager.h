#pragma once

// The event manager of interactive renders: a host node-event callback that collects the keys
// of the nodes the host reports as changed into six sets, one per kind of change, and a 50 ms
// timer on the host's main window whose procedure runs the session's interactive update step.
// That step takes the sets and hands their keys to the export scene's change handlers in a
// fixed order (handOverChanges).

#include "exporters/max/fakehost/EventLoop.h"
#include "exporters/max/fakehost/SceneEvents.h"

#include <cstdint>
#include <set>

namespace VeltraMax
{

class VM_Main_Session;

// Node keys held once each, in ascending order.
typedef std::set<MaxSDK::NodeKey> NodeKeySet;

class VM_Event_Manager : public MaxSDK::INodeEventCallback
{
public:
	enum Flags : uint8_t
	{
		// The update step runs (its guard against running inside itself).
		STEP_RUNNING = 1 << 0,
		// The sets are being taken: events are not collected.
		TAKING = 1 << 1,
		// The update step found the view changed.
		VIEW_CHANGED = 1 << 3
	};
	static constexpr MaxSDK::DWORD EVENT_DELAY_MILLISECONDS = 25;
	static constexpr MaxSDK::UINT TIMER_PERIOD_MILLISECONDS = 50;

	VM_Event_Manager();
	~VM_Event_Manager() override;
	VM_Event_Manager(const VM_Event_Manager&) = delete;
	VM_Event_Manager& operator=(const VM_Event_Manager&) = delete;

	// Registers with the host's scene event manager and starts the drain timer for the
	// session; nothing when already registered or without a session.
	void start(VM_Main_Session* session);
	// Unregisters and ends the timer; the sets keep what they hold until the next drain.
	void stop();
	bool isRunning() const { return callbackKey != 0; }

	// Moves the collected keys into the six sets given (which are cleared first), leaving
	// the manager's sets empty; nothing when a take is already running.
	void takeChanges(NodeKeySet& transform, NodeKeySet& material, NodeKeySet& geometry, NodeKeySet& added, NodeKeySet& objects,
		NodeKeySet& deleted);

	// Host callbacks.
	MaxSDK::Interface_ID GetID() override { return MaxSDK::NODE_EVENT_CALLBACK_INTERFACE_ID; }
	void Added(MaxSDK::NodeKeyTab& nodes) override { collect(nodesAdded, nodes); }
	void HideChanged(MaxSDK::NodeKeyTab& nodes) override { collect(nodesAdded, nodes); }
	void Deleted(MaxSDK::NodeKeyTab& nodes) override { collect(nodesDeleted, nodes); }
	void ModelStructured(MaxSDK::NodeKeyTab& nodes) override { collect(objectsChanged, nodes); }
	void GeometryChanged(MaxSDK::NodeKeyTab& nodes) override { collect(geometryChanged, nodes); }
	void TopologyChanged(MaxSDK::NodeKeyTab& nodes) override { collect(geometryChanged, nodes); }
	void MappingChanged(MaxSDK::NodeKeyTab& nodes) override { collect(geometryChanged, nodes); }
	void ModelOtherEvent(MaxSDK::NodeKeyTab& nodes) override { collect(geometryChanged, nodes); }
	void MaterialStructured(MaxSDK::NodeKeyTab& nodes) override { collect(materialChanged, nodes); }
	void MaterialOtherEvent(MaxSDK::NodeKeyTab& nodes) override { collect(materialChanged, nodes); }
	void WireColorChanged(MaxSDK::NodeKeyTab& nodes) override { collect(materialChanged, nodes); }
	void ControllerOtherEvent(MaxSDK::NodeKeyTab& nodes) override { collect(transformChanged, nodes); }
	MaxSDK::BOOL VerboseDeleted() override { return MaxSDK::FALSE; }

	// The drain timer's procedure: the id is the manager's address.
	static void drain(MaxSDK::HWND hwnd, MaxSDK::UINT message, MaxSDK::UINT_PTR id, MaxSDK::DWORD time);

	MaxSDK::CallbackKey callbackKey;
	VM_Main_Session* session;
	MaxSDK::UINT_PTR timerId;
	uint8_t flags;
	NodeKeySet transformChanged;
	NodeKeySet materialChanged;
	NodeKeySet geometryChanged;
	NodeKeySet nodesAdded;
	NodeKeySet objectsChanged;
	NodeKeySet nodesDeleted;

private:
	void collect(NodeKeySet& set, MaxSDK::NodeKeyTab& nodes);
	// The main window the timer was made on.
	MaxSDK::HWND timerWindow;
};

// Hands the taken keys to the receiver's change handlers set by set, in ascending key order
// within a set: transforms, materials, added or hidden nodes, objects, deletions, geometry.
template <class Receiver>
void handOverChanges(const NodeKeySet& transform, const NodeKeySet& material, const NodeKeySet& geometry, const NodeKeySet& added,
	const NodeKeySet& objects, const NodeKeySet& deleted, Receiver& receiver)
{
	for(MaxSDK::NodeKey key : transform)
		receiver.onTransformChanged(key);
	for(MaxSDK::NodeKey key : material)
		receiver.onMaterialChanged(key);
	for(MaxSDK::NodeKey key : added)
		receiver.onNodeChanged(key);
	for(MaxSDK::NodeKey key : objects)
		receiver.onObjectChanged(key);
	for(MaxSDK::NodeKey key : deleted)
		receiver.onNodeDeleted(key);
	for(MaxSDK::NodeKey key : geometry)
		receiver.onGeometryChanged(key);
}

} // namespace VeltraMax
