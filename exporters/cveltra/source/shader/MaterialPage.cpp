/*
 * Decides which settings of a material can be edited, follows the links between materials and
 * converts the legacy exponent to roughness. An edit query passes through the channel rules in
 * turn, and the first rule that claims the id gives the answer from what the channel's shader slot
 * holds. Two depth-first walks test whether one material uses another, one over all six
 * sub-material links and one over those the type follows, each with its own set of visited
 * materials. The upgrade writes to the same settings the rules read, as one undo step, and its
 * switch then retires the legacy channel's rule.
 */
#include "exporters/cveltra/source/shader/MaterialPage.h"

#include "exporters/cveltra/fakehost/MaterialUndo.h"
#include "exporters/cveltra/fakehost/ShaderData.h"
#include "exporters/cveltra/fakehost/ShaderRender.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/CustomVeltraMaterial.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

namespace
{

// Gives null for an absent id, a value of another kind and a link with marker 0, so callers need a
// single test. The pointer refers to the stored value and should not be kept across a write to the
// container.
const fakehost::Link* linkAt(const fakehost::Container& data, int32_t id)
{
	const fakehost::Value* v = data.find(id);
	const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
	return link && link->marker != 0 ? link : nullptr;
}

// The material a link of a material's settings names, in its document.
const fakehost::Material* linkedMaterial(const fakehost::Material& material, int32_t id)
{
	const fakehost::Link* link = linkAt(material.data, id);
	return link && material.document ? material.document->findMaterial(*link) : nullptr;
}

const fakehost::Document* documentOf(const fakehost::Material* material) { return material ? material->document : nullptr; }

bool isOneOf(int32_t id, std::initializer_list<int32_t> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

bool isTextureSetting(int32_t id, const ChannelTextureIds& ids)
{
	// The slot's own link id is not in the list, so these rules do not claim the link itself.
	return isOneOf(id, { ids.texExponentId, ids.texAId, ids.texBId, ids.texCId, ids.texSmoothId, ids.texExponentEnableId });
}

// The texture-setting rule shared by every channel kind: handled for a texture setting.
bool textureSettingEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ChannelTextureIds& ids)
{
	// Leaves enabled untouched when the id is not claimed, so the caller can go on to its next
	// rule.
	if(!isTextureSetting(id, ids))
		return false;
	enabled = linksTextureShader(data, documentOf(material), ids.shaderLinkId);
	return true;
}

bool slotEmpty(const fakehost::Material* material, const fakehost::Container* data, int32_t slot_id)
{
	// Missing settings or a missing document count as empty here but as a texture in
	// linksTextureShader, so constants and texture settings are then both editable. A VSL shader
	// fills the slot without being a texture, which disables both.
	return materialSlotShader(data, documentOf(material), slot_id) == nullptr;
}

// The six links that can hold a sub-material. reaches follows them all, while typeLinks picks
// those the type uses, so a new link has to be added to both.
constexpr int32_t LINK_BLEND_FIRST = 6259;
constexpr int32_t LINK_BLEND_SECOND = 6269;
constexpr int32_t LINK_COATING_SUBSTRATE = 6306;
constexpr int32_t LINK_DOUBLE_SIDED_FRONT = 6325;
constexpr int32_t LINK_DOUBLE_SIDED_BACK = 6326;
constexpr int32_t LINK_MEDIUM = 6330;
constexpr int32_t BLEND_TOGGLE = 6002;

// Compares before it marks, so a material reaches itself. Marking ends loops: with A to B to A,
// the second visit to A returns false and the search goes on with the links left.
bool reaches(const fakehost::Material* a, const fakehost::Material* b, std::set<const fakehost::Material*>& visited)
{
	if(!a)
		return false;
	if(a == b)
		return true;
	if(!visited.insert(a).second)
		return false;
	// The type is not looked at, so a link that is stored but not in use counts too.
	for(int32_t id : { LINK_BLEND_FIRST, LINK_BLEND_SECOND, LINK_MEDIUM, LINK_DOUBLE_SIDED_FRONT, LINK_DOUBLE_SIDED_BACK, LINK_COATING_SUBSTRATE })
		if(reaches(linkedMaterial(*a, id), b, visited))
			return true;
	return false;
}

// The sub-material links a material of this type follows, in order.
std::vector<int32_t> typeLinks(const fakehost::Container& data)
{
	const int64_t type = data.getInt(MATERIAL_TYPE_ID);
	std::vector<int32_t> links;
	// Returns before the toggle is read, since 6259 is already in the list and would otherwise
	// appear twice.
	if(type == MATERIAL_BLEND)
		return { LINK_BLEND_FIRST, LINK_BLEND_SECOND };
	if(type == MATERIAL_COATING)
		links = { LINK_COATING_SUBSTRATE };
	else if(type == MATERIAL_DOUBLE_SIDED_THIN)
		links = { LINK_DOUBLE_SIDED_FRONT, LINK_DOUBLE_SIDED_BACK };
	else if(type == MATERIAL_FAST_SSS || type == MATERIAL_SPECULAR || type == MATERIAL_GLOSSY_TRANSPARENT
		|| (type == MATERIAL_DIFFUSE_TRANSMITTER && data.getBool(MEDIUM_PAGE_TOGGLE)))
		links = { LINK_MEDIUM };
	// Added after the type's own links: a coating with the toggle set gives 6306, then 6259.
	if(data.getBool(BLEND_TOGGLE)) // the implicit blend
		links.push_back(LINK_BLEND_FIRST);
	return links;
}

// Looks for b at the end of links and not at the start, so a material references itself only if a
// loop of links leads back to it.
bool referencesOver(const fakehost::Material* self, const fakehost::Material* b, std::set<const fakehost::Material*>& visited)
{
	if(!self || !visited.insert(self).second)
		return false;
	for(int32_t id : typeLinks(self->data))
	{
		const fakehost::Material* linked = linkedMaterial(*self, id);
		if(!linked)
			continue;
		// Tested before the visited set is consulted, so a link back to the starting material is
		// still found.
		if(linked == b)
			return true;
		// Only materials of this plug-in are entered, as the type settings are read from their
		// container. Another kind can still be the b that is looked for.
		if(linked->type == VELTRA_MATERIAL_ID && referencesOver(linked, b, visited))
			return true;
	}
	return false;
}

} // namespace

