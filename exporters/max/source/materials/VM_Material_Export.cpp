// The general material's export: the SDK material of its definition in the scene's material
// node, the medium the transparent models enclose, and the emission, bump, normal and
// displacement maps every definition shares.

#include "exporters/max/source/materials/VM_Material.h"

#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"

#include "sdk/Material.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// The colour handed to the builder along with an absorption layer map. The layer is exported only
// when its map is on, so white never reaches the material as a constant.
const Color WHITE(1.f, 1.f, 1.f);

// An unset string parameter comes back from the block as null and is returned here as an empty
// string, so callers test only for empty.
std::string stringParam(IParamBlock2& pb, ParamID id)
{
	const MCHAR* s = pb.GetStr(id, 0);
	return s ? std::string(s) : std::string();
}

// The node's material becomes m; owner is the reference the parameter builders get.
template <class M> M* install(Veltra::SceneNodeMaterialRef& node, M* m)
{
	// The node's reference takes over the new material and drops the placeholder set at the top of
	// buildMaterial. The raw pointer returned is for filling in fields, and stays good while the
	// node holds that material.
	node->material = m;
	return m;
}

// Whether name is one of the complex-IOR files of the plug-in's nkdata folder. The list holds
// the folder's own files only, so no name reaches outside it.
bool isNkDataFile(const std::string& name)
{
	// Without a plug-in instance there is no list to check against, so every name is refused and
	// the Phong case falls back to its index of refraction.
	VM_Plugin_Instance* plugin = VM_Plugin_Instance::instance();
	if(!plugin)
		return false;
	const std::vector<MSTR>& files = plugin->getNkDataFiles();
	// The comparison is exact and case-sensitive, and the listed names carry no ".nk" ending:
	// "gold" matches, "Gold" or "gold.nk" does not. The caller adds folder and extension
	// afterwards.
	return std::any_of(files.begin(), files.end(), [&](const MSTR& file) { return file.ToUTF8() == name; });
}

} // namespace

bool VM_Material::isEmitter()
{
	// Both the switch and a positive intensity are needed. finishMaterial looks at the switch
	// alone, so a material switched on with intensity 0 exports a base emission of 0 yet does not
	// count as an emitter.
	return pblock && pblock->GetInt(mtl_emission_on, 0) && pblock->GetFloat(mtl_emission_intensity, 0) > 0.f;
}

