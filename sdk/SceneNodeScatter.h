#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// Scatters instances over a target object. The material node that uses it sets material_uid
// when it binds.
class SceneNodeScatter : public SceneNode
{
public:
	SceneNodeScatter();
	virtual ~SceneNodeScatter();

	virtual SceneNodeRef clone() override; // Null: scatter nodes are not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;

	int32_t material_uid;
};

} // namespace Veltra
