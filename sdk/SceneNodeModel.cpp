/*
 * Places a geometry node in the scene with its materials, emission scales, IES profiles, rotation,
 * scale and keyframes. The binding visit turns stored UIDs and material names into counted
 * references, going from name to UID to node, and the code that needs a geometry UID prefers the
 * bound node once it is there. clone() shares geometry and materials with the original, and
 * updateNodeReferences can then move the copy to another table's nodes. For bounds,
 * buildTransformPath joins rotation, scale and keyframes into a path, and getWorldBounds carries
 * the geometry's box through it.
 */
#include "sdk/SceneNodeModel.h"

#include "sdk/OStream.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"
#include "core/TransformPath.h"

#include <limits>

namespace Veltra
{

namespace
{

String uidText(SceneNodeUID uid) { return SceneNodeUID::toString(uid); }

// A single keyframe at time 0 without rotation is written as a plain position.
bool isPlainPosition(const Vector<KeyFrame>& keyframes)
{
	return keyframes.size() == 1 && keyframes[0].time == 0 && keyframes[0].angle == 0 && keyframes[0].matrixIsIdentity();
}

// A box with both corners at the origin, the answer of getWorldBounds() when it has nothing to
// measure.
js::AABBox zeroBox() { return js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 0, 1)); }

} // namespace


SceneNodeModel::SceneNodeModel()
	: SceneNode(SceneNodeType_Model), rotation(new MatrixRotation()), scale(1.0), invisible_to_camera(false)
{
	name = "Model";
}


SceneNodeModel::~SceneNodeModel() {}


// Grows the list when needed and fills the new slots with the same material rather than null:
// index 2 on an empty list sets slots 0, 1 and 2.
void SceneNodeModel::setMaterial(size_t index, const SceneNodeRef& material)
{
	if(materials.size() <= index)
		materials.resize(index + 1, material);
	materials[index] = material;
}


// Turns a material name into a UID by way of its slot: if used_materials is {wood, glass}, "glass"
// is slot 1 and the result is the UID in slot 1 of this model. The first match wins when a name
// occurs twice. A mesh node without data has no names to search, so the call throws.
SceneNodeUID SceneNodeModel::getMaterialUIDForName(const SceneNodeMesh& mesh_node, const String& material_name) const
{
	size_t index = 0;
	bool found = false;
	if(mesh_node.mesh.nonNull())
		for(size_t i = 0; i < mesh_node.mesh->used_materials.size() && !found; ++i)
			if(mesh_node.mesh->used_materials[i] == material_name)
			{
				index = i;
				found = true;
			}
	if(!found)
		throw SceneParserExcep("Material '" + material_name + "' is not defined on mesh " + mesh_node.getName() + ".");

	// Bound materials come first. During a first binding this list can still be empty, and
	// material_uids answers instead.
	if(!materials.empty())
	{
		if(index >= materials.size() || materials[index].isNull())
			throw SceneParserExcep("No material assigned to slot " + StringUtils::toString((uint64_t)index) + " of model " + getName() + ".");
		return materials[index]->getUID();
	}
	if(!material_uids.empty())
	{
		if(index >= material_uids.size())
			throw SceneParserExcep("No material assigned to slot " + StringUtils::toString((uint64_t)index) + " of model " + getName() + ".");
		return material_uids[index];
	}
	throw SceneParserExcep("No materials assigned to model " + getName() + ".");
}


// Returns a counted reference to the material node with this UID or throws; it never returns null,
// so callers may use the result directly.
SceneNodeRef SceneNodeModel::findMaterialNode(SceneNodeRoot& root, SceneNodeUID material_uid) const
{
	SceneNodeUIDTable::iterator it = root.getUIDTable().find(material_uid);
	if(it == root.getUIDTable().end() || it->second.isNull())
		throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) +
			":  Failed to find material for UID " + uidText(material_uid));
	if(it->second->getNodeType() != SceneNodeType_Material)
		throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) + ":  Referenced node (UID " +
			uidText(material_uid) + ") did not have type SceneNodeMaterial, but instead had type " +
			SceneNode::getTypeName(it->second->getNodeType()) + ".");
	return it->second;
}


