/*
 * Turns a radial filter into a square table of weights that sum to 1, and works out the cubic's
 * coefficients. makeFilterTable samples eval twice at the same subpixel distances, first for the
 * total, then for the scaled weights. kernelHalfWidth repeats its size arithmetic so that
 * consumers can find the kernel's side; the two must change together.
 */
#include "graphics/FilterFunction.h"

#include "core/StringUtils.h"
#include <cmath>

int FilterFunction::kernelHalfWidth(double support_radius, unsigned int supersample_factor)
{
	const int e = (int)supersample_factor * (int)std::ceil(2.0 * support_radius);
	return e / 2 - 1;
}

void FilterFunction::makeFilterTable(unsigned int supersample_factor, std::vector<float>& table) const
{
	const double R = supportRadius();
	const double f = (double)supersample_factor;
	const double c = 2.0 * R * f;
	const int e = (int)supersample_factor * (int)std::ceil(2.0 * R);

	// resize keeps existing entries, so with odd e a reused table still holds old values behind
	// the kernel.
	table.resize((size_t)(e - 1) * (size_t)(e - 1));

	// When e is odd the kernel is one side shorter than the table; consumers compute the same
	// k and read only the kernel's entries.
	const int k = e / 2 - 1;
	const int side = 2 * k + 1;
	const double h = 2.0 / c; // subpixel offset n is at normalised distance n * h

	double sum = 0;
	for(int i = -k; i <= k; ++i)
		for(int j = -k; j <= k; ++j)
			sum += eval(std::sqrt((j * h) * (j * h) + (i * h) * (i * h)));

	const double recip_sum = 1.0 / sum;
	// Rows are side apart, not e - 1: for e = 5, k = 1 and the 9 weights fill the front of 16
	// entries.
	for(int i = -k; i <= k; ++i)
		for(int j = -k; j <= k; ++j)
			table[(size_t)((i + k) * side + (j + k))] = (float)(eval(std::sqrt((j * h) * (j * h) + (i * h) * (i * h))) * recip_sum);
}

MitchellNetravali::MitchellNetravali(double B_, double C_)
:	B(B_), C(C_)
{
	// The inner piece has no linear term, which makes the curve flat at the centre.
	p3 = (12 - 9 * B - 6 * C) / 6;
	p2 = 2 * B + C - 3;
	p0 = 1 - B / 3;
	q3 = (-B - 6 * C) / 6;
	q2 = B + 5 * C;
	q1 = -2 * B - 8 * C;
	q0 = 4 * B / 3 + 4 * C;
}

MitchellNetravaliFilterFunction::MitchellNetravaliFilterFunction(double B, double C, double support_radius_)
:	mn(B, C), support_radius(support_radius_)
{}

std::string MitchellNetravaliFilterFunction::description() const
{
	return "mn_cubic, blur=" + StringUtils::doubleToStringDecimals(mn.getB(), 3) +
		", ring=" + StringUtils::doubleToStringDecimals(mn.getC(), 3) +
		", support=" + StringUtils::doubleToStringDecimals(2 * support_radius, 3) + "px";
}

SharpFilterFunction::SharpFilterFunction()
:	mn(0.2, 0.4)
{}
