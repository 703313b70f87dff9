#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// A plane that cuts the scene: geometry on the side the normal points to is not seen. The
// object list picks the objects it applies to.
class SceneNodeSectionPlane : public SceneNode
{
public:
	enum ObjectListType
	{
		ObjectListType_Include = 0, // Only the listed objects are cut.
		ObjectListType_Exclude = 1 // Every object but the listed ones is cut.
	};

	SceneNodeSectionPlane();
	virtual ~SceneNodeSectionPlane();

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual bool isEqual(const SceneNode& other) const override;

	double point[3]; // A point on the plane.
	double normal[3]; // Need not be unit length.
	bool enabled;
	bool cull_geometry; // true: removes geometry; false: only cuts the camera's view.
	int32_t object_list_type; // An ObjectListType value.
	Vector<SceneNodeUID> object_list;
};

typedef Reference<SceneNodeSectionPlane> SceneNodeSectionPlaneRef;

} // namespace Veltra
