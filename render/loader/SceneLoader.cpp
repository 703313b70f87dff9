/*
 * Runs a whole scene load in a fixed order: textures are read and their uses counted, mask names
 * get indices, and only then does one recursive walk hand each node to the loader of its kind.
 * Materials are not built by that walk itself but when something refers to them, through
 * loadMaterial, which dispatches on the type code, may wrap the result in an alpha cut-out, and
 * registers it by UID. The texture counts, mask indices and UID maps are members, so the steps
 * that fill them must precede the walk that reads them. Failures surface as SceneLoaderExcep.
 */
#include "render/loader/SceneLoader.h"

#include "render/materials/BlendMaterial.h"
#include "render/materials/Diffuse.h"
#include "render/materials/Material.h"
#include "render/materials/NullMaterial.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexturePreloader.h"
#include "render/spectral/TextureServer.h"
#include "render/camera/Camera.h"
#include "render/geometry/Medium.h"
#include "render/geometry/RayMesh.h"
#include "render/world/RenderObject.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Texture.h"
#include "graphics/Map2D.h"
#include "core/Timer.h"

#include <algorithm>

using Veltra::SceneLoaderExcep;


// Splits both halves of the key into bytes by shifting, lowest byte first, so the result does not
// depend on the machine's byte order. Mesh bits 0x0102 give bytes[0] = 0x02 and bytes[1] = 0x01;
// the settings hash fills bytes 8 to 15. Both fields that operator== compares go in, so equal keys
// hash alike.
size_t MeshShareKeyHash::operator()(const MeshShareKey& k) const
{
	unsigned char bytes[16];
	const uint64_t mesh_bits = (uint64_t)(uintptr_t)k.mesh;
	for(int i = 0; i < 8; ++i)
	{
		bytes[i] = (unsigned char)(mesh_bits >> (8 * i));
		bytes[8 + i] = (unsigned char)(k.settings_hash >> (8 * i));
	}
	uint64_t h = 0xcbf29ce484222325ull;
	for(unsigned char b : bytes)
	{
		h ^= b;
		h *= 0x100000001b3ull;
	}
	return (size_t)h;
}


SceneLoader::SceneLoader(const Reference<SharedDataCache>& shared_data_cache_)
:	mesh_share_cache(8),
	shared_data_cache(shared_data_cache_),
	shader_texture_time(0),
	load_time(0),
	texture_load_time(0),
	material_load_time(0),
	material_ref_warning_count(0)
{
	mesh_share_cache.max_load_factor(1.f);
	installMeshFileLoader();

	// 0.8 raised to 2.2 in each channel.
	const float grey = 0.6120656f;
	// Material constructors report trouble as MaterialExcep; it is translated here so that callers
	// of the loader have one exception type to catch.
	try
	{
		Reference<SpectrumMatParameter> albedo = new ConstantSpectrumMatParameter<RGBSpectrum>(RGBSpectrum(grey, grey, grey));
		default_material = new Diffuse(albedo, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, MaterialSharedSettings());
	}
	catch(MaterialExcep& e)
	{
		throw SceneLoaderExcep("Failed to create default material: " + e.what());
	}
	// Mask indices handed out by buildMaterialMaskIndex start at 0, so -1 matches no named mask.
	default_material->uid = (uint32_t)-1;
	default_material->material_mask_index = -1;
}


SceneLoader::~SceneLoader() {}


