/*
 * Tests the quaternion conversions and slerp that a keyframed path builds on, then TransformPath
 * itself. The helpers build poses by hand, and poseMatrix multiplies a pose out so that results
 * can be compared as whole matrices. Each path test calls init on a keyframe list and then queries
 * the path or reads its public fields. Static paths are checked through their precomputed
 * matrices, animated ones through interpolation, inversion, trimming to [0, 1] and bounds. The
 * random test draws from a generator with a fixed seed.
 */
#include "core/TransformPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

const float PI = 3.14159265358979f;

// Time comes first and the rest defaults to the identity pose, so a test spells out only the parts
// that matter to it.
TransformKeyframe frame(float time, const Vec4f& translation = Vec4f(0, 0, 0, 0), const Quatf& rotation = Quatf::identity(),
	const Matrix4f& stretch = Matrix4f::identity())
{
	TransformKeyframe k;
	k.translation = translation;
	k.rotation = rotation;
	k.stretch = stretch;
	k.time = time;
	return k;
}

// Unit quaternion (axis * sin(angle / 2), cos(angle / 2)) with w last. The axis may have any
// non-zero length; a zero axis would divide by zero in normalise.
Quatf axisAngle(Vec4f axis, float angle)
{
	// normalise measures all four components, so a stray w would shorten the axis.
	axis = normalise(withW(axis, 0));
	const float s = std::sin(angle * 0.5f);
	return Quatf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

Matrix4f scaleMatrix(float x, float y, float z)
{
	Matrix4f m = Matrix4f::identity();
	// Elements are stored column by column, so the diagonal sits at 0, 5 and 10.
	m.e[0] = x;
	m.e[5] = y;
	m.e[10] = z;
	return m;
}

// T R S of a pose as one matrix.
Matrix4f poseMatrix(const Quatf& r, const Vec4f& t, const Matrix4f& s)
{
	Matrix4f m = r.toMatrix() * s;
	// Column 3 (elements 12 to 14) is the translation. Adding to it after the product applies T
	// last, so t is not rotated or stretched.
	m.e[12] += t.x;
	m.e[13] += t.y;
	m.e[14] += t.z;
	return m;
}

// The tolerance is absolute per element; 0 demands equal values.
void expectMatrixNear(const Matrix4f& a, const Matrix4f& b, float tol)
{
	for(int i = 0; i < 16; ++i)
		EXPECT_NEAR(a.e[i], b.e[i], tol) << "element " << i;
}

// Runs init on a throwaway path and hands back the text of its TransformPathExcep. Exceptions of
// another type pass through and fail the calling test.
std::string initMessage(const Matrix4f& base, const std::vector<TransformKeyframe>& frames)
{
	try
	{
		TransformPath path;
		path.init(base, frames.data(), frames.size());
	}
	catch(TransformPathExcep& e)
	{
		return e.what();
	}
	return "";
}

// A random animated path: random rotations (some half turns apart), translations and
// positive-determinant stretches with shear.
std::vector<TransformKeyframe> randomFrames(std::mt19937& rng, int num)
{
	// num must be at least 2, since the times are i / (num - 1). They run from exactly 0 to
	// exactly 1, e.g. 0, 0.5, 1 for num = 3, so init has nothing to trim.
	std::uniform_real_distribution<float> u(-1, 1);
	std::vector<TransformKeyframe> frames;
	for(int i = 0; i < num; ++i)
	{
		const float angle = (i % 2 == 0) ? PI * u(rng) : PI; // every other frame a half turn
		// Diagonal entries lie between 0.5 and 1.5. The shear terms are both on the same side of
		// the diagonal, so the determinant is just the diagonal's product, at least 0.125.
		Matrix4f s = scaleMatrix(1 + 0.5f * u(rng), 1 + 0.5f * u(rng), 1 + 0.5f * u(rng));
		s.elem(0, 1) = 0.3f * u(rng);
		s.elem(1, 2) = 0.3f * u(rng);
		frames.push_back(frame((float)i / (num - 1), Vec4f(3 * u(rng), 3 * u(rng), 3 * u(rng), 0),
			axisAngle(Vec4f(u(rng), u(rng), u(rng) + 0.1f, 0), angle), s));
	}
	return frames;
}

} // namespace


