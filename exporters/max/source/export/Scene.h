#pragma once

// The export scene: the SDK scene root and every node made for the host scene, with maps from
// host objects (by animatable handle) to what was made for them, so that each is converted once.

#include "exporters/max/source/export/SceneEntries.h"
#include "exporters/max/source/export/SceneObject.h"
#include "exporters/max/source/export/SceneRecords.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Texture.h"

#include <map>
#include <set>
#include <unordered_map>

namespace VeltraMax
{

// In-process render, material preview, export to a scene file.
enum ExportMode : int32_t
{
	EXPORT_RENDER = 0,
	EXPORT_MATERIAL_PREVIEW = 1,
	EXPORT_SCENE_FILE = 2
};

// What makeBitmapTexture made of a map.
struct BitmapTexture
{
	enum Kind : int32_t
	{
		MADE = 0, // texture holds the bitmap's file, amount, set and generator
		NOT_A_BITMAP = 1,
		NONE = 2 // no map, amount 0, or a file that does not resolve
	};
	int32_t kind = NONE;
	Veltra::Texture texture;
};

class Scene : public VM_Scene_Interface
{
public:
	Scene();
	~Scene() override;

	// Makes the root with the default render settings, a tone-mapping node, the camera's nodes
	// and the fallback material, in that order; nothing when already begun.
	void begin();
	// Clears and lets go of the context; nothing unless begun.
	void end();
	// Releases everything made for the host scene, the fixed nodes and the root.
	void clear();
	void setTime(MaxSDK::TimeValue t) { time.setFrameTime(t); }
	void setExportMode(int32_t mode) { exportMode = mode; }
	// Null switches the override off. Every node's materials are looked up again.
	void setOverrideMaterial(MaxSDK::Mtl* material, const MaxSDK::ExclList* list);

	Reference<Veltra::SceneNodeRoot> getRootNode() override { return root; }
	Reference<Veltra::VeltraContext> getContext() override { return context; }
	MaxSDK::TimeValue getTime() override { return time.shutterOpen; }
	Scene_Time* getTimeSamples() override { return &time; }
	double getUnitScale() override { return unitScale; }
	double getGamma() override { return gamma; }
	MaxSDK::Mtl* getNodeMaterial(MaxSDK::INode* node) override { return overrideMaterial.getNodeMaterial(node); }
	Veltra::SceneNodeMaterialRef getInvalidMaterial() override { return invalidMaterial; }
	void addEmitter() override;
	int getEmitterCount() override { return emitterCount; }
	void markModified() override { modified = true; }
	bool isModified() override { return modified; }

