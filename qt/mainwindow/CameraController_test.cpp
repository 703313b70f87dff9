// The camera controller moves a scene's camera node: reading a camera and writing it back
// unchanged, free-fly and orbit steps, mouse events, the node write under the root's lock, and
// degenerate cameras that must never put NaN into the scene.

#include "qt/mainwindow/CameraController.h"

#include "qt/testsupport/GuiTestUtils.h"

#include "sdk/KeyFrame.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "core/Mutex.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Veltra;

namespace
{

const double pi = 3.141592653589793;
const double golden = 1.618033988749895;

std::string str(const Vec3d& v)
{
	return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

Vec3d unit(const Vec3d& v) { return v / v.length(); }

void expectNear(const Vec3d& expected, const Vec3d& actual, double tol, const std::string& what)
{
	EXPECT_NEAR(expected.x, actual.x, tol) << what << ": expected " << str(expected) << ", got " << str(actual);
	EXPECT_NEAR(expected.y, actual.y, tol) << what << ": expected " << str(expected) << ", got " << str(actual);
	EXPECT_NEAR(expected.z, actual.z, tol) << what << ": expected " << str(expected) << ", got " << str(actual);
}

// Viewing direction and rolled up vector of the angles, built here independently of the
// controller: roll turns up right-handedly about the viewing direction.
Vec3d dirOf(double phi, double theta)
{
	return Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

Vec3d upOf(double phi, double theta, double roll)
{
	const Vec3d f = dirOf(phi, theta);
	const Vec3d up0(-std::cos(phi) * std::cos(theta), -std::sin(phi) * std::cos(theta), std::sin(theta));
	return up0 * std::cos(roll) + crossProduct(f, up0) * std::sin(roll);
}

struct Placement
{
	Vec3d pos, forward, up;
};

Placement nodePlacement(const SceneNodeCamera& cam)
{
	double p[3], f[3], u[3];
	cam.getCameraVectors(p, f, u);
	return { Vec3d(p), Vec3d(f), Vec3d(u) };
}

void setVectors(SceneNodeCamera& cam, const Vec3d& forward, const Vec3d& up)
{
	cam.forwards[0] = forward.x;
	cam.forwards[1] = forward.y;
	cam.forwards[2] = forward.z;
	cam.up[0] = up.x;
	cam.up[1] = up.y;
	cam.up[2] = up.z;
}

KeyFrame keyframeAt(const Vec3d& pos, double time, const Vec3d& axis, double angle)
{
	KeyFrame k;
	k.pos[0] = pos.x;
	k.pos[1] = pos.y;
	k.pos[2] = pos.z;
	k.time = time;
	k.axis[0] = axis.x;
	k.axis[1] = axis.y;
	k.axis[2] = axis.z;
	k.angle = angle;
	return k;
}

bool allFinite(const SceneNodeCamera& cam)
{
	bool ok = Vec3d(cam.forwards).isFinite() && Vec3d(cam.up).isFinite();
	for(size_t i = 0; i < cam.keyframes.size(); ++i)
		ok = ok && Vec3d(cam.keyframes[i].pos).isFinite();
	return ok;
}

bool inChangedSet(SceneNodeRoot& root, SceneNodeCamera* cam)
{
	return root.changed_nodes.find(SceneNodeRef(cam)) != root.changed_nodes.end();
}

class CameraControllerTest : public testing::Test
{
protected:
	CameraControllerTest() : root(new SceneNodeRoot()), camera(new SceneNodeCamera())
	{
		root->addNode(camera);
		root->clearChangedNodes();
	}

	// Places the scene's camera without keyframes' rotation: a first keyframe at pos.
	void place(const Vec3d& pos, const Vec3d& forward, const Vec3d& up)
	{
		camera->keyframes.clear();
		camera->keyframes.push_back(keyframeAt(pos, 0, Vec3d(0, 0, 1), 0));
		setVectors(*camera, forward, up);
	}

	// A level camera at pos looking along phi, then taken over by the controller.
	void takeLevel(const Vec3d& pos, double phi, double theta = pi / 2, double roll = 0)
	{
		place(pos, dirOf(phi, theta), upOf(phi, theta, roll));
		controller.setCamera(camera);
	}

	Placement written()
	{
		controller.updateCameraNode(false);
		return nodePlacement(*camera);
	}

	Reference<SceneNodeRoot> root;
	Reference<SceneNodeCamera> camera;
	CameraController controller;
};


TEST(CameraControllerDefaults, HoldTheDocumentedValues)
{
	CameraController c;
	EXPECT_FALSE(c.invert_mouse);
	EXPECT_FALSE(c.invert_sideways_movement);
	EXPECT_TRUE(c.camera_node.isNull());
	EXPECT_EQ(Vec3d(0, 0, 0), c.cam_pos);
	EXPECT_EQ(Vec3d(0, 0, 0), c.target_point_ws);
	EXPECT_EQ(0.0, c.phi);
	EXPECT_EQ(0.0, c.theta);
	EXPECT_EQ(0.0, c.roll);
	EXPECT_EQ(0.035, c.move_speed);
	EXPECT_EQ(0.005, c.rotate_speed);
	EXPECT_EQ(1.0, c.move_speed_scale);
	EXPECT_EQ(1.0, c.mouse_sensitivity);
	EXPECT_TRUE(c.can_tilt);

	// A null camera is stored and changes nothing else; writing then does nothing.
	c.phi = 0.5;
	c.setCamera(Reference<SceneNodeCamera>());
	EXPECT_EQ(0.5, c.phi);
	QSignalSpy changed(&c, &CameraController::cameraChanged);
	c.updateCameraNode(true);
	EXPECT_EQ(0, changed.count());
}


TEST(CameraControllerRotation, IsRightHandedAboutAnAxisThroughTheCentre)
{
	const Vec3d c(1, 2, 3);
	expectNear(Vec3d(1, 3, 3), rotatePointAroundAxis(Vec3d(2, 2, 3), c, Vec3d(0, 0, 1), pi / 2), 1e-15, "x to y about z");
	expectNear(Vec3d(1, 2, 4), rotatePointAroundAxis(Vec3d(1, 3, 3), c, Vec3d(1, 0, 0), pi / 2), 1e-15, "y to z about x");
	// A point on the axis stays; a full turn about a slanted axis returns to the start.
	const Vec3d a = unit(Vec3d(1, -2, 2));
	expectNear(c + a * 5, rotatePointAroundAxis(c + a * 5, c, a, 1.3), 1e-14, "on the axis");
	const Vec3d p(-4, 0.5, 7);
	expectNear(p, rotatePointAroundAxis(rotatePointAroundAxis(p, c, a, 2.5), c, a, 2 * pi - 2.5), 1e-13, "full turn");
}

// Angles to vectors: the viewing direction of heading and pitch, up turned by roll, right =
// forwards x up; straight up or down the previous up decides, and without a usable one the
// angles' own up.
TEST(CameraVectorsFromAngles, GiveTheRolledBasisAndUseThePreviousUpOnlyAtThePoles)
{
	const Vec3d z(0, 0, 1);
	struct Case
	{
		double h, p, r;
	};
	for(const Case& c : { Case{ 0.3, 1.2, 0 }, Case{ -2.9, 0.4, 1.1 }, Case{ 1.7, 2.8, -2.5 }, Case{ pi, pi / 2, pi / 2 } })
	{
		Vec3d right, up, fwd;
		cameraVectorsFromAngles(c.h, c.p, c.r, Vec3d(5, -3, 1), right, up, fwd); // the previous up plays no part here
		expectNear(dirOf(c.h, c.p), fwd, 1e-14, "forwards");
		expectNear(upOf(c.h, c.p, c.r), up, 1e-14, "up");
		expectNear(crossProduct(fwd, up), right, 1e-14, "right");
	}

	Vec3d right, up, fwd;
	const Vec3d previous = unit(Vec3d(1, 1, 0));
	cameraVectorsFromAngles(0.5, 0, 0, previous * 3, right, up, fwd);
	expectNear(z, fwd, 1e-15, "straight up");
	expectNear(previous, up, 1e-15, "the previous up, normalised");
	cameraVectorsFromAngles(0.5, 0, pi / 2, previous, right, up, fwd);
	expectNear(crossProduct(z, previous), up, 1e-15, "rolled from the previous up");

	// A previous up along the view (or none): the angles' own up, square to the view.
	for(const Vec3d& bad : { Vec3d(0, 0, 2), Vec3d(0, 0, 0) })
	{
		cameraVectorsFromAngles(0.5, 0, 0, bad, right, up, fwd);
		expectNear(Vec3d(-std::cos(0.5), -std::sin(0.5), 0), up, 1e-15, "the angles' up");
	}
}



// Taking a camera over and writing it back without a step gives the same placement.
TEST_F(CameraControllerTest, WritesBackTheCameraItTookOverUnchanged)
{
	struct Case
	{
		const char* name;
		int type;
		Vec3d pos, forward, up;
		double shift_up, shift_right;
		int num_keyframes; // > 1: the first keyframe carries a rotation
	};
	const Vec3d pos(1.5, -2, 0.75);
	const std::vector<Case> cases = {
		{ "level", 0, pos, dirOf(0.6, pi / 2), upOf(0.6, pi / 2, 0), 0, 0, 1 },
		{ "tilted and rolled one way", 0, pos, dirOf(-2.2, 1.1), upOf(-2.2, 1.1, 0.4), 0, 0, 1 },
		{ "tilted and rolled the other way", 0, pos, dirOf(2.9, 2.0), upOf(2.9, 2.0, -2.5), 0, 0, 1 },
		{ "near straight up", 0, pos, dirOf(1.0, 1e-4), upOf(1.0, 1e-4, 0.3), 0, 0, 1 },
		{ "near straight down", 0, pos, dirOf(-0.5, pi - 1e-4), upOf(-0.5, pi - 1e-4, -0.7), 0, 0, 1 },
		{ "straight up", 0, pos, Vec3d(0, 0, 1), unit(Vec3d(1, 1, 0)), 0, 0, 1 },
		{ "straight down", 0, pos, Vec3d(0, 0, -1), Vec3d(0, -1, 0), 0, 0, 1 },
		{ "forward not of unit length", 0, pos, Vec3d(0, 2, 1), unit(Vec3d(0, -1, 2)), 0, 0, 1 },
		{ "lens-shifted", 0, pos, dirOf(0.3, 1.4), upOf(0.3, 1.4, 0.1), 0.004, -0.003, 1 },
		{ "several keyframes", 0, pos, dirOf(0.3, 1.2), upOf(0.3, 1.2, 0.2), 0, 0, 3 },
		{ "no keyframes", 0, Vec3d(0, 0, 0), dirOf(-1.0, 1.7), upOf(-1.0, 1.7, 0.9), 0, 0, 0 },
		{ "orthographic", 1, pos, dirOf(0.6, 0.5), upOf(0.6, 0.5, -0.2), 0, 0, 1 },
		{ "spherical, level and rolled", 2, pos, dirOf(-1.3, pi / 2), upOf(-1.3, pi / 2, 0.35), 0, 0, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		camera->camera_type = c.type;
		camera->lens_shift_up_distance = c.shift_up;
		camera->lens_shift_right_distance = c.shift_right;
		camera->keyframes.clear();
		for(int i = 0; i < c.num_keyframes; ++i)
			camera->keyframes.push_back(keyframeAt(c.pos + Vec3d(i, 0, 0), 0.5 * i, unit(Vec3d(0.6, 0.8, 0.3)), i + 1 < c.num_keyframes ? 0.7 : 0));
		setVectors(*camera, c.forward, c.up);
		const Placement before = nodePlacement(*camera);

		controller.setCamera(camera);
		EXPECT_EQ(c.type != 2, controller.can_tilt);
		EXPECT_EQ(c.shift_up, controller.lens_shift_up_distance);
		EXPECT_EQ(c.shift_right, controller.lens_shift_right_distance);
		root->clearChangedNodes();
		QSignalSpy changed(&controller, &CameraController::cameraChanged);
		const Placement after = written();

		expectNear(before.pos, after.pos, 1e-9, "position");
		expectNear(unit(before.forward), after.forward, 1e-9, "forward");
		expectNear(unit(before.up), after.up, 1e-9, "up");
		ASSERT_EQ(1u, camera->keyframes.size());
		EXPECT_EQ(Vec3d(0, 0, 1), Vec3d(camera->keyframes[0].axis));
		EXPECT_EQ(0.0, camera->keyframes[0].angle);
		EXPECT_EQ(1u, camera->getDirtyFlags());
		EXPECT_TRUE(inChangedSet(*root, camera.getPointer()));
		ASSERT_EQ(1, changed.count());
		EXPECT_FALSE(changed.at(0).at(0).toBool());
	}
}


// A spherical camera is always level: a tilted one is written back level, keeping its
// heading and roll.
TEST_F(CameraControllerTest, TakesASphericalCameraOverLevel)
{
	camera->camera_type = 2;
	takeLevel(Vec3d(0, 1, 2), 2.0, 0.8, 0.5);
	EXPECT_FALSE(controller.can_tilt);
	EXPECT_DOUBLE_EQ(pi / 2, controller.theta);
	const Placement p = written();
	expectNear(dirOf(2.0, pi / 2), p.forward, 1e-12, "forward");
	expectNear(upOf(2.0, pi / 2, 0.5), p.up, 1e-12, "up");
}


TEST_F(CameraControllerTest, FreeFlyTurnsByTheDragTimesRotateSpeedTimesSensitivity)
{
	for(int setting : { 0, 2, -1 })
	{
		SCOPED_TRACE("sensitivity setting " + std::to_string(setting));
		// As the main window sets it: rounded to single precision.
		controller.mouse_sensitivity = (float)std::pow(golden, setting);
		const double s = setting == 2 ? golden * golden : setting == -1 ? 1 / golden : 1;
		for(bool invert : { false, true })
		{
			controller.invert_mouse = invert;
			takeLevel(Vec3d(0, 0, 0), 0.4, 1.5);

			controller.update(Vec3d(0, 0, 0), Vec3d(0, 30, 0)); // 30 pixels to the right
			EXPECT_NEAR(0.4 - 30 * 0.005 * s, controller.phi, 1e-7); // float-rounded sensitivity
			EXPECT_NEAR(1.5, controller.theta, 1e-12);

			// Moving the mouse up looks up (smaller theta); "mouse_invert" reverses only this.
			controller.update(Vec3d(0, 0, 0), Vec3d(20, 0, 0));
			EXPECT_NEAR(1.5 - (invert ? -1 : 1) * 20 * 0.005 * s, controller.theta, 1e-7);
			EXPECT_NEAR(0.4 - 30 * 0.005 * s, controller.phi, 1e-7);
			EXPECT_EQ(Vec3d(0, 0, 0), controller.cam_pos);
		}
	}
}


TEST_F(CameraControllerTest, TiltingStopsShortOfThePolesInBothModes)
{
	takeLevel(Vec3d(0, 0, 0), 0.4);
	controller.update(Vec3d(0, 0, 0), Vec3d(1e6, 0, 0));
	EXPECT_EQ(0.0001, controller.theta);
	controller.update(Vec3d(0, 0, 0), Vec3d(-1e6, 0, 0));
	EXPECT_EQ(pi - 0.0001, controller.theta);
	EXPECT_TRUE(allFinite(*camera));

	// Orbiting: small steps up to the limit and far past it, each re-aimed at the target.
	takeLevel(Vec3d(5, 0, 0), pi);
	controller.target_point_ws = Vec3d(0, 0, 0);
	for(int i = 0; i < 400; ++i)
		controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(10, 3, 0));
	EXPECT_NEAR(0.0001, controller.theta, 1e-9);
	controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(-1e5, 0, 0));
	EXPECT_NEAR(pi - 0.0001, controller.theta, 1e-9);
	EXPECT_NEAR(5.0, (controller.cam_pos - controller.target_point_ws).length(), 1e-9);
	const Placement p = written();
	EXPECT_TRUE(p.forward.isFinite() && p.up.isFinite());
	EXPECT_NEAR(1.0, p.up.length(), 1e-12);
}


// A spherical camera stays level while flying, but an orbit step still tilts it.
TEST_F(CameraControllerTest, SphericalCameraOnlyTiltsInOrbit)
{
	camera->camera_type = 2;
	takeLevel(Vec3d(4, 0, 0), pi);
	controller.update(Vec3d(0, 0, 0), Vec3d(50, 10, 0));
	EXPECT_EQ(pi / 2, controller.theta);
	EXPECT_NE(pi, controller.phi);
	controller.target_point_ws = controller.cam_pos + dirOf(controller.phi, controller.theta) * 4;
	controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(50, 0, 0));
	EXPECT_LT(controller.theta, pi / 2 - 0.1);
}


TEST_F(CameraControllerTest, FreeFlyMovesAlongTheRollFreeAxesAndInvertsOnlySideways)
{
	controller.move_speed_scale = 0.5;
	controller.mouse_sensitivity = (float)(golden * golden);
	const double m = (float)(golden * golden) * 0.035 * 0.5;
	// Tilted and rolled: the moves follow the right and roll-free up vectors, not the roll.
	const double phi = 0.7, theta = 1.2;
	const Vec3d f = dirOf(phi, theta), u0 = upOf(phi, theta, 0), r = crossProduct(f, u0);
	for(bool invert : { false, true })
	{
		SCOPED_TRACE(invert ? "inverted" : "not inverted");
		controller.invert_sideways_movement = invert;
		const double side = invert ? -m : m;
		const Vec3d start(1, 2, 3);
		struct Move
		{
			Vec3d move, expected_offset;
		};
		for(const Move& mv : { Move{ Vec3d(3, 0, 0), r * (3 * side) }, Move{ Vec3d(0, 0, -2), u0 * (-2 * side) },
				Move{ Vec3d(0, 4, 0), f * (4 * m) }, Move{ Vec3d(1, -1, 1), r * side + f * -m + u0 * side } })
		{
			takeLevel(start, phi, theta, 0.8);
			controller.update(mv.move, Vec3d(0, 0, 0));
			expectNear(start + mv.expected_offset, controller.cam_pos, 1e-14, "position after " + str(mv.move));
			EXPECT_NEAR(phi, controller.phi, 1e-12);
			EXPECT_NEAR(theta, controller.theta, 1e-12);
		}
	}
}


// Turning drags orbit on a sphere around the target and keep it on the viewing axis.
TEST_F(CameraControllerTest, OrbitKeepsTheDistanceAndTheTargetOnTheViewingAxis)
{
	std::mt19937 rng(129);
	std::uniform_real_distribution<double> drag(-60, 60);
	for(bool invert : { false, true })
	{
		SCOPED_TRACE(invert ? "mouse inverted" : "mouse not inverted");
		controller.invert_mouse = invert;
		takeLevel(Vec3d(3, -4, 1), 0.9, 1.3, 0.25);
		controller.target_point_ws = Vec3d(3, -4, 1) + dirOf(0.9, 1.3) * 7.5;
		const double dist = 7.5;
		for(int i = 0; i < 200; ++i)
		{
			controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(drag(rng), drag(rng), 0));
			if(i % 17 == 0) // pans keep the distance too
				controller.updateTrackball(Vec3d(drag(rng), 0, drag(rng)), Vec3d(0, 0, 0));
			ASSERT_NEAR(dist, (controller.cam_pos - controller.target_point_ws).length(), 1e-9 * dist) << "after drag " << i;
			const Placement p = written();
			ASSERT_NEAR(0.0, crossProduct(p.forward, unit(controller.target_point_ws - p.pos)).length(), 1e-9) << "after drag " << i;
			EXPECT_NEAR(0.0, dot(p.forward, p.up), 1e-12);
		}
	}
}


