/*
 * Checks the scene's culling volume, projection and view matrices against geometry worked out
 * separately in camera space. Most of the tests place the camera with a random rigid transform,
 * build points whose position relative to the view is known, carry them to world space with
 * camera_to_world and compare the scene's answer. Fixed generator seeds make the sequences
 * repeatable, and tolerances absorb float rounding. A shared table of camera cases covers windows
 * wider and narrower than the render, with and without lens shift.
 */
#include "qt/opengl/OpenGLScene.h"

#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// A random rigid world-to-camera transform.
Matrix4f randomWorldToCamera(PCG32& rng)
{
	const Vec4f axis = normalise(Vec4f(rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, rng.unitRandom() - 0.5f, 0.f));
	// A rotation followed by a translation keeps lengths and angles, so distances measured in
	// camera space also hold in world space. The translation sits in elements 12 to 14, each
	// between -10 and 10.
	Matrix4f m = Matrix4f::rotationMatrix(axis, rng.unitRandom() * 6.2831853f);
	m.e[12] = rng.unitRandom() * 20 - 10;
	m.e[13] = rng.unitRandom() * 20 - 10;
	m.e[14] = rng.unitRandom() * 20 - 10;
	return m;
}

// Points exactly on a plane count as inside, whereas boxIntersectsVolume rejects a box that only
// touches a plane from outside. The bounding box is not consulted, so the planes are tested on
// their own.
bool insideVolume(const OpenGLScene& scene, const Vec4f& p_ws)
{
	for(int i = 0; i < scene.num_volume_planes; ++i)
		if(dot(scene.volume_planes[i].normal, p_ws) > scene.volume_planes[i].d)
			return false;
	return true;
}

struct CameraCase
{
	// The shift to the right comes first here, while the view setters take the upward shift first,
	// so calls must swap the two.
	float shift_right, shift_up, render_aspect, viewport_aspect;
};

// In the last case the shift of 0.02 exceeds the half sensor of 0.018, so even the left edge slope
// is positive: (0.02 - 0.018) / 0.05 = 0.04. The view then lies wholly to one side of the forward
// axis. Its equal aspects also take the branch that keeps the sensor width.
const CameraCase camera_cases[] = {
	{0, 0, 1.5f, 1.f},     // window narrower than the render
	{0, 0, 1.5f, 3.f},     // wider
	{0.01f, -0.02f, 1.5f, 1.f},
	{-0.015f, 0.01f, 0.75f, 2.f},
	{0.02f, 0.02f, 1.f, 1.f},
};

std::string describe(const CameraCase& c)
{
	return "shift " + std::to_string(c.shift_right) + ", " + std::to_string(c.shift_up) + "; aspects " + std::to_string(c.render_aspect) +
		", " + std::to_string(c.viewport_aspect);
}

} // namespace

