#pragma once

#include "qt/controls/SceneNodeMetaType.h"
#include "render/camera/Spline.h"
#include "sdk/SceneNode.h"
#include "core/Mutex.h"
#include "core/Reference.h"

#include <QLabel>
#include <QPicture>
#include <QPoint>
#include <QPointF>

#include <vector>

namespace Veltra { class SceneNodeCurve1D; }

// The surface on which one curve node (knots and values) is shaped with the mouse: a click on
// the curve adds a point on it, a point is dragged with the left button and removed with
// Delete; Alt with the right button zooms, Alt with the middle button pans. The view shows
// curve space with y upwards at s = min(width, height) * zoom pixels per unit. Edits are made
// under the scene's mutex and reported by nodeChanged.
class CurveEditorWidget : public QLabel
{
	Q_OBJECT
public:
	explicit CurveEditorWidget(QWidget* parent = nullptr);

	// The node to show and edit, and the mutex of its scene; without a mutex nothing is edited.
	void setCurveNode(Veltra::SceneNodeRef node, Mutex* scene_mutex);

	// Pixels per curve unit.
	float pixelScale() const;
	// The curve point under a widget position.
	QPointF toCurve(const QPointF& widget_pos) const;
	// The widget position of a curve point.
	QPointF toWidget(const QPointF& curve_pos) const;

	// The view: curve-space translation and scale factor (0.25..8).
	float offset_x;
	float offset_y;
	float zoom;
	Mutex* scene_mutex; // not owned
	Veltra::SceneNodeRef curve_node;
	Reference<SplineFloat> spline; // of the node's points, rebuilt after every change
	std::vector<float> curve_samples; // sampled values of the last paint, reused
	QPoint last_mouse_pos;
	int selected_index; // of the highlighted point; -1 for none
	QPicture picture; // recorded by each paint, shown by the label

signals:
	void nodeChanged(Veltra::SceneNodeRef node);

protected:
	void paintEvent(QPaintEvent* event) override;
	void mousePressEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;

private:
	// The node as a curve; null when there is none or it is of another kind.
	Veltra::SceneNodeCurve1D* curve() const;
	void rebuildSpline();
	// The knot nearest to the curve point within 16 pixels (the lower index on ties), or -1.
	int nearestKnot(const QPointF& c) const;
	// The curve x of the widget's left and right edges.
	float leftEdge() const;
	float rightEdge() const;
};
