/*
 * Evaluates and importance samples an opaque surface whose reflectance comes from a table loaded
 * from disk. The constructor validates its input, then fills either the spectral or the RGB table
 * according to the file extension; later calls choose their path by which pointer is set.
 * evaluateBSDF and scatter both move their directions into the frame of the shading normal before
 * tableValue reads the table. Sampling is cosine-weighted whatever the table holds, so the
 * densities written by the two methods have to stay in step.
 */
#include "render/materials/MeasuredBRDFMaterial.h"

#include "render/materials/MaterialHelpers.h"
#include "render/materials/MaterialFrame.h"
#include "render/materials/MeasuredBRDFTables.h"
#include "render/geometry/DirectionSampling.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/PathSampler.h"
#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/SpectralTables.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/SourceBuffer.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <cmath>

using namespace MaterialHelpers;

namespace
{

// Folds a direction below the surface onto the angle of its mirror image above, so the result
// stays within 0 to pi/2. The min absorbs rounding: a z of 1.0000001 would make acos return NaN.
inline float polarAngle(const Vec4f& l) { return std::acos(std::min(1.f, std::fabs(l.z))); }
}


MeasuredBRDFMaterial::MeasuredBRDFMaterial(const Reference<DisplaceMatParameter>& bump_, const Reference<DisplaceMatParameter>& displacement_,
	const Reference<SpectrumMatParameter>& base_emission_, const Reference<SpectrumMatParameter>& emission_,
	const Reference<Vec3MatParameter>& normal_map_, int32_t layer_index_, const std::string& path, const MaterialSharedSettings& settings,
	const AllowedPathRoots* allowed_roots)
:	SurfaceParamMaterial(MeasuredBRDFMaterialType),
	bump(bump_),
	displacement(displacement_),
	base_emission(base_emission_),
	emission(emission_),
	normal_map(normal_map_),
	layer_index(layer_index_)
{
	// A texture or shader base emission has no luminance for the emitted power: refused here.
	if(base_emission.nonNull() && base_emission->kind != SpectrumMatParameter::ConstantKind)
		throw MaterialExcep("Base emission parameter must be constant, not shader or texture.");
	applySharedSettings(settings);
	has_bump = bump.nonNull();
	has_normal_map = normal_map.nonNull();
	has_bump_or_normal_map = has_bump || has_normal_map;
	has_displacement = displacement.nonNull();
	is_emitter = base_emission.nonNull() && !base_emission->isZero();
	do_russian_roulette = true;

	if(allowed_roots && !allowed_roots->empty())
	{
		std::string canonical;
		try
		{
			canonical = FileUtils::getCanonicalOSPath(path);
		}
		catch(Veltra::Exception& e)
		{
			throw MaterialExcep(std::string("Error while loading BRDF: ") + e.what());
		}
		if(!allowed_roots->contains(canonical))
			throw MaterialExcep("Error while loading BRDF: " + AllowedPathRoots::outsideMessage(path));
	}

	try
	{
		if(FileUtils::hasExtension(path, "binary"))
		{
			rgb_table.reset(new RGBBRDFTable());
			loadRGBBRDFTable(path, *rgb_table);
		}
		else if(FileUtils::hasExtension(path, "brdf"))
		{
			spectral_table.reset(new SpectralBRDFTable());
			loadSpectralBRDFTable(path, *spectral_table);
		}
		else
			throw MaterialExcep("Unhandled extension '" + FileUtils::getExtension(path) + "'");
	}
	catch(MaterialExcep&)
	{
		// Caught first so that the extension message leaves without the loading prefix the next
		// handler adds.
		throw;
	}
	catch(Veltra::Exception& e)
	{
		throw MaterialExcep(std::string("Error while loading BRDF: ") + e.what());
	}
}


// Defined here because unique_ptr needs the complete table types to delete them, and the header
// only forward-declares them.
MeasuredBRDFMaterial::~MeasuredBRDFMaterial() {}


void MeasuredBRDFMaterial::tableValue(const Vec4f& a, const Vec4f& b, const WavelengthInfo& wl, SpectralVector& out) const
{
	if(spectral_table)
		spectral_table->lookup(polarAngle(a), polarAngle(b), std::atan2(b.y, b.x) - std::atan2(a.y, a.x), wl.wavelengths, out);
	else
		rgbToSpectral(rgb_table->lookup(a, b), wl, out);
}


void MeasuredBRDFMaterial::evaluateBSDF(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b,
	const WavelengthInfo& wl, bool compute_reverse_pdf, EvalBSDFResults& results_out) const
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_dot_ng = dot3(a, N_g);
	const float b_dot_ng = dot3(b, N_g);
	// Written as a negated test so that NaN, like a grazing zero, also ends in the black result.
	if(!(a_dot_ng * b_dot_ng > 0.f))
	{
		results_out.bsdfs = SpectralVector(0.f);
		results_out.p_a_given_b = 0.f;
		results_out.p_b_given_a = 0.f;
		return;
	}
	Vec4f n, m;
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, a_dot_ng, n, m);
	SpectralVector values;
	tableValue(MaterialFrame::toLocal(n, a), MaterialFrame::toLocal(n, b), wl, values);
	const float a_dot_n = dot3(a, n);
	// Trades the geometric cosine for the shading one: with a.n = 0.6 and a.N_g = 0.5 the table
	// value is scaled by 1.2, unless the limit times a.m is below 0.6.
	results_out.bsdfs = values * std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(a, m), a_dot_n) / std::fabs(a_dot_ng));
	// These are the densities scatter samples with: cosine about n for a, cosine about N_g for b.
	results_out.p_a_given_b = std::max(a_dot_n, 0.f) * INV_PI;
	results_out.p_b_given_a = compute_reverse_pdf ? std::fabs(b_dot_ng) * INV_PI : 0.f;
}


