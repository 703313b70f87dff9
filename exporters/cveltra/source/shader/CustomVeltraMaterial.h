#pragma once

// The plug-in's own material in the host: its registration, the object the host keeps beside
// each material, a new material's initial values and the channel toggles of each material type.
// Every setting lives in the host material's container under the ids of ChannelParamIds.h and
// those below.

#include "exporters/cveltra/fakehost/AliasTranslation.h"
#include "exporters/cveltra/fakehost/AlphaBitmaps.h"
#include "exporters/cveltra/fakehost/HostRenderSample.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/fakehost/MaterialParameters.h"
#include "exporters/cveltra/fakehost/MaterialPreview.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/Texture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ExportFrame;
namespace fakehost
{
class Thread;
}

// A host shader with the a, b and c values of its channel (used by the host-side rendering).
struct ShaderRecord;

class CustomVeltraMaterial : public fakehost::MaterialData, public fakehost::MaterialParameterSlots
{
public:
	// A new object: no host node yet, the update flag off, both colours zero.
	static fakehost::MaterialData* alloc();
	~CustomVeltraMaterial() override; // deletes the host-render shader records

	// A new material: the initial values of every parameter and channel, the preview scene and
	// the toggles of the diffuse type. False when the host cannot make the preview data.
	bool initialise(fakehost::Material& material);
	bool init(fakehost::Material& material) override { return initialise(material); }
	// A stored material: one saved before disk level 1 gets the roughness switch off and, with
	// its emission on, the base emission on. Always true.
	bool read(fakehost::Material& material, fakehost::HyperFile& file, int32_t level) override;
	// The host's messages (MaterialMessages.cpp): each goes on to the channel shaders first; the
	// page's buttons (export, MaterialFileExport.h; legacy upgrade), the preview counter, the type
	// toggles, the refresh of the materials using this one, and the marking (or replacing) of the
	// sub-materials when the host collects the materials in use. True but for a failed export.
	bool message(fakehost::Material& material, int32_t type, void* data) override;
	// A parameter write (MaterialMessages.cpp): counts for the preview; the fast subsurface-
	// scattering type also switches 6343 on; a sub-material link that would make the material
	// use itself, directly or through a chain, is emptied and the write handled. Always true.
	bool setParameter(fakehost::Material& material, int32_t id, const fakehost::Value& value, int32_t& flags) override;
	// A parameter read (MaterialPreview.cpp): the preview (6000) through the host's preview
	// support with the preview update counter; every other id is the host's.
	bool getParameter(fakehost::Material& material, int32_t id, fakehost::Value& value_out, int32_t& flags) override;

	// The material's preview, rendered by the renderer in the host's preview document
	// (MaterialPreview.cpp). The document's set-up, once: the plug-in's render settings, the
	// sky and environment material gone, the lights as black-body area lights, the camera's
	// exposure, the floor's picture. The scene before each preview: a copy of the material with
	// its sub-materials on the preview object, the quality's halt point and the scene unit;
	// false without a copy or render settings. The picture: the document rendered into the
	// bitmap (through the plug-in's renderer, or the host's own for the editor's quick
	// preview), nothing for the quality that asks for none; false when the render fails.
	bool setUpPreviewDocument(fakehost::Document& document) const;
	bool preparePreviewScene(fakehost::PreviewScene& scene) const;
	bool renderPreviewImage(fakehost::PreviewImage& image) const;
	// The preview messages of message(); true for any other.
	bool answerPreviewMessage(fakehost::Material& material, int32_t type, void* data);
	// A new material's first channel shader (the host's initial-channel message data), under the
	// material and linked as its colour shader; a shader already in a list stays where it is.
	static void attachInitialChannel(fakehost::Material& material, const std::shared_ptr<fakehost::Shader>* shader);

