/*
 * Checks the thin-lens camera against geometry worked out separately in the test. A fixture turns
 * a plain set of lens numbers into a camera and supplies the matching Frame, so that points and
 * directions can be compared in world or camera space, where x is right, y is forwards and z is
 * up. Most tests sample a ray and then intersect it with the plane of focus, invert it back to the
 * sensor or check its weights. The Sobol tables are global and are loaded before the first test of
 * the suite and freed after the last.
 */
#include "render/camera/ThinLensCamera.h"

#include "render/camera/Aperture.h"
#include "render/camera/CameraExcep.h"
#include "render/camera/CameraTestUtils.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SobolSequence.h"
#include "core/SpectralVector.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace CameraTestUtils;

namespace
{

const double PI = 3.14159265358979323846;

// A 36 x 24 mm sensor behind a 50 mm lens of radius 1 cm focused at 2 m, for a 360 x 240
// pixel image; the current sensor covers the buffer's 4-pixel margin.
struct Lens
{
	double r = 0.01, f = 2.0, d = 0.05, exposure = 1.0 / 60;
	double base_w = 0.036, base_h = 0.024;
	// The buffer is 360 + 2 * 4 = 368 by 240 + 2 * 4 = 248 pixels, so at an unchanged pixel size
	// the sensor grows to 0.0368 x 0.0248 m.
	double w = 0.036 * 368 / 360, h = 0.024 * 248 / 240;
	double shift_up = 0, shift_right = 0;
};

class ThinLensCameraTest : public ::testing::Test
{
protected:
	// The path is relative, so the tests depend on the directory they are started in.
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	ThinLensCameraTest()
	{
		// The two vectors are deliberately not perpendicular: (1, 2, 0.5) . (0, 0.3, 1) = 1.1. The
		// camera and frameOf must therefore derive the same orthogonal basis from them, or the
		// comparisons in camera space fail.
		unit(fwd, 1, 2, 0.5);
		unit(up, 0, 0.3, 1);
		circular = new CircularAperture(Reference<Map2D>(), task_manager);
	}

	Reference<ThinLensCamera> make(const Lens& l, const std::vector<TransformKeyframe>& keyframes, const ApertureRef& aperture,
		const std::string& preview_dir = "", bool write_preview = false)
	{
		// The aperture goes in by address because the parameter is optional: init takes a null
		// pointer there to mean that the current aperture stays.
		return new ThinLensCamera(keyframes, up, fwd, l.r, l.f, l.base_w, l.base_h, l.w, l.h, l.d, 0, l.exposure, &aperture,
			preview_dir, l.shift_up, l.shift_right, write_preview);
	}

	Reference<ThinLensCamera> make(const Lens& l) { return make(l, staticKeyframes(pos), circular); }

	// Valid only for cameras that stand still at pos; for an animated path the pose depends on the
	// time.
	Frame frame() const { return frameOf(up, fwd, pos); }

	// The camera-space focus point of the sensor sample (u, v), computed from the lens model.
	static Vec4f expectedFocusPoint(const Lens& l, const Vec2f& uv)
	{
		// The shift moves the lens centre within the lens plane y = 0; the sensor stays centred on
		// the axis behind it.
		const Vec4f C((float)l.shift_right, 0, (float)l.shift_up, 1);
		// x falls as u rises and z rises with v, which is the inverted image on the sensor. For
		// (0, 0) and the default lens S = (0.0184, -0.05, -0.0124).
		const Vec4f S((float)((0.5 - uv.x) * l.w), (float)-l.d, (float)((uv.y - 0.5) * l.h), 1);
		// By similar triangles the undeflected ray through the lens centre reaches the plane of
		// focus after f / d further lengths of C - S. With f / d = 40 the sample (0, 0) gives
		// (-0.736, 2, 0.496). C - S has w = 0, so the result is still a point.
		return C + (C - S) * (float)(l.f / l.d);
	}

	// Declared before circular, so it is destroyed after the aperture that was built with it.
	Veltra::TaskManager task_manager{2};
	double fwd[3], up[3];
	Vec4f pos{1, -2, 3, 1};
	ApertureRef circular;
};

// Calls init on a camera that already exists and returns the text of the CameraExcep it throws.
// The null aperture keeps the camera's own one, and base and current sensor have the same size
// here.
std::string initMessage(ThinLensCamera& cam, const std::vector<TransformKeyframe>& keyframes, const double up[3],
	const double fwd[3], double r, double f, double d, double exposure)
{
	return TestUtils::messageOf<CameraExcep>([&] {
		cam.init(keyframes, up, fwd, r, f, 0.036, 0.024, 0.036, 0.024, d, exposure, nullptr, 0, 0);
	});
}

} // namespace