TEST(OpenGLSceneTest, PerspectiveVolumeHoldsWhatTheSensorSees)
{
	PCG32 rng(42);
	for(const CameraCase& c : camera_cases)
	{
		SCOPED_TRACE(describe(c));
		OpenGLScene scene;
		// Must come before the view is set, because the far plane and the far corners are built
		// from it there.
		scene.max_draw_distance = 50;
		const Matrix4f w2c = randomWorldToCamera(rng);
		const float ld = 0.05f, sensor = 0.036f;
		scene.setPerspectiveView(w2c, sensor, ld, c.render_aspect, c.shift_up, c.shift_right, c.viewport_aspect);
		EXPECT_EQ(scene.num_volume_planes, 5);
		EXPECT_EQ(scene.num_volume_verts, 5);
		const float hw = scene.used_sensor_width / 2, hh = scene.used_sensor_height / 2;
		const float D = scene.max_draw_distance;

		int inside_count = 0, tested = 0;
		for(int n = 0; n < 4000; ++n)
		{
			// y runs from -25 to 60 for a draw distance of 50, so samples fall behind the camera,
			// within range and beyond the far plane. The sideways spread grows with distance to
			// keep samples on both sides of the slanted faces.
			const float y = (rng.unitRandom() * 1.7f - 0.5f) * D;
			const float spread = std::fabs(y) * 0.8f + 1.f;
			const Vec4f p_cs((rng.unitRandom() - 0.5f) * spread, y, (rng.unitRandom() - 0.5f) * spread, 1.f);
			// Where the ray through the lens point meets the sensor.
			const float sensor_x = c.shift_right - (p_cs.x - c.shift_right) * ld / p_cs.y;
			const float sensor_z = c.shift_up - (p_cs.z - c.shift_up) * ld / p_cs.y;
			// Within a thousandth of a face, rounding could decide either way. Samples with y near
			// 0 go too, as the sensor position was found by dividing by y.
			if(std::fabs(p_cs.y) < 1e-3f * D || std::fabs(p_cs.y - D) < 1e-3f * D || std::fabs(std::fabs(sensor_x) - hw) < 1e-3f * hw ||
				std::fabs(std::fabs(sensor_z) - hh) < 1e-3f * hh)
				continue; // too near a face to call
			// The sign of y has to be checked separately: the line from a point behind the camera
			// through the lens point can also meet the sensor rectangle.
			const bool expected = p_cs.y > 0 && p_cs.y <= D && std::fabs(sensor_x) <= hw && std::fabs(sensor_z) <= hh;
			const Vec4f p_ws = scene.camera_to_world.mul(p_cs);
			ASSERT_EQ(insideVolume(scene, p_ws), expected) << "camera-space point " << p_cs.toString();
			inside_count += expected;
			tested++;
			// The volume's box holds every point inside it.
			if(expected)
				for(int k = 0; k < 3; ++k)
				{
					EXPECT_LE(scene.volume_aabb_min[k], p_ws[k] + 1e-3f);
					EXPECT_GE(scene.volume_aabb_max[k], p_ws[k] - 1e-3f);
				}
		}
		// Guards against a sample that proves nothing: at least about a twentieth of the points
		// must be inside and as many outside. With 4000 tested that means more than 200 and fewer
		// than 3800.
		EXPECT_GT(inside_count, tested / 20);
		EXPECT_LT(inside_count, tested - tested / 20);

		// The apex is the lens point.
		const Vec4f apex = scene.camera_to_world.mul(Vec4f(c.shift_right, 0, c.shift_up, 1));
		EXPECT_NEAR(length(scene.volume_verts[0] - apex), 0.f, 1e-4f);
	}
}

TEST(OpenGLSceneTest, OrthographicVolumeIsTheViewBox)
{
	PCG32 rng(43);
	for(const CameraCase& c : camera_cases)
	{
		SCOPED_TRACE(describe(c));
		OpenGLScene scene;
		scene.max_draw_distance = 30;
		const float width = 4.f;
		// The factor of 50 brings the shifts up to the scale of a sensor 4 wide: 0.02 becomes 1,
		// half of the half width.
		scene.setOrthographicView(randomWorldToCamera(rng), width, c.render_aspect, c.shift_up * 50, c.shift_right * 50, c.viewport_aspect);
		EXPECT_EQ(scene.camera_type, OpenGLScene::CameraType_Orthographic);
		EXPECT_EQ(scene.num_volume_planes, 6);
		EXPECT_EQ(scene.num_volume_verts, 8);
		const float x0 = c.shift_right * 50 - scene.used_sensor_width / 2, x1 = c.shift_right * 50 + scene.used_sensor_width / 2;
		const float z0 = c.shift_up * 50 - scene.used_sensor_height / 2, z1 = c.shift_up * 50 + scene.used_sensor_height / 2;
		const auto near = [](float a, float b) { return std::fabs(a - b) < 1e-3f; };
		for(int n = 0; n < 3000; ++n)
		{
			// y runs from -10 to 40, past both ends of the box at 0 and 30. An orthographic view
			// has a plane at the camera, so points behind it are rejected by that plane alone.
			const Vec4f p_cs(rng.unitRandom() * 12 - 6, rng.unitRandom() * 50 - 10, rng.unitRandom() * 12 - 6, 1.f);
			if(near(p_cs.x, x0) || near(p_cs.x, x1) || near(p_cs.z, z0) || near(p_cs.z, z1) || near(p_cs.y, 0) || near(p_cs.y, 30))
				continue;
			const bool expected = p_cs.x >= x0 && p_cs.x <= x1 && p_cs.y >= 0 && p_cs.y <= 30 && p_cs.z >= z0 && p_cs.z <= z1;
			ASSERT_EQ(insideVolume(scene, scene.camera_to_world.mul(p_cs)), expected) << p_cs.toString();
		}
	}
}

