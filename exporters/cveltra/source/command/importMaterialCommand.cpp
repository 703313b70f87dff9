/*
 * Loads a renderer material file and rebuilds its materials as plug-in materials in the document.
 * The file becomes a list of scene nodes; each material node gets a host material whose container
 * is filled by a switch over the renderer's material type, with helpers for colour, scalar,
 * displacement, texture, shader and medium data. Links to other materials are followed
 * recursively, and the list of materials made in this run, searched by name, ends cycles and
 * prevents duplicates. The node list, that material list, the document and the file's directory
 * are members shared by the helpers, so they must be set before the first node is converted.
 */
#include "exporters/cveltra/source/command/importMaterialCommand.h"

#include "exporters/cveltra/fakehost/HostFiles.h"
#include "exporters/cveltra/fakehost/HostUndo.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/MaterialFileLoading.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/RendererLauncher.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/command/newVeltraMat.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "exporters/cveltra/source/shader/vslshader.h"
#include "sdk/PhaseFunction.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderInfo.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"
#include "sdk/VolumeParam.h"

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cctype>

using fakehost::Container;
using fakehost::Vector;

namespace
{

// The parameter is an unsigned char because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string lowerCase(std::string_view text)
{
	std::string s(text);
	std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
	return s;
}

// The nk table's index of the file name part of the path, or -1.
int32_t nkDataIndex(const std::string& path)
{
	// Both separators count, so a path written on either platform works: "data/Abc.nk" and
	// "data\Abc.nk" are both compared as "abc.nk". A path without a separator is compared whole.
	const size_t cut = path.find_last_of("/\\");
	const std::string name = lowerCase(cut == std::string::npos ? path : path.substr(cut + 1));
	for(size_t i = 0; i < NK_DATA_FILE_COUNT; ++i)
		if(lowerCase(nkDataFileNames[i]) == name)
			return (int32_t)i;
	return -1;
}

// The values of a tabulated spectrum as text, each followed by one space.
std::string valuesText(const Veltra::Vector<double>& values, bool exponent)
{
	std::string text;
	for(size_t i = 0; i < values.size(); ++i)
		text += toStdString(formatReal(values[i], -1, exponent ? 6 : -1, exponent, ' ')) + " ";
	return text;
}

// A constant spectrum under its ids.
void writeSpectrum(Container& data, const Veltra::Spectrum& spectrum, const SpectrumValueIds& ids)
{
	// The values go in first and the kind that selects them last. A spectrum type without a case
	// here leaves the container as it was.
	switch(spectrum.getType())
	{
	case Veltra::Spectrum::BlackBodySpectrumType:
	{
		const auto& s = static_cast<const Veltra::BlackBodySpectrum&>(spectrum);
		data.set(ids.blackbodyTemperatureId, s.temperature);
		data.set(ids.blackbodyGainId, s.gain);
		data.set(ids.kindId, (int64_t)SPECTRUM_BLACKBODY);
		break;
	}
	case Veltra::Spectrum::PeakSpectrumType:
	{
		const auto& s = static_cast<const Veltra::PeakSpectrum&>(spectrum);
		data.set(ids.peakMinId, s.peak_min);
		data.set(ids.peakWidthId, s.peak_width);
		data.set(ids.peakBaseValueId, s.base_value);
		data.set(ids.peakValueId, s.peak_value);
		data.set(ids.kindId, (int64_t)SPECTRUM_PEAK);
		break;
	}
	case Veltra::Spectrum::RGBSpectrumType:
	{
		const auto& s = static_cast<const Veltra::RGBSpectrum&>(spectrum);
		double scale = 1;
		// The colour is split into a normalised colour and a scale, which are stored under
		// separate ids. The medium page keeps the complement of the colour: a normalised (1, 0.5,
		// 0.25) is stored there as (0, 0.5, 0.75).
		const Vector c = normaliseColour(Vector{ s.rgb[0], s.rgb[1], s.rgb[2] }, scale);
		data.set(ids.rgbColourId, ids.volume ? Vector{ 1 - c.x, 1 - c.y, 1 - c.z } : c);
		data.set(ids.rgbScaleId, scale);
		data.set(ids.rgbGammaId, s.gamma);
		data.set(ids.kindId, (int64_t)SPECTRUM_RGB);
		break;
	}
	case Veltra::Spectrum::RegularSpectrumType:
	{
		// Metres to nanometres; the medium page uses the reciprocal of 10^-9.
		const auto& s = static_cast<const Veltra::RegularSpectrum&>(spectrum);
		// A start of 4e-7 metres becomes about 400 with either factor.
		const double nm = ids.volume ? 999999999.9999999 : 1e9;
		data.set(ids.tabulatedStartId, s.start_wavelength * nm);
		data.set(ids.tabulatedEndId, s.end_wavelength * nm);
		// The volume flag also selects the exponent form of the numbers, which the channel pages
		// do not use.
		data.set(ids.tabulatedValuesId, valuesText(s.values, ids.volume));
		data.set(ids.kindId, (int64_t)SPECTRUM_TABULATED);
		break;
	}
	case Veltra::Spectrum::UniformSpectrumType:
		data.set(ids.uniformValueId, static_cast<const Veltra::UniformSpectrum&>(spectrum).value);
		data.set(ids.kindId, (int64_t)SPECTRUM_UNIFORM);
		break;
	default: break;
	}
}

void convertVolumeParam(Container& data, const Veltra::VolumeParamRef& param, const SpectrumValueIds& ids)
{
	// A volume parameter that is absent or not constant writes nothing, so the coefficient keeps
	// the values the material was allocated with.
	if(param.isNull() || param->getType() != Veltra::VolumeParam::ConstantVolumeParamType)
		return;
	const auto& constant = static_cast<const Veltra::ConstantVolumeParam&>(*param);
	if(constant.spectrum.nonNull())
		writeSpectrum(data, *constant.spectrum, ids);
}

// Puts the shader under the material and links it at the id, in the material's container as the
// material's readers expect it.
void linkShader(fakehost::Material& material, Container& data, int32_t link_id, const std::shared_ptr<fakehost::Shader>& shader)
{
	// The container's link consists of the marker, so a shader without one must get it before the
	// link is built.
	if(shader->marker == 0)
		shader->marker = fakehost::newNodeMarker();
	// The link is stored twice: as the inserted shader in the material's own link table and as a
	// marker in the container. Both have to name the same shader.
	material.links[link_id] = material.insertShader(shader);
	data.set(link_id, fakehost::Link{ shader->marker });
}

} // namespace

