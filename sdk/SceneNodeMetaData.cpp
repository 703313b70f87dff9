/*
 * Stores eight text fields describing the scene, and copies, writes and compares them. clone(),
 * writeXML() and isEqual() each name the fields by hand, so a field added to the class has to be
 * added in all three or it is lost or ignored there.
 */
#include "sdk/SceneNodeMetaData.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"

namespace Veltra
{

SceneNodeMetaData::SceneNodeMetaData()
	: SceneNode(SceneNodeType_MetaData)
{
	name = "Metadata";
}


SceneNodeMetaData::~SceneNodeMetaData() {}


SceneNodeRef SceneNodeMetaData::clone()
{
	Reference<SceneNodeMetaData> copy = new SceneNodeMetaData();
	copyIdentityTo(*copy);
	copy->exporter = exporter;
	copy->author = author;
	copy->description = description;
	copy->created_date = created_date;
	copy->platform = platform;
	copy->exporter_specific = exporter_specific;
	copy->scene_name = scene_name;
	copy->note = note;
	return copy;
}


void SceneNodeMetaData::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "metadata");
	writeUIDAndName(stream, depth + 1);
	// The fields are passed on without a check for empty text, unlike the mesh node's settings,
	// which are left out at certain values.
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "exporter", exporter);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "author", author);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "description", description);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "created_date", created_date);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "platform", platform);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "exporter_specific", exporter_specific);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "scene_name", scene_name);
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "note", note);
}


void SceneNodeMetaData::visit(SceneNodeVisitContext& context)
{
	// The metadata holds no UIDs of other nodes, so there are no stored references to move as
	// well.
	applyUIDOffset(context);
}


bool SceneNodeMetaData::isEqual(const SceneNode& other) const
{
	// The type has to be checked before the static_cast below, which does no check of its own.
	if(!SceneNode::isEqual(other) || other.getNodeType() != SceneNodeType_MetaData)
		return false;
	const SceneNodeMetaData& o = static_cast<const SceneNodeMetaData&>(other);
	return exporter == o.exporter && author == o.author && description == o.description && created_date == o.created_date &&
		platform == o.platform && exporter_specific == o.exporter_specific && scene_name == o.scene_name && note == o.note;
}

} // namespace Veltra
