/*
 * Shows a curve node's points and edits them with the mouse and the Delete key. The node holds the
 * data; the spline is a copy built from it for drawing and hit tests, so each edit here writes the
 * node under the scene mutex, then rebuilds the spline, emits nodeChanged and asks for a repaint.
 * Hit tests work in curve units, with pixel distances divided by the current scale. The selected
 * index is shared by hovering, dragging, inserting and deleting, and has to follow a point
 * whenever the order of points changes.
 */
#include "qt/controls/CurveEditorWidget.h"

#include "sdk/SceneNodeCurve1D.h"

#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{

const QColor background_colour(108, 108, 108);
const QColor grid_colour(40, 40, 40);
const QColor selected_colour(111, 184, 249);

// Distances in widget pixels; divided by pixelScale() they keep the same reach on screen at any
// zoom.
const float point_hit_pixels = 16;
const float curve_hit_pixels = 8;

// Left squared to save the root; callers compare it with a squared radius.
float squaredDistance(const QPointF& a, float x, float y)
{
	const float dx = (float)a.x() - x, dy = (float)a.y() - y;
	return dx * dx + dy * dy;
}

// An outlined arrow from a to the tip b, its head 2 x 6 pixels wide and 15.9 pixels long.
void drawArrow(QPainter& painter, const QPointF& a, const QPointF& b, float s)
{
	// s is the number of pixels per curve unit, so u is 6 pixels long and points back from the
	// tip. For an arrow from (0, 0) to (1, 0) at s = 300, u is (-0.02, 0) and the head starts at x
	// = 0.947. The two ends must differ, as their distance is a divisor.
	const QPointF d = a - b;
	const double len = std::sqrt(d.x() * d.x() + d.y() * d.y());
	const QPointF u = d * (6 / (s * len));
	const QPointF c = b + 2.65 * u;
	const QPointF n(-u.y(), u.x());
	painter.drawLine(QLineF(c, a));
	painter.drawLine(QLineF(c + n, b));
	painter.drawLine(QLineF(c - n, b));
	painter.drawLine(QLineF(c + n, c - n));
}

} // namespace

CurveEditorWidget::CurveEditorWidget(QWidget* parent)
:	QLabel(parent),
	offset_x(-0.5f),
	offset_y(-0.5f),
	zoom(0.85f),
	scene_mutex(nullptr),
	selected_index(-1)
{
	setFocusPolicy(Qt::StrongFocus); // so that Delete reaches it after a click
	setAttribute(Qt::WA_MouseTracking); // hover highlight without a button held
	// The label keeps a copy of the picture that shares its data: recording into 'picture'
	// changes what the label shows.
	setPicture(picture);
}

void CurveEditorWidget::setCurveNode(Veltra::SceneNodeRef node, Mutex* scene_mutex_)
{
	// The node is shared by reference, but the mutex is a plain pointer and must outlive its use
	// here.
	curve_node = node;
	scene_mutex = scene_mutex_;
	// With a null node the old spline stays in place; painting and the mouse handlers test the
	// node first, so it is not used.
	if(curve_node.nonNull())
		rebuildSpline();
	update();
}

// Null for no node as well as for a node of another type; the handlers use this as their test
// before they edit.
Veltra::SceneNodeCurve1D* CurveEditorWidget::curve() const
{
	if(curve_node.isNull() || curve_node->getNodeType() != Veltra::SceneNodeType_Curve1D)
		return nullptr;
	return curve_node.downcastToPtr<Veltra::SceneNodeCurve1D>();
}

void CurveEditorWidget::rebuildSpline()
{
	// Built aside and then swapped in, so an unusable node ends with an empty spline and not with
	// the points of the previous curve.
	Reference<SplineFloat> rebuilt = new SplineFloat();
	if(const Veltra::SceneNodeCurve1D* c = curve())
	{
		const std::vector<float> xs(c->knots.begin(), c->knots.end());
		const std::vector<float> ys(c->values.begin(), c->values.end());
		rebuilt->build(xs, ys); // left empty for fewer than two points or unequal lengths
	}
	spline = rebuilt;
}

