#pragma once

// The stand-in host's scene event manager: node-event callbacks registered with a delay, node
// events the host raises when the scene is edited, and their delivery by the event loop
// (EventLoop.h) once the delay after the first of a batch has passed. A batch holds each node
// key once per kind of event, in the order the keys came; it is delivered between
// CallbackBegin and CallbackEnd, kind by kind. Events raised while a batch is delivered (or
// from anything else the loop runs) make the next batch. Edits that change the host scene and
// raise the events the host raises for them are at the end.

#include "exporters/max/fakehost/Animatable.h"
#include "exporters/max/fakehost/MAXException.h"

#include <map>
#include <vector>

namespace MaxSDK
{

class INode;
class Mtl;
class Matrix3;

typedef AnimHandle NodeKey;
typedef uint32_t CallbackKey;

// A table of node keys. Reading outside the table throws the host's out-of-range exception.
class NodeKeyTab
{
public:
	int Count() const { return (int)keys.size(); }
	NodeKey operator[](int i) const
	{
		if(i < 0 || i >= (int)keys.size())
			throw MAXException("NodeKeyTab: index out of range");
		return keys[(size_t)i];
	}
	void Append(NodeKey key) { keys.push_back(key); }

	std::vector<NodeKey> keys;
};

inline const Interface_ID NODE_EVENT_CALLBACK_INTERFACE_ID(0x6A173454, 0x4B420BBC);

class ISceneEventCallback : public BaseInterface
{
public:
	virtual void CallbackBegin() {}
	virtual void CallbackEnd() {}
};

// The node events; each is ignored unless the callback takes it.
class INodeEventCallback : public ISceneEventCallback
{
public:
	Interface_ID GetID() override { return NODE_EVENT_CALLBACK_INTERFACE_ID; }
	virtual BaseInterface* GetInterface(Interface_ID id) { return id == NODE_EVENT_CALLBACK_INTERFACE_ID ? this : nullptr; }

	// Hierarchy.
	virtual void Added(NodeKeyTab& nodes) {}
	virtual void Deleted(NodeKeyTab& nodes) {}
	virtual void LinkChanged(NodeKeyTab& nodes) {}
	virtual void HierarchyOtherEvent(NodeKeyTab& nodes) {}
	// Model.
	virtual void ModelStructured(NodeKeyTab& nodes) {}
	virtual void GeometryChanged(NodeKeyTab& nodes) {}
	virtual void TopologyChanged(NodeKeyTab& nodes) {}
	virtual void MappingChanged(NodeKeyTab& nodes) {}
	virtual void ModelOtherEvent(NodeKeyTab& nodes) {}
	// Material.
	virtual void MaterialStructured(NodeKeyTab& nodes) {}
	virtual void MaterialOtherEvent(NodeKeyTab& nodes) {}
	// Controller.
	virtual void ControllerStructured(NodeKeyTab& nodes) {}
	virtual void ControllerOtherEvent(NodeKeyTab& nodes) {}
	// Properties.
	virtual void NameChanged(NodeKeyTab& nodes) {}
	virtual void WireColorChanged(NodeKeyTab& nodes) {}
	virtual void RenderPropertiesChanged(NodeKeyTab& nodes) {}
	// Display and selection.
	virtual void SelectionChanged(NodeKeyTab& nodes) {}
	virtual void HideChanged(NodeKeyTab& nodes) {}
	virtual void FreezeChanged(NodeKeyTab& nodes) {}
	// Whether Deleted should also be told of the nodes deleted with a deleted parent.
	virtual BOOL VerboseDeleted() { return FALSE; }
};

// The kinds of node events, in the order a batch delivers them.
enum class NodeEvent : int
{
	Added,
	Deleted,
	LinkChanged,
	HierarchyOther,
	ModelStructured,
	GeometryChanged,
	TopologyChanged,
	MappingChanged,
	ModelOther,
	MaterialStructured,
	MaterialOther,
	ControllerStructured,
	ControllerOther,
	NameChanged,
	WireColorChanged,
	RenderPropertiesChanged,
	SelectionChanged,
	HideChanged,
	FreezeChanged
};

class ISceneEventManager
{
public:
	// Registers the callback; events come after delay milliseconds (polling off) and the key,
	// never 0 and never given twice, identifies the registration. A polling registration is
	// recorded but gets no events: the stand-in has no poll.
	CallbackKey RegisterCallback(INodeEventCallback* callback, BOOL polling = FALSE, DWORD delayMilliseconds = 0, BOOL allowDelayedEvents = TRUE);
	void UnRegisterCallback(CallbackKey key);

	// The host raises an event of a node (by key) for every registration.
	void raise(NodeEvent kind, NodeKey key);
	void raise(NodeEvent kind, INode* node);

	struct Registration
	{
		CallbackKey key = 0;
		INodeEventCallback* callback = nullptr;
		BOOL polling = FALSE;
		DWORD delay = 0;
		BOOL allowDelayedEvents = TRUE;
		// The batch waiting for delivery, and whether its delivery is posted.
		std::map<NodeEvent, NodeKeyTab> pending;
		bool deliveryPosted = false;
	};
	std::vector<Registration> registrations;
	// Batches delivered so far.
	int batchesDelivered = 0;

	// Back to no registrations (keys keep counting).
	void reset();

private:
	void deliver(CallbackKey key);
	Registration* find(CallbackKey key);

	CallbackKey nextKey = 1;
};

ISceneEventManager* GetISceneEventManager();

// Edits of the host scene with the events the host raises for them.
// The node moves (a controller event).
void moveNode(INode* node, const Matrix3& tm);
// The node gets another material (a material-structure event).
void assignMaterial(INode* node, Mtl* material);
// The node's material changed in place, say its colour (a material event of each node that
// uses it); the caller changed the material.
void materialEdited(INode* node);
// The node's wire colour (a wire-colour event).
void setWireColour(INode* node, DWORD colour);
// The node hides or shows (a hide event).
void hideNode(INode* node, bool hidden);
// The node and its children are deleted (a deletion event of each).
void deleteNode(INode* node);

} // namespace MaxSDK
