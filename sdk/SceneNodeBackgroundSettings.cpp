/*
 * Holds the scene's background as a node and passes writing, visiting and layer queries on to its
 * optional material.
 */
#include "sdk/SceneNodeBackgroundSettings.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeBackgroundSettings::SceneNodeBackgroundSettings()
	: SceneNode(SceneNodeType_BackgroundSettings)
{
	name = "Background Settings";
}


SceneNodeBackgroundSettings::~SceneNodeBackgroundSettings() {}


SceneNodeRef SceneNodeBackgroundSettings::clone()
{
	Reference<SceneNodeBackgroundSettings> copy = new SceneNodeBackgroundSettings();
	copyIdentityTo(*copy);
	return copy;
}


void SceneNodeBackgroundSettings::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "background_settings");
	writeUIDAndName(stream, depth + 1);
	// Both parts are optional, and a missing one leaves no element in the output.
	if(emission_scale.nonNull())
		emission_scale->writeXML(stream, depth + 1);
	if(background_material.nonNull())
	{
		XMLElementScope bg_scope(stream, depth + 1, "background_material");
		XMLElementScope mat_scope(stream, depth + 2, "material");
		XMLWriteUtils::writeCDATAString(stream, depth + 3, "name", background_material->name);
		background_material->writeXML(stream, depth + 2, context);
	}
}


void SceneNodeBackgroundSettings::visit(SceneNodeVisitContext& context)
{
	// The node's own UID is handled first; the material then gets the same context along with this
	// node as its owner argument.
	applyUIDOffset(context);
	if(background_material.nonNull())
		background_material->visit(context, *this);
}


uint32_t SceneNodeBackgroundSettings::getNodeMaxLayerIndex() const
{
	// Feeds getMaxLayerIndex, where the 0 given without a material cannot raise the maximum.
	return background_material.nonNull() ? background_material->getMaxLayerIndex() : 0;
}

} // namespace Veltra
