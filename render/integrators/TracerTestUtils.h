#pragma once

// What the path tracers' tests share: materials and an environment written out here, and the
// mean and standard error of a set of samples.

#include "render/world/EmitterTestUtils.h"
#include "render/camera/EnvEmitter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/ConstantMatParameters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TracerTestUtils
{

using EmitterTestUtils::EmitTestMaterial;

struct MeanSE
{
	double mean, se;
};

inline MeanSE meanSE(const std::vector<double>& v)
{
	double s = 0, s2 = 0;
	for(double x : v)
	{
		s += x;
		s2 += x * x;
	}
	const double n = (double)v.size(), m = s / n;
	return { m, std::sqrt(std::max(0.0, s2 / n - m * m) / (n - 1)) };
}

// A Lambertian surface written out here. With light_sampling off it declines next-event
// estimation and marks its samples delta, so the tracer finds light only by hitting it.
class LambertTestMaterial : public EmitTestMaterial
{
public:
	LambertTestMaterial(float albedo_, bool light_sampling_) : EmitTestMaterial(0), albedo(albedo_), light_sampling(light_sampling_)
	{
		do_russian_roulette = true;
	}

	void evaluateBSDF(const EvaluateBSDFArgs&, const FullHitInfo& hit, const Vec4f& a, const Vec4f& b, const WavelengthInfo&, bool,
		EvalBSDFResults& r) const override
	{
		const float ca = dot3(a, hit.geometric_normal), cb = dot3(b, hit.geometric_normal);
		const bool same_side = ca * cb > 0;
		r.bsdfs = SpectralVector(same_side ? albedo / 3.14159265f : 0.f);
		r.p_a_given_b = same_side ? std::fabs(ca) / 3.14159265f : 0.f;
		r.p_b_given_a = same_side ? std::fabs(cb) / 3.14159265f : 0.f;
	}
	bool scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo&, const WavelengthInfo&, const Vec4f&, bool, bool,
		ScatterResults& r) const override
	{
		++scatter_calls;
		const Vec2f u = sampler.next2D();
		const float z = std::sqrt(1 - u.x), phi = 2 * 3.14159265f * u.y, s = std::sqrt(u.x);
		Vec4f t, b;
		buildEnvFrame(args.geometric_normal, t, b);
		r.dir = normalise(t * (s * std::cos(phi)) + b * (s * std::sin(phi)) + args.geometric_normal * z);
		r.bsdf = SpectralVector(albedo);
		r.p_out_given_in = z / 3.14159265f;
		r.p_in_given_out = z / 3.14159265f;
		r.sampled_delta = !light_sampling;
		r.sampled_specular = false;
		return z > 0;
	}
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return light_sampling; }

	float albedo;
	bool light_sampling;
	mutable long scatter_calls = 0;
};


// A sky of radiance L_sky with a sun: a cone of half-angle alpha about +z of radiance L_sun.
// Directions are drawn uniformly inside the cone (marked as sun samples), so the sky is found
// only by the bounce.
class SunTestEmitter : public EnvEmitter
{
public:
	SunTestEmitter(float L_sun_, float L_sky_, float alpha) : EnvEmitter(IsotropicEnvEmitterType), L_sun(L_sun_), L_sky(L_sky_),
		cos_alpha(std::cos(alpha)), solid_angle(2 * 3.14159265f * (1 - std::cos(alpha)))
	{}

