/*
 * Holds the small state records of an export: shutter times, camera nodes, background and material
 * override. Scene_Time derives its shutter from the offset and length, so those must be set before
 * the frame time is applied.
 */
#include "exporters/max/source/SceneRecords.h"

#include "exporters/max/source/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Core.h"

namespace VeltraMax
{

void Scene_Time::reset()
{
	*this = Scene_Time();
}

void Scene_Time::setFrameTime(MaxSDK::TimeValue t)
{
	frameTime = t;
	// With 160 ticks per frame, t = 320, offset -80 and length 0.5, the shutter opens at 240 and
	// closes at 320.
	shutterOpen = t + shutterOffset;
	shutterClose = shutterOpen + (MaxSDK::TimeValue)(MaxSDK::GetTicksPerFrame() * shutterLength);
}

void Scene_Time::readRendererSettings(MaxSDK::IParamBlock2* pb)
{
	if(!pb)
		return;
	// Ids of the renderer's block: use_motion_blur, motion_blur_samples, motion_blur_duration
	// (frames) and motion_blur_offset (frames).
	shutterLength = pb->GetFloat(53);
	const int ticks = MaxSDK::GetTicksPerFrame();
	if(pb->GetInt(50) != 0 && shutterLength > 0.f)
	{
		numSamples = (uint8_t)pb->GetInt(51);
		if(numSamples == 0)
			numSamples = 1;
		// n samples have n - 1 gaps: 5 samples at 160 ticks give a step of 40. A single sample
		// would divide by zero, hence the 0.
		step = numSamples > 1 ? ticks / (numSamples - 1) : 0;
		shutterOffset = (MaxSDK::TimeValue)(pb->GetFloat(54) * ticks);
	}
	else
	{
		step = 0;
		shutterLength = 0.f;
		shutterOffset = 0;
	}
	// Recomputes the shutter times from the new offset and length.
	setFrameTime(frameTime);
}

void Scene_Camera::createNodes(VM_Scene_Interface& scene)
{
	camera = new Veltra::SceneNodeCamera();
	nearPlane = new Veltra::SceneNodeSectionPlane();
	farPlane = new Veltra::SceneNodeSectionPlane();
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	root->addNode(camera);
	root->addNode(nearPlane);
	root->addNode(farPlane);
}

void Scene_Camera::releaseNodes()
{
	*this = Scene_Camera();
}

void Scene_Background::releaseNode()
{
	node = Veltra::SceneNodeBackgroundSettingsRef();
	validity.SetEmpty();
}

void Scene_MaterialOverride::set(MaxSDK::Mtl* override_material, const MaxSDK::ExclList* list)
{
	material = override_material;
	include = list && list->TestFlag(MaxSDK::ExclList::NT_INCLUDE);
	listed.clear();
	if(material && list)
		for(int i = 0; i < list->Count(); ++i)
			if(MaxSDK::INode* n = (*list)[i])
				listed.insert(n->GetHandle());
}

MaxSDK::Mtl* Scene_MaterialOverride::materialFor(MaxSDK::INode* node) const
{
	MaxSDK::Mtl* own = node ? node->GetMtl() : nullptr;
	if(!material)
		return own;
	const bool is_listed = node && listed.count(node->GetHandle()) != 0;
	// An include list overrides listed nodes, an exclude list the unlisted ones. Without a list
	// the override applies everywhere.
	return is_listed == include ? material : own;
}

} // namespace VeltraMax
