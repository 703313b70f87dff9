#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// Geometry given by shader code that maps surface coordinates to points, tessellated into
// num_u by num_v cells.
class SceneNodeParametricSurface : public SceneNode
{
public:
	SceneNodeParametricSurface();
	virtual ~SceneNodeParametricSurface();

	virtual SceneNodeRef clone() override; // Null: parametric surfaces are not copied.
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;

	String shader;
	int32_t num_u;
	int32_t num_v;
};

typedef Reference<SceneNodeParametricSurface> SceneNodeParametricSurfaceRef;

} // namespace Veltra
