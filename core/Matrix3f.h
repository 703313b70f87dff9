#pragma once

#include <string>

// 3x3 single-precision matrix, row-major: e[3r + c] is row r, column c.
class Matrix3f
{
public:
	Matrix3f() {}
	Matrix3f(float e0, float e1, float e2, float e3, float e4, float e5, float e6, float e7, float e8)
	:	e{e0, e1, e2, e3, e4, e5, e6, e7, e8} {}

	static Matrix3f identity() { return Matrix3f(1, 0, 0, 0, 1, 0, 0, 0, 1); }

	float elem(int row, int col) const { return e[3 * row + col]; }

	// Writes the inverse and returns true, unless the determinant is exactly 0 or NaN: then
	// returns false and leaves inverse_out untouched.
	bool invert(Matrix3f& inverse_out) const;

	float determinant() const;

	// Rows "|a,b,c|" joined by line feeds, none after the last.
	std::string toString() const;

	float e[9];
};
