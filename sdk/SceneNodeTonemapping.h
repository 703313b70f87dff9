#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// How the rendered radiance becomes display values. Only the values of the current method
// are written; the others keep what they hold.
class SceneNodeTonemapping : public SceneNode
{
public:
	enum TonemapType
	{
		TonemapType_Linear = 1000,
		TonemapType_Reinhard = 1001,
		TonemapType_Camera = 1002,
		TonemapType_Filmic = 1003
	};

	SceneNodeTonemapping(); // Linear, every value at its default.
	virtual ~SceneNodeTonemapping();

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual bool isEqual(const SceneNode& other) const override;

	int32_t tonemap_type; // A TonemapType value.
	double scale; // Linear and filmic.
	double pre_scale; // Reinhard
	double post_scale; // Reinhard
	double burn; // Reinhard
	// Camera response data; a relative path is looked up below the program's directory.
	String response_function_path;
	double film_iso; // Camera
	double ev_adjust; // Camera, in stops.
};

typedef Reference<SceneNodeTonemapping> SceneNodeTonemappingRef;

} // namespace Veltra