bool VM_Material::buildMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene)
{
	// A placeholder goes in first, so the node holds a material even when the build stops early
	// with false.
	node->material = new Veltra::DiffuseMaterial();
	if(!pblock)
		return false;
	IParamBlock2& pb = *pblock;
	const TimeValue t = scene.getTime();
	// This is a reference to the node's own slot, not a copy. After install replaces the material,
	// the two lambdas below therefore pass the new one to the builders.
	Veltra::MaterialRef& owner = node->material;
	// The amount is fixed at 1 here and in WI, so the amounts of the maps passed through them have
	// no effect on the export. Only the geometry maps in finishMaterial pass theirs.
	const auto WD = [&](Veltra::WavelengthDependentParamRef& param, Texmap* map, const Color& c) {
		return scene.makeWavelengthDependentParam(owner, param, map, c, 1.f);
	};
	const auto WI = [&](Veltra::WavelengthIndependentParamRef& param, Texmap* map, float v) {
		return scene.makeWavelengthIndependentParam(owner, param, map, v, 1.f);
	};

	switch(pb.GetInt(mtl_definition, 0))
	{
	case DEF_DIFFUSE:
	{
		const float sigma = pb.GetFloat(mtl_diff_sigma, t);
		Texmap* sigma_map = getMapIfOn(map_diff_sigma);
		// With sigma 0 Oren-Nayar reduces to plain Lambertian reflection, so the simpler class is
		// used. A sigma map that is on selects Oren-Nayar whatever the constant is, because the
		// map may hold non-zero values.
		if(sigma_map || sigma > 0.f)
		{
			Veltra::OrenNayarMaterial* m = install(node, new Veltra::OrenNayarMaterial());
			if(!WI(m->sigma, sigma_map, sigma) || !WD(m->albedo, getMapIfOn(map_diff_albedo), pb.GetColor(mtl_diff_albedo, t)))
				return false;
		}
		else
		{
			Veltra::DiffuseMaterial* m = install(node, new Veltra::DiffuseMaterial());
			m->random_triangle_colours = false;
			if(!WD(m->albedo, getMapIfOn(map_diff_albedo), pb.GetColor(mtl_diff_albedo, t)))
				return false;
		}
		break;
	}
	case DEF_DIFFUSE_TRANSMITTER:
	{
		Veltra::DiffuseTransmitter* m = install(node, new Veltra::DiffuseTransmitter());
		if(!WD(m->albedo, getMapIfOn(map_diff_albedo), pb.GetColor(mtl_diff_albedo, t)))
			return false;
		break;
	}
	case DEF_PHONG:
	{
		Veltra::PhongMaterial* m = install(node, new Veltra::PhongMaterial());
		const std::string nk = stringParam(pb, mtl_refl_complex_ior);
		// Values below 1 are raised to 1, so an entry of 0.5 exports as 1.0. This is set before
		// the nk test because the warning below prints it.
		m->ior = std::max((double)pb.GetFloat(mtl_refl_ior, t), 1.0);
		if(!nk.empty() && isNkDataFile(nk))
			m->nk_data = "nkdata/" + nk + ".nk"; // relative: the renderer resolves it
		else
		{
			// A name the folder does not hold (misspelt, or reaching out of it) would fail the
			// whole render: the material renders with its index of refraction instead.
			if(!nk.empty())
				VM_LogWindow::print("WARNING: Material %s: the complex IOR '%s' is not one of the plug-in's nkdata files; it renders with its index of refraction %g instead.",
					GetName().ToUTF8().c_str(), nk.c_str(), m->ior);
			// Exactly one of the two parameters is filled and the other stays null. Both stay null
			// when an nk file is used, since this branch is then skipped.
			Veltra::WavelengthDependentParamRef& albedo = pb.GetInt(mtl_refl_use_diffuse, 0) == 1 ? m->diffuse_albedo : m->specular_reflectivity;
			if(!WD(albedo, getMapIfOn(map_diff_albedo), pb.GetColor(mtl_refl_diffuse, t)))
				return false;
		}
		if(!WI(m->roughness, getMapIfOn(map_roughness), pb.GetFloat(mtl_refl_exponent, t))
			|| !WI(m->fresnel_scale, getMapIfOn(map_refl_fresnel_scale), pb.GetFloat(mtl_refl_fresnel_scale, t)))
			return false;
		break;
	}
	case DEF_GLOSSY_TRANSPARENT:
	{
		Texmap* roughness_map = getMapIfOn(map_roughness);
		const float roughness = pb.GetFloat(mtl_roughness, t);
		Texmap* layer_map = getMapIfOn(map_absorption_layer);
		Veltra::SceneNodeMediumRef medium;
		// The medium is built before either material class is chosen, because both branches
		// enclose the same one.
		if(!buildMedium(scene, medium, t))
			return false;
		// Zero roughness with no map on means a perfectly smooth surface, exported as
		// SpecularMaterial. A roughness map forces the glossy class even over a constant of 0.
		if(roughness_map || roughness > 0.f)
		{
			Veltra::GlossyTransparent* m = install(node, new Veltra::GlossyTransparent());
			if(!WI(m->roughness, roughness_map, roughness))
				return false;
			if(layer_map && !WD(m->absorption_layer_transmittance, layer_map, WHITE))
				return false;
			m->internal_medium = medium;
		}
		else
		{
			Veltra::SpecularMaterial* m = install(node, new Veltra::SpecularMaterial());
			if(layer_map && !WD(m->absorption_layer_transmittance, layer_map, WHITE))
				return false;
			m->internal_medium = medium;
		}
		break;
	}
	case DEF_SPECULAR_TRANSPARENT:
	{
		Veltra::SceneNodeMediumRef medium;
		if(!buildMedium(scene, medium, t))
			return false;
		Veltra::SpecularMaterial* m = install(node, new Veltra::SpecularMaterial());
		m->arch_glass = pb.GetInt(mtl_arch_glass, 0) == 1;
		m->single_face = pb.GetInt(mtl_single_face, 0) == 1;
		// With no layer map the transmittance is left null instead of being set to a white
		// constant.
		if(Texmap* layer_map = getMapIfOn(map_absorption_layer); layer_map && !WD(m->absorption_layer_transmittance, layer_map, WHITE))
			return false;
		m->internal_medium = medium;
		break;
	}
	case DEF_FAST_SSS:
	{
		Veltra::FastSSSMaterial* m = install(node, new Veltra::FastSSSMaterial());
		Veltra::SceneNodeMediumRef medium;
		if(!buildMedium(scene, medium, t))
			return false;
		m->internal_medium = medium;
		if(!WD(m->albedo, getMapIfOn(map_diff_albedo), pb.GetColor(mtl_fastsss_albedo, t))
			|| !WI(m->fresnel_scale, getMapIfOn(map_refl_fresnel_scale), pb.GetFloat(mtl_fastsss_fresnel_scale, t))
			|| !WI(m->roughness, getMapIfOn(map_roughness), pb.GetFloat(mtl_roughness, t)))
			return false;
		break;
	}
	case DEF_MEASURED:
	{
		Veltra::MeasuredMaterial* m = install(node, new Veltra::MeasuredMaterial());
		const std::string file = stringParam(pb, mtl_measured_filename);
		const MSTR path = IFileResolutionManager::GetInstance()->GetFullFilePath(MSTR(file), (AssetManagement::AssetType)MEASURED_ASSET_TYPE);
		std::error_code ec;
		// The error_code overload reports a failed file query as "not a regular file" instead of
		// throwing out of the export.
		if(path.isNull() || !std::filesystem::is_regular_file(path.str(), ec))
		{
			scene.warnFileUse("Measured", this, file.empty() ? std::string("no measured data (.brdf) file is set") :
				"the measured data file '" + file + "' cannot be found", "it renders as the invalid material (magenta) instead");
			return false;
		}
		m->path = path.ToUTF8();
		break;
	}
	case DEF_NULL:
		install(node, new Veltra::NullMaterial());
		break;
	// A definition outside the listed values, such as -1 or 8, fails and leaves the placeholder in
	// the node.
	default:
		return false;
	}
	// This runs after the switch so that it works on the class finally installed. A failure in any
	// case has returned by now, leaving the shared fields untouched.
	return finishMaterial(*node->material, node->material, scene, t);
}