const SpectrumValueIds& absorptionCoefficientIds()
{
	// Filled by position, so the order must follow the fields of SpectrumValueIds: kind, black
	// body, peak, RGB, tabulated, uniform. The peak and tabulated ids are consecutive, which is
	// why they are offsets from the first of their group. The final true marks a medium
	// coefficient and makes writeSpectrum store the colour's complement and exponent-form values.
	static const SpectrumValueIds ids{ MEDIUM_ABSORPTION_KIND, MEDIUM_ABSORPTION_TEMPERATURE, MEDIUM_ABSORPTION_BLACKBODY_GAIN,
		MEDIUM_ABSORPTION_PEAK_MIN, MEDIUM_ABSORPTION_PEAK_MIN + 1, MEDIUM_ABSORPTION_PEAK_MIN + 2, MEDIUM_ABSORPTION_PEAK_MIN + 3,
		MEDIUM_ABSORPTION_RGB, MEDIUM_ABSORPTION_GAIN, MEDIUM_ABSORPTION_GAMMA, MEDIUM_ABSORPTION_START, MEDIUM_ABSORPTION_START + 1,
		MEDIUM_ABSORPTION_START + 2, MEDIUM_ABSORPTION_UNIFORM, true };
	return ids;
}

const SpectrumValueIds& scatteringCoefficientIds()
{
	// The same layout as the absorption ids, so a change in the field order of SpectrumValueIds
	// has to be made in both tables and in spectrumValueIds.
	static const SpectrumValueIds ids{ MEDIUM_SCATTERING_KIND, MEDIUM_SCATTERING_TEMPERATURE, MEDIUM_SCATTERING_BLACKBODY_GAIN,
		MEDIUM_SCATTERING_PEAK_MIN, MEDIUM_SCATTERING_PEAK_MIN + 1, MEDIUM_SCATTERING_PEAK_MIN + 2, MEDIUM_SCATTERING_PEAK_MIN + 3,
		MEDIUM_SCATTERING_RGB, MEDIUM_SCATTERING_GAIN, MEDIUM_SCATTERING_GAMMA, MEDIUM_SCATTERING_START, MEDIUM_SCATTERING_START + 1,
		MEDIUM_SCATTERING_START + 2, MEDIUM_SCATTERING_UNIFORM, true };
	return ids;
}

SpectrumValueIds spectrumValueIds(const ChannelParamIds& ids)
{
	// Brings a material channel's ids into the form writeSpectrum takes, so that channels and
	// medium coefficients share one writer. The channel's gain id receives the colour scale, and
	// the final false keeps colours uninverted.
	return SpectrumValueIds{ ids.spectrumKindId, ids.blackbodyTemperatureId, ids.blackbodyGainId, ids.peakMinId, ids.peakWidthId,
		ids.peakBaseValueId, ids.peakValueId, ids.rgbColourId, ids.rgbGainId, ids.rgbGammaId, ids.tabulatedStartId, ids.tabulatedEndId,
		ids.tabulatedValuesId, ids.uniformValueId, false };
}

