/*
 * Stores a cutting plane with a list of object UIDs, and copies, writes, renumbers and compares
 * it. The listed objects are kept as UIDs and are not turned into node references here, so the
 * UID-offset visit is the one visit that changes the node.
 */
#include "sdk/SceneNodeSectionPlane.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeSectionPlane::SceneNodeSectionPlane()
:	SceneNode(SceneNodeType_SectionPlane),
	enabled(true),
	cull_geometry(true),
	object_list_type(ObjectListType_Exclude)
{
	name = "Section Plane";
	for(int i = 0; i < 3; ++i)
	{
		point[i] = 0;
		// Gives (1, 0, 0), a plane through the origin facing +x. With the empty exclude list it
		// starts with, it applies to every object.
		normal[i] = i == 0 ? 1 : 0;
	}
}


SceneNodeSectionPlane::~SceneNodeSectionPlane() {}


SceneNodeRef SceneNodeSectionPlane::clone()
{
	Reference<SceneNodeSectionPlane> copy = new SceneNodeSectionPlane();
	copyIdentityTo(*copy);
	for(int i = 0; i < 3; ++i)
	{
		copy->point[i] = point[i];
		copy->normal[i] = normal[i];
	}
	copy->enabled = enabled;
	copy->cull_geometry = cull_geometry;
	copy->object_list_type = object_list_type;
	copy->object_list = object_list;
	return copy;
}


void SceneNodeSectionPlane::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "section_plane");
	writeUIDAndName(stream, depth + 1);
	XMLWriteUtils::writeVec3(stream, depth + 1, "point", point);
	XMLWriteUtils::writeVec3(stream, depth + 1, "normal", normal);
	XMLWriteUtils::writeBool(stream, depth + 1, "enabled", enabled);
	XMLWriteUtils::writeBool(stream, depth + 1, "cull_geometry", cull_geometry);
	// Any value other than the include one is written as exclude.
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "object_list_type", object_list_type == ObjectListType_Include ? "include" : "exclude");
	// Declared after the outer scope, so it is destroyed first and its closing tag comes before
	// that of section_plane.
	XMLElementScope list_scope(stream, depth + 1, "object_list");
	for(size_t i = 0; i < object_list.size(); ++i)
		XMLWriteUtils::writeUID(stream, depth + 2, "uid", object_list[i]);
}


void SceneNodeSectionPlane::visit(SceneNodeVisitContext& context)
{
	if(context.kind != SceneNodeVisitContext::Kind_UIDOffset)
		return;
	context.offsetUID(uid);
	for(size_t i = 0; i < object_list.size(); ++i)
		context.offsetUID(object_list[i]);
}


bool SceneNodeSectionPlane::isEqual(const SceneNode& other_node) const
{
	// The type test must come before the cast below, which does no check of its own.
	if(!SceneNode::isEqual(other_node) || other_node.getNodeType() != SceneNodeType_SectionPlane)
		return false;
	const SceneNodeSectionPlane& o = static_cast<const SceneNodeSectionPlane&>(other_node);
	for(int i = 0; i < 3; ++i)
		if(point[i] != o.point[i] || normal[i] != o.normal[i])
			return false;
	return enabled == o.enabled && cull_geometry == o.cull_geometry && object_list_type == o.object_list_type &&
		object_list == o.object_list;
}

} // namespace Veltra