TEST(Quatf, MatrixConversionRoundTripsInEveryBranch)
{
	// Angles near 0 take the trace branch, near pi about x, y or z the three others.
	const Quatf cases[] = { axisAngle(Vec4f(1, 2, 3, 0), 0.3f), axisAngle(Vec4f(1, 0.1f, 0.1f, 0), 3.f),
		axisAngle(Vec4f(0.1f, 1, 0.1f, 0), 3.f), axisAngle(Vec4f(0.1f, 0.1f, 1, 0), 3.f) };
	for(const Quatf& q : cases)
	{
		Quatf back = Quatf::fromMatrix(q.toMatrix());
		// q and -q are the same rotation and fromMatrix may return either, so the sign is aligned
		// before comparing components.
		if(dot(back.v, q.v) < 0)
			back.v = -back.v;
		for(int i = 0; i < 4; ++i)
			EXPECT_NEAR(q.v[i], back.v[i], 1e-5f);
		// The matrix and rotateVector agree.
		const Vec4f p(0.3f, -1.2f, 2.f, 1);
		// All four lanes are compared, so rotateVector must carry w = 1 through just as the matrix
		// product does.
		const Vec4f a = q.toMatrix().mul(p), b = q.rotateVector(p);
		for(int i = 0; i < 4; ++i)
			EXPECT_NEAR(a[i], b[i], 1e-5f);
	}
}


TEST(Quatf, SlerpKeepsUnitLengthAndEvenAngularSpeed)
{
	// b turns 2 radians about z, so a quarter of the way is 0.5 radians and the x axis must land
	// on (cos 0.5, sin 0.5).
	const Quatf a = Quatf::identity(), b = axisAngle(Vec4f(0, 0, 1, 0), 2.f);
	const Quatf mid = Quatf::slerp(a, b, 0.25f);
	EXPECT_NEAR(1.f, length(mid.v), 1e-6f);
	const Vec4f x = mid.rotateVector(Vec4f(1, 0, 0, 0));
	EXPECT_NEAR(std::cos(0.5f), x.x, 1e-5f);
	EXPECT_NEAR(std::sin(0.5f), x.y, 1e-5f);
	// The shorter arc: -b is the same rotation.
	const Quatf mid2 = Quatf::slerp(a, Quatf(-b.v), 0.25f);
	// dot(a, b) is cos 1, about 0.54, and with -b it is -0.54. Without a sign flip inside slerp
	// the second blend would take the long way round.
	for(int i = 0; i < 4; ++i)
		EXPECT_NEAR(mid.v[i], mid2.v[i], 1e-6f);
}


// Equality of keyframes is judged by pose alone: the three times differ and are out of order, yet
// the path must become static and drop its keyframe list.
TEST(TransformPath, EqualKeyframesCollapseToStaticWhateverTheirTimes)
{
	const Matrix4f base = scaleMatrix(2, 2, 2);
	const TransformKeyframe k = frame(5.f, Vec4f(1, 2, 3, 0), axisAngle(Vec4f(0, 0, 1, 0), PI / 2), scaleMatrix(1, 3, 1));
	std::vector<TransformKeyframe> frames = { k, k, k };
	frames[1].time = -4;
	frames[2].time = 0.5f; // decreasing then increasing: no time checks for a static path
	TransformPath path;
	path.init(base, frames.data(), frames.size());

	ASSERT_TRUE(path.isStatic);
	EXPECT_EQ(0u, path.keyframes.size());
	EXPECT_FALSE(path.isIdentity());
	// (1, 0, 0): base 2, stretch 1, rotated to (0, 2, 0), moved to (1, 4, 3).
	const Vec4f p = path.objectToWorld.mul(Vec4f(1, 0, 0, 1));
	EXPECT_NEAR(1.f, p.x, 1e-5f);
	EXPECT_NEAR(4.f, p.y, 1e-5f);
	EXPECT_NEAR(3.f, p.z, 1e-5f);
	expectMatrixNear(path.worldToObject * path.objectToWorld, Matrix4f::identity(), 1e-5f);
	// The y axis is stretched most: 2 from the base times 3 from the keyframe.
	EXPECT_NEAR(6.f, path.maxScale, 1e-5f);
	EXPECT_NEAR(24.f, path.determinant, 1e-4f); // 2^3 x 3
	EXPECT_NEAR(1.f / 24, path.inverseDeterminant, 1e-6f);
	// A static path has one scale, so the time asked for makes no difference.
	EXPECT_EQ(path.maxScale, path.maxScaleAtTime(0.7f));

	TransformPath identity;
	const TransformKeyframe one = frame(0);
	identity.init(Matrix4f::identity(), &one, 1);
	EXPECT_TRUE(identity.isIdentity());
}