std::vector<int32_t> subMaterialLinks(const fakehost::Container& data) { return typeLinks(data); }

fakehost::Shader* materialSlotShader(const fakehost::Container* data, const fakehost::Document* document, int32_t id)
{
	if(!data || !document)
		return nullptr;
	const fakehost::Link* link = linkAt(*data, id);
	return link ? fakehost::findShader(*document, *link, fakehost::BASE_TYPE_SHADER) : nullptr;
}

bool linksTextureShader(const fakehost::Container* data, const fakehost::Document* document, int32_t slot_id)
{
	// With nothing to look the shader up in, texture settings stay editable.
	if(!data || !document)
		return true;
	const fakehost::Shader* shader = materialSlotShader(data, document, slot_id);
	return shader && !isVSLShaderNode(shader);
}

bool isSpectralChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ChannelParamIds& ids)
{
	// A record without a slot has no texture settings to claim, so its texture ids fall through to
	// the constants test.
	if(ids.hasShaderSlot && textureSettingEnabled(material, id, data, enabled, ids))
		return true;
	if(!isOneOf(id, { ids.spectrumKindId, ids.rgbColourId, ids.rgbGainId, ids.rgbGammaId, ids.blackbodyTemperatureId, ids.blackbodyGainId,
			ids.peakMinId, ids.peakWidthId, ids.peakValueId, ids.peakBaseValueId, ids.uniformValueId, ids.tabulatedStartId,
			ids.tabulatedEndId, ids.tabulatedValuesId }))
		return false;
	// For a channel with a slot, any shader in it, VSL included, replaces the constant and locks
	// these fields.
	enabled = !ids.hasShaderSlot || slotEmpty(material, data, ids.shaderLinkId);
	return true;
}

bool isScalarChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ScalarChannelParamIds& ids)
{
	if(textureSettingEnabled(material, id, data, enabled, ids))
		return true;
	// A scalar channel has a single constant, in contrast to the list of a spectral one.
	if(id != ids.valueId)
		return false;
	enabled = slotEmpty(material, data, ids.shaderLinkId);
	return true;
}

bool isDisplacementChannelParamEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data, bool& enabled,
	const ScalarChannelParamIds& ids)
{
	if(textureSettingEnabled(material, id, data, enabled, ids))
		return true;
	// A channel without a constant leaves its value id unclaimed, so the later rules decide about
	// it.
	if(!ids.hasConstant || id != ids.valueId)
		return false;
	enabled = slotEmpty(material, data, ids.shaderLinkId);
	return true;
}