SceneNodeRef SceneNodeModel::clone()
{
	Reference<SceneNodeModel> m = new SceneNodeModel();
	copyIdentityTo(*m);
	m->geometry_uid = geometry_uid;
	m->geometry = geometry;
	m->keyframes = keyframes;
	if(rotation.nonNull())
		m->rotation = rotation->clone();
	m->scale = scale;
	// Every field is carried, so a copied model still hides from the camera and keeps its mask.
	m->invisible_to_camera = invisible_to_camera;
	m->mask_name = mask_name;
	// Binding and path rewriting write into these objects, so the copy needs its own; sharing them
	// would let one model change the other.
	for(const IESProfileRef& p : ies_profiles)
		m->ies_profiles.push_back(p->clone());
	for(const EmissionScaleRef& e : emission_scales)
		m->emission_scales.push_back(e->clone());
	m->materials = materials;
	m->material_uids = material_uids;
	return m;
}


void SceneNodeModel::updateNodeReferences(SceneNodeUIDTable& uid_table)
{
	if(geometry.nonNull())
	{
		SceneNodeUIDTable::iterator it = uid_table.find(geometry->getUID());
		if(it != uid_table.end() && it->second.nonNull())
		{
			// Only the three geometry types that binding accepts may replace the reference; for
			// another type, or a UID not in the table, the old node stays.
			const SceneNodeType type = it->second->getNodeType();
			if(type == SceneNodeType_Mesh || type == SceneNodeType_ParametricSurface || type == SceneNodeType_DisplacedQuad)
				geometry = it->second;
		}
	}
	for(size_t i = 0; i < materials.size(); ++i)
	{
		if(materials[i].isNull())
			continue;
		SceneNodeUIDTable::iterator it = uid_table.find(materials[i]->getUID());
		if(it != uid_table.end() && it->second.nonNull() && it->second->getNodeType() == SceneNodeType_Material)
			materials[i] = it->second;
	}
}


void SceneNodeModel::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "model2");
	writeUIDAndName(stream, depth + 1);
	// Before binding there is no geometry node, so the stored UID is written instead.
	XMLWriteUtils::writeUID(stream, depth + 1, "geometry_uid", geometry.nonNull() ? geometry->getUID() : geometry_uid);
	if(scale != 1.0)
		XMLWriteUtils::writeDouble(stream, depth + 1, "scale", scale);
	if(invisible_to_camera)
		XMLWriteUtils::writeBool(stream, depth + 1, "invisible_to_camera", true);
	if(rotation.nonNull() && !rotation->isIdentity())
	{
		XMLElementScope rot_scope(stream, depth + 1, "rotation");
		rotation->writeXML(stream, depth + 2);
	}
	// One keyframe at time 0 without rotation gives a single pos element; the same keyframe at
	// time 0.5 goes through KeyFrame::writeXML. With no keyframes neither form appears.
	if(isPlainPosition(keyframes))
		XMLWriteUtils::writeVec3(stream, depth + 1, "pos", keyframes[0].pos);
	else
		for(const KeyFrame& k : keyframes)
			k.writeXML(stream, depth + 1);

	{
		XMLElementScope materials_scope(stream, depth + 1, "materials");
		for(const SceneNodeRef& m : materials)
			if(m.nonNull())
				XMLWriteUtils::writeUID(stream, depth + 2, "uid", m->getUID());
	}

	for(const IESProfileRef& p : ies_profiles)
	{
		XMLElementScope ies_scope(stream, depth + 1, "ies_profile");
		// The stored UID is a signed number, so it is cast back first: -1 becomes 4294967295.
		const SceneNodeUID mat_uid = p->material.nonNull() ? p->material->getUID() : SceneNodeUID((uint32_t)p->material_uid);
		XMLWriteUtils::writeCDATAString(stream, depth + 2, "material_uid", uidText(mat_uid));
		XMLWriteUtils::writePath(stream, depth + 2, p->path, context);
	}

	for(const EmissionScaleRef& e : emission_scales)
		e->writeXML(stream, depth + 1);

	if(!mask_name.empty())
		XMLWriteUtils::writeCDATAString(stream, depth + 1, "mask_name", mask_name);
}


