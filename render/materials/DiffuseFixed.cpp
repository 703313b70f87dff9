// The diffuse model's evaluation against one fixed direction (apart from its other operations,
// so that those keep their shared helpers inlined).

#include "render/materials/Diffuse.h"

#include "render/materials/MaterialFrame.h"
#include "render/materials/MaterialHelpers.h"
#include "render/geometry/FullHitInfo.h"

using MaterialHelpers::INV_PI;


bool Diffuse::prepareFixedB(const EvaluateBSDFArgs& args, const FullHitInfo& hitinfo, const Vec4f& b, const WavelengthInfo& wl,
	FixedBSDFEval& out) const
{
	// Shader code may read the directions; constants, textures and the debug colours do not.
	if(albedo->kind == SpectrumMatParameter::ShaderKind && !random_triangle_colours)
		return false;
	out.N_g = hitinfo.geometric_normal;
	out.b_dot_ng = dot3(b, out.N_g);
	// a and b lie on one side wherever the value is not zero: the normals turn to b's.
	MaterialFrame::orientedNormals(*this, args, hitinfo, b, out.b_dot_ng, out.N_s, out.N_p);
	evalAlbedo(hitinfo, b, b, wl, out.albedo);
	out.p_b_given_a = std::fabs(out.b_dot_ng) * INV_PI;
	out.prepareFlat();
	return true;
}
