#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"

#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "core/PCG32.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"

#include <gtest/gtest.h>

#include <cmath>

using fakehost::Matrix;
using fakehost::Vector;

namespace
{

class ExportTransformsTest : public testing::Test
{
protected:
	void SetUp() override { fakehost::state().reset(); }

	// A frame at that unit scale and time fraction, writing no files.
	std::unique_ptr<ExportFrame> makeFrame(double unit_scale, double fraction)
	{
		auto frame = std::make_unique<ExportFrame>(&document, "", 0, 0, 64, 48, -1.0, false, false);
		frame->unitScale = unit_scale;
		frame->timeFraction = fraction;
		return frame;
	}

	fakehost::Document document;
};

// Row-major 3x3 matrices.
struct M3
{
	double a[9];
};

M3 multiply(const M3& x, const M3& y)
{
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
		{
			r.a[3 * i + j] = 0;
			for(int k = 0; k < 3; ++k)
				r.a[3 * i + j] += x.a[3 * i + k] * y.a[3 * k + j];
		}
	return r;
}

// The host matrix's axes with the second and third axes exchanged on both sides: P M P.
M3 swappedAxes(const Matrix& m)
{
	const Vector* cols[3] = { &m.v1, &m.v3, &m.v2 };
	auto comp = [](const Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.z : v.y); };
	M3 r;
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
			r.a[3 * i + j] = comp(*cols[j], i);
	return r;
}

// The rotation the renderer applies for a keyframe: by its angle about its axis.
M3 keyframeRotation(const Veltra::KeyFrame& k)
{
	const ::Matrix3d m = Veltra::rotationMatrix3d(k.axis, k.angle);
	M3 r;
	for(int i = 0; i < 9; ++i)
		r.a[i] = m.e[i];
	return r;
}

Vector randomVector(PCG32& rng, double scale)
{
	return { scale * (2.0 * rng.unitRandom() - 1.0), scale * (2.0 * rng.unitRandom() - 1.0), scale * (2.0 * rng.unitRandom() - 1.0) };
}

// Keyframe rotation times the model's rotation matrix gives back the host's transform, with
// its axes exchanged, for rotations, non-uniform scale, shear and mirroring alike.
TEST_F(ExportTransformsTest, KeyframeAndModelRotationRebuildTheHostMatrix)
{
	PCG32 rng(17);
	auto frame = makeFrame(0.01, 0.0);
	int mirrored = 0;
	for(int n = 0; n < 2000; ++n)
	{
		Matrix m;
		m.off = randomVector(rng, 500);
		m.v1 = randomVector(rng, 3);
		m.v2 = randomVector(rng, 3);
		m.v3 = randomVector(rng, 3);
		const double det = m.v1.x * (m.v2.y * m.v3.z - m.v2.z * m.v3.y) - m.v2.x * (m.v1.y * m.v3.z - m.v1.z * m.v3.y) +
			m.v3.x * (m.v1.y * m.v2.z - m.v1.z * m.v2.y);
		if(std::fabs(det) < 0.05)
			continue; // far from singular, so the tolerance below is meaningful
		mirrored += det < 0;

		Veltra::Vector<Veltra::KeyFrame> keyframes;
		addTransformKeyframe(keyframes, m, *frame);
		ASSERT_EQ(keyframes.size(), 1u);
		Veltra::SceneNodeModel model;
		setModelRotation(model, m);
		ASSERT_EQ(model.rotation->getType(), Veltra::Rotation::MatrixRotationType);
		M3 stretch;
		for(int i = 0; i < 9; ++i)
			stretch.a[i] = static_cast<const Veltra::MatrixRotation&>(*model.rotation).matrix[i];

		const M3 rebuilt = multiply(keyframeRotation(keyframes[0]), stretch);
		const M3 expected = swappedAxes(m);
		for(int i = 0; i < 9; ++i)
			ASSERT_NEAR(rebuilt.a[i], expected.a[i], 1e-9) << "matrix " << n << ", element " << i;
		EXPECT_NEAR(keyframes[0].pos[0], 0.01 * m.off.x, 1e-12);
		EXPECT_NEAR(keyframes[0].pos[1], 0.01 * m.off.z, 1e-12);
		EXPECT_NEAR(keyframes[0].pos[2], 0.01 * m.off.y, 1e-12);
		EXPECT_TRUE(keyframes[0].matrixIsIdentity());
		const double axis_length = std::sqrt(keyframes[0].axis[0] * keyframes[0].axis[0] + keyframes[0].axis[1] * keyframes[0].axis[1] +
			keyframes[0].axis[2] * keyframes[0].axis[2]);
		EXPECT_NEAR(axis_length, 1.0, 1e-6);
	}
	EXPECT_GT(mirrored, 100); // the mirrored half was reached too
}