// Uneven scale and shear tilt a surface, so transforming a normal like a direction would leave it
// no longer perpendicular. Only the inverse transpose keeps the right angle.
TEST(TransformPath, StaticNormalMatrixKeepsNormalsPerpendicularToTangents)
{
	Matrix4f stretch = scaleMatrix(1, 4, 0.5f);
	stretch.elem(0, 1) = 0.7f; // shear
	const TransformKeyframe k = frame(0, Vec4f(5, 0, 0, 0), axisAngle(Vec4f(1, 1, 0, 0), 0.8f), stretch);
	TransformPath path;
	path.init(scaleMatrix(1, 1, 3), &k, 1);
	ASSERT_TRUE(path.isStatic);

	const Vec4f n = normalise(Vec4f(1, 2, 3, 0));
	// Two independent directions in the plane perpendicular to n. n is parallel to neither x nor
	// y, so neither product is zero.
	const Vec4f tangents[] = { crossProduct(n, Vec4f(1, 0, 0, 0)), crossProduct(n, Vec4f(0, 1, 0, 0)) };
	const Vec4f n_world = path.normalMatrix.mul(n);
	for(const Vec4f& t : tangents)
	{
		const Vec4f t_world = path.objectToWorld.mul(t);
		// Dividing by both lengths gives the cosine of the angle, so the tolerance does not depend
		// on the scale of the transform.
		EXPECT_NEAR(0.f, dot3(n_world, t_world) / (length(n_world) * length(t_world)), 1e-5f);
	}
	// worldToObjectNormal undoes the normal matrix up to scale: w2o normal of N (M^-T n) is n.
	Vec4f back;
	// Neither step normalises, so the length comes back too and n can be compared directly.
	path.worldToObjectNormal(back, n_world, 0);
	for(int i = 0; i < 3; ++i)
		EXPECT_NEAR(n[i], back[i], 1e-5f);
}


TEST(TransformPath, BadKeyframeListsGiveTheirMessages)
{
	Matrix4f singular = Matrix4f::identity();
	singular.e[5] = 0; // zero column 1
	const Quatf turn = axisAngle(Vec4f(0, 0, 1, 0), 1.f);
	struct Case { Matrix4f base; std::vector<TransformKeyframe> frames; const char* message; };
	// The cases that test times move one frame by 1 in x. With equal poses the path would be
	// static and its times would not be checked. The repeated 0.5 shows that equal neighbouring
	// times are rejected as well as decreasing ones.
	const Case cases[] = {
		{ Matrix4f::identity(), {}, "Must be at least one frame." },
		{ singular, { frame(0) }, "base transformation matrix is not invertible" },
		{ Matrix4f::identity(), { frame(0, Vec4f(0, 0, 0, 0), Quatf::identity(), singular) }, "frame 0 S matrix is not invertible" },
		{ Matrix4f::identity(), { frame(0.1f), frame(1, Vec4f(1, 0, 0, 0)) }, "First frame must have time <= 0.0" },
		{ Matrix4f::identity(), { frame(0), frame(0.9f, Vec4f(1, 0, 0, 0)) }, "Last frame must have time >= 1.0" },
		{ Matrix4f::identity(), { frame(0), frame(0.5f, Vec4f(1, 0, 0, 0)), frame(0.5f), frame(1) }, "Frame times must be strictly increasing." },
		// Unrotated frames go through the polar decomposition, which fails on a zero column.
		{ Matrix4f::identity(), { frame(0), frame(1, Vec4f(0, 0, 0, 0), Quatf::identity(), singular) }, "polarDecomposition failed" },
		// Rotated frames keep their stretch; a singular one would give a NaN inverse.
		{ Matrix4f::identity(), { frame(0, Vec4f(0, 0, 0, 0), turn), frame(0.5f), frame(1, Vec4f(0, 0, 0, 0), turn, singular) }, "frame 2 S matrix is not invertible" },
	};
	// The right-hand side is a std::string, so the texts are compared, not the pointers.
	for(const Case& c : cases)
		EXPECT_EQ(c.message, initMessage(c.base, c.frames));
}