TEST(OpenGLSceneTest, UsedSensorKeepsTheRenderAspect)
{
	OpenGLScene scene;
	// The window aspect of 1 is below the render's 1.5, so the width is kept and the height grows
	// from 0.024 to 0.036.
	scene.setPerspectiveView(Matrix4f::identity(), 0.036f, 0.05f, 1.5f, 0, 0, 1.f);
	EXPECT_FLOAT_EQ(scene.used_sensor_width, 0.036f);
	EXPECT_FLOAT_EQ(scene.used_sensor_height, 0.036f);
	// left and right at -+0.36 near: 2n / (r - l) = 1 / 0.36.
	const Matrix4f proj = scene.mainProjectionMatrix(200, 200);
	EXPECT_NEAR(proj.elem(0, 0), 1 / 0.36f, 1e-4f);
	EXPECT_NEAR(proj.elem(1, 1), 1 / 0.36f, 1e-4f);
	// This element holds (r + l) / (r - l), which vanishes when the frustum is symmetric.
	EXPECT_FLOAT_EQ(proj.elem(0, 2), 0.f);

	// A window twice as wide as the render: the sensor is extended sideways.
	scene.setPerspectiveView(Matrix4f::identity(), 0.036f, 0.05f, 1.5f, 0, 0, 3.f);
	// The height stays at 0.036 / 1.5 = 0.024 and the width becomes 0.024 * 3 = 0.072.
	EXPECT_FLOAT_EQ(scene.used_sensor_height, 0.036f / 1.5f);
	EXPECT_FLOAT_EQ(scene.used_sensor_width, 0.036f / 1.5f * 3.f);
}

// Without lens shift, what lies on the volume's sides is drawn on the picture's edges.
TEST(OpenGLSceneTest, VolumeSidesProjectOntoTheClipSpaceEdges)
{
	PCG32 rng(44);
	for(const CameraCase& c : camera_cases)
	{
		// Only the first two cases pass this filter, one window narrower than the render and one
		// wider.
		if(c.shift_right != 0 || c.shift_up != 0)
			continue;
		SCOPED_TRACE(describe(c));
		OpenGLScene scene;
		scene.max_draw_distance = 200;
		const float ld = 0.05f;
		scene.setPerspectiveView(randomWorldToCamera(rng), 0.036f, ld, c.render_aspect, 0, 0, c.viewport_aspect);
		// The projection takes its aspect from these pixel counts, so they must reproduce the
		// aspect given to the view: 300 by 300 and 900 by 300.
		const int vw = (int)std::lround(300 * c.viewport_aspect), vh = 300;
		const Matrix4f pv = scene.mainProjectionMatrix(vw, vh) * scene.viewMatrix();
		const float sx = scene.used_sensor_width / 2 / ld, sz = scene.used_sensor_height / 2 / ld;
		for(int n = 0; n < 200; ++n)
		{
			// Distances from 0.5 to 150.5 stay between the near distance of 0.004 and the far
			// distance of 200.
			const float t = 0.5f + rng.unitRandom() * 150;
			const float u = rng.unitRandom() * 2 - 1;
			const float side = rng.unitRandom() < 0.5f ? -1.f : 1.f;
			// On a left or right side plane, then on a top or bottom one.
			const Vec4f on_lr = scene.camera_to_world.mul(Vec4f(side * sx * t, t, u * sz * t, 1));
			// Dividing by w cancels the distance t, so a point at fraction u of the half height
			// must land at y = u however far away it is.
			const Vec4f clip_lr = pv.mul(on_lr);
			EXPECT_NEAR(clip_lr.x / clip_lr.w, side, 2e-3f);
			EXPECT_NEAR(clip_lr.y / clip_lr.w, u, 2e-3f);
			const Vec4f on_tb = scene.camera_to_world.mul(Vec4f(u * sx * t, t, side * sz * t, 1));
			const Vec4f clip_tb = pv.mul(on_tb);
			EXPECT_NEAR(clip_tb.y / clip_tb.w, side, 2e-3f);
		}
		// The far plane of the volume is the far plane of the picture.
		const Vec4f far_point = pv.mul(scene.camera_to_world.mul(Vec4f(0, 200, 0, 1)));
		EXPECT_NEAR(far_point.z / far_point.w, 1.f, 1e-3f);
	}
}

