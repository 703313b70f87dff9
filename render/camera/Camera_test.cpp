// The camera interface's shared answers, and the two cameras without a lens.

#include "render/camera/Aperture.h"
#include "render/camera/CameraExcep.h"
#include "render/camera/CameraTransforms.h"
#include "render/camera/CameraTestUtils.h"
#include "render/camera/OrthographicCamera.h"
#include "render/camera/SphericalCamera.h"
#include "render/camera/ThinLensCamera.h"
#include "render/geometry/Ray.h"
#include "render/spectral/WavelengthInfo.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/SpectralVector.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace CameraTestUtils;

namespace
{

const float PI = 3.14159265f;

class CameraTest : public ::testing::Test
{
protected:
	static void SetUpTestSuite() { SobolDirectionNumbers::loadGlobal("."); }
	static void TearDownTestSuite() { SobolDirectionNumbers::freeGlobal(); }

	CameraTest()
	{
		unit(fwd, -1, 2, 0.7);
		unit(up, 0.2, 0, 1);
	}

	Reference<OrthographicCamera> ortho(double w, double h, const std::vector<TransformKeyframe>& keys)
	{
		return new OrthographicCamera(keys, up, fwd, w, h, w * 1.02, h * 1.03, 0.5);
	}

	Reference<SphericalCamera> spherical(const double up_[3], const double fwd_[3], float margin = 0)
	{
		return new SphericalCamera(staticKeyframes(pos), up_, fwd_, 0.25, 400, 200, margin);
	}

	Reference<ThinLensCamera> thinLens(bool animated = false)
	{
		const ApertureRef aperture = new CircularAperture(Reference<Map2D>(), task_manager);
		return new ThinLensCamera(animated ? animatedKeyframes() : staticKeyframes(pos), up, fwd, 0.01, 2, 0.036, 0.024, 0.036, 0.024, 0.05, 1, 0.01,
			&aperture, "", 0, 0, false);
	}

	Veltra::TaskManager task_manager{1};
	double fwd[3], up[3];
	Vec4f pos{3, 1, -2, 1};
};

} // namespace


