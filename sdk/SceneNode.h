#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"
#include "sdk/HashMap.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"
#include "core/Mutex.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SceneNodeVisitContext;
class XMLWriteContext;

namespace Veltra
{

class OStream;
class SceneNode;
class SceneNodeRoot;
class SceneNodeBackgroundSettings;
class SceneNodeCamera;
class SceneNodeMetaData;
class SceneNodeRenderSettings;
class SceneNodeTonemapping;
class WriteProgressListener;

typedef Reference<SceneNode> SceneNodeRef;

// A scene file made in memory by SceneNodeRoot::serialiseToXML: its text, and the steps that
// write the files it names that were made from data in memory (meshes, images). The steps hold
// that data, so write() needs no lock on the scene and edits made meanwhile do not reach it.
struct SerialisedScene
{
	std::string path;
	std::string text;
	std::vector<std::function<void()>> exports;

	// Writes the exported files, then the scene file (writeSceneFile). Throws VeltraException.
	void write() const;
	// Puts the scene file in place in one step: a failure never leaves a part-written file.
	void writeSceneFile() const;
};

// Identity of a node within its scene; all bits set (4294967295) until the root assigns one.
class SceneNodeUID
{
public:
	SceneNodeUID() : uid(0xFFFFFFFFu) {}
	SceneNodeUID(uint32_t uid_) : uid(uid_) {}

	uint32_t value() const { return uid; }
	bool valid() const { return uid != 0xFFFFFFFFu; }

	static SceneNodeUID invalidUID() { return SceneNodeUID(); }
	// Unsigned decimal text; an unassigned UID gives "4294967295".
	static String toString(SceneNodeUID uid);

	bool operator==(const SceneNodeUID& o) const { return uid == o.uid; }
	bool operator!=(const SceneNodeUID& o) const { return uid != o.uid; }
	bool operator<(const SceneNodeUID& o) const { return uid < o.uid; }

	uint32_t uid;
};

enum SceneNodeType : uint32_t
{
	SceneNodeType_Root = 0,
	SceneNodeType_Camera = 1,
	SceneNodeType_RenderSettings = 2,
	SceneNodeType_Material = 3,
	SceneNodeType_Mesh = 4,
	SceneNodeType_Model = 5,
	SceneNodeType_Sphere = 6,
	SceneNodeType_Medium = 7,
	SceneNodeType_Tonemapping = 8,
	SceneNodeType_RectangleLight = 9,
	SceneNodeType_BackgroundSettings = 10,
	SceneNodeType_MetaData = 11,
	SceneNodeType_ParametricSurface = 12,
	SceneNodeType_DisplacedQuad = 13,
	SceneNodeType_Scatter = 14,
	SceneNodeType_SectionPlane = 15,
	SceneNodeType_Curve1D = 16
};

// Dirty-flag bits with a fixed meaning; the other bits say what an editor changed.
enum : uint32_t
{
	SceneNodeDirtyFlag_Changed = 1,
	SceneNodeDirtyFlag_Emission = 2,        // material: its emission (and light-layer use) may have changed
	SceneNodeDirtyFlag_EmissionScales = 16, // model
	SceneNodeDirtyFlag_Transform = 32,      // model: rotation, scale or keyframes
	SceneNodeDirtyFlag_Removed = 256,
	SceneNodeDirtyFlag_MaskNameChanged = 1024 // material
};

} // namespace Veltra

template <>
struct HashMapHash<Veltra::SceneNodeUID>
{
	static uint64_t hash(const Veltra::SceneNodeUID& uid) { return uid.uid; }
};

namespace Veltra
{

typedef HashMap<SceneNodeUID, SceneNodeRef> SceneNodeUIDTable;
typedef HashMap<String, int> SceneNodeNameTable;

// Base of every node of the scene graph. Every node but the root is a leaf: the root's
// children are all nodes registered with it, met in the order of its UID table.
class SceneNode : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	typedef SceneNodeUIDTable::iterator ChildIterator;

