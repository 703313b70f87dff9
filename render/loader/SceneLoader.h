#pragma once

#include "render/loader/SceneLoadContext.h"
#include "render/loader/SceneLoaderExcep.h"
#include "sdk/VeltraVector.h"
#include "core/Reference.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class Camera;
class DisplaceMatParameter;
class EnvEmitter;
class Geometry;
class IESDatum;
class Material;
class Medium;
class PhaseFunction;
class RayMesh;
class RenderObject;
class ScalarMatParameter;
class SharedDataCache;
class SpectrumMatParameter;
class TabulatedFunction;
class TexCoordGenerator;
class TextureSampler;
class VolumeParameter;
class Vec3MatParameter;
class Map2D;
class PrintOutput;
class RendererSettings;
namespace Veltra
{
class DisplacementParam;
class EmissionScale;
class BasicMedium;
class HenyeyGreensteinPhaseFunction;
class Material;
class Mesh;
class PhaseFunction;
class RegularSpectrum;
class SceneNodeCamera;
class SubsurfaceScattering;
class VolumeParam;
class SceneNode;
class SceneNodeRoot;
class SceneNodeUID;
class ShaderInfo;
class TaskManager;
class Texture;
class TexCoordGenerator;
class Vec3Param;
class WavelengthDependentParam;
class WavelengthIndependentParam;
}

// Mesh-sharing key: the mesh data object and the subdivision-settings hash of the node.
struct MeshShareKey
{
	const Veltra::Mesh* mesh;
	uint64_t settings_hash;

	bool operator==(const MeshShareKey& o) const { return mesh == o.mesh && settings_hash == o.settings_hash; }
};

// 64-bit FNV-1a over the 16 key bytes.
struct MeshShareKeyHash
{
	size_t operator()(const MeshShareKey& k) const;
};

// The refractive-index table of a regularly tabulated spectrum (wavelengths in metres): its
// values with the end values repeated one step beyond each end, over nm. Throws
// Veltra::SceneLoaderExcep naming the medium for fewer than 2 values.
TabulatedFunction makeIORTable(const Veltra::RegularSpectrum& spectrum, const std::string& medium_name);

// Use counts of one texture over all material nodes of the scene.
struct TextureUseRecord
{
	int32_t colour_uses = 0;
	int32_t scalar_uses = 0;
	int32_t bump_or_normal_map_uses = 0;
	bool has_scalar_version = false; // a "_scalar" single-channel copy is in the texture cache
};

// An emission scale as the renderer reads it: measure 0 none, 1 luminous flux, 2 luminous
// intensity, 3 luminance, 4 luminous emittance.
struct RenderEmissionScale
{
	int32_t measure = 0;
	double value = 0;
};

// XXH64 (seed 0) of the mesh node's subdivision settings; equal hashes over one mesh share a
// RayMesh. The driver uses it to drop a changed node's sharing entry.
uint64_t meshSubdivisionHash(const Veltra::SceneNode& mesh_node);

// The render generator for a generator description. Throws Veltra::SceneLoaderExcep.
Reference<TexCoordGenerator> makeTexCoordGenerator(const Veltra::TexCoordGenerator& generator);

// "Parameter '<name>' must be non-null: add a <element> element.  (In material '<material>')".
std::string nonNullMessage(const std::string& param_name, const std::string& material_name);
RenderEmissionScale convertEmissionScale(const Veltra::EmissionScale& scale);

// The exponent an albedo texture's alpha channel is read with where it cuts holes.
constexpr float ALPHA_CUTOUT_EXPONENT = 2.2f;

// The 1 x 1 one-channel 8-bit map of value 128 standing in for a texture that failed.
Reference<Map2D> makeMissingGreyTexture();


// Turns a finalised scene graph into render-side objects in a World, and keeps caches of what
// it built (by node UID and by content) so that reloads of edited nodes share the rest.
// Every operation runs on the driver's thread; failures throw Veltra::SceneLoaderExcep.
class SceneLoader
{
public:
	// Also makes loadMeshFile the mesh node's file loader (idempotent), so that resolving a
	// scene's paths reads model files.
	explicit SceneLoader(const Reference<SharedDataCache>& shared_data_cache);
	~SceneLoader();

