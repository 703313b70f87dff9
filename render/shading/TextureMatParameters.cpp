/*
 * Implements the textured material parameters, which look up an image at a shading point and
 * describe themselves to the GPU side. On the CPU, UV coordinates pass through the generator into
 * the sampler, and the result is tinted, returned as it is or, for displacement, differentiated or
 * compared with vertex values. For the GPU, getBasicMaterialData appends the sampler to the
 * writer's shared texture list and returns a record with its index, so the order of those calls
 * fixes the indices.
 */
#include "render/shading/TextureMatParameters.h"

#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/Spectrum.h"
#include "sorvel/SourceBuffer.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/SpectralVector.h"

#include <algorithm>
#include <cmath>

// A colour of (0.5, 0.25, 1) at gamma 2 becomes (0.25, 0.0625, 1, 1). Components must not be
// negative, since std::pow gives NaN for a negative base with a fractional exponent.
Colour4f textureTintColour(float r, float g, float b, float gamma)
{
	return Colour4f(std::pow(r, gamma), std::pow(g, gamma), std::pow(b, gamma), 1.f);
}


namespace
{

// Appends the sampler to the GPU texture list; its index is the list's size before.
int32_t appendToTextureList(MaterialDataWriter& writer, const TextureSampler& sampler)
{
	const int32_t index = (int32_t)writer.textures.size();
	// Equal samplers are not merged: each call adds an entry, so asking one parameter for its
	// record twice yields two different indices.
	writer.textures.push_back(sampler);
	return index;
}

TextureSampler withTables(const TextureSampler& sampler)
{
	// The tables are built on a copy, which leaves the caller's sampler untouched. Doing this in
	// the constructors is what lets the const evaluation methods run without building anything.
	TextureSampler s = sampler;
	s.buildGammaTable();
	return s;
}

} // namespace


// ---------------------------------------------------------------- spectrum

template <class G>
TextureSpectrumMatParameter<G>::TextureSpectrumMatParameter(const G& tex_coord_gen_, const TextureSampler& sampler_, const Colour4f& tint_colour_)
:	SpectrumMatParameter(TextureKind), tex_coord_gen(tex_coord_gen_), sampler(withTables(sampler_)), tint_colour(tint_colour_)
{}

template <class G>
Colour4f TextureSpectrumMatParameter<G>::evalRGB(const FullHitInfo& hit, const Vec4f&, const Vec4f&) const
{
	// The tint multiplies the finished sample, after gamma and the colour transform, so it also
	// scales any constant offset of that transform. A tint lane of 0 therefore gives exactly 0 for
	// a finite sample.
	const Colour4f c = sampler.sampleColour(tex_coord_gen.getTexCoords(hitTexCoords(hit, sampler.uv_set_index)));
	return Colour4f(c.x[0] * tint_colour.x[0], c.x[1] * tint_colour.x[1], c.x[2] * tint_colour.x[2], c.x[3] * tint_colour.x[3]);
}

template <class G>
void TextureSpectrumMatParameter<G>::eval(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const
{
	const Colour4f rgb = evalRGB(hit, dir_a, dir_b);
	rgbToSpectral(Colour3f(rgb.x[0], rgb.x[1], rgb.x[2]), wl, out);
}

template <class G>
float TextureSpectrumMatParameter<G>::luminance() const
{
	// No return follows, so fatalError must not come back to this function.
	fatalError("TextureSpectrumMatParameter::luminance()");
}

template <class G>
BasicSpectrumParamData TextureSpectrumMatParameter<G>::getBasicMaterialData(MaterialDataWriter& writer) const
{
	return { appendToTextureList(writer, sampler), 1, tint_colour.x[0], tint_colour.x[1], tint_colour.x[2] };
}

template <class G>
SorvelCodePieces TextureSpectrumMatParameter<G>::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicSpectrumMatParameterSorvelCode(ctx, name, suffix);
}

// The member templates are defined in this .cpp and the header declares these instantiations
// extern, so a further generator type needs a line in both places or it will not link.
template class TextureSpectrumMatParameter<UVTexCoordGenerator>;
template class TextureSpectrumMatParameter<SphericalTexCoordGenerator>;


// ---------------------------------------------------------------- scalar

template <class G>
TextureScalarMatParameter<G>::TextureScalarMatParameter(const G& tex_coord_gen_, const TextureSampler& sampler_)
:	ScalarMatParameter(TextureKind), tex_coord_gen(tex_coord_gen_), sampler(withTables(sampler_))
{}

template <class G>
BasicScalarParamData TextureScalarMatParameter<G>::getBasicMaterialData(MaterialDataWriter& writer) const
{
	return { appendToTextureList(writer, sampler), 1, 0, 0.f };
}

template <class G>
SorvelCodePieces TextureScalarMatParameter<G>::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicScalarMatParameterSorvelCode(ctx, name, suffix);
}

