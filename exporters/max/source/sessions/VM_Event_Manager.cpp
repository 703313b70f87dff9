/*
 * Gathers host node events between timer ticks so that the session handles them in batches. After
 * start, callbacks only add keys through collect; a tick enters drain, which calls the session's
 * update step, and takeChanges empties the sets.
 */
#include "exporters/max/source/sessions/VM_Event_Manager.h"

#include "exporters/max/source/sessions/VM_Main_Session.h"

#include "exporters/max/fakehost/Core.h"

namespace VeltraMax
{

VM_Event_Manager::VM_Event_Manager() : callbackKey(0), session(nullptr), timerId(0), flags(0), timerWindow(nullptr) {}

// Leaves neither the host's callback list nor the timer pointing at a destroyed manager.
VM_Event_Manager::~VM_Event_Manager() { stop(); }

void VM_Event_Manager::start(VM_Main_Session* s)
{
	if(callbackKey != 0)
		return;
	session = s;
	if(!session)
		return;
	flags = 0;
	callbackKey = MaxSDK::GetISceneEventManager()->RegisterCallback(this, MaxSDK::FALSE, EVENT_DELAY_MILLISECONDS, MaxSDK::TRUE);
	timerWindow = MaxSDK::GetCOREInterface()->GetMAXHWnd();
	// The object's address serves as timer id, so drain can recover the manager without a global.
	timerId = MaxSDK::SetTimer(timerWindow, reinterpret_cast<MaxSDK::UINT_PTR>(this), TIMER_PERIOD_MILLISECONDS, &VM_Event_Manager::drain);
}

void VM_Event_Manager::stop()
{
	if(callbackKey == 0)
		return;
	MaxSDK::GetISceneEventManager()->UnRegisterCallback(callbackKey);
	callbackKey = 0;
	if(timerId != 0)
	{
		MaxSDK::KillTimer(timerWindow, timerId);
		timerId = 0;
	}
	timerWindow = nullptr;
	// With the session null, drain does nothing.
	session = nullptr;
	flags = 0;
}

void VM_Event_Manager::collect(NodeKeySet& set, MaxSDK::NodeKeyTab& nodes)
{
	if(flags & TAKING)
		return;
	for(int i = 0; i < nodes.Count(); ++i)
		set.insert(nodes[i]);
}

void VM_Event_Manager::takeChanges(NodeKeySet& transform, NodeKeySet& material, NodeKeySet& geometry, NodeKeySet& added,
	NodeKeySet& objects, NodeKeySet& deleted)
{
	if(flags & TAKING)
		return;
	flags |= TAKING;
	const auto take = [](NodeKeySet& from, NodeKeySet& to) {
		to.clear();
		// The swap leaves the cleared set behind: from {3, 7} and to {5} end as {} and {3, 7}.
		to.swap(from);
	};
	take(transformChanged, transform);
	take(materialChanged, material);
	take(geometryChanged, geometry);
	take(nodesAdded, added);
	take(objectsChanged, objects);
	take(nodesDeleted, deleted);
	// Clears this bit alone, keeping STEP_RUNNING: 3 becomes 1.
	flags &= (uint8_t)~TAKING;
}

void VM_Event_Manager::drain(MaxSDK::HWND, MaxSDK::UINT, MaxSDK::UINT_PTR id, MaxSDK::DWORD)
{
	VM_Event_Manager* manager = reinterpret_cast<VM_Event_Manager*>(id);
	if(manager && manager->session)
		manager->session->interactiveUpdateStep(*manager);
}

} // namespace VeltraMax
