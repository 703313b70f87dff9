#pragma once

#include "qt/mainwindow/PickerMode.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QGraphicsView>
#include <QPoint>
#include <QRectF>

#include <vector>

class CameraController;
class QRubberBand;

// The render view's graphics view: shows one of the viewport's scenes (the picture, the logo,
// or the start prompt). Its tool decides what the mouse does: 0 rectangle selection, 1 pan and
// zoom, 2 picker, 3 render-region selection. Alt or Ctrl drags move the camera through the main
// window's controller. It reports what the user did through its signals and never scrolls by
// keys; it draws the render-region outlines while the mouse is over a shown picture and a small
// frame-rate box in realtime mode.
class VeltraGraphicsView : public QGraphicsView
{
	Q_OBJECT
public:
	explicit VeltraGraphicsView(QWidget* parent = nullptr);

	// Makes the absolute scale `scale` (limited to 0.125 .. 8); the transformation anchor
	// decides the fixed point.
	void setZoomFactor(double scale);
	double zoomFactor() const { return transform().m11(); }
	void clearSelection();
	void setHasImage(bool has_image_) { has_image = has_image_; }

	// The frame-rate box's text, the rates truncated towards zero.
	QString fpsText() const;

	std::vector<Veltra::RenderRegion> render_regions;
	double fps;
	double max_fps;
	bool show_fps;
	QPoint last_mouse_pos; // global
	CameraController* camera_controller;
	QRubberBand* rubber_band;
	int tool;
	PickerMode picker_mode;
	bool selecting;
	QPoint selection_origin, selection_end; // global
	QRectF selection_rect; // scene coordinates, both corners inclusive
	bool has_image;

signals:
	void setViewZoom(int factor);
	void viewZoomed(int delta);
	void pointPicked(double x, double y, PickerMode mode);
	void mouseReleasedSignal();
	void camTargetPointPicked(double x, double y);
	void spaceBarPressedSignal();
	void selectionChanged();
	void renderRegionSelectionChanged(bool append);
	void selectionToolCancelled();
	void selectPrevRenderChannel();
	void selectNextRenderChannel();
	void selectRenderChannelWithIndex(int index);

public slots:
	void activatePanZoomTool();
	void activateSelectionTool();
	void activateRenderRegionSelectionTool();
	void activatePickerTool(PickerMode mode);
	void activatePickerTool();
	// Identity transform, selection cleared; tells the viewport (setViewZoom(0)).
	void resetZoom();
	// Fits the selection into the view, at most at 8x; the zoom controls are not told.
	void zoomToSelection();

protected:
	void mousePressEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;
	void mouseDoubleClickEvent(QMouseEvent* event) override;
	void mouseMoveEvent(QMouseEvent* event) override;
	void wheelEvent(QWheelEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;
	void keyReleaseEvent(QKeyEvent* event) override;
	void enterEvent(QEvent* event) override;
	void leaveEvent(QEvent* event) override;
	void resizeEvent(QResizeEvent* event) override;
	void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
	QPointF globalToScene(const QPoint& global_pos) const;
};