TEST(TransformPath, KeyframesOutsideTheIntervalAreTrimmedAndCut)
{
	const Quatf r0 = Quatf::identity(), r1 = axisAngle(Vec4f(0, 0, 1, 0), 1.5f);
	// -1, 0.5, 1: the first frame becomes the pose 2/3 of the way to the second.
	{
		const std::vector<TransformKeyframe> frames = { frame(-1, Vec4f(0, 0, 0, 0), r0), frame(0.5f, Vec4f(3, 0, 0, 0), r1), frame(1) };
		TransformPath path;
		path.init(Matrix4f::identity(), frames.data(), frames.size());
		ASSERT_FALSE(path.isStatic);
		ASSERT_EQ(3u, path.keyframes.size());
		EXPECT_EQ(0.f, path.keyframes[0].time);
		// The cut falls at (0 - -1) / (0.5 - -1) = 2/3 of the first segment, so x = 3 * 2/3 = 2.
		EXPECT_NEAR(2.f, path.keyframes[0].translation.x, 1e-5f);
		const Quatf expected = Quatf::slerp(r0, r1, 2.f / 3);
		for(int i = 0; i < 4; ++i)
			EXPECT_NEAR(expected.v[i], path.keyframes[0].rotation.v[i], 1e-6f);
		// An animated path has no single scale; maxScale holds this marker and maxScaleAtTime must
		// be used instead.
		EXPECT_EQ(-666.f, path.maxScale);
		EXPECT_FALSE(path.isIdentity());
	}
	// -2, -1, 0.5, 1, 3: frames 1 to 3 remain, the first moved to time 0.
	{
		// The outer frames carry translations of 9 and 7, which would show up in the results if
		// either were kept or blended in.
		const std::vector<TransformKeyframe> frames = { frame(-2, Vec4f(9, 9, 9, 0)), frame(-1, Vec4f(0, 0, 0, 0), r1),
			frame(0.5f, Vec4f(3, 0, 0, 0)), frame(1, Vec4f(0, 5, 0, 0)), frame(3, Vec4f(7, 7, 7, 0)) };
		TransformPath path;
		path.init(Matrix4f::identity(), frames.data(), frames.size());
		ASSERT_EQ(3u, path.keyframes.size());
		EXPECT_EQ(0.f, path.keyframes[0].time);
		EXPECT_NEAR(2.f, path.keyframes[0].translation.x, 1e-5f);
		EXPECT_EQ(1.f, path.keyframes[2].time);
		EXPECT_EQ(5.f, path.keyframes[2].translation.y);
		// At time 1 the last keyframe exactly; at 0.25 halfway between the first two.
		Quatf r;
		Vec4f t;
		Matrix4f s;
		path.interpolate(1.f, r, t, s);
		// Exact equality: at the end of the interval no rounding from the blend may remain.
		EXPECT_EQ(path.keyframes[2].translation, t);
		path.interpolate(0.25f, r, t, s);
		// 0.25 is half of the segment from 0 to 0.5, whose x now runs from 2 to 3.
		EXPECT_NEAR(2.5f, t.x, 1e-5f);
	}
}


// Checks properties that must hold for whatever path is drawn, so no expected values are stored.
TEST(TransformPath, RandomAnimatedPathsInvertReproduceKeyframesAndBoundTheMotion)
{
	std::mt19937 rng(12345);
	std::uniform_real_distribution<float> u01(0, 1);
	const js::AABBox object_box(Vec4f(-1, -0.5f, -2, 1), Vec4f(1.5f, 0.5f, 0.25f, 1));
	for(int trial = 0; trial < 20; ++trial)
	{
		// Cycles through 2, 3, 4 and 5 keyframes.
		const std::vector<TransformKeyframe> frames = randomFrames(rng, 2 + trial % 4);
		Matrix4f base = Matrix4f::identity();
		// Every third trial folds in a base that both rotates and scales unevenly, so the order of
		// the stretch and the base matters.
		if(trial % 3 == 0)
			base = axisAngle(Vec4f(1, 0, 1, 0), 0.4f).toMatrix() * scaleMatrix(2, 1, 1);
		TransformPath path;
		path.init(base, frames.data(), frames.size());
		ASSERT_FALSE(path.isStatic);

		Matrix4f M0, M0_inv;
		path.getMatrixAtTime(M0);
		path.getInverseMatrixAtTime(M0_inv);
		expectMatrixNear(M0 * M0_inv, Matrix4f::identity(), 2e-4f);

		// Each keyframe's pose is the caller's T R F B.
		for(const TransformKeyframe& k : frames)
		{
			Quatf r;
			Vec4f t;
			Matrix4f s;
			path.interpolate(k.time, r, t, s);
			// Whole matrices are compared, not the separate parts: init may divide a pose
			// differently between rotation and stretch as long as the product stays the same.
			expectMatrixNear(poseMatrix(r, t, s), poseMatrix(k.rotation, k.translation, k.stretch * base), 2e-4f);
		}

		// interpolateInverse undoes the pose at any time.
		for(int i = 0; i < 10; ++i)
		{
			const float time = u01(rng);
			Quatf r, r_inv;
			Vec4f t, t_neg;
			Matrix4f s, s_inv;
			float det;
			path.interpolate(time, r, t, s);
			path.interpolateInverse(time, r_inv, t_neg, s_inv, det);
			const Vec4f p(0.3f, -0.7f, 1.1f, 1);
			const Vec4f world = poseMatrix(r, t, s).mul(p);
			// The inverse runs in reverse order: undo the translation, then the rotation, then the
			// stretch.
			const Vec4f back = s_inv.mul(r_inv.rotateVector(world + t_neg));
			for(int c = 0; c < 3; ++c)
				EXPECT_NEAR(p[c], back[c], 1e-3f);
			// 0 would mean the singular fallback was taken, and the inverse would be a mere
			// identity.
			EXPECT_GT(det, 0.f);
		}

		js::AABBox bounds;
		path.transformedBounds(bounds, object_box);
		for(int i = 0; i < 1000; ++i)
		{
			Quatf r;
			Vec4f t;
			Matrix4f s;
			path.interpolate(u01(rng), r, t, s);
			const Matrix4f m = poseMatrix(r, t, s);
			// The bits of c pick min or max per axis: c = 5 gives max x, min y, max z. Corners are
			// enough, because an affine map sends every point of the box inside the hull of its
			// mapped corners.
			for(int c = 0; c < 8; ++c)
			{
				const Vec4f corner((c & 1) ? object_box.max.x : object_box.min.x, (c & 2) ? object_box.max.y : object_box.min.y,
					(c & 4) ? object_box.max.z : object_box.min.z, 1);
				// No tolerance here: the margin in transformedBounds has to absorb the rounding.
				// ASSERT stops at the first miss instead of reporting thousands.
				ASSERT_TRUE(bounds.containsPoint(m.mul(corner))) << "trial " << trial;
			}
		}
	}
}


