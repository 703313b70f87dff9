#pragma once

#include "core/Reference.h"

namespace Veltra { class SceneNodeCamera; }

// Camera control shared by the preview and the render view: holds the scene's camera, the
// orbit centre and the movement settings. Movement itself comes with the preview.
class CameraController
{
public:
	CameraController();
	~CameraController();

	void setCamera(const Reference<Veltra::SceneNodeCamera>& camera);

	Reference<Veltra::SceneNodeCamera> camera;
	double move_speed_scale;
	float sensitivity_factor;
	bool invert_mouse;
	bool invert_sideways_movement;
	float target_point_ws[3];
};