// Expects a non-null root. The unused textures are dropped last, since before the walk no material
// has taken its images yet. The maps by UID are not emptied here, so entries from an earlier load
// on the same loader are still present.
void SceneLoader::loadScene(SceneLoadContext& context, const Reference<Veltra::SceneNodeRoot>& root)
{
	if(root.isNull())
		throw SceneLoaderExcep("Internal error: Invalid scene root.");

	Timer timer;
	// Cleared because the checks after the walk test these two pointers; one left from an earlier
	// load would hide a scene that has no camera or tone mapping. Both are plain pointers into the
	// graph and own nothing.
	context.camera_node = nullptr;
	context.tonemapping_node = nullptr;
	// loadMaterial adds to this total, so it has to start at zero, unlike the other times, which
	// are assigned.
	material_load_time = 0;
	texel_ranges.clear();

	TextureServer& server = *shared_data_cache->texture_server;

	// Every texture of the scene, loaded in parallel before the parameters ask one by one.
	{
		TexturePreloader preloader(root, &server, context.base_dir);
		preloader.run(0);
		// The wait must finish before the maps are looked up below, as getTextureIfLoaded is asked
		// only for what has already arrived.
		preloader.task_manager.waitForTasksToComplete();
	}
	texture_load_time = timer.elapsed();

	gatherTextureUse(root.getPointer());

	// Textures read only as scalars are sampled from a single-channel copy.
	if(!context.compress_textures)
	{
		for(auto& entry : texture_use)
		{
			TextureUseRecord& use = entry.second;
			// A single colour use is enough to rule the copy out: 3 scalar and 0 colour uses
			// qualify, 3 scalar and 1 colour use do not.
			if(use.scalar_uses > 0 && use.colour_uses == 0)
			{
				Reference<Map2D> map = server.getTextureIfLoaded(entry.first);
				if(map.nonNull() && map->channelCount() > 1)
				{
					// The copy gets its own key beside the full map. The flag is set only here, so
					// it stays false for a map that failed to load or has one channel already.
					server.insertTextureForKey(map->extractFirstChannel(), entry.first + "_scalar");
					use.has_scalar_version = true;
				}
			}
		}
	}

	// Has to come before the walk: loadMaterial throws for a mask name that is not in this table.
	buildMaterialMaskIndex(*root);
	object_mask_index.clear();
	{
		const Veltra::Vector<Veltra::String> names = root->getObjectMaskNames();
		for(size_t i = 0; i < names.size(); ++i)
			object_mask_index[names[i].str()] = (int32_t)i;
	}

	loadNode(root.getPointer(), context);

	// Tested only after the walk, since either node may come anywhere among the children. Whatever
	// the walk has put in the world by then is not taken back when this throws.
	if(!context.camera_node)
		throw SceneLoaderExcep("No camera was found in the scene.");
	if(!context.tonemapping_node)
		throw SceneLoaderExcep("No tone mapping settings were found in the scene.");

	// Images the preloader read that no parameter took.
	server.removeUnusedTextures({});

	// Includes the texture time measured above, as both read the same timer. A load that throws
	// leaves the previous value in place.
	load_time = timer.elapsed();
}


// Handles the node first and its children after it; a null node is skipped.
void SceneLoader::loadNode(Veltra::SceneNode* node, SceneLoadContext& context)
{
	if(!node)
		return;

	const uint32_t type = node->getNodeType();
	switch(type)
	{
	case Veltra::SceneNodeType_Root:
	case Veltra::SceneNodeType_Material:
	case Veltra::SceneNodeType_Mesh:
	case Veltra::SceneNodeType_Medium:
	case Veltra::SceneNodeType_MetaData:
	case Veltra::SceneNodeType_DisplacedQuad:
		break; // loaded when something refers to them
	case Veltra::SceneNodeType_Camera:
		// A later camera replaces an earlier one. Since children go in UID order, cameras 4 and 9
		// under the root leave 9 here.
		context.camera_node = static_cast<Veltra::SceneNodeCamera*>(node);
		break;
	case Veltra::SceneNodeType_RenderSettings:
		// Cloned, so the context holds its own node, whereas the camera and tone-mapping pointers
		// refer to the graph's.
		context.render_settings_node = node->clone();
		break;
	case Veltra::SceneNodeType_Model:
		loadModel(node, context);
		break;
	case Veltra::SceneNodeType_Sphere:
		loadSphere(node, context);
		break;
	case Veltra::SceneNodeType_Tonemapping:
		context.tonemapping_node = static_cast<Veltra::SceneNodeTonemapping*>(node);
		break;
	case Veltra::SceneNodeType_BackgroundSettings:
		loadBackgroundSettings(node, context);
		break;
	case Veltra::SceneNodeType_ParametricSurface:
		loadParametricSurface(node, context);
		break;
	case Veltra::SceneNodeType_Scatter:
		loadScatter(node, context);
		break;
	case Veltra::SceneNodeType_SectionPlane:
		loadSectionPlane(node, context);
		break;
	default: // rectangle lights and every type above 15
		throw SceneLoaderExcep("Unknown node type: " + std::to_string(type));
	}

	// Only the root has children; its child range is its UID table. Children are collected
	// first so that a load that registers nodes cannot disturb the walk, and taken in UID
	// order, the scene's own, rather than the table's: of several broken nodes the error then
	// names the first.
	std::vector<Veltra::SceneNode*> children;
	for(auto it = node->childBegin(); it != node->childEnd(); ++it)
		children.push_back(it->second.getPointer());
	// Children with UIDs 7, 2 and 5 are loaded as 2, 5, 7, whatever order the table yields.
	std::sort(children.begin(), children.end(), [](const Veltra::SceneNode* a, const Veltra::SceneNode* b) {
		return a->getUID().value() < b->getUID().value();
	});
	for(Veltra::SceneNode* child : children)
		loadNode(child, context);
}


