#pragma once

#include "core/Reference.h"
#include "core/Vec3d.h"

#include <QObject>
#include <QPoint>

class QMouseEvent;
namespace Veltra { class SceneNodeCamera; }

// p rotated by angle t (radians, right-handed) about the unit axis a through the centre c.
Vec3d rotatePointAroundAxis(const Vec3d& p, const Vec3d& c, const Vec3d& a, double t);

// The camera basis of heading, pitch and roll (radians): forwards (cos h sin p, sin h sin p,
// cos p); up square to it in the vertical plane through it, turned about forwards by roll;
// right = forwards x up (before the roll turn), turned likewise. Looking straight up or down the
// vertical plane is undefined and previous_up (the camera's up so far) decides; failing that
// (none, or along the view) the up that the angles give by continuity.
void cameraVectorsFromAngles(double heading, double pitch, double roll, const Vec3d& previous_up,
	Vec3d& right_out, Vec3d& up_out, Vec3d& forwards_out);

// Moves the scene's camera from mouse drags, shared by the preview and the render view:
// free fly with Alt (turn in place, slide, move forwards), orbit around target_point_ws with
// Ctrl (rotate, pan, dolly). The world is z-up; the viewing direction is
// (cos phi sin theta, sin phi sin theta, cos theta). Between setCamera calls the controller's
// own state is the truth: each step overwrites the camera node.
class CameraController : public QObject
{
	Q_OBJECT
public:
	explicit CameraController(QObject* parent = nullptr);
	~CameraController() override;

	// Takes over the camera's placement and lens shift; a null camera is only stored.
	void setCamera(const Reference<Veltra::SceneNodeCamera>& camera);

	// One drag step from a mouse-move event and the last global cursor position. Returns the
	// event's global cursor position, for the caller to keep as the new last position.
	QPoint mouseMoved(QMouseEvent* event, const QPoint& last_pos);

	// One free-fly step. move: x sideways, y forwards, z vertical; turn: x vertical turn,
	// y horizontal turn (z unused).
	void update(const Vec3d& move, const Vec3d& turn);
	// One orbit step around target_point_ws, with the same arguments as update.
	void updateTrackball(const Vec3d& move, const Vec3d& turn);
	// Writes the state into the camera node under its scene root's lock and emits
	// cameraChanged. A camera outside a scene is left alone and nothing is emitted.
	void updateCameraNode(bool updateAsTrackball);

	// The exact roll-free up vector of the current angles.
	Vec3d getUpVector() const;
	// Forward, up and right of the current angles, up and right turned by roll.
	void getBasisVectors(Vec3d& forward_out, Vec3d& up_out, Vec3d& right_out) const;

	bool invert_mouse;
	bool invert_sideways_movement;
	Reference<Veltra::SceneNodeCamera> camera_node;
	Vec3d cam_pos;
	double phi;
	double theta;
	double roll;
	Vec3d fallback_up; // The node's up, used while looking straight up or down.
	Vec3d target_point_ws;
	double move_speed;
	double rotate_speed; // radians per pixel
	double move_speed_scale;
	double mouse_sensitivity;
	double lens_sensor_dist;
	double lens_shift_up_distance;
	double lens_shift_right_distance;
	bool can_tilt;

signals:
	void cameraChanged(bool updateAsTrackball);
	void cameraManipulationStarted();
	void cameraManipulationEnded();

private:
	Vec3d forwardVector() const;
	// The normalised roll-free up of the forward vector f of the current angles.
	Vec3d rollFreeUp(const Vec3d& f) const;
	bool cameraInScene() const;
};
