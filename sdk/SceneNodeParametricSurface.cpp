/*
 * Writes a parametric surface as XML, with its shader code and cell counts, and applies the UID
 * offset when visited.
 */
#include "sdk/SceneNodeParametricSurface.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeParametricSurface::SceneNodeParametricSurface()
	: SceneNode(SceneNodeType_ParametricSurface), num_u(0), num_v(0)
{
	name = "ParametricSurface";
}


SceneNodeParametricSurface::~SceneNodeParametricSurface() {}


SceneNodeRef SceneNodeParametricSurface::clone()
{
	return SceneNodeRef();
}


void SceneNodeParametricSurface::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	// Each scope closes its element when it is destroyed. The inner braces therefore end the
	// shader element before num_u is written, while this one lasts to the end.
	XMLElementScope scope(stream, depth, "parametric_surface");
	writeUIDAndName(stream, depth + 1);
	{
		XMLElementScope shader_scope(stream, depth + 1, "shader");
		XMLWriteUtils::writeCDATAString(stream, depth + 2, "shader", shader);
	}
	XMLWriteUtils::writeInt(stream, depth + 1, "num_u", num_u);
	XMLWriteUtils::writeInt(stream, depth + 1, "num_v", num_v);
}


void SceneNodeParametricSurface::visit(SceneNodeVisitContext& context)
{
	applyUIDOffset(context);
}

} // namespace Veltra