// Does not look in materials_by_uid: each call builds anew and replaces the entry, so callers
// wanting to share must check first. A non-null description gives a material or an exception, not
// null.
Reference<Material> SceneLoader::loadMaterial(const Reference<Veltra::Material>& sdk_material, SceneLoadContext& context, uint32_t material_uid,
	bool apply_alpha_cutout)
{
	if(sdk_material.isNull())
		return Reference<Material>();
	const Veltra::Material& m = *sdk_material;

	// Timed from the outermost material only: sub-materials are inside its time.
	struct MaterialTime
	{
		// The set is tested for emptiness before this material's UID goes in below; after the
		// insert it would never be empty and no time would be counted. Adding in the destructor
		// counts failed loads too.
		double& total;
		const bool outermost;
		Timer timer;
		~MaterialTime() { if(outermost) total += timer.elapsed(); }
	} material_time{ material_load_time, materials_in_progress.empty(), Timer() };

	// A node reached again while it is still being built lies on a reference cycle.
	if(!materials_in_progress.insert(material_uid).second)
		throw SceneLoaderExcep("Material '" + m.name.str() + "' refers back to itself through its sub-materials.");
	struct InProgress
	{
		// Erases the UID on return and on exception alike. A material used by two siblings is
		// therefore no cycle, since it has left the set before the second use.
		std::unordered_set<uint32_t>& set;
		uint32_t uid;
		~InProgress() { set.erase(uid); }
	} in_progress{ materials_in_progress, material_uid };

	Reference<Material> result;
	switch(m.getType())
	{
	case Veltra::Material::MaterialType_Blend: result = loadBlendMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Diffuse: result = loadDiffuseMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_DiffuseTransmitter: result = loadDiffuseTransmitterMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Null: result = loadNullMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_OrenNayar: result = loadOrenNayarMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Fabric: result = loadFabricMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Phong: result = loadPhongMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Specular: result = loadSpecularMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_GlossyTransparent: result = loadGlossyTransparentMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_ExitPortal: result = loadExitPortalMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Sum: result = loadSumMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Coating: result = loadCoatingMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_DoubleSidedThin: result = loadDoubleSidedThinMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_Measured: result = loadMeasuredMaterial(sdk_material, context); break;
	case Veltra::Material::MaterialType_FastSSS: result = loadFastSSSMaterial(sdk_material, context); break;
	default: break; // sun/sky (background only) and unknown codes
	}
	// Catches both a type without a case above and a kind loader that returned null.
	if(result.isNull())
		throw SceneLoaderExcep("Failed to load material " + m.name.str() + ".");

	// Done before the mask index, UID and name are set, so that these land on the outer blend,
	// which is what gets registered, when a cut-out is made.
	if(apply_alpha_cutout)
		result = wrapWithAlphaCutout(result, result);

	if(!m.mask_name.empty())
	{
		const auto it = material_mask_index.find(m.mask_name.str());
		if(it == material_mask_index.end())
			throw SceneLoaderExcep("Found material mask name that wasn't in set of mask names");
		result->material_mask_index = it->second;
	}

	// Registration comes last, so a material that failed at any step above does not enter the map.
	result->uid = material_uid;
	result->scene_name = m.name.str();
	registerMaterial(material_uid, result);
	return result;
}