TEST_F(CameraTest, EveryCameraAnswersTheGeometryQueriesWithFixedValues)
{
	const Reference<Camera> cameras[] = { thinLens(), ortho(2, 1, staticKeyframes(pos)), spherical(up, fwd) };
	for(int type = 0; type < 3; ++type)
	{
		Camera& cam = *cameras[type];
		SCOPED_TRACE(type);
		EXPECT_EQ(cam.cameraType, type);
		EXPECT_EQ(cam.geometry_type, (uint32_t)Geometry::GeometryType_Camera);
		EXPECT_FALSE(cam.sub_elements_curved);
		EXPECT_EQ(cam.getName(), "Camera");

		const HitInfo hit(3, 0.2f, 0.3f);
		Matrix2f m;
		m.e[0] = m.e[1] = m.e[2] = m.e[3] = 7;
		EXPECT_EQ(cam.getUVCoords(hit, 0), Vec2f(0, 0));
		EXPECT_EQ(cam.getUVCoordsAndPartials(hit, 0, m), Vec2f(0, 0));
		EXPECT_EQ(m.e[0], 7.f);

		Vec4f p, n;
		float err;
		cam.getPosAndGeomNormal(hit, p, err, n);
		EXPECT_EQ(p, Vec4f(0, 0, 0, 1));
		EXPECT_EQ(err, 1.1920929e-07f);
		EXPECT_EQ(n, Vec4f(0, 1, 0, 0));

		unsigned int mat = 9;
		EXPECT_EQ(cam.getGeometricNormalAndMatIndex(hit, mat), Vec4f(0, 1, 0, 0));
		EXPECT_EQ(mat, 0u);
		EXPECT_EQ(cam.getNumTexCoordSets(), 0u);
		EXPECT_EQ(cam.getMaterialIndexForTri(5), 0u);
		EXPECT_EQ(cam.getCurvature(hit), 0.f);
		Vec4f planar_normal(5, 5, 5, 5);
		EXPECT_TRUE(cam.isPlanar(planar_normal));
		EXPECT_EQ(planar_normal, Vec4f(5, 5, 5, 5));
		EXPECT_EQ(cam.getEmbreeScene(), nullptr);

		const Ray ray(Vec4f(0, -5, 0, 1), Vec4f(0, 1, 0, 0), 0.f, 1e30f);
		HitInfo out;
		EXPECT_EQ(cam.traceRay(ray, out), -1.0);
		std::vector<DistanceHitInfo> hits;
		cam.getAllHits(ray, hits);
		EXPECT_TRUE(hits.empty());
		std::vector<float> areas;
		cam.getSubElementSurfaceAreas(Matrix4f::identity(), areas);
		EXPECT_TRUE(areas.empty());

		EXPECT_EQ(cam.getAABBox(), cam.bounds);
		EXPECT_EQ(cam.getTightAABBoxWS(cam.transformPath), cam.bounds);
		EXPECT_TRUE(cam.bounds.containsPoint(pos));
		EXPECT_EQ(cam.getTransformPath(), &cam.transformPath);

		// A static camera sits at its keyframe position at every time.
		for(float t : { 0.f, 0.4f, 1.f })
		{
			Vec4f at;
			cam.getPos(at, t);
			EXPECT_LT(maxAbsDiff(at, pos), 1e-6f);
		}

		// Without a diffraction filter directions pass unbent with unit weights.
		const Vec4f dir = normalise(Vec4f(1, 2, 3, 0));
		Vec4f bent;
		SpectralVector weights(0.f);
		cam.applyDiffraction(bent, Vec2f(0.9f, 0.1f), dir, WavelengthInfo(0.7f), 1.f, 0.f, weights);
		EXPECT_EQ(bent, dir);
		EXPECT_EQ(weights, SpectralVector(1.f));
	}

	for(int type = 1; type < 3; ++type)
	{
		Camera& cam = *cameras[type];
		EXPECT_EQ(cam.getAperture(), nullptr);
		EXPECT_FALSE(cam.isAutoFocus());
		EXPECT_TRUE(cam.getClippingPlanes().empty());
		EXPECT_EQ(cam.getOpenCLCameraCode(), "");
		Vec2f uv(3, 3);
		cam.cameraSpaceToSensor(uv, Vec4f(0.1f, 0, 0.1f, 1)); // orthographic only computes it
		if(type == 2)
		{
			EXPECT_EQ(uv, Vec2f(0, 0));
		}
	}
	EXPECT_TRUE(cameras[0]->isAutoFocus());
	EXPECT_EQ(cameras[1]->getVerticalViewExtent(), (double)(float)(1 * 1.03));
	EXPECT_EQ(cameras[2]->getVerticalViewExtent(), 1.0);
}


TEST_F(CameraTest, ParallelUpAndTransformPathFailuresAreCameraErrors)
{
	using TestUtils::messageOf;
	double nearly[3];
	unit(nearly, fwd[0] + 1e-9, fwd[1], fwd[2]);
	double backwards[3] = { -fwd[0], -fwd[1], -fwd[2] };
	for(const double* bad_up : { (const double*)fwd, (const double*)nearly, (const double*)backwards })
	{
		EXPECT_EQ(messageOf<CameraExcep>([&] { OrthographicCamera(staticKeyframes(pos), bad_up, fwd, 1, 1, 1, 1, 1); }),
			"up vector must not be parallel to forwards vector");
		EXPECT_EQ(messageOf<CameraExcep>([&] { SphericalCamera(staticKeyframes(pos), bad_up, fwd, 1, 10, 10, 0); }),
			"up vector must not be parallel to forwards vector");
	}

	std::vector<TransformKeyframe> late = animatedKeyframes();
	late[0].time = 0.5f;
	EXPECT_EQ(messageOf<CameraExcep>([&] { OrthographicCamera(late, up, fwd, 1, 1, 1, 1, 1); }), "First frame must have time <= 0.0");
	std::vector<TransformKeyframe> short_path = animatedKeyframes();
	short_path[1].time = 0.5f;
	EXPECT_EQ(messageOf<CameraExcep>([&] { SphericalCamera(short_path, up, fwd, 1, 10, 10, 0); }), "Last frame must have time >= 1.0");
	EXPECT_EQ(messageOf<CameraExcep>([&] { SphericalCamera({}, up, fwd, 1, 10, 10, 0); }), "Must be at least one frame.");
}


