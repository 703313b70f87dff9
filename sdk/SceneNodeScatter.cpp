/*
 * Writes, binds, renumbers and reports the links of a scatter node. Each link is held twice: as
 * the UID that was read, and as a node reference that stays null until the binding visit fills it
 * in from the root. The UID getters prefer the bound node, so writing and listing dependencies by
 * UID work before and after binding, while the listing by reference gives only what is bound. The
 * node must be registered with a root before it is bound.
 */
#include "sdk/SceneNodeScatter.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

namespace
{

// The bound node wins because its UID may have changed since the stored one was read: with 5
// stored and a bound node now numbered 105, the result is 105. Without a bound node the stored UID
// comes back as it is, unassigned or not.
SceneNodeUID boundOrStored(const SceneNodeRef& node, SceneNodeUID stored)
{
	return node.nonNull() ? node->getUID() : stored;
}

} // namespace


SceneNodeUID ScatterObjectGroup::getPrototypeObjectUID() const
{
	return boundOrStored(prototype_object, prototype_object_uid);
}

SceneNodeUID ScatterObjectGroup::getGeometryUID() const
{
	return boundOrStored(geometry, geometry_uid);
}

SceneNodeUID ScatterObjectGroup::getMaterialUID(size_t i) const
{
	// An index past the bound materials, or a null entry among them, falls back to the stored UID.
	// An index past both lists gives an unassigned UID instead of reading out of range.
	if(i < materials.size() && materials[i].nonNull())
		return materials[i]->getUID();
	return i < material_uids.size() ? material_uids[i] : SceneNodeUID();
}


SceneNodeScatter::SceneNodeScatter()
:	SceneNode(SceneNodeType_Scatter),
	density(1.0),
	seed(1),
	view_culling(false),
	orient_normal(true),
	scale_std_dev(0),
	height_std_dev(0),
	evenness(0),
	z_offset(0),
	material_uid(-1)
{
	name = "Scatter";
}

SceneNodeScatter::~SceneNodeScatter() {}


SceneNodeRef SceneNodeScatter::clone()
{
	return SceneNodeRef();
}


SceneNodeUID SceneNodeScatter::getTargetObjectUID() const
{
	return boundOrStored(target_object, target_object_uid);
}


void SceneNodeScatter::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "scatter");
	writeUIDAndName(stream, depth + 1);
	XMLWriteUtils::writeUID(stream, depth + 1, "target_object_uid", getTargetObjectUID());
	XMLWriteUtils::writeDouble(stream, depth + 1, "density", density);
	XMLWriteUtils::writeInt(stream, depth + 1, "seed", seed);
	XMLWriteUtils::writeBool(stream, depth + 1, "view_culling", view_culling);
	XMLWriteUtils::writeBool(stream, depth + 1, "orient_normal", orient_normal);
	XMLWriteUtils::writeDouble(stream, depth + 1, "scale_std_dev", scale_std_dev);
	XMLWriteUtils::writeDouble(stream, depth + 1, "height_std_dev", height_std_dev);
	XMLWriteUtils::writeDouble(stream, depth + 1, "evenness", evenness);
	XMLWriteUtils::writeDouble(stream, depth + 1, "z_offset", z_offset);

	for(const ScatterObjectGroup& g : proto_object_groups)
	{
		XMLElementScope group_scope(stream, depth + 1, "proto_object_group");
		// A group naming both a model and geometry is a prototype group: that is what is placed.
		if(g.isPrototypeGroup())
			XMLWriteUtils::writeUID(stream, depth + 2, "prototype_object_uid", g.getPrototypeObjectUID());
		else
		{
			XMLWriteUtils::writeUID(stream, depth + 2, "geometry_uid", g.getGeometryUID());
			// Closes at the end of this block, so the weight and transform land beside the
			// materials element and not inside it.
			XMLElementScope materials_scope(stream, depth + 2, "materials");
			for(size_t i = 0; i < g.numMaterials(); ++i)
				XMLWriteUtils::writeUID(stream, depth + 3, "uid", g.getMaterialUID(i));
		}
		XMLWriteUtils::writeDouble(stream, depth + 2, "weight", g.weight);
		if(g.transform.nonNull())
		{
			XMLElementScope transform_scope(stream, depth + 2, "transform");
			g.transform->writeXML(stream, depth + 3);
		}
	}

	if(shader.nonNull())
	{
		XMLElementScope shader_scope(stream, depth + 1, "shader");
		shader->writeXML(stream, depth + 2, context);
	}
}


