#pragma once

// The export record of one evaluated host object: the SDK models and meshes made from it, shared
// by every node that instances the object, and the conversion of host meshes into SDK meshes.

#include "exporters/max/source/export/SceneRecords.h"

#include "exporters/max/fakehost/Objects.h"

#include "core/ThreadSafeRefCounted.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNodeModel.h"

#include <vector>

namespace VeltraMax
{

class VM_Scene_Interface;
class VM_Object_Interface;

// Interface bases of the export record.
class Scene_Item
{
public:
	virtual ~Scene_Item() {}
};

class Valid_Item
{
public:
	virtual ~Valid_Item() {}
};

// One model of a record.
struct Model_Entry
{
	Veltra::SceneNodeModelRef model; // its geometry is the mesh node made for the entry
	std::vector<MaxSDK::Matrix3> transforms; // object-space transforms per motion sample, or none
	bool followsNodeTransform = true; // the node export gives the model the node's transforms
	bool usesNodeMaterial = true; // the model takes the node's materials
};

class Scene_Object : public ThreadSafeRefCounted, public Scene_Item, public Valid_Item
{
public:
	explicit Scene_Object(MaxSDK::AnimHandle node_handle);
	~Scene_Object() override;

	// Converts the object again unless the record covers the scene's times. A mesh that fails the
	// SDK's check throws VeltraException; the record then holds what was made before.
	void update(VM_Scene_Interface& scene);
	// Removes the record's mesh and material nodes from the root and empties it.
	void clear(VM_Scene_Interface& scene);
	void invalidate() { validity.SetEmpty(); }
	bool isCurrent(const Scene_Time& time) const { return settled && time.coveredBy(validity); }
	void markSettled() { settled = true; }

	// The SDK mesh of a host triangle mesh, or null for a mesh without vertices or faces.
	static Veltra::MeshRef convertMesh(VM_Scene_Interface& scene, MaxSDK::Mesh& mesh);
	// The same for a host polygon mesh; normal_smoothing says how the mesh node is to smooth it.
	static Veltra::MeshRef convertPolyMesh(VM_Scene_Interface& scene, MaxSDK::MNMesh& mesh, bool& normal_smoothing);

	MaxSDK::Interval validity;
	MaxSDK::AnimHandle nodeHandle;
	uint64_t useCount;
	bool settled;
	std::vector<Model_Entry> models;
	std::vector<Veltra::SceneNodeRef> materials;

private:
	void addMeshEntry(VM_Scene_Interface& scene, MaxSDK::INode* node, const Veltra::MeshRef& mesh, bool normal_smoothing);
	void applyModifiers(VM_Scene_Interface& scene, MaxSDK::INode* node);
	// Objects that are not meshes (SceneObjectKinds.cpp).
	void exportPluginObject(VM_Scene_Interface& scene, VM_Object_Interface& plugin, MaxSDK::INode* node);
	void exportHostLight(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::INode* node, MaxSDK::TimeValue t);
	void exportParticles(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::INode* node, MaxSDK::TimeValue t);
};

} // namespace VeltraMax
