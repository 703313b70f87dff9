/*
 * Carries the state inherited down the object hierarchy: update applies one object to the record,
 * so it has to run from parent to child for matrices to accumulate.
 */
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"

#include "exporters/cveltra/source/HostStrings.h"

ExportObjectData::ExportObjectData()
	: identity(0), renderMode(RENDER_MODE_UNDEFINED), invisibleToCamera(false), instanceTarget(false), uniqueIndex(false), uniqueIndexDepth(0),
	  textureOwner(nullptr), instance(nullptr)
{
}


const std::string& ExportObjectData::nameOf(const fakehost::BaseObject& object) const
{
	return instance ? instance->name : object.name;
}


// Negative when the axes are mirrored, zero when they lie in one plane.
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
	// An instance target's own matrix is skipped, for this one object only.
	if(!instanceTarget)
		globalMatrix = globalMatrix * object->localMatrix;
	instanceTarget = false;
	if(uniqueIndex)
	{
		++uniqueIndexDepth;
		// The fourth update after the flag is set clears it.
		if(uniqueIndexDepth > 3)
			uniqueIndex = false;
	}
	if(object->findTag(fakehost::TAG_TEXTURE))
	{
		textureOwner = object;
		textureOwnerMatrix = globalMatrix;
	}
}