	// The SDK parameter of one channel (ChannelConversion.cpp): a constant of its values, the VSL
	// of one of the plug-in's VSL shaders in its slot, or a texture of any other shader there;
	// null without settings or document, or when the channel is off and force is not set (scalar
	// and vector channels ignore force; scalar channels ignore their toggle).
	Veltra::WavelengthDependentParamRef convertSpectralChannel(bool force, const ChannelParamIds& ids, const std::string& material_name,
		const fakehost::Container* data, ExportFrame& frame) const;
	Veltra::WavelengthIndependentParamRef convertScalarChannel(bool force, const ScalarChannelParamIds& ids, const std::string& material_name,
		const fakehost::Container* data, ExportFrame& frame) const;
	Veltra::DisplacementParamRef convertDisplacementChannel(bool force, const ScalarChannelParamIds& ids, const std::string& material_name,
		const fakehost::Container* data, ExportFrame& frame) const;
	Veltra::Vec3ParamRef convertVec3Channel(bool force, const ScalarChannelParamIds& ids, const std::string& material_name,
		const fakehost::Container* data, ExportFrame& frame) const;
	// The texture of the shader in a channel's slot: a bitmap shader's image, else the shader baked
	// into the frame's textures folder ("shader-could-not-be-baked.png" when that fails).
	Veltra::Texture makeChannelTexture(const ChannelTextureIds& ids, const std::string& material_name, const fakehost::Container& data,
		ExportFrame& frame, fakehost::Shader* shader) const;

	// The material's nodes in the frame (MaterialConversion.cpp): the front node objects are given
	// and, with the blend channel on (not for blends), the inner node holding the converted
	// material behind an implicit blend; either comes in null to be made. The frame's material map
	// records both under the host material. Nothing without frame or document.
	void convertMaterial(Veltra::SceneNodeMaterialRef& front, Veltra::SceneNodeMaterialRef& inner, const std::string& name, ExportFrame* frame,
		const fakehost::Material* host_material);
	// Converts the material again into the nodes the frame's map holds for it and marks them
	// changed.
	void reconvertMaterial(ExportFrame* frame, const fakehost::Material* host_material);
	// The material as the scene's background: an emission-only diffuse material of that name;
	// null without frame or document.
	Veltra::MaterialRef convertBackgroundMaterial(const std::string& name, ExportFrame* frame);
	// The settings of a host material taken over into this material: its name and, from a
	// standard material, the type, colours and channel shaders. False when a node, container or
	// the host material's document is missing.
	bool takeOverHostMaterial(const fakehost::Material* host_material);
	// False only for a blend without either sub-material.
	bool isBlendUsable() const;
	// The host's own rendering of the material (MaterialHostRender.cpp). The preparation reads
	// the colours, the type's transparency and reflectivity and the index of refraction, makes
	// the shader records and prepares their shaders: 0, or the first shader's failure code;
	// nothing (0) when the document renders with the plug-in's renderer. The release frees the
	// records. The surface and transparency callbacks only read what the preparation wrote.
	int32_t prepareHostRender(const fakehost::Material& material, const fakehost::Document& document);
	void releaseHostRender();
	void hostSurfaceColour(fakehost::HostRenderSample& sample) const;
	void hostTransparency(fakehost::HostRenderSample& sample) const;

	// A copy of the material in the target document, with copies of the sub-materials its type
	// uses (MaterialCloning.cpp): plug-in materials with their own sub-materials, others plainly;
	// each material once, through the map from originals to copies, so that materials reached
	// twice share one copy. Null when the host cannot copy the material.
	fakehost::Material* cloneWithSubMaterials(fakehost::Document& target, fakehost::AliasTranslation* translation,
		std::map<const fakehost::Material*, fakehost::Material*>& clones) const;