Reference<Material> SceneLoader::wrapWithAlphaCutout(const Reference<Material>& material, const Reference<Material>& albedo_source)
{
	// A blend with a null child already cuts holes.
	if(const BlendMaterial* blend = dynamic_cast<const BlendMaterial*>(material.getPointer()))
		if(dynamic_cast<const NullMaterial*>(blend->a.getPointer()) || dynamic_cast<const NullMaterial*>(blend->b.getPointer()))
			return material;

	// Only an albedo texture read through UV coordinates can cut holes. The cast also gives null
	// for an absent albedo, so constant, shader and missing albedos all return the material
	// unchanged.
	const Reference<SpectrumMatParameter> albedo = albedo_source->getAlbedoParam();
	const TextureSpectrumMatParameter<UVTexCoordGenerator>* tex = dynamic_cast<const TextureSpectrumMatParameter<UVTexCoordGenerator>*>(albedo.getPointer());
	if(!tex)
		return material;
	const Reference<Map2D>& map = tex->sampler.map;
	// Two channels are read as grey plus alpha and four as colour plus alpha; one or three carry
	// no alpha. A fully opaque map is left alone too, as a blend would never show its hole.
	const uint64_t channels = map->channelCount();
	if((channels != 2 && channels != 4) || map->isAlphaAllOne())
		return material;

	// The last channel is alpha: 0 shows the null material (a hole), 1 the material.
	const TextureSampler& albedo_sampler = tex->sampler;
	// Reads the same map with the albedo's coordinates, UV set and a, b, c values, so the holes
	// line up with the colour; only the exponent is its own.
	TextureSampler alpha_sampler(map, albedo_sampler.tex_coord_generator, albedo_sampler.a, albedo_sampler.b, albedo_sampler.c,
		albedo_sampler.uv_set_index, ALPHA_CUTOUT_EXPONENT);
	alpha_sampler.buildGammaTable();
	// The channel index counts from 0: 3 for a four-channel map, 1 for a two-channel one.
	const Reference<DisplaceMatParameter> alpha =
		new TextureDisplaceMatParameter<UVTexCoordGenerator>(tex->tex_coord_gen, alpha_sampler, (int32_t)channels - 1);
	// Having this null child, the blend returned below passes the first test of this method
	// unchanged if it is wrapped again.
	const Reference<Material> hole = new NullMaterial(nullptr, nullptr, 0, MaterialSharedSettings());
	try
	{
		return new BlendMaterial(hole, material, nullptr, nullptr, nullptr, nullptr, nullptr, alpha, false, 0, MaterialSharedSettings());
	}
	catch(MaterialExcep& e)
	{
		throw SceneLoaderExcep("Cannot cut out the transparency of the albedo texture: " + e.what());
	}
}


void SceneLoader::registerMaterial(uint32_t material_uid, const Reference<Material>& material)
{
	// An existing entry for the UID is replaced.
	materials_by_uid[material_uid] = material;
}


bool SceneLoader::isMaterialLoaded(uint32_t material_uid) const
{
	// Tests for the key, not the value.
	return materials_by_uid.count(material_uid) != 0;
}


void SceneLoader::buildMaterialMaskIndex(Veltra::SceneNodeRoot& root)
{
	// The index is the name's position in the root's list. A repeated name keeps its last
	// position: a, b, a gives a = 2 and b = 1.
	material_mask_index.clear();
	const Veltra::Vector<Veltra::String> names = root.getMaterialMaskNames();
	for(size_t i = 0; i < names.size(); ++i)
		material_mask_index[names[i].str()] = (int32_t)i;
}


void SceneLoader::gatherTextureUse(Veltra::SceneNode* node)
{
	if(!node)
		return;
	// Visits all nodes, so materials that no object refers to are counted as well.
	if(node->getNodeType() == Veltra::SceneNodeType_Material)
		registerMaterialTextures(*node);
	for(auto it = node->childBegin(); it != node->childEnd(); ++it)
		gatherTextureUse(it->second.getPointer());
}


void SceneLoader::registerMaterialTextures(Veltra::SceneNode& material_node)
{
	// The cast is unchecked: the caller must pass a material node, as gatherTextureUse makes sure
	// of.
	const Veltra::SceneNodeMaterial& mat_node = static_cast<const Veltra::SceneNodeMaterial&>(material_node);
	if(mat_node.material.isNull())
		return;
	TextureUseMap uses;
	mat_node.material->countTextureUses(uses);
	TextureServer& server = *shared_data_cache->texture_server;
	for(const auto& entry : uses)
	{
		// Records are keyed as the texture server keys its maps, so uses through different paths
		// with one key add up. Counts are added to what is there, so a second call for the same
		// node counts its uses twice.
		TextureUseRecord& record = texture_use[server.keyForPath(entry.first.str())];
		record.scalar_uses += entry.second.num_scalar_uses;
		record.colour_uses += entry.second.num_colour_uses;
		record.bump_or_normal_map_uses += entry.second.num_bump_or_normal_map_uses;
	}
}


// Loaders of later kinds ------------------------------------------------------------------

void SceneLoader::throwNotAvailable(Veltra::SceneNode* node, const std::string& what) const
{
	// A null node is allowed and shows as an empty name in the message.
	const std::string name = node ? node->getName().str() : std::string();
	throw SceneLoaderExcep("Cannot load node '" + name + "': " + what + " is not available in this build.");
}
