#pragma once

#include "sdk/SceneNode.h"
#include "sdk/Material.h"

namespace Veltra
{

// Gives a material description its place in the scene graph. The node's name lives in the
// material's `name`.
class SceneNodeMaterial : public SceneNode
{
public:
	SceneNodeMaterial();
	explicit SceneNodeMaterial(const MaterialRef& material);
	virtual ~SceneNodeMaterial();

	virtual void setName(const String& name) override;
	virtual String getName() const override;
	virtual SceneNodeRef clone() override;
	virtual void updateNodeReferences(SceneNodeUIDTable& uid_table) override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual uint32_t getNodeMaxLayerIndex() const override;
	virtual void addMaterialMaskNames(SceneNodeNameTable& names) override;
	virtual bool dependsOnNode(const SceneNode* node) const override;
	virtual Vector<SceneNodeUID> getDependencyUIDs() const override;
	virtual Vector<SceneNodeRef> getDependencies() const override;

	MaterialRef material;
	Vector<SceneNodeUID> scatter_uids; // As read; bound by the binding visit.
	Vector<SceneNodeRef> scatter_nodes; // Counted, so a removed scatter node cannot dangle here.
};

typedef Reference<SceneNodeMaterial> SceneNodeMaterialRef;

// Whether node is a material node whose material emits light.
bool isEmittingMaterialNode(const SceneNode* node);

} // namespace Veltra
