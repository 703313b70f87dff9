/*
 * Turns wheel, key and mouse events into signals and leaves their meaning to the receivers. The
 * input handlers don't touch the transform; here only setZoomFactor and resetZoom do, so a
 * viewZoomed signal has no visible effect until a receiver sets a new factor.
 */
#include "qt/VeltraGraphicsView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

VeltraGraphicsView::VeltraGraphicsView(QWidget* parent)
:	QGraphicsView(parent), has_image(false), show_fps(false)
{
	setDragMode(QGraphicsView::ScrollHandDrag);
}

void VeltraGraphicsView::setZoomFactor(double factor)
{
	// The lower limit is applied first, then the upper: 0 becomes 0.125 and 20 becomes 8. The
	// scale therefore stays positive and invertible.
	const double f = std::min(8.0, std::max(0.125, factor));
	setTransform(QTransform::fromScale(f, f));
}

void VeltraGraphicsView::resetZoom()
{
	clearSelection();
	resetTransform();
	emit setViewZoom(0);
}

void VeltraGraphicsView::clearSelection() {}

void VeltraGraphicsView::wheelEvent(QWheelEvent* event)
{
	const int delta = event->angleDelta().y();
	if(delta != 0)
		emit viewZoomed(delta > 0 ? 1 : -1);
	// Accepted even for a zero delta, and the base handler is not called, so the wheel doesn't
	// scroll the view.
	event->accept();
}

void VeltraGraphicsView::keyPressEvent(QKeyEvent* event)
{
	const bool ctrl = event->modifiers() & Qt::ControlModifier;
	if(event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
		emit viewZoomed(1);
	else if(event->key() == Qt::Key_Minus)
		emit viewZoomed(-1);
	else if(ctrl && event->key() == Qt::Key_PageUp)
		emit selectPrevRenderChannel();
	else if(ctrl && event->key() == Qt::Key_PageDown)
		emit selectNextRenderChannel();
	else if(ctrl && event->key() >= Qt::Key_1 && event->key() <= Qt::Key_9)
		emit selectRenderChannelWithIndex(event->key() - Qt::Key_1);
	else
		QGraphicsView::keyPressEvent(event);
}

void VeltraGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
	// The base class goes first so that its hand drag has ended before receivers of clicked() run.
	QGraphicsView::mouseReleaseEvent(event);
	if(event->button() == Qt::LeftButton)
		emit clicked();
}