template class TextureScalarMatParameter<UVTexCoordGenerator>;


template <class G>
ExponentTextureScalarMatParameter<G>::ExponentTextureScalarMatParameter(const G& tex_coord_gen_, const TextureSampler& sampler_)
:	ScalarMatParameter(ExponentTextureKind), tex_coord_gen(tex_coord_gen_), sampler(withTables(sampler_))
{}

template <class G>
BasicScalarParamData ExponentTextureScalarMatParameter<G>::getBasicMaterialData(MaterialDataWriter& writer) const
{
	// The third field is 1 where the plain scalar texture writes 0; apart from the index, nothing
	// else in the two records differs.
	return { appendToTextureList(writer, sampler), 1, 1, 0.f };
}

template <class G>
SorvelCodePieces ExponentTextureScalarMatParameter<G>::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicScalarMatParameterSorvelCode(ctx, name, suffix);
}

template class ExponentTextureScalarMatParameter<UVTexCoordGenerator>;


// ---------------------------------------------------------------- vec3

template <class G>
TextureVec3MatParameter<G>::TextureVec3MatParameter(const G& tex_coord_gen_, const TextureSampler& sampler_)
:	Vec3MatParameter(TextureKind), tex_coord_gen(tex_coord_gen_), sampler(withTables(sampler_))
{}

template <class G>
Vec4f TextureVec3MatParameter<G>::eval(const HitInfo& hitinfo, const UVCoordEvaluator& evaluator, const Vec4f&, const Vec4f&, const Vec4f&, const Vec4f&) const
{
	// Every UV set, set 0 included, comes from the evaluator here, because a HitInfo is passed
	// instead of a FullHitInfo with its stored uv0.
	const Vec2f uv = evaluator.getUVCoords(hitinfo, (unsigned int)sampler.uv_set_index);
	const Colour4f c = sampler.sampleColour(tex_coord_gen.getTexCoords(uv));
	return Vec4f(c.x[0], c.x[1], c.x[2], 0.f);
}

template <class G>
BasicSpectrumParamData TextureVec3MatParameter<G>::getBasicMaterialData(MaterialDataWriter& writer) const
{
	return { appendToTextureList(writer, sampler), 1, 0.f, 0.f, 0.f };
}

template <class G>
SorvelCodePieces TextureVec3MatParameter<G>::emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const
{
	throw Veltra::Exception("TextureVec3MatParameter");
}

template class TextureVec3MatParameter<UVTexCoordGenerator>;


// ---------------------------------------------------------------- displacement

template <class G>
TextureDisplaceMatParameter<G>::TextureDisplaceMatParameter(const G& tex_coord_gen_, const TextureSampler& sampler_, int32_t channel_)
:	DisplaceMatParameter(TextureKind), tex_coord_gen(tex_coord_gen_), sampler(withTables(sampler_)), channel(channel_)
{}

template <class G>
void TextureDisplaceMatParameter<G>::derivsAtUV(const Vec2f& uv, float& d_du, float& d_dv) const
{
	const Vec2f st = tex_coord_gen.getTexCoords(uv);
	float dT_ds, dT_dt;
	// T is the raw image value, before gamma and the colour transform. The slope f of that
	// transform has to be taken at the raw T, and then scales both image gradients.
	const float T = sampler.map->sampleWithGradient(st.x, st.y, dT_ds, dT_dt);
	const float f = sampler.transformDerivative(T);
	// st = M uv + t: ds/du = m00, dt/du = m10, ds/dv = m01, dt/dv = m11.
	const float* m = tex_coord_gen.matrix;
	// With the matrix (2, 0, 0, 0.5) this gives d_du = 2 f dT_ds and d_dv = 0.5 f dT_dt.
	d_du = f * (dT_ds * m[0] + dT_dt * m[2]);
	d_dv = f * (dT_ds * m[1] + dT_dt * m[3]);
}

template <class G>
void TextureDisplaceMatParameter<G>::evalUVPartialDerivs(const DisplaceEvalContext& context, float& d_du, float& d_dv) const
{
	derivsAtUV(context.uvcoord_evaluator->getUVCoords(*context.hitinfo, (unsigned int)sampler.uv_set_index), d_du, d_dv);
}

template <class G>
void TextureDisplaceMatParameter<G>::evalPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha, float& d_dbeta) const
{
	Matrix2f J; // (du/dalpha, du/dbeta, dv/dalpha, dv/dbeta)
	const Vec2f uv = context.uvcoord_evaluator->getUVCoordsAndPartials(*context.hitinfo, (unsigned int)sampler.uv_set_index, J);
	float d_du, d_dv;
	derivsAtUV(uv, d_du, d_dv);
	// Each result uses a column of J: for J.e = (0.5, -0.25, 0.125, 0.75), d_dalpha is 0.5 d_du +
	// 0.125 d_dv.
	d_dalpha = d_du * J.e[0] + d_dv * J.e[2];
	d_dbeta = d_du * J.e[1] + d_dv * J.e[3];
}

