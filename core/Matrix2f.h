#pragma once

#include <string>

// 2x2 single-precision matrix, row-major: e[0] e[1] are row 0, e[2] e[3] row 1.
class Matrix2f
{
public:
	Matrix2f() {}
	Matrix2f(float a, float b, float c, float d) : e{a, b, c, d} {}

	static Matrix2f identity() { return Matrix2f(1, 0, 0, 1); }

	// "|a,b|" and "|c,d|" on two lines (no line feed after the second).
	std::string toString() const;

	float e[4];
};
