#pragma once

class Vec4f;

// 4x4 single-precision matrix stored column by column in four 16-byte groups: element 4c + r
// is row r, column c. Column 3 holds the translation (elements 12 to 14).
class alignas(16) Matrix4f
{
public:
	Matrix4f() {}
	// Columns given one after another (the storage order).
	explicit Matrix4f(const float* columns) { for(int i = 0; i < 16; ++i) e[i] = columns[i]; }
	// The translation by (x, y, z): the identity with x, y, z in elements 12 to 14.
	Matrix4f(float x, float y, float z);

	static Matrix4f identity();

	float elem(int row, int col) const { return e[4 * col + row]; }
	float& elem(int row, int col) { return e[4 * col + row]; }

	// The inverse of the upper-left 3x3 in the upper-left 3x3 of inverse_out, zeros in the
	// rest of row 3 and column 3, and 1 in element 15. The determinant of the 3x3 is written
	// in every case; false (and inverse_out untouched) when it is exactly 0 or NaN.
	bool getUpperLeftInverse(Matrix4f& inverse_out, float& det_out) const;

	// As getUpperLeftInverse but with the transpose of the 3x3 inverse: the normal matrix.
	bool getUpperLeftInverseTranspose(Matrix4f& inverse_trans_out) const;

	// Inverse of an affine matrix (row 3 of the input is ignored).
	bool getInverseForAffine3Matrix(Matrix4f& inverse_out) const;

	// Rotation about an axis of unit length (w ignored, not normalised here) by angle radians.
	static Matrix4f rotationMatrix(const Vec4f& unit_axis, float angle);

	// Splits an affine matrix M into a rotation (with M's translation in column 3) and the rest,
	// transpose(rotation) * M, whose upper-left 3x3 is the stretch. False, with both outputs
	// untouched, when an iterate becomes singular.
	bool polarDecomposition(Matrix4f& rotation_out, Matrix4f& rest_out) const;

	// this * v for a column vector v.
	Vec4f mul(const Vec4f& v) const;
	// this * other.
	Matrix4f mul(const Matrix4f& other) const;
	Matrix4f operator*(const Matrix4f& other) const { return mul(other); }

	float e[16];
};
