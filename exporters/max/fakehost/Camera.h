#pragma once

// Cameras of the stand-in host: the camera state a camera object answers at a time, the base of
// camera objects, the host's own free camera, and the render aperture width the render setup
// gives (millimetres).

#include "exporters/max/fakehost/Graphics.h"
#include "exporters/max/fakehost/Objects.h"

namespace MaxSDK
{

class ViewExp;

inline const Class_ID simpleCameraClassID(0x1001, 0);

struct CameraState
{
	DWORD cbStruct = sizeof(CameraState);
	BOOL isOrtho = FALSE;
	float fov = 0.785398f; // horizontal, radians
	float tdist = 100.f;
	BOOL horzLine = FALSE;
	int manualClip = 0;
	float hither = 1.f, yon = 1000.f;
	float nearRange = 0.f, farRange = 1000.f;
};

class CameraObject : public Object
{
public:
	SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
	int IsRenderable() override { return 0; }
	// Fills cs for time t (cbStruct set by the caller) and narrows valid; REF_SUCCEED.
	virtual RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) = 0;
	virtual void SetOrtho(BOOL b) = 0;
	virtual BOOL IsOrtho() = 0;
	virtual void SetFOV(TimeValue t, float f) = 0;
	virtual float GetFOV(TimeValue t, Interval& valid) = 0;
	float GetFOV(TimeValue t) { Interval v = FOREVER; return GetFOV(t, v); }
	virtual void SetTDist(TimeValue t, float f) = 0;
	virtual float GetTDist(TimeValue t, Interval& valid) = 0;
	float GetTDist(TimeValue t) { Interval v = FOREVER; return GetTDist(t, v); }
	virtual int GetManualClip() = 0;
	virtual void UpdateTargDistance(TimeValue t, INode* inode) {}
	// Drawing in a viewport and picking: the answer of HitTest is nonzero on a hit.
	virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { return 0; }
	virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, const HitRegion* region, ViewExp* vpt) { return 0; }
	virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) { box.Init(); }
	virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) { box.Init(); }
};

// The host's free camera: its state is what a test sets.
class SimpleCamera : public CameraObject
{
public:
	Class_ID ClassID() override { return simpleCameraClassID; }
	RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) override;
	void SetOrtho(BOOL b) override { state.isOrtho = b; }
	BOOL IsOrtho() override { return state.isOrtho; }
	void SetFOV(TimeValue, float f) override { state.fov = f; }
	float GetFOV(TimeValue, Interval&) override { return state.fov; }
	void SetTDist(TimeValue, float f) override { state.tdist = f; }
	float GetTDist(TimeValue, Interval&) override { return state.tdist; }
	int GetManualClip() override { return state.manualClip; }

	CameraState state;
};

// The render setup's image aspect (width over height; 4/3 unless set).
float GetRendImageAspect();
void SetRendImageAspect(float aspect);

// The render setup's aperture width in millimetres (36 unless set).
float GetRendApertureWidth();
void SetRendApertureWidth(float width);

} // namespace MaxSDK
