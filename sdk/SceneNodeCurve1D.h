#pragma once

#include "sdk/SceneNode.h"

namespace Veltra
{

// A one-dimensional curve through the points (knots[i], values[i]).
class SceneNodeCurve1D : public SceneNode
{
public:
	SceneNodeCurve1D(const Vector<float>& knots, const Vector<float>& values);
	virtual ~SceneNodeCurve1D();

	virtual SceneNodeRef clone() override;
	virtual void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override;
	virtual void visit(SceneNodeVisitContext& context) override;
	virtual bool isEqual(const SceneNode& other) const override;

	// Orders the points by knot; points with equal knots keep their order.
	void sortByKnot();
	// Sets a point and re-sorts; returns where that point now stands. An index past the end
	// changes nothing and is returned as given.
	size_t setPoint(size_t index, float knot, float value);
	void removePoint(size_t index);

	Vector<float> knots;
	Vector<float> values;
};

typedef Reference<SceneNodeCurve1D> SceneNodeCurve1DRef;

} // namespace Veltra