void SceneNodeScatter::visit(SceneNodeVisitContext& context)
{
	switch(context.kind)
	{
	case SceneNodeVisitContext::Kind_BindReferences:
	{
		SceneNodeRoot* root = getRoot();
		if(!root)
			throw VeltraException("While binding scatter '" + getName() + "': root node was NULL");
		// Looks a node up; an unassigned UID binds nothing (the scene loader warns about it).
		auto bind = [&](SceneNodeRef& ref, SceneNodeUID node_uid, const char* what)
		{
			// Links that are already bound are skipped, so a second pass after a failure goes on
			// with those still missing.
			if(ref.nonNull() || !node_uid.valid())
				return;
			SceneNode* node = root->getNodeForUID(node_uid);
			if(!node)
				throw VeltraException("While processing scatter '" + getName() + "', UID " + SceneNodeUID::toString(uid) +
					":  Failed to find " + what + " for UID " + SceneNodeUID::toString(node_uid));
			ref = SceneNodeRef(node);
		};
		bind(target_object, target_object_uid, "target object");
		for(ScatterObjectGroup& g : proto_object_groups)
		{
			bind(g.prototype_object, g.prototype_object_uid, "prototype object");
			bind(g.geometry, g.geometry_uid, "geometry");
			if(g.materials.empty())
			{
				// Filled completely or not at all, so a failed bind can be retried.
				Vector<SceneNodeRef> bound;
				// getMaterialNodeForUID throws for an unknown UID or a node of another kind, which
				// leaves the loop before the group's own list is touched.
				for(size_t i = 0; i < g.material_uids.size(); ++i)
					bound.push_back(root->getMaterialNodeForUID(g.material_uids[i]));
				g.materials = bound;
			}
		}
		break;
	}
	// The stored links must move by the same amount as the nodes they name, or a later binding
	// would look up the old numbers.
	case SceneNodeVisitContext::Kind_UIDOffset:
		context.offsetUID(uid);
		context.offsetUID(target_object_uid);
		context.offsetUID(material_uid);
		for(ScatterObjectGroup& g : proto_object_groups)
		{
			context.offsetUID(g.prototype_object_uid);
			context.offsetUID(g.geometry_uid);
			for(size_t i = 0; i < g.material_uids.size(); ++i)
				context.offsetUID(g.material_uids[i]);
		}
		break;
	default:
		break;
	}
}


// Nothing removes duplicates: a material used by two groups is listed twice. Unassigned links are
// left out.
Vector<SceneNodeUID> SceneNodeScatter::getDependencyUIDs() const
{
	Vector<SceneNodeUID> out;
	auto add = [&](SceneNodeUID u) { if(u.valid()) out.push_back(u); };
	add(getTargetObjectUID());
	for(const ScatterObjectGroup& g : proto_object_groups)
	{
		add(g.getPrototypeObjectUID());
		add(g.getGeometryUID());
		for(size_t i = 0; i < g.numMaterials(); ++i)
			add(g.getMaterialUID(i));
	}
	return out;
}


Vector<SceneNodeRef> SceneNodeScatter::getDependencies() const
{
	Vector<SceneNodeRef> out;
	auto add = [&](const SceneNodeRef& n) { if(n.nonNull()) out.push_back(n); };
	add(target_object);
	for(const ScatterObjectGroup& g : proto_object_groups)
	{
		add(g.prototype_object);
		add(g.geometry);
		for(const SceneNodeRef& m : g.materials)
			add(m);
	}
	return out;
}

} // namespace Veltra