int32_t importedMaterialType(int sdk_type)
{
	using M = Veltra::Material;
	// Zero stands for a type without a counterpart; importMaterialNode tests for it before it
	// converts anything.
	switch(sdk_type)
	{
	case M::MaterialType_Blend: return MATERIAL_BLEND;
	case M::MaterialType_Diffuse: return MATERIAL_DIFFUSE;
	case M::MaterialType_DiffuseTransmitter: return MATERIAL_DIFFUSE_TRANSMITTER;
	case M::MaterialType_Null: return MATERIAL_NULL;
	case M::MaterialType_OrenNayar: return MATERIAL_OREN_NAYAR;
	case M::MaterialType_Phong: return MATERIAL_PHONG;
	case M::MaterialType_Specular: return MATERIAL_SPECULAR;
	case M::MaterialType_GlossyTransparent: return MATERIAL_GLOSSY_TRANSPARENT;
	case M::MaterialType_Coating: return MATERIAL_COATING;
	case M::MaterialType_DoubleSidedThin: return MATERIAL_DOUBLE_SIDED_THIN;
	case M::MaterialType_FastSSS: return MATERIAL_FAST_SSS;
	default: return 0;
	}
}

std::string resolveMaterialTexturePath(const std::string& path, const std::string& material_file_directory)
{
	// The length is checked first, so the three characters may be read. "C:\tex\wood.jpg" and
	// "/tex/wood.jpg" come back unchanged, while "tex/wood.jpg" is resolved against the material
	// file's directory.
	const bool drive_path = path.size() >= 3 && std::isalpha((unsigned char)path[0]) && path[1] == ':' && path[2] == '\\';
	if(drive_path || (!path.empty() && path[0] == '/'))
		return path;
	return resolveRelativePath(material_file_directory, path);
}

ImportMaterialCommand& importMaterialCommand()
{
	// One instance lives as long as the program, so the file chosen last is still known at the
	// next run.
	static ImportMaterialCommand command;
	return command;
}

