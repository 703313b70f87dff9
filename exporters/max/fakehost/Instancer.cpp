/*
 * Plays an instancing object towards an exporter and logs each render call by name, so that a test
 * can check their order. GetRenderItems builds the item array from the editable copies, and the
 * array stays the object's own until ReleaseRenderItems drops it.
 */
#include "exporters/max/fakehost/Instancer.h"

#include <cstring>

namespace MaxSDK
{

BaseInterface* InstancerObject::GetInterface(Interface_ID id)
{
	if(id == INSTANCER_RENDER_INTERFACE_ID && hasRenderInterface)
		return static_cast<IInstancerRender*>(this);
	return GeomObject::GetInterface(id);
}

void InstancerObject::RenderBegin(TimeValue t) { calls.push_back("begin"); }

InstancerRenderItem* InstancerObject::GetRenderItems(int& count)
{
	// Logged before the early return, so a request that yields no items still shows among the
	// calls.
	calls.push_back("items");
	count = 0;
	if(failing || copies.empty())
		return nullptr;
	items.resize(copies.size());
	for(size_t i = 0; i < copies.size(); ++i)
	{
		// The bytes the exporter must not read are garbage.
		std::memset(static_cast<void*>(&items[i]), 0xA5, sizeof(InstancerRenderItem));
		items[i].transform = copies[i].transform;
		items[i].node = copies[i].node;
		items[i].material = copies[i].material;
	}
	count = (int)items.size();
	return items.data();
}

void InstancerObject::RenderEnd() { calls.push_back("end"); }

void InstancerObject::ReleaseRenderItems(TimeValue t)
{
	// Pointers obtained from GetRenderItems are invalid from here on.
	calls.push_back("release");
	items.clear();
	items.shrink_to_fit();
}

IInstancerStatic& instancerStaticInterface()
{
	static IInstancerStatic instance;
	return instance;
}

BaseInterface* GetInterface(SClass_ID super, const Class_ID& cls, const Interface_ID& id)
{
	if(super == GEOMOBJECT_CLASS_ID && cls == INSTANCER_CLASS_ID && id == INSTANCER_STATIC_INTERFACE_ID)
		return &instancerStaticInterface();
	return nullptr;
}

} // namespace MaxSDK