void SceneNodeModel::visit(SceneNodeVisitContext& context)
{
	switch(context.kind)
	{
	case SceneNodeVisitContext::Kind_BindReferences:
	{
		SceneNodeRoot* root = getRoot();
		if(!root)
			throw VeltraException("While binding geometry: root node was NULL");

		// Geometry that is already set is kept, so binding a second time does not look it up
		// again.
		if(geometry.isNull())
		{
			SceneNodeUIDTable::iterator it = root->getUIDTable().find(geometry_uid);
			if(it == root->getUIDTable().end() || it->second.isNull())
				throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) +
					":  Failed to find geometry for UID " + uidText(geometry_uid));
			const uint32_t type = it->second->getNodeType();
			if(type != SceneNodeType_Mesh && type != SceneNodeType_ParametricSurface && type != SceneNodeType_DisplacedQuad)
				throw VeltraException("While processing node '" + getName() + "', UID " + uidText(uid) + ":  Referenced node (UID=" +
					uidText(geometry_uid) + ") did not have type SceneNodeMesh or SceneNodeParametricSurface or SceneNodeDisplacedQuad, but instead had type " +
					SceneNode::getTypeName(type) + ".");
			geometry = it->second;
		}

		// Names can be resolved only against a mesh, since the slots come from its used_materials.
		// This has to run before the loops below, which find nodes by UID. -1 marks a UID not yet
		// known: for a name in slot 1 with material_uids {4, 7} and no bound materials, -1 becomes
		// 7 and the loop below binds node 7.
		if(geometry->getNodeType() == SceneNodeType_Mesh)
		{
			const SceneNodeMesh& mesh_node = static_cast<const SceneNodeMesh&>(*geometry);
			for(const EmissionScaleRef& e : emission_scales)
				if(e->material.isNull() && e->material_uid == -1)
					e->material_uid = (int32_t)getMaterialUIDForName(mesh_node, e->material_name).value();
			for(const IESProfileRef& p : ies_profiles)
				if(p->material.isNull() && p->material_uid == -1)
					p->material_uid = (int32_t)getMaterialUIDForName(mesh_node, p->material_name).value();
		}

		for(const EmissionScaleRef& e : emission_scales)
			if(e->material.isNull())
			{
				// Still -1 when the geometry is not a mesh and no UID was given, because no name
				// lookup ran.
				if(e->material_uid == -1)
					throw SceneParserExcep("Failed binding material to Emission scale in model " + getName() + ": Invalid UID.");
				e->material = findMaterialNode(*root, SceneNodeUID((uint32_t)e->material_uid)).downcast<SceneNodeMaterial>();
			}
		for(const IESProfileRef& p : ies_profiles)
			if(p->material.isNull())
			{
				if(p->material_uid == -1)
					throw SceneParserExcep("Failed binding material to IES profile in model " + getName() + ": Invalid UID.");
				p->material = findMaterialNode(*root, SceneNodeUID((uint32_t)p->material_uid)).downcast<SceneNodeMaterial>();
			}

		// A list that already has entries is left alone, including one filled by setMaterial().
		if(materials.empty())
		{
			// Filled completely or not at all, so a failed bind can be retried.
			Vector<SceneNodeRef> bound;
			for(size_t i = 0; i < material_uids.size(); ++i)
				bound.push_back(findMaterialNode(*root, material_uids[i]));
			materials = bound;
		}
		break;
	}
	case SceneNodeVisitContext::Kind_CollectPaths:
		// Several models can share one geometry node; the visited table keeps them from adding its
		// path again. The entry is made after the visit, so a visit that throws is not recorded as
		// done.
		if(geometry.nonNull() && !context.visited_geometry.contains(geometry->getUID()))
		{
			geometry->visit(context);
			context.visited_geometry.insert(geometry->getUID(), true);
		}
		for(const IESProfileRef& p : ies_profiles)
			context.dependency_paths.push_back(p->path);
		for(const SceneNodeRef& m : materials)
			if(m.nonNull())
				m->visit(context);
		break;
	case SceneNodeVisitContext::Kind_RewritePaths:
		// A mesh rewrites its own path in its own visit, so only the profiles' paths are handled
		// here.
		for(const IESProfileRef& p : ies_profiles)
			p->path = PathMapping::getNewPath(context.path_mapping, p->path);
		break;
	case SceneNodeVisitContext::Kind_Bounds:
		// An unbound model has no geometry to place: it adds nothing, not the zero box.
		if(geometry.nonNull())
			context.enlargeBounds(getWorldBounds());
		break;
	case SceneNodeVisitContext::Kind_UIDOffset:
		// The stored UIDs move together with the node's own, bound or not, because later lookups
		// go by number.
		context.offsetUID(uid);
		context.offsetUID(geometry_uid);
		for(size_t i = 0; i < material_uids.size(); ++i)
			context.offsetUID(material_uids[i]);
		for(const IESProfileRef& p : ies_profiles)
			context.offsetUID(p->material_uid);
		for(const EmissionScaleRef& e : emission_scales)
			context.offsetUID(e->material_uid);
		break;
	default:
		break;
	}
}