	// Meshes (SceneMeshes.cpp).
	Veltra::SceneNodeMeshRef& makeMeshModel(Veltra::SceneNodeMeshRef& mesh_out, Veltra::SceneNodeModelRef& model, const Veltra::MeshRef& mesh,
		MaxSDK::INode* node, int index) override;
	Veltra::MeshRef makeQuadMesh(float width, float height) override;
	Veltra::MeshRef makeSphereMesh(float radius, int subdivisions) override;
	Veltra::MeshRef makeNodeMesh(MaxSDK::INode* node) override;
	Veltra::MeshRef makeHostMesh(MaxSDK::Mesh& mesh) override;
	// Materials, media and parameters (SceneMaterials.cpp).
	std::string getTexmapFileName(MaxSDK::Texmap* map) override;
	MaterialList getMtlMaterials(MaxSDK::Mtl* material) override;
	MaterialList getNodeMaterials(MaxSDK::INode* node) override;
	MaterialList getColourMaterials(MaxSDK::DWORD wire_colour) override;
	MaterialList getNodeEmitterMaterials(MaxSDK::INode* node) override;
	Veltra::SceneNodeMaterialRef getMaterial(MaxSDK::Mtl* material) override;
	Veltra::SceneNodeMediumRef getMedium(MaxSDK::Mtl* material) override;
	Veltra::SceneNodeMediumRef getMedium(MaxSDK::Animatable* anim) override;
	bool makeScalarSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, float value) override;
	bool makeColourSpectrum(Veltra::SpectrumRef& spectrum, MaxSDK::Texmap* map, const MaxSDK::Color& colour) override;
	bool makeWavelengthIndependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthIndependentParamRef& param, MaxSDK::Texmap* map,
		float value, float amount) override;
	bool makeWavelengthDependentParam(Veltra::MaterialRef& owner, Veltra::WavelengthDependentParamRef& param, MaxSDK::Texmap* map,
		const MaxSDK::Color& colour, float amount) override;
	bool makeDisplacementParam(Veltra::MaterialRef& owner, Veltra::DisplacementParamRef& param, MaxSDK::Texmap* map, float value,
		float amount) override;
	bool makeVec3Param(Veltra::MaterialRef& owner, Veltra::Vec3ParamRef& param, MaxSDK::Texmap* map, float amount) override;
	bool makeVolumeParam(Veltra::VolumeParamRef& param, MaxSDK::Texmap* map, const MaxSDK::Color& colour, float amount) override;
	void setNodeExcluded(MaxSDK::AnimHandle handle, bool excluded) override;
	MaxSDK::Mtl* setMaterialInBuild(MaxSDK::Mtl* material) override;
	void warnFileUse(const std::string& kind, MaxSDK::MtlBase* owner, const std::string& what, const std::string& outcome) override;
	void setSunNode(MaxSDK::INode* node) override { background.setSunNode(node, *this); }
	// The wire-colour material, made on first use.
	Veltra::SceneNodeMaterialRef getColourMaterial(MaxSDK::DWORD wire_colour);
	// The image texture of a host bitmap map read with amount as its factor. A bitmap file that
	// cannot be found or read gives none, with a warning naming the map, the file and the material.
	BitmapTexture makeBitmapTexture(MaxSDK::Texmap* map, float amount);
	// The uses of a bitmap file the renderer could not load ("map 'M' of material 'X'"), for the
	// renderer's message about it; empty when no host map of this scene uses it.
	std::string describeBitmapUses(const std::string& message) const;

	// Gives the model the base scale of the first host transform and one keyframe per sample
	// (positions in metres, times j / n, rotations as angle-axis) (SceneNodes.cpp).
	void setModelTransforms(const std::vector<MaxSDK::Matrix3>& samples, Veltra::SceneNodeModel& model);
	static void setModelTransforms(const std::vector<MaxSDK::Matrix3>& samples, Veltra::SceneNodeModel& model, double unit_scale);

	// The walk over the host scene and the export of what it meets (SceneTraversal.cpp).
	void exportScene(MaxSDK::INode* root_node);
	void exportNode(MaxSDK::INode* node);
	void exportGeometryNode(MaxSDK::INode* node, MaxSDK::Object* object);
	void exportLightNode(MaxSDK::INode* node, MaxSDK::Object* object);
	// Rebuilds the object cache from the node entries unless its validity covers the scene's
	// times; entries of deleted host nodes are removed on the way.
	void refreshObjectCache();
	void exportMaterial(MaxSDK::Mtl* material);
	void exportColourMaterial(MaxSDK::DWORD wire_colour);
	// Brings every entry up to date, under the root's lock.
	void update();
	void enumRenderBegin();
	void enumRenderEnd();
	// Change handlers: the handle of a host node the host reported as changed.
	void onTransformChanged(MaxSDK::AnimHandle handle);
	void onMaterialChanged(MaxSDK::AnimHandle handle);
	void onGeometryChanged(MaxSDK::AnimHandle handle);
	void onNodeChanged(MaxSDK::AnimHandle handle);
	void onObjectChanged(MaxSDK::AnimHandle handle);
	void onNodeDeleted(MaxSDK::AnimHandle handle);
	// Builds the material into a loaded preview scene (material node 666, medium node 777);
	// false, with a log line, when the preview scene or the material cannot give them.
	bool buildMaterialPreview(MaxSDK::Mtl* material, const Reference<Veltra::SceneNodeRoot>& preview_root);

	// The export record of the node's evaluated object (object, or the node's at the scene
	// time when null), shared by every node of that object; null without an object.
	Reference<Scene_Object> getSceneObject(MaxSDK::INode* node, MaxSDK::Object* object = nullptr);

	Veltra::SceneNodeTonemappingRef getTonemapping() const { return tonemapping; }
	Veltra::SceneNodeRenderSettingsRef getRenderSettings() const { return renderSettings; }
	int32_t getExportMode() const { return exportMode; }
	bool isBegun() const { return begun; }

	Scene_MaterialOverride overrideMaterial;
	Scene_Camera camera;
	Scene_Background background;
	MaxSDK::Interval objectValidity;
	Scene_Time time;
	double gamma;
	double unitScale;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::VeltraContext> context;
	Veltra::SceneNodeTonemappingRef tonemapping;
	Veltra::SceneNodeRenderSettingsRef renderSettings;
	Veltra::SceneNodeMaterialRef invalidMaterial;
	int32_t exportMode;
	int32_t emitterCount;
	bool begun;
	bool modified;
	// Walks over the host scene (exportScene calls) since the scene was made.
	int32_t walks = 0;
	// Ordered by handle, so updates go in one order and entries can be erased while iterating.
	std::map<MaxSDK::AnimHandle, Scene_Node> nodeMap;
	std::unordered_map<const void*, Reference<Scene_Object>> objectCache;
	std::map<MaxSDK::AnimHandle, Scene_Medium> mediumMap;
	std::map<MaxSDK::AnimHandle, Scene_Material> materialMap;
	std::map<MaxSDK::DWORD, Scene_WireMaterial> wireMaterialMap;
	std::vector<Scene_DefaultLight> defaultLights;
	MaxSDK::Mtl* materialInBuild = nullptr;
	// Resolved bitmap files of host maps: the uses, as describeBitmapUses gives them; and the
	// warnings already given about files of maps and materials, each once.
	std::map<std::string, std::string> bitmapUses;
	std::set<std::string> fileWarnings;
};

} // namespace VeltraMax
