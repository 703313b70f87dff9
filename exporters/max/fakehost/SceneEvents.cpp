/*
 * Collects node events separately for each registered callback and hands them over in batches
 * through the event loop. The edit functions at the end change the scene and call raise, which
 * files the node's key under its kind in each registration that does not poll and posts one
 * delivery for the first event of a batch. When the delay has passed, deliver takes the batch out
 * and calls the callback kind by kind. All of this works on the one manager that
 * GetISceneEventManager returns, and callbacks may raise events or change the registrations while
 * they run.
 */
#include "exporters/max/fakehost/SceneEvents.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/EventLoop.h"
#include "exporters/max/fakehost/Node.h"

#include <algorithm>

namespace MaxSDK
{

ISceneEventManager* GetISceneEventManager()
{
	static ISceneEventManager manager;
	return &manager;
}

// A null callback gets key 0, which no registration has because counting starts at 1. The pointer
// is not owned: the callback must live until its key is unregistered.
CallbackKey ISceneEventManager::RegisterCallback(INodeEventCallback* callback, BOOL polling, DWORD delay, BOOL allowDelayedEvents)
{
	if(!callback)
		return 0;
	Registration r;
	r.key = nextKey++;
	r.callback = callback;
	r.polling = polling;
	r.delay = delay;
	r.allowDelayedEvents = allowDelayedEvents;
	registrations.push_back(r);
	return r.key;
}

// An unknown key changes nothing. A delivery already posted for the key still runs, but finds no
// registration and returns.
void ISceneEventManager::UnRegisterCallback(CallbackKey key)
{
	registrations.erase(std::remove_if(registrations.begin(), registrations.end(), [&](const Registration& r) { return r.key == key; }),
		registrations.end());
}

// The pointer leads into the vector, so it holds only until a registration is added or removed.
ISceneEventManager::Registration* ISceneEventManager::find(CallbackKey key)
{
	for(Registration& r : registrations)
		if(r.key == key)
			return &r;
	return nullptr;
}

void ISceneEventManager::raise(NodeEvent kind, NodeKey key)
{
	for(Registration& r : registrations)
	{
		if(r.polling)
			continue;
		// The map sorts by NodeEvent, so kinds are delivered in enum order, whatever order they
		// were raised in.
		std::vector<NodeKey>& keys = r.pending[kind].keys;
		if(std::find(keys.begin(), keys.end(), key) == keys.end())
			keys.push_back(key);
		if(!r.deliveryPosted)
		{
			r.deliveryPosted = true;
			// The key is captured, not the registration's address, which may be stale by the time
			// the loop runs.
			const CallbackKey k = r.key;
			eventLoop().post(r.delay, [this, k] { deliver(k); });
		}
	}
}

// The handle is read now, so the event outlives the node. A null node raises nothing.
void ISceneEventManager::raise(NodeEvent kind, INode* node)
{
	if(node)
		raise(kind, node->GetHandle());
}

void ISceneEventManager::deliver(CallbackKey key)
{
	Registration* r = find(key);
	if(!r)
		return;
	// What the callbacks raise from here on makes the next batch.
	std::map<NodeEvent, NodeKeyTab> batch;
	// Batch and flag are cleared before any callback runs; with deliveryPosted still set, an event
	// raised inside a callback would be stored but never posted.
	batch.swap(r->pending);
	r->deliveryPosted = false;
	// Copied out because a callback may register or unregister, which can leave r dangling; from
	// here on the registration is looked up by key.
	INodeEventCallback* cb = r->callback;
	++batchesDelivered;
	cb->CallbackBegin();
	for(auto& [kind, table] : batch)
	{
		// A callback may end its own registration: nothing more is delivered to it then.
		if(!find(key))
			return;
		switch(kind)
		{
		case NodeEvent::Added: cb->Added(table); break;
		case NodeEvent::Deleted: cb->Deleted(table); break;
		case NodeEvent::LinkChanged: cb->LinkChanged(table); break;
		case NodeEvent::HierarchyOther: cb->HierarchyOtherEvent(table); break;
		case NodeEvent::ModelStructured: cb->ModelStructured(table); break;
		case NodeEvent::GeometryChanged: cb->GeometryChanged(table); break;
		case NodeEvent::TopologyChanged: cb->TopologyChanged(table); break;
		case NodeEvent::MappingChanged: cb->MappingChanged(table); break;
		case NodeEvent::ModelOther: cb->ModelOtherEvent(table); break;
		case NodeEvent::MaterialStructured: cb->MaterialStructured(table); break;
		case NodeEvent::MaterialOther: cb->MaterialOtherEvent(table); break;
		case NodeEvent::ControllerStructured: cb->ControllerStructured(table); break;
		case NodeEvent::ControllerOther: cb->ControllerOtherEvent(table); break;
		case NodeEvent::NameChanged: cb->NameChanged(table); break;
		case NodeEvent::WireColorChanged: cb->WireColorChanged(table); break;
		case NodeEvent::RenderPropertiesChanged: cb->RenderPropertiesChanged(table); break;
		case NodeEvent::SelectionChanged: cb->SelectionChanged(table); break;
		case NodeEvent::HideChanged: cb->HideChanged(table); break;
		case NodeEvent::FreezeChanged: cb->FreezeChanged(table); break;
		}
	}
	// The last callback may have ended the registration after the loop's own check.
	if(find(key))
		cb->CallbackEnd();
}

// nextKey is kept, so a delivery posted before the reset cannot match a later registration.
void ISceneEventManager::reset()
{
	registrations.clear();
	batchesDelivered = 0;
}

void moveNode(INode* node, const Matrix3& tm)
{
	node->SetNodeTM(GetCOREInterface()->GetTime(), tm);
	GetISceneEventManager()->raise(NodeEvent::ControllerOther, node);
}

void assignMaterial(INode* node, Mtl* material)
{
	node->SetMtl(material);
	GetISceneEventManager()->raise(NodeEvent::MaterialStructured, node);
}

void materialEdited(INode* node) { GetISceneEventManager()->raise(NodeEvent::MaterialOther, node); }

void setWireColour(INode* node, DWORD colour)
{
	node->SetWireColor(colour);
	GetISceneEventManager()->raise(NodeEvent::WireColorChanged, node);
}

void hideNode(INode* node, bool hidden)
{
	node->Hide(hidden ? TRUE : FALSE);
	GetISceneEventManager()->raise(NodeEvent::HideChanged, node);
}

namespace
{

void raiseDeleted(INode* node)
{
	GetISceneEventManager()->raise(NodeEvent::Deleted, node);
	for(int i = 0; i < node->NumberOfChildren(); ++i)
		raiseDeleted(node->GetChildNode(i));
}

} // namespace

void deleteNode(INode* node)
{
	if(!node)
		return;
	// The events must come first: handles and children cannot be read once the nodes are gone.
	raiseDeleted(node);
	GetCOREInterface()->DeleteNode(node);
}

} // namespace MaxSDK