void SceneNodeModel::addObjectMaskNames(SceneNodeNameTable& names)
{
	// The number given is the size before the insert: in an empty table the first name gets 0 and
	// the next new one 1. A repeated mask name keeps its number.
	if(!mask_name.empty() && !names.contains(mask_name))
		names.insert(mask_name, (int)names.size());
}


Vector<SceneNodeUID> SceneNodeModel::getDependencyUIDs() const
{
	Vector<SceneNodeUID> out;
	out.push_back(geometry.nonNull() ? geometry->getUID() : geometry_uid);
	// What the materials depend on comes before the materials themselves. Nothing removes
	// duplicates here: a material used in two slots is listed twice.
	for(const SceneNodeRef& m : materials)
		if(m.nonNull())
			out.append(m->getDependencyUIDs());
	for(const SceneNodeRef& m : materials)
		if(m.nonNull())
			out.push_back(m->getUID());
	return out;
}


Vector<SceneNodeRef> SceneNodeModel::getDependencies() const
{
	Vector<SceneNodeRef> out;
	if(geometry.nonNull())
		out.push_back(geometry);
	for(const SceneNodeRef& m : materials)
		if(m.nonNull())
			out.append(m->getDependencies());
	for(const SceneNodeRef& m : materials)
		if(m.nonNull())
			out.push_back(m);
	return out;
}


