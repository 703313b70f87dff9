/*
 * Turns a scene's background material into an environment emitter and installs it in the world.
 * Control enters at loadBackgroundSettings, which checks the node, has loadBackgroundMaterial
 * build the emitter by switching on the material type, and only then writes to the world. A
 * conversion that throws therefore leaves the earlier background in place. For a sum,
 * loadBackgroundMaterial calls itself once per child and joins the two results. A null emitter is
 * a valid result and means that there is no background.
 */
#include "render/loader/SceneLoader.h"

#include "render/camera/EnvEmitter.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "render/world/World.h"
#include "sdk/EmissionScale.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"
#include "sdk/Texture.h"
#include "sdk/TexCoordGenerator.h"
#include "core/Exception.h"

#include <cmath>
#include <memory>

using Veltra::SceneLoaderExcep;

namespace
{

// The product of base emission and emission is tabulated over 389 to 701 nm, one step wider
// than the 390-700 nm range the paths sample at each end.
const float PRODUCT_GRAPH_START = 389.f;
const float PRODUCT_GRAPH_END = 701.f;
// 32 samples span 31 intervals of 312 / 31, about 10.06 nm, with the first and last samples on the
// ends of the range.
const int PRODUCT_GRAPH_SIZE = 32;

// Gives null both for an empty reference and for a node of another kind. The kind has to be tested
// before the unchecked cast. The returned pointer is borrowed from the node, so it must not
// outlive the scene graph.
const Veltra::Material* childDescription(const Veltra::SceneNodeRef& child)
{
	if(child.isNull() || child->getNodeType() != Veltra::SceneNodeType_Material)
		return nullptr;
	return static_cast<const Veltra::SceneNodeMaterial&>(*child).material.getPointer();
}

// Null matches no type, so the sum case can test children that childDescription turned down.
bool hasType(const Veltra::Material* m, int type) { return m && m->getType() == type; }

} // namespace


