#pragma once

#include "core/ThreadSafeRefCounted.h"
#include <string>
#include <vector>

// Radially symmetric reconstruction filter used to downsize supersampled renders.
// Immutable after construction; any thread may evaluate it.
class FilterFunction : public ThreadSafeRefCounted
{
public:
	virtual ~FilterFunction() {}

	// Radius in pixels beyond which the filter is zero.
	virtual double supportRadius() const = 0;
	// Value at distance x >= 0, in units of the support radius (x = 1 at its edge).
	virtual double eval(double x) const = 0;
	virtual std::string description() const = 0;

	// Fills table with the normalised kernel for a supersampling factor (output pixel =
	// factor x factor subpixels): a square of side 2k+1, k = floor(e/2) - 1 with
	// e = factor * ceil(2 * radius), row-major in the first (2k+1)^2 entries of a table of
	// (e-1)^2 entries. The kernel entries sum to 1.
	void makeFilterTable(unsigned int supersample_factor, std::vector<float>& table) const;

	static int kernelHalfWidth(double support_radius, unsigned int supersample_factor);
};

// Mitchell-Netravali piecewise cubic for parameters B (blur) and C (ring), evaluated at
// y = 2x so that its support [0, 2) stretches over the filter's support radius.
class MitchellNetravali
{
public:
	MitchellNetravali(double B, double C);

	double eval(double x) const
	{
		const double y = 2.0 * x;
		if(y >= 1.0)
		{
			if(y < 2.0)
				return ((q3 * y + q2) * y + q1) * y + q0;
			return 0.0;
		}
		return (p3 * y + p2) * y * y + p0; // also for NaN
	}

	double getB() const { return B; }
	double getC() const { return C; }

private:
	double p3, p2, p0, q3, q2, q1, q0;
	double B, C;
};

class MitchellNetravaliFilterFunction : public FilterFunction
{
public:
	MitchellNetravaliFilterFunction(double B, double C, double support_radius);

	double supportRadius() const override { return support_radius; }
	double eval(double x) const override { return mn.eval(x); }
	// "mn_cubic, blur=B, ring=C, support=Dpx" with three decimals; D is the diameter.
	std::string description() const override;

private:
	MitchellNetravali mn;
	double support_radius;
};

// Mitchell-Netravali with B = 0.2, C = 0.4 over a radius of 2.5 pixels.
class SharpFilterFunction : public FilterFunction
{
public:
	SharpFilterFunction();

	double supportRadius() const override { return 2.5; }
	double eval(double x) const override { return mn.eval(x); }
	std::string description() const override { return "sharp"; }

private:
	MitchellNetravali mn;
};
