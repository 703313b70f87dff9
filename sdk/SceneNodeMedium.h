#pragma once

#include "sdk/SceneNode.h"
#include "sdk/Medium.h"

namespace Veltra
{

// Gives a medium description its place in the scene graph; materials refer to it as their
// internal medium. The node's name lives in the medium's `name`.
class SceneNodeMedium : public SceneNode
{
public:
	SceneNodeMedium();
	explicit SceneNodeMedium(const Reference<Medium>& medium);
	virtual ~SceneNodeMedium();

	virtual void setName(const String& name) override;
	virtual String getName() const override;
	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;

	Reference<Medium> medium;
};

typedef Reference<SceneNodeMedium> SceneNodeMediumRef;

} // namespace Veltra
