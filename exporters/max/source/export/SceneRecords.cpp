/*
 * Works out shutter times, makes and drops the camera and background nodes, and chooses between a
 * node's own material and the override. The renderer's block supplies shutter offset and length,
 * which setFrameTime turns into open and close times; coveredBy and widen then compare host
 * validity intervals with those. A new offset or length therefore counts only once setFrameTime
 * has run again.
 */
#include "exporters/max/source/export/SceneRecords.h"

#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Core.h"

#include <algorithm>

namespace VeltraMax
{

void Scene_Time::reset()
{
	*this = Scene_Time();
}

void Scene_Time::readRendererSettings(MaxSDK::IParamBlock2* pblock)
{
	if(!pblock)
		return;
	const int ticks = MaxSDK::GetTicksPerFrame();
	const bool use_motion_blur = pblock->GetInt(50, 0) != 0;
	shutterLength = pblock->GetFloat(53, 0);
	if(use_motion_blur && shutterLength > 0.f)
	{
		sampleCount = (uint8_t)pblock->GetInt(51, 0);
		if(sampleCount == 0)
			sampleCount = 1;
		// The samples include both ends, so n samples leave n - 1 gaps: 160 ticks a frame and 5
		// samples give a step of 40. A single sample gives 0, which coveredBy takes as no motion
		// blur.
		sampleStep = sampleCount > 1 ? ticks / (sampleCount - 1) : 0;
		shutterOffset = (MaxSDK::TimeValue)(pblock->GetFloat(54, 0) * ticks);
	}
	else
	{
		sampleStep = 0;
		shutterLength = 0.f;
		shutterOffset = 0;
	}
	setFrameTime(frameTime);
}

void Scene_Time::setFrameTime(MaxSDK::TimeValue t)
{
	frameTime = t;
	shutterOpen = t + shutterOffset;
	// With 160 ticks a frame, offset 40 and length 0.5, time 320 opens at 360 and closes at 440.
	shutterClose = shutterOpen + (MaxSDK::TimeValue)(MaxSDK::GetTicksPerFrame() * shutterLength);
}

bool Scene_Time::coveredBy(const MaxSDK::Interval& interval) const
{
	return interval.InInterval(shutterOpen) && (sampleStep <= 0 || interval.InInterval(shutterClose));
}

void Scene_Time::widen(MaxSDK::Interval& interval) const
{
	if(interval.Empty())
	{
		interval.Set(shutterOpen, shutterClose);
		return;
	}
	interval.Set(std::min(interval.Start(), shutterOpen), std::max(interval.End(), shutterClose));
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

MaxSDK::Mtl* Scene_MaterialOverride::getNodeMaterial(MaxSDK::INode* node) const
{
	MaxSDK::Mtl* own = node ? node->GetMtl() : nullptr;
	if(!material)
		return own;
	const bool is_listed = node && listed.count(node->GetHandle()) != 0;
	// An include list overrides the nodes on it, any other list the nodes not on it. Without a
	// list nothing is listed and include is false, so the override applies everywhere.
	return is_listed == include ? material : own;
}

} // namespace VeltraMax
