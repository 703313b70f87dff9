#pragma once

// The editor's drawing in the stand-in host: a view that records what an object draws into it
// (lines in world space, the pen, the matrix and transparency for an object's polygons,
// polygons with per-vertex colours and normals, objects drawn with the host's own display), and
// the draw context of the object being drawn, which holds the matrix the host's display of an
// object uses.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <map>
#include <vector>

namespace fakehost
{

// The editor's draw passes: the object pass, then the box, handles, highlights and X-ray.
enum DrawPass : int32_t
{
	DRAWPASS_OBJECT = 0,
	DRAWPASS_BOX = 1,
	DRAWPASS_HANDLES = 2,
	DRAWPASS_HIGHLIGHTS = 3,
	DRAWPASS_XRAY = 4
};

// The draw context of the object being drawn: the global matrix the host's display of an
// object is placed with.
struct DrawHelp
{
	Matrix matrix;
};

// An editor view of a document, recording every drawing call.
class View
{
public:
	explicit View(Document* document_ = nullptr) : document(document_) {}

	// The document the view shows (links are resolved there).
	Document* document;

	// The view's colour of an object: the scripted one, else the default.
	Vector objectColor(const BaseObject* object) const;
	std::map<const BaseObject*, Vector> objectColors;
	Vector defaultObjectColor{ 0.8, 0.8, 0.8 };

	void setPen(const Vector& colour);
	// A line between two points in world space, in the current pen.
	void drawLine(const Vector& a, const Vector& b);
	// The matrix of the object whose polygons follow: they are given in its local space.
	void setMatrix(const BaseObject* object, const Matrix& matrix);
	void setTransparency(int32_t transparency);
	// A triangle or quadrangle (three or four points) in the space of the view's matrix, each
	// point with its colour and normal.
	void drawPolygon(const std::vector<Vector>& points, const std::vector<Vector>& colours, const std::vector<Vector>& normals);
	// The host's own display of an object, placed with the draw context's matrix.
	void drawObject(const DrawHelp& help, const BaseObject* object, int64_t flags, int32_t pass, const BaseObject* parent, const Vector& colour);

	// What was drawn, in order within each kind; calls counts every call of the view.
	struct Line
	{
		Vector a, b;
		Vector pen;
	};
	struct PolygonDraw
	{
		std::vector<Vector> points, colours, normals;
		const BaseObject* object; // whose matrix the view held
		Matrix matrix;
		int32_t transparency;
	};
	struct ObjectDraw
	{
		const BaseObject* object;
		Matrix matrix; // the draw context's
		int64_t flags;
		int32_t pass;
		const BaseObject* parent;
		Vector colour;
	};
	std::vector<Line> lines;
	std::vector<PolygonDraw> polygons;
	std::vector<ObjectDraw> objects;
	std::vector<Vector> pens;
	std::vector<std::pair<const BaseObject*, Matrix>> matrices;
	std::vector<int32_t> transparencies;
	int calls = 0;

private:
	Vector pen{ 1, 1, 1 };
	const BaseObject* matrixObject = nullptr;
	Matrix matrix;
	int32_t transparency = 0;
};

} // namespace fakehost