bool VM_Material::finishMaterial(Veltra::Material& material, Veltra::MaterialRef& owner, VM_Scene_Interface& scene, TimeValue t)
{
	IParamBlock2& pb = *pblock;
	material.mask_name = stringParam(pb, mtl_material_mask);
	if(pb.GetInt(mtl_emission_on, 0))
	{
		// Exposure counts in powers of two: intensity 3 at exposure 0 gives 3, and 0.5 at exposure
		// 10 gives 0.5 * 1024 = 512. This strength goes to base_emission as a grey, while the
		// colour goes separately to emission.
		const float p = pb.GetFloat(mtl_emission_intensity, t) * std::pow(2.f, pb.GetFloat(mtl_emission_exposure, t));
		if(!scene.makeWavelengthDependentParam(owner, material.emission, getMapIfOn(map_emission), pb.GetColor(mtl_emission_color, t), 1.f)
			|| !scene.makeWavelengthDependentParam(owner, material.base_emission, getMapIfOn(map_base_emission), Color(p, p, p), 1.f))
			return false;
		material.layer = pb.GetInt(mtl_light_layer, 0);
	}
	// getMapIfOn gives null for an empty slot or one switched off, and the parameter then stays
	// null. The same holds for the normal and displacement slots below.
	if(Texmap* bump = getMapIfOn(map_bump))
		if(!scene.makeDisplacementParam(owner, material.bump, bump, 0.f, pb.GetFloat(map_bump + MAP_AMOUNT_OFFSET, 0)))
			return false;
	if(Texmap* normal = getMapIfOn(map_normal))
		if(!scene.makeVec3Param(owner, material.normal_map, normal, pb.GetFloat(map_normal + MAP_AMOUNT_OFFSET, 0)))
			return false;
	if(Texmap* displacement = getMapIfOn(map_displacement))
		if(!scene.makeDisplacementParam(owner, material.displacement, displacement, 0.f, pb.GetFloat(map_displacement + MAP_AMOUNT_OFFSET, 0)))
			return false;
	return true;
}

