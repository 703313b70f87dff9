// The converters of the material types: each makes a new SDK material of its class with the
// material's name, fills its own fields, then the surface and emission fields every class shares.

#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"

using fakehost::Container;

namespace
{

// The node of a sub-material link: the linked material's node, else (no link, or a link back
// to a material still being converted) the fallback.
Veltra::SceneNodeRef subMaterial(const Container& data, int32_t id, const Veltra::SceneNodeMaterialRef& fallback, ExportFrame& frame)
{
	// A missing setting, a value of another kind and a link that finds no material all end the
	// same way, with linked null. None of them is an error here, so a half-filled container still
	// converts.
	const fakehost::Value* v = data.find(id);
	const fakehost::Link* link = v ? std::get_if<fakehost::Link>(v) : nullptr;
	const fakehost::Material* linked = link ? frame.document->findMaterial(*link) : nullptr;
	// The linked material is asked for by its node, inside the conversion of the material that
	// links to it. Two materials that link to each other therefore meet while the first is
	// unfinished, and this call can return null even though linked is set.
	Veltra::SceneNodeMaterialRef node = linked ? getMaterialNode(linked, frame) : Veltra::SceneNodeMaterialRef();
	// The fallback is handed on unchecked, so the frame's nullMaterial and defaultMaterial have to
	// be in place before a type with sub-materials is converted.
	return node.nonNull() ? Veltra::SceneNodeRef(node) : Veltra::SceneNodeRef(fallback);
}

// T needs a default constructor and a name field. What a converter doesn't assign afterwards keeps
// the value that the SDK's constructor gave it, and several converters below rely on that.
template<typename T>
Reference<T> make(const std::string& name)
{
	Reference<T> m = new T();
	m->name = Veltra::String(name);
	return m;
}

} // namespace

// The leading false means that no channel is forced: one whose toggle is off comes back null, and
// the material simply has no bump, displacement or normal map. The normal map takes its ids from
// scalarChannelIds too, although its result is a vector parameter.
void CustomVeltraMaterial::convertSurface(Veltra::Material& m, const std::string& name, const Container& data, ExportFrame& frame) const
{
	m.bump = convertDisplacementChannel(false, scalarChannelIds(CHANNEL_BUMP), name, &data, frame);
	m.displacement = convertDisplacementChannel(false, scalarChannelIds(CHANNEL_DISPLACEMENT), name, &data, frame);
	m.normal_map = convertVec3Channel(false, scalarChannelIds(CHANNEL_NORMAL_MAP), name, &data, frame);
}

// The base emission is passed empty channel ids, as its only setting among the channels is the
// CHANNEL_BASE_EMISSION toggle. With force_base it is made even when that toggle is off; the
// ordinary emission is never forced.
void CustomVeltraMaterial::convertEmission(Veltra::Material& m, bool force_base, const std::string& name, const Container& data, ExportFrame& frame) const
{
	m.base_emission = convertSpectralChannel(force_base, ChannelParamIds(), name, &data, frame);
	m.emission = convertSpectralChannel(false, spectralChannelIds(CHANNEL_EMISSION), name, &data, frame);
}

void CustomVeltraMaterial::convertEmissionLayer(Veltra::Material& m, const Container& data, ExportFrame& frame, bool backface) const
{
	// mapLightLayer gives each new layer the next index, so it is asked only for a material with
	// base emission on. If layer 7 came first and got 0, layer 3 gets 1; a material that doesn't
	// emit would otherwise use up an index. Without the call, m.layer keeps its default.
	if(data.getBool(channelEnableId(CHANNEL_BASE_EMISSION)))
		m.layer = frame.mapLightLayer((int32_t)data.getInt(MATERIAL_LIGHT_LAYER));
	// The factor is copied whether or not the material emits, and a container without the setting
	// gives 1.0.
	m.emission_sampling_factor = data.getReal(MATERIAL_EMISSION_SAMPLING_FACTOR, 1.0);
	if(backface)
		m.backface_emit = data.getBool(MATERIAL_BACKFACE_EMIT);
}

// For converters with no special case in their emission: nothing is forced and the back-face flag
// is read. convertDiffuse can't use it, because a background needs the base emission forced and
// the flag left alone.
void CustomVeltraMaterial::convertEmissionSet(Veltra::Material& m, const std::string& name, const Container& data, ExportFrame& frame) const
{
	convertEmission(m, false, name, data, frame);
	convertEmissionLayer(m, data, frame, true);
}

