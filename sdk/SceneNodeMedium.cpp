/*
 * Keeps a medium in the scene graph and writes it as XML, with the node's name stored in the
 * medium. A default node creates a BasicMedium, so there is an object to hold that name.
 */
#include "sdk/SceneNodeMedium.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeMedium::SceneNodeMedium()
	: SceneNode(SceneNodeType_Medium)
{
	medium = new BasicMedium();
	medium->name = "Medium";
}


SceneNodeMedium::SceneNodeMedium(const Reference<Medium>& medium_)
	: SceneNode(SceneNodeType_Medium), medium(medium_)
{}


SceneNodeMedium::~SceneNodeMedium() {}


void SceneNodeMedium::setName(const String& new_name)
{
	if(medium.nonNull())
		medium->name = new_name;
}


String SceneNodeMedium::getName() const
{
	// A node built around a null medium falls back on its own name field.
	return medium.nonNull() ? medium->name : name;
}


SceneNodeRef SceneNodeMedium::clone()
{
	Reference<SceneNodeMedium> copy = new SceneNodeMedium();
	copyIdentityTo(*copy);
	return copy;
}


void SceneNodeMedium::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "medium");
	if(context.write_uids)
		XMLWriteUtils::writeUID(stream, depth + 1, "uid", uid);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "name", getName());
	if(medium.nonNull())
	{
		// The node writes the precedence itself, ahead of the elements the medium adds at the same
		// depth.
		XMLWriteUtils::writeInt(stream, depth + 1, "precedence", medium->precedence);
		medium->writeXML(stream, depth + 1, context);
	}
}


void SceneNodeMedium::visit(SceneNodeVisitContext& context)
{
	applyUIDOffset(context);
}

} // namespace Veltra