bool VM_Material::buildMedium(VM_Scene_Interface& scene, Veltra::SceneNodeMediumRef& medium_node, TimeValue t)
{
	// The scene returns the same node for this material at each call, so repeated exports refill
	// one medium node instead of adding more.
	medium_node = scene.getMedium(static_cast<Mtl*>(this));
	if(medium_node.isNull())
		return false;
	IParamBlock2& pb = *pblock;
	Reference<Veltra::BasicMedium> medium = new Veltra::BasicMedium();
	medium->name = GetName().ToUTF8() + "_Medium";
	medium->cauchy_b_coeff = pb.GetFloat(mtl_refr_dispersion, t);
	medium->ior = pb.GetFloat(mtl_refr_ior, t);
	const Color T = pb.GetColor(mtl_refr_transmittance, t);
	const float s = pb.GetFloat(mtl_refr_absorption_scale, t);
	// Absorption is (1 - T) * s per channel: T = 0.25 with s = 4 gives 3, and T = 1 gives 0
	// whatever the scale. A map that is on takes the place of this colour.
	if(!scene.makeVolumeParam(medium->absorption_coefficient, getMapIfOn(map_absorption_spectrum),
		   Color((1.f - T.r) * s, (1.f - T.g) * s, (1.f - T.b) * s), 1.f))
		return false;
	medium->precedence = pb.GetInt(mtl_refr_precedence, 0);
	if(pb.GetInt(mtl_sss_on, 0))
	{
		Reference<Veltra::SubsurfaceScattering> sss = new Veltra::SubsurfaceScattering();
		const float k = pb.GetFloat(mtl_sss_strength, t);
		const Color c = pb.GetColor(mtl_sss_spectrum, t);
		// Strength scales the constant spectrum only through this colour: strength 3 with 0.5
		// gives 1.5. A map that is on is passed with amount 1, so the strength is not handed over
		// with it.
		if(!scene.makeVolumeParam(sss->scattering_coefficient, getMapIfOn(map_sss_spectrum), Color(k * c.r, k * c.g, k * c.b), 1.f))
			return false;
		switch(pb.GetInt(mtl_sss_phase_function, 0))
		{
		case 0:
			sss->phase_function = new Veltra::UniformPhaseFunction();
			break;
		case 1:
		{
			Veltra::SpectrumRef g;
			if(!scene.makeScalarSpectrum(g, getMapIfOn(map_sss_g_spectrum), pb.GetFloat(mtl_sss_g_spectrum, t)))
				return false;
			sss->phase_function = new Veltra::HenyeyGreensteinPhaseFunction(g);
			break;
		}
		// Other values leave the phase function null and the build still succeeds.
		default:
			break;
		}
		medium->subsurface_scattering = sss;
	}
	// The medium is attached last, so a builder that fails above leaves the node with whatever
	// medium it held before.
	medium_node->medium = medium;
	return true;
}

} // namespace VeltraMax
