#pragma once

// Scene access of the stand-in host: nodes (name, handle, children, wire colour, material,
// transforms) and node lists with an include or exclude sense.

#include "exporters/max/fakehost/ParamBlock.h"

#include <vector>

namespace MaxSDK
{

class Object;
class ObjectState;
class Control;
class ICustAttribContainer;

// A node of the host scene. It references its material (reference 0), its object (reference 1)
// and its transform controller when it has one (reference 2); its children are its own and are
// deleted with it.
class INode : public ReferenceTarget
{
public:
	INode();
	~INode() override;

	SClass_ID SuperClassID() override { return 0x00000001; }
	Class_ID ClassID() override { return Class_ID(0x00000001, 0); }

	const MCHAR* GetName() const { return name.data(); }
	void SetName(const MCHAR* n) { name = MSTR(n); }
	// 0x00BBGGRR.
	DWORD GetWireColor() const { return wireColour; }
	void SetWireColor(DWORD c) { wireColour = c; }

	Mtl* GetMtl() const { return material; }
	void SetMtl(Mtl* m) { ReplaceReference(0, m); }

	bool IsRootNode() const { return parent == nullptr; }
	INode* GetParentNode() const { return parent; }
	int NumberOfChildren() const { return (int)children.size(); }
	INode* GetChildNode(int i) const { return i >= 0 && i < (int)children.size() ? children[i] : nullptr; }
	// Makes child one of this node's children (taking it from its former parent).
	void AttachChild(INode* child);
	// A new child with that name.
	INode* CreateChild(const MCHAR* name);

	// The node's transform (world from node) and the object offset below it; constant in time.
	Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) const;
	void SetNodeTM(TimeValue t, const Matrix3& tm);
	Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) const;
	// The object transform after space warps: the stand-in has none, so the object transform.
	Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) const { return GetObjectTM(t, valid); }
	// 1 when the node is hidden (for the renderer or in the viewports alike here).
	int IsNodeHidden(BOOL forRenderer = FALSE) const { return hidden ? 1 : 0; }
	void Hide(BOOL on) { hidden = on != 0; }
	// Viewport states of the node.
	int IsFrozen() const { return frozen ? 1 : 0; }
	void Freeze(BOOL on) { frozen = on != 0; }
	int Selected() const { return selected ? 1 : 0; }
	void Select(BOOL on) { selected = on != 0; }
	void SetObjOffset(const Matrix3& offset) { objectOffset = offset; }
	// Whether the node's renderable property is on (nonzero).
	int Renderable() const { return renderable ? 1 : 0; }
	void SetRenderable(BOOL on) { renderable = on != 0; }

	// The object the node references, and the result of its pipeline at t (Objects.cpp).
	Object* GetObjectRef() const { return object; }
	void SetObjectRef(Object* o);
	ObjectState EvalWorldState(TimeValue t, BOOL evalHidden = FALSE);
	// The transform controller (null: the node keeps its transform itself), and the node its
	// look-at controller aims at.
	Control* GetTMController() const { return controller; }
	void SetTMController(Control* c);
	INode* GetTarget();
	void SetIsTarget(BOOL on) { isTarget = on != 0; }
	BOOL IsTarget() const { return isTarget; }

	// The node's custom attributes (reference 3): null until allocated (CustAttribs.h).
	ICustAttribContainer* GetCustAttribContainer() const { return attributes; }
	void AllocCustAttribContainer();

	int NumRefs() override { return 4; }
	RefTargetHandle GetReference(int i) override;
	void SetReference(int i, RefTargetHandle t) override;
	RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override { return REF_SUCCEED; }
	// Nodes belong to the scene, not to whoever referenced them last.
	void MaybeAutoDelete() override {}

private:
	MSTR name;
	DWORD wireColour = 0;
	Mtl* material = nullptr;
	INode* parent = nullptr;
	std::vector<INode*> children;
	Object* object = nullptr;
	Control* controller = nullptr;
	ICustAttribContainer* attributes = nullptr;
	bool isTarget = false;
	bool hidden = false;
	bool renderable = true;
	bool frozen = false;
	bool selected = false;
	Matrix3 nodeTM;
	Matrix3 objectOffset;
};

// A list of nodes with an include or exclude sense, kept by handle so that deleted nodes drop out.
class ExclList
{
public:
	enum : ULONG
	{
		NT_INCLUDE = 1,
		NT_AFFECT_ILLUM = 2,
		NT_AFFECT_SHADOWCAST = 4
	};

	int Count() const { return (int)handles.size(); }
	// The index-th node, or null when it was deleted.
	INode* operator[](int i) const;
	// Index of the node, or -1.
	int FindNode(INode* node) const;
	int AddNode(INode* node);
	void RemoveNode(int i);
	void SetFlag(ULONG f, bool on = true) { flags = on ? (flags | f) : (flags & ~f); }
	bool TestFlag(ULONG f) const { return (flags & f) != 0; }
	// The stored handles, for the list's own save, load and merge remap (Renderers.cpp).
	const std::vector<AnimHandle>& Handles() const { return handles; }
	void SetHandles(const std::vector<AnimHandle>& h) { handles = h; }
	ULONG Flags() const { return flags; }

private:
	std::vector<AnimHandle> handles;
	ULONG flags = 0;
};

} // namespace MaxSDK
