/*
 * Builds the attribute page of a material in two stages: elements are added to a description
 * first, then hidden or shown according to the material's stored data.
 * CustomVeltraMaterial::buildDescription drives it, starting from the registered description,
 * turning the nk data element into a choice, adding each channel's elements below a fixed group,
 * and then applying the visibility rules. The add functions append to the description they are
 * given and take their element ids from the channel's id struct. The visibility rules overwrite
 * one another, so where two of them touch one element the later one decides. The material's data
 * is only read, except by the layer and nk data choices, which receive it writable.
 */
#include "exporters/cveltra/source/shader/MaterialDescription.h"

#include "exporters/cveltra/fakehost/TagPlugin.h"
#include "exporters/cveltra/source/DescriptionHelpers.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"
#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "exporters/cveltra/source/tag/TagRegistration.h"

#include <cctype>
#include <initializer_list>
#include <memory>
#include <utility>

using fakehost::DESC_UNIT_PERCENT;
using fakehost::DESC_UNIT_REAL;

namespace
{

std::string text(int32_t id) { return fakehost::loadString(id); }

void hide(fakehost::Description& description, int32_t id, bool hidden) { setDescriptionHidden(description, id, hidden); }

// Shows the group the value picks among (value, group) pairs and hides the others; a value
// that picks none changes nothing.
void showOneOf(fakehost::Description& description, int64_t value, std::initializer_list<std::pair<int64_t, int32_t>> groups)
{
	// Looks for a match before touching a group; without this pass an unknown value would hide
	// every group in the list.
	bool known = false;
	for(const auto& [v, group] : groups)
		known = known || v == value;
	if(!known)
		return;
	for(const auto& [v, group] : groups)
		hide(description, group, v != value);
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
	// Equal lengths are required first, so the loop can index b with a's positions.
	if(a.size() != b.size())
		return false;
	// The casts matter because std::tolower is undefined for negative values, which a plain char
	// above 127 can give.
	for(size_t k = 0; k < a.size(); ++k)
		if(std::tolower((unsigned char)a[k]) != std::tolower((unsigned char)b[k]))
			return false;
	return true;
}

// The toggles each material type shows; r the roughness flag.
std::vector<int32_t> typeToggles(int64_t type, bool r)
{
	// The caller only unhides what is listed, so the order within a list has no effect. The flag r
	// swaps 6008 for 6311 in just two types, Phong and glossy transparent; coating, double sided
	// thin and fast SSS list 6311 whatever the flag says.
	switch(type)
	{
	case MATERIAL_DIFFUSE:
		return { 6002, 6003, 6005, 6292, 6006, 6347, 6007 };
	case MATERIAL_OREN_NAYAR:
		return { 6002, 6003, 6009, 6005, 6292, 6006, 6347, 6007 };
	case MATERIAL_PHONG:
		return { 6002, 6003, 6004, 6005, 6292, 6006, 6347, 6007, 6315, r ? 6311 : 6008 };
	case MATERIAL_DIFFUSE_TRANSMITTER:
		return { 6002, 6003, 6010, 6005, 6292, 6006, 6347, 6007 };
	case MATERIAL_SPECULAR:
		return { 6002, 6010, 6005, 6292, 6006, 6347, 6007, 6011, 6280 };
	case MATERIAL_BLEND:
		return { 6002, 6005, 6292, 6006, 6347, 6007 };
	case MATERIAL_GLOSSY_TRANSPARENT:
		return { 6002, 6010, 6005, 6292, 6006, 6347, 6007, 6280, r ? 6311 : 6008 };
	case MATERIAL_NULL:
		return { 6002, 6347, 6007 };
	case MATERIAL_COATING:
		return { 6002, 6005, 6292, 6006, 6347, 6007, 6303, 6307, 6310, 6311, 6315 };
	case MATERIAL_DOUBLE_SIDED_THIN:
		return { 6002, 6005, 6292, 6006, 6347, 6007, 6311, 6317, 6313, 6315, 6316, 6318, 6319 };
	case MATERIAL_EXTERNAL:
		return { 6338 };
	case MATERIAL_FAST_SSS:
		return { 6002, 6003, 6010, 6005, 6292, 6006, 6347, 6007, 6311, 6315 };
	// An unknown type lists nothing, so updateChannelVisibility leaves all its toggles hidden.
	default:
		return {};
	}
}

// Must contain each id that typeToggles can return. One missing here would not be hidden for the
// types that do not use it.
constexpr int32_t ALL_TOGGLES[] = { 6002, 6003, 6004, 6010, 6008, 6009, 6005, 6292, 6006, 6347, 6007, 6011, 6280, 6303, 6307, 6310, 6311,
	6317, 6313, 6315, 6316, 6318, 6319, 6338 };

// Pairs of (group, toggle), group first. The ids follow no fixed offset (6013 goes with 6002, but
// 6293 with 6292 and 6346 with 6347), so a new channel needs its own entry.
constexpr std::pair<int32_t, int32_t> GROUP_TOGGLES[] = { { 6013, 6002 }, { 6015, 6003 }, { 6016, 6004 }, { 6022, 6010 }, { 6020, 6008 },
	{ 6021, 6009 }, { 6017, 6005 }, { 6293, 6292 }, { 6018, 6006 }, { 6019, 6007 }, { 6346, 6347 }, { 6023, 6011 }, { 6279, 6280 },
	{ 6302, 6303 }, { 6308, 6307 }, { 6309, 6310 }, { 6312, 6311 }, { 6314, 6313 }, { 6320, 6315 }, { 6321, 6316 }, { 6322, 6317 },
	{ 6323, 6318 }, { 6324, 6319 }, { 6339, 6338 } };

} // namespace

