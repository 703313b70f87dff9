#include "qt/VeltraGraphicsView.h"

VeltraGraphicsView::VeltraGraphicsView(QWidget* parent)
:	QGraphicsView(parent), has_image(false), show_fps(false)
{
	setObjectName("graphicsView");
	setBackgroundBrush(QColor(64, 64, 64));
	setDragMode(QGraphicsView::ScrollHandDrag);
}

void VeltraGraphicsView::resetZoom()
{
	resetTransform();
}

void VeltraGraphicsView::clearSelection() {}
