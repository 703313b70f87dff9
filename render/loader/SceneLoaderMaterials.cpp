/*
 * Turns parsed material descriptions into render materials, one loader per kind. Except for the
 * exit portal, a loader casts the description to its kind, then builds inside guardedLoad, so a
 * failed parameter, medium or table comes out with the material's name and kind. Inside the guard,
 * parameters and media load first through SceneLoader and the shared context, and the render
 * material is constructed last from the results. Helpers in the unnamed namespace choose between
 * roughness and exponent, overlay decrypted tables on the specular kind's own, and limit where
 * measured data may be read from.
 */
#include "render/loader/SceneLoaderMaterials.h"

#include "render/loader/SceneLoader.h"
#include "render/loader/SceneLoaderMaterialFrame.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/FabricMaterial.h"
#include "render/materials/MeasuredBRDFMaterial.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/OrenNayar.h"
#include "render/materials/Phong.h"
#include "render/materials/Specular.h"
#include "render/materials/Translucent.h"
#include "render/world/World.h"
#include "render/geometry/Medium.h"
#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/SpectrumKinds.h"
#include "scene_io/MaterialDataDecryption.h"
#include "scene_io/SceneParser.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraString.h"
#include "core/Array2D.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/LookupTable2D.h"
#include "core/VeltraXMLDoc.h"

using Veltra::SceneLoaderExcep;


// The closing period is added here. For name "steel", kind "phong" and inner message "bad value"
// the result is "Error while loading phong material 'steel': bad value."
std::string materialLoadErrorMessage(const std::string& material_name, const std::string& kind_word, const std::string& inner_message)
{
	return "Error while loading " + kind_word + " material '" + material_name + "': " + inner_message + ".";
}


std::string materialLoadErrorMessage(const Veltra::String& material_name, const std::string& kind_word, const std::string& inner_message)
{
	return materialLoadErrorMessage(material_name.str(), kind_word, inner_message);
}


// Gathers the flags that the render materials take as one argument, so a new shared setting is
// copied here once instead of in each loader. The sampling factor is narrowed to float.
MaterialSharedSettings makeMaterialSharedSettings(const Veltra::Material& m)
{
	MaterialSharedSettings s;
	s.shadow_catcher = m.shadow_catcher;
	s.backface_emit = m.backface_emit;
	s.delta_emission = m.delta_emission;
	s.emission_sampling_factor = (float)m.emission_sampling_factor;
	return s;
}


// Turns a row-major table into a lookup grid over wavelength and angle. A null table gives an
// empty pointer, which is how an absent coefficient reaches the specular material; a table whose
// counts and values disagree throws.
std::unique_ptr<LookupTable2D> convertTabulatedCoefficient(const Reference<Veltra::TabulatedSpectralData>& table)
{
	if(table.isNull())
		return std::unique_ptr<LookupTable2D>();
	// In the check below, the counts are tested for being positive before they are cast, since a
	// negative count would wrap to a huge size_t. The product is taken in 64 bits, so large counts
	// don't overflow 32-bit arithmetic either there or in the message.
	const Veltra::TabulatedSpectralData& t = *table;
	// Tables built in memory have not been through the parser's checks.
	if(t.num_rows < 1 || t.num_columns < 1 || t.values.size() != (size_t)t.num_rows * (size_t)t.num_columns)
		throw SceneLoaderExcep("Invalid tabulated coefficient table: " + std::to_string(t.num_rows) + " rows and " + std::to_string(t.num_columns) +
			" columns need " + std::to_string((int64_t)t.num_rows * (int64_t)t.num_columns) + " values, the table has " + std::to_string(t.values.size()) + ".");

	// Rows (wavelengths) run along x, columns (angles) along y.
	Array2D<float> grid((size_t)t.num_rows, (size_t)t.num_columns);
	// Values are stored row after row: with 3 columns, row 2 and column 1 read index 2 * 3 + 1 =
	// 7. The size check above keeps the last index within the vector.
	for(int32_t r = 0; r < t.num_rows; ++r)
		for(int32_t c = 0; c < t.num_columns; ++c)
			grid.elem((size_t)r, (size_t)c) = (float)t.values[(size_t)r * (size_t)t.num_columns + (size_t)c];

	const float half_pi = 1.5707964f;
	// The wavelength bounds are scaled by 1e9, as from metres to nanometres: a start of 4e-7
	// becomes 400. The angle axis ends at a quarter turn, given in radians.
	return std::unique_ptr<LookupTable2D>(new LookupTable2D(grid, (float)t.start_wavelength * 1e9f, (float)t.end_wavelength * 1e9f, half_pi));
}


