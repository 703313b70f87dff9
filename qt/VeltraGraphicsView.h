#pragma once

#include <QGraphicsView>

// The render view's graphics view: shows one of the viewport's scenes (the picture, the logo,
// or the start prompt) and zooms it. Selection and picking tools come with the image view.
class VeltraGraphicsView : public QGraphicsView
{
	Q_OBJECT
public:
	explicit VeltraGraphicsView(QWidget* parent = nullptr);

	// Scales the view, limited to 0.125 .. 8.
	void setZoomFactor(double factor);
	double zoomFactor() const { return transform().m11(); }
	// Identity transform; tells the viewport (setViewZoom(0)).
	void resetZoom();
	void clearSelection();
	void setHasImage(bool has_image_) { has_image = has_image_; }

	bool has_image;
	bool show_fps;

signals:
	void setViewZoom(int factor);
	void viewZoomed(int delta);
	void selectPrevRenderChannel();
	void selectNextRenderChannel();
	void selectRenderChannelWithIndex(int index);
	// A click released over the view (the main window starts a loaded scene from it).
	void clicked();

protected:
	void wheelEvent(QWheelEvent* event) override;
	void keyPressEvent(QKeyEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;
};