// A thin-lens camera images the point at direction v at d*(v.up)/(v.forward) above and
// d*(v.right)/(v.forward) right of the sensor centre; the lens shift moves the image centre to
// (shift up, shift right). After re-aiming, the target sits there, to the first order in
// shift/d (the aim offsets by the distance to the target, not by the distance along the axis).
TEST_F(CameraControllerTest, WithLensShiftTheTargetStaysUnderTheShiftedImageCentre)
{
	const double d = 0.036, su = 0.004, sr = -0.003;
	camera->lens_sensor_dist = d;
	camera->lens_shift_up_distance = su;
	camera->lens_shift_right_distance = sr;
	takeLevel(Vec3d(-2, 1, 0.5), 0.3, 1.4);
	controller.target_point_ws = Vec3d(-2, 1, 0.5) + dirOf(0.3, 1.4) * 6;

	for(int i = 0; i < 5; ++i)
		controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(7, -11, 0));
	for(int i = 0; i < 30; ++i) // re-aims, as after a picked target
		controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(0, 0, 0));
	const Placement p = written();
	const Vec3d v = controller.target_point_ws - p.pos;
	const Vec3d right = crossProduct(p.forward, p.up);
	const double img_up = d * dot(v, p.up) / dot(v, p.forward);
	const double img_right = d * dot(v, right) / dot(v, p.forward);
	const double second_order = (su * su + sr * sr) / (d * d);
	EXPECT_NEAR(su, img_up, std::fabs(su) * second_order);
	EXPECT_NEAR(sr, img_right, std::fabs(sr) * second_order);
	// Without the shift it would be the plain centre: the test shows the shift is applied.
	EXPECT_GT(img_up, 0.9 * su);
	EXPECT_LT(img_right, 0.9 * sr);
}


