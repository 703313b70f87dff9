/*
 * Checks what SceneLoader::loadCamera builds from a camera node and the render settings, and the
 * text it throws when it refuses one. Tests start from a node made by cameraWithKeyframe and
 * change the few fields they are about. CameraLoad wraps the loader's fixture, so that load gives
 * back the camera and failure gives back the message of a SceneLoaderExcep. Camera kinds are told
 * apart by dynamic_cast, and sizes are compared with values worked out again in the test. A Sobol
 * table shared by the whole run has to be in place before the first thin lens is built.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/camera/Aperture.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "sdk/ApertureShape.h"
#include "core/SobolDirectionNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// A node with one default keyframe, because the loader refuses a camera without any. The type is a
// plain integer so that tests can also pass values that name no kind, such as 3.
Reference<Veltra::SceneNodeCamera> cameraWithKeyframe(int32_t type)
{
	Reference<Veltra::SceneNodeCamera> c = new Veltra::SceneNodeCamera();
	c->camera_type = type;
	c->keyframes.push_back(Veltra::KeyFrame());
	return c;
}

RendererSettings imageSettings(int width, int height, int super_sample_factor)
{
	RendererSettings s;
	s.width = width;
	s.height = height;
	s.super_sample_factor = super_sample_factor;
	return s;
}

// The thin lens's vignetting normalisation draws Sobol points.
class SobolTable : public ::testing::Environment
{
public:
	void SetUp() override { SobolDirectionNumbers::loadGlobal("."); }
	void TearDown() override { SobolDirectionNumbers::freeGlobal(); }
};
// Registering in a namespace-scope initialiser puts the environment in place before main runs the
// tests. Google Test takes ownership of the object, so nothing here deletes it; the pointer only
// gives the initialiser something to assign to.
const ::testing::Environment* const sobol_table = ::testing::AddGlobalTestEnvironment(new SobolTable());

// One loader with its context and task manager. The failure tables make a new one for each row, so
// no loader state carries over from an earlier refusal.
struct CameraLoad
{
	Fixture f;

	Reference<Camera> load(Veltra::SceneNode* node, const RendererSettings& settings = imageSettings(600, 450, 2))
	{
		return f.loader.loadCamera(node, settings, f.context.data_dir, f.task_manager);
	}
	// Runs load and hands back the text of the SceneLoaderExcep it throws. When nothing is thrown
	// the result is TestUtils::no_exception, so a load that wrongly succeeds shows up as a text
	// mismatch.
	std::string failure(Veltra::SceneNode* node, const RendererSettings& settings = imageSettings(600, 450, 2))
	{
		return TestUtils::messageOf<SceneLoaderExcep>([&] { load(node, settings); });
	}
};

} // namespace


// The sensor height follows the aspect ratio; each extended size adds the 4-pixel margin on
// both sides of its own axis; the super-sampling factor changes nothing.
TEST(SceneLoaderCamera, SensorSizesFollowTheImageAndIgnoreTheSuperSamplingFactor)
{
	struct Case
	{
		int width, height;
	};
	// Landscape, portrait and a single pixel. At 1 by 1 the margin dominates: the extended width
	// is 0.036 * 9 / 1 = 0.324, nine times the base width.
	const Case cases[] = { { 600, 450 }, { 1920, 1080 }, { 301, 1000 }, { 1, 1 } };
	CameraLoad l;
	const double w = 0.036;
	for(const Case& c : cases)
	{
		// For 1920 by 1080, h is 0.036 * 1080 / 1920 = 0.02025; the extended sizes are 0.036 *
		// 1928 / 1920 = 0.03615 and 0.02025 * 1088 / 1080 = 0.0204. The 8 is the margin of both
		// sides together.
		const double h = w * c.height / c.width;
		const double ext_w = w * (c.width + 8.0) / c.width, ext_h = h * (c.height + 8.0) / c.height;
		float first_w = 0, first_h = 0;
		for(int S : { 1, 2, 3, 9 })
		{
			Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(Veltra::SceneNodeCamera::CameraType_ThinLensPerspective);
			const Reference<Camera> cam = l.load(node.getPointer(), imageSettings(c.width, c.height, S));
			const ThinLensCamera* thin = dynamic_cast<const ThinLensCamera*>(cam.getPointer());
			ASSERT_NE(thin, nullptr);
			// The base sizes are held to 1e-15, which takes double precision, while the extended
			// sizes get 1e-8, room for the rounding of a float.
			EXPECT_NEAR(thin->baseSensorWidth, w, 1e-15) << c.width;
			EXPECT_NEAR(thin->baseSensorHeight, h, 1e-15) << c.width << "x" << c.height;
			EXPECT_NEAR(thin->sensorWidth, ext_w, 1e-8) << c.width << " S " << S;
			EXPECT_NEAR(thin->sensorHeight, ext_h, 1e-8) << c.height << " S " << S;
			// The run at factor 1 sets the reference and the other factors must match it exactly,
			// so even a rounding difference caused by the factor would fail.
			if(S == 1)
			{
				first_w = thin->sensorWidth;
				first_h = thin->sensorHeight;
			}
			EXPECT_EQ(thin->sensorWidth, first_w);
			EXPECT_EQ(thin->sensorHeight, first_h);

			node->camera_type = Veltra::SceneNodeCamera::CameraType_Orthographic;
			const Reference<Camera> ortho_ref = l.load(node.getPointer(), imageSettings(c.width, c.height, S));
			const OrthographicCamera* ortho = dynamic_cast<const OrthographicCamera*>(ortho_ref.getPointer());
			ASSERT_NE(ortho, nullptr);
			EXPECT_NEAR(ortho->sensorWidth, ext_w, 1e-8);
			EXPECT_NEAR(ortho->sensorHeight, ext_h, 1e-8);
		}
	}

	// The values of the worked example.
	Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
	const Reference<Camera> cam = l.load(node.getPointer(), imageSettings(600, 450, 5));
	const ThinLensCamera& thin = dynamic_cast<const ThinLensCamera&>(*cam);
	EXPECT_NEAR(thin.baseSensorHeight, 0.027, 1e-15);
	EXPECT_NEAR(thin.sensorWidth, 0.03648, 1e-8);
	EXPECT_NEAR(thin.sensorHeight, 0.02748, 1e-8);
}


// Lens values that a thin-lens camera refuses do not matter to the other kinds; each kind
// builds its own class, and non-unit vectors arrive normalised.
TEST(SceneLoaderCamera, EachTypeBuildsItsClassWithUnitVectors)
{
	CameraLoad l;
	for(int32_t type : { 0, 1, 2 })
	{
		Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(type);
		// (3, 3, 0) has length sqrt(18), so its unit vector is (sqrt(0.5), sqrt(0.5), 0), the
		// direction checked below. The 7 likewise makes the up vector longer than a unit vector.
		node->forwards[0] = 3;
		node->forwards[1] = 3;
		node->forwards[2] = 0;
		node->up[2] = 7;
		node->exposure_duration = 0.25;
		if(type != 0)
		{
			node->aperture_radius = -1;
			node->focus_distance = -2;
			node->lens_sensor_dist = 0;
			node->autofocus = true;
			node->lens_shift_up_distance = 5;
		}
		const Reference<Camera> cam = l.load(node.getPointer(), imageSettings(640, 480, 3));
		ASSERT_TRUE(cam.nonNull()) << type;
		EXPECT_EQ(cam->cameraType, type);
		EXPECT_FLOAT_EQ(cam->getExposureDuration(), 0.25f) << type;
		switch(type)
		{
		case 0: EXPECT_NE(dynamic_cast<const ThinLensCamera*>(cam.getPointer()), nullptr); break;
		case 1: EXPECT_NE(dynamic_cast<const OrthographicCamera*>(cam.getPointer()), nullptr); break;
		default:
		{
			const SphericalCamera* sph = dynamic_cast<const SphericalCamera*>(cam.getPointer());
			ASSERT_NE(sph, nullptr);
			// A spherical camera takes its image size in super-sampled pixels, 3 * 640 = 1920 by 3
			// * 480 = 1440, unlike the sensor sizes of the other kinds.
			EXPECT_EQ(sph->imageWidth, 3.f * 640);
			EXPECT_EQ(sph->imageHeight, 3.f * 480);
		}
		}
		if(type != 2) // the panorama looks along the forwards azimuth only
		{
			Vec4f fwd;
			cam->getForwardsDir(fwd, 0.f);
			EXPECT_NEAR(fwd[0], std::sqrt(0.5f), 1e-6f) << type;
			EXPECT_NEAR(fwd[1], std::sqrt(0.5f), 1e-6f) << type;
			EXPECT_NEAR(fwd[2], 0.f, 1e-6f) << type;
		}
	}

	// The thin lens reads the node's lens values.
	Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
	node->aperture_radius = 0.01;
	node->focus_distance = 3;
	node->lens_shift_right_distance = 0.002;
	node->autofocus = false;
	const Reference<Camera> cam = l.load(node.getPointer());
	const ThinLensCamera& thin = dynamic_cast<const ThinLensCamera&>(*cam);
	EXPECT_FLOAT_EQ(thin.lensRadius, 0.01f);
	EXPECT_FLOAT_EQ(thin.focusDistance, 3.f);
	EXPECT_FLOAT_EQ(thin.lensShiftRight, 0.002f);
	EXPECT_FALSE(thin.isAutoFocus());
}


// Without an aperture shape the camera gets a circular aperture with the circular shape's hash.
TEST(SceneLoaderCamera, ApertureCarriesTheShapeHash)
{
	CameraLoad l;
	const Reference<Veltra::ApertureShape> circular = new Veltra::ApertureCircular();
	Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
	// The first pass uses the shape a new node comes with, which must hash like a circular one
	// too. The second clears it, and the node stays without a shape from then on.
	for(bool with_shape : { true, false })
	{
		if(!with_shape)
			node->aperture_shape = Veltra::ApertureShapeRef();
		const Reference<Camera> cam = l.load(node.getPointer());
		ASSERT_NE(cam->getAperture(), nullptr);
		EXPECT_NE(dynamic_cast<const CircularAperture*>(cam->getAperture()), nullptr);
		EXPECT_EQ(cam->getAperture()->shapeHash, circular->getHash()) << with_shape;
	}
}


// Each failure gives its text; of two at once the earlier check wins.
TEST(SceneLoaderCamera, FailuresComeInTheirOrder)
{
	struct Case
	{
		const char* name;
		std::function<void(Veltra::SceneNodeCamera&, RendererSettings&)> change;
		std::string message;
	};
	// Each change is applied to a node and settings that load as they are. The rows with two
	// faults fix the order: missing keyframes are reported before a zero width, and a zero width
	// before an unknown type.
	const std::vector<Case> cases = {
		{ "no keyframes", [](Veltra::SceneNodeCamera& c, RendererSettings&) { c.keyframes.clear(); }, "Camera has no keyframes" },
		{ "no keyframes and no width", [](Veltra::SceneNodeCamera& c, RendererSettings& s) { c.keyframes.clear(); s.width = 0; },
			"Camera has no keyframes" },
		{ "zero width", [](Veltra::SceneNodeCamera&, RendererSettings& s) { s.width = 0; }, "aspect_ratio must be > 0.0" },
		{ "negative height", [](Veltra::SceneNodeCamera&, RendererSettings& s) { s.height = -3; }, "aspect_ratio must be > 0.0" },
		{ "width and type", [](Veltra::SceneNodeCamera& c, RendererSettings& s) { s.width = 0; c.camera_type = 3; },
			"aspect_ratio must be > 0.0" },
		{ "focus distance", [](Veltra::SceneNodeCamera& c, RendererSettings&) { c.focus_distance = 0; }, "focus_distance must be > 0.0" },
		{ "exposure", [](Veltra::SceneNodeCamera& c, RendererSettings&) { c.exposure_duration = 0; }, "exposure_duration must be > 0.0" },
		{ "type 3", [](Veltra::SceneNodeCamera& c, RendererSettings&) { c.camera_type = 3; }, "Invalid camera type." },
		{ "type -1", [](Veltra::SceneNodeCamera& c, RendererSettings&) { c.camera_type = -1; }, "Invalid camera type." },
	};
	for(const Case& c : cases)
	{
		CameraLoad l;
		Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
		RendererSettings settings = imageSettings(600, 450, 2);
		c.change(*node, settings);
		EXPECT_EQ(l.failure(node.getPointer(), settings), c.message) << c.name;
	}

	CameraLoad l;
	EXPECT_EQ(l.failure(nullptr), "Invalid or missing camera.");

	// An obstacle map that cannot be read fails before the camera type is looked at.
	Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(3);
	// The node has both faults, an unreadable map and the unknown type 3. The text depends on how
	// the image fails to load, so the test only rules out an empty text, the type's message and a
	// load that succeeds.
	node->obstacle_map = "no_such_obstacle_map.png";
	const std::string message = l.failure(node.getPointer());
	EXPECT_FALSE(message.empty());
	EXPECT_NE(message, "Invalid camera type.");
	EXPECT_NE(message, TestUtils::no_exception);
}


// A scene from outside may use an obstacle map of its own folder or data/ only.
TEST(SceneLoaderCamera, ConfinedScenesReadOnlyTheirOwnObstacleMaps)
{
	TestUtils::TempDir scene_dir, elsewhere;
	writePNG(scene_dir.file("inside.png"), 8, 8, { 255 });
	writePNG(elsewhere.file("outside.png"), 8, 8, { 255 });
	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = scene_dir.path();
	rules.data_dir = testDataDir();

	CameraLoad l;
	Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
	// Calls the loader directly because CameraLoad::load has no parameter for the path rules. The
	// lambda captures by reference, so each call sees the current obstacle_map and rules.
	const auto load = [&] { return l.f.loader.loadCamera(node.getPointer(), imageSettings(600, 450, 2), l.f.context.data_dir, l.f.task_manager, rules); };
	// A relative name is looked up in the scene's folder, while the outside file below is named by
	// its full path.
	node->obstacle_map = "inside.png";
	EXPECT_TRUE(load().nonNull());
	node->obstacle_map = elsewhere.file("outside.png");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { load(); }),
		"Refusing to read '" + elsewhere.file("outside.png") + "': it lies outside the scene's directory and data/.");
	rules.confined = false;
	EXPECT_TRUE(load().nonNull());
}


// Values past what single-precision rays can hold, or past any physical camera, are refused
// naming the field; values at the limits load. Lens values do not matter to the other kinds.
TEST(SceneLoaderCamera, FieldsOutOfRangeAreRefused)
{
	struct Case
	{
		const char* name;
		std::function<void(Veltra::SceneNodeCamera&)> change;
		std::string message; // empty: loads
	};
	// Rows change a thin lens unless they set camera_type themselves. The limits are inclusive:
	// -1e15 loads. 1e20 is refused although a float can hold it; its square, 1e40, is past the
	// largest float, about 3.4e38. The expected texts also pin how numbers are printed, 1e20 in
	// plain digits and 1e30 with an exponent.
	const std::vector<Case> cases = {
		{ "position at the limit", [](Veltra::SceneNodeCamera& c) { c.keyframes[0].pos[2] = -1e15; }, "" },
		{ "position past it", [](Veltra::SceneNodeCamera& c) { c.keyframes[0].pos[0] = 1e20; },
			"Camera position (100000000000000000000, 0, 0) is outside the supported scene extent (coordinates within +-1e15)." },
		{ "aperture", [](Veltra::SceneNodeCamera& c) { c.aperture_radius = 1e30; }, "Camera aperture_radius is 1e30; it must be at most 1000." },
		{ "lens shift", [](Veltra::SceneNodeCamera& c) { c.lens_shift_right_distance = -1e39; },
			"Camera lens_shift_right_distance is -1e39; it must be between -1000 and 1000." },
		{ "focus", [](Veltra::SceneNodeCamera& c) { c.focus_distance = 1e20; }, "Camera focus_distance is 100000000000000000000; it must be at most 1e15." },
		{ "sensor distance tiny", [](Veltra::SceneNodeCamera& c) { c.lens_sensor_dist = 1e-30; },
			"Camera lens_sensor_dist is 1e-30; it must be between 1e-6 and 1000." },
		{ "sensor width 0", [](Veltra::SceneNodeCamera& c) { c.sensor_width = 0; }, "sensor_width must be > 0.0" },
		{ "sensor width huge", [](Veltra::SceneNodeCamera& c) { c.sensor_width = 5000; }, "Camera sensor_width is 5000; it must be at most 1000." },
		{ "no up", [](Veltra::SceneNodeCamera& c) { c.up[0] = c.up[1] = c.up[2] = 0; }, "Camera up vector (0, 0, 0) has no direction." },
		{ "lens radius 0 keeps its text", [](Veltra::SceneNodeCamera& c) { c.aperture_radius = 0; }, "lens_radius must be > 0.0" },
		{ "orthographic lens values", [](Veltra::SceneNodeCamera& c) { c.camera_type = 1; c.aperture_radius = 1e30; c.sensor_width = 5000; }, "" },
		{ "spherical sensor", [](Veltra::SceneNodeCamera& c) { c.camera_type = 2; c.sensor_width = -1; }, "" },
	};
	for(const Case& c : cases)
	{
		CameraLoad l;
		Reference<Veltra::SceneNodeCamera> node = cameraWithKeyframe(0);
		c.change(*node);
		if(c.message.empty())
			EXPECT_NO_THROW(l.load(node.getPointer())) << c.name;
		else
			EXPECT_EQ(l.failure(node.getPointer()), c.message) << c.name;
	}
}