TEST_F(ExportTransformsTest, QuarterTurnAboutTheVerticalAxis)
{
	// Host rotation of 90 degrees about its y axis (vertical): x goes to -z, z to x. In the
	// renderer's axes (host y and z swapped) x goes to -y: a quarter turn about -z.
	Matrix m;
	m.off = { 1, 2, 3 };
	m.v1 = { 0, 0, -1 };
	m.v2 = { 0, 1, 0 };
	m.v3 = { 1, 0, 0 };
	auto frame = makeFrame(0.01, 0.0);
	Veltra::Vector<Veltra::KeyFrame> keyframes;
	addTransformKeyframe(keyframes, m, *frame);
	ASSERT_EQ(keyframes.size(), 1u);
	EXPECT_NEAR(keyframes[0].axis[0], 0, 1e-12);
	EXPECT_NEAR(keyframes[0].axis[1], 0, 1e-12);
	EXPECT_NEAR(keyframes[0].axis[2], -1, 1e-12);
	EXPECT_NEAR(keyframes[0].angle, M_PI / 2, 1e-12);
	EXPECT_NEAR(keyframes[0].pos[0], 0.01, 1e-15);
	EXPECT_NEAR(keyframes[0].pos[1], 0.03, 1e-15);
	EXPECT_NEAR(keyframes[0].pos[2], 0.02, 1e-15);

	// Half turns take the branches of a trace that is not positive.
	const Matrix half_turns[] = {
		{ { 0, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 0, -1 } },
		{ { 0, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } },
		{ { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, 0 }, { 0, 0, 1 } },
	};
	for(const Matrix& h : half_turns)
	{
		Veltra::Vector<Veltra::KeyFrame> k;
		addTransformKeyframe(k, h, *frame);
		EXPECT_NEAR(std::fabs(k[0].angle), M_PI, 1e-9);
		const M3 r = keyframeRotation(k[0]), expected = swappedAxes(h);
		for(int i = 0; i < 9; ++i)
			EXPECT_NEAR(r.a[i], expected.a[i], 1e-9);
	}
}

TEST_F(ExportTransformsTest, FirstKeyframeAfterTheStartGetsOneAtTimeZero)
{
	Matrix m;
	m.off = { 4, 5, 6 };
	auto late = makeFrame(1.0, 0.25);
	Veltra::Vector<Veltra::KeyFrame> keyframes;
	addTransformKeyframe(keyframes, m, *late);
	ASSERT_EQ(keyframes.size(), 2u);
	EXPECT_EQ(keyframes[0].time, 0.0);
	EXPECT_EQ(keyframes[1].time, 0.25);
	Veltra::KeyFrame at_zero = keyframes[1];
	at_zero.time = 0;
	EXPECT_EQ(keyframes[0], at_zero);
	addTransformKeyframe(keyframes, m, *late); // not the first: no copy
	EXPECT_EQ(keyframes.size(), 3u);

	// Models and spheres take keyframes; other nodes do not.
	Veltra::SceneNodeSphere sphere;
	EXPECT_TRUE(appendNodeKeyframe(sphere, m, *late));
	EXPECT_EQ(sphere.keyframes.size(), 2u);
	Veltra::SceneNodeModel model;
	EXPECT_TRUE(appendNodeKeyframe(model, m, *late));
	EXPECT_EQ(model.keyframes.size(), 2u);
	Veltra::SceneNodeMaterial material;
	EXPECT_FALSE(appendNodeKeyframe(material, m, *late));
}

Veltra::KeyFrame keyframeAt(double time, double x)
{
	Veltra::KeyFrame k;
	k.time = time;
	k.pos[0] = x;
	return k;
}

TEST_F(ExportTransformsTest, CompletingKeyframes)
{
	const struct
	{
		const char* what;
		std::vector<Veltra::KeyFrame> keyframes;
		std::vector<double> times; // after completion
	} cases[] = {
		{ "none", {}, {} },
		{ "one", { keyframeAt(0.5, 1) }, { 0.5 } },
		{ "still over half the exposure", { keyframeAt(0, 1), keyframeAt(0.5, 1) }, { 0 } },
		{ "moving, ending early", { keyframeAt(0, 1), keyframeAt(0.5, 2) }, { 0, 0.5, 1.0 } },
		{ "moving past the end", { keyframeAt(0, 1), keyframeAt(1.6, 2) }, { 0, 1.6 } },
		{ "a step of 1e-7 is none", { keyframeAt(0, 1), keyframeAt(1, 1 + 1e-7) }, { 0 } },
		{ "a step of 3e-7 is one", { keyframeAt(0, 1), keyframeAt(1, 1 + 3e-7) }, { 0, 1 } },
	};
	for(const auto& c : cases)
	{
		Veltra::Vector<Veltra::KeyFrame> list;
		for(const Veltra::KeyFrame& k : c.keyframes)
			list.push_back(k);
		completeKeyframes(list);
		ASSERT_EQ(list.size(), c.times.size()) << c.what;
		for(size_t i = 0; i < list.size(); ++i)
			EXPECT_EQ(list[i].time, c.times[i]) << c.what;
		if(list.size() == 3)
		{
			EXPECT_EQ(list[2].pos[0], list[1].pos[0]) << c.what;
		}
	}

	// Differences in S, or in the rotation beyond the tolerance, are told apart as said.
	Veltra::Vector<Veltra::KeyFrame> stretch_only;
	stretch_only.push_back(keyframeAt(0, 1));
	stretch_only.push_back(keyframeAt(1, 1));
	stretch_only[1].matrix[0] = 2;
	completeKeyframes(stretch_only);
	EXPECT_EQ(stretch_only.size(), 1u);
	Veltra::Vector<Veltra::KeyFrame> turning;
	turning.push_back(keyframeAt(0, 1));
	turning.push_back(keyframeAt(1, 1));
	turning[1].angle = 1e-3;
	completeKeyframes(turning);
	EXPECT_EQ(turning.size(), 2u);
}

} // namespace
