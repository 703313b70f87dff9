#include "core/Matrix3d.h"

#include <cmath>

static void normaliseInto(double x, double y, double z, double axis_out[3])
{
	const double len = std::sqrt(x * x + y * y + z * z);
	axis_out[0] = x / len;
	axis_out[1] = y / len;
	axis_out[2] = z / len;
}


double Matrix3d::toAxisAngle(double axis_out[3], double& angle_out) const
{
	const double* m = e;
	double w;

	// Unit quaternion by the largest-diagonal method, for accuracy near 180 degrees.
	if(m[0] + m[4] + m[8] >= 0)
	{
		normaliseInto(m[7] - m[5], m[2] - m[6], m[3] - m[1], axis_out);
		w = 0.5 * std::sqrt(m[0] + m[4] + m[8] + 1);
	}
	else if(m[0] > m[4] && m[0] > m[8])
	{
		const double q = m[0] + 1 - m[4] - m[8];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto(0.5 * std::sqrt(q), (m[1] + m[3]) * r, (m[6] + m[2]) * r, axis_out);
		w = (m[7] - m[5]) * r;
	}
	else if(m[8] < m[4])
	{
		const double q = m[4] + 1 - m[0] - m[8];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto((m[1] + m[3]) * r, 0.5 * std::sqrt(q), (m[5] + m[7]) * r, axis_out);
		w = (m[2] - m[6]) * r;
	}
	else
	{
		const double q = m[8] + 1 - m[0] - m[4];
		const double r = 0.5 / std::sqrt(q);
		normaliseInto((m[6] + m[2]) * r, (m[5] + m[7]) * r, 0.5 * std::sqrt(q), axis_out);
		w = (m[3] - m[1]) * r;
	}

	angle_out = 2 * std::acos(w);
	return angle_out;
}
