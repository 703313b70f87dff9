/*
 * Compares the reflectance functions with closed-form values at normal and grazing incidence, and
 * the dielectric approximation with the full formula. The triangle query is tested against a dense
 * grid of points on one triangle, then at hand-picked positions with exact answers.
 */
#include "render/geometry/Fresnel.h"

#include "core/SpectralVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

TEST(Fresnel, DielectricAtNormalIncidenceAndPastTheCriticalAngle)
{
	// Pairs of incident and transmitting index, in both directions; equal indices must reflect
	// nothing.
	const float indices[][2] = { { 1, 1.5f }, { 1.5f, 1 }, { 1, 1.33f }, { 1.2f, 2.4f }, { 1, 1 } };
	for(const auto& n : indices)
	{
		// The normal-incidence formula, which is the same both ways: for 1 and 1.5 it is (0.5 /
		// 2.5)^2 = 0.04.
		const float expected = ((n[0] - n[1]) / (n[0] + n[1])) * ((n[0] - n[1]) / (n[0] + n[1]));
		EXPECT_NEAR(expected, fresnelDielectric(n[0], n[1], 1), 1e-6f);
		EXPECT_EQ(fresnelDielectric(n[0], n[1], 1), fresnelDielectric(n[0], n[1], 1.2f)); // cosines above 1 count as 1
	}
	// From glass into air the critical angle is asin(1 / 1.5) = 41.8 degrees.
	const float critical_cos = std::cos(std::asin(1 / 1.5f));
	// The last cosine stays 1e-3 short of the critical one, so that rounding cannot move it to the
	// transmitting side.
	for(float c : { 0.f, 0.2f, 0.5f, critical_cos - 1e-3f })
		EXPECT_EQ(1.f, fresnelDielectric(1.5f, 1, c)) << c;
	EXPECT_LT(fresnelDielectric(1.5f, 1, critical_cos + 1e-2f), 1.f);
	// Grazing incidence reflects everything; reflectance rises monotonically towards it.
	EXPECT_NEAR(1.f, fresnelDielectric(1, 1.5f, 0), 1e-6f);
	float prev = 0;
	// Counting down takes the cosine from 1 to 0; the small slack allows for rounding between
	// neighbouring steps.
	for(int i = 100; i >= 0; --i)
	{
		const float r = fresnelDielectric(1, 1.5f, i / 100.f);
		EXPECT_GE(r, prev - 1e-6f);
		prev = r;
	}
}


TEST(Fresnel, ApproximationAgreesBelowTheCriticalAngle)
{
	// Light enters the denser medium for each of these indices, so there is no critical angle and
	// the whole range of cosines is valid.
	for(float eta : { 1.1f, 1.33f, 1.5f, 2.4f })
		for(int i = 1; i <= 100; ++i)
		{
			const float c = i / 100.f;
			EXPECT_NEAR(fresnelDielectric(1, eta, c), fresnelDielectricApprox(eta, 1 / eta, c), 1e-5f) << eta << " " << c;
		}
}


TEST(Fresnel, ConductorAtNormalIncidence)
{
	// Entry 3 has k = 0 and n = 1.5, so the conductor formula must give the dielectric's 0.04
	// there.
	const SpectralVector n(0.2f, 0.5f, 1.f, 1.5f, 2.f, 2.5f, 3.f, 0.05f);
	const SpectralVector k(3.f, 2.5f, 2.f, 0.f, 1.f, 4.f, 0.5f, 5.f);
	SpectralVector R;
	fresnelConductorSpectral(n, k, 1, R);
	for(int i = 0; i < 8; ++i)
	{
		const float expected = ((n[i] - 1) * (n[i] - 1) + k[i] * k[i]) / ((n[i] + 1) * (n[i] + 1) + k[i] * k[i]);
		EXPECT_NEAR(expected, R[i], 1e-6f) << i;
	}
	// Grazing incidence reflects everything.
	fresnelConductorSpectral(n, k, 0, R);
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(1.f, R[i], 1e-6f) << i;
}


TEST(ClosestPointOnTriangle, NoDenseSampleOfTheTriangleIsNearer)
{
	const Vec4f A(0, 0, 0, 1), B(2, 0, 0.5f, 1), C(0.5f, 1.5f, -0.3f, 1);
	std::mt19937 rng(4242);
	std::uniform_real_distribution<float> u(-2, 3);
	// Sixty steps along each side give 61 * 62 / 2 = 1891 sample points for each trial.
	const int N = 60;
	for(int trial = 0; trial < 200; ++trial)
	{
		const Vec4f P(u(rng), u(rng), u(rng), 1);
		const Vec4f Q = closestPointOnTriangle(P, A, B, C);
		const float d = length(P - Q);
		// Q lies on the triangle: its barycentric weights are in [0, 1].
		const Vec4f n = crossProduct(B - A, C - A);
		// Each weight is the signed area of the triangle opposite a vertex over the whole area.
		// The third is 1 - wa - wb, so bounding the sum by 1 keeps that one non-negative.
		const float wa = dot3(crossProduct(B - Q, C - Q), n) / dot3(n, n);
		const float wb = dot3(crossProduct(C - Q, A - Q), n) / dot3(n, n);
		EXPECT_GE(wa, -1e-5f);
		EXPECT_GE(wb, -1e-5f);
		EXPECT_LE(wa + wb, 1 + 1e-5f);
		EXPECT_NEAR(0.f, dot3(Q - A, n) / length(n), 1e-5f);
		for(int i = 0; i <= N; ++i)
			for(int j = 0; i + j <= N; ++j)
			{
				// a and b weigh B and C and never sum to more than 1, so S is a point of the
				// triangle and cannot be nearer than Q beyond rounding.
				const float a = (float)i / N, b = (float)j / N;
				const Vec4f S = A * (1 - a - b) + B * a + C * b;
				ASSERT_GE(length(P - S), d - 1e-5f) << "trial " << trial;
			}
	}
}


TEST(ClosestPointOnTriangle, VertexRegionAndEdgePlane)
{
	// A right triangle in the plane z = 0 with coordinates that floats hold exactly, so the
	// results can be compared with ==.
	const Vec4f A(0, 0, 0, 1), B(1, 0, 0, 1), C(0, 1, 0, 1);
	// Beyond vertex B: B itself.
	EXPECT_TRUE(closestPointOnTriangle(Vec4f(3, -1, 2, 1), A, B, C) == B);
	// Exactly on the plane of edge AB (test value 0) counts as inside: projected.
	EXPECT_TRUE(closestPointOnTriangle(Vec4f(0.5f, 0, 4, 1), A, B, C) == Vec4f(0.5f, 0, 0, 1));
	// Inside: straight down onto the plane.
	EXPECT_TRUE(closestPointOnTriangle(Vec4f(0.25f, 0.25f, -2, 1), A, B, C) == Vec4f(0.25f, 0.25f, 0, 1));
}
