#pragma once

// A 2 x 2 matrix of doubles, row-major: e[0] = (0,0), e[1] = (0,1), e[2] = (1,0), e[3] = (1,1).
struct Matrix2d
{
	Matrix2d() : e{ 1, 0, 0, 1 } {}
	Matrix2d(double e00, double e01, double e10, double e11) : e{ e00, e01, e10, e11 } {}

	double elem(int row, int col) const { return e[row * 2 + col]; }
	bool operator==(const Matrix2d& o) const { return e[0] == o.e[0] && e[1] == o.e[1] && e[2] == o.e[2] && e[3] == o.e[3]; }

	double e[4];
};
