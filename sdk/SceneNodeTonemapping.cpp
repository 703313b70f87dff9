/*
 * Keeps the settings of all tone mapping methods side by side, with tonemap_type choosing which of
 * them are written. Copying and comparing cover every value, whatever the method, so switching the
 * method and back loses nothing as long as the node stays in memory. The node holds no links to
 * other nodes, so a visit has only its own UID to deal with.
 */
#include "sdk/SceneNodeTonemapping.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeTonemapping::SceneNodeTonemapping()
:	SceneNode(SceneNodeType_Tonemapping),
	tonemap_type(TonemapType_Linear),
	scale(1.0),
	pre_scale(4.0),
	post_scale(1.0),
	burn(6.0),
	response_function_path("data/camera_response_functions/dscs315.txt"),
	film_iso(200.0),
	ev_adjust(0.0)
{
	name = "Tone Mapping";
}


SceneNodeTonemapping::~SceneNodeTonemapping() {}


SceneNodeRef SceneNodeTonemapping::clone()
{
	Reference<SceneNodeTonemapping> copy = new SceneNodeTonemapping();
	copyIdentityTo(*copy);
	copy->tonemap_type = tonemap_type;
	copy->scale = scale;
	copy->pre_scale = pre_scale;
	copy->post_scale = post_scale;
	copy->burn = burn;
	copy->response_function_path = response_function_path;
	copy->film_iso = film_iso;
	copy->ev_adjust = ev_adjust;
	return copy;
}


void SceneNodeTonemapping::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "tonemapping");
	writeUIDAndName(stream, depth + 1);
	switch(tonemap_type)
	{
	// The braces give each scope object its own block: the element is closed at the break, and C++
	// does not allow a jump to a later case past the object's initialisation.
	case TonemapType_Linear:
	{
		XMLElementScope kind(stream, depth + 1, "linear");
		XMLWriteUtils::writeDouble(stream, depth + 2, "scale", scale);
		break;
	}
	case TonemapType_Reinhard:
	{
		XMLElementScope kind(stream, depth + 1, "reinhard");
		XMLWriteUtils::writeDouble(stream, depth + 2, "pre_scale", pre_scale);
		XMLWriteUtils::writeDouble(stream, depth + 2, "post_scale", post_scale);
		XMLWriteUtils::writeDouble(stream, depth + 2, "burn", burn);
		break;
	}
	case TonemapType_Camera:
	{
		XMLElementScope kind(stream, depth + 1, "camera");
		// Written as stored: the response data belongs to the program, not to the scene.
		XMLWriteUtils::writeCDATAString(stream, depth + 2, "response_function_path", response_function_path);
		XMLWriteUtils::writeDouble(stream, depth + 2, "film_iso", film_iso);
		XMLWriteUtils::writeDouble(stream, depth + 2, "ev_adjust", ev_adjust);
		break;
	}
	case TonemapType_Filmic:
	{
		XMLElementScope kind(stream, depth + 1, "filmic");
		XMLWriteUtils::writeDouble(stream, depth + 2, "scale", scale);
		break;
	}
	default:
		break; // An unknown method has nothing to write; it reads back as linear.
	}
}


void SceneNodeTonemapping::visit(SceneNodeVisitContext& context)
{
	// The tests rely on this moving an assigned UID in the UID-offset pass and leaving it alone in
	// the bounds pass.
	applyUIDOffset(context);
}


bool SceneNodeTonemapping::isEqual(const SceneNode& other_node) const
{
	if(!SceneNode::isEqual(other_node) || other_node.getNodeType() != SceneNodeType_Tonemapping)
		return false;
	const SceneNodeTonemapping& o = static_cast<const SceneNodeTonemapping&>(other_node);
	// Values of unused methods count too: two linear nodes that differ only in burn are unequal,
	// although they write the same settings.
	return tonemap_type == o.tonemap_type && scale == o.scale && pre_scale == o.pre_scale && post_scale == o.post_scale &&
		burn == o.burn && response_function_path == o.response_function_path && film_iso == o.film_iso && ev_adjust == o.ev_adjust;
}

} // namespace Veltra
