#pragma once

// The command that imports the renderer's material files (".vlm", or packed ".pvlm"): every
// material of the file becomes a plug-in material of the document, with its model, parameters,
// textures, VSL shaders and internal medium written into the material's channels.

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/ChannelParamIds.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNode.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t IMPORT_MATERIAL_COMMAND_ID = 1022469;

// The Phong parameters the import writes beside the channels.
enum ImportMaterialParamId : int32_t
{
	IMPORT_PHONG_IOR = 6038,
	IMPORT_PHONG_SPECULAR = 6039, // the specular reflectivity replaces the albedo
	IMPORT_PHONG_NK_DATA = 6144,
	IMPORT_PHONG_NK_FILE = 6299
};

// The ids of a constant spectrum's settings, one set per spectrum kind: of a colour channel, or
// of a volume coefficient of the internal medium (there the RGB colour is stored as 1 minus the
// colour, the wavelengths and values in the medium page's own forms).
struct SpectrumValueIds
{
	int32_t kindId;
	int32_t blackbodyTemperatureId, blackbodyGainId;
	int32_t peakMinId, peakWidthId, peakBaseValueId, peakValueId;
	int32_t rgbColourId, rgbScaleId, rgbGammaId;
	int32_t tabulatedStartId, tabulatedEndId, tabulatedValuesId;
	int32_t uniformValueId;
	bool volume;
};
SpectrumValueIds spectrumValueIds(const ChannelParamIds& ids);
const SpectrumValueIds& absorptionCoefficientIds();
const SpectrumValueIds& scatteringCoefficientIds();

// The value of the plug-in material's type parameter for an SDK material type, or 0 for a type
// the import leaves at the defaults (exit portal, sum, sun-sky, measured, fabric).
int32_t importedMaterialType(int sdk_type);

// The texture path of a material file as a path of this system: a path starting with '/' or a
// Windows drive path ("C:\...") stays; any other is resolved against the file's directory.
std::string resolveMaterialTexturePath(const std::string& path, const std::string& material_file_directory);

class ImportMaterialCommand : public fakehost::CommandData
{
public:
	// Asks for the file, reads it and imports every material node in file order. False only
	// when the file selection is cancelled.
	bool execute(fakehost::Document& document) override;

	// The node's material as a new plug-in material of the document (a second one of a name
	// already imported is dropped). False without node or material, or when the host gives none.
	bool importMaterialNode(const Veltra::SceneNodeRef& node);
	// The first material of the running import of that name, or null.
	fakehost::Material* findImportedMaterial(const std::string& name) const;

	void convertColourChannel(const ChannelParamIds& ids, fakehost::Container& data, const Veltra::WavelengthDependentParamRef& param,
		fakehost::Material& material, int32_t enable_id);
	void convertScalarChannel(const ScalarChannelParamIds& ids, fakehost::Container& data, const Veltra::WavelengthIndependentParamRef& param,
		fakehost::Material& material, int32_t enable_id);
	void convertDisplacementChannel(const ScalarChannelParamIds& ids, fakehost::Container& data, const Veltra::DisplacementParamRef& param,
		fakehost::Material& material, int32_t enable_id);
	void convertTextureChannel(fakehost::Container& data, const Veltra::Texture& texture, fakehost::Material& material, int32_t enable_id,
		const ChannelTextureIds& ids);
	void loadTextureShader(fakehost::Container& data, fakehost::Material& material, int32_t link_id, int32_t enable_id, const std::string& path);
	void createVSLShaderNode(fakehost::Material& material, int32_t link_id, int32_t enable_id, const std::string& shader_text,
		fakehost::Container& data);
	void convertMedium(fakehost::Container& data, const Veltra::SceneNodeRef& medium_node);

	fakehost::Document* document = nullptr;
	std::vector<fakehost::Material*> imported; // the running import's materials (only during execute)
	std::string file; // the file chosen last
	std::string fileDirectory; // its directory, for relative texture paths
	// The nodes read from the file: references of a material read from a file name their nodes
	// by UID only, and are found here.
	std::vector<Veltra::SceneNodeRef> fileNodes;

private:
	template <class Constant, class TextureParam, class ShaderParam, class Param>
	void convertValueChannel(const ScalarChannelParamIds& ids, fakehost::Container& data, const Param& param, fakehost::Material& material,
		int32_t enable_id, bool take_constant);
	void convertMaterial(const Veltra::Material& sdk, fakehost::Material& material);
	void convertCommonChannels(const Veltra::Material& sdk, fakehost::Container& data, fakehost::Material& material, bool with_layer);
	void convertNormalMap(const Veltra::Vec3ParamRef& param, fakehost::Container& data, fakehost::Material& material);
	void linkSubMaterial(const Veltra::SceneNodeRef& node, int32_t uid, fakehost::Container& data, int32_t link_id);
	// The node a reference holds, else the file's node of that UID, else null.
	Veltra::SceneNodeRef referencedNode(const Veltra::SceneNodeRef& node, int32_t uid) const;
};

// The command object, living as long as the plug-in.
ImportMaterialCommand& importMaterialCommand();
