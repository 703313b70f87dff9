#include "sdk/SceneNodeScatter.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeScatter::SceneNodeScatter()
	: SceneNode(SceneNodeType_Scatter), material_uid(-1)
{
	name = "Scatter";
}

SceneNodeScatter::~SceneNodeScatter() {}

SceneNodeRef SceneNodeScatter::clone()
{
	return SceneNodeRef();
}

void SceneNodeScatter::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "scatter");
	writeUIDAndName(stream, depth + 1);
}

void SceneNodeScatter::visit(SceneNodeVisitContext& context)
{
	applyUIDOffset(context);
}

} // namespace Veltra
