#pragma once

#include "sdk/SceneNode.h"
#include "sdk/KeyFrame.h"

namespace Veltra
{

// An analytic sphere with one material, placed by keyframes.
class SceneNodeSphere : public SceneNode
{
public:
	SceneNodeSphere();
	virtual ~SceneNodeSphere();

	virtual SceneNodeRef clone() override; // Shares the material node.
	virtual void updateNodeReferences(SceneNodeUIDTable& uid_table) override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs() const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;

	// The material's UID: the bound node's once bound, else the stored one.
	SceneNodeUID getMaterialUID() const;

	Vector<KeyFrame> keyframes;
	double radius; // metres
	SceneNodeRef material; // Bound by the binding pass; null until then.
	SceneNodeUID material_uid; // As read.
};

typedef Reference<SceneNodeSphere> SceneNodeSphereRef;

} // namespace Veltra
