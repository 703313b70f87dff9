/*
 * Keeps a material in the scene graph and carries scene passes through to it. Reading leaves only
 * scatter UIDs; the binding visit looks these up through the root and fills scatter_nodes, which
 * XML output and the dependency queries then use. Work on the material's own data is handed to the
 * material when there is one, and its visit can lead back into this node type through nested
 * materials. updateNodeReferences swaps the references held inside the material for another
 * table's nodes with the same UIDs.
 */
#include "sdk/SceneNodeMaterial.h"

#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

namespace
{

// Reference loops between materials (a blend of itself, say) end here instead of recursing forever.
const int32_t MAX_TRAVERSAL_DEPTH = 100;

String uidText(SceneNodeUID uid) { return SceneNodeUID::toString(uid); }

// Replaces ref by the table's node for its UID when that node has the required type.
void rebind(SceneNodeRef& ref, SceneNodeUIDTable& uid_table, SceneNodeType required_type)
{
	if(ref.isNull())
		return;
	// A UID that is missing from the table, or that belongs to a node of another type, leaves the
	// reference as it was, so a material slot cannot end up holding a medium.
	SceneNodeUIDTable::iterator it = uid_table.find(ref->getUID());
	if(it != uid_table.end() && it->second.nonNull() && it->second->getNodeType() == required_type)
		ref = it->second;
}

} // namespace


SceneNodeMaterial::SceneNodeMaterial()
	: SceneNode(SceneNodeType_Material)
{
	material = new DiffuseMaterial();
	material->name = "Material";
}


SceneNodeMaterial::SceneNodeMaterial(const MaterialRef& material_)
	: SceneNode(SceneNodeType_Material), material(material_)
{}


SceneNodeMaterial::~SceneNodeMaterial() {}


void SceneNodeMaterial::setName(const String& new_name)
{
	if(material.nonNull())
		material->name = new_name;
}


String SceneNodeMaterial::getName() const
{
	return material.nonNull() ? material->name : name;
}


SceneNodeRef SceneNodeMaterial::clone()
{
	Reference<SceneNodeMaterial> copy = new SceneNodeMaterial();
	copyIdentityTo(*copy);
	return copy;
}


void SceneNodeMaterial::updateNodeReferences(SceneNodeUIDTable& uid_table)
{
	if(material.isNull())
		return;
	// The type value decides which class the pointer is cast to, so the two must agree; a
	// static_cast to the wrong class is undefined behaviour. Only references held directly by this
	// material are switched, not those further down a chain of blends.
	switch(material->getType())
	{
	case Material::MaterialType_Blend:
	{
		BlendMaterial* blend = static_cast<BlendMaterial*>(material.getPointer());
		rebind(blend->a_mat, uid_table, SceneNodeType_Material);
		rebind(blend->b_mat, uid_table, SceneNodeType_Material);
		break;
	}
	case Material::MaterialType_DiffuseTransmitter:
		rebind(static_cast<DiffuseTransmitter*>(material.getPointer())->internal_medium, uid_table, SceneNodeType_Medium);
		break;
	case Material::MaterialType_Specular:
		rebind(static_cast<SpecularMaterial*>(material.getPointer())->internal_medium, uid_table, SceneNodeType_Medium);
		break;
	case Material::MaterialType_GlossyTransparent:
		rebind(static_cast<GlossyTransparent*>(material.getPointer())->internal_medium, uid_table, SceneNodeType_Medium);
		break;
	default:
		break;
	}
}


void SceneNodeMaterial::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "material");
	if(context.write_uids)
		XMLWriteUtils::writeUID(stream, depth + 1, "uid", uid);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "name", getName());
	if(material.nonNull())
		material->writeXML(stream, depth, context);
	for(const SceneNodeRef& scatter : scatter_nodes)
	{
		XMLElementScope scatter_scope(stream, depth + 1, "scatter_uids");
		XMLWriteUtils::writeUID(stream, depth + 2, "uid", scatter->getUID());
	}
}


