/*
 * Checks the camera export against formulas worked out independently and against the renderer's
 * own camera classes. A fixture holds one host document with one camera. A test sets values on
 * that camera or its tag, exports into a new frame, and compares the resulting node, image
 * settings and camera shift. Placement is a second step: the keyframe uses the shift that the
 * export has just stored in the frame. Tone mapping is exported from the document alone, and the
 * response function list is tested without the fixture.
 */
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"

#include "exporters/cveltra/fakehost/Camera.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/testsupport/ExportFixture.h"
#include "render/camera/Aperture.h"
#include "render/camera/CameraToneMapper.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "core/Exception.h"
#include "core/SobolDirectionNumbers.h"
#include "core/TaskManager.h"
#include "sdk/ApertureShape.h"
#include "sdk/RenderFilters.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <memory>

using fakehost::BaseObject;
using namespace CameraTagParam;
using namespace CameraTagChoice;

namespace
{

// Rotates v as the renderer does for the keyframe: about its axis by its angle (Rodrigues).
std::array<double, 3> rotate(const Veltra::KeyFrame& k, const std::array<double, 3>& v)
{
	// The formula needs an axis of unit length, and nothing here normalises it. For example, axis
	// (0, 0, 1) and angle pi/2 give c = 0, s = 1, so (1, 0, 0) becomes its cross product (0, 1,
	// 0).
	const double* a = k.axis;
	const double c = std::cos(k.angle), s = std::sin(k.angle);
	const double dot = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
	const double cross[3] = { a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0] };
	std::array<double, 3> out;
	for(int i = 0; i < 3; ++i)
		out[i] = v[i] * c + cross[i] * s + a[i] * dot * (1 - c);
	return out;
}