namespace
{

// Phong and glossy transparent take a roughness, or a Phong exponent turned into one.
Reference<ScalarMatParameter> loadRoughnessOrExponent(SceneLoader& loader, SceneLoadContext& context, const std::string& name,
	const Veltra::Material& m, const Reference<Veltra::WavelengthIndependentParam>& roughness,
	const Reference<Veltra::WavelengthIndependentParam>& exponent)
{
	// Roughness wins when both are given; the exponent is then not loaded at all, so a fault in it
	// goes unreported. With neither, the throw below is wrapped by the caller's guardedLoad.
	if(roughness.nonNull())
		return loader.loadScalarParam(context, name, roughness, m.shared_shader_info, "roughness");
	if(exponent.nonNull())
		return loader.loadPhongExponentParam(context, name, exponent, m.shared_shader_info);
	throw SceneLoaderExcep("Phong must have either exponent or roughness param defined.");
}

// The order must match the array that loadSpecularMaterial fills and later converts: external
// reflection, internal reflection, transmission. Swapping two names would put a private table in
// the wrong slot without any error.
const char* const TABLE_ELEMENT_NAMES[3] = { "tabulated_external_reflection_coefficient", "tabulated_internal_reflection_coefficient",
	"tabulated_transmission_coefficient" };

// Replaces each table that the decrypted private data holds. Nothing of the plain text may
// reach a message: the XML reader's text is withheld and the table reader runs confidential.
void readPrivateTables(const std::string& private_data, Reference<Veltra::TabulatedSpectralData> tables[3])
{
	// Declared outside the try blocks so that both the parse failure path and the normal path can
	// wipe it.
	std::string plain;
	try
	{
		plain = decryptMaterialData(private_data);
	}
	catch(Veltra::Exception& e)
	{
		// Rethrown as SceneLoaderExcep because guardedLoad adds the material's name only to that
		// class and to MaterialExcep.
		throw SceneLoaderExcep("Invalid material private data: " + e.what());
	}

	std::unique_ptr<VeltraXMLDoc> doc;
	try
	{
		doc = parsePrivateDataXML(plain);
	}
	catch(Veltra::Exception&)
	{
		// The throw leaves the function before the wipe further down, so this path needs its own.
		cleanseString(plain);
		throw SceneLoaderExcep("Error while parsing material private data.");
	}
	// From here on the tables are read from the parsed document, and the text itself is no longer
	// needed.
	cleanseString(plain);

	// Must be open before the first table is read: the handler below passes the reader's message
	// on, unlike the XML handler above, which drops it. The scope lasts until the function is
	// left, by return or by throw.
	XMLParseUtils::ConfidentialScope confidential(true);
	try
	{
		for(int i = 0; i < 3; ++i)
		{
			// A missing element gives an empty node that tests false, and the slot keeps the table
			// from the description. Private data holding only the transmission element replaces
			// tables[2] and leaves the other two alone.
			const pugi::xml_node elem = doc->doc.child(TABLE_ELEMENT_NAMES[i]);
			if(elem)
				tables[i] = SceneParser::parseTabulatedCoefficients(elem);
		}
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep("Invalid material private data: " + e.what());
	}
}

// Confined scenes read measured data only from the scene's directory and data/.
AllowedPathRoots measuredDataRoots(const FileUtils::ScenePathRules& rules, const std::string& path)
{
	// A list without roots means no restriction, which is what an unconfined scene gets.
	if(!rules.confined)
		return AllowedPathRoots();
	// A directory that is unset or doesn't exist is left out. With an empty scene_dir and an
	// existing data_dir the list has one root; with neither, the load is refused below.
	std::vector<std::string> dirs;
	for(const std::string* dir : { &rules.scene_dir, &rules.data_dir })
		if(!dir->empty() && FileUtils::fileExists(*dir))
			dirs.push_back(*dir);
	if(dirs.empty()) // no root at all must not mean no restriction
		throw SceneLoaderExcep(AllowedPathRoots::outsideMessage(path));
	try
	{
		return AllowedPathRoots(dirs);
	}
	catch(Veltra::Exception& e)
	{
		// Converted so that guardedLoad recognises the failure and names the material.
		throw SceneLoaderExcep(e.what());
	}
}

} // namespace