TEST_F(CameraControllerTest, DollyApproachesGeometricallyAndStopsAtTheFloorOnTheOldSide)
{
	const double floor = 0.004999999888241291;
	const Vec3d target(1, 1, 1);
	const Vec3d side = unit(Vec3d(-1, -2, 0.5));
	takeLevel(target + side * 10, 0);
	controller.target_point_ws = target;
	controller.move_speed_scale = 0.01; // the dolly does not depend on it
	const double factor = 1 - 0.15 * 0.035 * 20;
	double expected = 10;
	while(expected * factor >= floor)
	{
		controller.updateTrackball(Vec3d(0, 20, 0), Vec3d(0, 0, 0));
		expected *= factor;
		ASSERT_NEAR(expected, (controller.cam_pos - target).length(), 1e-12 * 10);
	}
	controller.updateTrackball(Vec3d(0, 20, 0), Vec3d(0, 0, 0));
	EXPECT_NEAR(floor, (controller.cam_pos - target).length(), 1e-15);
	expectNear(side, unit(controller.cam_pos - target), 1e-9, "side");

	// Backwards it grows again; a step long enough to pass through the target stops at the
	// floor on the side the camera came from.
	controller.updateTrackball(Vec3d(0, -50, 0), Vec3d(0, 0, 0));
	EXPECT_NEAR(floor * (1 + 0.15 * 0.035 * 50), (controller.cam_pos - target).length(), 1e-15);
	controller.updateTrackball(Vec3d(0, 1e5, 0), Vec3d(0, 0, 0));
	EXPECT_NEAR(floor, (controller.cam_pos - target).length(), 1e-15);
	expectNear(side, unit(controller.cam_pos - target), 1e-9, "side after a long step");
	EXPECT_NEAR(1.0, dot(dirOf(controller.phi, controller.theta), -side), 1e-9);
}