// As in the other converters, a null host gives a null reference before the frame is touched, so
// callers have to test the result.
Veltra::MaterialRef CustomVeltraMaterial::convertDiffuse(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::DiffuseMaterial> m = make<Veltra::DiffuseMaterial>(name);
	// A background only emits. Its albedo, surface channels and back-face flag stay at the SDK's
	// defaults, whatever the container holds.
	if(!background)
	{
		// Forced, so the material has an albedo even when the channel's toggle is off.
		m->albedo = convertSpectralChannel(true, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
		convertSurface(*m, name, d, frame);
		m->backface_emit = d.getBool(MATERIAL_BACKFACE_EMIT);
	}
	// The background flag doubles as force_base: without it, a background whose base emission
	// toggle is off would have no emission at all.
	convertEmission(*m, background, name, d, frame);
	// False, because the back-face flag was already read above for ordinary materials; true would
	// set it on a background as well.
	convertEmissionLayer(*m, d, frame, false);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertOrenNayar(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::OrenNayarMaterial> m = make<Veltra::OrenNayarMaterial>(name);
	m->sigma = convertScalarChannel(false, scalarChannelIds(CHANNEL_SIGMA), name, &d, frame);
	m->albedo = convertSpectralChannel(true, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
	convertSurface(*m, name, d, frame);
	convertEmissionSet(*m, name, d, frame);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertDiffuseTransmitter(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::DiffuseTransmitter> m = make<Veltra::DiffuseTransmitter>(name);
	// The setting counts as on when it is absent, so only an explicit false leaves the material
	// without an internal medium.
	if(d.getBool(MATERIAL_HAS_MEDIUM, true))
		m->internal_medium = convertMedium(name, host, &frame);
	m->albedo = convertSpectralChannel(true, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
	convertSurface(*m, name, d, frame);
	convertEmissionSet(*m, name, d, frame);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertSpecular(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::SpecularMaterial> m = make<Veltra::SpecularMaterial>(name);
	m->internal_medium = convertMedium(name, host, &frame);
	m->transparent = d.getBool(MATERIAL_SPECULAR_TRANSPARENT);
	m->arch_glass = d.getBool(MATERIAL_ARCH_GLASS);
	// single_face has a meaning only together with arch_glass. With arch_glass off and single face
	// on in the settings, the field keeps its default of false.
	if(m->arch_glass)
		m->single_face = d.getBool(MATERIAL_SINGLE_FACE);
	convertSurface(*m, name, d, frame);
	convertEmission(*m, false, name, d, frame);
	// Not forced: with its toggle off the layer stays null, meaning no absorption layer.
	m->absorption_layer_transmittance = convertSpectralChannel(false, spectralChannelIds(CHANNEL_ABSORPTION_LAYER), name, &d, frame);
	m->private_data = Veltra::String(d.getString(MATERIAL_PRIVATE_DATA));
	convertEmissionLayer(*m, d, frame, true);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertBlend(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	// The document is needed as well as the host, because subMaterial looks the two links up in
	// it.
	if(!host || !frame.document)
		return Veltra::MaterialRef();
	// This test comes before the material is made, so a blend with neither link never reaches the
	// fallbacks below. The user gets a message in the console and the caller a valid material, not
	// null.
	if(!isBlendUsable())
	{
		fakehost::printConsole("Material '" + name + "' is a blend without sub-materials: it renders black. Link a material A or B in its blend settings.");
		return new Veltra::DiffuseMaterial(); // nameless, with the SDK's defaults
	}
	const Container& d = host->data;
	Reference<Veltra::BlendMaterial> m = make<Veltra::BlendMaterial>(name);
	// One link is enough. With A linked and B empty, A gets the linked material's node and B the
	// frame's null material.
	m->a_mat = subMaterial(d, MATERIAL_BLEND_A_LINK, frame.nullMaterial, frame);
	m->b_mat = subMaterial(d, MATERIAL_BLEND_B_LINK, frame.nullMaterial, frame);
	m->step_blend = d.getBool(MATERIAL_STEP_BLEND);
	// Forced, since a blend needs a factor even with the toggle off. The SDK holds it as a
	// displacement parameter, hence convertDisplacementChannel and not the scalar converter.
	m->blend = convertDisplacementChannel(true, scalarChannelIds(CHANNEL_BLEND), name, &d, frame);
	convertSurface(*m, name, d, frame);
	// convertEmissionLayer isn't called for a blend, so its light layer, sampling factor and
	// back-face flag keep the SDK's defaults.
	convertEmission(*m, false, name, d, frame);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertGlossyTransparent(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::GlossyTransparent> m = make<Veltra::GlossyTransparent>(name);
	m->internal_medium = convertMedium(name, host, &frame);
	convertSurface(*m, name, d, frame);
	// Exactly one of the two is converted. The other keeps its SDK default: roughness stays null
	// when the exponent is used, and the exponent keeps its built-in constant when roughness is
	// used.
	if(d.getBool(MATERIAL_USE_ROUGHNESS_ID))
		m->roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, frame);
	else
		m->exponent = convertScalarChannel(false, scalarChannelIds(CHANNEL_EXPONENT), name, &d, frame);
	convertEmission(*m, false, name, d, frame);
	m->absorption_layer_transmittance = convertSpectralChannel(false, spectralChannelIds(CHANNEL_ABSORPTION_LAYER), name, &d, frame);
	convertEmissionLayer(*m, d, frame, true);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertNull(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::NullMaterial> m = make<Veltra::NullMaterial>(name);
	// Emission is all this type takes from the container; bump, displacement and normal map are
	// not read.
	convertEmissionSet(*m, name, d, frame);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertCoating(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::CoatingMaterial> m = make<Veltra::CoatingMaterial>(name);
	// An empty link gives the default material here, unlike a blend, whose empty side becomes the
	// null material.
	m->substrate_material = subMaterial(d, MATERIAL_COATING_SUBSTRATE, frame.defaultMaterial, frame);
	m->ior = d.getReal(MATERIAL_COATING_IOR, 1.5);
	m->interference = d.getBool(MATERIAL_COATING_INTERFERENCE);
	convertSurface(*m, name, d, frame);
	convertEmission(*m, false, name, d, frame);
	m->absorption = convertSpectralChannel(true, spectralChannelIds(CHANNEL_COATING_ABSORPTION), name, &d, frame);
	m->fresnel_scale = convertScalarChannel(false, scalarChannelIds(CHANNEL_FRESNEL_SCALE), name, &d, frame);
	m->roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, frame);
	// The setting and the SDK field differ in unit, and the channel conversion applies the factor
	// of 1e-6: a setting of 0.5 arrives as 5e-7.
	m->thickness = convertScalarChannel(false, scalarChannelIds(CHANNEL_COATING_THICKNESS), name, &d, frame);
	convertEmissionLayer(*m, d, frame, true);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertDoubleSidedThin(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::DoubleSidedThinMaterial> m = make<Veltra::DoubleSidedThinMaterial>(name);
	// Each side falls back by itself, so a front link without a back link gives the linked
	// material in front and the default one behind.
	m->front_material = subMaterial(d, MATERIAL_THIN_FRONT, frame.defaultMaterial, frame);
	m->back_material = subMaterial(d, MATERIAL_THIN_BACK, frame.defaultMaterial, frame);
	m->ior = d.getReal(MATERIAL_THIN_IOR, 1.5);
	convertSurface(*m, name, d, frame);
	convertEmission(*m, false, name, d, frame);
	m->transmittance = convertSpectralChannel(true, spectralChannelIds(CHANNEL_TRANSMITTANCE), name, &d, frame);
	// The front side reads the same fresnel scale and roughness channels as the coating type; only
	// the back side has ids of its own.
	m->front_fresnel_scale = convertScalarChannel(false, scalarChannelIds(CHANNEL_FRESNEL_SCALE), name, &d, frame);
	m->back_fresnel_scale = convertScalarChannel(false, scalarChannelIds(CHANNEL_BACK_FRESNEL_SCALE), name, &d, frame);
	m->front_roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, frame);
	m->back_roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_BACK_ROUGHNESS), name, &d, frame);
	m->r_f = convertScalarChannel(false, scalarChannelIds(CHANNEL_R_F), name, &d, frame);
	convertEmissionLayer(*m, d, frame, true);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertFastSSS(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	Reference<Veltra::FastSSSMaterial> m = make<Veltra::FastSSSMaterial>(name);
	// The medium may belong to another material: if this one's medium link points to a material,
	// that material's medium is used.
	m->internal_medium = convertMedium(name, host, &frame);
	// Not forced, unlike the albedo of the diffuse types: with the toggle off it stays null.
	m->albedo = convertSpectralChannel(false, spectralChannelIds(CHANNEL_ALBEDO), name, &d, frame);
	convertSurface(*m, name, d, frame);
	convertEmission(*m, false, name, d, frame);
	m->roughness = convertScalarChannel(false, scalarChannelIds(CHANNEL_ROUGHNESS), name, &d, frame);
	m->fresnel_scale = convertScalarChannel(false, scalarChannelIds(CHANNEL_FRESNEL_SCALE), name, &d, frame);
	convertEmissionLayer(*m, d, frame, true);
	return m;
}

Veltra::MaterialRef CustomVeltraMaterial::convertClayOverride(const std::string& name, const fakehost::Material* host, ExportFrame& frame)
{
	if(!host)
		return Veltra::MaterialRef();
	const Container& d = host->data;
	// Albedo and sigma come from the shared clay settings and the host's own are ignored. Its
	// surface channels and emission are still converted, so bumps stay visible and lights keep
	// emitting. The name is set by hand because make() isn't used here.
	Reference<Veltra::OrenNayarMaterial> m = makeClayMaterial(frame);
	m->name = Veltra::String(name);
	convertSurface(*m, name, d, frame);
	convertEmissionSet(*m, name, d, frame);
	return m;
}
