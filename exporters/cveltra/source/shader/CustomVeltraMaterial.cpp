#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

#include "exporters/cveltra/source/PluginStart.h"

#include <string>
#include <vector>

using fakehost::Container;
using fakehost::Link;
using fakehost::Value;
using fakehost::Vector;

namespace
{

struct InitialValue
{
	int32_t id;
	Value value;
};

Value boolean(bool b) { return (int64_t)(b ? 1 : 0); }
Value integer(int64_t i) { return i; }

// The material's other parameters that have an initial value, in this order; the buttons, and
// the parameters a new material leaves unset, are not here.
const std::vector<InitialValue>& initialParameters()
{
	static const std::vector<InitialValue> values = {
		{ MATERIAL_TYPE_ID, integer(MATERIAL_DIFFUSE) },
		{ 6032, integer(6034) },
		{ 6333, boolean(false) }, // shadow catcher
		{ 6334, boolean(false) }, // own look in clay renders
		{ MATERIAL_USE_ROUGHNESS_ID, boolean(true) },
		{ 6090, integer(0) }, // light layer of the emission
		{ 6348, 1.0 }, // emission sampling factor
		{ 6080, boolean(false) }, // emission scale on
		{ 6083, integer(6084) }, // emission scale measure
		{ 6088, 100.0 }, // emission scale value
		{ 6038, 1.6 }, // Phong index of refraction
		{ 6039, boolean(false) }, // Phong: albedo feeds the specular reflectivity
		{ 6144, boolean(false) }, // Phong: use nk data
		{ 6299, integer(1) }, // nk data file
		{ 6049, boolean(true) }, // specular: transparent
		{ 6329, std::string() }, // specular: private data
		{ 6259, Link() }, // blend materials
		{ 6269, Link() },
		{ 6261, boolean(false) }, // step blend
		{ 6306, Link() }, // coating substrate
		{ 6304, 1.5 }, // coating index of refraction
		{ 6305, boolean(false) }, // coating interference
		{ 6325, Link() }, // double-sided thin front and back
		{ 6326, Link() },
		{ 6327, 1.5 }, // double-sided thin index of refraction
		{ 6330, Link() }, // medium of another material
		{ 6265, integer(1024) }, // baked shader image size
		{ 6266, integer(1024) },
		{ 6352, integer(6354) },
		// The medium page.
		{ 6041, integer(6042) }, // basic medium
		{ 6045, integer(10) }, // precedence
		{ 6046, 1.6 },
		{ 6047, 0.0 },
		{ 6048, boolean(false) },
		{ 6284, 2.0 },
		{ 6285, Vector{ 0, 0, 0 } },
		{ 6126, 0.05 },
		{ 6127, 0.25 },
		{ 6128, 0.5 },
		// Absorption.
		{ 6210, integer(SPECTRUM_RGB) },
		{ 6129, Vector{ 1, 1, 1 } },
		{ 6130, 1.0 },
		{ 6216, 1.0 },
		{ 6224, 6500.0 },
		{ 6225, 1.0 },
		{ 6228, 0.0 },
		{ 6230, integer(400) },
		{ 6231, integer(700) },
		{ 6232, std::string("0.1 0.1") },
		{ 6246, 100.0 },
		{ 6247, 600.0 },
		{ 6248, 1.0 },
		{ 6249, 1.0 },
		// Scattering.
		{ 6217, integer(SPECTRUM_UNIFORM) },
		{ 6133, Vector{ 0, 0, 0 } },
		{ 6134, 1.0 },
		{ 6223, 1.0 },
		{ 6226, 6500.0 },
		{ 6227, 1.0 },
		{ 6229, 0.0 },
		{ 6234, integer(400) },
		{ 6235, integer(700) },
		{ 6236, std::string("0.1 0.1") },
		{ 6250, 100.0 },
		{ 6251, 600.0 },
		{ 6252, 1.0 },
		{ 6253, 1.0 },
		// Phase function.
		{ 6136, integer(6137) },
		{ 6141, Vector{ 0.9, 0.9, 0.9 } },
		{ 6142, 2.2 },
	};
	return values;
}

// The toggles each material type switches. With roughnessChoice the type also sets the legacy
// exponent (6008) to the negation of the roughness switch and the roughness (6311) to it.
struct TypeToggles
{
	int32_t type;
	std::vector<int32_t> on;
	std::vector<int32_t> off;
	bool roughnessChoice;
};

const std::vector<TypeToggles>& typeToggles()
{
	static const std::vector<TypeToggles> table = {
		{ MATERIAL_DIFFUSE, { 6003 }, { 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ MATERIAL_OREN_NAYAR, { 6003, 6009 }, { 6004, 6010, 6008, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ MATERIAL_PHONG, { 6003, 6004, 6315 }, { 6010, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6317, 6316, 6318, 6319 }, true },
		{ MATERIAL_DIFFUSE_TRANSMITTER, { 6003 }, { 6004, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 },
			false },
		{ MATERIAL_SPECULAR, { 6010, 6011 }, { 6003, 6004, 6008, 6009, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ MATERIAL_BLEND, { 6002 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ MATERIAL_GLOSSY_TRANSPARENT, { 6010 }, { 6003, 6004, 6009, 6011, 6303, 6313, 6307, 6310, 6317, 6315, 6316, 6318, 6319 }, true },
		{ MATERIAL_NULL, {},
			{ 6003, 6004, 6010, 6008, 6009, 6005, 6292, 6006, 6011, 6280, 6303, 6313, 6307, 6310, 6311, 6317, 6315, 6316, 6318, 6319 }, false },
		{ MATERIAL_COATING, { 6303, 6307, 6310, 6311, 6315 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6313, 6317, 6316, 6318, 6319 }, false },
		{ MATERIAL_DOUBLE_SIDED_THIN, { 6313, 6311, 6317, 6315, 6316, 6318, 6319 }, { 6003, 6004, 6010, 6008, 6009, 6011, 6280, 6303, 6307, 6310 },
			false },
		{ MATERIAL_EXTERNAL, { EXTERNAL_PAGE_TOGGLE }, {}, false },
		{ MATERIAL_FAST_SSS, { 6010, 6311, 6315 }, { 6004, 6008, 6009, 6011, 6280, 6303, 6313, 6307, 6310, 6317, 6316, 6318, 6319 }, false },
	};
	return table;
}

} // namespace

fakehost::MaterialData* CustomVeltraMaterial::alloc() { return new CustomVeltraMaterial(); }

bool CustomVeltraMaterial::initialise(fakehost::Material& material)
{
	node = &material;
	colourShader = nullptr;
	transparent = false;

	std::shared_ptr<fakehost::CustomData> data = fakehost::makeCustomData(fakehost::CUSTOMDATATYPE_MATPREVIEW);
	auto* preview = dynamic_cast<fakehost::MaterialPreviewData*>(data.get());
	if(!preview)
		return false;
	preview->previewType = fakehost::MATPREVIEW_USER_SCENE;
	preview->sceneName = VELTRA_PREVIEW_SCENE;
	Container& c = material.data;
	c.set(MATERIAL_PREVIEW_ID, data);

	for(const InitialValue& v : initialParameters())
		c.set(v.id, v.value);

	for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_ABSORPTION_LAYER, CHANNEL_COATING_ABSORPTION, CHANNEL_TRANSMITTANCE, CHANNEL_BASE_EMISSION,
			CHANNEL_EMISSION })
		setSpectralChannelDefaults(c, spectralChannelIds(base));

	// Scalar, displacement and vector channels: the constant value (none for bump and the normal
	// map), then the texture settings; the legacy exponent gets nothing.
	struct ScalarInitial
	{
		int32_t base;
		bool hasValue;
		double value;
	};
	const ScalarInitial scalars[] = {
		{ CHANNEL_SIGMA, true, 0.2 },
		{ CHANNEL_COATING_THICKNESS, true, 1000 },
		{ CHANNEL_ROUGHNESS, true, 0.5 },
		{ CHANNEL_BACK_ROUGHNESS, true, 0.5 },
		{ CHANNEL_FRESNEL_SCALE, true, 1 },
		{ CHANNEL_BACK_FRESNEL_SCALE, true, 1 },
		{ CHANNEL_R_F, true, 0.5 },
		{ CHANNEL_BUMP, false, 0 },
		{ CHANNEL_DISPLACEMENT, true, 0 },
		{ CHANNEL_BLEND, true, 0.5 },
		{ CHANNEL_NORMAL_MAP, false, 0 },
	};
	for(const ScalarInitial& s : scalars)
	{
		const ScalarChannelParamIds ids = scalarChannelIds(s.base);
		if(s.hasValue)
			c.set(ids.valueId, s.value);
		setChannelTextureDefaults(c, ids, 1.0);
	}

	previewUpdateCounter = 0;
	setChannelTogglesForType(c);
	return true;
}

bool CustomVeltraMaterial::read(fakehost::Material& material, fakehost::HyperFile&, int32_t level)
{
	node = &material;
	if(level >= 1)
		return true;
	// Saved before the roughness switch and the base-emission channel existed: such a material
	// used the legacy exponent, and its emission was the base emission.
	Container& c = material.data;
	c.setBool(MATERIAL_USE_ROUGHNESS_ID, false);
	if(c.getBool(findMaterialChannel(CHANNEL_EMISSION)->toggleId))
		c.setBool(findMaterialChannel(CHANNEL_BASE_EMISSION)->toggleId, true);
	return true;
}

bool registerVeltraMaterial()
{
	const std::string name = fakehost::loadString(VELTRA_MATERIAL_NAME_STRING);
	if(name.empty())
		return true;
	fakehost::Registration r;
	r.kind = fakehost::KIND_MATERIAL;
	r.id = VELTRA_MATERIAL_ID;
	r.name = name;
	r.description = VELTRA_MATERIAL_DESCRIPTION;
	r.info = VELTRA_MATERIAL_FLAGS;
	r.diskLevel = VELTRA_MATERIAL_DISK_LEVEL;
	r.allocMaterial = &CustomVeltraMaterial::alloc;
	return fakehost::registerPlugin(r);
}

void setSpectralChannelDefaults(Container& data, const ChannelParamIds& ids)
{
	const int32_t b = ids.baseId;
	data.set(ids.spectrumKindId, (int64_t)(b == CHANNEL_COATING_ABSORPTION || b == CHANNEL_TRANSMITTANCE ? SPECTRUM_UNIFORM : SPECTRUM_RGB));
	data.set(ids.rgbColourId, Vector{ 1, 1, 1 });
	data.set(ids.rgbGainId, 0.8);
	data.set(ids.rgbGammaId, 2.2);
	data.set(ids.blackbodyTemperatureId, 6500.0);
	data.set(ids.blackbodyGainId, 1.0);
	data.set(ids.peakMinId, 450.0);
	data.set(ids.peakWidthId, 200.0);
	data.set(ids.peakValueId, 1.0);
	data.set(ids.peakBaseValueId, 0.0);
	data.set(ids.uniformValueId, b == CHANNEL_COATING_ABSORPTION ? 0.0 : b == CHANNEL_TRANSMITTANCE ? 0.5 : 1.0);
	data.set(ids.tabulatedStartId, 400.0);
	data.set(ids.tabulatedEndId, 700.0);
	data.set(ids.tabulatedValuesId, std::string("1.0 1.0"));
	if(ids.hasShaderSlot)
		setChannelTextureDefaults(data, ids, 2.2);
}

void setChannelTextureDefaults(Container& data, const ChannelTextureIds& ids, double exponent)
{
	data.set(ids.texExponentId, exponent);
	data.set(ids.texAId, 0.0);
	data.set(ids.texBId, 1.0);
	data.set(ids.texCId, 0.0);
	data.setBool(ids.texSmoothId, false);
	data.setBool(ids.texExponentEnableId, false);
}

void setChannelTogglesForType(Container& data)
{
	const int64_t type = data.getInt(MATERIAL_TYPE_ID, MATERIAL_DIFFUSE);
	const bool roughness = data.getBool(MATERIAL_USE_ROUGHNESS_ID, false);
	for(const TypeToggles& t : typeToggles())
	{
		if(t.type != type)
			continue;
		for(int32_t id : t.on)
			data.setBool(id, true);
		for(int32_t id : t.off)
			data.setBool(id, false);
		if(t.roughnessChoice)
		{
			data.setBool(findMaterialChannel(CHANNEL_EXPONENT)->toggleId, !roughness);
			data.setBool(findMaterialChannel(CHANNEL_ROUGHNESS)->toggleId, roughness);
		}
		return;
	}
}