void SceneNodeMaterial::visit(SceneNodeVisitContext& context)
{
	// Each nested material visit adds one level and takes it off again at the end. With a count
	// starting at 0, level 100 still passes and level 101 throws.
	context.depth++;
	if(context.depth > MAX_TRAVERSAL_DEPTH)
		throw VeltraException("While traversing scene, exceeded maximum traversal depth, possible reference loop found. (at node UID " +
			uidText(uid) + ", name '" + getName() + "')");

	// The stored scatter UIDs have to move together with the node's own UID, or a later lookup
	// would search for the old numbers.
	if(context.kind == SceneNodeVisitContext::Kind_UIDOffset)
	{
		context.offsetUID(uid);
		for(size_t i = 0; i < scatter_uids.size(); ++i)
			context.offsetUID(scatter_uids[i]);
	}

	if(context.kind == SceneNodeVisitContext::Kind_BindReferences)
	{
		for(size_t i = 0; i < scatter_uids.size(); ++i)
		{
			SceneNodeRoot* root = getRoot();
			if(!root)
				throw VeltraException("While binding scatter node: root node was NULL");
			SceneNode* node = root->getNodeForUID(scatter_uids[i]);
			if(!node)
				throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) +
					":  Failed to find scatter node for UID " + uidText(scatter_uids[i]));
			if(node->getNodeType() != SceneNodeType_Scatter)
				throw VeltraException("Referenced node did not have type SceneNodeScatter");
			// Gives the scatter node its link back to this material. The cast to a signed value
			// keeps the bits: UID 4294967295 is stored as -1.
			static_cast<SceneNodeScatter*>(node)->material_uid = (int32_t)uid.value();

			// Binding runs again after node updates; a node bound before is not listed twice.
			bool already_bound = false;
			for(const SceneNodeRef& bound : scatter_nodes)
				already_bound = already_bound || bound.getPointer() == node;
			if(!already_bound)
				scatter_nodes.push_back(SceneNodeRef(node));
		}
	}

	if(material.nonNull())
	{
		try
		{
			material->visit(context, *this);
		}
		catch(VeltraException& e)
		{
			// With nested materials each level puts its own prefix in front as the exception
			// passes outward, so the message reads as a path from the outer node to the failing
			// one.
			throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) + ": " + e.what());
		}
	}

	context.depth--;
}


uint32_t SceneNodeMaterial::getNodeMaxLayerIndex() const
{
	return material.nonNull() ? material->getMaxLayerIndex() : 0;
}


void SceneNodeMaterial::addMaterialMaskNames(SceneNodeNameTable& names)
{
	// The new name's number is the table's size before the insert: with two names present the
	// third gets 2. A name already there keeps its number, so materials with the same mask share
	// one entry.
	if(material.nonNull() && !material->mask_name.empty() && !names.contains(material->mask_name))
		names.insert(material->mask_name, (int)names.size());
}


bool SceneNodeMaterial::dependsOnNode(const SceneNode* node) const
{
	return material.nonNull() && material->dependsOnNode(node);
}


Vector<SceneNodeUID> SceneNodeMaterial::getDependencyUIDs() const
{
	// These are listed even before binding; the scatter nodes' own dependencies join only once
	// scatter_nodes is filled.
	Vector<SceneNodeUID> out = scatter_uids;
	for(const SceneNodeRef& scatter : scatter_nodes)
		out.append(scatter->getDependencyUIDs());
	if(material.nonNull())
		out.append(material->getDependencyUIDs(false));
	return out;
}


Vector<SceneNodeRef> SceneNodeMaterial::getDependencies() const
{
	Vector<SceneNodeRef> out;
	for(const SceneNodeRef& scatter : scatter_nodes)
		out.append(scatter->getDependencies());
	for(const SceneNodeRef& scatter : scatter_nodes)
		out.push_back(scatter);
	if(material.nonNull())
		out.append(material->getDependencies());
	return out;
}

bool isEmittingMaterialNode(const SceneNode* node)
{
	if(!node || node->getNodeType() != SceneNodeType_Material)
		return false;
	const MaterialRef& material = static_cast<const SceneNodeMaterial*>(node)->material;
	return material.nonNull() && material->emits();
}

} // namespace Veltra
