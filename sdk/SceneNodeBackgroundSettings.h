#pragma once

#include "sdk/SceneNode.h"
#include "sdk/EmissionScale.h"
#include "sdk/Material.h"

namespace Veltra
{

// The scene's background: an optional material with an optional emission scale.
class SceneNodeBackgroundSettings : public SceneNode
{
public:
	SceneNodeBackgroundSettings();
	virtual ~SceneNodeBackgroundSettings();

	// Carries the UID, name and dirty flags only.
	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual uint32_t getNodeMaxLayerIndex() const override;

	EmissionScaleRef emission_scale;
	MaterialRef background_material;
};

typedef Reference<SceneNodeBackgroundSettings> SceneNodeBackgroundSettingsRef;

} // namespace Veltra