	SceneLoader(const SceneLoader&) = delete;
	SceneLoader& operator=(const SceneLoader&) = delete;

	void loadScene(SceneLoadContext& context, const Reference<Veltra::SceneNodeRoot>& root);
	void loadNode(Veltra::SceneNode* node, SceneLoadContext& context);

	// Null only for a null description.
	Reference<Material> loadMaterial(const Reference<Veltra::Material>& sdk_material, SceneLoadContext& context, uint32_t material_uid,
		bool apply_alpha_cutout);
	Reference<Material> wrapWithAlphaCutout(const Reference<Material>& material, const Reference<Material>& albedo_source);
	void registerMaterial(uint32_t material_uid, const Reference<Material>& material);
	bool isMaterialLoaded(uint32_t material_uid) const;
	void buildMaterialMaskIndex(Veltra::SceneNodeRoot& root);
	void gatherTextureUse(Veltra::SceneNode* node);
	// Adds the texture uses of a material node to texture_use.
	void registerMaterialTextures(Veltra::SceneNode& material_node);
	// Drops the node's entries from the caches by UID (material, medium, geometry) and, for a
	// mesh node, its mesh-sharing entry, so that its next load builds it anew.
	void removeCachedNode(Veltra::SceneNode& node);

	// Geometry.
	Reference<Geometry> getOrLoadGeometry(Veltra::SceneNode* geometry_node, SceneLoadContext& context);
	Reference<Geometry> loadMesh(Veltra::SceneNode* mesh_node, SceneLoadContext& context);
	Reference<Geometry> loadParametricSurface(Veltra::SceneNode* surface_node, SceneLoadContext& context);
	Reference<Geometry> loadDisplacedQuad(Veltra::SceneNode* quad_node, SceneLoadContext& context);

	// Per-kind loaders whose render classes are not in this build yet throw
	// Veltra::SceneLoaderExcep naming the node and what is missing.

	// Objects. A model or scatter that cannot be placed is left out with a "WARNING: " line
	// (loadModel returns null then); hard errors throw.
	Reference<RenderObject> loadModel(Veltra::SceneNode* model_node, SceneLoadContext& context);
	// Per-slot IES profiles and emission scales of a model; the lists are sized to the slots.
	void loadIESProfiles(const Veltra::SceneNode& model_node, const std::vector<Reference<Material>>& slot_materials,
		SceneLoadContext& context, std::vector<const IESDatum*>& ies_profiles, std::vector<std::pair<uint8_t, double>>& emission_scales);
	void loadEmissionScales(const Veltra::SceneNode& model_node, const std::vector<Reference<Material>>& slot_materials,
		std::vector<std::pair<uint8_t, double>>& emission_scales);
	Reference<RenderObject> loadSphere(Veltra::SceneNode* sphere_node, SceneLoadContext& context);
	void loadScatter(Veltra::SceneNode* scatter_node, SceneLoadContext& context);
	void loadSectionPlane(Veltra::SceneNode* plane_node, SceneLoadContext& context);

	// The background: the world's environment emitter, sun direction and emission-scale pair.
	void loadBackgroundSettings(Veltra::SceneNode* settings_node, SceneLoadContext& context);
	// Null for a diffuse description without base emission.
	Reference<EnvEmitter> loadBackgroundMaterial(const Veltra::Material& description, SceneLoadContext& context);

