// Material kinds built from other materials: coating, double-sided thin, blend, sum and the
// fast subsurface-scattering assembly.

#include "render/loader/SceneLoader.h"
#include "render/loader/SceneLoaderMaterialFrame.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/Coating.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/DoubleSidedThinMaterial.h"
#include "render/materials/SumMaterial.h"
#include "render/geometry/Medium.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SpectrumKinds.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"

using Veltra::SceneLoaderExcep;


// Turns a reference in a description into the render material registered under the node's UID,
// building it on first use. The caller passes the whole error text, so the same failure can name
// the substrate, Material A or a sum as the parent needs.
Reference<Material> SceneLoader::resolveSubMaterial(const Reference<Veltra::SceneNode>& node, SceneLoadContext& context, bool apply_alpha_cutout,
	const std::string& not_set_message)
{
	// A reference whose node holds no material would hand the render constructor a null.
	const Veltra::SceneNodeMaterial* mat_node =
		node.nonNull() && node->getNodeType() == Veltra::SceneNodeType_Material ? static_cast<const Veltra::SceneNodeMaterial*>(node.getPointer()) : nullptr;
	// A null reference, a node of another type and a material node without a description all leave
	// through this one throw. The type check above has to come before the cast, which is
	// unchecked.
	if(!mat_node || mat_node->material.isNull())
		throw SceneLoaderExcep(not_set_message);

	// Shared through the map: a node is built once, with the cut-out choice of its first user.
	const uint32_t uid = node->getUID().value();
	if(!isMaterialLoaded(uid))
		loadMaterial(mat_node->material, context, uid, apply_alpha_cutout);
	// Both paths, just built or already there, read the result from the map, so two parents of UID
	// 7 get the same pointer.
	const auto it = materials_by_uid.find(uid);
	if(it == materials_by_uid.end() || it->second.isNull())
		throw SceneLoaderExcep(not_set_message);
	return it->second;
}


// The whole build runs inside guardedLoad, so a failure of the substrate, a parameter or the
// constructor is reported with this material's name and kind. Prefixes nest: a failing diffuse
// substrate keeps its own message behind the coating's.
Reference<Material> SceneLoader::loadCoatingMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::CoatingMaterial& m = descriptionOf<Veltra::CoatingMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "coating", [&]() -> Reference<Material> {
		const std::string not_set = "Substrate material is not set to a valid material.";
		if(m.substrate_material.isNull())
			throw SceneLoaderExcep(not_set);
		// False because the finished coating takes the cut-out below. It only matters when this
		// call builds the node: one first loaded through a blend or sum already has its cut-out
		// and keeps it.
		const Reference<Material> substrate = resolveSubMaterial(m.substrate_material, context, false, not_set);

		// The plain loaders can give a null reference for an absent parameter, which goes on to
		// the constructor as it is. Roughness and thickness use the required variants, which throw
		// instead.
		const Reference<ScalarMatParameter> fresnel_scale = loadScalarParam(context, name, m.fresnel_scale, m.shared_shader_info, "fresnel_scale");
		const Reference<Vec3MatParameter> normal_map = loadVec3Param(context, name, m.normal_map, m.shared_shader_info, "normal_map");
		const Reference<SpectrumMatParameter> emission = loadSpectrumParam(context, name, m.emission, m.shared_shader_info, "emission");
		const Reference<SpectrumMatParameter> base_emission = loadSpectrumParam(context, name, m.base_emission, m.shared_shader_info, "base_emission");
		const Reference<ScalarMatParameter> roughness = loadRequiredScalarParam(context, name, m.roughness, m.shared_shader_info, "roughness");
		const Reference<DisplaceMatParameter> displacement = loadDisplacementParam(context, name, m.displacement, m.shared_shader_info, "displacement");
		const Reference<DisplaceMatParameter> bump = loadDisplacementParam(context, name, m.bump, m.shared_shader_info, "bump");
		const Reference<ScalarMatParameter> thickness = loadRequiredScalarParam(context, name, m.thickness, m.shared_shader_info, "thickness");
		const Reference<SpectrumMatParameter> absorption = loadSpectrumParam(context, name, m.absorption, m.shared_shader_info, "absorption");

		// Arguments are positional and several neighbours share a type, such as bump and
		// displacement or base_emission and emission, so a swapped pair would still compile.
		const Reference<Material> coating = new Coating(absorption, thickness, bump, displacement, roughness, base_emission, emission, normal_map,
			m.layer, fresnel_scale, (float)m.ior, substrate, m.interference, makeMaterialSharedSettings(m));
		// The substrate decides whether there is a cut-out, but the coating is what gets wrapped,
		// so varnish and base vanish together. Without transparency in the substrate the coating
		// itself comes back.
		return wrapWithAlphaCutout(coating, substrate);
	});
}


