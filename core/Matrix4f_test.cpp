/*
 * Tests the column-major 4x4 matrix: inverses of its upper-left 3x3, rotation about an axis, polar
 * decomposition and products. Test matrices are mostly written through fromColumns, so a group of
 * four numbers is a column, not a row. Calls that should fail receive outputs filled by sentinel,
 * and isUntouched then shows that nothing was written. Results with rounding are compared by
 * expectNear or, where row 3 and column 3 do not matter, expectUpperLeftNear.
 */
#include "core/Matrix4f.h"

#include "core/Vec4f.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The list must hold exactly 16 values: the default constructor sets nothing, so a shorter list
// leaves elements uninitialised, and a longer one writes past the array.
Matrix4f fromColumns(std::initializer_list<float> cols)
{
	Matrix4f m;
	int i = 0;
	for(float v : cols)
		m.e[i++] = v;
	return m;
}

// Failures report the position decoded from storage order: index 13 is row 1, column 3.
void expectNear(const Matrix4f& a, const Matrix4f& b, float tol)
{
	for(int i = 0; i < 16; ++i)
		EXPECT_NEAR(a.e[i], b.e[i], tol) << "row " << i % 4 << " column " << i / 4;
}

// Used for the rest matrix of the polar decomposition, whose row 3 and column 3 contain products
// with the translation. With translation (5, 6, 7), its element 15 is 25 + 36 + 49 + 1 = 111.
void expectUpperLeftNear(const Matrix4f& a, const Matrix4f& b, float tol)
{
	for(int c = 0; c < 3; ++c)
		for(int r = 0; r < 3; ++r)
			EXPECT_NEAR(a.elem(r, c), b.elem(r, c), tol) << "row " << r << " column " << c;
}

// Spelled out element by element, so the decomposition test does not depend on the translation
// constructor, which has its own test below.
Matrix4f translation(float x, float y, float z)
{
	return fromColumns({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1 });
}

Matrix4f scale(float x, float y, float z)
{
	return fromColumns({ x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1 });
}

// Exact comparison works because 42 is representable in float and sentinel stores that same value.
bool isUntouched(const Matrix4f& m)
{
	for(float v : m.e)
		if(v != 42.f)
			return false;
	return true;
}

Matrix4f sentinel()
{
	Matrix4f m;
	for(float& v : m.e)
		v = 42.f;
	return m;
}

const float PI_F = 3.14159265358979f;

// Columns (2, 1, 0, 0), (0, 3, 1, 0), (1, 0, 4, 0), (5, 6, 7, 1): upper-left determinant 25.
const Matrix4f M = fromColumns({ 2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, 6, 7, 1 });

} // namespace


TEST(Matrix4f, UpperLeftInverses)
{
	Matrix4f inv;
	float det = 0;
	ASSERT_TRUE(M.getUpperLeftInverse(inv, det));
	EXPECT_EQ(det, 25.f);
	// Read each line downwards: row 1, column 0 of the inverse is -4/25.
	expectNear(inv, fromColumns({ 12.f / 25, -4.f / 25, 1.f / 25, 0,
	                              1.f / 25, 8.f / 25, -2.f / 25, 0,
	                              -3.f / 25, 1.f / 25, 6.f / 25, 0,
	                              0, 0, 0, 1 }), 1e-6f);

	Matrix4f inv_t;
	ASSERT_TRUE(M.getUpperLeftInverseTranspose(inv_t));
	// The same nine numbers as above with rows and columns exchanged; a symmetric matrix could not
	// tell the two functions apart.
	expectNear(inv_t, fromColumns({ 12.f / 25, 1.f / 25, -3.f / 25, 0,
	                                -4.f / 25, 8.f / 25, 1.f / 25, 0,
	                                1.f / 25, -2.f / 25, 6.f / 25, 0,
	                                0, 0, 0, 1 }), 1e-6f);

	Matrix4f affine_inv;
	ASSERT_TRUE(M.getInverseForAffine3Matrix(affine_inv));
	// Column 3 is minus the 3x3 inverse times the translation. For its first element, (12*5 + 1*6
	// - 3*7) / 25 = 45/25, hence -9/5.
	expectNear(affine_inv, fromColumns({ 12.f / 25, -4.f / 25, 1.f / 25, 0,
	                                     1.f / 25, 8.f / 25, -2.f / 25, 0,
	                                     -3.f / 25, 1.f / 25, 6.f / 25, 0,
	                                     -9.f / 5, -7.f / 5, -7.f / 5, 1 }), 1e-6f);
	// It undoes the affine map of a point.
	const Vec4f p(0.5f, -2, 3, 1);
	const Vec4f back = affine_inv.mul(M.mul(p));
	EXPECT_NEAR(back.x, p.x, 1e-5f);
	EXPECT_NEAR(back.y, p.y, 1e-5f);
	EXPECT_NEAR(back.z, p.z, 1e-5f);
	EXPECT_NEAR(back.w, 1.f, 1e-6f);
}