	void build(PrintOutput&, Veltra::TaskManager&) override {}
	void evaluate(const Vec4f& dir, const WavelengthInfo&, const Vec4f*, bool, bool, EnvEmitterEvalResult& r) const override
	{
		const bool in_sun = dir.z >= cos_alpha;
		r.radiance = SpectralVector(in_sun ? L_sun : L_sky);
		r.pdf = r.pdf_no_normal = in_sun ? 1 / solid_angle : 0.f;
		r.layer = 0;
	}
	bool sampleDirection(PathSampler& sampler, const WavelengthInfo&, const Vec4f*, bool, EnvEmitterSample& s) const override
	{
		const Vec2f u = sampler.next2D();
		const float z = 1 - u.x * (1 - cos_alpha), r = std::sqrt(std::max(0.f, 1 - z * z)), phi = 2 * 3.14159265f * u.y;
		s.dir = Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0);
		s.radiance = SpectralVector(L_sun);
		s.pdf = s.pdf_no_normal = 1 / solid_angle;
		s.layer = 0;
		s.emitter_type = type_id;
		s.sampled_sun = 1;
		return true;
	}
	float pdfForNormal(const Vec4f&, bool, const EnvEmitterSample& s) const override { return s.dir.z >= cos_alpha ? 1 / solid_angle : 0.f; }
	int getMaxLayerIndex() const override { return 0; }
	bool hasSun() const override { return true; }

	float L_sun, L_sky, cos_alpha, solid_angle;
};

// The boundary of a medium: light passes straight through.
class InterfaceTestMaterial : public EmitTestMaterial
{
public:
	explicit InterfaceTestMaterial(const Medium* medium) : EmitTestMaterial(0)
	{
		internal_medium = medium;
		transmits_light = true;
	}
	~InterfaceTestMaterial() { internal_medium = nullptr; }

	bool scatter(const ScatterArgs&, PathSampler&, const FullHitInfo&, const WavelengthInfo&, const Vec4f& dir, bool, bool,
		ScatterResults& r) const override
	{
		r.dir = dir;
		r.bsdf = SpectralVector(1.f);
		r.p_out_given_in = r.p_in_given_out = 1;
		r.sampled_delta = true;
		r.sampled_specular = true;
		return true;
	}
	bool hasNonDeltaComponent(const FullHitInfo&) const override { return false; }
};

// Turns on the receiver quad at pos, spanned by i and j.
inline void setReceiverQuad(RendererSettings& s, const double (&pos)[3], const double (&i)[3], const double (&j)[3])
{
	s.receiver_quad = true;
	std::copy(pos, pos + 3, s.receiver_quad_pos);
	std::copy(i, i + 3, s.receiver_quad_i);
	std::copy(j, j + 3, s.receiver_quad_j);
}

// Traces one sample at an image position of its own choosing from six fresh uniform values.
template <class Tracer>
void traceFreeSample(Tracer& tracer, PCG32& g, SplatList& splats, uint32_t& splat_count)
{
	float u[6];
	for(float& v : u)
		v = g.unitRandom();
	tracer.trace(-1, -1, -1, -1, u, 6, nullptr, splats, splat_count);
}

// A volume parameter of the same value everywhere and at every wavelength.
inline Reference<VolumeParameter> grey(float v) { return new ConstantVolumeParameter(new UniformSpectrum(v)); }

// A closed ball of flat triangles (rings x 2 rings around the axis), normals outwards.
inline std::vector<EmitterTestUtils::Tri> ballTris(const Vec4f& centre, float radius, int rings = 12)
{
	const int segments = 2 * rings;
	const auto at = [&](int i, int j) {
		const float theta = 3.14159265f * (float)i / (float)rings, phi = 2 * 3.14159265f * (float)j / (float)segments;
		return Vec4f(centre.x + radius * std::sin(theta) * std::cos(phi), centre.y + radius * std::sin(theta) * std::sin(phi),
			centre.z + radius * std::cos(theta), 1);
	};
	std::vector<EmitterTestUtils::Tri> tris;
	for(int i = 0; i < rings; ++i)
		for(int j = 0; j < segments; ++j)
		{
			const Vec4f a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
			if(i != rings - 1)
				tris.push_back(EmitterTestUtils::Tri{ a, b, c, 0 }); // not at the lower pole
			if(i != 0)
				tris.push_back(EmitterTestUtils::Tri{ a, c, d, 0 }); // not at the upper pole
		}
	return tris;
}

// The triangles turned to face the other way.
inline std::vector<EmitterTestUtils::Tri> flipped(std::vector<EmitterTestUtils::Tri> tris)
{
	for(EmitterTestUtils::Tri& t : tris)
		std::swap(t.b, t.c);
	return tris;
}

} // namespace TracerTestUtils