// The front is fully resolved before the back is looked at. A material lacking both therefore
// reports the front, and a front that loaded stays registered when the back fails.
Reference<Material> SceneLoader::loadDoubleSidedThinMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::DoubleSidedThinMaterial& m = descriptionOf<Veltra::DoubleSidedThinMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "double-sided thin", [&]() -> Reference<Material> {
		const std::string front_not_set = "front material is not set to a valid material.";
		if(m.front_material.isNull())
			throw SceneLoaderExcep(front_not_set);
		const Reference<Material> front = resolveSubMaterial(m.front_material, context, false, front_not_set);
		const std::string back_not_set = "back material is not set to a valid material.";
		if(m.back_material.isNull())
			throw SceneLoaderExcep(back_not_set);
		const Reference<Material> back = resolveSubMaterial(m.back_material, context, false, back_not_set);

		const Reference<Veltra::ShaderInfo>& shared = m.shared_shader_info;
		const Reference<ScalarMatParameter> back_fresnel_scale = loadRequiredScalarParam(context, name, m.back_fresnel_scale, shared, "back_fresnel_scale");
		const Reference<ScalarMatParameter> front_fresnel_scale =
			loadRequiredScalarParam(context, name, m.front_fresnel_scale, shared, "front_fresnel_scale");
		// The last argument is the name shown in the error text, here with a _param suffix that
		// the XML element does not have. Tests compare that text exactly.
		const Reference<ScalarMatParameter> back_roughness = loadRequiredScalarParam(context, name, m.back_roughness, shared, "back_roughness_param");
		const Reference<ScalarMatParameter> front_roughness = loadRequiredScalarParam(context, name, m.front_roughness, shared, "front_roughness_param");
		// Load order decides which missing parameter is reported: with both transmittance and r_f
		// absent, the message names transmittance.
		const Reference<SpectrumMatParameter> transmittance = loadRequiredSpectrumParam(context, name, m.transmittance, shared, "transmittance");
		const Reference<ScalarMatParameter> r_f = loadRequiredScalarParam(context, name, m.r_f, shared, "r_f");
		const CommonSlots s = loadCommonSlots(*this, context, name, m);

		const Reference<Material> material = new DoubleSidedThinMaterial(s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, front, back,
			r_f, transmittance, front_roughness, back_roughness, front_fresnel_scale, back_fresnel_scale, (float)m.ior, m.layer,
			makeMaterialSharedSettings(m));
		const Reference<Material> by_front = wrapWithAlphaCutout(material, front);
		// An unchanged pointer means the front asked for no cut-out, and only then is the back
		// consulted. An opaque front over a transparent back is thus cut by the back, and the
		// material is wrapped at most once even when both are transparent.
		return by_front.getPointer() != material.getPointer() ? by_front : wrapWithAlphaCutout(material, back);
	});
}


// Steps run in the order A, B, blend parameter, common slots, constructor, and the first failure
// ends the load. guardedLoad is not used because it would prefix every message, including those
// meant to arrive bare.
Reference<Material> SceneLoader::loadBlendMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::BlendMaterial& m = descriptionOf<Veltra::BlendMaterial>(description);
	const std::string name = m.name.str();

	// The render constructor's refusal and the parameters' own failures are wrapped; the
	// loader's own checks and the sub-materials' failures arrive as they are.
	const std::string a_not_set = "Material A is not set to a valid material.";
	if(m.a_mat.isNull())
		throw SceneLoaderExcep(a_not_set);
	// True for both sides: the blend is returned without a cut-out of its own, so each side has to
	// bring the one its albedo needs.
	const Reference<Material> a = resolveSubMaterial(m.a_mat, context, true, a_not_set);
	const std::string b_not_set = "Material B is not set to a valid material.";
	if(m.b_mat.isNull())
		throw SceneLoaderExcep(b_not_set);
	const Reference<Material> b = resolveSubMaterial(m.b_mat, context, true, b_not_set);

	// A parameter's own failure (a shader of the wrong form) says which material it belongs to.
	const auto named = [&](auto load) {
		try
		{
			// The return type follows the callable, so the same wrapper serves the displacement
			// reference and the CommonSlots value.
			return load();
		}
		catch(SceneLoaderExcep& e)
		{
			throw SceneLoaderExcep(materialLoadErrorMessage(name, "blend", e.what()));
		}
	};
	const Reference<DisplaceMatParameter> blend = named([&] { return loadDisplacementParam(context, name, m.blend, m.shared_shader_info, "blend"); });
	// Tested outside the wrapper on purpose: the message already names the material and is
	// expected without the "Error while loading" prefix.
	if(blend.isNull())
		throw SceneLoaderExcep(nonNullMessage("blend", name));
	const CommonSlots s = named([&] { return loadCommonSlots(*this, context, name, m); });

	// Turns the constructor's MaterialExcep into the SceneLoaderExcep that the loader reports,
	// adding the material's name and kind.
	try
	{
		return new BlendMaterial(a, b, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, blend, m.step_blend, m.layer,
			makeMaterialSharedSettings(m));
	}
	catch(MaterialExcep& e)
	{
		throw SceneLoaderExcep(materialLoadErrorMessage(name, "blend", e.what()));
	}
}


