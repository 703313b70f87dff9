#pragma once

#include "core/Vec4f.h"

class SpectralVector;

// Unpolarised reflectance of a smooth dielectric interface for light arriving from the medium
// of index eta_i at one of index eta_t; 1 under total internal reflection. cos_theta_i above 1
// counts as 1.
float fresnelDielectric(float eta_i, float eta_t, float cos_theta_i);

// The same for the relative index eta = eta_t / eta_i given with its reciprocal, without the
// total-internal-reflection test (callers stay below the critical angle).
float fresnelDielectricApprox(float eta, float recip_eta, float cos_theta_i);

// Conductor reflectance per wavelength from the complex index n + ik. The cosine is not clamped.
void fresnelConductorSpectral(const SpectralVector& n, const SpectralVector& k, float cos_theta_i, SpectralVector& R_out);

// The point of triangle ABC nearest to P (all points with w = 1).
Vec4f closestPointOnTriangle(const Vec4f& P, const Vec4f& A, const Vec4f& B, const Vec4f& C);