bool SceneNodeModel::isEqual(const SceneNode& other_node) const
{
	if(!SceneNode::isEqual(other_node) || other_node.getNodeType() != SceneNodeType_Model)
		return false;
	const SceneNodeModel& other = static_cast<const SceneNodeModel&>(other_node);

	// Once this check passes, both are null or both are set, so the next test may dereference
	// other.geometry.
	if(geometry.isNull() != other.geometry.isNull())
		return false;
	if(geometry.nonNull() && !geometry->isEqualRecursive(*other.geometry))
		return false;

	if(keyframes.size() != other.keyframes.size())
		return false;
	for(size_t i = 0; i < keyframes.size(); ++i)
		if(!(keyframes[i] == other.keyframes[i]))
			return false;

	if(scale != other.scale)
		return false;

	if(emission_scales.size() != other.emission_scales.size())
		return false;
	for(size_t i = 0; i < emission_scales.size(); ++i)
	{
		const EmissionScale& a = *emission_scales[i];
		const EmissionScale& b = *other.emission_scales[i];
		if(a.measure != b.measure || a.value != b.value)
			return false;
		// A scale bound on one side only counts as different.
		if(a.material.isNull() != b.material.isNull())
			return false;
		// Both sides are in the same state here: unbound scales compare their stored UIDs, bound
		// ones the UIDs of their nodes.
		if(a.material.isNull() ? a.material_uid != b.material_uid : a.material->getUID() != b.material->getUID())
			return false;
	}

	if(materials.size() != other.materials.size())
		return false;
	for(size_t i = 0; i < materials.size(); ++i)
	{
		if(materials[i].isNull() || other.materials[i].isNull())
		{
			if(materials[i].isNull() != other.materials[i].isNull())
				return false;
			continue;
		}
		if(!materials[i]->isEqual(*other.materials[i]))
			return false;
	}
	return true;
}


void SceneNodeModel::buildTransformPath(TransformPath& path) const
{
	// Puts rotation times scale in the upper 3x3 part and leaves the rest as identity. r.e is read
	// row by row: row 1, column 2 is e[5].
	const ::Matrix3f r = rotationToMatrix(rotation);
	const float s = (float)scale;
	Matrix4f base = Matrix4f::identity();
	for(int row = 0; row < 3; ++row)
		for(int col = 0; col < 3; ++col)
			base.elem(row, col) = r.e[3 * row + col] * s;
	try
	{
		// The qualifier is needed: inside this method the plain name would find the member
		// function, which hides the free function of the namespace.
		Veltra::buildTransformPath(keyframes, base, path);
	}
	catch(TransformPathExcep& e)
	{
		throw VeltraException(e.what());
	}
}


// Gives the geometry's box after the model's transform. Missing geometry, a mesh that is not
// loaded or is empty, a parametric surface and a transform that cannot be built all give the box
// at the origin, so a caller that must tell these cases apart has to check first.
js::AABBox SceneNodeModel::getWorldBounds() const
{
	if(geometry.isNull())
		return zeroBox();

	js::AABBox object_box;
	if(geometry->getNodeType() == SceneNodeType_Mesh)
	{
		const SceneNodeMesh& mesh_node = static_cast<const SceneNodeMesh&>(*geometry);
		if(mesh_node.mesh.isNull())
			return zeroBox();
		const float* b = mesh_node.mesh->aabb;
		const float inf = std::numeric_limits<float>::infinity();
		// A box with its minimum still at +infinity and its maximum at -infinity has taken in no
		// vertex. Transforming it could give NaN, since infinity times 0 is NaN.
		if(b[0] == inf && b[1] == inf && b[2] == inf && b[3] == -inf && b[4] == -inf && b[5] == -inf)
			return zeroBox();
		object_box = js::AABBox(Vec4f(b[0], b[1], b[2], 1), Vec4f(b[3], b[4], b[5], 1));
	}
	else if(geometry->getNodeType() == SceneNodeType_DisplacedQuad)
	{
		// The quad's own rectangle, placed like any other geometry.
		const SceneNodeDisplacedQuad& quad = static_cast<const SceneNodeDisplacedQuad&>(*geometry);
		object_box = js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(quad.x_span, quad.y_span, 0, 1));
	}
	else
		return zeroBox();

	TransformPath path;
	try
	{
		// Keyframes that give no valid path end in the zero box here, so one such model does not
		// stop a bounds pass over the scene.
		buildTransformPath(path);
	}
	catch(VeltraException&)
	{
		return zeroBox();
	}
	js::AABBox bounds;
	path.transformedBounds(bounds, object_box);
	return bounds;
}

} // namespace Veltra
