#pragma once

// The export scene's entries for host nodes, materials, wire colours and media: each keeps the
// SDK nodes made for one host object (or colour) in step with it, with a validity interval and
// a dirty bit. An entry is current when its interval covers the scene's shutter times.

#include "exporters/max/source/export/SceneObject.h"

#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeModel.h"

#include <string>
#include <vector>

namespace VeltraMax
{

class VM_Scene_Interface;

// The renderer takes scene coordinates within +-1e15 m, and a scene file finite numbers only:
// a model whose placement is not finite, or carries its geometry past that extent, would fail
// the whole render with an error naming no host object, or the scene file's writing. Empty
// when the model can go, else why not.
std::string placementProblem(const Veltra::SceneNodeModel& model);

// One exported host node: the models of its converted object, placed, named and given their
// materials, shown or hidden with the node.
struct Scene_Node
{
	enum Flags : uint8_t
	{
		DIRTY = 1 << 0,
		TRANSFORMS_CURRENT = 1 << 1,
		VISIBILITY_CURRENT = 1 << 2,
		MATERIALS_CURRENT = 1 << 3,
		MODELS_CURRENT = 1 << 5,
		EXCLUDED = 1 << 6
	};

	// An entry of a host node and its converted object.
	explicit Scene_Node(const Reference<Scene_Object>& object = Reference<Scene_Object>());
	// An entry of a render instance: its own transform and material, always visible.
	Scene_Node(const Reference<Scene_Object>& object, const MaxSDK::Matrix3& transform, MaxSDK::Mtl* material);

	void update(VM_Scene_Interface& scene, MaxSDK::INode* node);
	// Takes every model and extra node out of the root and forgets them; never valid, no flags.
	void removeNodes(VM_Scene_Interface& scene);

	void invalidate() { validity.SetEmpty(); flags |= DIRTY; }
	void invalidateMaterials() { flags &= ~MATERIALS_CURRENT; invalidate(); }
	void invalidateTransforms() { flags &= ~TRANSFORMS_CURRENT; invalidate(); }
	void invalidateVisibility() { flags &= ~VISIBILITY_CURRENT; invalidate(); }
	// The object is converted again at the next update.
	void invalidateGeometry();
	void setSceneObject(const Reference<Scene_Object>& object);
	void setFixedTransform(const MaxSDK::Matrix3& transform);
	void setInstanceMaterial(MaxSDK::Mtl* material);
	void setExcluded(bool excluded);

	MaxSDK::Interval validity;
	uint8_t flags = 0;
	uint8_t sampleCount = 1;
	bool hidden = false; // the models are out of the graph because the host hides the node
	bool fixed = false; // a render instance: own transform, no host visibility
	MaxSDK::Matrix3 fixedTransform;
	MaxSDK::AnimHandle instanceMaterial = 0;
	std::vector<Veltra::SceneNodeModelRef> models;
	std::vector<Veltra::SceneNodeRef> extraNodes;
	Reference<Scene_Object> object;

private:
	// After a failed conversion: no models, current for the scene's times.
	void dropModels(VM_Scene_Interface& scene, MaxSDK::Interval& valid, const Scene_Time& time);
	void updateVisibility(VM_Scene_Interface& scene, MaxSDK::INode* node);
	void rebuildModels(VM_Scene_Interface& scene, MaxSDK::INode* node);
	void assignMaterials(VM_Scene_Interface& scene, MaxSDK::INode* node);
	// Empty when the models' transforms can be rendered and written, else why not.
	std::string sampleTransforms(VM_Scene_Interface& scene, MaxSDK::INode* node);
	// Every model and extra node into or out of the root.
	void addToRoot(VM_Scene_Interface& scene);
	void removeFromRoot(VM_Scene_Interface& scene);
};

// Builds the host material into node as a material entry does: a plug-in material builds
// itself, the host's standard material goes through its conversion, any other material becomes
// diffuse of its colour. False when a plug-in or standard material failed to build (a thrown
// error is logged as a warning); emitter tells whether the result emits light.
bool buildHostMaterial(Veltra::SceneNodeMaterialRef& node, VM_Scene_Interface& scene, MaxSDK::Mtl* material, bool& emitter);

// One converted host material.
struct Scene_Material
{
	void update(VM_Scene_Interface& scene, MaxSDK::Mtl* material);

	MaxSDK::Interval validity;
	uint8_t flags = 0; // bit 0 dirty
	int32_t emitter = 0;
	Veltra::SceneNodeMaterialRef node;
};

// The diffuse material of one wire colour, for nodes without a material.
struct Scene_WireMaterial
{
	void update(VM_Scene_Interface& scene, MaxSDK::DWORD colour);

	MaxSDK::Interval validity;
	Veltra::SceneNodeMaterialRef node;
};

// The medium node of one host material or object, filled by its owner.
struct Scene_Medium
{
	// Makes an empty medium node and adds it to the root when there is none.
	void create(VM_Scene_Interface& scene);
	void remove(VM_Scene_Interface& scene);

	MaxSDK::Interval validity;
	Veltra::SceneNodeMediumRef node;
};

} // namespace VeltraMax
