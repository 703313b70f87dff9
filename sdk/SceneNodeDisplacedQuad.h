#pragma once

#include "sdk/SceneNode.h"
#include "sdk/ShaderInfo.h"

namespace Veltra
{

// A rectangle displaced by shader code, used as model geometry.
class SceneNodeDisplacedQuad : public SceneNode
{
public:
	SceneNodeDisplacedQuad(const ShaderInfoRef& shader, float x_span, float y_span);
	virtual ~SceneNodeDisplacedQuad();

	virtual SceneNodeRef clone() override; // Null: displaced quads are not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;

	ShaderInfoRef shader;
	float x_span;
	float y_span;
};

typedef Reference<SceneNodeDisplacedQuad> SceneNodeDisplacedQuadRef;

} // namespace Veltra
