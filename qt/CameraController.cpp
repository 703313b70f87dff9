#include "qt/CameraController.h"

#include "sdk/SceneNodeCamera.h"

CameraController::CameraController()
:	move_speed_scale(1.0), sensitivity_factor(1.0f), invert_mouse(false), invert_sideways_movement(false)
{
	target_point_ws[0] = target_point_ws[1] = target_point_ws[2] = 0.f;
}

CameraController::~CameraController() {}

void CameraController::setCamera(const Reference<Veltra::SceneNodeCamera>& camera_)
{
	camera = camera_;
}