// Pixels per curve unit, taken from the shorter side so that both axes scale alike: a 400 x 300
// widget at zoom 0.85 gives 255.
float CurveEditorWidget::pixelScale() const
{
	return (float)std::min(width(), height()) * zoom;
}

// Widget y runs down and curve y runs up, hence the swapped subtraction. With the starting offsets
// of -0.5 the widget's centre maps to (0.5, 0.5).
QPointF CurveEditorWidget::toCurve(const QPointF& p) const
{
	const float s = pixelScale();
	return QPointF(((float)p.x() - width() / 2.f) / s - offset_x, (height() / 2.f - (float)p.y()) / s - offset_y);
}

// The inverse of toCurve, and the same mapping as the painter transform in paintEvent; the three
// have to change together. At 400 x 300 and zoom 0.85, (1, 1) lands on (327.5, 22.5).
QPointF CurveEditorWidget::toWidget(const QPointF& c) const
{
	const float s = pixelScale();
	return QPointF(width() / 2.f + ((float)c.x() + offset_x) * s, height() / 2.f - ((float)c.y() + offset_y) * s);
}

float CurveEditorWidget::leftEdge() const
{
	return (float)toCurve(QPointF(0, 0)).x();
}

float CurveEditorWidget::rightEdge() const
{
	return (float)toCurve(QPointF(width(), height())).x();
}

int CurveEditorWidget::nearestKnot(const QPointF& c) const
{
	if(spline.isNull())
		return -1;
	const float ring = point_hit_pixels / pixelScale();
	// Starting from the squared reach makes it the limit as well as the first value to beat. The
	// comparison is strict, so of two equally near points the first wins, and -1 means none is in
	// reach.
	float best = ring * ring;
	int nearest = -1;
	for(size_t k = 0; k < spline->numKeys(); ++k)
	{
		const float d2 = squaredDistance(c, spline->x[k], spline->y[k]);
		if(d2 < best)
		{
			best = d2;
			nearest = (int)k;
		}
	}
	return nearest;
}

void CurveEditorWidget::paintEvent(QPaintEvent* event)
{
	const int w = width(), h = height();
	const float s = pixelScale();
	picture.setBoundingRect(rect());
	{
		// The block ends the painter, and with it the recording, before QLabel::paintEvent plays
		// the picture.
		QPainter painter(&picture);
		painter.setClipRect(rect());
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setBrush(QBrush(background_colour, Qt::SolidPattern));
		painter.drawRect(rect());

		// From here on drawing is in curve units with y upwards, which is why pen widths and radii
		// below are divided by s.
		painter.translate(w / 2.0, h / 2.0);
		painter.scale(s, -s);
		painter.translate(offset_x, offset_y);

		const QPointF top_left = toCurve(QPointF(0, 0)), bottom_right = toCurve(QPointF(w, h));
		const float left = (float)top_left.x(), top = (float)top_left.y();
		const float right = (float)bottom_right.x(), bottom = (float)bottom_right.y();

		if(curve_node.nonNull())
		{
			// Grid lines every 0.25 units, one beyond each edge.
			painter.setPen(QPen(QBrush(grid_colour), 1 / s, Qt::SolidLine));
			// For a 300 pixel high widget in the starting view the visible y range is about -0.088
			// to 1.088, so i runs from -1 to 5, which draws lines from -0.25 to 1.25.
			const int i0 = (int)(std::min(top, bottom) * 4 - 1), i1 = (int)(std::max(top, bottom) * 4 + 1);
			for(int i = i0; i <= i1; ++i)
				painter.drawLine(QLineF(left, i * 0.25, right, i * 0.25));
			const int j0 = (int)(std::min(left, right) * 4 - 1), j1 = (int)(std::max(left, right) * 4 + 1);
			for(int j = j0; j <= j1; ++j)
				painter.drawLine(QLineF(j * 0.25, top, j * 0.25, bottom));

			painter.setPen(QPen(QBrush(Qt::lightGray), 1 / s));
			drawArrow(painter, QPointF(0, 0), QPointF(1, 0), s);
			drawArrow(painter, QPointF(0, 0), QPointF(0, 1), s);

			if(spline.nonNull() && spline->numKeys() > 0)
			{
				// The cost follows the widget's size, not the number of points.
				const int n = std::max(w, h) / 2;
				if(n >= 2)
				{
					// Sample n - 1 falls on the right edge and sample n one step past it, so the
					// last segment runs out of view. A width of 400 gives 201 samples and 200
					// segments.
					const float step = (right - left) / (float)(n - 1);
					curve_samples.resize((size_t)n + 1);
					for(int j = 0; j <= n; ++j)
						curve_samples[j] = spline->evaluate(left + (float)j * step);
					painter.setPen(QPen(QBrush(Qt::white), 1.5 / s));
					for(int j = 0; j < n; ++j)
						painter.drawLine(QLineF(left + (float)j * step, curve_samples[j], left + (float)(j + 1) * step, curve_samples[j + 1]));
				}

				const float radius = 3.75f / s;
				for(size_t k = 0; k < spline->numKeys(); ++k)
				{
					painter.setPen(QPen(QBrush((int)k == selected_index ? selected_colour : QColor(Qt::lightGray)), 1.65 / s));
					painter.drawEllipse(QPointF(spline->x[k], spline->y[k]), radius, radius);
				}
			}
		}
	}
	QLabel::paintEvent(event);
}

