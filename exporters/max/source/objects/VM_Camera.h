#pragma once

// The plug-in's camera object: a thin-lens perspective, orthographic or spherical camera with
// aperture, exposure, focus, lens-shift and clipping parameters, which the host treats as one of
// its cameras and the camera export reads.

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Creation.h"
#include "exporters/max/fakehost/ParamMaps.h"
#include "exporters/max/fakehost/ParamBlock.h"

namespace VeltraMax
{

inline const MaxSDK::Class_ID VM_CAMERA_CLASS_ID(0x4040499E, 0x56DE0E02);

// The camera's parameter ids (block 0).
enum VM_Camera_Param : MaxSDK::ParamID
{
	cam_type = 0,
	cam_targeted = 1,
	cam_target_distance = 2,
	cam_near_clip_on = 3,
	cam_near_clip = 4,
	cam_far_clip_on = 5,
	cam_far_clip = 6,
	cam_show_horizon = 7,
	cam_display_mode = 8,
	cam_display_clipping = 9,
	cam_display_depth = 10,
	cam_fov_mode = 11,
	cam_fov = 12,
	cam_lens_focal = 13,
	cam_lens_sensor_dist = 14,
	cam_f_number = 15,
	cam_film_width = 16,
	cam_film_scale = 17,
	cam_expose_time = 18,
	cam_autofocus = 19,
	cam_manual_focus = 20,
	cam_focus_distance = 21,
	cam_lens_shift_x = 22,
	cam_lens_shift_y = 23,
	cam_aperture_shape = 24,
	cam_vignetting = 25,
	cam_num_blades = 26,
	cam_blade_offset = 27,
	cam_blade_curvature_radius = 28,
	cam_start_angle = 29,
	cam_aperture_shape_image = 30,
	cam_aperture_diffraction = 31,
	cam_post_process_diffraction = 32,
	cam_obstacle_map = 33,
	cam_white_balance = 40,
	cam_whitepoint_x = 41,
	cam_whitepoint_y = 42,
	cam_tone_override_on = 43,
	cam_tone_response = 44,
	cam_tone_ev_adjust = 45,
	cam_tone_film_iso = 46
};

enum VM_Camera_Type : int
{
	CAMERA_PERSPECTIVE = 0,
	CAMERA_ORTHOGRAPHIC = 1,
	CAMERA_SPHERICAL = 2
};

// Degrees to radians and back, as the camera stores them (single precision).
constexpr float CAMERA_DEG_TO_RAD = 0.017453292f;
constexpr float CAMERA_RAD_TO_DEG = 57.29578f;
// The widest field of view a camera state reports: 176 degrees.
constexpr float CAMERA_MAX_FOV = 3.0717795f;

MaxSDK::ParamBlockDesc2* cameraParamBlockDesc();

class VM_Camera : public MaxSDK::CameraObject
{
public:
	explicit VM_Camera(bool loading = false);
	~VM_Camera() override;

	MaxSDK::Class_ID ClassID() override { return VM_CAMERA_CLASS_ID; }
	void GetClassName(MaxSDK::MSTR& s, bool localized = true) const override;

	MaxSDK::IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock : nullptr; }
	MaxSDK::IParamBlock2* GetParamBlockByID(MaxSDK::BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }
	int NumRefs() override { return 1; }
	MaxSDK::RefTargetHandle GetReference(int i) override;
	void SetReference(int i, MaxSDK::RefTargetHandle target) override;
	MaxSDK::RefResult NotifyRefChanged(const MaxSDK::Interval& changeInt, MaxSDK::RefTargetHandle target, MaxSDK::PartID& part,
		MaxSDK::RefMessage message, MaxSDK::BOOL propagate) override;

