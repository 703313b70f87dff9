#pragma once

// An outside instancing object class as the stand-in host offers it: a geometric object that
// renders copies of other nodes and publishes them through a render interface as an array of
// render items (96 bytes apart: the transform relative to the instancing node at 0, the source
// node at 56, the material at 64), and a class-wide static interface reached through the host's
// GetInterface of super class, class and interface id. Tests edit the items between passes and
// read back the calls each interface saw.

#include "exporters/max/fakehost/Objects.h"

#include <cstddef>
#include <string>
#include <vector>

namespace MaxSDK
{

class INode;
class Mtl;

inline const Class_ID INSTANCER_CLASS_ID(0x79FE41C2, 0x1D7B4FB1);
inline const Interface_ID INSTANCER_STATIC_INTERFACE_ID(0x5C920A09, 0x6CE40001);
inline const Interface_ID INSTANCER_RENDER_INTERFACE_ID(0x6AFE7C5E, 0x15813E00);

// One render item as the render interface lays it out.
struct InstancerRenderItem
{
	Matrix3 transform;
	unsigned char unused0[56 - sizeof(Matrix3)];
	INode* node;
	Mtl* material;
	unsigned char unused1[96 - 72];
};
static_assert(sizeof(Matrix3) <= 52, "the item's transform takes at most 52 bytes");
static_assert(offsetof(InstancerRenderItem, node) == 56 && offsetof(InstancerRenderItem, material) == 64);
static_assert(sizeof(InstancerRenderItem) == 96);

// The class's static interface: one operation without arguments.
class IInstancerStatic : public BaseInterface
{
public:
	Interface_ID GetID() override { return INSTANCER_STATIC_INTERFACE_ID; }
	virtual int Prepare() { return ++calls; }

	int calls = 0;
};

// An instancing object's render interface: begin, get items, end, release, in that order.
class IInstancerRender : public BaseInterface
{
public:
	Interface_ID GetID() override { return INSTANCER_RENDER_INTERFACE_ID; }
	virtual void RenderBegin(TimeValue t) = 0;
	// The item array and its count; null without items.
	virtual InstancerRenderItem* GetRenderItems(int& count) = 0;
	virtual void RenderEnd() = 0;
	virtual void ReleaseRenderItems(TimeValue t) = 0;
};

// One copy of a source node placed by an instancing object.
struct InstancerCopy
{
	Matrix3 transform;
	INode* node = nullptr;
	Mtl* material = nullptr;
};

class InstancerObject : public GeomObject, public IInstancerRender
{
public:
	Class_ID ClassID() override { return INSTANCER_CLASS_ID; }
	BaseInterface* GetInterface(Interface_ID id) override;
	using GeomObject::GetInterface;

	void RenderBegin(TimeValue t) override;
	InstancerRenderItem* GetRenderItems(int& count) override;
	void RenderEnd() override;
	void ReleaseRenderItems(TimeValue t) override;

	// What the exporter is given, and whether the render interface answers at all; a failing
	// object returns no item array.
	std::vector<InstancerCopy> copies;
	bool hasRenderInterface = true;
	bool failing = false;
	// The calls seen: "begin", "items", "end", "release".
	std::vector<std::string> calls;

private:
	std::vector<InstancerRenderItem> items;
};

// The static interface of a class (by super class, class and interface id), or null: the
// instancing class answers its static interface.
BaseInterface* GetInterface(SClass_ID super, const Class_ID& cls, const Interface_ID& id);
IInstancerStatic& instancerStaticInterface();

} // namespace MaxSDK
