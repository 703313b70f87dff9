// The internal medium of a material: the medium page of the host material turned into one medium
// node of the frame, shared by every use of that material.

#include "exporters/cveltra/fakehost/ContainerReads.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportTextures.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/VolumeParam.h"

#include <algorithm>

using fakehost::Container;

namespace
{

// The settings of one spectrum of the medium page, by the kind chosen.
struct MediumSpectrumIds
{
	int32_t kind;
	int32_t rgbColour, rgbGamma, rgbGain;
	int32_t blackbodyTemperature, blackbodyGain;
	int32_t peakMin, peakWidth, peakBase, peakValue;
	int32_t uniform;
	int32_t tabulatedStart, tabulatedEnd, tabulatedValues;
};

// The ids of a kind's settings follow one another from the first (peak: min, width, base, peak
// value; tabulated: start, end, values).
constexpr MediumSpectrumIds spectrumIds(int32_t kind, int32_t rgb, int32_t gamma, int32_t gain, int32_t temperature, int32_t blackbody_gain,
	int32_t peak, int32_t uniform, int32_t tabulated)
{
	return { kind, rgb, gamma, gain, temperature, blackbody_gain, peak, peak + 1, peak + 2, peak + 3, uniform, tabulated, tabulated + 1,
		tabulated + 2 };
}

const MediumSpectrumIds ABSORPTION_IDS = spectrumIds(MEDIUM_ABSORPTION_KIND, MEDIUM_ABSORPTION_RGB, MEDIUM_ABSORPTION_GAMMA,
	MEDIUM_ABSORPTION_GAIN, MEDIUM_ABSORPTION_TEMPERATURE, MEDIUM_ABSORPTION_BLACKBODY_GAIN, MEDIUM_ABSORPTION_PEAK_MIN,
	MEDIUM_ABSORPTION_UNIFORM, MEDIUM_ABSORPTION_START);
const MediumSpectrumIds SCATTERING_IDS = spectrumIds(MEDIUM_SCATTERING_KIND, MEDIUM_SCATTERING_RGB, MEDIUM_SCATTERING_GAMMA,
	MEDIUM_SCATTERING_GAIN, MEDIUM_SCATTERING_TEMPERATURE, MEDIUM_SCATTERING_BLACKBODY_GAIN, MEDIUM_SCATTERING_PEAK_MIN,
	MEDIUM_SCATTERING_UNIFORM, MEDIUM_SCATTERING_START);

// A coefficient of the medium page: RGB colours are complemented (the page gives what passes,
// the medium what is taken away) and scaled by their gain. Null for an unknown kind.
Veltra::VolumeParamRef coefficient(const Container& d, const MediumSpectrumIds& ids)
{
	Veltra::SpectrumRef s;
	switch(d.getInt(ids.kind))
	{
	case SPECTRUM_RGB:
	{
		const fakehost::Vector c = fakehost::getVector(d, ids.rgbColour);
		s = makeRGBSpectrum(fakehost::Vector{ 1 - c.x, 1 - c.y, 1 - c.z }, d.getReal(ids.rgbGamma), d.getReal(ids.rgbGain));
		break;
	}
	case SPECTRUM_BLACKBODY: s = makeBlackBodySpectrum(d.getReal(ids.blackbodyTemperature), d.getReal(ids.blackbodyGain)); break;
	case SPECTRUM_PEAK:
		s = makePeakSpectrum(d.getReal(ids.peakMin), d.getReal(ids.peakWidth), d.getReal(ids.peakBase), d.getReal(ids.peakValue));
		break;
	case SPECTRUM_UNIFORM: s = makeUniformSpectrum(d.getReal(ids.uniform)); break;
	case SPECTRUM_TABULATED:
		s = spectrumFromText(d.getReal(ids.tabulatedStart, 400), d.getReal(ids.tabulatedEnd, 700), d.getString(ids.tabulatedValues));
		break;
	default: return Veltra::VolumeParamRef();
	}
	return new Veltra::ConstantVolumeParam(s);
}

Veltra::MediumRef basicMedium(const Container& d)
{
	Reference<Veltra::BasicMedium> m = new Veltra::BasicMedium();
	m->fast_sss = d.getBool(MEDIUM_FAST_SSS);
	m->ior = d.getReal(MEDIUM_IOR, 1.3);
	m->cauchy_b_coeff = d.getReal(MEDIUM_CAUCHY_B);
	if(Veltra::VolumeParamRef absorption = coefficient(d, ABSORPTION_IDS); absorption.nonNull())
		m->absorption_coefficient = absorption;
	if(d.getBool(MEDIUM_SUBSURFACE_SCATTERING))
	{
		Reference<Veltra::SubsurfaceScattering> sss = new Veltra::SubsurfaceScattering();
		sss->scattering_coefficient = coefficient(d, SCATTERING_IDS);
		switch(d.getInt(MEDIUM_PHASE_FUNCTION))
		{
		case MEDIUM_PHASE_UNIFORM: sss->phase_function = new Veltra::UniformPhaseFunction(); break;
		case MEDIUM_PHASE_HENYEY_GREENSTEIN:
			sss->phase_function = new Veltra::HenyeyGreensteinPhaseFunction(
				makeRGBSpectrum(fakehost::getVector(d, MEDIUM_HG_G_COLOUR), d.getReal(MEDIUM_HG_G_GAMMA), 1.0));
			break;
		default: break;
		}
		m->subsurface_scattering = sss;
	}
	return m;
}

bool bearsMedium(const fakehost::Material& material)
{
	switch(material.data.getInt(MATERIAL_TYPE_ID))
	{
	case MATERIAL_FAST_SSS:
	case MATERIAL_DIFFUSE_TRANSMITTER:
	case MATERIAL_SPECULAR:
	case MATERIAL_GLOSSY_TRANSPARENT: return true;
	default: return false;
	}
}

} // namespace