	// The camera of a camera node for the image size of the settings. data_dir holds the
	// aperture's files and receives the aperture preview; path_rules confine the obstacle map
	// of an unpacked or received scene.
	Reference<Camera> loadCamera(Veltra::SceneNode* camera_node, const RendererSettings& settings, const std::string& data_dir,
		Veltra::TaskManager& task_manager, const FileUtils::ScenePathRules& path_rules = FileUtils::ScenePathRules());
	// The user's line for a failure of loadCamera: the stage, the message and, for a camera
	// element without a position, what to add.
	static std::string cameraErrorMessage(const std::string& loader_message);
	// Throws SceneLoaderExcep for a camera position outside the supported extent, a direction of
	// no length, or a sensor or lens field out of its range; a camera edited in place is checked
	// as a loaded one is.
	static void checkCameraFields(const Veltra::SceneNodeCamera& camera);

	// Media: shared by content hash, then by node UID.
	Reference<Medium> getOrLoadMedium(Veltra::SceneNode* medium_node, SceneLoadContext& context);
	Reference<Medium> loadMedium(Veltra::SceneNode* medium_node, SceneLoadContext& context);
	Reference<Medium> loadBasicMedium(const Veltra::BasicMedium* description, int32_t precedence, SceneLoadContext& context);
	// The scattering coefficient and phase function of a medium.
	void loadSubsurfaceScattering(const Veltra::SubsurfaceScattering& description, SceneLoadContext& context,
		Reference<VolumeParameter>& scattering_out, Reference<PhaseFunction>& phase_function_out);
	// By the description's kind; a null description gives null.
	Reference<VolumeParameter> loadVolumeParam(const Reference<Veltra::VolumeParam>& description, SceneLoadContext& context);
	// The same for one input of a named medium: a shader that fails to compile is reported with
	// the medium, the input and the function the input takes.
	Reference<VolumeParameter> loadMediumInput(const Reference<Veltra::VolumeParam>& description, SceneLoadContext& context,
		const std::string& medium_name, const char* input);
	Reference<VolumeParameter> loadConstantVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext& context);
	Reference<VolumeParameter> loadShaderVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext& context);
	Reference<VolumeParameter> loadVoxelVolumeParam(const Veltra::VolumeParam* description, SceneLoadContext& context);
	Reference<PhaseFunction> loadPhaseFunction(const Veltra::PhaseFunction* description);
	Reference<PhaseFunction> loadHenyeyGreenstein(const Veltra::HenyeyGreensteinPhaseFunction* description);

	// Material kinds, by the description's type code. Each builds its render material or throws
	// Veltra::SceneLoaderExcep: "Invalid material." for an empty description, else its failures
	// wrapped with the material's name and kind.
	Reference<Material> loadBlendMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadDiffuseMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadDiffuseTransmitterMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadNullMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadOrenNayarMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadFabricMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadPhongMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadSpecularMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadGlossyTransparentMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadExitPortalMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadSumMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadCoatingMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadDoubleSidedThinMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadMeasuredMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);
	Reference<Material> loadFastSSSMaterial(const Reference<Veltra::Material>& description, SceneLoadContext& context);

	// Parameters. An empty slot gives an empty reference. input, the parameter's element name,
	// names it in the message of a shader that does not compile.
	Reference<SpectrumMatParameter> loadSpectrumParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthDependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const char* input = nullptr);
	Reference<ScalarMatParameter> loadScalarParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthIndependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const char* input = nullptr);
	Reference<DisplaceMatParameter> loadDisplacementParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::DisplacementParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const char* input = nullptr);
	Reference<Vec3MatParameter> loadVec3Param(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::Vec3Param>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const char* input = nullptr);
	// A Phong exponent slot turned into a roughness; the slot must be set.
	Reference<ScalarMatParameter> loadPhongExponentParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthIndependentParam>& exponent);
	// The same, where a shader exponent is compiled after the material's shared shader code.
	Reference<ScalarMatParameter> loadPhongExponentParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthIndependentParam>& exponent, const Reference<Veltra::ShaderInfo>& shared_shader_info);
	Reference<ScalarMatParameter> loadRequiredScalarParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthIndependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const std::string& param_name);
	Reference<SpectrumMatParameter> loadRequiredSpectrumParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::WavelengthDependentParam>& param, const Reference<Veltra::ShaderInfo>& shared_shader_info,
		const std::string& param_name);

	// Textures. File problems never throw: the grey map takes the texture's place and a
	// message is recorded in the context.
	void loadTexture(SceneLoadContext& context, const std::string& material_name, const Veltra::Texture& texture,
		std::unique_ptr<TextureSampler>& sampler_out);
	void loadShaderTextures(SceneLoadContext& context, const std::string& material_name, const Veltra::Vector<Veltra::Texture>& textures,
		std::vector<TextureSampler>& samplers_out);
	// A floating-point texture whose values, after its a, b, c mapping, fall below 0 where the
	// input it fills (a colour, an emission, a roughness, an alpha) cannot: one message in the
	// context per file and material, naming the lowest value. Channels [first_channel,
	// first_channel + num_channels) are those the input reads. Integer and compressed maps,
	// whose texels lie in [0, 1], are not looked at.
	void warnOfNegativeTextureValues(SceneLoadContext& context, const std::string& material_name, const std::string& path,
		const char* input, const TextureSampler& sampler, uint64_t first_channel, uint64_t num_channels);
	// The same for a colour texture; an albedo's alpha channel too.
	void warnOfNegativeColours(SceneLoadContext& context, const std::string& material_name, const Veltra::Texture& texture,
		const char* input, const TextureSampler& sampler);

	// Caches, by the order the loader keeps them.
	std::unordered_map<MeshShareKey, Reference<RayMesh>, MeshShareKeyHash> mesh_share_cache;
	std::unordered_set<uint32_t> ignored_geometry_uids;
	std::unordered_map<uint32_t, Reference<Geometry>> geometry_by_uid;
	std::unordered_map<uint32_t, Reference<Medium>> media_by_uid;
	std::unordered_map<uint32_t, Reference<Material>> materials_by_uid;
	std::unordered_map<uint64_t, Reference<Medium>> media_by_hash;
	Reference<Material> default_material;
	Reference<SharedDataCache> shared_data_cache;
	double shader_texture_time; // seconds spent loading the textures of shader parameters
	double load_time;           // seconds the last loadScene took
	double texture_load_time;   // of which reading the scene's textures
	double material_load_time;  // of which building (and compiling the shaders of) materials
	std::map<std::string, TextureUseRecord> texture_use;
	// The lowest and highest value of each channel of the floating-point maps looked at by
	// warnOfNegativeTextureValues, kept with the map; emptied by loadScene.
	struct TexelRange
	{
		Reference<Map2D> map;
		std::vector<float> lowest, highest;
	};
	std::unordered_map<const Map2D*, TexelRange> texel_ranges;
	int32_t material_ref_warning_count;
	std::unordered_map<std::string, int32_t> material_mask_index;
	std::unordered_map<std::string, int32_t> object_mask_index;

private:
	// The render material of a sub-material node, loaded through loadMaterial (with the given
	// cut-out flag) unless the materials-by-UID map has it. not_set_message: the error for a
	// reference without a material description.
	Reference<Material> resolveSubMaterial(const Reference<Veltra::SceneNode>& node, SceneLoadContext& context, bool apply_alpha_cutout,
		const std::string& not_set_message);

	// UIDs of the sub-material nodes being loaded now: a reference back to one is a cycle.
	std::unordered_set<uint32_t> materials_in_progress;

	template <class ParamType> Reference<ParamType> buildShaderParam(SceneLoadContext& context, const std::string& material_name,
		const Reference<Veltra::ShaderInfo>& own, const Reference<Veltra::ShaderInfo>& shared, const char* input);
	// Prints a warning about a model's material references, counted over the loader's life.
	void printMaterialReferenceWarning(PrintOutput& print_output, const std::string& message);
	Reference<Material> getOrLoadMaterialNode(Veltra::SceneNode* material_node, SceneLoadContext& context);

	[[noreturn]] void throwNotAvailable(Veltra::SceneNode* node, const std::string& what) const;
};