TEST(OpenGLSceneTest, ViewMatrixTurnsCameraForwardIntoEyeMinusZ)
{
	OpenGLScene scene;
	scene.setPerspectiveView(Matrix4f::identity(), 0.036f, 0.05f, 1.f, 0, 0, 1.f);
	// Exact comparison works here because the camera matrix is the identity and the axis
	// conversion holds only 0, 1 and -1.
	EXPECT_EQ(scene.viewMatrix().mul(Vec4f(0, 1, 0, 1)), Vec4f(0, 0, -1, 1));
	EXPECT_EQ(scene.viewMatrix().mul(Vec4f(0, 0, 1, 0)), Vec4f(0, 1, 0, 0));
	EXPECT_EQ(scene.viewMatrix().mul(Vec4f(1, 0, 0, 0)), Vec4f(1, 0, 0, 0));

	// With a camera moved and turned, the camera's own forward still maps to -z.
	PCG32 rng(45);
	const Matrix4f w2c = randomWorldToCamera(rng);
	scene.setPerspectiveView(w2c, 0.036f, 0.05f, 1.f, 0, 0, 1.f);
	const Vec4f ahead_ws = scene.camera_to_world.mul(Vec4f(0, 2, 0, 1));
	const Vec4f eye = scene.viewMatrix().mul(ahead_ws);
	EXPECT_NEAR(eye.x, 0, 1e-4f);
	EXPECT_NEAR(eye.y, 0, 1e-4f);
	EXPECT_NEAR(eye.z, -2, 1e-4f);
	EXPECT_NEAR(length(scene.cameraPosition() - scene.camera_to_world.mul(Vec4f(0, 0, 0, 1))), 0, 1e-6f);

	// The flag is read when viewMatrix is called, so the view need not be set again.
	scene.z_up_conversion = false;
	EXPECT_EQ(scene.viewMatrix().mul(Vec4f(0, 1, 0, 0)), w2c.mul(Vec4f(0, 1, 0, 0)));
}

// The projection matrices take the corners of their volumes to the corners of clip space.
TEST(OpenGLSceneTest, ProjectionsMapTheirVolumesOntoTheClipCube)
{
	PCG32 rng(46);
	for(int n = 0; n < 20; ++n)
	{
		// Keeping l and b at or below -0.1 and r and t at or above 0.1 rules out an empty extent,
		// which the matrices would divide by. The volumes are generally off centre, so the offset
		// terms are tested too.
		const double l = -rng.unitRandom() - 0.1, r = rng.unitRandom() + 0.1, b = -rng.unitRandom() - 0.1, t = rng.unitRandom() + 0.1;
		const double nd = 0.1 + rng.unitRandom(), fd = nd + 5 + rng.unitRandom() * 100;
		const Matrix4f frustum = makeFrustumMatrix(l, r, b, t, nd, fd);
		const Matrix4f ortho = makeOrthoMatrix(l, r, b, t, nd, fd);
		for(int corner = 0; corner < 8; ++corner)
		{
			// Each bit of the corner number picks one side. Corner 5 is binary 101: right, bottom,
			// far.
			const double sx = corner & 1 ? 1 : -1, sy = corner & 2 ? 1 : -1, sz = corner & 4 ? 1 : -1;
			const double x = sx > 0 ? r : l, y = sy > 0 ? t : b, d = sz > 0 ? fd : nd;
			// Perspective: the near rectangle scaled out to the far distance.
			const Vec4f p((float)(x * d / nd), (float)(y * d / nd), (float)-d, 1.f);
			const Vec4f c = frustum.mul(p);
			EXPECT_NEAR(c.x / c.w, sx, 1e-4);
			EXPECT_NEAR(c.y / c.w, sy, 1e-4);
			EXPECT_NEAR(c.z / c.w, sz, 1e-3);
			EXPECT_NEAR(c.w, d, 1e-4 * d); // w is the distance ahead
			// x and y are used unscaled at both distances, since the sides of an orthographic
			// volume are parallel.
			const Vec4f o = ortho.mul(Vec4f((float)x, (float)y, (float)-d, 1.f));
			EXPECT_NEAR(o.x, sx, 1e-5);
			EXPECT_NEAR(o.y, sy, 1e-5);
			EXPECT_NEAR(o.z, sz, 1e-4);
			EXPECT_EQ(o.w, 1.f);
		}
	}
}

