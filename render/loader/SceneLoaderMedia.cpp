#include "render/loader/SceneLoader.h"

#include "render/materials/AtmosphereMedium.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/PhaseFunction.h"
#include "render/geometry/Medium.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TextureSampler.h"
#include "render/spectral/VoxelVolumeParameter.h"
#include "render/loader/ShaderParamDefinitions.h"
#include "scene_io/MaterialDataDecryption.h"
#include "scene_io/SceneParser.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/VeltraXMLDoc.h"

#include <cstring>

using Veltra::SceneLoaderExcep;


TabulatedFunction makeIORTable(const Veltra::RegularSpectrum& spectrum, const std::string& medium_name)
{
	const size_t n = spectrum.values.size();
	if(n < 2)
		throw SceneLoaderExcep("Invalid ior_table of medium '" + medium_name + "': a tabulated index of refraction needs at least 2 values (has " +
			std::to_string(n) + ").");

	// One extra entry beyond each end, holding the end value, so lookups never leave the table.
	std::vector<float> values;
	values.reserve(n + 2);
	values.push_back((float)spectrum.values[0]);
	for(size_t i = 0; i < n; ++i)
		values.push_back((float)spectrum.values[i]);
	values.push_back((float)spectrum.values[n - 1]);

	const double step = (spectrum.end_wavelength - spectrum.start_wavelength) / (double)(n - 1); // metres
	const float first = (float)((spectrum.start_wavelength - step) * 1e9);
	const float last = (float)((spectrum.end_wavelength + step) * 1e9);
	return TabulatedFunction(values, first, last);
}


namespace
{

const Veltra::SceneNodeMedium* mediumNodeOf(Veltra::SceneNode* node)
{
	const Veltra::SceneNodeMedium* medium_node =
		node && node->getNodeType() == Veltra::SceneNodeType_Medium ? static_cast<const Veltra::SceneNodeMedium*>(node) : nullptr;
	if(!medium_node || medium_node->medium.isNull())
		throw SceneLoaderExcep("Invalid medium node.");
	return medium_node;
}


// Overrides from a medium's encrypted private data. Nothing of the plain text reaches a
// message: the parser runs confidential and the plain text is cleansed.
void applyMediumPrivateData(SceneLoader& loader, SceneLoadContext& context, const std::string& private_data, const std::string& medium_name,
	Reference<VolumeParameter>& absorption, std::unique_ptr<TabulatedFunction>& ior_table)
{
	try
	{
		std::string plain = decryptMaterialData(private_data);
		std::unique_ptr<VeltraXMLDoc> doc;
		try
		{
			doc = parsePrivateDataXML(plain);
		}
		catch(...)
		{
			cleanseString(plain);
			throw;
		}
		cleanseString(plain);

		SceneParser parser;
		parser.setConfidential(true);

		if(const pugi::xml_node elem = doc->doc.child("ior_table"))
		{
			bool has_spectrum = false;
			for(pugi::xml_node c = elem.first_child(); c && !has_spectrum; c = c.next_sibling())
				for(const char* kind : { "blackbody", "peak", "rgb", "uniform", "regular_tabulated" })
					if(c.type() == pugi::node_element && std::strcmp(c.name(), kind) == 0)
						has_spectrum = true;
			// The element is named rather than written out: its content is confidential.
			if(!has_spectrum)
				throw Veltra::SceneParserExcep("Spectrum: invalid child: ior_table", (int64_t)elem.offset_debug());
			const Reference<Veltra::Spectrum> spectrum = parser.parseSpectrumContainer(elem);
			if(spectrum.isNull() || spectrum->getType() != Veltra::Spectrum::RegularSpectrumType)
				throw Veltra::SceneParserExcep("ior_table spectrum type must be regular_tabulated.", (int64_t)elem.offset_debug());
			ior_table.reset(new TabulatedFunction(makeIORTable(static_cast<const Veltra::RegularSpectrum&>(*spectrum), medium_name)));
		}
		if(const pugi::xml_node elem = doc->doc.child("absorption_coefficient_spectrum"))
		{
			const Reference<Veltra::VolumeParam> param = parser.parseVolumeParamFromSpectrumElement(elem);
			if(param.isNull())
				throw SceneLoaderExcep("Invalid volume parameter.");
			absorption = loader.loadVolumeParam(param, context);
		}
		if(const pugi::xml_node elem = doc->doc.child("absorption_coefficient"))
		{
			const Reference<Veltra::VolumeParam> param = parser.parseVolumeParam(elem, context.data_dir);
			if(param.isNull())
				throw SceneLoaderExcep("Invalid volume parameter.");
			absorption = loader.loadVolumeParam(param, context);
		}
	}
	catch(SceneLoaderExcep& e)
	{
		throw SceneLoaderExcep("Invalid medium private data: " + e.what());
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep("Invalid medium private data: " + e.what());
	}
}

} // namespace