TEST(TransformPath, AnimatedNormalTransformAndScaleMatchTheMatrixAtTimeZero)
{
	// The first pose combines rotation, uneven scale and shear, so swapping the matrix for its
	// transpose or its inverse would change the results.
	const Quatf turn = axisAngle(Vec4f(0, 1, 0, 0), 0.9f);
	Matrix4f s0 = scaleMatrix(2, 1, 3);
	s0.elem(0, 2) = 0.5f;
	const std::vector<TransformKeyframe> frames = { frame(0, Vec4f(1, 2, 3, 0), turn, s0), frame(1, Vec4f(0, 0, 0, 0), Quatf::identity(), scaleMatrix(1, 1, 1)) };
	TransformPath path;
	path.init(Matrix4f::identity(), frames.data(), frames.size());

	Matrix4f M;
	path.getMatrixAtTime(M);
	const Vec4f v(0.2f, -1, 0.4f, 0);
	Vec4f n;
	path.worldToObjectNormal(n, v, 0);
	// Sums down column c, which is the transpose of M times v; translation plays no part.
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(M.elem(0, c) * v.x + M.elem(1, c) * v.y + M.elem(2, c) * v.z, n[c], 1e-5f);

	// The columns of M are the images of the unit axes. Rotation keeps their lengths, so the
	// longest is column 2 of s0: sqrt(0.5^2 + 3^2), about 3.04.
	float expected = 0;
	for(int c = 0; c < 3; ++c)
		expected = std::max(expected, std::sqrt(M.elem(0, c) * M.elem(0, c) + M.elem(1, c) * M.elem(1, c) + M.elem(2, c) * M.elem(2, c)));
	EXPECT_NEAR(expected, path.maxScaleAtTime(0), 1e-5f);
}


TEST(TransformPath, SingularInterpolatedStretchGivesIdentityAndZeroDeterminant)
{
	// Rotated frames keep their stretch as given, so the blend of x-scales 1 and -1 is singular at 0.5.
	const Quatf turn = axisAngle(Vec4f(0, 0, 1, 0), 0.5f);
	const std::vector<TransformKeyframe> frames = { frame(0, Vec4f(0, 0, 0, 0), turn), frame(1, Vec4f(0, 0, 0, 0), turn, scaleMatrix(-1, 1, 1)) };
	TransformPath path;
	path.init(Matrix4f::identity(), frames.data(), frames.size());
	Quatf r;
	Vec4f t;
	Matrix4f s_inv;
	// Starts at a value an absolute determinant cannot have, so the 0 below must have been written
	// by the call.
	float det = -1;
	path.interpolateInverse(0.5f, r, t, s_inv, det);
	EXPECT_EQ(0.f, det);
	// Zero tolerance, since the fallback is the identity itself and not a computed inverse.
	expectMatrixNear(s_inv, Matrix4f::identity(), 0);
}