// The arguments after the group are the value range, the step and the narrower slider range: the
// exponent may lie in 0 to 100 while its slider covers 0.4 to 5.
void addChannelTextureDescription(fakehost::Description& d, const ChannelTextureIds& r, int32_t g)
{
	addLinkParam(d, r.shaderLinkId, text(16), g);
	addBoolParam(d, r.texExponentEnableId, text(26), g);
	addRealSliderParam(d, r.texExponentId, text(17), g, 0, 100, 0.1, 0.4, 5, DESC_UNIT_REAL);
	addRealSliderParam(d, r.texAId, text(18), g, -1000000, 1000000, 0.1, -1, 1, DESC_UNIT_REAL);
	addRealSliderParam(d, r.texBId, text(19), g, -1000000, 1000000, 0.1, -1, 1, DESC_UNIT_REAL);
	addRealSliderParam(d, r.texCId, text(20), g, -1000000, 1000000, 0.1, -1, 1, DESC_UNIT_REAL);
	addBoolParam(d, r.texSmoothId, text(22), g);
}

// All five kinds get their elements whatever kind is stored, each kind in a subgroup of g whose id
// addGroupParam returns. The data is needed only at the end, to choose the visible subgroup.
void addSpectralChannelDescription(fakehost::Description& d, const fakehost::Container& data, const ChannelParamIds& r, int32_t g)
{
	fakehost::Container kinds;
	kinds.set(SPECTRUM_RGB, std::string("RGB"));
	kinds.set(SPECTRUM_BLACKBODY, std::string("Blackbody"));
	kinds.set(SPECTRUM_PEAK, std::string("Peak"));
	kinds.set(SPECTRUM_UNIFORM, std::string("Uniform"));
	kinds.set(SPECTRUM_TABULATED, std::string("Tabulated"));
	// The choices are keyed by the spectrum constants, so the stored number is the same one
	// updateSpectrumKindVisibility compares.
	addCycleParam(d, r.spectrumKindId, text(1), g, kinds);
	addSeparatorParam(d, g);

	const int32_t rgb = addGroupParam(d, r.rgbGroupId, g);
	addColorParam(d, r.rgbColourId, text(3), rgb);
	addRealSliderParam(d, r.rgbGainId, text(4), rgb, 0, 100, 0.01, 0, 1, DESC_UNIT_PERCENT);
	addRealSliderParam(d, r.rgbGammaId, text(5), rgb, 0, 100, 0.1, 0.4, 5, DESC_UNIT_REAL);

	const int32_t blackbody = addGroupParam(d, r.blackbodyGroupId, g);
	addRealSliderParam(d, r.blackbodyTemperatureId, text(7), blackbody, 0, 40000, 10, 0, 10000, DESC_UNIT_REAL);
	addRealSliderParam(d, r.blackbodyGainId, text(4), blackbody, 0, 1000000, 0.1, 0, 10, DESC_UNIT_REAL);

	const int32_t peak = addGroupParam(d, r.peakGroupId, g);
	addRealParam(d, r.peakMinId, text(10), peak, 400, 700, 10);
	addRealParam(d, r.peakWidthId, text(11), peak, 0, 500, 10);
	addRealParam(d, r.peakValueId, text(12), peak, 0, 1000000, 1);
	addRealParam(d, r.peakBaseValueId, text(13), peak, 0, 1000000, 1);

	const int32_t uniform = addGroupParam(d, r.uniformGroupId, g);
	addRealSliderParam(d, r.uniformValueId, text(15), uniform, 0, 1000000, 0.1, 0, 10, DESC_UNIT_REAL);

	// The two ranges do not overlap: a start of at most 400 and an end of at least 700 stay 300 or
	// more apart.
	const int32_t tabulated = addGroupParam(d, r.tabulatedGroupId, g);
	addRealParam(d, r.tabulatedStartId, text(23), tabulated, 0, 400, 10);
	addRealParam(d, r.tabulatedEndId, text(24), tabulated, 700, 1000000, 10);
	addStringParam(d, r.tabulatedValuesId, text(25), tabulated, true);

	if(r.hasShaderSlot)
	{
		addSeparatorParam(d, g);
		addChannelTextureDescription(d, r, g);
	}
	// Runs last because it sets the hidden state of the subgroups added above.
	updateSpectrumKindVisibility(d, data, r);
}