	explicit SceneNode(SceneNodeType type);
	virtual ~SceneNode();

	virtual void setName(const String& name);
	virtual String getName() const;
	// True exactly when the argument is this node.
	virtual bool isSameNode(const SceneNode* other) const;
	// A new node with a count of 1, or a null reference when the kind cannot be copied.
	virtual SceneNodeRef clone() = 0;
	// Rebinds stored references through the UID table. Nothing by default.
	virtual void updateNodeReferences(SceneNodeUIDTable& uid_table);
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) = 0;
	virtual void visit(SceneNodeVisitContext& context) = 0;
	// Creates a visit context of the kind with its scene path and scene directory set.
	virtual SceneNodeVisitContext* createVisitContext(int kind, const String& scene_path, const String& scene_dir);
	virtual void destroyVisitContext(SceneNodeVisitContext* context);
	// Highest light-layer index this node uses; 0 by default.
	virtual uint32_t getNodeMaxLayerIndex() const;
	virtual void addMaterialMaskNames(SceneNodeNameTable& names);
	virtual void addObjectMaskNames(SceneNodeNameTable& names);
	// False by default.
	virtual bool dependsOnNode(const SceneNode* node) const;
	// Empty by default.
	virtual Vector<SceneNodeUID> getDependencyUIDs() const;
	virtual Vector<SceneNodeRef> getDependencies() const;
	// Same UID and same name by default.
	virtual bool isEqual(const SceneNode& other) const;

	// Called by SceneNodeRoot::addNode once the node has its root and UID, before it is
	// recorded as changed. Kinds that must check their data on registration override it.
	virtual void onAddedToRoot() {}

	SceneNodeUID getUID() const { return uid; }
	void setUID(SceneNodeUID uid_) { uid = uid_; }
	SceneNodeType getNodeType() const { return node_type; }
	uint32_t getDirtyFlags() const { return dirty_flags; }

	// Follows root pointers to the top; that node if it is a root, else null.
	SceneNodeRoot* getRoot() const;
	// Stores the flags; non-zero flags on a registered node also record it in the root's
	// changed-node set and advance the root's change counter.
	void setDirtyFlags(uint32_t flags);

	static String getTypeName(uint32_t type);

	ChildIterator childBegin() const { return child_begin; }
	ChildIterator childEnd() const { return child_end; }

	// visit on this node, then on each child, depth first.
	void traverse(SceneNodeVisitContext& context);
	uint32_t getMaxLayerIndex() const;
	bool dependsOn(const SceneNode* node) const;
	bool isEqualRecursive(const SceneNode& other) const;
	// Collects nodes of the given types whose lower-cased name contains filter, stopping at 64.
	void collectNodesOfTypes(const String& filter, Vector<SceneNode*>& result, const Vector<uint32_t>& types);

	// The node header: "<uid>" line, then the "name" element.
	void writeUIDAndName(OStream& stream, uint32_t depth) const;

protected:
	// Gives a new copy of this node its UID, name (through the copy's setName) and dirty flags.
	void copyIdentityTo(SceneNode& copy) const;
	// In the UID-offset pass, offsets this node's UID; other passes leave it alone.
	void applyUIDOffset(const SceneNodeVisitContext& context);

public:

	SceneNode* root; // Not counted; set when a root registers the node.
	ChildIterator child_begin;
	ChildIterator child_end;
	String name;
	SceneNodeUID uid;
	uint32_t dirty_flags;
	SceneNodeType node_type;
};

// The root of a scene (UID 0). Registered nodes are its children. Code editing a live scene
// holds 'mutex' around the edit and the setDirtyFlags call.
class SceneNodeRoot : public SceneNode
{
public:
	SceneNodeRoot();
	~SceneNodeRoot();

	virtual SceneNodeRef clone() override; // Null: a root is not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override; // Writes nothing.
	virtual void visit(SceneNodeVisitContext& context) override; // Does nothing.