TEST_F(CameraTest, OrthographicRaysAreParallelAndTheImageIsNotInverted)
{
	const double w = 2, h = 1;
	Reference<OrthographicCamera> cam = ortho(w, h, staticKeyframes(pos));
	const Frame fr = frameOf(up, fwd, pos);
	const float cw = (float)(w * 1.02), ch = (float)(h * 1.03);

	CameraRaySample s;
	cam->sampleRay(s, Vec2f(0.5f, 0.5f), Vec2f(0.1f, 0.9f), 0.f, true, 1.f, true);
	EXPECT_LT(maxAbsDiff(s.rayOrigin, pos), 1e-5f);
	EXPECT_LT(maxAbsDiff(s.rayDir, fr.fwd), 1e-6f);
	EXPECT_LT(maxAbsDiff(s.forwardsWorld, fr.fwd), 1e-6f);

	// Top-left: origin and sensor point both left and up.
	cam->sampleRay(s, Vec2f(0, 0), Vec2f(0.5f, 0.5f), 0.f, false, 2.f, false);
	EXPECT_LT(maxAbsDiff(fr.toCamera(s.rayOrigin), Vec4f(-cw / 2, 0, ch / 2, 1)), 1e-5f);
	EXPECT_LT(maxAbsDiff(fr.toCamera(s.sensorPos), Vec4f(-cw / 2, -1, ch / 2, 1)), 1e-5f);
	EXPECT_FLOAT_EQ(s.importance, 2e-6f * 0.5f / 2.f);
	EXPECT_FLOAT_EQ(s.importanceScale, 2e-6f / (cw * ch));
	EXPECT_FLOAT_EQ(s.sensorPdf, 2.f / (cw * ch));
	EXPECT_EQ(s.lensArea, 1.f);
	EXPECT_EQ(s.apertureTransmission, 1.f);
	EXPECT_EQ(s.vignettingWeight, 1.f);
	EXPECT_EQ(s.transmissionNorm, 1.f);
	EXPECT_EQ(s.exposureDuration, 0.5f);

	// The sensor map inverts the rays, static and moving.
	PCG32 rng(31);
	for(const auto& keys : { staticKeyframes(pos), animatedKeyframes() })
	{
		Reference<OrthographicCamera> c = ortho(w, h, keys);
		for(int i = 0; i < 100; ++i)
		{
			const Vec2f uv(rng.unitRandom(), rng.unitRandom());
			const float t = rng.unitRandom();
			c->sampleRay(s, uv, Vec2f(0, 0), t, false, 1.f, false);
			Vec2f back;
			c->cameraSpaceToSensor(back, c->pointToCamera(s.rayOrigin, t));
			EXPECT_NEAR(back.x, uv.x, 1e-5);
			EXPECT_NEAR(back.y, uv.y, 1e-5);
			Vec4f origin, dir;
			c->getRayThroughLensCentre(uv, t, origin, dir);
			EXPECT_LT(maxAbsDiff(origin, s.rayOrigin), 1e-5f);
			EXPECT_LT(maxAbsDiff(dir, s.rayDir), 1e-6f);
		}
	}

	EXPECT_FLOAT_EQ(cam->scaleSensor(2, 4), 1.f / (float)(2 * w));
	EXPECT_FLOAT_EQ(cam->getInverseSensorArea(), 1.f / (float)(2 * w * 4 * h));
	EXPECT_EQ(cam->getVerticalViewExtent(), (double)(float)(4 * h));
}