TEST(Matrix4f, InversesIgnoreRowThreeOfTheInput)
{
	Matrix4f m = M;
	// Both changes are in the bottom row, outside the 3x3 and the translation. The result must
	// still have the bottom row 0, 0, 0, 1.
	m.elem(3, 0) = 9;
	m.elem(3, 3) = 5;
	Matrix4f inv;
	ASSERT_TRUE(m.getInverseForAffine3Matrix(inv));
	EXPECT_NEAR(inv.e[12], -9.f / 5, 1e-6f);
	EXPECT_EQ(inv.elem(3, 0), 0.f);
	EXPECT_EQ(inv.e[15], 1.f);
}

TEST(Matrix4f, SingularUpperLeftFailsAndLeavesTheOutputs)
{
	const float nan = std::nanf("");
	struct Case { const char* name; Matrix4f m; float det; };
	const Case cases[] = {
		// Only the upper-left 3x3 counts, not the translation.
		{ "zero column", fromColumns({ 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1 }), 0.f },
		{ "equal columns", fromColumns({ 1, 2, 3, 0, 1, 2, 3, 0, 0, 1, 0, 0, 0, 0, 0, 1 }), 0.f },
		{ "NaN", fromColumns({ nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }), nan },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Matrix4f out = sentinel();
		// A start value that matches no expected determinant proves that the function wrote det
		// before returning false.
		float det = 42.f;
		EXPECT_FALSE(c.m.getUpperLeftInverse(out, det));
		// The determinant is written even on failure.
		if(std::isnan(c.det))
			EXPECT_TRUE(std::isnan(det));
		else
			EXPECT_EQ(det, c.det);
		EXPECT_TRUE(isUntouched(out));

		// The same out can serve the following calls because each failure has just been shown to
		// leave it at 42.
		EXPECT_FALSE(c.m.getUpperLeftInverseTranspose(out));
		EXPECT_TRUE(isUntouched(out));
		EXPECT_FALSE(c.m.getInverseForAffine3Matrix(out));
		EXPECT_TRUE(isUntouched(out));

		Matrix4f rest = sentinel();
		// The first iterate is the input itself, so a singular input fails in the first pass,
		// before either output is assigned.
		EXPECT_FALSE(c.m.polarDecomposition(out, rest));
		EXPECT_TRUE(isUntouched(out));
		EXPECT_TRUE(isUntouched(rest));
	}
}