	// Registers the node and, recursively, its dependencies. A node whose UID is already in
	// the table is left alone.
	void addNode(const SceneNodeRef& node);
	// Marks the node removed (dirty flags 256) and erases its UID from the table.
	void removeNode(SceneNode* node);
	// Merges nodes made elsewhere (a batch of edits) into the graph: a node whose UID is
	// registered takes the registered node's place, and the graph's references to the old node
	// are rebound to it; any other node is registered as addNode does.
	void finalise(const Vector<SceneNodeRef>& nodes);

	// This root for UID 0, else the registered node, else null. The table holds a reference
	// to every registered node, so the pointer stays valid while the node is registered.
	SceneNode* getNodeForUID(SceneNodeUID uid);
	// The registered node of type material (3) with the UID; throws VeltraException when there
	// is none or it is of another type.
	SceneNode* getMaterialNodeForUID(SceneNodeUID uid);
	// The same for medium nodes (7).
	SceneNode* getMediumNodeForUID(SceneNodeUID uid);
	// The first node of the kind in table order, or null: the one that counts when a scene
	// holds several.
	SceneNodeRef getRenderSettings();
	SceneNodeRenderSettings* getRenderSettingsPtr();
	Reference<SceneNodeCamera> getCamera();
	Reference<SceneNodeTonemapping> getTonemapping();
	Reference<SceneNodeBackgroundSettings> getBackgroundSettings();
	Reference<SceneNodeMetaData> getMetaData();

	// Makes the graph ready to render: relative file paths of cameras, meshes, materials and
	// models become absolute paths in the scene file's directory (a Windows drive path counts
	// as relative), meshes without data are loaded (a file named by several nodes once), and
	// references are bound; then the graph is marked finalised. Throws VeltraException
	// naming the file or UID at fault. A failed call leaves the graph unfinalised and the
	// meshes that failed without data, so calling again retries.
	void resolvePaths(const String& scene_path);
	bool isFinalised() const { return finalised; }

	// Zeroes the dirty flags of every changed node and empties the set; the change counter
	// keeps its value.
	void clearChangedNodes();

	// Writes the whole graph as a scene file (defined with the scene writer): serialiseToXML,
	// then SerialisedScene::write.
	void writeToXMLFile(const String& path, bool absolute_paths, WriteProgressListener* progress);
	// Makes the scene file for the path in memory, without writing anything: the caller may
	// hold the lock for this part only. Progress goes from 0 to 1 over the nodes. Throws
	// VeltraException.
	void serialiseToXML(const String& path, bool absolute_paths, WriteProgressListener* progress, SerialisedScene& out);
	// The same with absolute paths outside the scene's folder only: paths inside it are written
	// relative to the scene file.
	void serialiseToXMLRelativeInsideFolder(const String& path, WriteProgressListener* progress, SerialisedScene& out);

	Vector<String> getMaterialMaskNames();
	Vector<String> getObjectMaskNames();

	SceneNodeUIDTable& getUIDTable() { return uid_table; }
	const SceneNodeUIDTable& getUIDTable() const { return uid_table; }
	uint32_t getNextUID() const { return next_uid; }

	// Records a changed node; setDirtyFlags calls it.
	void addChangedNode(const SceneNodeRef& node);

	SceneNodeUIDTable uid_table;
	HashMap<SceneNodeRef, bool> changed_nodes;
	uint64_t change_counter;
	// Advanced by code that adds a node to a live scene, right after addNode, so that a scene
	// load running meanwhile can tell that nodes were added. Read and written under 'mutex'.
	uint64_t added_node_count;
	uint32_t next_uid;
	bool finalised; // Set by a successful resolvePaths.
	Mutex mutex;

private:
	void resetChildRange();
	SceneNode* findFirstNodeOfType(SceneNodeType type);
	void serialise(const String& path, bool absolute_paths, bool relative_inside_scene_dir, WriteProgressListener* progress, SerialisedScene& out);
};

} // namespace Veltra