bool MeasuredBRDFMaterial::scatter(const ScatterArgs& args, PathSampler& sampler, const FullHitInfo& hitinfo, const WavelengthInfo& wl,
	const Vec4f& dir_in, bool adjoint, bool /*compute_reverse_pdf*/, ScatterResults& results_out) const
{
	const Vec4f w = -dir_in;
	const Vec4f n = MaterialFrame::scatterShadingNormal(*this, args, hitinfo, dir_in);
	const Vec4f& m = hitinfo.pre_bump_normal;
	const Vec4f& N_g = args.geometric_normal;
	const Vec4f l = sampleCosineHemisphere(sampler.next2D(), results_out.p_out_given_in);

	Vec4f d;
	float factor;
	if(!adjoint)
	{
		d = MaterialFrame::toWorld(n, l);
		// A tilted shading normal can send the sample under the real surface. On false only
		// p_out_given_in has been written, so dir and bsdf must not be read.
		if(dot3(d, N_g) <= 0.f)
			return false;
		results_out.p_in_given_out = std::max(dot3(N_g, w), 0.f) * INV_PI;
		const float k = SHADING_NORMAL_LIMIT * std::max(dot3(d, m), 0.f);
		// Comparing first also avoids 0 / 0 at l.z = 0, since k is never negative. With l.z = 0.8
		// and k = 0.4 the factor is 0.5.
		factor = k >= l.z ? 1.f : std::max(0.f, k / l.z);
	}
	else
	{
		d = MaterialFrame::toWorld(N_g, l);
		const float n_dot_w = dot3(n, w);
		results_out.p_in_given_out = std::max(n_dot_w, 0.f) * INV_PI;
		factor = std::max(0.f, std::min(SHADING_NORMAL_LIMIT * dot3(w, m), n_dot_w) / std::fabs(dot3(w, N_g)));
	}
	SpectralVector values;
	tableValue(MaterialFrame::toLocal(n, d), MaterialFrame::toLocal(n, w), wl, values);
	results_out.dir = d;
	// The result is a weight with the sampling density already divided out: the cosines cancel and
	// leave pi, so a table value of 1/pi gives 1 when factor is 1.
	results_out.bsdf = values * (factor * PI);
	results_out.sampled_delta = false;
	results_out.sampled_specular = false;
	return true;
}


Colour4f measuredAlbedoRGB(const MeasuredBRDFMaterial& m, const FullHitInfo& hitinfo, const Vec4f& a, const Vec4f& b)
{
	const Vec4f& N_g = hitinfo.geometric_normal;
	const float a_dot_ng = dot3(a, N_g);
	if(!(a_dot_ng * dot3(b, N_g) > 0.f))
		return Colour4f(0.f);
	Vec4f n = hitinfo.shading_normal;
	if(!(dot3(n, N_g) * a_dot_ng > 0.f))
		n = -n;
	const Vec4f la = MaterialFrame::toLocal(n, a), lb = MaterialFrame::toLocal(n, b);
	if(m.rgb_table)
	{
		const Colour3f c = m.rgb_table->lookup(la, lb);
		return Colour4f(c.r, c.g, c.b, 0.f);
	}
	SpectralVector wavelengths, v;
	// Midpoints of eight equal bands from 390 to 700: j = 0 gives 409.375 and j = 7 gives 680.625.
	// The index 4 + 8 j below walks the CIE table in step, so both must change together.
	for(int j = 0; j < 8; ++j)
		wavelengths[j] = 390.f + 38.75f * ((float)j + 0.5f);
	m.spectral_table->lookup(polarAngle(la), polarAngle(lb), std::atan2(lb.y, lb.x) - std::atan2(la.y, la.x), wavelengths, v);
	float X = 0.f, Y = 0.f, Z = 0.f;
	for(int j = 0; j < 8; ++j)
	{
		X += v[j] * cieXYZTable[4 + 8 * j][0];
		Y += v[j] * cieXYZTable[4 + 8 * j][1];
		Z += v[j] * cieXYZTable[4 + 8 * j][2];
	}
	X *= 0.125f;
	Y *= 0.125f;
	Z *= 0.125f;
	// XYZ to RGB: X = Y = Z = 1 comes out within 0.0002 of 1 in each channel.
	return Colour4f(3.1465213f * X - 1.6662115f * Y - 0.48017013f * Z, -0.9955167f * X + 1.9557128f * Y + 0.039769977f * Z,
		0.063587114f * X - 0.21456394f * Y + 1.1508416f * Z, 0.f);
}


Colour4f MeasuredBRDFMaterial::getAlbedoRGB(const FullHitInfo& hitinfo) const
{
	// The base interface gives no directions: the pair along the shading normal.
	return measuredAlbedoRGB(*this, hitinfo, hitinfo.shading_normal, hitinfo.shading_normal);
}


SorvelCodePieces MeasuredBRDFMaterial::emitSorvelCode(const SorvelEmitContext&, const std::string&) const
{
	throw MaterialExcep("GPU/OpenCL support not implemented yet for this type of material: " + getName() + ", mat UID: " + std::to_string(uid));
}