TEST(Matrix4f, RotationMatrix)
{
	// A positive quarter turn about z takes +x to +y, which pins down the sign of the sine terms.
	const Vec4f v = Matrix4f::rotationMatrix(Vec4f(0, 0, 1, 0), PI_F / 2).mul(Vec4f(1, 0, 0, 1));
	EXPECT_NEAR(v.x, 0.f, 1e-6f);
	EXPECT_NEAR(v.y, 1.f, 1e-6f);
	EXPECT_NEAR(v.z, 0.f, 1e-6f);
	EXPECT_EQ(v.w, 1.f);

	// About an oblique axis: the axis is fixed, the matrix is orthonormal, and a third of a
	// turn about (1, 1, 1) / sqrt(3) cycles the coordinate axes.
	const float s = 1.f / std::sqrt(3.f);
	// The w of 123 must have no influence, since only x, y and z of the axis are used.
	const Matrix4f r = Matrix4f::rotationMatrix(Vec4f(s, s, s, 123), 2 * PI_F / 3);
	const Vec4f a = r.mul(Vec4f(s, s, s, 0));
	EXPECT_NEAR(a.x, s, 1e-6f);
	EXPECT_NEAR(a.y, s, 1e-6f);
	EXPECT_NEAR(a.z, s, 1e-6f);
	const Vec4f x = r.mul(Vec4f(1, 0, 0, 0));
	EXPECT_NEAR(x.x, 0.f, 1e-6f);
	EXPECT_NEAR(x.y, 1.f, 1e-6f);
	EXPECT_NEAR(x.z, 0.f, 1e-6f);
	EXPECT_EQ(r.e[15], 1.f);
	EXPECT_EQ(r.e[12], 0.f);
}

TEST(Matrix4f, PolarDecompositionOfTranslationRotationScale)
{
	const Matrix4f rot = Matrix4f::rotationMatrix(Vec4f(0, 0, 1, 0), PI_F / 6);
	// Applied to a column vector, the product scales first, then rotates, then translates. With
	// positive scales the polar factors of the 3x3 are exactly this rotation and this scale.
	const Matrix4f m = translation(5, 6, 7).mul(rot).mul(scale(2, 3, 4));

	Matrix4f r, rest;
	ASSERT_TRUE(m.polarDecomposition(r, rest));
	expectUpperLeftNear(r, rot, 1e-6f);
	// Equality is exact because the translation is copied into each iterate and never averaged.
	EXPECT_EQ(r.e[12], 5.f);
	EXPECT_EQ(r.e[13], 6.f);
	EXPECT_EQ(r.e[14], 7.f);
	EXPECT_EQ(r.e[15], 1.f);
	EXPECT_EQ(r.elem(3, 0), 0.f);
	expectUpperLeftNear(rest, scale(2, 3, 4), 1e-5f);
}

TEST(Matrix4f, PolarDecompositionOfReflectionsAndShears)
{
	struct Case { const char* name; Matrix4f m; Matrix4f rotation; Matrix4f rest; };
	// The reflection is its own inverse transpose, so the iteration leaves it unchanged. Its
	// determinant is -1, so the first three columns are negated, giving diagonal 1, -1, -1, and
	// the sign moves into the rest as -1, -1, -1. The negative scale likewise converges to minus
	// the identity and is flipped to the identity.
	const Case cases[] = {
		{ "reflection", scale(-1, 1, 1), scale(1, -1, -1), scale(-1, -1, -1) },
		{ "pure scale", scale(2, 0.5f, 3), Matrix4f::identity(), scale(2, 0.5f, 3) },
		{ "negative scale", scale(-2, -3, -4), Matrix4f::identity(), scale(-2, -3, -4) },
		{ "identity", Matrix4f::identity(), Matrix4f::identity(), Matrix4f::identity() },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Matrix4f r, rest;
		ASSERT_TRUE(c.m.polarDecomposition(r, rest));
		expectNear(r, c.rotation, 1e-6f);
		expectUpperLeftNear(rest, c.rest, 1e-6f);
	}

	// A general matrix: the rotation is orthonormal with determinant +1, the stretch is
	// symmetric, and rotation * stretch gives the matrix back.
	const Matrix4f m = fromColumns({ 1, 0.3f, -0.2f, 0, 0.5f, 2, 0.1f, 0, -0.4f, 0.2f, 1.5f, 0, 1, 2, 3, 1 });
	Matrix4f r, rest;
	ASSERT_TRUE(m.polarDecomposition(r, rest));
	for(int i = 0; i < 3; ++i)
		for(int j = 0; j < 3; ++j)
		{
			// Dot product of columns i and j of the rotation: 1 for a column with itself, 0 for
			// two different ones.
			float dot = 0;
			for(int k = 0; k < 3; ++k)
				dot += r.elem(k, i) * r.elem(k, j);
			EXPECT_NEAR(dot, i == j ? 1.f : 0.f, 1e-6f);
			EXPECT_NEAR(rest.elem(i, j), rest.elem(j, i), 1e-5f);
		}
	float det;
	Matrix4f unused;
	// Called only for the determinant. Orthonormal columns alone would also admit a reflection,
	// whose determinant is -1.
	ASSERT_TRUE(r.getUpperLeftInverse(unused, det));
	EXPECT_NEAR(det, 1.f, 1e-5f);
	Matrix4f upper_rest = rest;
	upper_rest.e[12] = upper_rest.e[13] = upper_rest.e[14] = 0;
	// r carries the translation in column 3, so whatever stood in row 3 of this factor would be
	// multiplied by it and added to the upper-left of the product.
	upper_rest.e[3] = upper_rest.e[7] = upper_rest.e[11] = 0;
	upper_rest.e[15] = 1;
	const Matrix4f back = r.mul(upper_rest);
	expectUpperLeftNear(back, m, 1e-5f);
}

