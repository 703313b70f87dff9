#pragma once

#include "sdk/SceneNode.h"
#include "sdk/EmissionScale.h"
#include "sdk/IESProfile.h"
#include "sdk/KeyFrame.h"
#include "sdk/Rotation.h"
#include "core/AABBox.h"

class TransformPath;

namespace Veltra
{

class SceneNodeMesh;

// Places one piece of geometry (mesh, parametric surface or displaced quad) in the scene
// with a transform, materials, emission scales and light profiles.
class SceneNodeModel : public SceneNode
{
public:
	SceneNodeModel();
	virtual ~SceneNodeModel();

	virtual SceneNodeRef clone() override;
	virtual void updateNodeReferences(SceneNodeUIDTable& uid_table) override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual void addObjectMaskNames(SceneNodeNameTable& names) override;
	virtual Vector<SceneNodeUID> getDependencyUIDs() const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;
	virtual bool isEqual(const SceneNode& other) const override;

	// Sets slot index, growing the list with the same material when it is shorter.
	void setMaterial(size_t index, const SceneNodeRef& material);
	// The material UID the model gives the mesh's material slot of that name.
	SceneNodeUID getMaterialUIDForName(const SceneNodeMesh& mesh_node, const String& material_name) const;
	SceneNodeRef findMaterialNode(SceneNodeRoot& root, SceneNodeUID material_uid) const;

	// Bounds of the bound geometry over the whole transform path; the zero box when the
	// geometry is unbound or empty, a parametric surface, or the keyframes form no path.
	js::AABBox getWorldBounds() const;
	// The model's transform: rotation times scale as the base, then the keyframes. Throws
	// VeltraException with the path's message when the keyframes form no path.
	void buildTransformPath(TransformPath& path) const;

	Vector<KeyFrame> keyframes;
	RotationRef rotation; // Set by every creator; identity when nothing else is given.
	double scale;
	bool invisible_to_camera;
	Vector<IESProfileRef> ies_profiles;
	String mask_name; // Object mask name.
	SceneNodeUID geometry_uid; // As read.
	SceneNodeRef geometry;
	Vector<SceneNodeRef> materials; // One per material slot of the geometry.
	Vector<SceneNodeUID> material_uids; // As read.
	Vector<EmissionScaleRef> emission_scales;
};

typedef Reference<SceneNodeModel> SceneNodeModelRef;

} // namespace Veltra