// The numbers of materials and weights are not compared here. Three materials with two weights get
// as far as the SumMaterial constructor, whose refusal is wrapped at the end.
Reference<Material> SceneLoader::loadSumMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::SumMaterial& m = descriptionOf<Veltra::SumMaterial>(description);
	const std::string name = m.name.str();

	const std::string not_set = "Error while loading SumMaterial.";
	std::vector<Reference<Material>> sub_materials;
	// List order is kept, so material i goes with weight i. The first bad entry ends the load with
	// a text that gives neither its index nor the sum's name, while entries resolved before it
	// stay registered.
	for(size_t i = 0; i < m.mats.size(); ++i)
	{
		if(m.mats[i].isNull())
			throw SceneLoaderExcep(not_set);
		sub_materials.push_back(resolveSubMaterial(m.mats[i], context, true, not_set));
	}
	std::vector<Reference<DisplaceMatParameter>> weights;
	try
	{
		for(size_t i = 0; i < m.weights.size(); ++i)
			weights.push_back(loadDisplacementParam(context, name, m.weights[i], m.shared_shader_info, "weight"));
	}
	catch(SceneLoaderExcep& e)
	{
		// A weight's own failure (a shader of the wrong form) says which material it belongs to.
		throw SceneLoaderExcep(materialLoadErrorMessage(name, "sum", e.what()));
	}

	try
	{
		return new SumMaterial(sub_materials, weights);
	}
	catch(MaterialExcep& e)
	{
		throw SceneLoaderExcep(materialLoadErrorMessage(name, "sum", e.what()));
	}
}


// One description becomes two render materials: an inner transmitter holding albedo and medium,
// and a coating over it holding roughness, bump, displacement, normal map and emission. Only the
// coating is returned to the caller.
Reference<Material> SceneLoader::loadFastSSSMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::FastSSSMaterial& m = descriptionOf<Veltra::FastSSSMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "fast_sss", [&]() -> Reference<Material> {
		if(m.internal_medium.isNull())
			throw SceneLoaderExcep("Error while loading fast_sss: Material has no medium.");
		const Reference<Medium> medium = getOrLoadMedium(m.internal_medium.getPointer(), context);

		// An absent albedo becomes a constant 1, so the transmitter is always given a parameter.
		Reference<SpectrumMatParameter> albedo = loadSpectrumParam(context, name, m.albedo, m.shared_shader_info, "albedo");
		if(albedo.isNull())
			albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(1.f));

		// The inner transmitter is held only by the coating; the media maps keep the medium alive.
		MaterialSharedSettings inner_settings;
		// Set by hand instead of taken from the description, whose flags go to the coating alone.
		// With backface_emit on, the coating has it and the transmitter does not.
		inner_settings.shadow_catcher = false;
		inner_settings.backface_emit = false;
		inner_settings.delta_emission = false;
		inner_settings.emission_sampling_factor = 1.f;
		const Reference<Material> inner = new DiffuseTransmitter(albedo, nullptr, nullptr, nullptr, nullptr, nullptr, 0, medium.getPointer(),
			inner_settings);

		// Thickness is fixed, not read from the description, and the coating below gets a null
		// absorption to go with it.
		const Reference<ScalarMatParameter> thickness = new ConstantScalarMatParameter(0.1f);
		const Reference<ScalarMatParameter> fresnel_scale = loadScalarParam(context, name, m.fresnel_scale, m.shared_shader_info, "fresnel_scale");
		const Reference<Vec3MatParameter> normal_map = loadVec3Param(context, name, m.normal_map, m.shared_shader_info, "normal_map");
		const Reference<SpectrumMatParameter> emission = loadSpectrumParam(context, name, m.emission, m.shared_shader_info, "emission");
		const Reference<SpectrumMatParameter> base_emission = loadSpectrumParam(context, name, m.base_emission, m.shared_shader_info, "base_emission");
		const Reference<ScalarMatParameter> roughness = loadRequiredScalarParam(context, name, m.roughness, m.shared_shader_info, "roughness");
		const Reference<DisplaceMatParameter> displacement = loadDisplacementParam(context, name, m.displacement, m.shared_shader_info, "displacement");
		const Reference<DisplaceMatParameter> bump = loadDisplacementParam(context, name, m.bump, m.shared_shader_info, "bump");

		// The index of refraction comes from the medium, so the medium must be loaded before this
		// point. Unlike loadCoatingMaterial, this returns the coating without a cut-out wrap.
		return new Coating(Reference<SpectrumMatParameter>(), thickness, bump, displacement, roughness, base_emission, emission, normal_map, m.layer,
			fresnel_scale, medium->ior, inner, false, makeMaterialSharedSettings(m));
	});
}
