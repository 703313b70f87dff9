#pragma once

// Nodes of an outside instancing class: each renders copies of other nodes, published through
// its render interface, and exports no geometry itself. Every copy becomes a node entry bound
// to the source node's shared object record, with the copy's transform and material, so that
// copies of a few sources cost one conversion per source object.

#include "exporters/max/source/export/SceneEntries.h"

#include <map>
#include <vector>

namespace VeltraMax
{

class Scene;

class Instancer_Registry
{
public:
	// One copy's place in a record: the source node's handle (0: empty) and its entry.
	struct Slot
	{
		MaxSDK::AnimHandle source = 0;
		Scene_Node entry;
	};
	struct Record
	{
		// Laid out like a node entry's validity, so that the same invalidation applies.
		MaxSDK::Interval validity;
		uint8_t flags = 1; // bit 0 dirty
		std::vector<Slot> instances;
		std::vector<MaxSDK::AnimHandle> materials;
	};

	// The plug-in's registry, shared by every export scene.
	static Instancer_Registry& instance();

	// Whether the node's object is of the instancing class; such a node is registered.
	bool registerNode(Scene& scene, MaxSDK::INode* node, const MaxSDK::Class_ID& class_id);
	// Brings every record up to date; records of deleted nodes are torn down.
	void update(Scene& scene);
	// Tears every record down. The static interface is not called again.
	void clear(Scene& scene);
	// The node's record is rebuilt at the next update; false unless the handle is a registered,
	// living node.
	bool nodeChanged(Scene& scene, MaxSDK::AnimHandle handle);
	// As nodeChanged; the materials the copies used are rebuilt too.
	bool materialChanged(Scene& scene, MaxSDK::AnimHandle handle);

	// The records of one scene, by instancing node handle. Each scene keeps its own, so that
	// clearing the material preview's scene leaves a running render's copies alone.
	std::map<MaxSDK::AnimHandle, Record>& records(const Scene& scene) { return scenes[&scene]; }

	bool staticInterfaceCalled = false;
	std::map<const Scene*, std::map<MaxSDK::AnimHandle, Record>> scenes;

private:
	void updateRecord(Scene& scene, MaxSDK::INode* node, Record& record);
	void exportInstance(Scene& scene, Record& record, size_t index, MaxSDK::INode* source, const MaxSDK::Matrix3& world,
		MaxSDK::Mtl* material);
	static void tearDown(Scene& scene, Record& record);
};

} // namespace VeltraMax
