/*
 * Records each drawing call in a list for its kind. The pen, matrix and transparency are current
 * state: a line or polygon stores the values in force when it is drawn, so later changes do not
 * alter earlier records.
 */
#include "exporters/cveltra/fakehost/DrawContext.h"

namespace fakehost
{

Vector View::objectColor(const BaseObject* object) const
{
	auto it = objectColors.find(object);
	return it != objectColors.end() ? it->second : defaultObjectColor;
}

void View::setPen(const Vector& colour)
{
	++calls;
	pen = colour;
	pens.push_back(colour);
}

void View::drawLine(const Vector& a, const Vector& b)
{
	++calls;
	lines.push_back({ a, b, pen });
}

void View::setMatrix(const BaseObject* object, const Matrix& m)
{
	++calls;
	matrixObject = object;
	matrix = m;
	// The history is kept beside the current matrix, so a matrix set without a polygon after it
	// still shows.
	matrices.emplace_back(object, m);
}

void View::setTransparency(int32_t t)
{
	++calls;
	transparency = t;
	transparencies.push_back(t);
}

void View::drawPolygon(const std::vector<Vector>& points, const std::vector<Vector>& colours, const std::vector<Vector>& normals)
{
	++calls;
	polygons.push_back({ points, colours, normals, matrixObject, matrix, transparency });
}

void View::drawObject(const DrawHelp& help, const BaseObject* object, int64_t flags, int32_t pass, const BaseObject* parent, const Vector& colour)
{
	++calls;
	// The matrix comes from the draw context, not from setMatrix.
	objects.push_back({ object, help.matrix, flags, pass, parent, colour });
}

} // namespace fakehost