void addScalarChannelDescription(fakehost::Description& d, const ScalarChannelParamIds& r, int32_t g)
{
	// Defaults for channels without a case of their own; a case overrides only what differs.
	// Coating thickness, for example, gets step 1 and slider end 5000 but keeps the maximum of
	// 1000000.
	double maximum = 1000000, step = 0.1, slider_max = 10;
	switch(r.baseId)
	{
	case CHANNEL_ROUGHNESS:
	case CHANNEL_FRESNEL_SCALE:
	case CHANNEL_BACK_FRESNEL_SCALE:
	case CHANNEL_BACK_ROUGHNESS:
	case CHANNEL_R_F:
		maximum = 1, step = 0.01, slider_max = 1;
		break;
	case CHANNEL_COATING_THICKNESS:
		step = 1, slider_max = 5000;
		break;
	case CHANNEL_EXPONENT:
		slider_max = 10000;
		break;
	default:
		break;
	}
	// The micro sign is written as its two UTF-8 bytes. The second escape ends before the m, which
	// is not a hexadecimal digit.
	const std::string name = text(21) + (r.baseId == CHANNEL_COATING_THICKNESS ? " (\xC2\xB5m)" : "");
	addRealSliderParam(d, r.valueId, name, g, 0, maximum, step, 0, slider_max, DESC_UNIT_REAL);
	addSeparatorParam(d, g);
	addChannelTextureDescription(d, r, g);
}

// Unlike the scalar channels, these may take negative constants, from -1000000 to 1000000; the
// blend channel alone is held to 0 to 1. A channel without a constant gets neither the value nor
// the separator.
void addDisplacementChannelDescription(fakehost::Description& d, const ScalarChannelParamIds& r, int32_t g)
{
	if(r.hasConstant)
	{
		if(r.baseId == CHANNEL_BLEND)
			addRealSliderParam(d, r.valueId, text(21), g, 0, 1, 0.1, 0, 1, DESC_UNIT_REAL);
		else
			addRealSliderParam(d, r.valueId, text(21), g, -1000000, 1000000, 0.1, -10, 10, DESC_UNIT_REAL);
		addSeparatorParam(d, g);
	}
	addChannelTextureDescription(d, r, g);
}

void updateSpectrumKindVisibility(fakehost::Description& d, const fakehost::Container& data, const ChannelParamIds& r)
{
	showOneOf(d, data.getInt(r.spectrumKindId),
		{ { SPECTRUM_RGB, r.rgbGroupId }, { SPECTRUM_BLACKBODY, r.blackbodyGroupId }, { SPECTRUM_PEAK, r.peakGroupId },
			{ SPECTRUM_UNIFORM, r.uniformGroupId }, { SPECTRUM_TABULATED, r.tabulatedGroupId } });
}