// Samples the image on a grid over the polygon and returns true at the first point where it
// differs from the interpolated vertex displacements by the threshold or more.
template <class G>
bool TextureDisplaceMatParameter<G>::variesOverPolygon(const PolygonDisplaceContext& context) const
{
	// Must be 3 or 4: P has room for four points, and any count other than 3 takes the quad path,
	// which reads all four.
	const int num_verts = context.vertexCount();
	Vec2f P[4];
	for(int v = 0; v < num_verts; ++v)
		P[v] = tex_coord_gen.getTexCoords(context.vertexTexCoords((unsigned int)sampler.uv_set_index, v));

	const float W = (float)sampler.map->mapWidth();
	const float H = (float)sampler.map->mapHeight();

	// Extent of the polygon in texels.
	float E;
	if(num_verts == 3)
	{
		const float s_extent = std::max({ P[0].x, P[1].x, P[2].x }) - std::min({ P[0].x, P[1].x, P[2].x });
		const float t_extent = std::max({ P[0].y, P[1].y, P[2].y }) - std::min({ P[0].y, P[1].y, P[2].y });
		E = std::max(s_extent * W, t_extent * H);
	}
	else
	{
		// The longest distance between two vertices is scaled by the larger image side, so on a
		// non-square image the extent can be overestimated but not underestimated.
		float max_dist = 0;
		for(int i = 0; i < 4; ++i)
			for(int j = i + 1; j < 4; ++j)
				max_dist = std::max(max_dist, std::sqrt(dist2(P[i], P[j])));
		E = max_dist * std::max(W, H);
	}
	if(!(E > 1.f)) // under one texel (or not a number): the vertices say it all
		return false;

	// Grid resolution: the extent, at least 2, at most the image's larger side and 100.
	int N;
	// An extent of 1.5 gives N = 2, and 7.9 on a 4096-pixel image gives 7. The limit is applied
	// before the cast, so a huge extent never reaches the conversion to int.
	if(E < 2.f)
		N = 2;
	else
		N = (int)std::min(E, std::min(std::max(W, H), 100.f));

	const float* d = context.vert_displacements;
	const float threshold = context.error_threshold;
	const float inv_N = 1.f / (float)N;
	if(num_verts == 3)
	{
		// Barycentric grid: P0 is met, the edge P1-P2 (and so P1, P2) is not.
		for(int i = 0; i < N; ++i)
			for(int j = 0; j < N - i; ++j)
			{
				const float b1 = (float)i * inv_N;
				const float b2 = (float)j * inv_N;
				// Since i + j is at most N - 1, b0 is at least about 1/N. The grid has N (N + 1) /
				// 2 points, 5050 for N = 100.
				const float b0 = 1.f - b1 - b2;
				const Vec2f st(b0 * P[0].x + b1 * P[1].x + b2 * P[2].x, b0 * P[0].y + b1 * P[1].y + b2 * P[2].y);
				const float interpolated = b0 * d[0] + b1 * d[1] + b2 * d[2];
				if(std::fabs(interpolated - sampler.sampleScalar(st, 0)) >= threshold)
					return true;
			}
	}
	else
	{
		// Bilinear grid including corners and edges.
		for(int i = 0; i <= N; ++i)
			for(int j = 0; j <= N; ++j)
			{
				const float alpha = (float)i * inv_N;
				const float beta = (float)j * inv_N;
				// The weights sum to 1 and reach 1 at (0,0), (1,0), (1,1) and (0,1) in turn, so
				// texture coordinates and displacements must list the vertices in order around the
				// quad.
				const float w0 = (1 - alpha) * (1 - beta), w1 = alpha * (1 - beta), w2 = alpha * beta, w3 = (1 - alpha) * beta;
				const Vec2f st(w0 * P[0].x + w1 * P[1].x + w2 * P[2].x + w3 * P[3].x, w0 * P[0].y + w1 * P[1].y + w2 * P[2].y + w3 * P[3].y);
				const float interpolated = w0 * d[0] + w1 * d[1] + w2 * d[2] + w3 * d[3];
				if(std::fabs(interpolated - sampler.sampleScalar(st, 0)) >= threshold)
					return true;
			}
	}
	return false;
}

template <class G>
BasicScalarParamData TextureDisplaceMatParameter<G>::getBasicMaterialData(MaterialDataWriter& writer) const
{
	// The channel sits in the field where an exponent texture writes 1, so the record alone does
	// not tell a channel 1 displacement from an exponent texture.
	return { appendToTextureList(writer, sampler), 1, channel, 0.f };
}

template <class G>
SorvelCodePieces TextureDisplaceMatParameter<G>::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	return emitBasicDisplaceMatParameterSorvelCode(ctx, name, suffix);
}

template class TextureDisplaceMatParameter<UVTexCoordGenerator>;
