/*
 * Declares a scene node made up of eight plain text fields, with overrides to copy, write, visit
 * and compare it; the fields are public and can be set directly in any order.
 */
#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// Free-text information about the scene and the program that exported it.
class SceneNodeMetaData : public SceneNode
{
public:
	SceneNodeMetaData();
	virtual ~SceneNodeMetaData();

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual bool isEqual(const SceneNode& other) const override;

	String exporter;
	String author;
	String description;
	String created_date;
	String platform;
	String exporter_specific;
	String scene_name;
	String note;
};

typedef Reference<SceneNodeMetaData> SceneNodeMetaDataRef;

} // namespace Veltra
