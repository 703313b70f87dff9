#pragma once

#include <QGraphicsView>

// The render view's graphics view: shows one of the viewport's scenes (the picture, the logo,
// or the click-to-start prompt). Zoom and selection tools come with the image view.
class VeltraGraphicsView : public QGraphicsView
{
	Q_OBJECT
public:
	explicit VeltraGraphicsView(QWidget* parent = nullptr);

	void resetZoom();
	void clearSelection();
	void setHasImage(bool has_image_) { has_image = has_image_; }

	bool has_image;
	bool show_fps;
};
