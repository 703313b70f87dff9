#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"

#include "exporters/cveltra/source/HostStrings.h"

ExportObjectData::ExportObjectData()
	: identity(0), renderMode(RENDER_MODE_UNDEFINED), invisibleToCamera(false), instanceTarget(false), uniqueIndex(false), uniqueIndexDepth(0),
	  textureOwner(nullptr)
{
}


fakehost::Matrix multiplyMatrices(const fakehost::Matrix& a, const fakehost::Matrix& b)
{
	auto axes = [&](const fakehost::Vector& p) {
		return fakehost::Vector{ p.x * a.v1.x + p.y * a.v2.x + p.z * a.v3.x, p.x * a.v1.y + p.y * a.v2.y + p.z * a.v3.y,
			p.x * a.v1.z + p.y * a.v2.z + p.z * a.v3.z };
	};
	fakehost::Matrix r;
	const fakehost::Vector o = axes(b.off);
	r.off = { a.off.x + o.x, a.off.y + o.y, a.off.z + o.z };
	r.v1 = axes(b.v1);
	r.v2 = axes(b.v2);
	r.v3 = axes(b.v3);
	return r;
}


double axesDeterminant(const fakehost::Matrix& m)
{
	const fakehost::Vector &x = m.v1, &y = m.v2, &z = m.v3;
	return x.x * (y.y * z.z - y.z * z.y) - y.x * (x.y * z.z - x.z * z.y) + z.x * (x.y * y.z - x.z * y.y);
}


void ExportObjectData::update(const fakehost::BaseObject* object)
{
	if(object->renderMode != RENDER_MODE_UNDEFINED)
		renderMode = object->renderMode;
	if(const fakehost::Tag* compositing = object->findTag(TAG_COMPOSITING))
	{
		invisibleToCamera = compositing->data.getBool(COMPOSITING_INVISIBLE_TO_CAMERA);
		maskName = toC4DString(compositing->data.getString(COMPOSITING_MASK_NAME));
	}
	if(!instanceTarget)
		globalMatrix = multiplyMatrices(globalMatrix, object->localMatrix);
	instanceTarget = false;
	if(uniqueIndex)
	{
		++uniqueIndexDepth;
		if(uniqueIndexDepth > 3)
			uniqueIndex = false;
	}
	if(object->findTag(fakehost::TAG_TEXTURE))
	{
		textureOwner = object;
		textureOwnerMatrix = globalMatrix;
	}
}