Reference<Material> SceneLoader::loadDiffuseMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::DiffuseMaterial& m = descriptionOf<Veltra::DiffuseMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "diffuse", [&]() -> Reference<Material> {
		// Loaded even for a shadow catcher, which replaces it below, so a faulty albedo still
		// fails the load.
		Reference<SpectrumMatParameter> albedo = loadSpectrumParam(context, name, m.albedo, m.shared_shader_info, "albedo");
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		// A shadow catcher reflects as a mid grey whatever its albedo says.
		if(m.shadow_catcher)
			albedo = new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(0.5f));
		return new Diffuse(albedo, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer, m.random_triangle_colours,
			makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadOrenNayarMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::OrenNayarMaterial& m = descriptionOf<Veltra::OrenNayarMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "oren_nayar", [&]() -> Reference<Material> {
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		// Sigma goes through the required loader, albedo through the ordinary one. Loading stops
		// at the first failure, so the order of these lines decides which of several faults is
		// reported.
		const Reference<ScalarMatParameter> sigma = loadRequiredScalarParam(context, name, m.sigma, m.shared_shader_info, "sigma");
		const Reference<SpectrumMatParameter> albedo = loadSpectrumParam(context, name, m.albedo, m.shared_shader_info, "albedo");
		return new OrenNayar(albedo, sigma, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer, makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadFabricMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::FabricMaterial& m = descriptionOf<Veltra::FabricMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "fabric", [&]() -> Reference<Material> {
		// Loaded ahead of the common slots, so a fault in the sheen colour is reported before one
		// in, say, the normal map.
		const Reference<SpectrumMatParameter> sheen_colour = loadRequiredSpectrumParam(context, name, m.sheen_colour, m.shared_shader_info, "sheen_colour");
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		const Reference<ScalarMatParameter> sheen_weight = loadRequiredScalarParam(context, name, m.sheen_weight, m.shared_shader_info, "sheen_weight");
		const Reference<ScalarMatParameter> roughness = loadRequiredScalarParam(context, name, m.roughness, m.shared_shader_info, "roughness");
		const Reference<SpectrumMatParameter> albedo = loadSpectrumParam(context, name, m.albedo, m.shared_shader_info, "albedo");
		return new FabricMaterial(albedo, sheen_colour, roughness, sheen_weight, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map,
			m.layer, makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadPhongMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::PhongMaterial& m = descriptionOf<Veltra::PhongMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "phong", [&]() -> Reference<Material> {
		const Reference<ScalarMatParameter> roughness = loadRoughnessOrExponent(*this, context, name, m, m.roughness, m.exponent);
		const Reference<ScalarMatParameter> fresnel_scale = loadScalarParam(context, name, m.fresnel_scale, m.shared_shader_info, "fresnel_scale");
		const std::string nk_data = m.nk_data.str();
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		const Reference<SpectrumMatParameter> specular_reflectivity = loadSpectrumParam(context, name, m.specular_reflectivity, m.shared_shader_info, "specular_reflectivity");
		const Reference<SpectrumMatParameter> diffuse_albedo = loadSpectrumParam(context, name, m.diffuse_albedo, m.shared_shader_info, "diffuse_albedo");
		// The shared data cache is dereferenced here, so it must exist before a phong material is
		// loaded.
		return new Phong(diffuse_albedo, specular_reflectivity, s.bump, s.displacement, roughness, s.base_emission, s.emission, s.normal_map, m.layer,
			nk_data, fresnel_scale, (float)m.ior, *shared_data_cache, makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadGlossyTransparentMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::GlossyTransparent& m = descriptionOf<Veltra::GlossyTransparent>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "glossy_transparent", [&]() -> Reference<Material> {
		// Tested before the medium's pointer is handed to getOrLoadMedium, as this kind can't be
		// built without a medium.
		if(m.internal_medium.isNull())
			throw SceneLoaderExcep("Error while loading glossy transparent: Material has no medium.");
		const Reference<Medium> medium = getOrLoadMedium(m.internal_medium.getPointer(), context);
		const Reference<ScalarMatParameter> roughness = loadRoughnessOrExponent(*this, context, name, m, m.roughness, m.exponent);
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		const Reference<SpectrumMatParameter> absorption_layer =
			loadSpectrumParam(context, name, m.absorption_layer_transmittance, m.shared_shader_info, "absorption_layer_transmittance");
		return new Translucent(roughness, medium, absorption_layer, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer,
			makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadDiffuseTransmitterMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::DiffuseTransmitter& m = descriptionOf<Veltra::DiffuseTransmitter>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "diffuse_transmitter", [&]() -> Reference<Material> {
		// The medium is optional; the media maps keep it alive for the material.
		Reference<Medium> medium;
		// Without a medium the reference stays null, and the constructor receives a null pointer.
		if(m.internal_medium.nonNull())
			medium = getOrLoadMedium(m.internal_medium.getPointer(), context);
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		const Reference<SpectrumMatParameter> albedo = loadSpectrumParam(context, name, m.albedo, m.shared_shader_info, "albedo");
		return new DiffuseTransmitter(albedo, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer, medium.getPointer(),
			makeMaterialSharedSettings(m));
	});
}


Reference<Material> SceneLoader::loadNullMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::NullMaterial& m = descriptionOf<Veltra::NullMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "null", [&]() -> Reference<Material> {
		// Only the two emission slots are read. Normal map, displacement and bump in the
		// description have no effect on this kind, which is why loadCommonSlots isn't used.
		const Reference<SpectrumMatParameter> emission = loadSpectrumParam(context, name, m.emission, m.shared_shader_info, "emission");
		const Reference<SpectrumMatParameter> base_emission = loadSpectrumParam(context, name, m.base_emission, m.shared_shader_info, "base_emission");
		return new NullMaterial(base_emission, emission, m.layer, makeMaterialSharedSettings(m));
	});
}


// An exit portal shows the load's world environment through it.
Reference<Material> SceneLoader::loadExitPortalMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	// There is no cast through descriptionOf and no guardedLoad here, so the null check and the
	// material's name in the message are handled directly.
	if(description.isNull())
		throw SceneLoaderExcep("Invalid material.");
	if(!context.world)
		throw SceneLoaderExcep("Cannot load material '" + description->name.str() + "': an exit portal needs the world it shows the environment of.");
	// Only the world goes into the material; the description supplies nothing but its name for the
	// error above.
	return new ExitPortalMaterial(context.world);
}


Reference<Material> SceneLoader::loadMeasuredMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::MeasuredMaterial& m = descriptionOf<Veltra::MeasuredMaterial>(description);
	const std::string name = m.name.str();
	return guardedLoad(name, "measured", [&]() -> Reference<Material> {
		const std::string path = m.path.str();
		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		// The roots are a local passed by address, so the pointer is valid only while the
		// constructor runs and must not be kept. A refused path throws inside the guard and is
		// reported with the material's name.
		const AllowedPathRoots roots = measuredDataRoots(context.path_rules, path);
		return new MeasuredBRDFMaterial(s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer, path, makeMaterialSharedSettings(m),
			&roots);
	});
}


Reference<Material> SceneLoader::loadSpecularMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context)
{
	const Veltra::SpecularMaterial& m = descriptionOf<Veltra::SpecularMaterial>(description);
	const std::string name = m.name.str();
	// The explicit return type is needed: the two returns below yield ArchGlass and Specular
	// pointers, from which the lambda could not deduce a single type.
	return guardedLoad(name, "specular", [&]() -> Reference<Material> {
		if(m.internal_medium.isNull())
			throw SceneLoaderExcep("Error while loading specular: Material '" + name + "' has no medium.");
		const Reference<Medium> medium = getOrLoadMedium(m.internal_medium.getPointer(), context);

		// Local references, so private tables replace these slots and leave the description as it
		// was.
		Reference<Veltra::TabulatedSpectralData> tables[3] = { m.tabulated_external_reflection_coefficient,
			m.tabulated_internal_reflection_coefficient, m.tabulated_transmission_coefficient };
		// Runs before the choice of architectural glass, so private data that can't be read fails
		// the load even where the tables go unused.
		if(!m.private_data.empty())
			readPrivateTables(m.private_data.str(), tables);

		const CommonSlots s = loadCommonSlots(*this, context, name, m);
		const Reference<SpectrumMatParameter> absorption_layer =
			loadSpectrumParam(context, name, m.absorption_layer_transmittance, m.shared_shader_info, "absorption_layer_transmittance");
		const MaterialSharedSettings settings = makeMaterialSharedSettings(m);

		// Architectural glass is a thin sheet: no measured tables, always transparent.
		if(m.arch_glass)
			return new ArchGlass(medium, absorption_layer, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer, m.single_face,
				settings);
		// Tables are converted only on this path, so a wrongly sized one goes unnoticed for
		// architectural glass. The language doesn't fix the order in which the three arguments are
		// evaluated, so with two bad tables either may be the one reported.
		return new Specular(m.transparent, medium, absorption_layer, s.bump, s.displacement, s.base_emission, s.emission, s.normal_map, m.layer,
			convertTabulatedCoefficient(tables[0]), convertTabulatedCoefficient(tables[1]), convertTabulatedCoefficient(tables[2]), settings);
	});
}