TEST_F(CameraTest, OrthographicLensSquareHasTheWidthOnBothAxes)
{
	// A tall image: the square still has the width as its side.
	const double straight_up[3] = { 0, 0, 1 }, straight_on[3] = { 0, 1, 0 };
	Reference<OrthographicCamera> cam = new OrthographicCamera(staticKeyframes(Vec4f(0, 0, 0, 1)), straight_up, straight_on,
		1, 3, 1, 3, 1);
	Vec4f cs, ws;
	cam->sampleLensPos(Vec2f(0, 0), 0.f, cs, ws);
	EXPECT_EQ(cs, Vec4f(-0.5f, 0, -0.5f, 1));
	cam->sampleLensPos(Vec2f(1, 1), 0.f, cs, ws);
	EXPECT_EQ(cs, Vec4f(0.5f, 0, 0.5f, 1));
	EXPECT_LT(maxAbsDiff(ws, cs), 1e-6f);
	EXPECT_NEAR(cam->bounds.min.x, -0.5f, 1e-5f);
	EXPECT_NEAR(cam->bounds.max.x, 0.5f, 1e-5f);
	EXPECT_NEAR(cam->bounds.min.z, -0.5f, 1e-5f);
	EXPECT_NEAR(cam->bounds.max.z, 0.5f, 1e-5f);
}


TEST_F(CameraTest, SphericalPanoramaIsLevelWhateverThePitchAndRoll)
{
	struct Orientation { double fwd[3], up[3]; };
	Orientation orientations[4];
	unit(orientations[0].fwd, 1, 0, 0);
	unit(orientations[0].up, 0, 0, 1);
	unit(orientations[1].fwd, 1, 2, 0.7); // pitched up
	unit(orientations[1].up, 0, 0, 1);
	unit(orientations[2].fwd, -1, 0.5, -0.4); // pitched down and rolled
	unit(orientations[2].up, 0.6, 0.3, 1);
	unit(orientations[3].fwd, 0.3, -1, 0.2); // rolled on its side
	unit(orientations[3].up, 1, 0.3, 0);

	for(const Orientation& o : orientations)
	{
		const float margin = 8;
		Reference<SphericalCamera> cam = spherical(o.up, o.fwd, margin);
		const float W = 400, H = 200;
		// Buffer coordinates of image coordinates (u', v').
		auto buffer = [&](float u, float v) { return Vec2f((u * W + margin) / (W + 2 * margin), (v * H + margin) / (H + 2 * margin)); };
		const Vec4f F((float)o.fwd[0], (float)o.fwd[1], (float)o.fwd[2], 0);
		const Vec4f F_h = normalise(Vec4f(F.x, F.y, 0, 0));

		CameraRaySample s;
		for(float u : { 0.f, 0.3f, 0.8f })
		{
			cam->sampleRay(s, buffer(u, 0), Vec2f(0, 0), 0.f, true, 3.f, true);
			EXPECT_LT(maxAbsDiff(s.rayDir, Vec4f(0, 0, 1, 0)), 1e-5f);
		}

		// The centre looks at the horizon along F's azimuth; a quarter turn further in u looks
		// to the right seen from above (clockwise); the margin's edge looks back.
		cam->sampleRay(s, buffer(0.5f, 0.5f), Vec2f(0, 0), 0.f, true, 3.f, true);
		EXPECT_LT(maxAbsDiff(s.rayDir, F_h), 1e-5f);
		cam->sampleRay(s, buffer(0.75f, 0.5f), Vec2f(0, 0), 0.f, true, 3.f, true);
		EXPECT_LT(maxAbsDiff(s.rayDir, crossProduct(F_h, Vec4f(0, 0, 1, 0))), 1e-5f);
		cam->sampleRay(s, Vec2f(margin / (W + 2 * margin), 0.5f), Vec2f(0, 0), 0.f, true, 3.f, true);
		EXPECT_LT(maxAbsDiff(s.rayDir, -F_h), 1e-5f);

		EXPECT_LT(maxAbsDiff(s.rayOrigin, pos), 1e-5f);
		EXPECT_EQ(s.sensorPdf, 1.f);
		EXPECT_FLOAT_EQ(s.importance, 2e-6f * 0.25f);
		EXPECT_EQ(s.importanceScale, 2e-6f);
		EXPECT_EQ(s.lensArea, 1.f);
		EXPECT_EQ(s.vignettingWeight, 1.f);

		// Every direction is unit, and the polar angle follows v' linearly.
		PCG32 rng(2);
		for(int i = 0; i < 50; ++i)
		{
			const float u = rng.unitRandom(), v = rng.unitRandom();
			Vec4f origin, dir;
			cam->getRayThroughLensCentre(buffer(u, v), 0.f, origin, dir);
			EXPECT_NEAR(length(dir), 1.f, 1e-5f);
			EXPECT_NEAR(std::acos(std::min(1.f, std::max(-1.f, dir.z))), v * PI, 2e-3f);
		}
	}

	Reference<SphericalCamera> cam = spherical(up, fwd);
	cam->scaleSensor(3, 5);
	CameraRaySample a, b;
	cam->sampleRay(a, Vec2f(0.2f, 0.3f), Vec2f(0, 0), 0.f, false, 1.f, false);
	Reference<SphericalCamera> fresh = spherical(up, fwd);
	fresh->sampleRay(b, Vec2f(0.2f, 0.3f), Vec2f(0, 0), 0.f, false, 1.f, false);
	EXPECT_EQ(a.rayDir, b.rayDir);
	EXPECT_EQ(cam->getInverseSensorArea(), 1.f);
	EXPECT_EQ(cam->getImportanceScale(), 2e-6f);
}