TEST_F(CameraControllerTest, PanMovesCameraAndTargetTogether)
{
	controller.move_speed_scale = 2;
	const double m = 0.035 * 2;
	const double phi = -0.4, theta = 1.9;
	const Vec3d f = dirOf(phi, theta), u0 = upOf(phi, theta, 0), r = crossProduct(f, u0);
	for(bool invert : { false, true })
	{
		controller.invert_sideways_movement = invert;
		takeLevel(Vec3d(0, 0, 0), phi, theta, 1.0);
		controller.target_point_ws = f * 3;
		controller.updateTrackball(Vec3d(5, 0, -2), Vec3d(0, 0, 0));
		const Vec3d offset = (r * 5 + u0 * -2) * (invert ? -m : m);
		expectNear(offset, controller.cam_pos, 1e-14, "camera");
		expectNear(f * 3 + offset, controller.target_point_ws, 1e-14, "target");
		EXPECT_NEAR(phi, controller.phi, 1e-12);
		EXPECT_NEAR(theta, controller.theta, 1e-12);
	}
}


// Mouse events: each button held makes one step of the mode's kind, in the order left,
// middle, right, followed by one node write and the two signals. A twin controller given the
// same steps directly must end in the same state.
TEST_F(CameraControllerTest, MouseEventsMakeTheStepsOfTheirModifiersAndButtons)
{
	const QPoint last(200, 300), now(213, 291); // 13 right, 9 up
	const double dx = 13, dy = 9;
	const std::vector<Qt::KeyboardModifiers> modifier_sets = { Qt::AltModifier, Qt::ControlModifier,
		Qt::AltModifier | Qt::ControlModifier, Qt::NoModifier, Qt::ShiftModifier, Qt::AltModifier | Qt::ShiftModifier,
		Qt::ControlModifier | Qt::ShiftModifier };
	for(Qt::KeyboardModifiers mods : modifier_sets)
		for(int b = 0; b < 8; ++b)
		{
			const Qt::MouseButtons buttons = Qt::MouseButtons((b & 1 ? Qt::LeftButton : Qt::NoButton) |
				(b & 2 ? Qt::MiddleButton : Qt::NoButton) | (b & 4 ? Qt::RightButton : Qt::NoButton));
			SCOPED_TRACE("modifiers " + std::to_string(int(mods)) + ", buttons " + std::to_string(b));
			const bool alt = mods.testFlag(Qt::AltModifier), ctrl = mods.testFlag(Qt::ControlModifier);
			const double k = mods.testFlag(Qt::ShiftModifier) ? 0.35 : 1;

			takeLevel(Vec3d(1, 2, 3), 0.5, 1.3, 0.2);
			controller.target_point_ws = Vec3d(4, 6, 2);
			CameraController twin;
			twin.setCamera(camera);
			twin.target_point_ws = controller.target_point_ws;
			root->clearChangedNodes();

			QSignalSpy changed(&controller, &CameraController::cameraChanged);
			QSignalSpy started(&controller, &CameraController::cameraManipulationStarted);
			QSignalSpy ended(&controller, &CameraController::cameraManipulationEnded);
			QMouseEvent event(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), QPointF(now), Qt::NoButton, buttons, mods);
			EXPECT_EQ(now, controller.mouseMoved(&event, last));

			if(alt || ctrl)
			{
				void (CameraController::*step)(const Vec3d&, const Vec3d&) = alt ? &CameraController::update : &CameraController::updateTrackball;
				if(b & 1)
					(twin.*step)(Vec3d(0, 0, 0), Vec3d(dy * k, dx * k, 0));
				if(b & 2)
					(twin.*step)(Vec3d(dx * k, 0, dy * k), Vec3d(0, 0, 0));
				if(b & 4)
					(twin.*step)(Vec3d(0, dy * k, 0), Vec3d(0, 0, 0));
			}
			EXPECT_EQ(twin.cam_pos, controller.cam_pos);
			EXPECT_EQ(twin.target_point_ws, controller.target_point_ws);
			EXPECT_EQ(twin.phi, controller.phi);
			EXPECT_EQ(twin.theta, controller.theta);

			const bool steps = (alt || ctrl) && b != 0;
			ASSERT_EQ(steps ? 1 : 0, changed.count());
			EXPECT_EQ(steps ? 1 : 0, started.count());
			EXPECT_EQ(0, ended.count());
			EXPECT_EQ(steps, inChangedSet(*root, camera.getPointer()));
			if(steps)
			{
				EXPECT_EQ(!alt, changed.at(0).at(0).toBool());
				expectNear(twin.cam_pos, Vec3d(camera->keyframes[0].pos), 0, "written position");
			}
		}
}