void CurveEditorWidget::mousePressEvent(QMouseEvent* event)
{
	Veltra::SceneNodeCurve1D* node = curve();
	if(!node || !scene_mutex)
		return;
	// Kept so that a following Alt drag measures its first step from the press.
	last_mouse_pos = event->pos();
	const QPointF c = toCurve(event->pos());

	// Existing points are tried before the curve, since a point lies on the curve too and a click
	// on it should not insert another.
	const int hit = nearestKnot(c);
	if(hit >= 0)
	{
		selected_index = hit;
		update();
		return;
	}

	// Near the curve: a new point on the curve at the nearest sample.
	int picked = -1;
	float picked_x = 0;
	// Coarser than the drawing: 400 pixels give 25 candidates about 17 pixels apart. The new point
	// takes the x of the nearest candidate, not that of the mouse.
	const int n = std::max(width(), height()) / 16;
	if(n > 0 && spline.nonNull() && spline->numKeys() > 0)
	{
		const float left = leftEdge(), right = rightEdge();
		const float ring = curve_hit_pixels / pixelScale();
		float best = ring * ring;
		for(int i = 0; i < n; ++i)
		{
			// A single sample sits at the left edge; the test avoids dividing by zero.
			const float x = left + (right - left) * (n > 1 ? (float)i * (1.f / (float)(n - 1)) : 0.f);
			const float d2 = squaredDistance(c, x, spline->evaluate(x));
			if(d2 < best)
			{
				best = d2;
				picked = i;
				picked_x = x;
			}
		}
	}
	if(picked < 0)
	{
		selected_index = -1;
		update();
		return;
	}

	// Taken from the spline before the edit, so the new point starts on the curve as drawn.
	const float y = spline->evaluate(picked_x);
	{
		Lock lock(*scene_mutex);
		node->setDirtyFlags(node->getDirtyFlags() | 1);
		// A knot already at exactly this x gets the new value instead of a second entry with the
		// same x.
		const auto same_knot = std::find(node->knots.begin(), node->knots.end(), picked_x);
		if(same_knot != node->knots.end() && (size_t)(same_knot - node->knots.begin()) < node->values.size())
			node->values[same_knot - node->knots.begin()] = y;
		else
		{
			node->knots.push_back(picked_x);
			node->values.push_back(y);
			node->sortByKnot();
		}
		// Sorting may have moved the new point, so its index is searched for by x and y.
		selected_index = -1;
		for(size_t k = 0; k < node->knots.size() && k < node->values.size(); ++k)
			if(node->knots[k] == picked_x && node->values[k] == y)
			{
				selected_index = (int)k;
				break;
			}
	}
	// The lock has been released here, so receivers of nodeChanged don't run under it.
	rebuildSpline();
	emit nodeChanged(curve_node);
	update();
}

