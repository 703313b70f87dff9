/*
 * Keeps a scene as a flat set of nodes under one root and answers tree-style queries over it. The
 * root's addNode gives a node its back pointer and UID, lets it check itself in onAddedToRoot,
 * stores it in the UID table and then registers what it depends on. The child range is a pair of
 * iterators into that table, so walks such as traverse and dependsOn reach registered nodes when
 * started at the root. Edits pass through setDirtyFlags, which climbs to the root and records the
 * node in changed_nodes until clearChangedNodes empties that set.
 */
#include "sdk/SceneNode.h"

#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/OStream.h"
#include "core/StringUtils.h"

#include <algorithm>

namespace Veltra
{

String SceneNodeUID::toString(SceneNodeUID uid)
{
	return String(StringUtils::uint32ToDecimal(uid.value()));
}


SceneNode::SceneNode(SceneNodeType type)
:	root(nullptr),
	dirty_flags(0),
	node_type(type)
{}

SceneNode::~SceneNode()
{}

void SceneNode::setName(const String& name_)
{
	name = name_;
}

String SceneNode::getName() const
{
	return name;
}

bool SceneNode::isSameNode(const SceneNode* other) const
{
	return other == this;
}

void SceneNode::updateNodeReferences(SceneNodeUIDTable& uid_table)
{}

// The caller owns the returned context and gives it back through destroyVisitContext, which
// deletes what is allocated here with new. An override of one needs a matching override of the
// other.
SceneNodeVisitContext* SceneNode::createVisitContext(int kind, const String& scene_path, const String& scene_dir)
{
	SceneNodeVisitContext* context = new SceneNodeVisitContext(kind);
	context->scene_path = scene_path;
	context->scene_dir = scene_dir;
	return context;
}

void SceneNode::destroyVisitContext(SceneNodeVisitContext* context)
{
	delete context;
}

uint32_t SceneNode::getNodeMaxLayerIndex() const
{
	return 0;
}

void SceneNode::addMaterialMaskNames(SceneNodeNameTable& names)
{}

void SceneNode::addObjectMaskNames(SceneNodeNameTable& names)
{}

bool SceneNode::dependsOnNode(const SceneNode* node) const
{
	return false;
}

Vector<SceneNodeUID> SceneNode::getDependencyUIDs() const
{
	return Vector<SceneNodeUID>();
}

Vector<SceneNodeRef> SceneNode::getDependencies() const
{
	return Vector<SceneNodeRef>();
}

// Overrides such as the camera's call this first and then compare their own fields. The name comes
// from the virtual getName, so a kind that overrides it is compared by the name it reports.
bool SceneNode::isEqual(const SceneNode& other) const
{
	return uid == other.uid && getName() == other.getName();
}

// The walk stops at the first node without a root pointer. An unregistered node that is not a root
// stops at itself and gives null. Const is cast away because callers change the root through the
// result, as setDirtyFlags does.
SceneNodeRoot* SceneNode::getRoot() const
{
	const SceneNode* n = this;
	while(n->root)
		n = n->root;
	return n->node_type == SceneNodeType_Root ? static_cast<SceneNodeRoot*>(const_cast<SceneNode*>(n)) : nullptr;
}

// The flags replace the old ones and are not merged: setting 32 on a node that holds 2 leaves 32,
// so a caller that wants both passes 34. Zero is stored without a record and does not take the
// node out of the changed set.
void SceneNode::setDirtyFlags(uint32_t flags)
{
	dirty_flags = flags;
	if(flags == 0)
		return;
	SceneNodeRoot* scene_root = getRoot();
	if(!scene_root)
		return;
	// The set holds a counted reference, so a removed node stays alive until the set is cleared.
	scene_root->addChangedNode(SceneNodeRef(this));
	scene_root->change_counter++;
}

String SceneNode::getTypeName(uint32_t type)
{
	switch(type)
	{
	case SceneNodeType_Root: return "Root";
	case SceneNodeType_Camera: return "Camera";
	case SceneNodeType_RenderSettings: return "Render Settings";
	case SceneNodeType_Material: return "Material";
	case SceneNodeType_Mesh: return "Mesh";
	case SceneNodeType_Model: return "Object";
	case SceneNodeType_Sphere: return "Sphere";
	case SceneNodeType_Medium: return "Medium";
	case SceneNodeType_Tonemapping: return "Tone Mapping";
	case SceneNodeType_RectangleLight: return "Rectangle Light";
	case SceneNodeType_BackgroundSettings: return "Background Settings";
	case SceneNodeType_MetaData: return "Metadata";
	case SceneNodeType_ParametricSurface: return "Parametric Surface";
	case SceneNodeType_DisplacedQuad: return "Displaced Quad";
	case SceneNodeType_Scatter: return "Scatter";
	case SceneNodeType_SectionPlane: return "Section Plane";
	default: return "Unknown type";
	}
}

void SceneNode::traverse(SceneNodeVisitContext& context)
{
	visit(context);
	for(ChildIterator it = child_begin; it != child_end; ++it)
		it->second->traverse(context);
}

// Called on the root, this gives the highest index in the scene: nodes answering 0, 2 and 1 give
// 2.
uint32_t SceneNode::getMaxLayerIndex() const
{
	uint32_t max_index = getNodeMaxLayerIndex();
	for(ChildIterator it = child_begin; it != child_end; ++it)
		max_index = std::max(max_index, it->second->getMaxLayerIndex());
	return max_index;
}

bool SceneNode::dependsOn(const SceneNode* node) const
{
	if(dependsOnNode(node))
		return true;
	for(ChildIterator it = child_begin; it != child_end; ++it)
		if(it->second->dependsOn(node))
			return true;
	return false;
}

bool SceneNode::isEqualRecursive(const SceneNode& other) const
{
	if(!isEqual(other))
		return false;
	ChildIterator a = child_begin;
	ChildIterator b = other.child_begin;
	// Children are paired by their position in table order, not looked up by UID.
	for(; a != child_end && b != other.child_end; ++a, ++b)
	{
		const SceneNode& ca = *a->second;
		const SceneNode& cb = *b->second;
		if(ca.node_type != cb.node_type || !ca.isEqualRecursive(cb))
			return false;
	}
	// The loop ends with the shorter range, so both must be used up: 3 children against 4 give
	// false even when the first 3 pairs match.
	return a == child_end && b == other.child_end;
}

void SceneNode::collectNodesOfTypes(const String& filter, Vector<SceneNode*>& result, const Vector<uint32_t>& types)
{
	if(std::find(types.begin(), types.end(), (uint32_t)node_type) != types.end())
	{
		// Only the letters A to Z are lowered, and filter is used as given: "cam" finds "Camera"
		// but "Cam" does not, so callers pass it in lower case.
		std::string lower = getName().toStdString();
		for(char& c : lower)
			if(c >= 'A' && c <= 'Z')
				c = (char)(c - 'A' + 'a');
		if(lower.find(filter.str()) != std::string::npos)
			result.push_back(this);
	}
	for(ChildIterator it = child_begin; it != child_end; ++it)
	{
		it->second->collectNodesOfTypes(filter, result, types);
		// The limit counts everything in result, including entries the caller had there before the
		// call.
		if(result.size() >= 64)
			return;
	}
}

void SceneNode::writeUIDAndName(OStream& stream, uint32_t depth) const
{
	XMLWriteUtils::writeUID(stream, depth, "uid", uid);
	XMLWriteUtils::writeCDATAString(stream, depth, "name", getName());
}

// A fresh copy has no root yet, so setDirtyFlags only stores the flags: cloning touches neither
// the changed set nor the change counter of the scene the original belongs to.
void SceneNode::copyIdentityTo(SceneNode& copy) const
{
	copy.uid = uid;
	copy.setName(getName());
	copy.setDirtyFlags(dirty_flags);
}

void SceneNode::applyUIDOffset(const SceneNodeVisitContext& context)
{
	if(context.kind == SceneNodeVisitContext::Kind_UIDOffset)
		context.offsetUID(uid);
}


//----------------------------------------------------------------------------------------
// SceneNodeRoot
//----------------------------------------------------------------------------------------

SceneNodeRoot::SceneNodeRoot()
:	SceneNode(SceneNodeType_Root),
	change_counter(0),
	added_node_count(0),
	next_uid(1),
	finalised(false)
{
	// Zero is the root's own UID. Since next_uid starts at 1, the first node without a UID gets 1
	// and numbering does not collide with the root.
	uid = SceneNodeUID(0);
}

// Clearing the back pointers matters for nodes that outlive the scene: getRoot on them then gives
// null and does not follow a pointer to a destroyed root.
SceneNodeRoot::~SceneNodeRoot()
{
	// Registered nodes point back at this root without holding it.
	for(auto& entry : uid_table)
		if(entry.second.nonNull() && entry.second->root == this)
			entry.second->root = nullptr;
}

SceneNodeRef SceneNodeRoot::clone()
{
	return SceneNodeRef();
}

void SceneNodeRoot::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{}

void SceneNodeRoot::visit(SceneNodeVisitContext& context)
{}

// The child range is a cached pair of table iterators, so it must be taken again after entries are
// inserted or erased, before anything walks the children.
void SceneNodeRoot::resetChildRange()
{
	child_begin = uid_table.begin();
	child_end = uid_table.end();
}

void SceneNodeRoot::addNode(const SceneNodeRef& node)
{
	// A root in its own table would hold a counted reference to itself and, as its own child, make
	// traverse recurse without end.
	if(node.isNull() || node.getPointer() == this)
		return;
	if(node->uid.valid() && uid_table.contains(node->uid))
		return;

	// onAddedToRoot runs after the root pointer, UID and counter have changed and may throw, so
	// their earlier values are kept for the catch block.
	const SceneNodeUID old_uid = node->uid;
	const uint32_t old_next_uid = next_uid;
	SceneNode* const old_root = node->root;

	node->root = this;
	// Numbering stays above the UIDs that nodes bring along. With next_uid at 3, a node without a
	// UID gets 3 and the counter moves to 4; a node that arrives with UID 7 keeps it and moves the
	// counter to 8.
	if(!node->uid.valid())
		node->uid = SceneNodeUID(next_uid++);
	else if(node->uid.value() >= next_uid)
		next_uid = node->uid.value() + 1;
	// Set directly because setDirtyFlags would record the node as changed before onAddedToRoot has
	// accepted it.
	node->dirty_flags |= SceneNodeDirtyFlag_Changed;

	try
	{
		node->onAddedToRoot();
	}
	catch(...)
	{
		// Leave the node as it was, so a failed registration leaves no half-registered node.
		node->root = old_root;
		node->uid = old_uid;
		next_uid = old_next_uid;
		throw;
	}

	// The node is stored before its dependencies are followed. Two nodes that depend on each other
	// therefore end the recursion: the second visit finds the UID in the table and returns.
	uid_table.insert(node->uid, node);
	addChangedNode(node);
	resetChildRange();

	const Vector<SceneNodeRef> dependencies = node->getDependencies();
	for(size_t i = 0; i < dependencies.size(); ++i)
		addNode(dependencies[i]);
}

void SceneNodeRoot::removeNode(SceneNode* node)
{
	if(!node)
		return;
	// Recorded as changed, so that the next update tells the renderer the node went.
	node->setDirtyFlags(SceneNodeDirtyFlag_Removed);
	SceneNodeUIDTable::iterator it = uid_table.find(node->uid);
	if(it != uid_table.end())
	{
		// Hold the node while its entry goes, in case the table held the last reference.
		const SceneNodeRef keep = it->second;
		uid_table.erase(node->uid);
	}
	// The child range must not keep a position of the erased entry.
	resetChildRange();
}

// Despite the name, this leaves the finalised flag as it is; only the table and the references
// between nodes change.
void SceneNodeRoot::finalise(const Vector<SceneNodeRef>& nodes)
{
	bool replaced = false;
	for(size_t i = 0; i < nodes.size(); ++i)
	{
		const SceneNodeRef& node = nodes[i];
		if(node.isNull() || node.getPointer() == this)
			continue;
		// A node without an assigned UID cannot match an entry, so it goes to addNode, which
		// numbers it.
		SceneNodeUIDTable::iterator it = node->uid.valid() ? uid_table.find(node->uid) : uid_table.end();
		if(it == uid_table.end())
		{
			addNode(node);
			continue;
		}
		if(it->second.getPointer() == node.getPointer())
			continue;

		SceneNode* const old_root = node->root;
		node->root = this;
		try
		{
			node->onAddedToRoot();
		}
		catch(...)
		{
			node->root = old_root; // the registered node stays
			throw;
		}
		uid_table.insert(node->uid, node);
		replaced = true;
	}
	// Rebinding waits until the whole batch is in the table, because a node may refer to one that
	// comes later in the batch. It covers all entries, since unchanged nodes may still refer to a
	// replaced one, and is skipped when nothing was replaced.
	if(replaced)
		for(auto& entry : uid_table)
			if(entry.second.nonNull())
				entry.second->updateNodeReferences(uid_table);
	resetChildRange();
}

SceneNode* SceneNodeRoot::getNodeForUID(SceneNodeUID node_uid)
{
	// The root is not in its own table, because addNode refuses it, so its UID is answered here.
	if(node_uid == uid)
		return this;
	SceneNodeUIDTable::iterator it = uid_table.find(node_uid);
	return it == uid_table.end() ? nullptr : it->second.getPointer();
}

SceneNode* SceneNodeRoot::getMaterialNodeForUID(SceneNodeUID node_uid)
{
	SceneNode* node = getNodeForUID(node_uid);
	if(!node)
		throw VeltraException("Failed to find material node with UID " + SceneNodeUID::toString(node_uid));
	if(node->node_type != SceneNodeType_Material)
		throw VeltraException("Node with UID " + SceneNodeUID::toString(node_uid) + " was not a material node.");
	return node;
}

SceneNode* SceneNodeRoot::getMediumNodeForUID(SceneNodeUID node_uid)
{
	SceneNode* node = getNodeForUID(node_uid);
	if(!node)
		throw VeltraException("Failed to find medium node with UID " + SceneNodeUID::toString(node_uid));
	if(node->node_type != SceneNodeType_Medium)
		throw VeltraException("Node with UID " + SceneNodeUID::toString(node_uid) + " was not a medium node.");
	return node;
}

// A linear scan over the table. The node_type test is what makes the static_casts in the typed
// getters below valid, and a null result stays null through them.
SceneNode* SceneNodeRoot::findFirstNodeOfType(SceneNodeType type)
{
	for(auto& entry : uid_table)
		if(entry.second.nonNull() && entry.second->node_type == type)
			return entry.second.getPointer();
	return nullptr;
}

SceneNodeRef SceneNodeRoot::getRenderSettings()
{
	return SceneNodeRef(findFirstNodeOfType(SceneNodeType_RenderSettings));
}

SceneNodeRenderSettings* SceneNodeRoot::getRenderSettingsPtr()
{
	return static_cast<SceneNodeRenderSettings*>(findFirstNodeOfType(SceneNodeType_RenderSettings));
}

Reference<SceneNodeCamera> SceneNodeRoot::getCamera()
{
	return Reference<SceneNodeCamera>(static_cast<SceneNodeCamera*>(findFirstNodeOfType(SceneNodeType_Camera)));
}

Reference<SceneNodeTonemapping> SceneNodeRoot::getTonemapping()
{
	return Reference<SceneNodeTonemapping>(static_cast<SceneNodeTonemapping*>(findFirstNodeOfType(SceneNodeType_Tonemapping)));
}

Reference<SceneNodeBackgroundSettings> SceneNodeRoot::getBackgroundSettings()
{
	return Reference<SceneNodeBackgroundSettings>(static_cast<SceneNodeBackgroundSettings*>(findFirstNodeOfType(SceneNodeType_BackgroundSettings)));
}

Reference<SceneNodeMetaData> SceneNodeRoot::getMetaData()
{
	return Reference<SceneNodeMetaData>(static_cast<SceneNodeMetaData*>(findFirstNodeOfType(SceneNodeType_MetaData)));
}

// Asks every child to add its mask names to one table, then returns the names sorted.
static Vector<String> collectMaskNames(SceneNode::ChildIterator begin, SceneNode::ChildIterator end, void (SceneNode::*add_names)(SceneNodeNameTable&))
{
	// The names are table keys, so one used by several nodes is listed once. Sorting then gives an
	// order that does not depend on the hash table.
	SceneNodeNameTable table;
	for(SceneNode::ChildIterator it = begin; it != end; ++it)
		((*it->second).*add_names)(table);

	Vector<String> names;
	names.reserve(table.size());
	for(const auto& entry : table)
		names.push_back(entry.first);
	std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return String::compare(a, b) < 0; });
	return names;
}

Vector<String> SceneNodeRoot::getMaterialMaskNames()
{
	return collectMaskNames(child_begin, child_end, &SceneNode::addMaterialMaskNames);
}

Vector<String> SceneNodeRoot::getObjectMaskNames()
{
	return collectMaskNames(child_begin, child_end, &SceneNode::addObjectMaskNames);
}

void SceneNodeRoot::addChangedNode(const SceneNodeRef& node)
{
	changed_nodes.insert(node, true);
}

void SceneNodeRoot::clearChangedNodes()
{
	// Only nodes in the set are reset. Emptying it afterwards releases its references, which may
	// be the last ones to removed nodes.
	for(auto& entry : changed_nodes)
		entry.first->dirty_flags = 0;
	changed_nodes.clear();
}

} // namespace Veltra
