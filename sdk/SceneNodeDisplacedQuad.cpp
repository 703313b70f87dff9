/*
 * Implements a node that holds a shader and two spans, writes them as XML and shifts its own UID
 * on an offset visit.
 */
#include "sdk/SceneNodeDisplacedQuad.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeDisplacedQuad::SceneNodeDisplacedQuad(const ShaderInfoRef& shader_, float x_span_, float y_span_)
	: SceneNode(SceneNodeType_DisplacedQuad), shader(shader_), x_span(x_span_), y_span(y_span_)
{
	name = "Displaced Quad";
}


SceneNodeDisplacedQuad::~SceneNodeDisplacedQuad() {}


SceneNodeRef SceneNodeDisplacedQuad::clone()
{
	// Callers that copy nodes of any kind must check for this null before using the result.
	return SceneNodeRef();
}


void SceneNodeDisplacedQuad::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "displaced_quad");
	writeUIDAndName(stream, depth + 1);
	{
		// The shader element is written even without a shader, and is then empty.
		XMLElementScope shader_scope(stream, depth + 1, "shader");
		if(shader.nonNull())
			shader->writeXML(stream, depth + 2, context);
	}
	XMLWriteUtils::writeDouble(stream, depth + 1, "x_span", x_span);
	XMLWriteUtils::writeDouble(stream, depth + 1, "y_span", y_span);
}


void SceneNodeDisplacedQuad::visit(SceneNodeVisitContext& context)
{
	applyUIDOffset(context);
}

} // namespace Veltra