Reference<Medium> SceneLoader::getOrLoadMedium(Veltra::SceneNode* node, SceneLoadContext& context)
{
	const Veltra::SceneNodeMedium* medium_node = mediumNodeOf(node);

	// Equal descriptions share one medium; a node is loaded once.
	const auto by_hash = media_by_hash.find(medium_node->medium->getHash());
	if(by_hash != media_by_hash.end())
		return by_hash->second;
	const auto by_uid = media_by_uid.find(node->getUID().value());
	if(by_uid != media_by_uid.end())
		return by_uid->second;

	return loadMedium(node, context);
}


Reference<Medium> SceneLoader::loadMedium(Veltra::SceneNode* node, SceneLoadContext& context)
{
	const Veltra::SceneNodeMedium* medium_node = mediumNodeOf(node);
	const Veltra::Medium& description = *medium_node->medium;

	Reference<Medium> medium;
	switch(description.getType())
	{
	case Veltra::Medium::BasicMediumType:
		medium = loadBasicMedium(static_cast<const Veltra::BasicMedium*>(&description), description.precedence, context);
		break;
	case Veltra::Medium::DermisType:
		throw SceneLoaderExcep("Dermis not currently supported.");
	case Veltra::Medium::EpidermisType:
		throw SceneLoaderExcep("Epidermis not currently supported.");
	case Veltra::Medium::AtmosphereType:
	{
		const Veltra::Atmosphere& a = static_cast<const Veltra::Atmosphere&>(description);
		medium = new AtmosphereMedium(description.name.str(), description.precedence, a.turbidity,
			Vec4f((float)a.center[0], (float)a.center[1], (float)a.center[2], 1.f));
		break;
	}
	default:
		break;
	}
	if(medium.isNull())
		throw SceneLoaderExcep("Failed to load medium " + description.name.str() + ".");

	media_by_uid[node->getUID().value()] = medium;
	media_by_hash.emplace(description.getHash(), medium); // the first medium of a hash stays
	return medium;
}


namespace
{

bool isShaderVolumeParam(const Reference<Veltra::VolumeParam>& description)
{
	const Veltra::ShaderVolumeParam* shader = dynamic_cast<const Veltra::ShaderVolumeParam*>(description.getPointer());
	return shader && shader->shader.nonNull();
}

SceneLoaderExcep mediumShaderFailure(const std::string& medium_name, const char* input, const SceneLoaderExcep& e)
{
	return SceneLoaderExcep("Medium '" + medium_name + "': the shader of its " + input + " input failed: " + e.what() + " (the " + input +
		" input takes def eval(vec3 pos) vec3, an RGB value per metre at the point)");
}

} // namespace


Reference<Medium> SceneLoader::loadBasicMedium(const Veltra::BasicMedium* description, int32_t precedence, SceneLoadContext& context)
{
	if(!description)
		throw SceneLoaderExcep("Invalid medium.");
	const Veltra::BasicMedium& m = *description;
	const std::string name = m.name.str();

	Reference<VolumeParameter> scattering;
	Reference<PhaseFunction> phase_function;
	if(m.subsurface_scattering.nonNull())
	{
		try
		{
			loadSubsurfaceScattering(*m.subsurface_scattering, context, scattering, phase_function);
		}
		catch(SceneLoaderExcep& e)
		{
			// The coefficient is read before the phase function: without it, its shader failed.
			if(scattering.isNull() && isShaderVolumeParam(m.subsurface_scattering->scattering_coefficient))
				throw mediumShaderFailure(name, "scattering_coefficient", e);
			throw;
		}
	}
	else
		scattering = new ConstantVolumeParameter(new UniformSpectrum(0.f));

	Reference<VolumeParameter> absorption = loadMediumInput(m.absorption_coefficient, context, name, "absorption_coefficient");
	// A medium written without an absorption coefficient (a clear glass, say) absorbs nothing.
	if(absorption.isNull())
		absorption = new ConstantVolumeParameter(new UniformSpectrum(0.f));

	std::unique_ptr<TabulatedFunction> ior_table;
	if(m.ior_table.nonNull())
	{
		if(m.ior_table->getType() != Veltra::Spectrum::RegularSpectrumType)
			throw SceneLoaderExcep("ior_table spectrum type must be regular_tabulated.");
		ior_table.reset(new TabulatedFunction(makeIORTable(static_cast<const Veltra::RegularSpectrum&>(*m.ior_table), name)));
	}

	if(!m.private_data.empty())
		applyMediumPrivateData(*this, context, m.private_data.str(), name, absorption, ior_table);

	return new BasicMedium(name, precedence, (float)m.ior, (float)m.cauchy_b_coeff, absorption, phase_function, scattering,
		(float)m.max_extinction_coeff, m.fast_sss, ior_table.get());
}