void hideGroupUnlessEnabled(fakehost::Description& d, const fakehost::Container& data, int32_t group, int32_t toggle)
{
	hide(d, group, !data.getBool(toggle, true));
}

void updateChannelVisibility(fakehost::Description& d, const fakehost::Container& data)
{
	// Data without a stored type is treated as diffuse.
	const int64_t type = data.getInt(MATERIAL_TYPE_ID, MATERIAL_DIFFUSE);
	const bool roughness = data.getBool(MATERIAL_USE_ROUGHNESS_ID, false);
	// Hiding everything first clears whatever state the description came with; in the opposite
	// order the toggles of the current type would be hidden again.
	for(int32_t toggle : ALL_TOGGLES)
		hide(d, toggle, true);
	for(int32_t toggle : typeToggles(type, roughness))
		hide(d, toggle, false);
	// A toggle the type hides keeps its value, and its group follows that value.
	for(const auto& [group, toggle] : GROUP_TOGGLES)
		hideGroupUnlessEnabled(d, data, group, toggle);
}

bool addNkDataCycle(fakehost::Description& d, fakehost::Container& data)
{
	constexpr int32_t NK_DATA = 6299, LEGACY_NK_NAME = 6145;
	const fakehost::Description::Element* element = d.find(NK_DATA);
	if(!element)
		return true;
	// Read before the element is replaced, since the new settings start from defaults and would
	// not carry the name.
	const std::string name = element->settings.getString(fakehost::DESC_NAME);
	int64_t selection = data.getInt(NK_DATA, 0);
	// Serves below only as a sign that the entry exists and is not dereferenced; the name itself
	// is read through data.
	const fakehost::Value* legacy = data.find(LEGACY_NK_NAME);

	fakehost::Container choices;
	// The loop does not stop at a match, which is what lets the last matching entry win.
	for(int32_t k = 0; k < (int32_t)NK_DATA_FILE_COUNT; ++k)
	{
		// A file that is not installed is offered under its name, marked, so that stored
		// choices keep their index; choosing it renders with the material's own IOR.
		choices.set(k, std::string(nkDataFileNames[k]) + (nkDataFileInstalled((size_t)k) ? "" : std::string(NK_DATA_NOT_INSTALLED)));
		if(legacy && equalIgnoringCase(nkDataFileNames[k], data.getString(LEGACY_NK_NAME)))
			selection = k;
	}
	// Also catches a stored index from outside the table, so the element never starts on a choice
	// that does not exist.
	if(selection < 0 || selection >= (int64_t)NK_DATA_FILE_COUNT)
		selection = 0;

	fakehost::Container settings = fakehost::defaultDescriptionSettings(fakehost::DTYPE_LONG);
	settings.set(fakehost::DESC_NAME, name);
	settings.set(fakehost::DESC_CYCLE, std::make_shared<fakehost::Container>(choices));
	// Stored before the host is asked. If it refuses, the legacy name is still there and a later
	// call finds the same entry again.
	data.set(NK_DATA, selection);
	if(!d.addElement(NK_DATA, fakehost::DTYPE_LONG, settings, NK_DATA_GROUP))
		return false;
	// While the legacy name exists it overrides the stored selection on each call, so leaving it
	// would undo any choice made later.
	if(legacy)
		removeContainerEntry(data, LEGACY_NK_NAME);
	return true;
}

