#include "qt/mainwindow/CameraController.h"

#include "sdk/KeyFrame.h"
#include "sdk/SceneNodeCamera.h"
#include "core/Mutex.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace
{

const double pi = 3.141592653589793;
// Tilting stops this far short of straight up and straight down.
const double min_theta = 0.0001;
const double max_theta = 3.1414926535897929;
// The closest a dolly comes to the target: 0.005 as a float, as stored settings give it.
const double min_dolly_dist = 0.004999999888241291;

// v scaled to unit length, or false when it has none (zero, or not finite).
bool normaliseInto(const Vec3d& v, Vec3d& out)
{
	const double len = v.length();
	if(!(len > 0) || !std::isfinite(len))
		return false;
	out = v / len;
	return true;
}

Vec3d normaliseOr(const Vec3d& v, const Vec3d& fallback)
{
	Vec3d n;
	return normaliseInto(v, n) ? n : fallback;
}

Vec3d forwardsOf(double heading, double pitch)
{
	return Vec3d(std::cos(heading) * std::sin(pitch), std::sin(heading) * std::sin(pitch), std::cos(pitch));
}

// The up of the angles by continuity: square to the view also at the poles.
Vec3d exactUp(double heading, double pitch)
{
	return Vec3d(-std::cos(heading) * std::cos(pitch), -std::sin(heading) * std::cos(pitch), std::sin(pitch));
}

// The normalised roll-free up of the forward vector f.
Vec3d rollFreeUpOf(const Vec3d& f, const Vec3d& previous_up, double heading, double pitch)
{
	Vec3d u;
	if(std::fabs(f.z) != 1)
	{
		if(normaliseInto(Vec3d(-f.x * f.z, -f.y * f.z, 1 - f.z * f.z), u))
			return u;
	}
	// Straight up or down the camera's own up decides; failing that (none, or along the view)
	// the exact up of the angles, which always has a length and is square to the view.
	if(normaliseInto(previous_up, u) && crossProduct(f, u).length() > 0)
		return u;
	return exactUp(heading, pitch);
}

} // namespace


void cameraVectorsFromAngles(double heading, double pitch, double roll, const Vec3d& previous_up,
	Vec3d& right_out, Vec3d& up_out, Vec3d& forwards_out)
{
	const Vec3d f = forwardsOf(heading, pitch);
	const Vec3d u0 = rollFreeUpOf(f, previous_up, heading, pitch);
	const Vec3d r = crossProduct(f, u0);
	const Vec3d origin(0, 0, 0);
	forwards_out = f;
	up_out = rotatePointAroundAxis(u0, origin, f, roll);
	right_out = rotatePointAroundAxis(r, origin, f, roll);
}


Vec3d rotatePointAroundAxis(const Vec3d& p, const Vec3d& c, const Vec3d& a, double t)
{
	const Vec3d v = p - c;
	const double cos_t = std::cos(t);
	return c + v * cos_t + crossProduct(a, v) * std::sin(t) + a * (dot(a, v) * (1 - cos_t));
}


CameraController::CameraController(QObject* parent)
:	QObject(parent),
	invert_mouse(false),
	invert_sideways_movement(false),
	phi(0),
	theta(0),
	roll(0),
	fallback_up(0, 0, 1),
	move_speed(0.035),
	rotate_speed(0.005),
	move_speed_scale(1.0),
	mouse_sensitivity(1.0),
	// A new camera node's lens until setCamera copies the real one.
	lens_sensor_dist(0.036),
	lens_shift_up_distance(0),
	lens_shift_right_distance(0),
	can_tilt(true)
{}


CameraController::~CameraController() {}


