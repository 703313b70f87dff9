#pragma once

#include "sdk/SceneNode.h"
#include "sdk/Rotation.h"
#include "sdk/ShaderInfo.h"

namespace Veltra
{

// One kind of object that a scatter places: either a model (prototype_object_uid), or a
// piece of geometry with its own materials (geometry_uid and material_uids).
struct ScatterObjectGroup
{
	ScatterObjectGroup() : weight(1.0) {}

	SceneNodeUID prototype_object_uid; // As read; unassigned for a geometry group.
	SceneNodeRef prototype_object; // Bound by the binding pass.
	SceneNodeUID geometry_uid; // As read; unassigned for a prototype group.
	SceneNodeRef geometry;
	Vector<SceneNodeUID> material_uids; // As read.
	Vector<SceneNodeRef> materials; // Bound by the binding pass, one per entry of material_uids.
	double weight; // Relative frequency among the groups.
	RotationRef transform; // Applied to every copy; null for none.

	bool isPrototypeGroup() const { return prototype_object.nonNull() || prototype_object_uid.valid(); }
	SceneNodeUID getPrototypeObjectUID() const;
	SceneNodeUID getGeometryUID() const;
	size_t numMaterials() const { return materials.size() > material_uids.size() ? materials.size() : material_uids.size(); }
	SceneNodeUID getMaterialUID(size_t i) const;
};

// Scatters copies of prototype objects over a target object.
class SceneNodeScatter : public SceneNode
{
public:
	SceneNodeScatter();
	virtual ~SceneNodeScatter();

	virtual SceneNodeRef clone() override; // Null: scatter nodes are not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual Vector<SceneNodeUID> getDependencyUIDs() const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;

	// The target's UID: the bound node's once bound, else the stored one.
	SceneNodeUID getTargetObjectUID() const;

	SceneNodeRef target_object; // Bound by the binding pass.
	SceneNodeUID target_object_uid; // As read.
	double density; // Copies per square metre.
	int32_t seed;
	bool view_culling; // Only where the camera sees.
	bool orient_normal; // Copies stand along the target's normal instead of straight up.
	double scale_std_dev;
	double height_std_dev;
	double evenness; // 0 (random) to 1 (evenly spaced).
	double z_offset; // metres
	Vector<ScatterObjectGroup> proto_object_groups;
	ShaderInfoRef shader; // Null for none.

	// The material this scatter belongs to; set when the material node binds, never written.
	int32_t material_uid;
};

typedef Reference<SceneNodeScatter> SceneNodeScatterRef;

} // namespace Veltra
