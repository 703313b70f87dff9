/*
 * Shades the material for the host's own renderer. prepareHostRender copies what it needs from the
 * material's container into plain fields and two shader records; hostSurfaceColour then works from
 * those fields for each sample, and releaseHostRender gives the records back. Preparation
 * therefore has to come before sampling and be repeated after a setting changes. The object owns
 * the records through raw pointers, while sampling writes to the sample and not to the object.
 */
#include "exporters/cveltra/fakehost/ShaderRender.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MaterialPage.h"

#include <algorithm>
#include <cmath>

namespace
{

using fakehost::Vector;

// The render engine of the host's render settings.
constexpr int32_t RENDER_ENGINE = 5300;
// Share of the traced colour that is kept: a traced value of 2 adds a reflection of 0.3.
constexpr double REFLECTION_WEIGHT = 0.15;
constexpr double TRACE_DISTANCE = 100000000.0;
constexpr int32_t MAX_REFLECTION_DEPTH = 4;

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector add(const Vector& a, const Vector& b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
Vector scale(const Vector& a, double s) { return { a.x * s, a.y * s, a.z * s }; }
Vector normalised(const Vector& a)
{
	const double l = std::sqrt(dot(a, a));
	// A zero vector is returned unchanged instead of being divided by its length.
	return l > 0 ? scale(a, 1.0 / l) : a;
}
// Needs a normal of length one. With d = (0.7, 0, -0.7) and n = (0, 0, 1) the dot product is -0.7,
// so 1.4 is added along z, giving (0.7, 0, 0.7).
Vector mirrored(const Vector& d, const Vector& n) { return add(d, scale(n, -2.0 * dot(d, n))); }
Vector colourOf(const fakehost::Container& data, int32_t id)
{
	const fakehost::Value* v = data.find(id);
	const Vector* c = v ? std::get_if<Vector>(v) : nullptr;
	// A missing entry, or one of another kind, counts as black.
	return c ? *c : Vector{ 0, 0, 0 };
}

// Returns null when the link leads to no shader. Otherwise the caller owns the record, whose
// shader still has to go through prepareRecord before it is sampled.
ShaderRecord* makeRecord(const fakehost::Material& material, const fakehost::Document& document, int32_t link, int32_t a, int32_t b, int32_t c)
{
	fakehost::Shader* shader = materialSlotShader(&material.data, &document, link);
	if(!shader)
		return nullptr;
	return new ShaderRecord{ shader, material.data.getReal(a), material.data.getReal(b), material.data.getReal(c) };
}

// Having nothing to prepare counts as success (0); any other result is the shader's own error
// code.
int32_t prepareRecord(const ShaderRecord* record, const fakehost::Document& document)
{
	if(!record || !record->shader || !record->shader->object)
		return 0;
	fakehost::ShaderRenderInfo info;
	info.document = &document;
	return record->shader->object->initRender(*record->shader, info);
}

// Takes the pointer by reference to clear it, so a second release does nothing. The shader ends
// its rendering before the record that leads to it is deleted.
void releaseRecord(ShaderRecord*& record)
{
	if(record && record->shader && record->shader->object)
		record->shader->object->freeRender(*record->shader);
	delete record;
	record = nullptr;
}

} // namespace

CustomVeltraMaterial::~CustomVeltraMaterial()
{
	delete colourShader;
	delete emissionShader;
}

int32_t CustomVeltraMaterial::prepareHostRender(const fakehost::Material& material, const fakehost::Document& document)
{
	// Returns before any field is touched, so a new material keeps its initial values under the
	// plug-in's renderer.
	if(const fakehost::RenderData* rd = const_cast<fakehost::Document&>(document).getActiveRenderData();
		rd && rd->data.getInt(RENDER_ENGINE) == RENDER_SETTINGS_EFFECT_TYPE)
		return 0;
	// Records of an earlier preparation go first, as the pointers are overwritten below. It also
	// leaves the emission record null when emission is off.
	releaseHostRender();
	const fakehost::Container& d = material.data;
	materialType = (int32_t)d.getInt(MATERIAL_TYPE_ID);
	diffuseColour[0] = diffuseColour[1] = diffuseColour[2] = 0;
	// Colour times strength: 0.5 with a strength of 0.8 gives 0.4.
	const Vector colour = scale(colourOf(d, 6114), d.getReal(6081));
	diffuseColour[0] = colour.x, diffuseColour[1] = colour.y, diffuseColour[2] = colour.z;
	colourShader = makeRecord(material, document, 6118, 6120, 6121, 6122);
	Vector emission{ 0, 0, 0 };
	if(d.getBool(6347))
	{
		emission = scale(colourOf(d, 6060), d.getReal(6089));
		if(d.getBool(6007))
			emissionShader = makeRecord(material, document, 6064, 6066, 6067, 6068);
	}
	emissionColour[0] = emission.x, emissionColour[1] = emission.y, emissionColour[2] = emission.z;
	transparent = (materialType == MATERIAL_SPECULAR && d.getBool(MATERIAL_SPECULAR_TRANSPARENT)) || materialType == MATERIAL_GLOSSY_TRANSPARENT
		|| materialType == MATERIAL_FAST_SSS;
	reflective = materialType == MATERIAL_PHONG || materialType == MATERIAL_SPECULAR || materialType == MATERIAL_GLOSSY_TRANSPARENT
		|| materialType == MATERIAL_FAST_SSS;
	// Phong keeps its index under an id of its own. The fallback of 1.0 bends nothing.
	indexOfRefraction = d.getReal(materialType == MATERIAL_PHONG ? 6038 : 6046, 1.0);
	// An error here skips the emission shader; both records stay allocated until they are
	// released.
	if(const int32_t r = prepareRecord(colourShader, document); r != 0)
		return r;
	return prepareRecord(emissionShader, document);
}

void CustomVeltraMaterial::releaseHostRender()
{
	releaseRecord(colourShader);
	releaseRecord(emissionShader);
}

void CustomVeltraMaterial::hostSurfaceColour(fakehost::HostRenderSample& s) const
{
	fakehost::ChannelSample cs;
	cs.uvw = s.uvw;
	cs.normal = s.normal;

	Vector base{ 0, 0, 0 };
	// Transparent types and all specular ones keep a black base, so illumination adds nothing to
	// them.
	if(!transparent && materialType != MATERIAL_SPECULAR)
	{
		if(colourShader)
		{
			const Vector v = colourShader->sample(cs);
			base = { std::clamp(v.x, 0.0, 1.0), std::clamp(v.y, 0.0, 1.0), std::clamp(v.z, 0.0, 1.0) };
		}
		else
			base = { diffuseColour[0], diffuseColour[1], diffuseColour[2] };
	}

	const Vector& d = s.ray.direction;
	const Vector& n = s.normal;
	if(transparent && s.transmitted)
	{
		if(s.transparencyMode == fakehost::TRANSPARENCY_REFRACT)
		{
			const double c = dot(d, n);
			// Ratio of the index the ray is in to the one it enters. On leaving, the outside
			// counts as 1.0, so the ray's own index is already the ratio.
			double eta = s.ray.index;
			if(c < 0)
				eta /= indexOfRefraction;
			// Squared cosine of the refracted angle by Snell's law; negative means total internal
			// reflection. Leaving index 1.5 with c = 0.5 gives 1 - 0.75 * 2.25 = -0.6875, so the
			// ray is mirrored.
			const double k = 1.0 - (1.0 - c * c) * eta * eta;
			if(k >= 0)
			{
				// The root takes the sign of c, which keeps the new ray going through the surface
				// in the same sense as the old one.
				const double root = c < 0 ? -std::sqrt(k) : std::sqrt(k);
				s.transmitted->direction = add(scale(n, root - eta * c), scale(d, eta));
				s.transmitted->index = c >= 0 ? 1.0 : indexOfRefraction;
			}
			else
			{
				s.transmitted->direction = mirrored(d, n);
				s.transmitted->index = indexOfRefraction;
			}
			s.transmitted->direction = normalised(s.transmitted->direction);
		}
		else if(s.transparencyMode == fakehost::TRANSPARENCY_PLAIN)
			s.transmitted->direction = d;
	}

	// The depth limit ends the recursion between facing mirrors: depth 3 still traces, depth 4
	// does not.
	if(s.reflectionMode == fakehost::REFLECTION_TRACE && !(s.ray.flags & fakehost::RAY_FLAG_NO_REFLECTION) && s.ray.depth < MAX_REFLECTION_DEPTH
		&& reflective)
		s.reflection = scale(fakehost::traceHostRay(s, s.hit, mirrored(d, n), TRACE_DISTANCE), REFLECTION_WEIGHT);

	// A shader replaces the plain emission colour; the two are not multiplied.
	const Vector emission = emissionShader ? emissionShader->sample(cs) : Vector{ emissionColour[0], emissionColour[1], emissionColour[2] };
	// Emission is added after the illumination is applied, so it shows in the dark too.
	s.colour = { base.x * s.illumination.x + emission.x, base.y * s.illumination.y + emission.y, base.z * s.illumination.z + emission.z };
	hostTransparency(s);
	// Copied last, so that the colour pass receives the finished colour.
	if(s.multipass)
		s.multipass->colour = s.colour;
}

void CustomVeltraMaterial::hostTransparency(fakehost::HostRenderSample& s) const
{
	s.transparency = transparent ? Vector{ 1, 1, 1 } : Vector{ 0, 0, 0 };
}