TEST_F(CameraControllerTest, AStepLeavesOneKeyframeWithoutRotation)
{
	camera->keyframes.clear();
	for(int i = 0; i < 3; ++i)
		camera->keyframes.push_back(keyframeAt(Vec3d(i, 1, 2), i * 0.5, unit(Vec3d(1, 1, 0)), 0.3 * (i + 1)));
	setVectors(*camera, Vec3d(0, 1, 0), Vec3d(0, 0, 1));
	const Placement before = nodePlacement(*camera);
	controller.setCamera(camera);
	root->clearChangedNodes();

	controller.update(Vec3d(0, 2, 0), Vec3d(0, 0, 0));
	controller.updateCameraNode(false);
	ASSERT_EQ(1u, camera->keyframes.size());
	const KeyFrame& k = camera->keyframes[0];
	EXPECT_EQ(0.0, k.time);
	EXPECT_EQ(Vec3d(0, 0, 1), Vec3d(k.axis));
	EXPECT_EQ(0.0, k.angle);
	expectNear(before.pos + unit(before.forward) * (2 * 0.035), Vec3d(k.pos), 1e-12, "moved forwards");
	expectNear(unit(before.forward), Vec3d(camera->forwards), 1e-12, "forward");
	EXPECT_EQ(1u, camera->getDirtyFlags());
	EXPECT_TRUE(inChangedSet(*root, camera.getPointer()));

	// A camera with no keyframe gets one at time 0.
	camera->keyframes.clear();
	controller.updateCameraNode(true);
	ASSERT_EQ(1u, camera->keyframes.size());
	EXPECT_EQ(controller.cam_pos, Vec3d(camera->keyframes[0].pos));
	EXPECT_EQ(0.0, camera->keyframes[0].time);
	EXPECT_TRUE(camera->keyframes[0].matrixIsIdentity());
}