// A random rotation: an orthonormal basis from two random vectors.
fakehost::Matrix randomRotation(PCG32& rng)
{
	// Taking off 0.5 lets each component have either sign, so directions fall in all octants.
	auto rnd = [&] { return fakehost::Vector{ rng.unitRandom() - 0.5, rng.unitRandom() - 0.5, rng.unitRandom() - 0.5 }; };
	auto norm = [](fakehost::Vector v) {
		const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
		return fakehost::Vector{ v.x / l, v.y / l, v.z / l };
	};
	auto cross = [](const fakehost::Vector& a, const fakehost::Vector& b) {
		return fakehost::Vector{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
	};
	fakehost::Matrix m;
	// The order matters: v1 is made perpendicular to v3, and v2 = v3 x v1 is then already of unit
	// length. The three are right-handed by formula (z x x = y), so the matrix is a rotation
	// without a mirroring, which an axis and an angle can express.
	m.v3 = norm(rnd());
	m.v1 = norm(cross(rnd(), m.v3));
	m.v2 = cross(m.v3, m.v1);
	return m;
}

// The host state is global and outlives a test, so SetUp resets it, while the document is new for
// each test. Camera and tag values stay from one export to the next within a test; later cases
// often build on earlier ones.
class ExportCameraTest : public testing::Test
{
protected:
	void SetUp() override
	{
		fakehost::state().reset();
		auto object = fakehost::makeObject(fakehost::OBJECT_CAMERA, "Camera");
		camera = document.addObject(object);
		document.viewCamera = camera;
	}

	// Exports the camera into a new frame of that image, film aspect and unit scale.
	void exportWith(int32_t width, int32_t height, double film_aspect = -1, double scale = 0.01)
	{
		// Frame, node and settings are replaced on each call, so results must be read again
		// through the members afterwards. The unit scale has to be set before the export, which
		// converts lengths with it. A failing ASSERT here leaves only this helper, not the calling
		// test.
		frame = std::make_unique<ExportFrame>(&document, "", 0, 0, width, height, film_aspect, false, false);
		frame->unitScale = scale;
		node = new Veltra::SceneNodeCamera();
		frame->sceneRoot->addNode(node);
		settings = Veltra::SceneNodeRenderSettings::getDefaults();
		ASSERT_TRUE(exportCamera(*node, settings, *frame));
	}
	fakehost::Container& tag()
	{
		// Adds the tag on first use, so merely calling this turns an untagged camera into a tagged
		// one. Tests of the untagged case must export before they call it.
		if(!camera->findTag(TAG_CAMERA))
			camera->addTag(TAG_CAMERA);
		return camera->findTag(TAG_CAMERA)->data;
	}

	// The frame is built with a pointer to the document; being declared later, it is destroyed
	// first.
	fakehost::Document document;
	BaseObject* camera = nullptr;
	std::unique_ptr<ExportFrame> frame;
	Reference<Veltra::SceneNodeCamera> node;
	Reference<Veltra::SceneNodeRenderSettings> settings;
};

TEST_F(ExportCameraTest, FieldOfViewAndFilmOffsetOverRandomCameras)
{
	// The fixed seed repeats the same cases on every run, so the index in the trace is enough to
	// find a failing one again.
	PCG32 rng(201);
	for(int i = 0; i < 200; ++i)
	{
		SCOPED_TRACE(i);
		const double film_mm = 10 + 50 * rng.unitRandom();
		const double hfov = 0.2 + 2.0 * rng.unitRandom();
		const double vfov = 0.2 + 2.0 * rng.unitRandom();
		const int32_t width = 64 + (int32_t)(1000 * rng.unitRandom()), height = 64 + (int32_t)(1000 * rng.unitRandom());
		// An image wider than the film (even i) is governed by the vertical field, a narrower one
		// (odd i) by the horizontal field. Using 0.8 and 1.25 times the aspect reaches both
		// branches equally often.
		const double a = (double)width / height;
		// Film aspects on both sides of the image's.
		const double film_aspect = (i % 2 == 0) ? a * 0.8 : a * 1.25;
		const double ox = rng.unitRandom() - 0.5, oy = rng.unitRandom() - 0.5;
		const double scale = 0.001 + rng.unitRandom();
		camera->data.set(fakehost::CAMERA_FILM_WIDTH, film_mm);
		camera->data.set(fakehost::CAMERA_FOV, hfov);
		camera->data.set(fakehost::CAMERA_FOV_VERTICAL, vfov);
		camera->data.set(fakehost::CAMERA_FILM_OFFSET_X, ox);
		camera->data.set(fakehost::CAMERA_FILM_OFFSET_Y, oy);
		camera->globalMatrix = randomRotation(rng);
		camera->globalMatrix.off = { 100 * rng.unitRandom(), 100 * rng.unitRandom(), 100 * rng.unitRandom() };
		exportWith(width, height, film_aspect, scale);

		// The sensor's height follows the image's aspect, not the film's. With half the size over
		// L as the tangent of half the field, L can be turned back into an angle and compared with
		// the host's.
		const double sensor_w = node->sensor_width, sensor_h = sensor_w / a, L = node->lens_sensor_dist;
		// Film width is in millimetres whatever the document's unit, so the random unit scale must
		// not enter: 36 gives 0.036.
		EXPECT_NEAR(sensor_w, film_mm * 0.001, 1e-12);
		// The rays through the image's corners span the field the host's camera shows.
		if(a > film_aspect)
			EXPECT_NEAR(2 * std::atan(sensor_h / 2 / L), vfov, 1e-9);
		else
			EXPECT_NEAR(2 * std::atan(sensor_w / 2 / L), hfov, 1e-9);
		// The film offsets move the image by their fractions of the sensor's width.
		EXPECT_NEAR(node->lens_shift_right_distance / sensor_w, ox, 1e-9);
		// The vertical offset is a fraction of the sensor's height and changes sign. A sensor
		// 0.036 wide at aspect 1.5 is 0.024 high, so an offset of 0.25 gives an upward shift of
		// -0.006.
		EXPECT_NEAR(node->lens_shift_up_distance / (sensor_w / a), -oy, 1e-9);
		const fakehost::Matrix& m = camera->globalMatrix;
		// The frame's shift is the same lens shift expressed along the camera's own x and y axes.
		// It keeps the host's axis order and is already in metres, which is why the position check
		// below divides it by the scale.
		const double r = node->lens_shift_right_distance, u = node->lens_shift_up_distance;
		EXPECT_NEAR(frame->cameraShift[0], r * m.v1.x + u * m.v2.x, 1e-12);
		EXPECT_NEAR(frame->cameraShift[1], r * m.v1.y + u * m.v2.y, 1e-12);
		EXPECT_NEAR(frame->cameraShift[2], r * m.v1.z + u * m.v2.z, 1e-12);

		// Placed: the position less the shift, looking along the host's z axis, up along its y
		// (both with the second and third axes exchanged).
		addCameraKeyframe(m, *frame);
		// The export made a new node, so exactly one keyframe is expected. The call must follow
		// the export, since it takes the shift from the frame.
		ASSERT_EQ(node->keyframes.size(), 1u);
		const Veltra::KeyFrame& k = node->keyframes[0];
		// With the shift at zero, a scale of 0.01 and a host position of (1, 2, 3), the keyframe
		// is at (0.01, 0.03, 0.02).
		EXPECT_NEAR(k.pos[0], (m.off.x - frame->cameraShift[0] / scale) * scale, 1e-9);
		EXPECT_NEAR(k.pos[1], (m.off.z - frame->cameraShift[2] / scale) * scale, 1e-9);
		EXPECT_NEAR(k.pos[2], (m.off.y - frame->cameraShift[1] / scale) * scale, 1e-9);
		// Turning the node's own rest directions tests the rotation by its effect, whatever axis
		// and angle were chosen to express it. Two perpendicular directions fix a rotation
		// completely, so the third axis needs no check.
		const std::array<double, 3> forwards = rotate(k, { node->forwards[0], node->forwards[1], node->forwards[2] });
		const std::array<double, 3> up = rotate(k, { node->up[0], node->up[1], node->up[2] });
		EXPECT_NEAR(forwards[0], m.v3.x, 1e-9);
		EXPECT_NEAR(forwards[1], m.v3.z, 1e-9);
		EXPECT_NEAR(forwards[2], m.v3.y, 1e-9);
		EXPECT_NEAR(up[0], m.v2.x, 1e-9);
		EXPECT_NEAR(up[1], m.v2.z, 1e-9);
		EXPECT_NEAR(up[2], m.v2.y, 1e-9);
	}
}

// The renderer's thin-lens camera of the node, as the scene loader makes it (without the
// buffer's margin).
Reference<ThinLensCamera> rendererCamera(const Veltra::SceneNodeCamera& node, double aspect, Veltra::TaskManager& task_manager)
{
	// The node must have its keyframe before it comes here, as the placement is read from it.
	std::vector<TransformKeyframe> keyframes;
	Veltra::convertKeyFrames(node.keyframes, keyframes);
	const double w = node.sensor_width, h = w / aspect;
	// A circular aperture stands in for the node's own shape: the tests need only rays through the
	// lens centre, which the shape doesn't affect.
	const ApertureRef aperture = new CircularAperture(Reference<Map2D>(), task_manager);
	return new ThinLensCamera(keyframes, node.up, node.forwards, node.aperture_radius, node.focus_distance, w, h, w, h, node.lens_sensor_dist,
		0, node.exposure_duration, &aperture, "", node.lens_shift_up_distance, node.lens_shift_right_distance, false);
}

double angleBetween(const Vec4f& a, const Vec4f& b)
{
	// Rounding can push the dot product of two nearly equal unit vectors just above 1, where acos
	// gives NaN; the clamp prevents that.
	return std::acos(std::clamp((double)dot3(normalise(a), normalise(b)), -1.0, 1.0));
}

TEST_F(ExportCameraTest, RendererCameraSeesTheHostField)
{
	// The direction numbers are global, so they are loaded before the renderer's objects are made
	// and freed after the last use.
	SobolDirectionNumbers::loadGlobal(VELTRA_BIN_DIR);
	Veltra::TaskManager task_manager(1);
	PCG32 rng(11);
	for(int i = 0; i < 40; ++i)
	{
		SCOPED_TRACE(i);
		const double hfov = 0.3 + 1.5 * rng.unitRandom(), vfov = 0.3 + 1.5 * rng.unitRandom();
		const int32_t width = 100 + (int32_t)(900 * rng.unitRandom()), height = 100 + (int32_t)(900 * rng.unitRandom());
		const double a = (double)width / height;
		const double film_aspect = (i % 2 == 0) ? a * 0.8 : a * 1.25;
		// With the film aspect alternating on i % 2, this i % 4 test covers all four pairings: i =
		// 0 and 1 have no offset, 2 and 3 have one, each with a film aspect below and above the
		// image's.
		const double ox = (i % 4 < 2) ? 0 : rng.unitRandom() - 0.5, oy = (i % 4 < 2) ? 0 : rng.unitRandom() - 0.5;
		camera->data.set(fakehost::CAMERA_FILM_WIDTH, 10 + 50 * rng.unitRandom());
		camera->data.set(fakehost::CAMERA_FOV, hfov);
		camera->data.set(fakehost::CAMERA_FOV_VERTICAL, vfov);
		camera->data.set(fakehost::CAMERA_FILM_OFFSET_X, ox);
		camera->data.set(fakehost::CAMERA_FILM_OFFSET_Y, oy);
		camera->globalMatrix = randomRotation(rng);
		exportWith(width, height, film_aspect, 0.01);
		addCameraKeyframe(camera->globalMatrix, *frame);
		Reference<ThinLensCamera> c;
		try
		{
			c = rendererCamera(*node, a, task_manager);
		}
		catch(Veltra::Exception& e)
		{
			// FAIL returns from the test, so the null camera is never asked for a ray.
			FAIL() << e.what();
		}

		// Rays through the lens centre don't depend on aperture or focus, which leaves only the
		// field and the shift to be measured. Image coordinates run from 0 to 1 across each side.
		auto ray = [&](float u, float v) {
			Vec4f origin, dir;
			c->getRayThroughLensCentre(Vec2f(u, v), 0.f, origin, dir);
			return dir;
		};
		const fakehost::Matrix& m = camera->globalMatrix;
		// The host's axes with y and z exchanged, to compare with the renderer's ray directions.
		const Vec4f host_x((float)m.v1.x, (float)m.v1.z, (float)m.v1.y, 0), host_y((float)m.v2.x, (float)m.v2.z, (float)m.v2.y, 0),
			host_z((float)m.v3.x, (float)m.v3.z, (float)m.v3.y, 0);
		// Edge angles equal the host's field only while the image is centred on the axis. With an
		// offset the two halves differ, so the other branch measures the centre ray instead.
		if(ox == 0 && oy == 0)
		{
			// The image's edges span the host's field; the centre looks along the host's z axis.
			if(a > film_aspect)
				EXPECT_NEAR(angleBetween(ray(0.5f, 0), ray(0.5f, 1)), vfov, 1e-4);
			else
				EXPECT_NEAR(angleBetween(ray(0, 0.5f), ray(1, 0.5f)), hfov, 1e-4);
			// The tolerance is wider here because acos is steep near 1: a single-precision error
			// of 6e-8 in the dot product already reads as an angle of about 3.5e-4.
			EXPECT_NEAR(angleBetween(ray(0.5f, 0.5f), host_z), 0, 1e-3);
		}
		else
		{
			// The centre of the image moves by the offsets' fractions of the sensor, right along
			// the host's x axis and, for a positive vertical offset, down along its y axis.
			const Vec4f d = ray(0.5f, 0.5f);
			// Dividing by the part along the view axis turns the direction into tangents, which
			// equal shift over lens distance. An offset of 0.25 on a 0.036 sensor at distance 0.05
			// gives 0.18.
			const double along = dot3(d, host_z);
			EXPECT_NEAR(dot3(d, host_x) / along, ox * node->sensor_width / node->lens_sensor_dist, 1e-4);
			EXPECT_NEAR(dot3(d, host_y) / along, -oy * node->sensor_width / a / node->lens_sensor_dist, 1e-4);
		}
	}
	SobolDirectionNumbers::freeGlobal();
}

TEST_F(ExportCameraTest, VerticalFieldOnlyWhenReadableAndWiderThanFilm)
{
	camera->data.set(fakehost::CAMERA_FOV, 1.0);
	camera->data.set(fakehost::CAMERA_FOV_VERTICAL, 0.5);
	exportWith(1920, 1080, 1.5);
	// The image aspect 1.778 exceeds 1.5, so the vertical field counts: the height 0.02025 over 2
	// tan(0.25) gives about 0.03965. The 36 mm width is the new camera's own value.
	EXPECT_NEAR(node->lens_sensor_dist, 0.036 / (1920.0 / 1080) / (2 * std::tan(0.25)), 1e-12);
	exportWith(1920, 1080, 2.0);
	// A film aspect of 2.0 exceeds the image's, so the horizontal field counts and the distance is
	// about 0.03295.
	EXPECT_NEAR(node->lens_sensor_dist, 0.036 / (2 * std::tan(0.5)), 1e-12);
	// A host whose camera has no vertical field: the horizontal one governs.
	camera->data.entries.erase(std::remove_if(camera->data.entries.begin(), camera->data.entries.end(),
								   [](const fakehost::Container::Entry& e) { return e.id == fakehost::CAMERA_FOV_VERTICAL; }),
		camera->data.entries.end());
	// The same film aspect chose the vertical field in the first export; with the entry gone, the
	// result must equal the horizontal one.
	exportWith(1920, 1080, 1.5);
	EXPECT_NEAR(node->lens_sensor_dist, 0.036 / (2 * std::tan(0.5)), 1e-12);
}

TEST_F(ExportCameraTest, ThinLensOverRandomValues)
{
	PCG32 rng(7);
	for(int i = 0; i < 100; ++i)
	{
		SCOPED_TRACE(i);
		const double focus = 1 + 5000 * rng.unitRandom(), n = 0.7 + 30 * rng.unitRandom(), shutter = 1 + 4000 * rng.unitRandom();
		camera->data.set(fakehost::CAMERA_FOCUS, focus);
		camera->data.set(fakehost::CAMERA_FOV, 0.2 + 2 * rng.unitRandom());
		tag().set(F_NUMBER, n);
		tag().set(SHUTTER_SPEED, shutter);
		exportWith(640, 480, -1, 0.01);
		const double d = focus * 0.01;
		EXPECT_NEAR(node->focus_distance, d, 1e-12);
		// The thin lens equation, 1/f = 1/L + 1/d, with L read from the node so that the check
		// holds whichever field set it. The f-number divides the focal length into the aperture's
		// diameter, hence the 2 for the radius.
		const double f = 1 / (1 / node->lens_sensor_dist + 1 / d);
		EXPECT_NEAR(node->aperture_radius, f / (2 * n), 1e-12);
		EXPECT_NEAR(node->exposure_duration, 1 / shutter, 1e-15);
	}
	// The Part's worked case: 36 mm film, 50 mm lens, focus 2 m, f/16.
	camera->data.set(fakehost::CAMERA_FOV, 2 * std::atan(18.0 / 50));
	camera->data.set(fakehost::CAMERA_FOCUS, 200.0);
	tag().set(F_NUMBER, 16.0);
	// The film aspect 2.0 exceeds 4:3, so the horizontal field gives L = 0.05. The focus of 200
	// units is d = 2, so f = 1 / 20.5 = 0.04878 and the radius is f / 32, about 0.00152.
	exportWith(640, 480, 2.0, 0.01);
	EXPECT_NEAR(node->sensor_width, 0.036, 1e-12);
	EXPECT_NEAR(node->lens_sensor_dist, 0.05, 1e-12);
	EXPECT_NEAR(node->aperture_radius, 1 / (20 + 0.5) / 32, 1e-12);
}

TEST_F(ExportCameraTest, ZeroAndNegativeValuesGiveFiniteNodes)
{
	// The first five values go into the tag and camera; the last three are what must come out.
	// Projection 0 is perspective and 1 is parallel.
	struct Case
	{
		const char* name;
		double shutter, f_number, zoom, focus;
		int64_t projection;
		double exposure, f_used, sensor_width;
	};
	const double L = 0.018 / std::tan(0.5); // 36 mm film, horizontal field 1 rad
	SobolDirectionNumbers::loadGlobal(VELTRA_BIN_DIR);
	Veltra::TaskManager task_manager(1);
	// A shutter speed or f-number of 0 or less becomes 500 or 16. A zoom of 0 or less counts as 1,
	// so the parallel sensor is 1024 units wide, 10.24 at a scale of 0.01.
	const Case cases[] = {
		{ "zero shutter", 0, 4, 1, 100, 0, 1 / 500.0, 4, 0.036 },
		{ "negative shutter and f-number", -3, -2, 1, 100, 0, 1 / 500.0, 16, 0.036 },
		{ "zero f-number", 100, 0, 1, 100, 0, 0.01, 16, 0.036 },
		{ "focus at zero", 100, 8, 1, 0, 0, 0.01, 8, 0.036 },
		{ "negative focus", 100, 8, 1, -5, 0, 0.01, 8, 0.036 },
		{ "parallel with zoom 0", 100, 8, 0, 100, 1, 0.01, 8, 10.24 },
		{ "parallel with negative zoom", 100, 8, -2, 100, 1, 0.01, 8, 10.24 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		camera->data.set(fakehost::CAMERA_FOV, 1.0);
		camera->data.set(fakehost::CAMERA_FOCUS, c.focus);
		camera->data.set(fakehost::CAMERA_ZOOM, c.zoom);
		camera->data.set(fakehost::CAMERA_PROJECTION, c.projection);
		tag().set(SHUTTER_SPEED, c.shutter);
		tag().set(F_NUMBER, c.f_number);
		exportWith(640, 480, 2.0, 0.01);
		const double values[] = { node->aperture_radius, node->focus_distance, node->sensor_width, node->lens_sensor_dist,
			node->exposure_duration, node->lens_shift_up_distance, node->lens_shift_right_distance };
		// Finiteness is tested on its own because these inputs would otherwise be divisors.
		for(double v : values)
			EXPECT_TRUE(std::isfinite(v));
		EXPECT_GT(node->focus_distance, 0);
		EXPECT_NEAR(node->exposure_duration, c.exposure, 1e-15);
		EXPECT_NEAR(node->sensor_width, c.sensor_width, 1e-12);
		// The renderer makes its camera of the node.
		addCameraKeyframe(fakehost::Matrix(), *frame);
		std::vector<TransformKeyframe> keyframes;
		Veltra::convertKeyFrames(node->keyframes, keyframes);
		try
		{
			if(c.projection == 0)
			{
				// Focus at or below zero means infinity, written as 1e9 metres. The 1 / d this
				// leaves changes the radius by less than 1e-13, so comparing with f = L stays
				// within the tolerance.
				const double f = c.focus > 0 ? 1 / (1 / L + 1 / (c.focus * 0.01)) : L; // at infinity f is the lens distance
				EXPECT_NEAR(node->aperture_radius, f / (2 * c.f_used), 1e-12);
				EXPECT_TRUE(rendererCamera(*node, 640.0 / 480, task_manager).nonNull());
			}
			else
			{
				// Width and height keep the image's 640 : 480, as the renderer is given both.
				const float w = (float)node->sensor_width, h = w * 480 / 640;
				EXPECT_TRUE(Reference<OrthographicCamera>(
					new OrthographicCamera(keyframes, node->up, node->forwards, w, h, w, h, (float)node->exposure_duration)).nonNull());
			}
		}
		catch(Veltra::Exception& e)
		{
			// ADD_FAILURE records the error and carries on, so the remaining cases still run.
			ADD_FAILURE() << e.what();
		}
	}
	SobolDirectionNumbers::freeGlobal();
	// The frame's exposure follows the same rule.
	tag().set(SHUTTER_SPEED, 0.0);
	exportWith(64, 48);
	EXPECT_NEAR(frame->exposure, 1 / 500.0, 1e-15);
}

TEST_F(ExportCameraTest, ParallelSensorAtEveryScaleAndShiftOnlyInPlacement)
{
	camera->data.set(fakehost::CAMERA_PROJECTION, (int64_t)1);
	camera->data.set(fakehost::CAMERA_ZOOM, 2.0);
	camera->data.set(fakehost::CAMERA_FILM_OFFSET_X, 0.25);
	camera->data.set(fakehost::CAMERA_FILM_OFFSET_Y, 0.5);
	for(double scale : { 0.001, 0.01, 1.0, 1000.0 })
	{
		SCOPED_TRACE(scale);
		// A 400 x 200 image makes the sensor half as high as wide, which is the division by 2 in
		// the vertical shift below.
		exportWith(400, 200, -1, scale);
		EXPECT_EQ(node->camera_type, Veltra::SceneNodeCamera::CameraType_Orthographic);
		// Zoom 2 halves the 1024 units of zoom 1, and the unit scale applies here, unlike for a
		// perspective camera's film width. The tolerance grows with the scale to stay a relative
		// one.
		EXPECT_NEAR(node->sensor_width, 512 * scale, 1e-9 * scale);
		// A parallel camera's film offset goes wholly into its placement, so the lens shifts stay
		// zero.
		EXPECT_EQ(node->lens_shift_up_distance, 0);
		EXPECT_EQ(node->lens_shift_right_distance, 0);
		// Identity axes: the shift is (-0.25 w, 0.5 w / 2, 0), opposite in sign to a perspective's x.
		EXPECT_NEAR(frame->cameraShift[0], -0.25 * node->sensor_width, 1e-9 * scale);
		// The vertical sign is opposite to a perspective camera's too. At a scale of 0.01 the
		// width is 5.12 and the shift is (-1.28, 1.28).
		EXPECT_NEAR(frame->cameraShift[1], 0.5 * node->sensor_width / 2, 1e-9 * scale);
	}
	// A spherical camera keeps the shift at zero.
	camera->data.set(fakehost::CAMERA_PROJECTION, (int64_t)0);
	tag().setBool(SPHERICAL, true);
	// The film offsets of 0.25 and 0.5 are still on the camera, so the zeros below show that a
	// spherical camera ignores them.
	exportWith(400, 200);
	EXPECT_EQ(node->camera_type, Veltra::SceneNodeCamera::CameraType_Spherical);
	EXPECT_EQ(frame->cameraShift[0], 0);
	EXPECT_EQ(frame->cameraShift[1], 0);
}

TEST_F(ExportCameraTest, WithoutTagOnlyImageSizeAndCameraDefaults)
{
	exportWith(320, 240);
	Reference<Veltra::SceneNodeRenderSettings> defaults = Veltra::SceneNodeRenderSettings::getDefaults();
	defaults->setIntSetting("width", 320);
	defaults->setIntSetting("height", 240);
	// Comparing whole settings catches any further setting the export might touch without a tag,
	// not just the ones tested by name.
	EXPECT_TRUE(settings->isEqual(*defaults));
	EXPECT_NEAR(node->exposure_duration, 0.05, 1e-15);
	// The divisor 16 below is twice the untagged f-number of 8; a tagged camera would fall back to
	// 16 and give a divisor of 32.
	const double f = 1 / (1 / node->lens_sensor_dist + 1 / 20.0); // focus 2000 host units at 0.01
	EXPECT_NEAR(node->aperture_radius, f / 16, 1e-12);
	EXPECT_EQ(node->aperture_shape->getType(), Veltra::ApertureShape::ApertureType_Circular);
	EXPECT_TRUE(node->autofocus);
	EXPECT_TRUE(node->obstacle_map.empty());
}

TEST_F(ExportCameraTest, NoViewCameraKeepsDefaultsAtTheOrigin)
{
	// The camera is still in the document; only the active view is missing. The whole exporter
	// runs here because the default placement at the origin is part of the full scene export.
	document.hasActiveView = false;
	auto o = fakehost::makeObject(fakehost::OBJECT_SPHERE, "Ball");
	document.addObject(o);
	RecordingExporter exporter(fakehost::BUILDFLAGS_INTERNALRENDERER, false, nullptr);
	Reference<Veltra::SceneNodeRoot> root = exporter.exportScene(&document, 0, 0, 25, false, false, 1, "", "", 64, 48, false, false, nullptr, nullptr, -1);
	ASSERT_TRUE(root.nonNull());
	Reference<Veltra::SceneNodeCamera> c = root->getCamera();
	ASSERT_TRUE(c.nonNull());
	Reference<Veltra::SceneNodeCamera> defaults = new Veltra::SceneNodeCamera();
	EXPECT_EQ(c->sensor_width, defaults->sensor_width);
	EXPECT_EQ(c->lens_sensor_dist, defaults->lens_sensor_dist);
	EXPECT_EQ(c->aperture_radius, defaults->aperture_radius);
	// The camera still gets its one keyframe, so that it has a placement.
	ASSERT_EQ(c->keyframes.size(), 1u);
	EXPECT_EQ(c->keyframes[0].pos[0], 0);
	EXPECT_EQ(c->keyframes[0].pos[1], 0);
	EXPECT_EQ(c->keyframes[0].pos[2], 0);
	int lines = 0;
	// Counts exact matches, so the message must appear once, neither missing nor repeated.
	for(const std::string& line : fakehost::state().console)
		lines += line == "The document has no active view camera; the scene camera keeps its defaults at the origin." ? 1 : 0;
	EXPECT_EQ(lines, 1);
}

TEST_F(ExportCameraTest, ImageChainFollowsTheTag)
{
	tag().set(SUPER_SAMPLING, (int64_t)3);
	tag().set(SPLAT_RING, 0.3);
	tag().set(SPLAT_BLUR, 0.7);
	tag().set(DOWNSIZE_RING, 0.1);
	tag().set(DOWNSIZE_BLUR, 0.9);
	tag().set(DOWNSIZE_RADIUS, 2.5);
	struct FilterCase
	{
		int64_t splat, downsize;
		int splat_type, downsize_type;
	};
	// The two filters are chosen independently, as the second row shows. A fast box choice becomes
	// the sharp filter when downsizing, and an unknown choice such as 42 gives the same pair as
	// fast box.
	const FilterCase filters[] = {
		{ FILTER_MN_CUBIC, FILTER_MN_CUBIC, Veltra::SplatFilter::SplatFilterType_MNCubic, Veltra::DownsizeFilter::DownsizeFilterType_MNCubic },
		{ FILTER_RADIAL, FILTER_GAUSSIAN, Veltra::SplatFilter::SplatFilterType_Radial, Veltra::DownsizeFilter::DownsizeFilterType_Gaussian },
		{ FILTER_FAST_BOX, FILTER_FAST_BOX, Veltra::SplatFilter::SplatFilterType_FastBox, Veltra::DownsizeFilter::DownsizeFilterType_Sharp },
		{ 42, 42, Veltra::SplatFilter::SplatFilterType_FastBox, Veltra::DownsizeFilter::DownsizeFilterType_Sharp },
	};
	for(const FilterCase& c : filters)
	{
		SCOPED_TRACE(c.splat);
		tag().set(SPLAT_FILTER, c.splat);
		tag().set(DOWNSIZE_FILTER, c.downsize);
		exportWith(100, 80);
		EXPECT_EQ(settings->super_sample_factor.value, 3);
		EXPECT_EQ(settings->splat_filter->getType(), c.splat_type);
		EXPECT_EQ(settings->downsize_filter->getType(), c.downsize_type);
		if(c.splat == FILTER_MN_CUBIC)
		{
			// Ring and blur exist separately for splatting and downsizing; four different values
			// reveal any mix-up between them.
			const auto& s = static_cast<const Veltra::SplatFilterMNCubic&>(*settings->splat_filter);
			EXPECT_EQ(s.ring, 0.3);
			EXPECT_EQ(s.blur, 0.7);
			const auto& d = static_cast<const Veltra::DownsizeFilterMNCubic&>(*settings->downsize_filter);
			EXPECT_EQ(d.ring, 0.1);
			EXPECT_EQ(d.blur, 0.9);
			EXPECT_EQ(d.radius, 2.5);
		}
	}

	// Region corners in either order; off leaves the list alone.
	tag().setBool(REGION_ON, true);
	// The x corners are given in reverse and the y corners in order: each axis is sorted by
	// itself, giving 0 to 150 and 20 to 90.
	tag().set(REGION_X1, (int64_t)150);
	tag().set(REGION_X2, (int64_t)0);
	tag().set(REGION_Y1, (int64_t)20);
	tag().set(REGION_Y2, (int64_t)90);
	exportWith(200, 100);
	ASSERT_EQ(settings->render_regions.size(), 1u);
	EXPECT_EQ(settings->render_regions[0].x1, 0);
	EXPECT_EQ(settings->render_regions[0].x2, 150);
	EXPECT_EQ(settings->render_regions[0].y1, 20);
	EXPECT_EQ(settings->render_regions[0].y2, 90);
	tag().setBool(REGION_ON, false);
	exportWith(200, 100);
	EXPECT_TRUE(settings->render_regions.empty());

	// Diffraction, overlays and white point.
	struct FlagCase
	{
		int64_t mode;
		bool diffraction, watermark, overlay;
		int64_t white_balance;
		double x, y;
	};
	// Only the during-render mode turns post-process diffraction off, so the unknown mode 7 leaves
	// it on. The custom coordinates are set in every row, but only the custom choice may use them;
	// the other rows expect their own white points.
	const FlagCase flags[] = {
		{ DIFFRACTION_DURING_RENDER, true, true, false, 1910, 0.44757, 0.40745 },
		{ DIFFRACTION_POST_PROCESS, false, false, true, 1908, 0.31273, 0.32902 },
		{ 7, true, false, false, WHITE_BALANCE_CUSTOM, 0.25, 0.45 },
		{ DIFFRACTION_DURING_RENDER, false, true, true, 1905, 1 / 3.0, 1 / 3.0 },
	};
	for(const FlagCase& c : flags)
	{
		SCOPED_TRACE(c.white_balance);
		tag().set(DIFFRACTION_MODE, c.mode);
		tag().setBool(APERTURE_DIFFRACTION, c.diffraction);
		tag().setBool(WATERMARK, c.watermark);
		tag().setBool(INFO_OVERLAY, c.overlay);
		tag().set(WHITE_BALANCE, c.white_balance);
		tag().set(WHITE_POINT_X, 0.25);
		tag().set(WHITE_POINT_Y, 0.45);
		exportWith(100, 80);
		EXPECT_EQ(settings->getBoolSetting("post_process_diffraction"), c.mode != DIFFRACTION_DURING_RENDER);
		EXPECT_EQ(settings->getBoolSetting("aperture_diffraction"), c.diffraction);
		EXPECT_EQ(settings->getBoolSetting("watermark"), c.watermark);
		EXPECT_EQ(settings->getBoolSetting("info_overlay"), c.overlay);
		// ASSERT stops the test before a null white point is read.
		ASSERT_TRUE(settings->white_point.nonNull());
		EXPECT_NEAR(settings->white_point->x, c.x, 1e-9);
		EXPECT_NEAR(settings->white_point->y, c.y, 1e-9);
	}
}

TEST_F(ExportCameraTest, ApertureObstacleAndAutofocusFollowTheTag)
{
	tag().set(APERTURE_SHAPE, (int64_t)APERTURE_GENERATED);
	tag().set(NUM_BLADES, (int64_t)7);
	tag().set(BLADE_OFFSET, 0.3);
	tag().set(BLADE_CURVATURE_RADIUS, 2.0);
	tag().set(START_ANGLE, 0.1);
	tag().setBool(AUTOFOCUS, false);
	exportWith(64, 48);
	// ASSERT rather than EXPECT, since the static_cast below doesn't check the type at run time.
	ASSERT_EQ(node->aperture_shape->getType(), Veltra::ApertureShape::ApertureType_Generated);
	const auto& g = static_cast<const Veltra::ApertureGenerated&>(*node->aperture_shape);
	EXPECT_EQ(g.num_blades, 7);
	EXPECT_EQ(g.blade_offset, 0.3);
	EXPECT_EQ(g.blade_curvature_radius, 2.0);
	EXPECT_EQ(g.start_angle, 0.1);
	EXPECT_FALSE(node->autofocus);

	// Both opened namespaces have an APERTURE_IMAGE, so the name must be qualified: here the
	// choice, and below the parameter holding the file.
	tag().set(APERTURE_SHAPE, (int64_t)CameraTagChoice::APERTURE_IMAGE);
	exportWith(64, 48); // no image file: circular
	EXPECT_EQ(node->aperture_shape->getType(), Veltra::ApertureShape::ApertureType_Circular);
	tag().set(CameraTagParam::APERTURE_IMAGE, fakehost::Filename{ "/tmp/aperture.png" });
	tag().set(OBSTACLE_MAP, fakehost::Filename{ "/tmp/obstacle.png" });
	// The aperture's file alone switches the shape to an image, while the obstacle map needs its
	// own switch besides the path.
	exportWith(64, 48);
	ASSERT_EQ(node->aperture_shape->getType(), Veltra::ApertureShape::ApertureType_Image);
	EXPECT_EQ(static_cast<const Veltra::ApertureImage&>(*node->aperture_shape).path.str(), "/tmp/aperture.png");
	EXPECT_TRUE(node->obstacle_map.empty()); // the map is off
	tag().setBool(OBSTACLE_MAP_ON, true);
	exportWith(64, 48);
	EXPECT_EQ(node->obstacle_map.str(), "/tmp/obstacle.png");
}

TEST_F(ExportCameraTest, ToneMappingOverTheTagsChoices)
{
	Veltra::SceneNodeTonemapping k;
	// This must run before the first call of tag(), which would add a tag to the camera.
	ASSERT_TRUE(exportToneMapping(k, &document)); // no tag
	EXPECT_EQ(k.tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Reinhard);
	EXPECT_EQ(k.pre_scale, 1.4);
	EXPECT_EQ(k.post_scale, 1.7);
	EXPECT_EQ(k.burn, 7);

	struct Case
	{
		int64_t choice;
		bool filled; // the tag holds the values, else only the choice
		int32_t type;
		double scale, pre, post, burn, iso, ev;
		std::string path;
	};
	// Columns that a type doesn't use hold 0 and aren't compared. Without values, linear gives a
	// scale of 0 but Reinhard its 1.4, 1.7 and 7; the unknown choice 99 counts as Reinhard and
	// still reads the tag's values.
	const Case cases[] = {
		{ TONE_LINEAR, true, 1000, 2.5, 0, 0, 0, 0, 0, "" },
		{ TONE_LINEAR, false, 1000, 0, 0, 0, 0, 0, 0, "" },
		{ TONE_FILMIC, true, 1003, 2.5, 0, 0, 0, 0, 0, "" },
		{ TONE_REINHARD, true, 1001, 0, 2.5, 3.5, 4.5, 0, 0, "" },
		{ TONE_REINHARD, false, 1001, 0, 1.4, 1.7, 7, 0, 0, "" },
		{ 99, true, 1001, 0, 2.5, 3.5, 4.5, 0, 0, "" },
		{ TONE_CAMERA, true, 1002, 0, 0, 0, 0, 800, -1.5, "data/camera_response_functions/Advantix-200CD.txt" },
		{ TONE_CAMERA, false, 1002, 0, 0, 0, 0, 200, 0, "data/camera_response_functions/Advantix-100CD.txt" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.choice) + (c.filled ? " filled" : " empty"));
		// Clearing the tags makes tag() add a new one, so values of a filled case can't leak into
		// an empty one.
		camera->tags.clear();
		tag().set(TONE_MAPPER, c.choice);
		if(c.filled)
		{
			// One parameter serves as the linear and filmic scale and as Reinhard's pre-scale, so
			// 2.5 is expected in both columns.
			tag().set(REINHARD_PRE_SCALE, 2.5);
			tag().set(REINHARD_POST_SCALE, 3.5);
			tag().set(REINHARD_BURN, 4.5);
			tag().set(FILM_ISO, 800.0);
			tag().set(EV_ADJUST, -1.5);
			tag().set(RESPONSE_FUNCTION, (int64_t)1);
		}
		Veltra::SceneNodeTonemapping t;
		exportToneMapping(t, &document);
		EXPECT_EQ(t.tonemap_type, c.type);
		if(c.type == 1000 || c.type == 1003)
		{
			EXPECT_EQ(t.scale, c.scale);
		}
		if(c.type == 1001)
		{
			EXPECT_EQ(t.pre_scale, c.pre);
			EXPECT_EQ(t.post_scale, c.post);
			EXPECT_EQ(t.burn, c.burn);
		}
		if(c.type == 1002)
		{
			EXPECT_EQ(t.film_iso, c.iso);
			EXPECT_EQ(t.ev_adjust, c.ev);
			EXPECT_EQ(t.response_function_path.str(), c.path);
		}
	}
	// An index outside the list names the first.
	for(int64_t index : { (int64_t)-1, (int64_t)58, (int64_t)1000 })
	{
		// The last case left a tag with the camera choice, which is why the path is still written.
		// The indexes are just below the list, just past its last entry, 57, and far outside.
		tag().set(RESPONSE_FUNCTION, index);
		Veltra::SceneNodeTonemapping t;
		exportToneMapping(t, &document);
		EXPECT_EQ(t.response_function_path.str(), "data/camera_response_functions/Advantix-100CD.txt");
	}
}

TEST(CameraResponseFunctions, EveryPathNamesAFileTheToneMapperReads)
{
	ASSERT_EQ(responseFunctionNames.size(), 58u);
	// The tag stores an index, so the order of the names matters: these two entries would reveal a
	// shift in the middle or at the end of the list.
	EXPECT_STREQ(responseFunctionNames[28], "dscs315.txt");
	EXPECT_STREQ(responseFunctionNames[57], "Portra-800CD.txt");
	for(int i = 0; i < NUM_RESPONSE_FUNCTIONS; ++i)
	{
		const std::string path = std::string(VELTRA_BIN_DIR) + "/" + responseFunctionPath(i);
		SCOPED_TRACE(path);
		// A missing file ends the test here, before the tone mapper tries to read it.
		ASSERT_TRUE(std::filesystem::exists(path));
		const CameraToneMapper mapper(0.0, 200.0, path);
		for(int c = 0; c < 3; ++c)
		{
			// Each of the three curves must run from 0 to 1 and rise strictly, so even two equal
			// neighbouring values fail.
			const float* curve = mapper.getCurve(c);
			EXPECT_NEAR(curve[0], 0.f, 1e-6);
			EXPECT_NEAR(curve[CameraToneMapper::CURVE_SIZE - 1], 1.f, 1e-4);
			for(int j = 1; j < CameraToneMapper::CURVE_SIZE; ++j)
				EXPECT_GT(curve[j], curve[j - 1]);
		}
	}
}

} // namespace