TEST_F(ThinLensCameraTest, ChecksRunInOrderWithTheirTexts)
{
	Reference<ThinLensCamera> cam = make(Lens());
	const auto keys = staticKeyframes(pos);
	struct Case { double r, f, d, exposure; const char* message; };
	// Rows with several bad values fix the order of the checks. With everything 0 the radius is
	// reported; with a good radius the focus distance comes next, then the sensor distance, then
	// the exposure. The -1 rows show that negative values fail like 0.
	const Case cases[] = {
		{ 0, 2, 0.05, 1, "lens_radius must be > 0.0" },
		{ 0, 0, 0, 0, "lens_radius must be > 0.0" },
		{ 0.01, -1, 0.05, 1, "focus_distance must be > 0.0" },
		{ 0.01, 0, 0, 0, "focus_distance must be > 0.0" },
		{ 0.01, 2, 0, 0, "sensor_to_lens_dist must be > 0.0" },
		{ 0.01, 2, 0.05, 0, "exposure_duration must be > 0.0" },
		{ 0.01, 2, 0.05, -1, "exposure_duration must be > 0.0" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(initMessage(*cam, keys, up, fwd, c.r, c.f, c.d, c.exposure), c.message) << c.r << " " << c.f << " " << c.d;

	// The parameter checks come before the base: a bad lens radius wins over a parallel up.
	EXPECT_EQ(initMessage(*cam, keys, fwd, fwd, 0, 2, 0.05, 1), "lens_radius must be > 0.0");
	// With valid numbers the same parallel vectors get through to the basis check, which shows
	// that the call above was stopped earlier.
	EXPECT_EQ(initMessage(*cam, keys, fwd, fwd, 0.01, 2, 0.05, 1), "up vector must not be parallel to forwards vector");

	// Transform-path failures keep their text.
	std::vector<TransformKeyframe> late = animatedKeyframes();
	// A path has to be defined from time 0 on, so moving its first key to 0.5 must be refused.
	late[0].time = 0.5f;
	EXPECT_EQ(initMessage(*cam, late, up, fwd, 0.01, 2, 0.05, 1), "First frame must have time <= 0.0");
}


TEST_F(ThinLensCameraTest, CentreRayRunsAlongForwardsAndTheImageIsInverted)
{
	const Lens l;
	Reference<ThinLensCamera> cam = make(l);
	const Frame fr = frame();

	CameraRaySample s;
	// After the two samples and the time come the switch for full importance, the factor on the
	// sensor density (1 for the whole sensor) and the switch for vignetting. The lens sample (0.5,
	// 0.5) is the centre of the lens.
	cam->sampleRay(s, Vec2f(0.5f, 0.5f), Vec2f(0.5f, 0.5f), 0.f, true, 1.f, false);
	EXPECT_LT(maxAbsDiff(s.rayDir, fr.fwd), 1e-6f);
	// Positions get a looser bound than unit directions: near 3 neighbouring floats are already
	// about 2.4e-7 apart, and the transform adds its own rounding.
	EXPECT_LT(maxAbsDiff(s.rayOrigin, fr.pos), 1e-5f);
	EXPECT_LT(maxAbsDiff(s.forwardsWorld, fr.fwd), 1e-6f);
	// The exact w values matter: a matrix with a translation must move points (w = 1) but not
	// directions (w = 0).
	EXPECT_EQ(s.rayDir.w, 0.f);
	EXPECT_EQ(s.rayOrigin.w, 1.f);

	// Top-left of the image: the sensor point lies right and down, the ray goes left and up.
	cam->sampleRay(s, Vec2f(0, 0), Vec2f(0.5f, 0.5f), 0.f, true, 1.f, false);
	const Vec4f S = fr.toCamera(s.sensorPos);
	EXPECT_NEAR(S.x, l.w / 2, 1e-5);
	EXPECT_NEAR(S.y, -l.d, 1e-5);
	EXPECT_NEAR(S.z, -l.h / 2, 1e-5);
	EXPECT_LT(dot3(s.rayDir, fr.right), 0.f);
	EXPECT_GT(dot3(s.rayDir, fr.up), 0.f);
	EXPECT_NEAR(length(s.rayDir), 1.f, 1e-6f);

	Vec4f origin, dir;
	// The direct route must give the same ray as sampling the middle of the lens.
	cam->getRayThroughLensCentre(Vec2f(0, 0), 0.f, origin, dir);
	EXPECT_LT(maxAbsDiff(dir, s.rayDir), 1e-6f);
	EXPECT_LT(maxAbsDiff(origin, s.rayOrigin), 1e-6f);
}


TEST_F(ThinLensCameraTest, RaysOfOneSensorPointMeetOnThePlaneOfFocus)
{
	Lens plain, shifted;
	shifted.shift_up = 0.004;
	shifted.shift_right = -0.003;
	const Frame fr = frame();
	// A fixed seed keeps the samples, and so any failure, repeatable.
	PCG32 rng(17);
	for(const Lens& l : { plain, shifted })
	{
		Reference<ThinLensCamera> cam = make(l);
		for(int p = 0; p < 20; ++p)
		{
			const Vec2f uv(rng.unitRandom(), rng.unitRandom());
			// Computed once per sensor sample, outside the lens loop: all 20 lens points must send
			// their ray through this one point, which is what being in focus means.
			const Vec4f expected = fr.toWorld(expectedFocusPoint(l, uv));
			for(int k = 0; k < 20; ++k)
			{
				CameraRaySample s;
				cam->sampleRay(s, uv, Vec2f(rng.unitRandom(), rng.unitRandom()), 0.f, false, 1.f, false);
				// The plane of focus is perpendicular to forwards and f in front of the lens. Any
				// point on it will do to define it, so the one on the axis is used even for the
				// shifted lens.
				const Vec4f hit = hitPlane(s.rayOrigin, s.rayDir, fr.toWorld(Vec4f(0, (float)l.f, 0, 1)), fr.fwd);
				EXPECT_LT(maxAbsDiff(hit, expected), 2e-5f);
				// The lens point lies on the lens disk around the shifted centre.
				const Vec4f L = fr.toCamera(s.rayOrigin);
				EXPECT_NEAR(L.y, 0, 1e-5);
				// The distance is measured from the shifted centre, and the small factor leaves
				// room for rounding at the rim.
				EXPECT_LE(std::hypot(L.x - l.shift_right, L.z - l.shift_up), l.r * (1 + 1e-4));
			}
		}
	}

	// A new focus distance moves the meeting point to the new plane.
	Lens refocused = plain;
	// This copy only feeds the expected value. The camera is built with f = 2 and changed by the
	// setter, so a value still derived from the old distance would show up here.
	refocused.f = 5;
	Reference<ThinLensCamera> cam = make(plain);
	cam->setFocusDistance(5);
	const Vec2f uv(0.2f, 0.7f);
	const Vec4f expected = fr.toWorld(expectedFocusPoint(refocused, uv));
	for(int k = 0; k < 10; ++k)
	{
		CameraRaySample s;
		cam->sampleRay(s, uv, Vec2f(rng.unitRandom(), rng.unitRandom()), 0.f, false, 1.f, false);
		// f / d is now 100 instead of 40, which magnifies rounding errors on the sensor, hence the
		// wider bound.
		EXPECT_LT(maxAbsDiff(hitPlane(s.rayOrigin, s.rayDir, fr.toWorld(Vec4f(0, 5, 0, 1)), fr.fwd), expected), 5e-5f);
	}
}


TEST_F(ThinLensCameraTest, LensShiftMovesTheFocusPointsNotTheSensor)
{
	Lens plain, shifted;
	shifted.shift_up = 0.005;
	shifted.shift_right = 0.002;
	Reference<ThinLensCamera> a = make(plain), b = make(shifted);
	const Frame fr = frame();

	const Vec2f uv(0.3f, 0.8f);
	CameraRaySample sa, sb;
	// Both cameras get the same sensor and lens samples, so any difference between the rays comes
	// from the shift alone.
	a->sampleRay(sa, uv, Vec2f(0.5f, 0.5f), 0.f, false, 1.f, false);
	b->sampleRay(sb, uv, Vec2f(0.5f, 0.5f), 0.f, false, 1.f, false);
	EXPECT_LT(maxAbsDiff(sa.sensorPos, sb.sensorPos), 1e-6f);

	// The lens centre moves by the shift, the focus point by the shift times (1 + f / d).
	const Vec4f plane = fr.toWorld(Vec4f(0, (float)plain.f, 0, 1));
	const Vec4f pa = fr.toCamera(hitPlane(sa.rayOrigin, sa.rayDir, plane, fr.fwd));
	const Vec4f pb = fr.toCamera(hitPlane(sb.rayOrigin, sb.rayDir, plane, fr.fwd));
	// Rearranging the focus point gives C (1 + f / d) - S f / d, so a shift of C is multiplied by
	// 1 + 2 / 0.05 = 41. The 0.002 to the right becomes 0.082 and the 0.005 upwards becomes 0.205.
	const double k = 1 + plain.f / plain.d;
	EXPECT_NEAR(pb.x - pa.x, shifted.shift_right * k, 1e-4);
	EXPECT_NEAR(pb.z - pa.z, shifted.shift_up * k, 1e-4);
	const Vec4f lb = fr.toCamera(sb.rayOrigin);
	EXPECT_NEAR(lb.x, shifted.shift_right, 1e-5);
	EXPECT_NEAR(lb.z, shifted.shift_up, 1e-5);
}


// Round trip: a ray is sampled from a known sensor point, turned round and sent back in, and must
// land on the point it came from. This ties getSensorPosForIncomingRay to sampleRay, so a change
// to the sensor mapping in one has to be made in the other.
TEST_F(ThinLensCameraTest, IncomingRayGivesBackTheSensorSampleThatMadeIt)
{
	Lens plain, shifted;
	shifted.shift_up = -0.004;
	shifted.shift_right = 0.006;
	struct Case { Lens lens; std::vector<TransformKeyframe> keys; const char* name; };
	const Case cases[] = {
		{ plain, staticKeyframes(pos), "static" },
		{ shifted, staticKeyframes(pos), "shifted" },
		{ shifted, animatedKeyframes(), "animated" },
	};
	PCG32 rng(23);
	for(const Case& c : cases)
	{
		Reference<ThinLensCamera> cam = make(c.lens, c.keys, circular);
		// A single keyframe must be recognised as a static path, so the animated case really
		// covers the moving one.
		EXPECT_EQ(cam->transformPath.isStatic, c.keys.size() == 1) << c.name;
		for(int i = 0; i < 200; ++i)
		{
			const Vec2f uv(rng.unitRandom(), rng.unitRandom());
			const float time = rng.unitRandom();
			CameraRaySample s;
			cam->sampleRay(s, uv, Vec2f(rng.unitRandom(), rng.unitRandom()), time, true, 1.f, true);

			Vec2f back;
			Vec4f S_cs;
			// Light arrives against the direction in which the ray was traced, hence the minus
			// sign. The time must be the one used for sampling, or the animated camera would have
			// moved in between.
			cam->getSensorPosForIncomingRay(s.rayOrigin, -s.rayDir, time, back, S_cs);
			EXPECT_NEAR(back.x, uv.x, 1e-4) << c.name;
			EXPECT_NEAR(back.y, uv.y, 1e-4) << c.name;
			Vec4f S_expected;
			cam->getSensorPosCameraSpace(uv, S_expected);
			EXPECT_LT(maxAbsDiff(S_cs, S_expected), 1e-5f) << c.name;

			// Light travelling forwards, or across the lens plane, comes from behind.
			Vec4f F;
			cam->getForwardsDir(F, time);
			// Reset to a valid sample, so that the (-1, -1) expected below must have been written
			// by the call.
			back = Vec2f(0, 0);
			cam->getSensorPosForIncomingRay(s.rayOrigin, F, time, back, S_cs);
			EXPECT_EQ(back, Vec2f(-1, -1)) << c.name;
		}
	}

	Reference<ThinLensCamera> cam = make(plain);
	const Frame fr = frame();
	Vec2f back(0, 0);
	Vec4f S_cs;
	// This direction has no forwards component, so it runs parallel to the sensor and can never
	// reach it. The call must report a miss.
	cam->getSensorPosForIncomingRay(fr.pos, fr.right, 0.f, back, S_cs);
	EXPECT_EQ(back, Vec2f(-1, -1));
}


TEST_F(ThinLensCameraTest, ImportanceWithoutFullImportanceIsTheSameEverywhere)
{
	const Lens l;
	Reference<ThinLensCamera> cam = make(l);
	// Sampling a quarter of the area makes the density four times as high, so the importance is
	// divided by 4 to compensate.
	const float c = 4.f; // the caller samples a quarter of the sensor
	// K E (lens area) / (d^2 c) with the lens area pi r^2 and full transmission.
	const double expected = ThinLensCamera::IMPORTANCE_CONSTANT * l.exposure * PI * l.r * l.r / (l.d * l.d * c);
	PCG32 rng(5);
	for(int i = 0; i < 100; ++i)
	{
		CameraRaySample s;
		cam->sampleRay(s, Vec2f(rng.unitRandom(), rng.unitRandom()), Vec2f(rng.unitRandom(), rng.unitRandom()), 0.f, false, c, true);
		EXPECT_NEAR(s.importance, expected, expected * 1e-5);
		// Vignetting is switched on, yet without full importance the weight is one constant for
		// the whole sensor instead of a table value.
		EXPECT_EQ(s.vignettingWeight, s.transmissionNorm);
		// The sensor area is 0.0368 * 0.0248 = 9.1264e-4, so the density is about 4383; the bound
		// of 1e-3 is tight for a float of that size.
		EXPECT_NEAR(s.sensorPdf, c / (l.w * l.h), 1e-3);
		EXPECT_NEAR(s.lensArea, PI * l.r * l.r, 1e-9);
		EXPECT_EQ(s.apertureTransmission, 1.f);
		EXPECT_FLOAT_EQ(s.importanceScale, cam->getImportanceScale());
		EXPECT_EQ(s.exposureDuration, (float)l.exposure);
		EXPECT_EQ(s.cameraMedia, &cam->cameraMedia);
	}
	// An unobstructed circle lets everything through, so there is nothing to make up for.
	EXPECT_NEAR(cam->transmissionNorm, 1.f, 1e-6f);

	// At the sensor centre through the lens centre both forms agree (D = d^2).
	CameraRaySample full, plain;
	// On the axis the ray meets sensor and lens at right angles, so the cosines are 1 and the
	// distance between the two points is just d.
	cam->sampleRay(full, Vec2f(0.5f, 0.5f), Vec2f(0.5f, 0.5f), 0.f, true, c, false);
	cam->sampleRay(plain, Vec2f(0.5f, 0.5f), Vec2f(0.5f, 0.5f), 0.f, false, c, false);
	EXPECT_NEAR(full.importance, plain.importance, plain.importance * 1e-5);
	EXPECT_EQ(full.vignettingWeight, 1.f); // vignetting off
}


// The weight must redistribute light without changing its mean over the lens. The mean is checked
// at the nodes of the lookup tables, with the samples the tables were made from, so that little
// but rounding separates it from 1.
TEST_F(ThinLensCameraTest, VignettingWeightAveragesToOneAtTheTablesGridPoints)
{
	// The mean over the normalisation's own lens samples: the first points of a 16-dimensional
	// Sobol sequence, their first two coordinates.
	auto meanWeight = [](const ThinLensCamera& cam, const Vec2f& uv)
	{
		// A fresh sequence per call starts again at the first point; carrying one on would average
		// over other samples than the normalisation did.
		SobolSequence sobol(16);
		float p[16];
		double sum = 0;
		for(int j = 0; j < ThinLensCamera::NUM_NORMALISATION_SAMPLES; ++j)
		{
			sobol.evalPoints(p);
			CameraRaySample s;
			// The table only comes into play with full importance and vignetting both on.
			cam.sampleRay(s, uv, Vec2f(p[0], p[1]), 0.f, true, 1.f, true);
			sum += s.vignettingWeight;
		}
		return sum / ThinLensCamera::NUM_NORMALISATION_SAMPLES;
	};

	// A plain circle without shift: the radial table, at sensor radii k R / 3.
	Lens l;
	Reference<ThinLensCamera> radial = make(l);
	ASSERT_TRUE(radial->radialVignetting);
	for(int k = 0; k < 4; ++k)
	{
		// The step is taken along v alone. The sensor is h high, so adding rho / h to v moves the
		// point exactly rho away from the axis.
		const float rho = (float)k * radial->maxSensorRadius / 3;
		EXPECT_NEAR(meanWeight(*radial, Vec2f(0.5f, 0.5f + rho / (float)l.h)), 1.0, 2e-3) << k;
	}
	// Off-axis points see less of the lens: the table rises towards the edge.
	EXPECT_GT(radial->radialVignettingTable[3], radial->radialVignettingTable[0]);

	// With shift, or with an obstacle map, the 4 x 4 table over (u, v).
	Lens shifted = l;
	// A shifted lens is no longer symmetric about the sensor's centre, so the radius alone cannot
	// describe the falloff.
	shifted.shift_up = 0.003;
	// A uniform map of 0.5 dims the lens evenly, which gives round numbers to check below.
	Reference<ImageMapFloat> half = new ImageMapFloat(16, 16, 1);
	for(size_t i = 0; i < half->numElements(); ++i)
		half->getData()[i] = 0.5f;
	const ApertureRef half_open = new CircularAperture(half, task_manager);
	const ApertureRef hexagon = new GeneratedAperture(6, 0.3, 1.0, 0.1, Reference<Map2D>(), task_manager);
	struct Case { Reference<ThinLensCamera> cam; const char* name; };
	const Case cases[] = {
		{ make(shifted), "shifted" },
		{ make(l, staticKeyframes(pos), half_open), "half open" },
		{ make(shifted, staticKeyframes(pos), hexagon), "hexagon" },
	};
	for(const Case& c : cases)
	{
		// Confirms that the case uses the two-dimensional table; its nodes lie at i / 3 and j / 3,
		// both ends included.
		ASSERT_FALSE(c.cam->radialVignetting) << c.name;
		for(int i = 0; i < 4; ++i)
			for(int j = 0; j < 4; ++j)
				EXPECT_NEAR(meanWeight(*c.cam, Vec2f(i * 0.33333334f, j * 0.33333334f)), 1.0, 2e-3) << c.name << " " << i << " " << j;
	}

	// Half the light through every lens point: the normalisation doubles.
	EXPECT_NEAR(cases[1].cam->transmissionNorm, 2.f, 1e-4f);
	CameraRaySample s;
	cases[1].cam->sampleRay(s, Vec2f(0.1f, 0.2f), Vec2f(0.3f, 0.4f), 0.f, false, 1.f, true);
	// The norm of 2 times the transmission of 0.5 gives 1, so on average the obstacle does not
	// darken the image.
	EXPECT_EQ(s.vignettingWeight, cases[1].cam->transmissionNorm);
	EXPECT_NEAR(s.apertureTransmission, 0.5f, 1e-5f);
}


TEST_F(ThinLensCameraTest, ReInitWithoutApertureKeepsTheVignettingData)
{
	Lens l;
	// The shift selects the two-dimensional table. The init below passes zero shifts, for which a
	// rebuild would choose the radial table, so a change would be noticed.
	l.shift_up = 0.002;
	Reference<ThinLensCamera> cam = make(l);
	const float norm = cam->transmissionNorm;
	const float v = cam->vignettingTable2D.evaluate(0.2f, 0.7f);
	// The null aperture leaves aperture, norm and tables as they were, while the new focus
	// distance of 3 proves that the call took effect.
	cam->init(staticKeyframes(pos), up, fwd, l.r, 3.0, l.base_w, l.base_h, l.w, l.h, l.d, l.exposure, nullptr, 0, 0);
	EXPECT_EQ(cam->getAperture(), circular.getPointer());
	EXPECT_FALSE(cam->radialVignetting);
	// Compared exactly, since the value must be kept and not computed again.
	EXPECT_EQ(cam->transmissionNorm, norm);
	EXPECT_EQ(cam->vignettingTable2D.evaluate(0.2f, 0.7f), v);
	EXPECT_EQ(cam->focusDistance, 3.f);
}


TEST_F(ThinLensCameraTest, SensorScalingAndViewExtent)
{
	const Lens l;
	Reference<ThinLensCamera> cam = make(l);
	EXPECT_NEAR(cam->getVerticalViewExtent(), l.h / l.d, 1e-6);
	EXPECT_NEAR(cam->getInverseSensorArea(), 1 / (l.w * l.h), 1e-2);

	// The factors apply to the base size, not to the current size with its margin: 2 * 0.036 and 3
	// * 0.024 make a sensor of 0.072 x 0.072 m. The return value is the inverse of the new width,
	// about 13.89.
	const float inv_w = cam->scaleSensor(2.f, 3.f);
	EXPECT_NEAR(inv_w, 1 / (2 * l.base_w), 1e-3);
	EXPECT_NEAR(cam->getInverseSensorArea(), 1 / (2 * l.base_w * 3 * l.base_h), 1e-2);
	EXPECT_NEAR(cam->getImportanceScale(), ThinLensCamera::IMPORTANCE_CONSTANT / (6 * l.base_w * l.base_h), 1e-6);
	// 0.072 / 0.05 = 1.44, up from 0.0248 / 0.05 = 0.496 before the scaling.
	EXPECT_NEAR(cam->getVerticalViewExtent(), 3 * l.base_h / l.d, 1e-5);

	// The sensor sample (0, 0) now lies at the scaled corner, and inverts back.
	Vec4f S;
	cam->getSensorPosCameraSpace(Vec2f(0, 0), S);
	// Half of the new width and height is 0.036, which equals base_w and 1.5 base_h.
	EXPECT_NEAR(S.x, l.base_w, 1e-6);
	EXPECT_NEAR(S.z, -1.5 * l.base_h, 1e-6);
	CameraRaySample s;
	cam->sampleRay(s, Vec2f(0.1f, 0.9f), Vec2f(0.7f, 0.2f), 0.f, false, 1.f, false);
	Vec2f back;
	cam->getSensorPosForIncomingRay(s.rayOrigin, -s.rayDir, 0.f, back, S);
	EXPECT_NEAR(back.x, 0.1f, 1e-4);
	EXPECT_NEAR(back.y, 0.9f, 1e-4);
}


TEST_F(ThinLensCameraTest, ClippingPlanesHoldTheWidenedViewFrustum)
{
	const Lens l;
	Reference<ThinLensCamera> cam = make(l);
	const std::vector<Plane>& planes = cam->getClippingPlanes();
	ASSERT_EQ(planes.size(), 5u);
	// The normals point outwards, so a point is inside when it lies below the offset of all the
	// planes. The negated comparison also puts NaN outside.
	auto inside = [&](const Vec4f& p) {
		for(const Plane& pl : planes)
			if(!(dot(pl.normal, p) < pl.d))
				return false;
		return true;
	};
	// At distance 100 the image's half-width is 100 (w / 2) / d; the planes allow 110% of it
	// plus about a unit.
	const float y = 100;
	// These are 36.8 and 24.8. The limit across is thus near 1.1 * 36.8 + 1 = 41.5, and the outer
	// points at 1.2 * 36.8 = 44.2 fall clear of it.
	const float half_w = y * (float)(l.w / 2 / l.d), half_h = y * (float)(l.h / 2 / l.d);
	EXPECT_TRUE(inside(Vec4f(0, y, 0, 1)));
	EXPECT_TRUE(inside(Vec4f(half_w, y, half_h, 1)));
	EXPECT_TRUE(inside(Vec4f(-half_w, y, -half_h, 1)));
	EXPECT_TRUE(inside(Vec4f(0, -0.9f, 0, 1))); // just behind the lens
	// Together with the point at -0.9 this places the back plane about one unit behind the lens.
	EXPECT_FALSE(inside(Vec4f(0, -1.1f, 0, 1)));
	for(const Vec4f& out : { Vec4f(1.2f * half_w, y, 0, 1), Vec4f(-1.2f * half_w, y, 0, 1), Vec4f(0, y, 1.2f * half_h, 1),
		Vec4f(0, y, -1.2f * half_h, 1) })
		EXPECT_FALSE(inside(out)) << out.toString();
	for(const Plane& pl : planes)
		EXPECT_NEAR(length(pl.normal), 1.f, 1e-6f);
}


TEST_F(ThinLensCameraTest, DiffractionWithoutAFilterAndTheDeflectionStep)
{
	Reference<ThinLensCamera> cam = make(Lens());
	const Vec4f dir = normalise(Vec4f(0.3f, 0.8f, -0.2f, 0));
	Vec4f out;
	// Starts at 0 so that the weights of 1 expected below must come from the call.
	SpectralVector weights(0.f);
	cam->applyDiffraction(out, Vec2f(0.3f, 0.6f), dir, WavelengthInfo(0.4f), -1.f, 0.f, weights);
	EXPECT_EQ(out, dir);
	EXPECT_EQ(weights, SpectralVector(1.f));

	const Frame fr = frame();
	// A small deflection keeps the direction unit, with sines x along e and sqrt(1 - x^2 - y^2)
	// along dir.
	ASSERT_TRUE(ThinLensCamera::deflectDirection(dir, fr.right, 0.1f, 0.2f, 1.f, out));
	EXPECT_NEAR(length(out), 1.f, 1e-6f);
	EXPECT_NEAR(dot3(out, dir), std::sqrt(1 - 0.05f), 1e-6f);
	// The part of right that is perpendicular to dir, which is the axis the first sine is measured
	// along.
	const Vec4f e = normalise(fr.right - dir * dot3(fr.right, dir));
	EXPECT_NEAR(dot3(out, e), 0.1f, 1e-6f);
	Vec4f flipped;
	// The last argument flips only the second sine, the one across e.
	ThinLensCamera::deflectDirection(dir, fr.right, 0.1f, 0.2f, -1.f, flipped);
	EXPECT_NEAR(dot3(flipped, crossProduct(e, dir)), -dot3(out, crossProduct(e, dir)), 1e-6f);

	// A deflection beyond 90 degrees has no direction: the input comes back.
	EXPECT_FALSE(ThinLensCamera::deflectDirection(dir, fr.right, 0.8f, 0.7f, 1.f, out));
	// 0.8^2 + 0.7^2 = 1.13 exceeds 1, so no real component along dir is left. out still held the
	// earlier deflected direction, so equality shows that it was overwritten.
	EXPECT_EQ(out, dir);
}


TEST_F(ThinLensCameraTest, OpenCLCodeHoldsTheLensConstants)
{
	Lens l;
	// 0.25 is exact in binary, so it prints without rounding digits.
	l.shift_up = 0.25;
	Reference<ThinLensCamera> cam = make(l);
	const std::string code = cam->getOpenCLCameraCode();
	EXPECT_EQ(code.rfind("cam_to_world_elems = [", 0), 0u);
	const size_t close = code.find("]a\n");
	ASSERT_NE(close, std::string::npos);
	// Sixteen matrix elements have fifteen commas between them. The check on close has to come
	// first, since an iterator offset by npos would be invalid.
	EXPECT_EQ(std::count(code.begin(), code.begin() + close, ','), 15);
	// The leading newline and trailing tab pin down the whole value, so 2 cannot match the start
	// of a longer number.
	EXPECT_NE(code.find("\nfloat focus_distance = 2\t"), std::string::npos);
	EXPECT_NE(code.find("\nfloat CAM_SENSITIVITY_SCALE = 1\t"), std::string::npos);
	EXPECT_NE(code.find("\nfloat lens_shift_up_distance = 0.25\t"), std::string::npos);
	EXPECT_NE(code.find("\nfloat lens_shift_right_distance = 0\t"), std::string::npos);
	EXPECT_EQ(code.substr(code.size() - 2), "\t\n");
	EXPECT_TRUE(cam->getAperture() != nullptr);
}


TEST_F(ThinLensCameraTest, AperturePreviewIsWrittenWhenAskedAndAFailedWriteOnlyPrints)
{
	TestUtils::TempDir dir;
	// The camera is dropped at once; only what its constructor writes matters.
	make(Lens(), staticKeyframes(pos), circular, dir.path(), false);
	EXPECT_FALSE(std::filesystem::exists(dir.file("aperture_preview.png")));

	make(Lens(), staticKeyframes(pos), circular, dir.path(), true);
	const Reference<Map2D> png = PNGCodec::read(dir.file("aperture_preview.png"));
	// Stops the test if the size is wrong, as the pixel reads below rely on it. The centre lies in
	// the opening and is white, the corner lies outside the circle and is black.
	ASSERT_EQ(png->mapWidth(), 2048u);
	EXPECT_EQ(png->mapHeight(), 2048u);
	EXPECT_EQ(png->channelCount(), 3u);
	EXPECT_NEAR(png->pixelColour(1024, 1024).r, 1.f, 1e-6f);
	EXPECT_NEAR(png->pixelColour(0, 0).g, 0.f, 1e-6f);

	testing::internal::CaptureStdout();
	Reference<ThinLensCamera> cam;
	// The directory does not exist, so the write must fail. The preview is a mere aid, so the
	// camera still has to be built and the failure only printed.
	EXPECT_NO_THROW(cam = make(Lens(), staticKeyframes(pos), circular, dir.file("no/such/dir"), true));
	EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
	EXPECT_TRUE(cam.nonNull());
}