TEST_F(CameraControllerTest, ACameraOutsideASceneIsLeftAloneAndNothingIsEmitted)
{
	Reference<SceneNodeCamera> loose = new SceneNodeCamera();
	loose->keyframes.push_back(keyframeAt(Vec3d(1, 2, 3), 0, Vec3d(0, 0, 1), 0.5));
	loose->keyframes.push_back(keyframeAt(Vec3d(2, 2, 3), 1, Vec3d(0, 0, 1), 0.6));
	const Placement before = nodePlacement(*loose);
	controller.setCamera(loose);

	QSignalSpy changed(&controller, &CameraController::cameraChanged);
	QSignalSpy started(&controller, &CameraController::cameraManipulationStarted);
	controller.update(Vec3d(1, 1, 1), Vec3d(5, 5, 0));
	controller.updateCameraNode(false);
	QMouseEvent event(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), QPointF(50, 50), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
	controller.mouseMoved(&event, QPoint(40, 40));

	EXPECT_EQ(0, changed.count());
	EXPECT_EQ(0, started.count());
	EXPECT_EQ(2u, loose->keyframes.size());
	EXPECT_EQ(0.5, loose->keyframes[0].angle);
	const Placement after = nodePlacement(*loose);
	EXPECT_EQ(before.pos, after.pos);
	EXPECT_EQ(before.forward, after.forward);
	EXPECT_EQ(before.up, after.up);
	EXPECT_EQ(0u, loose->getDirtyFlags());
}


