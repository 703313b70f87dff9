/*
 * Answers a camera's stored state and keeps the render setup's aperture width and image aspect
 * process-wide.
 */
#include "exporters/max/fakehost/Camera.h"

namespace MaxSDK
{

namespace
{
float rend_aperture_width = 36.f;
float rend_image_aspect = 4.f / 3.f;
}

RefResult SimpleCamera::EvalCameraState(TimeValue, Interval& valid, CameraState* cs)
{
	if(!cs)
		return REF_FAIL;
	// The copy below overwrites the whole struct, so the caller's cbStruct is saved and put back.
	const DWORD size = cs->cbStruct;
	*cs = state;
	cs->cbStruct = size;
	valid &= validity;
	return REF_SUCCEED;
}

float GetRendApertureWidth()
{
	return rend_aperture_width;
}

void SetRendApertureWidth(float width)
{
	rend_aperture_width = width;
}

float GetRendImageAspect()
{
	return rend_image_aspect;
}

void SetRendImageAspect(float aspect)
{
	rend_image_aspect = aspect;
}

} // namespace MaxSDK