void CameraController::setCamera(const Reference<Veltra::SceneNodeCamera>& camera)
{
	camera_node = camera;
	if(camera.isNull())
		return;

	can_tilt = camera->camera_type != Veltra::SceneNodeCamera::CameraType_Spherical;

	double pos[3], fwd[3], up_[3];
	camera->getCameraVectors(pos, fwd, up_);
	cam_pos = Vec3d(pos);
	fallback_up = Vec3d(up_);
	lens_sensor_dist = camera->lens_sensor_dist;
	lens_shift_up_distance = camera->lens_shift_up_distance;
	lens_shift_right_distance = camera->lens_shift_right_distance;

	// A camera without a direction looks the way a new camera does, so that no step writes NaN.
	Vec3d forward(fwd);
	Vec3d fn;
	if(!normaliseInto(forward, fn))
	{
		forward = Vec3d(0, 1, 0);
		fn = forward;
	}
	const Vec3d up = fallback_up;

	phi = std::atan2(forward.y, forward.x);
	theta = std::acos(std::clamp(fn.z, -1.0, 1.0)); // Rounding can put fn.z a hair outside.

	const Vec3d u0_raw = std::fabs(forward.z) != 1 ?
		Vec3d(-forward.x * forward.z, -forward.y * forward.z, 1 - forward.z * forward.z) : up;
	const Vec3d u0 = normaliseOr(u0_raw, u0_raw);
	const Vec3d r0 = crossProduct(fn, u0);
	const Vec3d r_up = crossProduct(fn, up);
	// Signed angle from the roll-free right to the camera's right, about the forward vector.
	roll = std::atan2(dot(r0, crossProduct(r_up, fn)), dot(r0, r_up));
	if(!std::isfinite(roll))
		roll = 0;

	if(!can_tilt)
		theta = pi / 2;
}


Vec3d CameraController::forwardVector() const
{
	return forwardsOf(phi, theta);
}


Vec3d CameraController::getUpVector() const
{
	return exactUp(phi, theta);
}


Vec3d CameraController::rollFreeUp(const Vec3d& f) const
{
	return rollFreeUpOf(f, fallback_up, phi, theta);
}


void CameraController::getBasisVectors(Vec3d& forward_out, Vec3d& up_out, Vec3d& right_out) const
{
	cameraVectorsFromAngles(phi, theta, roll, fallback_up, right_out, up_out, forward_out);
}


QPoint CameraController::mouseMoved(QMouseEvent* event, const QPoint& last_pos)
{
	const QPoint current = event->globalPos();
	const Qt::KeyboardModifiers mods = event->modifiers();
	const bool alt = mods.testFlag(Qt::AltModifier);
	const bool ctrl = mods.testFlag(Qt::ControlModifier);
	if(!alt && !ctrl)
		return current;

	const double k = mods.testFlag(Qt::ShiftModifier) ? 0.35 : 1.0;
	const double dx = current.x() - last_pos.x();
	const double dy = last_pos.y() - current.y(); // Moving the mouse up is positive.

	// Alt wins when both are held.
	void (CameraController::*step)(const Vec3d&, const Vec3d&) = alt ? &CameraController::update : &CameraController::updateTrackball;
	const Vec3d zero(0, 0, 0);
	const Qt::MouseButtons buttons = event->buttons();
	bool stepped = false;
	if(buttons.testFlag(Qt::LeftButton))
	{
		(this->*step)(zero, Vec3d(dy * k, dx * k, 0));
		stepped = true;
	}
	if(buttons.testFlag(Qt::MiddleButton))
	{
		(this->*step)(Vec3d(dx * k, 0, dy * k), zero);
		stepped = true;
	}
	if(buttons.testFlag(Qt::RightButton))
	{
		(this->*step)(Vec3d(0, dy * k, 0), zero);
		stepped = true;
	}

	// Nothing is manipulated, and so nothing told, while the camera is outside a scene.
	if(stepped && cameraInScene())
	{
		updateCameraNode(/*updateAsTrackball=*/!alt);
		emit cameraManipulationStarted();
	}
	return current;
}


void CameraController::update(const Vec3d& move, const Vec3d& turn)
{
	const double s = mouse_sensitivity;
	const double rot = s * rotate_speed;
	const double m = s * move_speed * move_speed_scale;
	const double m_side = invert_sideways_movement ? -m : m;

	if(turn.x != 0 || turn.y != 0)
	{
		const double sign = invert_mouse ? -1.0 : 1.0;
		phi -= rot * turn.y;
		theta -= sign * rot * turn.x;
		theta = std::clamp(theta, min_theta, max_theta);
		if(!can_tilt)
			theta = pi / 2;
	}

	const Vec3d f = forwardVector();
	const Vec3d u0 = rollFreeUp(f);
	const Vec3d r = crossProduct(f, u0);
	cam_pos += r * (move.x * m_side) + f * (move.y * m) + u0 * (move.z * m_side);
}