void SceneLoader::loadSubsurfaceScattering(const Veltra::SubsurfaceScattering& description, SceneLoadContext& context,
	Reference<VolumeParameter>& scattering_out, Reference<PhaseFunction>& phase_function_out)
{
	if(description.scattering_coefficient.isNull())
		throw SceneLoaderExcep("Invalid volume parameter.");
	scattering_out = loadVolumeParam(description.scattering_coefficient, context);
	if(description.phase_function.nonNull())
		phase_function_out = loadPhaseFunction(description.phase_function.getPointer());
	if(phase_function_out.isNull())
		throw SceneLoaderExcep("No phase function defined for medium.");
}


Reference<VolumeParameter> SceneLoader::loadMediumInput(const Reference<Veltra::VolumeParam>& description, SceneLoadContext& context,
	const std::string& medium_name, const char* input)
{
	try
	{
		return loadVolumeParam(description, context);
	}
	catch(SceneLoaderExcep& e)
	{
		if(!isShaderVolumeParam(description))
			throw;
		throw mediumShaderFailure(medium_name, input, e);
	}
}


Reference<VolumeParameter> SceneLoader::loadVolumeParam(const Reference<Veltra::VolumeParam>& description, SceneLoadContext& context)
{
	if(description.isNull())
		return Reference<VolumeParameter>();
	switch(description->getType())
	{
	case Veltra::VolumeParam::ConstantVolumeParamType: return loadConstantVolumeParam(description.getPointer(), context);
	case Veltra::VolumeParam::ShaderVolumeParamType: return loadShaderVolumeParam(description.getPointer(), context);
	case Veltra::VolumeParam::VoxelVolumeParamType: return loadVoxelVolumeParam(description.getPointer(), context);
	default: throw SceneLoaderExcep("Unknown volume parameter type.");
	}
}


Reference<VolumeParameter> SceneLoader::loadConstantVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext&)
{
	const Veltra::ConstantVolumeParam* p = dynamic_cast<const Veltra::ConstantVolumeParam*>(description);
	if(!p || p->spectrum.isNull())
		throw SceneLoaderExcep("Invalid constant volume parameter.");
	try
	{
		return new ConstantVolumeParameter(convertSpectrum(*p->spectrum));
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


Reference<VolumeParameter> SceneLoader::loadShaderVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext& context)
{
	const Veltra::ShaderVolumeParam* p = dynamic_cast<const Veltra::ShaderVolumeParam*>(description);
	if(!p || p->shader.isNull())
		throw SceneLoaderExcep("Invalid shader volume parameter.");
	try
	{
		std::vector<TextureSampler> samplers;
		loadShaderTextures(context, "[Volume param]", p->shader->textures, samplers);
		return new ShaderVolumeParameter(p->shader->shader.str(), context.data_dir, p->wavelength_dependent, samplers,
			makeShaderParamDefinitions(p->shader.getPointer()));
	}
	catch(SceneLoaderExcep&)
	{
		throw;
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


Reference<VolumeParameter> SceneLoader::loadVoxelVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext& context)
{
	const Veltra::VoxelVolumeParam* p = dynamic_cast<const Veltra::VoxelVolumeParam*>(description);
	if(!p)
		throw SceneLoaderExcep("Invalid voxel volume parameter.");
	try
	{
		std::string path = p->voxeldata_path.str();
		// Received or unpacked scenes read voxel files only from their own folder and data/.
		if(context.path_rules.confined)
			path = FileUtils::resolveScenePath(context.path_rules, path);
		return new VoxelVolumeParameter(path, p->wavelength_dependent);
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}


Reference<PhaseFunction> SceneLoader::loadPhaseFunction(const Veltra::PhaseFunction* description)
{
	if(!description)
		throw SceneLoaderExcep("Invalid phase function.");
	switch(description->getType())
	{
	case Veltra::PhaseFunction::UniformPhaseFunctionType: return new UniformPhaseFunction();
	case Veltra::PhaseFunction::HenyeyGreensteinPhaseFunctionType:
		return loadHenyeyGreenstein(dynamic_cast<const Veltra::HenyeyGreensteinPhaseFunction*>(description));
	case Veltra::PhaseFunction::MieCumulusPhaseFunctionType: return new MieCumulusPhaseFunction();
	default: throw SceneLoaderExcep("Unknown phase function type.");
	}
}


Reference<PhaseFunction> SceneLoader::loadHenyeyGreenstein(const Veltra::HenyeyGreensteinPhaseFunction* description)
{
	if(!description)
		throw SceneLoaderExcep("Invalid phase function.");
	if(description->g_spectrum.isNull())
		throw SceneLoaderExcep("Invalid phase function: its <henyey_greenstein> has no <g_spectrum>; add one, for example "
			"<g_spectrum><uniform><value>0.5</value></uniform></g_spectrum> (g from -1, all backwards, to 1, all forwards).");
	try
	{
		// The render phase function flags itself as varying with wavelength for a non-constant g.
		return new HenyeyGreensteinPhaseFunction(convertSpectrum(*description->g_spectrum));
	}
	catch(Veltra::Exception& e)
	{
		throw SceneLoaderExcep(e.what());
	}
}