bool CustomVeltraMaterial::isParameterEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data) const
{
	if(!material)
		return false;
	bool enabled = true;
	// The order matters only if two rules claim the same id, because the first to claim it
	// returns.
	for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_ABSORPTION_LAYER, CHANNEL_COATING_ABSORPTION, CHANNEL_TRANSMITTANCE, CHANNEL_BASE_EMISSION,
			CHANNEL_EMISSION })
		if(isSpectralChannelParamEnabled(material, id, data, enabled, spectralChannelIds(base)))
			return enabled;
	// The legacy exponent's ids mean something only until the roughness channel replaces it.
	if(!(data && data->getBool(MATERIAL_USE_ROUGHNESS_ID))
		&& isScalarChannelParamEnabled(material, id, data, enabled, scalarChannelIds(CHANNEL_EXPONENT)))
		return enabled;
	for(int32_t base : { CHANNEL_SIGMA, CHANNEL_COATING_THICKNESS, CHANNEL_ROUGHNESS, CHANNEL_BACK_ROUGHNESS, CHANNEL_FRESNEL_SCALE,
			CHANNEL_BACK_FRESNEL_SCALE, CHANNEL_R_F })
		if(isScalarChannelParamEnabled(material, id, data, enabled, scalarChannelIds(base)))
			return enabled;
	for(int32_t base : { CHANNEL_BUMP, CHANNEL_DISPLACEMENT, CHANNEL_BLEND })
		if(isDisplacementChannelParamEnabled(material, id, data, enabled, scalarChannelIds(base)))
			return enabled;
	// The normal map has no constant, so only its texture settings are tested.
	const ScalarChannelParamIds normal = scalarChannelIds(CHANNEL_NORMAL_MAP);
	if(textureSettingEnabled(material, id, data, enabled, normal))
		return enabled;
	// Without settings these two stay editable, while the single-face id below does not.
	if(id == 6046 || id == 6047) // the medium's index of refraction and Cauchy b
		return !(data && data->getInt(MATERIAL_TYPE_ID) == MATERIAL_DIFFUSE_TRANSMITTER);
	if(id == 6261) // step blend
		return !slotEmpty(material, data, scalarChannelIds(CHANNEL_BLEND).shaderLinkId);
	if(id == 6341) // single face, of arch glass
		return data && data->getBool(6335);
	// An id that no rule claims is editable.
	return true;
}

bool materialReferences(const fakehost::Material* a, const fakehost::Material* b)
{
	std::set<const fakehost::Material*> visited;
	return reaches(a, b, visited);
}

bool CustomVeltraMaterial::referencesMaterial(const fakehost::Material* b) const
{
	// A new set for each call, since marks left from an earlier walk would cut this one short.
	std::set<const fakehost::Material*> visited;
	return referencesOver(node, b, visited);
}

// Clamping keeps the divisor at 2 or more, so an exponent of -2 cannot divide by zero. Exponents
// of 0 and below give 1, and 100 gives (2/102)^(1/6), about 0.519.
double roughnessFromLegacyExponent(double exponent) { return std::pow(2.0 / (std::max(exponent, 0.0) + 2.0), 1.0 / 6.0); }

void CustomVeltraMaterial::upgradeLegacyExponent(fakehost::Container* data, fakehost::Document* document)
{
	// The switch makes the upgrade run once. A second call would read the emptied legacy slot and
	// clear the roughness shader, and it would add an undo step.
	if(!data || !document || data->getBool(MATERIAL_USE_ROUGHNESS_ID))
		return;
	const ScalarChannelParamIds legacy = scalarChannelIds(CHANNEL_EXPONENT);
	const ScalarChannelParamIds rough = scalarChannelIds(CHANNEL_ROUGHNESS);
	fakehost::startUndo(*document);
	// Recorded before the first write, so that undo brings back the old settings.
	fakehost::addMaterialChangeUndo(*document, node);

	if(materialSlotShader(data, document, legacy.shaderLinkId))
	{
		// The link is copied before the legacy slot is cleared. The shader found above proves that
		// the entry exists, so it can be dereferenced.
		data->set(rough.shaderLinkId, *data->find(legacy.shaderLinkId));
		data->set(legacy.shaderLinkId, fakehost::Link());
	}
	else
		data->set(rough.shaderLinkId, fakehost::Link());

	data->set(rough.valueId, roughnessFromLegacyExponent(data->getReal(legacy.valueId)));
	data->setBool(rough.texSmoothId, data->getBool(legacy.texSmoothId));
	// A texture exponent of 0 would divide by zero; it is read as 1.
	const double texture_exponent = data->getReal(legacy.texExponentId);
	// The exponent is inverted: 4 becomes 0.25 and 0.5 becomes 2.
	data->set(rough.texExponentId, 1.0 / (texture_exponent == 0.0 ? 1.0 : texture_exponent));
	data->set(rough.texAId, 0.0);
	// Only the sign of the legacy coefficient counts, not its size, and 0 goes with the negative
	// ones. Roughness falls as the exponent grows, so the new coefficient has the opposite sign.
	const bool rising = data->getReal(legacy.texBId) > 0.0;
	data->set(rough.texBId, rising ? -0.6 : 0.6);
	data->set(rough.texCId, rising ? 0.8 : 0.2);

	data->setBool(MATERIAL_USE_ROUGHNESS_ID, true);
	// The legacy channel is switched off in the same undo step, so undo restores both switches
	// together. The channel table must have an entry for the exponent.
	data->setBool(findMaterialChannel(CHANNEL_EXPONENT)->toggleId, false);
	fakehost::endUndo(*document);
}
