/*
 * Computes determinant, inverse and text of a row-major single-precision 3x3 matrix. The inversion
 * takes the determinant first and gives up before writing anything if it is unusable; otherwise it
 * stores the adjugate times the reciprocal.
 */
#include "core/Matrix3f.h"

#include "core/StringUtils.h"

float Matrix3f::determinant() const
{
	// Rule of Sarrus.
	return e[0] * e[4] * e[8] + e[1] * e[5] * e[6] + e[2] * e[3] * e[7]
		- e[2] * e[4] * e[6] - e[1] * e[3] * e[8] - e[0] * e[5] * e[7];
}


bool Matrix3f::invert(Matrix3f& inverse_out) const
{
	const float det = determinant();
	// Exact test: callers rely on any non-zero determinant giving an inverse.
	if(det == 0 || det != det)
		return false;

	const float r = 1 / det;
	// Results are stored while e is still being read, so inverse_out must be a different matrix
	// from this one. The off-diagonal cofactors appear transposed, as the adjugate requires.
	inverse_out.e[0] = (e[4] * e[8] - e[5] * e[7]) * r;
	inverse_out.e[1] = (e[2] * e[7] - e[1] * e[8]) * r;
	inverse_out.e[2] = (e[1] * e[5] - e[2] * e[4]) * r;
	inverse_out.e[3] = (e[5] * e[6] - e[3] * e[8]) * r;
	inverse_out.e[4] = (e[0] * e[8] - e[2] * e[6]) * r;
	inverse_out.e[5] = (e[2] * e[3] - e[0] * e[5]) * r;
	inverse_out.e[6] = (e[3] * e[7] - e[4] * e[6]) * r;
	inverse_out.e[7] = (e[1] * e[6] - e[0] * e[7]) * r;
	inverse_out.e[8] = (e[0] * e[4] - e[1] * e[3]) * r;
	return true;
}


std::string Matrix3f::toString() const
{
	std::string s;
	for(int r = 0; r < 3; ++r)
	{
		if(r > 0)
			s += "\n";
		s += "|" + StringUtils::floatToString(e[3 * r]) + "," + StringUtils::floatToString(e[3 * r + 1]) + "," +
			StringUtils::floatToString(e[3 * r + 2]) + "|";
	}
	return s;
}