TEST(CameraSensorSizeTest, CurrentSizeCoversTheBufferMargin)
{
	const Camera::SensorSize s = Camera::sensorSizeForImage(0.036, 360, 240);
	EXPECT_DOUBLE_EQ(s.base_width, 0.036);
	EXPECT_DOUBLE_EQ(s.base_height, 0.024);
	// A pixel keeps its size: 4 more pixels on each side.
	EXPECT_DOUBLE_EQ(s.width / 368, s.base_width / 360);
	EXPECT_DOUBLE_EQ(s.height / 248, s.base_height / 240);
}


// Tracing light to the camera: for a point on a camera ray (three cameras, and a moving thin lens
// at random shutter times), sampleRayToPoint with the same lens sample and time finds that
// ray's sensor coordinates and origin, and pointPdf is the area density
// the rays of uniform sensor samples put on a surface facing the ray there (finite differences
// of the ray map); points behind the camera are not reached. A lens point drawn once, or taken
// from the camera ray of the same lens sample, gives the same rays as sampleRayToPoint.
TEST_F(CameraTest, RayToPointInvertsTheCameraRay)
{
	Reference<Camera> cams[4] = { thinLens().getPointer(), ortho(2, 1, staticKeyframes(pos)).getPointer(),
		spherical(up, fwd, 4).getPointer(), thinLens(true).getPointer() };
	// Two rays to one point, the same bit for bit.
	const auto expectSameRay = [](const CameraPointSample& a, const CameraPointSample& b, int c) {
		EXPECT_EQ(a.uv.x, b.uv.x) << c;
		EXPECT_EQ(a.uv.y, b.uv.y) << c;
		EXPECT_EQ(maxAbsDiff(a.lensPos, b.lensPos), 0.f) << c;
		EXPECT_EQ(a.pointPdf, b.pointPdf) << c;
		EXPECT_EQ(a.vignettingWeight, b.vignettingWeight) << c;
	};
	PCG32 g(7, 1);
	for(int c = 0; c < 4; ++c)
		for(int trial = 0; trial < 200; ++trial)
		{
			const Vec2f uv(0.1f + 0.8f * g.unitRandom(), 0.15f + 0.7f * g.unitRandom());
			const Vec2f lens(g.unitRandom(), g.unitRandom());
			const float t = 1 + 9 * g.unitRandom();
			const float time = c == 3 ? g.unitRandom() : 0.f;
			CameraRaySample s;
			cams[c]->sampleRay(s, uv, lens, time, true, 1.f, false);
			const Vec4f p = s.rayOrigin + s.rayDir * t;
			CameraPointSample ps;
			ASSERT_TRUE(cams[c]->sampleRayToPoint(p, lens, time, ps)) << c << " " << trial;
			CameraLensPoint lp;
			cams[c]->sampleLensPoint(lens, time, lp);
			CameraPointSample pf;
			ASSERT_TRUE(cams[c]->sampleRayToPointFrom(p, lp, time, pf)) << c << " " << trial;
			expectSameRay(pf, ps, c);
			// The lens point of the camera ray made with the lens sample is the one drawn for it.
			CameraLensPoint lr;
			cams[c]->lensPointOfRay(s, lens, time, lr);
			CameraPointSample pr;
			ASSERT_TRUE(cams[c]->sampleRayToPointFrom(p, lr, time, pr)) << c << " " << trial;
			expectSameRay(pr, pf, c);
			if(c == 0 || c == 3)
			{
				EXPECT_EQ(maxAbsDiff(lr.posCamera, lp.posCamera), 0.f) << c;
				EXPECT_EQ(maxAbsDiff(lr.posWorld, lp.posWorld), 0.f) << c;
				EXPECT_EQ(lr.transmission, lp.transmission) << c;
			}
			EXPECT_NEAR(ps.uv.x, uv.x, 2e-4f) << c;
			EXPECT_NEAR(ps.uv.y, uv.y, 2e-4f) << c;
			EXPECT_LT(maxAbsDiff(ps.lensPos, s.rayOrigin), 1e-4f) << c;
			EXPECT_NEAR(cams[c]->getPointPdf(s.rayOrigin, p, time), ps.pointPdf, 1e-5f * ps.pointPdf);
			// The vignetting weight is the one the camera gives the ray of the found coordinates.
			CameraRaySample v;
			cams[c]->sampleRay(v, ps.uv, lens, time, true, 1.f, true);
			EXPECT_FLOAT_EQ(ps.vignettingWeight, v.vignettingWeight) << c << " " << trial;

			// Where the rays of nearby sensor points cross the plane through p facing the ray.
			const float h = 1e-3f;
			Vec4f q[2][2];
			for(int i = 0; i < 2; ++i)
				for(int j = 0; j < 2; ++j)
				{
					CameraRaySample n;
					cams[c]->sampleRay(n, Vec2f(uv.x + (i ? h : -h), uv.y + (j ? h : -h)), lens, time, true, 1.f, false);
					const float dist = dot3(p - n.rayOrigin, s.rayDir) / dot3(n.rayDir, s.rayDir);
					q[i][j] = n.rayOrigin + n.rayDir * dist;
				}
			const Vec4f du = (q[1][0] + q[1][1] - q[0][0] - q[0][1]) * (1 / (4 * h));
			const Vec4f dv = (q[0][1] + q[1][1] - q[0][0] - q[1][0]) * (1 / (4 * h));
			const Vec4f cr = crossProduct(du, dv);
			const float area = std::sqrt(dot3(cr, cr));
			EXPECT_NEAR(ps.pointPdf * area, 1.f, 0.02f) << c << " " << trial;

			// Behind the camera.
			EXPECT_FALSE(cams[c]->sampleRayToPoint(s.rayOrigin - s.rayDir * t, lens, time, ps) && c != 2) << c;
			EXPECT_FALSE(cams[c]->sampleRayToPointFrom(s.rayOrigin - s.rayDir * t, lp, time, ps) && c != 2) << c;
		}
}


// The cameras' inline transform is Matrix4f::mul bit for bit, for points (w = 1) and directions
// (w = 0), zeros of either sign included.
TEST(CameraTransformsTest, MulColumnsIsMatrixMulBitForBit)
{
	PCG32 g(11, 3);
	const auto r = [&] { return 8 * g.unitRandom() - 4; };
	for(int trial = 0; trial < 500; ++trial)
	{
		Matrix4f m;
		for(int i = 0; i < 16; ++i)
			m.e[i] = trial % 5 == 0 && i % 3 == 0 ? (i % 2 ? -0.f : 0.f) : r();
		const Vec4f v(trial % 7 == 0 ? -0.f : r(), r(), trial % 11 == 0 ? 0.f : r(), (float)(trial % 2));
		const Vec4f a = m.mul(v), b = mulColumns(m, v.x, v.y, v.z, v.w);
		EXPECT_EQ(std::memcmp(&a.x, &b.x, sizeof(float) * 4), 0) << trial;
	}
}
