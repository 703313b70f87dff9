#pragma once

// The records of the export scene. Each keeps its place and does here what the scene's begin,
// clear and time step need of it; the rest of each record is filled with the part of the
// exporter that owns it.

#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Renderers.h"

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
	// The render setup's camera settings (loadRenderSettings), in seconds and metres.
	float exposureDuration = 0.02f;
	float lensShiftRight = 0.f, lensShiftUp = 0.f;
	float apertureRadius = -1.f; // -1: the f-number is used
	float fNumber = 8.f; // -1: the radius is used
	bool autofocus = true;
	Veltra::ApertureShapeRef aperture;
	std::string obstacleMap;
	// The viewport's view, used while there is no camera node.
	MaxSDK::ViewParams view;
	// Host units, -1 when off.
	float nearClip = -1.f, farClip = -1.f;

	enum : int
	{
		DIRTY = 1, // update even while current, and mark the camera node changed
		EXPORTED = 2
	};

	// Makes the three nodes and adds them to the scene's root, camera first.
	void createNodes(VM_Scene_Interface& scene);
	// Drops the nodes; the interval is never valid and the flags 0.
	void releaseNodes();

	// The camera export (SceneCamera.cpp).
	// The camera settings of the renderer's block; the interval becomes never valid.
	void loadRenderSettings(MaxSDK::IParamBlock2* pblock, VM_Scene_Interface& scene);
	// The render camera's node (null: none), or the viewport's view, which clears the node.
	void setCameraNode(MaxSDK::INode* node);
	void setView(const MaxSDK::ViewParams* view_params);
	// Whether the view differs from the stored one (always, without a view).
	bool viewChanged(const MaxSDK::ViewParams* view_params) const;
	// Brings the camera node and the section planes up to date at the scene's time.
	void update(VM_Scene_Interface& scene);

private:
	void exportPluginCamera(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::TimeValue t);
	void exportHostCamera(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::TimeValue t);
	void exportNodeTransform(VM_Scene_Interface& scene, MaxSDK::INode* node, MaxSDK::TimeValue t);
	void exportViewport(VM_Scene_Interface& scene);
	// The render setup's autofocus, aperture, obstacle map, exposure and lens shift, and the
	// host's render aperture as the sensor width.
	void applyRenderSettings(Veltra::SceneNodeCamera& cam) const;
	// The lens radius from the render setup's radius or f-number, with the floor.
	double hostLensRadius() const;
	void setPlane(VM_Scene_Interface& scene, Veltra::SceneNodeSectionPlaneRef& plane, bool enabled, const MaxSDK::Point3& point,
		const MaxSDK::Point3& normal);
};

// The scene's background: colour, environment, the background-settings node, the sun.
struct Scene_Background
{
	MaxSDK::Color colour;
	Veltra::SceneNodeBackgroundSettingsRef node;
	MaxSDK::AnimHandle sunNode = 0;
	MaxSDK::Interval validity;
	int flags = 0; // bit 0: dirty
	MaxSDK::AnimHandle environmentMap = 0; // 0: none

	void releaseNode();

	// The background export (SceneBackground.cpp). Each setter makes the record dirty with a
	// never-valid interval.
	void setEnvironmentMap(MaxSDK::Texmap* map);
	void setBackgroundColour(const MaxSDK::Color& c);
	// The default sky without emitters and without a map or colour; no background with
	// emitters and nothing to show; else the map's own background or an emitting diffuse.
	void update(VM_Scene_Interface& scene);
	// Removes the node from the scene's root and drops it; the interval is never valid.
	void removeNode(VM_Scene_Interface& scene);
	// Excludes the sun's node from the geometry, giving back the one excluded before.
	void setSunNode(MaxSDK::INode* node, VM_Scene_Interface& scene);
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