Veltra::SceneNodeMediumRef CustomVeltraMaterial::convertMedium(const std::string& name, const fakehost::Material* host_material, ExportFrame* frame)
{
	std::vector<const fakehost::Material*> chain;
	return convertMediumOnChain(name, host_material, frame, chain);
}

Veltra::SceneNodeMediumRef CustomVeltraMaterial::convertMediumOnChain(
	const std::string& name, const fakehost::Material* host_material, ExportFrame* frame, std::vector<const fakehost::Material*>& chain)
{
	if(!host_material || !frame)
		return Veltra::SceneNodeMediumRef();
	Veltra::SceneNodeMediumRef node;
	const auto cached = frame->mediumMap.find(host_material);
	if(cached != frame->mediumMap.end())
	{
		node = Veltra::SceneNodeMediumRef(dynamic_cast<Veltra::SceneNodeMedium*>(cached->second.getPointer()));
		if(!updating)
			return node;
		if(node.nonNull())
			node->setDirtyFlags(1);
	}
	const Container& d = host_material->data;

	// Another material's medium (a kept node is refilled from the material's own page): a chain
	// of links that comes back to a material already on it ends there, with that material's own
	// page.
	const bool on_chain = std::find(chain.begin(), chain.end(), host_material) != chain.end();
	chain.push_back(host_material);
	if(!on_chain && node.isNull())
		if(const fakehost::Material* linked = fakehost::getLinkedMaterial(d, MEDIUM_LINK, frame->document); linked && bearsMedium(*linked))
			return convertMediumOnChain(linked->name, linked, frame, chain);

	if(node.isNull())
	{
		node = new Veltra::SceneNodeMedium();
		frame->sceneRoot->addNode(node);
	}
	switch(d.getInt(MEDIUM_KIND))
	{
	case MEDIUM_KIND_BASIC: node->medium = basicMedium(d); break;
	case MEDIUM_KIND_DERMIS: node->medium = new Veltra::Dermis(d.getReal(MEDIUM_HEMOGLOBIN_FRACTION)); break;
	case MEDIUM_KIND_EPIDERMIS: node->medium = new Veltra::Epidermis(d.getReal(MEDIUM_MELANIN_FRACTION), d.getReal(MEDIUM_MELANIN_TYPE_BLEND)); break;
	case MEDIUM_KIND_ATMOSPHERE:
	{
		// Host units to metres, the host's second and third axes swapped.
		const fakehost::Vector c = fakehost::getVector(d, MEDIUM_ATMOSPHERE_CENTRE);
		const double s = frame->unitScale;
		const double centre[3] = { c.x * s, c.z * s, c.y * s };
		node->medium = new Veltra::Atmosphere(centre, d.getReal(MEDIUM_TURBIDITY, 2.0));
		break;
	}
	default: break; // the node keeps the medium it holds
	}
	node->setName(Veltra::String("Med" + name));
	node->medium->precedence = (int32_t)d.getInt(MEDIUM_PRECEDENCE, 1);
	frame->mediumMap.emplace(host_material, Veltra::SceneNodeRef(node));
	return node;
}