void CurveEditorWidget::mouseMoveEvent(QMouseEvent* event)
{
	Veltra::SceneNodeCurve1D* node = curve();
	if(node && scene_mutex)
	{
		const QPointF c = toCurve(event->pos());
		const QPoint prev = last_mouse_pos;
		if(selected_index != -1 && (event->buttons() & Qt::LeftButton))
		{
			// The point follows the mouse, past its neighbours too, and keeps being dragged.
			if(selected_index >= 0 && (size_t)selected_index < node->knots.size() && (size_t)selected_index < node->values.size())
			{
				{
					Lock lock(*scene_mutex);
					node->setDirtyFlags(node->getDirtyFlags() | 1);
					// setPoint returns the point's index after the move. Storing it keeps the drag
					// on the same point when it passes a neighbour.
					selected_index = (int)node->setPoint((size_t)selected_index, (float)c.x(), (float)c.y());
				}
				rebuildSpline();
				emit nodeChanged(curve_node);
			}
		}
		else if(event->modifiers() & Qt::AltModifier)
		{
			const float dy = (float)(prev.y() - event->pos().y()); // upwards is positive
			// Dragging up by 50 pixels raises the zoom by 0.5, within 0.25 to 8.
			if(event->buttons() & Qt::RightButton)
				zoom = std::max(std::min(zoom + 0.01f * dy, 8.f), 0.25f);
			else if(event->buttons() & Qt::MiddleButton)
			{
				// Dividing by the scale makes the curve follow the mouse: at 255 pixels per unit,
				// 51 pixels shift it by 0.2.
				const float s = pixelScale();
				offset_x += (float)(event->pos().x() - prev.x()) / s;
				offset_y += dy / s;
			}
		}
		else
		{
			// Hovering only ever selects; moving away from a point leaves it selected, so Delete
			// still applies to it.
			const int hover = nearestKnot(c);
			if(hover >= 0)
				selected_index = hover;
		}
		// Updated on each move, so the zoom and pan above add up small steps.
		last_mouse_pos = event->pos();
		update();
	}
	QLabel::mouseMoveEvent(event);
}

void CurveEditorWidget::mouseReleaseEvent(QMouseEvent* event)
{
	// A null node is never reported, even with a selection left from an earlier curve.
	if(selected_index != -1 && curve_node.nonNull())
		emit nodeChanged(curve_node);
	QLabel::mouseReleaseEvent(event);
}

void CurveEditorWidget::keyPressEvent(QKeyEvent* event)
{
	if(curve_node.isNull())
		return;
	Veltra::SceneNodeCurve1D* node = curve();
	// More than two points are required, so that at least two remain for the spline to be built
	// from.
	if(node && event->key() == Qt::Key_Delete && selected_index >= 0 && scene_mutex && node->knots.size() > 2 && node->values.size() > 2)
	{
		{
			Lock lock(*scene_mutex);
			// The index may stem from an earlier, longer curve, so it is checked against this node
			// before use.
			if((size_t)selected_index < node->knots.size() && (size_t)selected_index < node->values.size())
			{
				node->removePoint((size_t)selected_index);
				// Marked as insertion and dragging are, so that a running render applies it.
				node->setDirtyFlags(node->getDirtyFlags() | 1);
			}
		}
		rebuildSpline();
		// After a removal the same index would name a neighbour, and a repeated Delete would take
		// that one too.
		selected_index = -1;
		emit nodeChanged(curve_node);
		update();
	}
	QLabel::keyPressEvent(event);
}