// Each early return leaves flags untouched, so the loaded flag appears only on a complete page.
bool CustomVeltraMaterial::buildDescription(fakehost::Material* material, fakehost::Description& d, int64_t& flags)
{
	if(!material || !fakehost::loadRegisteredDescription(VELTRA_MATERIAL_ID, d))
		return false;
	fakehost::Container& data = material->data;
	if(!addLayerCycleParam(&d, &data, 6090, material->document))
		return false;
	if(!addNkDataCycle(d, data))
		return false;

	// Only the first entry names std::pair; the list's element type is deduced from it and the
	// others are converted. Each group here also appears in GROUP_TOGGLES, so switching a toggle
	// off hides that channel's elements together with their group.
	for(auto [base, group] : { std::pair{ CHANNEL_ALBEDO, 6015 }, { CHANNEL_ABSORPTION_LAYER, 6279 }, { CHANNEL_COATING_ABSORPTION, 6308 },
			{ CHANNEL_TRANSMITTANCE, 6323 }, { CHANNEL_BASE_EMISSION, 6346 }, { CHANNEL_EMISSION, 6019 } })
		addSpectralChannelDescription(d, data, spectralChannelIds(base), group);
	const bool roughness = data.getBool(MATERIAL_USE_ROUGHNESS_ID);
	// In roughness mode the exponent's elements are left out altogether instead of being hidden.
	if(!roughness)
		addScalarChannelDescription(d, scalarChannelIds(CHANNEL_EXPONENT), 6020);
	for(auto [base, group] : { std::pair{ CHANNEL_SIGMA, 6021 }, { CHANNEL_COATING_THICKNESS, 6309 }, { CHANNEL_ROUGHNESS, 6312 },
			{ CHANNEL_BACK_ROUGHNESS, 6322 }, { CHANNEL_FRESNEL_SCALE, 6320 }, { CHANNEL_BACK_FRESNEL_SCALE, 6321 }, { CHANNEL_R_F, 6324 } })
		addScalarChannelDescription(d, scalarChannelIds(base), group);
	for(auto [base, group] : { std::pair{ CHANNEL_BUMP, 6017 }, { CHANNEL_DISPLACEMENT, 6018 }, { CHANNEL_BLEND, 6013 } })
		addDisplacementChannelDescription(d, scalarChannelIds(base), group);
	addChannelTextureDescription(d, scalarChannelIds(CHANNEL_NORMAL_MAP), 6293);

	// Needs the channel groups in place, and precedes the special cases below so that those can
	// override it.
	updateChannelVisibility(d, data);
	// Elements 6132 and 6282 are decided again further down from the switches 6048 and 6281, and
	// those lines have the last word.
	if(rtEdition)
		for(int32_t id : { 6132, 6048, 6090, 6281, 6282 })
			hide(d, id, true);
	if(roughness)
		hide(d, 6344, true);
	hide(d, 6269, data.getInt(MATERIAL_TYPE_ID) != MATERIAL_BLEND);

	// These two spectra have fixed ids instead of a ChannelParamIds, so their groups are paired
	// with the kinds by hand.
	showOneOf(d, data.getInt(6210), { { SPECTRUM_RGB, 6211 }, { SPECTRUM_BLACKBODY, 6212 }, { SPECTRUM_PEAK, 6213 }, { SPECTRUM_UNIFORM, 6214 },
		{ SPECTRUM_TABULATED, 6215 } });
	showOneOf(d, data.getInt(6217), { { SPECTRUM_RGB, 6218 }, { SPECTRUM_BLACKBODY, 6219 }, { SPECTRUM_PEAK, 6220 }, { SPECTRUM_UNIFORM, 6221 },
		{ SPECTRUM_TABULATED, 6222 } });
	updateSpectrumKindVisibility(d, data, spectralChannelIds(CHANNEL_BASE_EMISSION));

	hide(d, 6082, !data.getBool(6080, false));
	hide(d, 6282, !data.getBool(6281, false));

	// Exactly one of the four groups is shown. Unlike showOneOf, an unknown kind falls back to a
	// group: 6283 gives 6286, while 77 gives 6123, the same as the default 6042.
	const int64_t medium = data.getInt(6041, 6042);
	const int32_t shown = medium == 6043 ? 6124 : medium == 6044 ? 6125 : medium == 6283 ? 6286 : 6123;
	for(int32_t group : { 6123, 6124, 6125, 6286 })
		hide(d, group, group != shown);

	const bool sss = data.getBool(6048);
	hide(d, 6132, !sss);
	// Needs both the switch and the mode: with 6048 on, 6136 must hold 6138; a missing 6136 counts
	// as 6137 and hides the element.
	hide(d, 6143, !(sss && data.getInt(6136, 6137) == 6138));

	// Shown up front because only one path below hides it: 6144 off and 6039 on. With 6144 on,
	// 6039 is not consulted.
	hide(d, 6038, false);
	if(data.getBool(6144))
	{
		hide(d, 6146, true);
		hide(d, 6299, false);
	}
	else
	{
		hide(d, 6146, false);
		hide(d, 6299, true);
		if(data.getBool(6039))
			hide(d, 6038, true);
	}
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}