bool ImportMaterialCommand::execute(fakehost::Document& doc)
{
	document = &doc;
	// The dialog works on a copy, so cancelling it leaves the remembered file alone.
	std::string chosen = file;
	if(!fakehost::fileSelect(chosen, fakehost::FILESELECTTYPE_ANYTHING, fakehost::SELECT_LOAD, "Select .vlm/.pvlm file"))
		return false;
	file = chosen;
	// Needed by loadTextureShader, which resolves relative texture paths against it.
	fileDirectory = FileUtils::getDirectory(file);

	Veltra::Vector<Veltra::SceneNodeRef> nodes;
	try
	{
		// The loader gets this folder along with the file, so it has to exist before the call.
		// Creating it inside the try block lets a failure end in a message.
		const std::string unpack_dir = FileUtils::join(getPluginWorkFolder(), "materials");
		if(!FileUtils::isDirectory(unpack_dir))
			fakehost::createDirectory(unpack_dir);
		loadMaterialFile(sdkContext, fakehost::Filename{ unpack_dir }, fakehost::Filename{ file }, nodes);
	}
	catch(Veltra::VeltraException& e)
	{
		fakehost::messageBox("Failed to import material: " + e.what(), fakehost::BOX_EXCLAMATION);
		// Nodes read before the failure are dropped, so a file that fails to load adds no
		// materials. Control still runs on through the clean-up and the refresh below.
		nodes.clear();
	}
	catch(Veltra::Exception& e)
	{
		// The work folder could not be made.
		fakehost::messageBox("Failed to import material: " + e.what(), fakehost::BOX_EXCLAMATION);
		nodes.clear();
	}

	imported.clear();
	// The whole list has to be in place before the first import, because a link stored as a uid
	// may name a node that comes later in the file.
	fileNodes.assign(nodes.begin(), nodes.end());
	// A node reached earlier through a link comes up here again. If a blend precedes its part A, A
	// is imported while the blend is converted, and the loop's second attempt at A is discarded by
	// name in importMaterialNode.
	for(size_t i = 0; i < nodes.size(); ++i)
		if(nodes[i].nonNull() && nodes[i]->getNodeType() == Veltra::SceneNodeType_Material)
			importMaterialNode(nodes[i]);
	// The list holds plain pointers into the document, which must not be used once the user can
	// delete materials again. Clearing the nodes gives up the command's references to the loaded
	// scene.
	imported.clear();
	fileNodes.clear();
	fakehost::sendDocumentMessage(doc, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
	fakehost::eventAdd();
	return true;
}

fakehost::Material* ImportMaterialCommand::findImportedMaterial(const std::string& name) const
{
	// Searches this run's materials and not the document's, so a material of the same name that
	// was there before is neither linked nor taken for a duplicate.
	for(fakehost::Material* m : imported)
		if(m->name == name)
			return m;
	return nullptr;
}

// True means the node was dealt with, not that a new material remains: a discarded duplicate also
// returns true. Callers that need the material have to look it up by name afterwards. False comes
// from a null node, no document, a node without a material or a failed allocation.
bool ImportMaterialCommand::importMaterialNode(const Veltra::SceneNodeRef& node)
{
	if(node.isNull() || !document)
		return false;
	const auto* material_node = dynamic_cast<const Veltra::SceneNodeMaterial*>(node.getPointer());
	if(!material_node || material_node->material.isNull())
		return false;
	std::shared_ptr<fakehost::Material> material = fakehost::allocMaterial(VELTRA_MATERIAL_ID, toStdString(node->getName()), document);
	if(!material)
		return false;
	fakehost::insertMaterial(*document, material);

	const Veltra::Material& sdk = *material_node->material;
	bool kept = true;
	// A material of a type without a counterpart stays in the document as allocated, but it is not
	// listed, so links do not find it.
	if(importedMaterialType(sdk.getType()) != 0)
	{
		if(findImportedMaterial(material->name))
		{
			// The first material of a name wins.
			auto& list = document->materials;
			// The duplicate was already inserted, so it is taken out of the document again. The
			// local shared pointer keeps it alive until the function returns.
			list.erase(std::remove(list.begin(), list.end(), material), list.end());
			kept = false;
		}
		else
		{
			// In the list before its sub-materials are followed, so links that lead back to it
			// find it instead of importing it again.
			imported.push_back(material.get());
			convertMaterial(sdk, *material);
		}
	}
	if(kept)
	{
		if(material->object)
		{
			// Runs after the conversion, when the material type and the channel values are in the
			// container. The message that follows tells the plug-in's material about the finished
			// data.
			setChannelTogglesForType(material->data);
			material->object->message(*material, MSG_DOCUMENT_MATERIAL_CHANGED, nullptr);
		}
	}
	return true;
}

Veltra::SceneNodeRef ImportMaterialCommand::referencedNode(const Veltra::SceneNodeRef& node, int32_t uid) const
{
	// A direct reference wins over the uid. Negative uids stop here because the comparison below
	// is unsigned: -1 would be looked up as 4294967295. The result is then the null reference that
	// came in.
	if(node.nonNull() || uid < 0)
		return node;
	for(const Veltra::SceneNodeRef& candidate : fileNodes)
		if(candidate.nonNull() && candidate->getUID().value() == (uint32_t)uid)
			return candidate;
	return nullptr;
}

// Looks the target up, imports it if it is not there yet, and looks again. This may recurse
// through convertMaterial to any depth. The match is by name, so two nodes of the same name both
// lead to the material imported first. Without a result the link is not written.
void ImportMaterialCommand::linkSubMaterial(const Veltra::SceneNodeRef& ref, int32_t uid, Container& data, int32_t link_id)
{
	const Veltra::SceneNodeRef node = referencedNode(ref, uid);
	if(node.isNull())
		return;
	fakehost::Material* found = findImportedMaterial(toStdString(node->getName()));
	if(!found && importMaterialNode(node))
		found = findImportedMaterial(toStdString(node->getName()));
	if(found)
		data.set(link_id, fakehost::Link{ found->marker });
}

void ImportMaterialCommand::convertMaterial(const Veltra::Material& sdk, fakehost::Material& material)
{
	using M = Veltra::Material;
	Container& data = material.data;
	// Written before the channels, so a material reached again through a cycle of links already
	// carries its type.
	data.set(MATERIAL_TYPE_ID, (int64_t)importedMaterialType(sdk.getType()));
	const auto albedo = spectralChannelIds(CHANNEL_ALBEDO);
	const auto albedo_on = channelEnableId(CHANNEL_ALBEDO);
	// The channel base picks the value ids and the enable id together, so a value cannot end up
	// under another channel's switch.
	auto scalar = [&](int32_t base, const Veltra::WavelengthIndependentParamRef& p) {
		convertScalarChannel(scalarChannelIds(base), data, p, material, channelEnableId(base));
	};
	auto colour = [&](int32_t base, const Veltra::WavelengthDependentParamRef& p) {
		convertColourChannel(spectralChannelIds(base), data, p, material, channelEnableId(base));
	};
	// The exponent takes precedence when the file has both. Without an exponent the roughness is
	// converted and the use-roughness flag keeps its allocated value.
	auto exponentOrRoughness = [&](const Veltra::WavelengthIndependentParamRef& exponent, const Veltra::WavelengthIndependentParamRef& roughness) {
		if(exponent.nonNull())
		{
			data.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
			scalar(CHANNEL_EXPONENT, exponent);
		}
		else
			scalar(CHANNEL_ROUGHNESS, roughness);
	};
	bool with_layer = true;
	switch(sdk.getType())
	{
	case M::MaterialType_Blend:
	{
		const auto& m = static_cast<const Veltra::BlendMaterial&>(sdk);
		linkSubMaterial(m.a_mat, m.a_mat_uid, data, MATERIAL_BLEND_A_LINK);
		linkSubMaterial(m.b_mat, m.b_mat_uid, data, MATERIAL_BLEND_B_LINK);
		// The renderer holds the blend amount as a displacement parameter, hence this converter.
		// The blend case then returns on its own, because it converts the common channels without
		// the light layer.
		convertDisplacementChannel(scalarChannelIds(CHANNEL_BLEND), data, m.blend, material, channelEnableId(CHANNEL_BLEND));
		convertCommonChannels(sdk, data, material, false);
		data.setBool(MATERIAL_STEP_BLEND, m.step_blend);
		return;
	}
	case M::MaterialType_Diffuse:
		colour(CHANNEL_ALBEDO, static_cast<const Veltra::DiffuseMaterial&>(sdk).albedo);
		break;
	case M::MaterialType_DiffuseTransmitter:
	{
		const auto& m = static_cast<const Veltra::DiffuseTransmitter&>(sdk);
		// The medium may be given by reference or by uid, and referencedNode settles which. A
		// medium that cannot be found comes back null, which convertMedium accepts and ignores.
		convertMedium(data, referencedNode(m.internal_medium, m.internal_medium_uid));
		colour(CHANNEL_ALBEDO, m.albedo);
		break;
	}
	case M::MaterialType_Null: break;
	case M::MaterialType_OrenNayar:
	{
		const auto& m = static_cast<const Veltra::OrenNayarMaterial&>(sdk);
		colour(CHANNEL_ALBEDO, m.albedo);
		scalar(CHANNEL_SIGMA, m.sigma);
		break;
	}
	case M::MaterialType_Phong:
	{
		const auto& m = static_cast<const Veltra::PhongMaterial&>(sdk);
		const std::string nk = toStdString(m.nk_data);
		if(!nk.empty())
		{
			// The flag is set for a named data file even when the table does not know it; in that
			// case the file index keeps its previous value.
			data.setBool(IMPORT_PHONG_NK_DATA, true);
			const int32_t index = nkDataIndex(nk);
			if(index >= 0)
				data.set(IMPORT_PHONG_NK_FILE, (int64_t)index);
		}
		data.set(IMPORT_PHONG_IOR, m.ior);
		convertColourChannel(albedo, data, m.diffuse_albedo, material, albedo_on);
		if(m.specular_reflectivity.nonNull())
		{
			// Diffuse and specular reflectivity use the same albedo ids. The specular one is
			// converted second, so its values replace the diffuse ones wherever both write the
			// same id.
			data.setBool(IMPORT_PHONG_SPECULAR, true);
			convertColourChannel(albedo, data, m.specular_reflectivity, material, albedo_on);
		}
		exponentOrRoughness(m.exponent, m.roughness);
		scalar(CHANNEL_FRESNEL_SCALE, m.fresnel_scale);
		break;
	}
	case M::MaterialType_Specular:
	{
		const auto& m = static_cast<const Veltra::SpecularMaterial&>(sdk);
		data.setBool(MATERIAL_SPECULAR_TRANSPARENT, m.transparent);
		convertMedium(data, referencedNode(m.internal_medium, m.internal_medium_uid));
		colour(CHANNEL_ABSORPTION_LAYER, m.absorption_layer_transmittance);
		// Called here rather than after the switch, so that this case can return once the private
		// data is stored. Empty private data is not written.
		convertCommonChannels(sdk, data, material, true);
		if(!m.private_data.empty())
			data.set(MATERIAL_PRIVATE_DATA, toStdString(m.private_data));
		return;
	}
	case M::MaterialType_GlossyTransparent:
	{
		const auto& m = static_cast<const Veltra::GlossyTransparent&>(sdk);
		convertMedium(data, referencedNode(m.internal_medium, m.internal_medium_uid));
		colour(CHANNEL_ABSORPTION_LAYER, m.absorption_layer_transmittance);
		exponentOrRoughness(m.exponent, m.roughness);
		break;
	}
	case M::MaterialType_Coating:
	{
		const auto& m = static_cast<const Veltra::CoatingMaterial&>(sdk);
		// The substrate may itself be a coating or a blend, in which case the whole chain is
		// imported before this material's remaining values are written. For the thickness below, a
		// constant of 5e-7 metres is handed on as 0.5.
		linkSubMaterial(m.substrate_material, m.substrate_material_uid, data, MATERIAL_COATING_SUBSTRATE);
		data.set(MATERIAL_COATING_IOR, m.ior);
		data.setBool(MATERIAL_COATING_INTERFERENCE, m.interference);
		colour(CHANNEL_COATING_ABSORPTION, m.absorption);
		scalar(CHANNEL_FRESNEL_SCALE, m.fresnel_scale);
		scalar(CHANNEL_ROUGHNESS, m.roughness);
		// The renderer's thickness is in metres, the material's in micrometres.
		if(const auto* t = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(m.thickness.getPointer()))
			scalar(CHANNEL_COATING_THICKNESS, new Veltra::ConstantWavelengthIndependentParam(t->value * 1e6));
		else
			scalar(CHANNEL_COATING_THICKNESS, m.thickness);
		break;
	}
	case M::MaterialType_DoubleSidedThin:
	{
		const auto& m = static_cast<const Veltra::DoubleSidedThinMaterial&>(sdk);
		// The front side's roughness and Fresnel scale go to the general channels, which other
		// types use as well, while the back side has channels of its own.
		linkSubMaterial(m.front_material, m.front_material_uid, data, MATERIAL_THIN_FRONT);
		linkSubMaterial(m.back_material, m.back_material_uid, data, MATERIAL_THIN_BACK);
		data.set(MATERIAL_THIN_IOR, m.ior);
		colour(CHANNEL_TRANSMITTANCE, m.transmittance);
		scalar(CHANNEL_FRESNEL_SCALE, m.front_fresnel_scale);
		scalar(CHANNEL_BACK_FRESNEL_SCALE, m.back_fresnel_scale);
		scalar(CHANNEL_ROUGHNESS, m.front_roughness);
		scalar(CHANNEL_BACK_ROUGHNESS, m.back_roughness);
		scalar(CHANNEL_R_F, m.r_f);
		break;
	}
	case M::MaterialType_FastSSS:
	{
		const auto& m = static_cast<const Veltra::FastSSSMaterial&>(sdk);
		convertMedium(data, referencedNode(m.internal_medium, m.internal_medium_uid));
		colour(CHANNEL_ALBEDO, m.albedo);
		scalar(CHANNEL_FRESNEL_SCALE, m.fresnel_scale);
		scalar(CHANNEL_ROUGHNESS, m.roughness);
		break;
	}
	default: return;
	}
	convertCommonChannels(sdk, data, material, with_layer);
}

// Converts what the renderer's base material class holds, whatever the type. Absent parameters are
// skipped by the converters, so channels the file does not mention keep their allocated state. The
// light layer is written on request because blends leave it out.
void ImportMaterialCommand::convertCommonChannels(const Veltra::Material& sdk, Container& data, fakehost::Material& material, bool with_layer)
{
	convertDisplacementChannel(scalarChannelIds(CHANNEL_BUMP), data, sdk.bump, material, channelEnableId(CHANNEL_BUMP));
	convertDisplacementChannel(scalarChannelIds(CHANNEL_DISPLACEMENT), data, sdk.displacement, material, channelEnableId(CHANNEL_DISPLACEMENT));
	convertNormalMap(sdk.normal_map, data, material);
	convertColourChannel(ChannelParamIds(), data, sdk.base_emission, material, channelEnableId(CHANNEL_BASE_EMISSION));
	convertColourChannel(spectralChannelIds(CHANNEL_EMISSION), data, sdk.emission, material, channelEnableId(CHANNEL_EMISSION));
	if(with_layer)
		data.set(MATERIAL_LIGHT_LAYER, (int64_t)sdk.layer);
}

void ImportMaterialCommand::convertNormalMap(const Veltra::Vec3ParamRef& param, Container& data, fakehost::Material& material)
{
	if(param.isNull())
		return;
	const ScalarChannelParamIds ids = scalarChannelIds(CHANNEL_NORMAL_MAP);
	const int32_t enable = channelEnableId(CHANNEL_NORMAL_MAP);
	// Only textures and shaders are carried over; a normal map parameter of another kind changes
	// nothing.
	if(param->getType() == Veltra::Vec3Param::TextureVec3ParamType)
		convertTextureChannel(data, static_cast<const Veltra::TextureVec3Param&>(*param).texture, material, enable, ids);
	else if(param->getType() == Veltra::Vec3Param::ShaderVec3ParamType)
	{
		const auto& shader = static_cast<const Veltra::ShaderVec3Param&>(*param).shader;
		if(shader.nonNull())
			createVSLShaderNode(material, ids.shaderLinkId, enable, toStdString(shader->shader), data);
	}
}

void ImportMaterialCommand::convertColourChannel(const ChannelParamIds& ids, Container& data, const Veltra::WavelengthDependentParamRef& param,
	fakehost::Material& material, int32_t enable_id)
{
	if(param.isNull())
		return;
	// A constant goes through its spectrum, while textures and shaders need a shader slot among
	// the ids. Without that slot they are passed over and the channel is not enabled.
	switch(param->getType())
	{
	case Veltra::ConstantParamType:
	{
		const Veltra::SpectrumRef& spectrum = static_cast<const Veltra::ConstantWavelengthDependentParam&>(*param).spectrum;
		if(spectrum.isNull())
			return;
		data.setBool(enable_id, true);
		writeSpectrum(data, *spectrum, spectrumValueIds(ids));
		break;
	}
	case Veltra::TextureParamType:
		if(ids.hasShaderSlot)
			convertTextureChannel(data, static_cast<const Veltra::TextureWavelengthDependentParam&>(*param).texture, material, enable_id, ids);
		break;
	case Veltra::ShaderParamType:
		if(ids.hasShaderSlot)
			if(const auto& shader = static_cast<const Veltra::ShaderWavelengthDependentParam&>(*param).shader; shader.nonNull())
				createVSLShaderNode(material, ids.shaderLinkId, enable_id, toStdString(shader->shader), data);
		break;
	default: break;
	}
}

// A channel of one value: a constant (when taken), a texture or a VSL shader.
template <class Constant, class TextureParam, class ShaderParam, class Param>
void ImportMaterialCommand::convertValueChannel(const ScalarChannelParamIds& ids, Container& data, const Param& param,
	fakehost::Material& material, int32_t enable_id, bool take_constant)
{
	// An absent parameter returns before the enable flag is touched, so the channel is neither
	// switched on nor off.
	if(param.isNull())
		return;
	switch(param->getType())
	{
	case Veltra::ConstantParamType:
		if(take_constant)
		{
			data.setBool(enable_id, true);
			data.set(ids.valueId, static_cast<const Constant&>(*param).value);
		}
		break;
	case Veltra::TextureParamType:
		convertTextureChannel(data, static_cast<const TextureParam&>(*param).texture, material, enable_id, ids);
		break;
	case Veltra::ShaderParamType:
		// A parameter that names no shader leaves the channel as it is, including its enable flag.
		if(const auto& shader = static_cast<const ShaderParam&>(*param).shader; shader.nonNull())
			createVSLShaderNode(material, ids.shaderLinkId, enable_id, toStdString(shader->shader), data);
		break;
	default: break;
	}
}

void ImportMaterialCommand::convertScalarChannel(const ScalarChannelParamIds& ids, Container& data, const Veltra::WavelengthIndependentParamRef& param,
	fakehost::Material& material, int32_t enable_id)
{
	// Binds the shared template to the renderer's wavelength-independent parameter classes;
	// constants are always taken here. The casts inside the template rely on these three classes
	// matching the parameter's reported type.
	convertValueChannel<Veltra::ConstantWavelengthIndependentParam, Veltra::TextureWavelengthIndependentParam,
		Veltra::ShaderWavelengthIndependentParam>(ids, data, param, material, enable_id, true);
}

void ImportMaterialCommand::convertDisplacementChannel(const ScalarChannelParamIds& ids, Container& data, const Veltra::DisplacementParamRef& param,
	fakehost::Material& material, int32_t enable_id)
{
	// Bump constants mean nothing.
	convertValueChannel<Veltra::ConstantDisplacementParam, Veltra::TextureDisplacementParam, Veltra::ShaderDisplacementParam>(ids, data,
		param, material, enable_id, ids.hasConstant);
}

void ImportMaterialCommand::convertTextureChannel(Container& data, const Veltra::Texture& texture, fakehost::Material& material, int32_t enable_id,
	const ChannelTextureIds& ids)
{
	// The link and the enable flag are set in there, and only when the file exists.
	loadTextureShader(data, material, ids.shaderLinkId, enable_id, toStdString(texture.path));
	// The texture's values are kept even when its file is missing.
	data.set(ids.texAId, texture.a);
	data.set(ids.texBId, texture.b);
	data.set(ids.texCId, texture.c);
	data.set(ids.texExponentId, texture.exponent);
	data.setBool(ids.texSmoothId, texture.smooth);
}

void ImportMaterialCommand::loadTextureShader(Container& data, fakehost::Material& material, int32_t link_id, int32_t enable_id, const std::string& path)
{
	const std::string resolved = resolveMaterialTexturePath(path, fileDirectory);
	// Returning here leaves the channel's link and enable flag alone, so a missing file does not
	// switch on a channel without a shader. The console line is the one notice the user gets.
	if(resolved.empty() || !fakehost::hostFileExists(resolved))
	{
		fakehost::printConsole("Failed to load texture from: " + resolved);
		return;
	}
	fakehost::printConsole("Loaded texture: " + resolved);
	std::shared_ptr<fakehost::Shader> shader = fakehost::makeShader(fakehost::SHADER_BITMAP);
	// The resolved path is stored, not the one from the material file, so the bitmap is found
	// without knowing where that file lay.
	shader->data.set(fakehost::SHADER_BITMAP_FILE, fakehost::Filename{ resolved });
	linkShader(material, data, link_id, shader);
	data.setBool(enable_id, true);
}

void ImportMaterialCommand::createVSLShaderNode(fakehost::Material& material, int32_t link_id, int32_t enable_id, const std::string& shader_text,
	Container& data)
{
	// Creation can fail, in which case the channel stays unlinked and not enabled. Otherwise the
	// source text is set before the shader is linked.
	std::shared_ptr<fakehost::Shader> shader = fakehost::createPluginShader(VELTRA_VSL_SHADER_ID);
	if(!shader)
		return;
	shader->data.set(VELTRA_VSL_SHADER_CODE, shader_text);
	linkShader(material, data, link_id, shader);
	data.setBool(enable_id, true);
}

void ImportMaterialCommand::convertMedium(Container& data, const Veltra::SceneNodeRef& medium_node)
{
	// A null node and a node of another class both give null here, so callers can pass the result
	// of referencedNode without checking it.
	const auto* node = dynamic_cast<const Veltra::SceneNodeMedium*>(medium_node.getPointer());
	if(!node || node->medium.isNull())
		return;
	const Veltra::Medium& medium = *node->medium;
	// The medium flag and the precedence are written for whatever medium class the node holds; the
	// remaining values exist for the basic medium and are skipped for others.
	data.setBool(MATERIAL_HAS_MEDIUM, true);
	data.set(MEDIUM_PRECEDENCE, (int64_t)medium.precedence);
	const auto* basic = dynamic_cast<const Veltra::BasicMedium*>(&medium);
	if(!basic)
		return;
	data.set(MEDIUM_KIND, (int64_t)MEDIUM_KIND_BASIC);
	data.set(MEDIUM_IOR, basic->ior);
	data.set(MEDIUM_CAUCHY_B, basic->cauchy_b_coeff);
	data.setBool(MEDIUM_FAST_SSS, basic->fast_sss);
	convertVolumeParam(data, basic->absorption_coefficient, absorptionCoefficientIds());
	// Without scattering the absorption values above are the whole medium, and neither the
	// scattering value nor the phase function is written.
	if(basic->subsurface_scattering.isNull())
		return;
	const Veltra::SubsurfaceScattering& sss = *basic->subsurface_scattering;
	data.set(MEDIUM_SUBSURFACE_SCATTERING, 1.0);
	convertVolumeParam(data, sss.scattering_coefficient, scatteringCoefficientIds());
	if(sss.phase_function.isNull())
		return;
	if(sss.phase_function->getType() == Veltra::PhaseFunction::UniformPhaseFunctionType)
		data.set(MEDIUM_PHASE_FUNCTION, (int64_t)MEDIUM_PHASE_UNIFORM);
	else if(sss.phase_function->getType() == Veltra::PhaseFunction::HenyeyGreensteinPhaseFunctionType)
	{
		data.set(MEDIUM_PHASE_FUNCTION, (int64_t)MEDIUM_PHASE_HENYEY_GREENSTEIN);
		const Veltra::SpectrumRef& g = static_cast<const Veltra::HenyeyGreensteinPhaseFunction&>(*sss.phase_function).g_spectrum;
		// The asymmetry is kept as a colour with a gamma. It is neither normalised nor inverted,
		// unlike the coefficients that go through writeSpectrum. Other spectrum kinds than the two
		// handled here leave the colour as allocated.
		if(g.nonNull() && g->getType() == Veltra::Spectrum::RGBSpectrumType)
		{
			const auto& s = static_cast<const Veltra::RGBSpectrum&>(*g);
			data.set(MEDIUM_HG_G_COLOUR, Vector{ s.rgb[0], s.rgb[1], s.rgb[2] });
			data.set(MEDIUM_HG_G_GAMMA, s.gamma);
		}
		else if(g.nonNull() && g->getType() == Veltra::Spectrum::UniformSpectrumType)
		{
			const double v = static_cast<const Veltra::UniformSpectrum&>(*g).value;
			// A single value fills all three components: 0.8 becomes (0.8, 0.8, 0.8), with a gamma
			// of 1 so that the numbers are not bent.
			data.set(MEDIUM_HG_G_COLOUR, Vector{ v, v, v });
			data.set(MEDIUM_HG_G_GAMMA, 1.0);
		}
	}
}