TEST(OpenGLSceneTest, BoxTestRejectsBoxesBeyondAPlane)
{
	OpenGLScene scene;
	scene.max_draw_distance = 100;
	scene.setPerspectiveView(Matrix4f::identity(), 0.036f, 0.05f, 1.f, 0, 0, 1.f);
	const auto test = [&](Vec4f lo, Vec4f hi) {
		return boxIntersectsVolume(scene.volume_planes, scene.num_volume_planes, scene.volume_aabb_min, scene.volume_aabb_max, lo, hi);
	};
	EXPECT_TRUE(test(Vec4f(-1, 10, -1, 1), Vec4f(1, 12, 1, 1)));          // inside
	// The least distance along the normal is 100, equal to d, and the plane test rejects on
	// equality.
	EXPECT_FALSE(test(Vec4f(-1, 100, -1, 1), Vec4f(1, 100, 1, 1)));       // exactly on the far plane
	EXPECT_FALSE(test(Vec4f(-1, 101, -1, 1), Vec4f(1, 105, 1, 1)));       // beyond it
	EXPECT_TRUE(test(Vec4f(-1, 99, -1, 1), Vec4f(1, 101, 1, 1)));         // straddling it
	EXPECT_FALSE(test(Vec4f(30, 10, -1, 1), Vec4f(31, 12, 1, 1)));        // beyond a side (x = 3.6 at y = 10)
	// For the right side the test picks x = 3 and y = 12, where the side is at x = 4.32, so that
	// corner is inside and the box is kept.
	EXPECT_TRUE(test(Vec4f(3, 10, -1, 1), Vec4f(31, 12, 1, 1)));          // straddling a side
	// No plane faces backwards, yet the right side rejects this box. With the normal (0.05,
	// -0.018) before scaling to unit length, the least corner gives -0.05 + 0.09 = 0.04, above the
	// plane's 0.
	EXPECT_FALSE(test(Vec4f(-1, -10, -1, 1), Vec4f(1, -5, 1, 1)));        // behind the camera
	EXPECT_FALSE(test(Vec4f(-1, 10, 30, 1), Vec4f(1, 12, 31, 1)));        // above the top

	// Outside the volume's box alone is enough.
	const Vec4f vmin(0, 0, 0, 1), vmax(1, 1, 1, 1);
	// With a plane count of 0 the null pointer is never read, which leaves the bounding box test
	// to decide alone.
	EXPECT_FALSE(boxIntersectsVolume(nullptr, 0, vmin, vmax, Vec4f(2, 0, 0, 1), Vec4f(3, 1, 1, 1)));
	EXPECT_FALSE(boxIntersectsVolume(nullptr, 0, vmin, vmax, Vec4f(0, 0, -3, 1), Vec4f(1, 1, -2, 1)));
	EXPECT_TRUE(boxIntersectsVolume(nullptr, 0, vmin, vmax, Vec4f(0.5f, 0.5f, 0.5f, 1), Vec4f(3, 3, 3, 1)));
}

TEST(OpenGLSceneTest, SliceCornersLieOnTheEdgeRays)
{
	PCG32 rng(47);
	for(const CameraCase& c : camera_cases)
	{
		SCOPED_TRACE(describe(c));
		OpenGLScene scene;
		const Matrix4f w2c = randomWorldToCamera(rng);
		const float ld = 0.05f;
		scene.setPerspectiveView(w2c, 0.036f, ld, c.render_aspect, c.shift_up, c.shift_right, c.viewport_aspect);
		Vec4f corners[8];
		// The near slice must not be too close to the lens point. There the four sides converge,
		// and more than two of them would come within the tolerance of 1e-3 used for the count
		// below.
		scene.computeSliceCorners(0.01f, 6.f, corners);
		const float hw = scene.used_sensor_width / 2, hh = scene.used_sensor_height / 2;
		// The signs follow the order in which computeSliceCorners goes round the rectangle; a
		// changed order there has to be repeated here.
		const float xs[4] = {-hw, hw, hw, -hw}, zs[4] = {-hh, -hh, hh, hh};
		for(int k = 0; k < 8; ++k)
		{
			const Vec4f p = w2c.mul(corners[k]);
			const float t = k < 4 ? 0.01f : 6.f;
			EXPECT_NEAR(p.y, t, 1e-4f * (1 + t)) << k;
			// On the ray from the lens point along the sensor corner's direction.
			EXPECT_NEAR(p.x, c.shift_right + t * (c.shift_right + xs[k % 4]) / ld, 1e-3f * (1 + t)) << k;
			EXPECT_NEAR(p.z, c.shift_up + t * (c.shift_up + zs[k % 4]) / ld, 1e-3f * (1 + t)) << k;
			// And on the volume's surface: inside every plane, on two of them.
			int on_planes = 0;
			for(int i = 0; i < scene.num_volume_planes; ++i)
			{
				const float dist = dot(scene.volume_planes[i].normal, corners[k]) - scene.volume_planes[i].d;
				EXPECT_LE(dist, 1e-3f);
				on_planes += std::fabs(dist) < 1e-3f;
			}
			// Each corner lies where one left or right side meets one top or bottom side. The far
			// plane adds nothing, since the default draw distance of 1000 is well beyond the slice
			// at 6.
			EXPECT_EQ(on_planes, 2) << k;
		}
	}
}
