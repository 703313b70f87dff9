/*
 * Writes, copies and binds a sphere whose one link to another node is its material, held as the
 * UID that was read and as a reference filled in by the binding visit. Code that needs the
 * material's UID asks getMaterialUID, which prefers the bound node, while the checks by node see
 * only the bound reference. When a material is replaced in the graph, updateNodeReferences swaps
 * the reference and leaves the stored UID alone.
 */
#include "sdk/SceneNodeSphere.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeSphere::SceneNodeSphere()
:	SceneNode(SceneNodeType_Sphere),
	radius(1.0)
{
	name = "Sphere";
}


SceneNodeSphere::~SceneNodeSphere() {}


SceneNodeUID SceneNodeSphere::getMaterialUID() const
{
	return material.nonNull() ? material->getUID() : material_uid;
}


SceneNodeRef SceneNodeSphere::clone()
{
	Reference<SceneNodeSphere> copy = new SceneNodeSphere();
	copyIdentityTo(*copy);
	copy->keyframes = keyframes;
	copy->radius = radius;
	copy->material = material;
	copy->material_uid = material_uid;
	return copy;
}


void SceneNodeSphere::updateNodeReferences(SceneNodeUIDTable& uid_table)
{
	// An unbound sphere has nothing to swap; the binding visit will look its UID up in the root.
	if(material.isNull())
		return;
	SceneNodeUIDTable::iterator it = uid_table.find(material->getUID());
	// A missing, null or non-material entry leaves the current material in place.
	if(it != uid_table.end() && it->second.nonNull() && it->second->getNodeType() == SceneNodeType_Material)
		material = it->second;
}


void SceneNodeSphere::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "sphere");
	writeUIDAndName(stream, depth + 1);
	XMLWriteUtils::writeDouble(stream, depth + 1, "radius", radius);
	XMLWriteUtils::writeUID(stream, depth + 1, "material_uid", getMaterialUID());
	for(const KeyFrame& k : keyframes)
		k.writeXML(stream, depth + 1);
}


void SceneNodeSphere::visit(SceneNodeVisitContext& context)
{
	switch(context.kind)
	{
	case SceneNodeVisitContext::Kind_BindReferences:
		// A sphere without a material stays unbound; the scene loader reports it.
		if(material.isNull() && material_uid.valid())
		{
			SceneNodeRoot* root = getRoot();
			if(!root)
				throw VeltraException("While binding the material of sphere '" + getName() + "': root node was NULL");
			try
			{
				material = root->getMaterialNodeForUID(material_uid);
			}
			catch(VeltraException& e)
			{
				// For UID 99 the text starts "Failed to find material node with UID 99: the
				// sphere", so the message names both ends of the broken link.
				throw VeltraException(std::string(e.what()) + ": the sphere '" + getName().str() + "' refers to it in its <material_uid>; give it the <uid> of "
					"a <material> of the scene");
			}
		}
		break;
	case SceneNodeVisitContext::Kind_UIDOffset:
		context.offsetUID(uid);
		context.offsetUID(material_uid);
		break;
	default:
		break;
	}
}


bool SceneNodeSphere::dependsOnNode(const SceneNode* node) const
{
	// Without the null test, a null argument would match every sphere whose material is unbound.
	return node && material.getPointer() == node;
}


Vector<SceneNodeUID> SceneNodeSphere::getDependencyUIDs() const
{
	Vector<SceneNodeUID> out;
	if(getMaterialUID().valid())
		out.push_back(getMaterialUID());
	return out;
}


Vector<SceneNodeRef> SceneNodeSphere::getDependencies() const
{
	Vector<SceneNodeRef> out;
	if(material.nonNull())
		out.push_back(material);
	return out;
}

} // namespace Veltra