// Has no effect on the world itself; the caller installs the result. Null comes back only for a
// diffuse material without base emission.
Reference<EnvEmitter> SceneLoader::loadBackgroundMaterial(const Veltra::Material& m, SceneLoadContext& context)
{
	try
	{
		switch(m.getType())
		{
		case Veltra::Material::MaterialType_Diffuse:
		{
			// Base emission decides whether there is a background at all: without it the emission
			// parameter is not even looked at.
			if(m.base_emission.isNull())
				return Reference<EnvEmitter>();
			// The static cast below relies on this check.
			if(m.base_emission->getType() != Veltra::ConstantParamType)
				throw SceneLoaderExcep("Background diffuse material base emission must be constant.");
			const SpectrumRef base = convertSpectrum(*static_cast<const Veltra::ConstantWavelengthDependentParam&>(*m.base_emission).spectrum);

			// Without emission the base spectrum is used as it is, not resampled onto the product
			// grid.
			if(m.emission.isNull())
				return new IsotropicEnvEmitter(base, m.layer);

			if(m.emission->getType() == Veltra::TextureParamType)
			{
				const Veltra::Texture& texture = static_cast<const Veltra::TextureWavelengthDependentParam&>(*m.emission).texture;
				std::unique_ptr<TextureSampler> sampler;
				loadTexture(context, m.name.str(), texture, sampler);
				// The generator is read from the sampler, so this test has to follow loadTexture.
				if(!dynamic_cast<const SphericalTexCoordGenerator*>(sampler->tex_coord_generator.getPointer()))
					throw SceneLoaderExcep("Invalid texture coordinate generator for background: UV coord generator.");
				return new MapEnvEmitter(base, *sampler, m.layer);
			}
			if(m.emission->getType() != Veltra::ConstantParamType)
				throw SceneLoaderExcep("Only constant or texture emission parameter supported for background material currently.");

			const SpectrumRef emission = convertSpectrum(*static_cast<const Veltra::ConstantWavelengthDependentParam&>(*m.emission).spectrum);
			float values[PRODUCT_GRAPH_SIZE];
			for(int i = 0; i < PRODUCT_GRAPH_SIZE; ++i)
			{
				// For i = 1 this is 389 + 312 / 31, about 399.06 nm.
				const float wavelength = PRODUCT_GRAPH_START + (PRODUCT_GRAPH_END - PRODUCT_GRAPH_START) * (float)i * (1.f / (PRODUCT_GRAPH_SIZE - 1));
				values[i] = base->value(wavelength) * emission->value(wavelength);
			}
			return new IsotropicEnvEmitter(new SpectrumGraph(PRODUCT_GRAPH_START, PRODUCT_GRAPH_END, PRODUCT_GRAPH_SIZE, values), m.layer);
		}
		case Veltra::Material::MaterialType_Sum:
		{
			const Veltra::SumMaterial& sum = static_cast<const Veltra::SumMaterial&>(m);
			if(sum.mats.size() != 2)
				throw SceneLoaderExcep("only Sum material with 2 child materials supported currently.");
			float weights[2];
			for(int i = 0; i < 2; ++i)
			{
				// The size test comes first so that a short weight list is refused before it is
				// indexed.
				if(i >= (int)sum.weights.size() || sum.weights[i].isNull() || sum.weights[i]->getType() != Veltra::ConstantParamType)
					throw SceneLoaderExcep("only constant weights for background material supported currently.");
				weights[i] = (float)static_cast<const Veltra::ConstantDisplacementParam&>(*sum.weights[i]).value;
			}
			const Veltra::Material* children[2] = { childDescription(sum.mats[0]), childDescription(sum.mats[1]) };
			const int sunsky = Veltra::Material::MaterialType_SunSky, diffuse = Veltra::Material::MaterialType_Diffuse;
			// A child has one type, so with two children both conditions together mean exactly one
			// of each, in either order. Null children fail here too, which is why the code below
			// can dereference both.
			if(!(hasType(children[0], sunsky) || hasType(children[1], sunsky)) || !(hasType(children[0], diffuse) || hasType(children[1], diffuse)))
				throw SceneLoaderExcep("only Sum material with one sun/sky child and one diffuse child supported currently.");

			// s is the index of the sun/sky child and 1 - s that of the diffuse one. With the
			// diffuse child listed first, s is 1 and weights[1] goes to the sun and sky.
			const int s = hasType(children[0], sunsky) ? 0 : 1;
			// The diffuse part would be a null emitter without base emission.
			if(children[1 - s]->base_emission.isNull())
				throw SceneLoaderExcep("Background material '" + m.name.str() + "': its diffuse child '" + children[1 - s]->name.str() +
					"' has no base emission.");
			const Reference<EnvEmitter> sun_sky = loadBackgroundMaterial(*children[s], context);
			const Reference<EnvEmitter> other = loadBackgroundMaterial(*children[1 - s], context);
			return new SunSkyMapSumEnvEmitter(sun_sky, other, weights[s], weights[1 - s]);
		}
		case Veltra::Material::MaterialType_SunSky:
		{
			const Veltra::SunSkyMaterial& sun_sky = static_cast<const Veltra::SunSkyMaterial&>(m);
			const std::string model = sun_sky.model.str();
			const double* d = sun_sky.sundir;
			// A sundir of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
			const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
			const double sun_dir[3] = { d[0] / len, d[1] / len, d[2] / len };
			// Model names are compared exactly, case included, so "Original" ends in the throw
			// below.
			if(model == "captured-simulation")
				return new SkyModel2(context.base_dir, Vec4f((float)sun_dir[0], (float)sun_dir[1], (float)sun_dir[2], 0), (uint32_t)sun_sky.sky_layer,
					(uint32_t)sun_sky.sun_layer);
			if(model == "original")
				return new SkyLight(sun_dir, sun_sky.turbidity, sun_sky.extra_atmospheric, sun_sky.enable_sky, (uint32_t)sun_sky.sky_layer,
					(uint32_t)sun_sky.sun_layer);
			throw SceneLoaderExcep("Invalid sun sky model type: '" + model + "'");
		}
		default:
			throw SceneLoaderExcep("Unhandled background material type.");
		}
	}
	catch(Veltra::Exception& e)
	{
		// Callers get a single exception type, with the text kept.
		throw SceneLoaderExcep(e.what());
	}
}


void SceneLoader::loadBackgroundSettings(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node || node->getNodeType() != Veltra::SceneNodeType_BackgroundSettings)
		throw SceneLoaderExcep("Invalid background settings node.");
	const Veltra::SceneNodeBackgroundSettings& settings = static_cast<const Veltra::SceneNodeBackgroundSettings&>(*node);
	if(settings.background_material.isNull())
		return; // the world keeps its background and emission scales

	const Veltra::Material& description = *settings.background_material;
	// This may throw, so it runs before the first change to the world.
	const Reference<EnvEmitter> env = loadBackgroundMaterial(description, context);
	World& world = *context.world;
	world.setBackgroundEmitter(env);

	// (0, 0.0) stands for no scale. A sun/sky material gets it even when the node has a scale.
	// Only the outer material's type is tested, so a sum with a sun/sky child still takes the
	// node's scale.
	std::pair<uint8_t, double> scale(0, 0.0);
	if(description.getType() != Veltra::Material::MaterialType_SunSky && settings.emission_scale.nonNull())
	{
		const RenderEmissionScale converted = convertEmissionScale(*settings.emission_scale);
		scale = std::pair<uint8_t, double>((uint8_t)converted.measure, converted.value);
	}
	// Replaces the whole list with one entry, so nothing from an earlier background remains.
	world.background_emission_scales.assign(1, scale);
}
