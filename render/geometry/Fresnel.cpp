/*
 * Evaluates mirror reflectance for dielectrics and conductors and finds the nearest point of a
 * triangle. The dielectric functions get the refracted cosine from Snell's law and average the two
 * polarisations; the conductor formula needs no refracted angle. The triangle query projects onto
 * the plane when the point lies within the edges and otherwise compares the nearest points of the
 * three edges.
 */
#include "render/geometry/Fresnel.h"

#include "core/SpectralVector.h"

#include <algorithm>
#include <cmath>

float fresnelDielectric(float eta_i, float eta_t, float cos_theta_i)
{
	const float c = std::min(cos_theta_i, 1.f);
	// Snell's law for the sine of the refracted angle. From 1.5 into 1 at cosine 0.5 it gives
	// 0.866 * 1.5 = 1.3, so no light is transmitted.
	const float sin_t = std::sqrt(1 - c * c) * (eta_i / eta_t);
	if(sin_t >= 1)
		return 1;
	const float t = std::sqrt(1 - sin_t * sin_t);
	// At normal incidence from 1 into 1.5, a = 0.5, p = -0.5 and b = q = 2.5, which gives 0.04.
	const float a = eta_t * c - eta_i * t, b = eta_i * t + eta_t * c; // parallel
	const float p = eta_i * c - eta_t * t, q = eta_t * t + eta_i * c; // perpendicular
	// 0.5 (a^2 / b^2 + p^2 / q^2) with one division.
	return (a * a * q * q + p * p * b * b) * 0.5f / (b * b * q * q);
}


float fresnelDielectricApprox(float eta, float recip_eta, float cos_theta_i)
{
	const float c = std::min(cos_theta_i, 1.f);
	const float sin_t = std::sqrt(1 - c * c) * recip_eta;
	const float t = std::sqrt(1 - sin_t * sin_t);
	// The amplitudes of fresnelDielectric divided through by eta_i, which leaves only the ratio of
	// the indices.
	const float u = eta * c, w = eta * t;
	const float um = (u - t) * (u - t), up = (u + t) * (u + t);
	const float wm = (c - w) * (c - w), wp = (w + c) * (w + c);
	return (um * wp + wm * up) * 0.5f / (up * wp);
}


void fresnelConductorSpectral(const SpectralVector& n, const SpectralVector& k, float cos_theta_i, SpectralVector& R_out)
{
	const float c = cos_theta_i;
	// At cosine 1 both quotients become ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2), the exact value; at
	// cosine 0 both are 1.
	const SpectralVector s = n * n + k * k;
	const SpectralVector e = n * (2 * c);
	const SpectralVector a(c * c);
	const SpectralVector one(1.f);
	const SpectralVector as = a * s;
	R_out = ((s - e + a) / (s + e + a) + (as - e + one) / (as + e + one)) * 0.5f;
}


namespace
{

// Nearest point to P on the segment from origin along edge.
Vec4f closestOnSegment(const Vec4f& P, const Vec4f& origin, const Vec4f& edge)
{
	const float s = dot(P - origin, edge);
	// Also catches an edge of zero length, whose dot product is 0, before the division below.
	if(s <= 0)
		return origin;
	return origin + edge * std::min(s / dot(edge, edge), 1.f);
}

} // namespace


Vec4f closestPointOnTriangle(const Vec4f& P, const Vec4f& A, const Vec4f& B, const Vec4f& C)
{
	// The edges run round the triangle, so the cross product of an edge with N points outwards and
	// a positive dot product means beyond that edge. The projection divides by dot(N, N), so the
	// triangle needs a non-zero area.
	const Vec4f e0 = B - A, e1 = C - B, e2 = A - C;
	const Vec4f N = crossProduct(e0, e1);

	// Inside all three edge planes (on one counts as inside): project onto the plane.
	if(!(dot(crossProduct(e0, N), P - A) > 0) && !(dot(crossProduct(e1, N), P - B) > 0) && !(dot(crossProduct(e2, N), P - C) > 0))
		return P - N * (dot(P - A, N) / dot(N, N));

	// A point near a corner can be beyond two edges at once, so all three are compared.
	const Vec4f Q0 = closestOnSegment(P, A, e0);
	const Vec4f Q1 = closestOnSegment(P, B, e1);
	const Vec4f Q2 = closestOnSegment(P, C, e2);
	const float d0 = length2(P - Q0), d1 = length2(P - Q1), d2 = length2(P - Q2);
	// Ties go to the later edge.
	if(d0 >= d1)
		return d1 >= d2 ? Q2 : Q1;
	return d0 >= d2 ? Q2 : Q0;
}
