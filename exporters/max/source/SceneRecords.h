#pragma once

// The records of the export scene. Each keeps its place and does here what the scene's begin,
// clear and time step need of it; the rest of each record is filled with the part of the
// exporter that owns it.

#include "exporters/max/fakehost/Node.h"

#include "core/ThreadSafeRefCounted.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeSectionPlane.h"

#include <set>

namespace VeltraMax
{

class VM_Scene_Interface;

// The times at which the scene evaluates the host: the frame, the shutter interval around it
// and the motion samples over it. Geometry is evaluated at the shutter-open time.
struct Scene_Time
{
	MaxSDK::TimeValue frameTime = 0;
	MaxSDK::TimeValue shutterOpen = 0; // frameTime + shutterOffset
	MaxSDK::TimeValue sampleStep = 0; // ticks between motion samples; 0: no motion blur
	MaxSDK::TimeValue shutterOffset = 0; // ticks
	MaxSDK::TimeValue shutterClose = 0;
	float shutterLength = 0.f; // frames
	uint8_t sampleCount = 1; // at least 1

	// No motion blur, time 0.
	void reset();
	// The motion-blur parameters of the renderer's block (switch 50, samples 51, duration 53
	// and offset 54, in frames), read at time 0.
	void readRendererSettings(MaxSDK::IParamBlock2* pblock);
	void setFrameTime(MaxSDK::TimeValue t);
	// Whether the interval holds the shutter-open time and, with motion samples, the close time.
	bool coveredBy(const MaxSDK::Interval& interval) const;
	// Widens the interval to hold both shutter times.
	void widen(MaxSDK::Interval& interval) const;
};

// The scene's camera node and its near and far section planes.
struct Scene_Camera
{
	Veltra::SceneNodeCameraRef camera;
	Veltra::SceneNodeSectionPlaneRef nearPlane;
	Veltra::SceneNodeSectionPlaneRef farPlane;
	MaxSDK::AnimHandle cameraNode = 0;
	MaxSDK::Interval validity;
	int flags = 0;

	// Makes the three nodes and adds them to the scene's root, camera first.
	void createNodes(VM_Scene_Interface& scene);
	// Drops the nodes; the interval is never valid and the flags 0.
	void releaseNodes();
};

// The scene's background: colour, environment, the background-settings node, the sun.
struct Scene_Background
{
	MaxSDK::Color colour;
	Veltra::SceneNodeBackgroundSettingsRef node;
	MaxSDK::AnimHandle sunNode = 0;
	MaxSDK::Interval validity;

	void releaseNode();
};

// An override material and the nodes its list selects.
struct Scene_MaterialOverride
{
	MaxSDK::Mtl* material = nullptr; // null: no override
	bool include = false;
	std::set<MaxSDK::AnimHandle> listed;

	// Stores the material, the list's include sense, and its nodes (when there is a material and
	// the list is not empty).
	void set(MaxSDK::Mtl* override_material, const MaxSDK::ExclList* list);
	// The material that renders on the node.
	MaxSDK::Mtl* getNodeMaterial(MaxSDK::INode* node) const;
};

// One default light of the host.
struct Scene_DefaultLight
{
	MaxSDK::Matrix3 tm;
	MaxSDK::Color colour;
};

} // namespace VeltraMax
