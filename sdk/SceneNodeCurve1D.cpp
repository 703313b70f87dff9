/*
 * Keeps a curve as two parallel lists, knots and values, where a point is the pair at one index.
 * Sorting and setting a point both go through knotOrder, which works out a permutation, and
 * reorderPoints, which applies it to both lists so that pairs stay together. The lists are public
 * and may differ in length, so the editing methods check both.
 */
#include "sdk/SceneNodeCurve1D.h"

#include "sdk/SceneNodeVisitContext.h"
#include "sdk/XMLWriteUtils.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace Veltra
{

namespace
{

// An empty list gives an empty string; {0, 0.5, 1} gives "0 0.5 1".
String joinFloats(const Vector<float>& v, const char* name)
{
	std::string s;
	for(size_t i = 0; i < v.size(); ++i)
	{
		if(i > 0)
			s += ' ';
		XMLWriteUtils::numberText(v[i], name); // refuses one that is not finite
		s += StringUtils::floatToString(v[i]);
	}
	return s;
}

} // namespace


SceneNodeCurve1D::SceneNodeCurve1D(const Vector<float>& knots_, const Vector<float>& values_)
	: SceneNode(SceneNodeType_Curve1D), knots(knots_), values(values_)
{}


SceneNodeCurve1D::~SceneNodeCurve1D() {}


SceneNodeRef SceneNodeCurve1D::clone()
{
	Reference<SceneNodeCurve1D> copy = new SceneNodeCurve1D(knots, values);
	copyIdentityTo(*copy);
	return copy;
}


void SceneNodeCurve1D::writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context)
{
	XMLElementScope scope(stream, depth, "curve1d");
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "name", getName());
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "knots", joinFloats(knots, "knots"));
	XMLWriteUtils::writeCDATAString(stream, depth + 1, "values", joinFloats(values, "values"));
}


void SceneNodeCurve1D::visit(SceneNodeVisitContext& context)
{
	// A curve holds no references to other nodes, so its own UID is all there is to shift.
	applyUIDOffset(context);
}


bool SceneNodeCurve1D::isEqual(const SceneNode& other) const
{
	// The type must be checked before the cast below, which does no check of its own.
	if(!SceneNode::isEqual(other) || other.getNodeType() != SceneNodeType_Curve1D)
		return false;
	const SceneNodeCurve1D& o = static_cast<const SceneNodeCurve1D&>(other);
	return knots == o.knots && values == o.values;
}


// The positions of the points in ascending knot order; points with equal knots keep their order.
static std::vector<size_t> knotOrder(const Vector<float>& knots)
{
	std::vector<size_t> order(knots.size());
	std::iota(order.begin(), order.end(), 0);
	// Entry n is the old index of the point that goes to place n: knots {1, 0, 1} give {1, 0, 2}.
	std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return knots[a] < knots[b]; });
	return order;
}


// Puts two or more points in the given order; a missing value counts as 0.
static void reorderPoints(Vector<float>& knots, Vector<float>& values, const std::vector<size_t>& order)
{
	if(order.size() < 2)
		return;
	// Filled apart from the old lists, since the order refers to old positions that writing in
	// place would overwrite. Values beyond the last knot are dropped here.
	Vector<float> new_knots, new_values;
	for(size_t i : order)
	{
		new_knots.push_back(knots[i]);
		new_values.push_back(i < values.size() ? values[i] : 0.f);
	}
	knots = new_knots;
	values = new_values;
}


void SceneNodeCurve1D::sortByKnot()
{
	reorderPoints(knots, values, knotOrder(knots));
}


size_t SceneNodeCurve1D::setPoint(size_t index, float knot, float value)
{
	if(index >= knots.size() || index >= values.size())
		return index;
	knots[index] = knot;
	values[index] = value;
	const std::vector<size_t> order = knotOrder(knots);
	reorderPoints(knots, values, order);
	// The order maps new places to old ones, so the place where the old index is found is the new
	// index. Setting knot 1 of {0, 1, 3} to 4 gives the order {0, 2, 1}, and 1 is found at place
	// 2.
	return (size_t)(std::find(order.begin(), order.end(), index) - order.begin());
}


void SceneNodeCurve1D::removePoint(size_t index)
{
	// Checked for each list by itself, as one may be shorter than the other.
	if(index < knots.size())
		knots.erase(index);
	if(index < values.size())
		values.erase(index);
}

} // namespace Veltra