// While another thread holds the root's lock the write must not touch the node; once the lock
// is free it completes. (A write that skipped the lock would most likely be seen here; one
// that takes it can never fail the test, however slow the machine.)
TEST_F(CameraControllerTest, AWriteWaitsForTheRootLock)
{
	takeLevel(Vec3d(0, 0, 0), 0);
	controller.update(Vec3d(0, 3, 0), Vec3d(0, 0, 0));
	const Vec3d expected_pos = controller.cam_pos;

	std::atomic<bool> held(false), release(false), written_flag(false);
	std::thread holder([&] {
		Lock lock(root->mutex);
		held = true;
		while(!release)
			std::this_thread::yield();
	});
	while(!held)
		std::this_thread::yield();
	std::thread writer([&] {
		controller.updateCameraNode(false);
		written_flag = true;
	});
	QTest::qWait(200);
	EXPECT_FALSE(written_flag);
	EXPECT_EQ(Vec3d(0, 0, 0), Vec3d(camera->keyframes[0].pos));
	release = true;
	holder.join();
	writer.join();
	EXPECT_TRUE(written_flag);
	EXPECT_EQ(expected_pos, Vec3d(camera->keyframes[0].pos));
	EXPECT_EQ(1u, camera->getDirtyFlags());
}


// Cameras and steps the arithmetic could turn into NaN: every written value stays finite.
TEST_F(CameraControllerTest, DegenerateCamerasAndStepsWriteOnlyFiniteValues)
{
	struct Case
	{
		const char* name;
		Vec3d forward, up;
		double lens_sensor_dist;
	};
	const std::vector<Case> cases = {
		{ "zero forward", Vec3d(0, 0, 0), Vec3d(0, 0, 1), 0.036 },
		{ "zero forward and up", Vec3d(0, 0, 0), Vec3d(0, 0, 0), 0.036 },
		{ "straight up, up along the view", Vec3d(0, 0, 1), Vec3d(0, 0, 1), 0.036 },
		{ "straight down, no up", Vec3d(0, 0, -3), Vec3d(0, 0, 0), 0.036 },
		{ "tiny forward", Vec3d(1e-200, 0, 1e-200), Vec3d(0, 0, 1), 0.036 },
		{ "no lens distance", Vec3d(0, 1, 0), Vec3d(0, 0, 1), 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		camera->lens_sensor_dist = c.lens_sensor_dist;
		camera->lens_shift_up_distance = 0.002;
		camera->lens_shift_right_distance = 0.001;
		place(Vec3d(1, 1, 1), c.forward, c.up);
		controller.setCamera(camera);
		EXPECT_TRUE(std::isfinite(controller.phi) && std::isfinite(controller.theta) && std::isfinite(controller.roll));
		controller.updateCameraNode(false);
		EXPECT_TRUE(allFinite(*camera));
		EXPECT_NEAR(1.0, Vec3d(camera->up).length(), 1e-9);
		EXPECT_NEAR(0.0, dot(Vec3d(camera->up), Vec3d(camera->forwards)), 1e-9);

		// On the target: the dolly keeps the camera where it is, re-aiming keeps the view.
		controller.target_point_ws = controller.cam_pos;
		const Vec3d on_target = controller.cam_pos;
		controller.updateTrackball(Vec3d(0, 5, 0), Vec3d(0, 0, 0));
		EXPECT_EQ(on_target, controller.cam_pos);
		controller.updateTrackball(Vec3d(0, 0, 0), Vec3d(3, 4, 0));
		controller.updateTrackball(Vec3d(2, -5, 1), Vec3d(0, 0, 0));
		controller.updateCameraNode(true);
		EXPECT_TRUE(allFinite(*camera));

		// At the tilt limits, in both modes.
		controller.update(Vec3d(1, 1, 1), Vec3d(1e6, 0, 0));
		controller.updateCameraNode(false);
		EXPECT_TRUE(allFinite(*camera));
		controller.target_point_ws = controller.cam_pos + Vec3d(0, 0, -2);
		controller.updateTrackball(Vec3d(1, 1, 1), Vec3d(-1e6, 1, 0));
		controller.updateCameraNode(true);
		EXPECT_TRUE(allFinite(*camera));
		EXPECT_NEAR(1.0, Vec3d(camera->up).length(), 1e-9);
		EXPECT_NEAR(1.0, Vec3d(camera->forwards).length(), 1e-9);
		EXPECT_NEAR(0.0, dot(Vec3d(camera->up), Vec3d(camera->forwards)), 1e-9);
	}
}

} // namespace

TEST(CameraControllerTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public cameraChanged(bool)", "sig public cameraManipulationStarted()",
				  "sig public cameraManipulationEnded()" }),
		GuiTest::declaredMethods(CameraController::staticMetaObject));
}
