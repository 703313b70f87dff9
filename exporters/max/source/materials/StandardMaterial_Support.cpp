/*
 * Translates a 3ds Max standard material into one of four renderer materials and puts it on the
 * given scene node. The maps and shader values are read first, at the scene's time, and decide the
 * choice: transparent materials become specular or glossy transparent ones with a medium, opaque
 * ones diffuse or Phong. The scene interface then fills the parameters from a map or a constant,
 * and textured glossiness is turned into roughness afterwards. Bump and displacement come last, as
 * they go on whichever material was built.
 */
#include "exporters/max/source/materials/StandardMaterial_Support.h"

#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/StandardMaterial.h"

#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"

namespace VeltraMax
{

namespace
{

// One of the material's maps: used only when its state is on and its amount above zero.
struct StdMap
{
	// Null together with a zero amount means that the map is not in use; stdMap sets both or
	// neither.
	MaxSDK::Texmap* map = nullptr;
	float amount = 0.f;
};

StdMap stdMap(MaxSDK::StdMat2& material, int id, MaxSDK::TimeValue t, float scale = 1.f)
{
	StdMap result;
	const float amount = material.GetTexmapAmt(id, t) * scale;
	// Written as a negation, the amount test also turns away a NaN.
	if(material.GetMapState(id) != MaxSDK::MAP_STATE_ON || !(amount > 0.f))
		return result;
	result.map = material.GetSubTexmap((int)material.StdIDToChannel(id));
	result.amount = result.map ? amount : 0.f;
	return result;
}

// A textured glossiness read as roughness: b t becomes b (1 - t).
void invertTexturedRoughness(Veltra::WavelengthIndependentParamRef& roughness)
{
	// A constant needs no change, since buildMaterial has already passed it as one minus the
	// glossiness.
	if(roughness.isNull() || roughness->getType() != Veltra::TextureParamType)
		return;
	Veltra::Texture& texture = static_cast<Veltra::TextureWavelengthIndependentParam&>(*roughness).texture;
	// The offset must take b before b changes sign. With b = 0.8, a texel of 0.25 gave 0.2 and now
	// gives 0.8 - 0.2 = 0.6, which is 0.8 (1 - 0.25).
	texture.c = texture.b;
	texture.b = -texture.b;
}

} // namespace

// Returns false with the node's material untouched when there is no medium node. If only a
// parameter fails, the material is still set and the result is false.
bool StandardMaterial_Support::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	MaxSDK::StdMat2& m = *material;
	const MaxSDK::TimeValue t = scene.getTime();
	const StdMap diffuse_map = stdMap(m, MaxSDK::ID_DI, t);
	const StdMap gloss_map = stdMap(m, MaxSDK::ID_SH, t);
	const StdMap level_map = stdMap(m, MaxSDK::ID_SS, t);
	// Bump and displacement amounts are scaled by a hundredth, so 30 becomes 0.3.
	const StdMap bump_map = stdMap(m, MaxSDK::ID_BU, t, 0.01f);
	const StdMap displacement_map = stdMap(m, MaxSDK::ID_DP, t, 0.01f);

	const float ior = m.GetIOR(t);
	const bool transparent = m.GetXParency(0, MaxSDK::FALSE) > 0.f;
	// These values stand when the material has no shader; it then counts as glossy only through a
	// glossiness map.
	float roughness = 0.f;
	float specular_level = 1.f;
	bool metal = false;
	if(MaxSDK::Shader* shader = m.GetShader())
	{
		roughness = 1.f - shader->GetGlossiness(t);
		specular_level = shader->GetSpecularLevel(t);
		metal = shader->ClassID() == MaxSDK::Class_ID(0x39, 0);
	}
	const MaxSDK::Color colour = m.GetDiffuse(t);
	// Needs both a highlight and some roughness, each from a value or a map: a specular level of 0
	// without a level map is not glossy, whatever the roughness.
	const bool glossy = (specular_level > 0.f || level_map.map) && (roughness > 0.f || gloss_map.map);

	// Gathered with &=, which does not short-circuit, so the remaining parameters are still made
	// after one fails.
	bool built = true;
	Veltra::MaterialRef result;
	if(transparent)
	{
		Veltra::SceneNodeMediumRef medium_node = scene.getMedium(static_cast<MaxSDK::Mtl*>(material));
		if(medium_node.isNull())
			return false;
		Reference<Veltra::BasicMedium> medium = new Veltra::BasicMedium();
		medium->ior = (double)ior;
		medium_node->medium = medium;
		Veltra::WavelengthDependentParamRef absorption;
		if(glossy)
		{
			Reference<Veltra::GlossyTransparent> glossy_transparent = new Veltra::GlossyTransparent();
			glossy_transparent->internal_medium = medium_node;
			result = glossy_transparent;
			built &= scene.makeWavelengthIndependentParam(result, glossy_transparent->roughness, gloss_map.map, roughness, gloss_map.amount);
			// Has to follow the call that fills the parameter, because a null one is passed over.
			invertTexturedRoughness(glossy_transparent->roughness);
			built &= scene.makeWavelengthDependentParam(result, absorption, diffuse_map.map, colour, 1.f);
			glossy_transparent->absorption_layer_transmittance = absorption;
		}
		else
		{
			Reference<Veltra::SpecularMaterial> specular = new Veltra::SpecularMaterial();
			specular->internal_medium = medium_node;
			result = specular;
			built &= scene.makeWavelengthDependentParam(result, absorption, diffuse_map.map, colour, 1.f);
			specular->absorption_layer_transmittance = absorption;
		}
	}
	else if(!glossy && !metal)
	{
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		result = diffuse;
		built &= scene.makeWavelengthDependentParam(result, diffuse->albedo, diffuse_map.map, colour, 1.f);
	}
	else
	{
		Reference<Veltra::PhongMaterial> phong = new Veltra::PhongMaterial();
		phong->ior = (double)ior;
		result = phong;
		// A metal takes its diffuse colour and map as specular reflectivity, and its diffuse
		// albedo is not set here.
		built &= scene.makeWavelengthDependentParam(result, metal ? phong->specular_reflectivity : phong->diffuse_albedo, diffuse_map.map, colour, 1.f);
		built &= scene.makeWavelengthIndependentParam(result, phong->roughness, gloss_map.map, roughness, gloss_map.amount);
		invertTexturedRoughness(phong->roughness);
		built &= scene.makeWavelengthIndependentParam(result, phong->fresnel_scale, level_map.map, specular_level, level_map.amount);
	}
	if(bump_map.map)
		built &= scene.makeDisplacementParam(result, result->bump, bump_map.map, 0.f, bump_map.amount);
	if(displacement_map.map)
		built &= scene.makeDisplacementParam(result, result->displacement, displacement_map.map, 0.f, displacement_map.amount);
	node->material = result;
	return built;
}

} // namespace VeltraMax