	// The converters of the material types (MaterialConverters.cpp): a new SDK material of the
	// name from the host material's settings; null without a host material.
	Veltra::MaterialRef convertDiffuse(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertOrenNayar(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertDiffuseTransmitter(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertSpecular(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertBlend(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertGlossyTransparent(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertNull(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertCoating(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	Veltra::MaterialRef convertDoubleSidedThin(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	// Phong (PhongConverter.cpp): nk data named from the file table with 6144 on, the albedo as
	// the specular reflectivity with 6039 on, else as the diffuse albedo.
	Veltra::MaterialRef convertPhong(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	// The clay material of the frame with the material's own surface and emission channels.
	Veltra::MaterialRef convertClayOverride(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);
	// The fast subsurface-scattering material with its internal medium.
	Veltra::MaterialRef convertFastSSS(const std::string& name, const fakehost::Material* host_material, ExportFrame& frame);

	// The internal medium of the host material's medium page ("Med" + name), or the medium of
	// the medium-bearing material its link 6330 names (MediumConversion.cpp). Made once per
	// material and frame and kept in the frame's medium map; with the update flag the kept node
	// is filled again and marked changed. Null without host material or frame.
	Veltra::SceneNodeMediumRef convertMedium(const std::string& name, const fakehost::Material* host_material, ExportFrame* frame);

	// The attribute page (MaterialPage.cpp): whether the parameter has an effect now (constant
	// values while no shader fills their channel, texture settings while a texture does); whether
	// the material uses b through the sub-material links its type follows (a loop of links ends);
	// the legacy Phong exponent turned into the roughness channel in one undo step; the fixed
	// render-information flags.
	bool isParameterEnabled(const fakehost::Material* material, int32_t id, const fakehost::Container* data) const;
	bool referencesMaterial(const fakehost::Material* b) const;
	void upgradeLegacyExponent(fakehost::Container* data, fakehost::Document* document);
	static int64_t renderInfoFlags() { return 0x06000006; }
	// The viewport picture: the albedo shader sampled over the bitmap (or its flat colour) and,
	// with the blend channel on, the blend channel as alpha. False when an argument is missing,
	// a shader's preparation fails or no alpha channel can be added.
	bool renderViewportImage(fakehost::Material* material, fakehost::Document* document, const fakehost::Thread* thread,
		fakehost::AlphaBitmap* bitmap, int32_t colour_space, bool linear_workflow) const;

	// The page's description (MaterialDescription.cpp): the static resource, the light-layer and
	// nk data choices, every channel's elements and what the type and settings hide. False when
	// the resource or a choice cannot be made.
	bool buildDescription(fakehost::Material* material, fakehost::Description& description, int64_t& flags);

	fakehost::Material* node = nullptr;
	bool background = false; // converted as the scene's background
	bool updating = false; // converted again into its existing nodes
	int32_t materialType = 0; // the type, as the host-render preparation copied it
	ShaderRecord* colourShader = nullptr;
	ShaderRecord* emissionShader = nullptr;
	bool transparent = false;
	bool reflective = false;
	double diffuseColour[3] = { 0, 0, 0 };
	double emissionColour[3] = { 0, 0, 0 };
	double indexOfRefraction = 0;
	int32_t previewUpdateCounter = 0;
	bool converting = false; // inside convertMaterial: a loop of sub-material links comes back here

private:
	// The bump, displacement and normal map; the base emission (forced by force_base) and the
	// emission; the light layer (with the base emission on), the emission sampling factor and,
	// with backface, the back-face emission; all of these in that order.
	void convertSurface(Veltra::Material& m, const std::string& name, const fakehost::Container& data, ExportFrame& frame) const;
	void convertEmission(Veltra::Material& m, bool force_base, const std::string& name, const fakehost::Container& data, ExportFrame& frame) const;
	void convertEmissionLayer(Veltra::Material& m, const fakehost::Container& data, ExportFrame& frame, bool backface) const;
	void convertEmissionSet(Veltra::Material& m, const std::string& name, const fakehost::Container& data, ExportFrame& frame) const;
	// convertMedium with the materials whose links were followed so far.
	Veltra::SceneNodeMediumRef convertMediumOnChain(const std::string& name, const fakehost::Material* host_material, ExportFrame* frame,
		std::vector<const fakehost::Material*>& chain);
};

// Registers the material with the host (no registration, and true, when the string resource of
// its name is empty); the host's answer otherwise.
bool registerVeltraMaterial();

// The initial constant values of a spectral channel, and its texture settings when it has a
// shader slot.
void setSpectralChannelDefaults(fakehost::Container& data, const ChannelParamIds& ids);
// A channel's texture settings: the exponent, a 0, b 1, c 0, smooth and use-exponent off.
void setChannelTextureDefaults(fakehost::Container& data, const ChannelTextureIds& ids, double exponent);
// Switches on the channels and pages the material's type uses and off those it does not; toggles
// the type says nothing about keep their value.
void setChannelTogglesForType(fakehost::Container& data);

// The registration values.
constexpr int32_t VELTRA_MATERIAL_NAME_STRING = 10025;
constexpr int64_t VELTRA_MATERIAL_FLAGS = 0x20000001;
constexpr int32_t VELTRA_MATERIAL_DISK_LEVEL = 1;
constexpr const char* VELTRA_MATERIAL_DESCRIPTION = "Mveltramaterial";
// The preview scene a new material shows.
constexpr const char* VELTRA_PREVIEW_SCENE = "Veltra Sphere";