TEST(Matrix4f, PolarDecompositionTerminatesOnIllConditionedInput)
{
	// Very unequal scales converge slowly; the result must still come back.
	const Matrix4f m = fromColumns({ 1e6f, 1, 0, 0, 0, 1e-6f, 0, 0, 0.5f, 0, 3e4f, 0, 0, 0, 0, 1 });
	Matrix4f r, rest;
	ASSERT_TRUE(m.polarDecomposition(r, rest));
	// No particular rotation is expected for this input, only finite progress to a result without
	// NaN and with determinant near 1.
	for(float v : r.e)
		EXPECT_FALSE(std::isnan(v));
	float det;
	Matrix4f unused;
	ASSERT_TRUE(r.getUpperLeftInverse(unused, det));
	EXPECT_NEAR(det, 1.f, 1e-4f);
}

TEST(Matrix4f, TranslationComposesByProduct)
{
	const Matrix4f a(1.f, 2.f, 3.f), b(-4.f, 0.5f, 10.f);
	const Matrix4f ab = a * b;
	// Indices 0, 5 and 10 are the diagonal of the first three columns; the translation starts at
	// 12.
	for(int i = 0; i < 12; ++i)
		EXPECT_EQ(ab.e[i], (i % 5 == 0) ? 1.f : 0.f) << i;
	EXPECT_EQ(ab.e[12], -3.f);
	EXPECT_EQ(ab.e[13], 2.5f);
	EXPECT_EQ(ab.e[14], 13.f);
	EXPECT_EQ(ab.e[15], 1.f);

	// The product is not commutative for a rotation and a translation: R*T moves the point
	// by the rotated translation.
	const Vec4f axis(0, 0, 1, 0);
	const Matrix4f r = Matrix4f::rotationMatrix(axis, 1.5707963f);
	// The origin is first moved to (1, 0, 0) and then turned to (0, 1, 0).
	const Matrix4f rt = r * Matrix4f(1.f, 0.f, 0.f);
	EXPECT_NEAR(rt.e[12], 0.f, 1e-6f);
	EXPECT_NEAR(rt.e[13], 1.f, 1e-6f);
	// Here the rotation leaves the origin in place and the translation then moves it to (1, 0, 0).
	const Matrix4f tr = Matrix4f(1.f, 0.f, 0.f) * r;
	EXPECT_NEAR(tr.e[12], 1.f, 1e-6f);
	EXPECT_NEAR(tr.e[13], 0.f, 1e-6f);
}