	MaxSDK::RefResult EvalCameraState(MaxSDK::TimeValue t, MaxSDK::Interval& valid, MaxSDK::CameraState* cs) override;
	void SetOrtho(MaxSDK::BOOL b) override;
	MaxSDK::BOOL IsOrtho() override;
	void SetFOV(MaxSDK::TimeValue t, float f) override;
	float GetFOV(MaxSDK::TimeValue t, MaxSDK::Interval& valid) override;
	using CameraObject::GetFOV;
	void SetTDist(MaxSDK::TimeValue, float f) override { targetDistance = f; }
	float GetTDist(MaxSDK::TimeValue, MaxSDK::Interval&) override { return targetDistance; }
	using CameraObject::GetTDist;
	int GetManualClip() override;
	void UpdateTargDistance(MaxSDK::TimeValue t, MaxSDK::INode* inode) override;
	MaxSDK::CreateMouseCallBack* GetCreateMouseCallBack() override;
	// The panel's rollouts: "Parameters", the one of the camera's type, "Aperture", "Tone mapping".
	void BeginEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* prev);
	void EndEditParams(MaxSDK::Interface* ip, MaxSDK::ULONG flags, MaxSDK::Animatable* next);
	MaxSDK::IParamMap2* rollout(int map) const { return map >= 0 && map < 4 ? maps[map] : nullptr; }
	MaxSDK::ObjectState Eval(MaxSDK::TimeValue t) override;
	// The host drops the object's caches: the drawing cache goes, and the lens control derived
	// from the driving one is shown again.
	void FreeCaches() override;
	// The lens-shift transform of Eval: the identity with (0.1 x, 0.1 y, 1) as its third row.
	MaxSDK::Matrix3 lensShiftTM(MaxSDK::TimeValue t);

	// Drawing: the frustum at the target distance, the depth-of-field and clip planes as the
	// display switches say, and the line to the target; picking draws the same lines.
	int Display(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, int flags) override;
	int HitTest(MaxSDK::TimeValue t, MaxSDK::INode* inode, int type, int crossing, int flags, const MaxSDK::HitRegion* region,
		MaxSDK::ViewExp* vpt) override;
	void GetWorldBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box) override;
	void GetLocalBoundBox(MaxSDK::TimeValue t, MaxSDK::INode* inode, MaxSDK::ViewExp* vpt, MaxSDK::Box3& box) override;

	// The focus distance in host units at t: "focus_distance" with manual focus, else the
	// distance to the target along the node's Z axis, else 100. Stored as the target distance.
	float getFocusDistance(MaxSDK::TimeValue t);
	// The near and far depth-of-field limits of a perspective camera (far 0: none).
	bool getDepthOfFieldLimits(MaxSDK::TimeValue t, float& near_limit, float& far_limit);

	MaxSDK::IParamBlock2* pblock;
	float targetDistance;
	MaxSDK::Interval validity;

	// What drawing and the bounding boxes need, kept while valid.
	struct DisplayCache
	{
		bool valid = false;
		float aspect = 0.f;
		int type = 0;
		float tanHalf = 0.f;
		float depthNear = 0.f, depthFar = 0.f;
		float nearClip = -1.f, farClip = -1.f;
		MaxSDK::Box3 box;
		MaxSDK::Interval validity;
	};
	DisplayCache display;

private:
	void createTypeRollouts();
	void destroyTypeRollouts();
	// Shows the changed parameter again in its rollout, and the controls it enables.
	void refreshRollouts(MaxSDK::ParamID id);
	void updateEnables();
	MaxSDK::IParamMap2* maps[4] = {};
	MaxSDK::Interface* editInterface = nullptr;
	void updateDisplayCache(MaxSDK::TimeValue t, MaxSDK::INode* node);
	void drawLines(MaxSDK::GraphicsWindow& gw, MaxSDK::TimeValue t, MaxSDK::INode* node);
	float focusDistanceOf(MaxSDK::TimeValue t, MaxSDK::INode* node);
	// The type before a request for orthographic projection, for a request to leave it.
	int typeBeforeOrtho;
};

// Creates a camera with two clicks: the first places the camera and its target, mouse moves
// carry the target, and a second click less than a unit from the first leaves it untargeted.
class VM_Camera_CreateCallBack : public MaxSDK::CreateMouseCallBack
{
public:
	int proc(MaxSDK::ViewExp* vpt, int msg, int point, int flags, MaxSDK::IPoint2 m, MaxSDK::Matrix3& mat) override;

	VM_Camera* camera = nullptr;
	MaxSDK::INode* target = nullptr;
};

} // namespace VeltraMax