void CameraController::updateTrackball(const Vec3d& move, const Vec3d& turn)
{
	const double s = mouse_sensitivity;
	const double rot = s * rotate_speed;
	const double dolly_speed = 0.15 * s * move_speed; // Not scaled with the scene: the steps are relative.
	const double m = s * move_speed * move_speed_scale;
	const double m_side = invert_sideways_movement ? -m : m;

	const Vec3d f = forwardVector();
	const Vec3d u0 = rollFreeUp(f);
	const Vec3d r = normaliseOr(crossProduct(f, u0), crossProduct(f, getUpVector()));

	if(turn.x != 0 || turn.y != 0)
	{
		const double sign = invert_mouse ? -1.0 : 1.0;
		const double new_theta = std::clamp(theta - sign * rot * turn.x, min_theta, max_theta);
		const Vec3d p = rotatePointAroundAxis(cam_pos, target_point_ws, Vec3d(0, 0, 1), -rot * turn.y);
		cam_pos = rotatePointAroundAxis(p, target_point_ws, r, theta - new_theta);
	}

	// Dolly: each step scales the distance to the target, down to a floor on the side the
	// camera was on. A step far enough to reach or pass the target also stops at the floor.
	const Vec3d d = cam_pos - target_point_ws;
	const double scale = 1 - dolly_speed * move.y;
	Vec3d d_new = d * scale;
	if(scale <= 0 || d_new.length() < min_dolly_dist)
	{
		const double len = d.length();
		// A camera standing on the target has no side to step back to: it stays.
		d_new = len > 0 ? d / len * min_dolly_dist : d;
	}
	cam_pos = target_point_ws + d_new;

	const Vec3d pan = (r * move.x + u0 * move.z) * m_side;
	cam_pos += pan;
	target_point_ws += pan;

	// Re-aim at the target; with a lens shift the target belongs under the shifted image
	// centre, so the view aims that far beside it.
	const double dist = d_new.length();
	Vec3d aim = target_point_ws;
	if(lens_sensor_dist > 0)
		aim = aim - u0 * (dist * lens_shift_up_distance / lens_sensor_dist) - r * (dist * lens_shift_right_distance / lens_sensor_dist);
	Vec3d dir;
	if(normaliseInto(aim - cam_pos, dir)) // On the target the direction is kept.
	{
		phi = std::atan2(dir.y, dir.x);
		theta = std::acos(std::clamp(dir.z, -1.0, 1.0));
	}
}


bool CameraController::cameraInScene() const
{
	return camera_node.nonNull() && camera_node->getRoot() != nullptr;
}


void CameraController::updateCameraNode(bool updateAsTrackball)
{
	if(camera_node.isNull())
		return;
	Veltra::SceneNodeRoot* root = camera_node->getRoot();
	if(!root)
		return;

	Vec3d forward, up, right;
	getBasisVectors(forward, up, right);

	{
		Lock lock(root->mutex);
		Veltra::SceneNodeCamera& cam = *camera_node;
		if(cam.keyframes.empty())
			cam.keyframes.push_back(Veltra::KeyFrame()); // Time 0, no rotation, identity matrix.
		// The vectors hold the whole orientation from now on: one keyframe, without rotation.
		cam.keyframes.resize(1);
		Veltra::KeyFrame& k = cam.keyframes[0];
		k.pos[0] = cam_pos.x;
		k.pos[1] = cam_pos.y;
		k.pos[2] = cam_pos.z;
		k.axis[0] = 0;
		k.axis[1] = 0;
		k.axis[2] = 1;
		k.angle = 0;
		cam.forwards[0] = forward.x;
		cam.forwards[1] = forward.y;
		cam.forwards[2] = forward.z;
		cam.up[0] = up.x;
		cam.up[1] = up.y;
		cam.up[2] = up.z;
		cam.setDirtyFlags(1);
	}
	emit cameraChanged(updateAsTrackball);
}
