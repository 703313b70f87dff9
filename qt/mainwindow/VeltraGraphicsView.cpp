/*
 * Turns mouse, wheel and key input into signals, a scale or a selection, depending on the active
 * tool. A press stores a global start point, moves stretch the rubber band, pan or go to the
 * camera controller, and the release emits the pick or the selection. The wheel and the plus and
 * minus keys scale nothing here: they emit a step, and setZoomFactor() applies an absolute scale
 * when called. `tool`, `picker_mode` and `selecting` carry the state between handlers. The camera
 * controller may be null and is tested before each use.
 */
#include "qt/mainwindow/VeltraGraphicsView.h"

#include "qt/mainwindow/CameraController.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRubberBand>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace
{

// Shift does not count, so a Shift wheel step still zooms.
bool navigationModifiers(Qt::KeyboardModifiers modifiers)
{
	return modifiers & (Qt::AltModifier | Qt::ControlModifier);
}

// Drags up to this Manhattan length (pixels) are taken as clicks and select nothing.
const int MIN_SELECTION_DRAG = 15;

} // namespace

VeltraGraphicsView::VeltraGraphicsView(QWidget* parent)
:	QGraphicsView(parent), fps(0), max_fps(0), show_fps(false), last_mouse_pos(0, 0), camera_controller(nullptr), tool(1),
	picker_mode(PickFocusPoint), selecting(false), selection_origin(0, 0), selection_end(0, 0), has_image(false)
{
	// Lets queued connections carry a PickerMode argument.
	qRegisterMetaType<PickerMode>("PickerMode");
	rubber_band = new QRubberBand(QRubberBand::Rectangle, this);
	// Must follow the rubber band's creation: the slot calls clearSelection(), which hides it.
	activatePanZoomTool();
	// The frame-rate box sits at a fixed view position; with partial updates, scrolling could drag
	// its old pixels along with the picture.
	setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

void VeltraGraphicsView::setZoomFactor(double scale)
{
	const double s = std::min(8.0, std::max(0.125, scale));
	const double m = transform().m11();
	// Qt's own anchoring under the mouse drifts by a view pixel per step (it takes the centre
	// as rect().center() but centres on width / 2), so the point under the cursor is put back
	// here, from the cursor itself.
	const bool keep_cursor_point = transformationAnchor() == QGraphicsView::AnchorUnderMouse && underMouse();
	const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
	// Taken before the scale changes; the correction below compares it with the scene point found
	// under the cursor afterwards.
	const QPointF fixed = mapToScene(cursor);
	if(keep_cursor_point)
		setTransformationAnchor(QGraphicsView::NoAnchor);
	// scale() multiplies the current transform, so the ratio is passed: from 2 to 3 it is 1.5.
	// `this->` is needed because the parameter hides the method.
	if(m != 0)
		this->scale(s / m, s / m);
	else
		setTransform(QTransform::fromScale(s, s));
	if(keep_cursor_point)
	{
		// From scale 1 to 2, a cursor that was over scene x 50 and is now over 25 gives (50 - 25)
		// * 2 = 50 pixels to scroll. The scroll bars limit the value, so near the scene's edge the
		// point can still move.
		const QPointF shift = (fixed - mapToScene(cursor)) * s; // view pixels
		horizontalScrollBar()->setValue(horizontalScrollBar()->value() + qRound(shift.x()));
		verticalScrollBar()->setValue(verticalScrollBar()->value() + qRound(shift.y()));
		setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
	}
}

void VeltraGraphicsView::resetZoom()
{
	clearSelection();
	setTransform(QTransform());
	emit setViewZoom(0);
}

void VeltraGraphicsView::zoomToSelection()
{
	// Without a selection the rectangle is null and fitInView() leaves the transform alone.
	fitInView(selection_rect, Qt::KeepAspectRatio);
	const double m = transform().m11();
	// The aspect ratio is kept, so m11 stands for both axes; a fit of 10 is multiplied by 0.8 to
	// give 8.
	if(m > 8)
		scale(8 / m, 8 / m);
	clearSelection();
}

void VeltraGraphicsView::clearSelection()
{
	selection_origin = QPoint(0, 0);
	selection_end = QPoint(0, 0);
	// An empty QRect converts to a null QRectF, so isNull() tells that nothing is selected.
	selection_rect = QRectF(QRect());
	rubber_band->hide();
}

QString VeltraGraphicsView::fpsText() const
{
	return "FPS: " + QString::number((long long)fps) + " (Max: " + QString::number((long long)max_fps) + ")";
}

void VeltraGraphicsView::activatePanZoomTool()
{
	setDragMode(QGraphicsView::ScrollHandDrag);
	// Drops the tool cursor set on the view; the open hand comes from the drag mode, on the
	// viewport.
	unsetCursor();
	clearSelection();
	tool = 1;
}

void VeltraGraphicsView::activateSelectionTool()
{
	// Unlike the pan tool, this keeps an existing selection.
	setDragMode(QGraphicsView::NoDrag);
	setCursor(Qt::CrossCursor);
	tool = 0;
}

void VeltraGraphicsView::activateRenderRegionSelectionTool()
{
	setDragMode(QGraphicsView::NoDrag);
	setCursor(Qt::CrossCursor);
	tool = 3;
}

void VeltraGraphicsView::activatePickerTool(PickerMode mode)
{
	setDragMode(QGraphicsView::NoDrag);
	if(mode == PaintMaterial)
		setCursor(QCursor(QPixmap(":/veltra/resources/paint_bucket.png"), 8, 21));
	else
		setCursor(Qt::CrossCursor);
	picker_mode = mode;
	tool = 2;
}

void VeltraGraphicsView::activatePickerTool()
{
	activatePickerTool(PickFocusPoint);
}

QPointF VeltraGraphicsView::globalToScene(const QPoint& global_pos) const
{
	return mapToScene(viewport()->mapFromGlobal(global_pos));
}

void VeltraGraphicsView::mousePressEvent(QMouseEvent* event)
{
	if(tool == 1 || tool == 2)
	{
		// Returning before the base handler keeps the hand drag from panning while the camera
		// moves.
		if(navigationModifiers(event->modifiers()))
		{
			last_mouse_pos = event->globalPos(); // camera navigation starts
			return;
		}
		QGraphicsView::mousePressEvent(event);
	}
	else if(tool == 0 || tool == 3)
	{
		// Modifiers are not looked at here: with the region tool, Ctrl at the release means
		// append, not navigation.
		selection_origin = event->globalPos();
		rubber_band->setGeometry(QRect(mapFromGlobal(selection_origin), QSize()));
		rubber_band->show();
		selecting = true;
	}
}

void VeltraGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
	// Outside a running selection drag, the selection tools handle moves like the other tools,
	// camera navigation included.
	if(tool == 1 || tool == 2 || !selecting)
	{
		if(camera_controller && navigationModifiers(event->modifiers()))
		{
			last_mouse_pos = camera_controller->mouseMoved(event, last_mouse_pos);
			return;
		}
		if(tool == 2 && picker_mode == PickInfo && (event->buttons() & Qt::LeftButton))
		{
			const QPointF p = mapToScene(event->pos());
			emit pointPicked(p.x(), p.y(), PickInfo);
			return;
		}
		QGraphicsView::mouseMoveEvent(event);
	}
	else
		rubber_band->setGeometry(QRect(mapFromGlobal(selection_origin), mapFromGlobal(event->globalPos())).normalized());
}

void VeltraGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
	// Comes before any pick or selection signal of the same release.
	emit mouseReleasedSignal();

	if(tool == 0 || tool == 3)
	{
		selecting = false;
		const QPoint global_pos = event->globalPos();
		if((selection_origin - global_pos).manhattanLength() > MIN_SELECTION_DRAG)
		{
			selection_end = global_pos;
			const QPoint a = globalToScene(selection_origin).toPoint();
			const QPoint b = globalToScene(selection_end).toPoint();
			const QPoint lo(std::min(a.x(), b.x()), std::min(a.y(), b.y()));
			const QPoint hi(std::max(a.x(), b.x()), std::max(a.y(), b.y()));
			// Corners (10, 10) and (50, 40) give a width of 41 and a height of 31.
			selection_rect = QRectF(QRect(lo, hi)); // both corners inclusive
			const bool append = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
			if(tool == 0)
			{
				emit selectionChanged(); // the rubber band and selection_rect stay
				return;
			}
			// Emitted before clearSelection(), so a directly connected slot can still read
			// selection_rect.
			emit renderRegionSelectionChanged(append);
		}
		clearSelection();
	}
	else if(tool == 2)
	{
		const QPointF p = mapToScene(event->pos());
		// Copied because a slot may change picker_mode during the signal; the mode that was picked
		// with decides whether the tool ends.
		const PickerMode mode = picker_mode;
		emit pointPicked(p.x(), p.y(), mode);
		if(mode != PaintMaterial && mode != PickInfo)
			activatePanZoomTool();
	}
	else if(tool == 1)
		QGraphicsView::mouseReleaseEvent(event);
}

void VeltraGraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
	if(event->modifiers() & Qt::ControlModifier)
	{
		const QPointF p = mapToScene(event->pos());
		emit camTargetPointPicked(p.x(), p.y());
	}
}

void VeltraGraphicsView::wheelEvent(QWheelEvent* event)
{
	if(!navigationModifiers(event->modifiers()))
	{
		// A purely horizontal wheel movement counts as well.
		const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
		// Set before the signal, so that a slot calling setZoomFactor() directly already zooms
		// about the cursor. Zooming out leaves the anchor as it was.
		if(delta > 0)
			setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
		emit viewZoomed(delta > 0 ? 1 : (delta < 0 ? -1 : 0));
		clearSelection();
	}
	event->accept();
	setFocus();
}

void VeltraGraphicsView::keyPressEvent(QKeyEvent* event)
{
	const int key = event->key();
	const Qt::KeyboardModifiers modifiers = event->modifiers();
	const bool alt_return = key == Qt::Key_Return && (modifiers & Qt::AltModifier);

	if(key == Qt::Key_Space)
		emit spaceBarPressedSignal();
	else if(key == Qt::Key_Plus || key == Qt::Key_Equal)
	{
		emit viewZoomed(1);
		clearSelection();
	}
	else if(key == Qt::Key_Minus)
	{
		emit viewZoomed(-1);
		clearSelection();
	}
	else if((key == Qt::Key_Escape || alt_return) && isFullScreen())
	{
		// setWindowFlags() hides the widget, so it has to be shown again and given the focus back.
		setWindowFlags(Qt::Widget);
		showNormal();
		setFocus();
	}
	else if(alt_return)
	{
		setWindowFlags(Qt::Window);
		showFullScreen();
	}
	else if(key == Qt::Key_0)
		resetZoom();
	else if(key == Qt::Key_Escape)
	{
		activatePanZoomTool();
		emit selectionToolCancelled();
	}

	// A separate chain, so a key handled above can also act here; Ctrl+0 matches no channel, as
	// the digits start at 1.
	if(key == Qt::Key_Control || key == Qt::Key_Alt)
	{
		if(camera_controller)
			emit camera_controller->cameraManipulationStarted();
	}
	else if(modifiers & Qt::ControlModifier)
	{
		if(key == Qt::Key_PageUp)
			emit selectPrevRenderChannel();
		else if(key == Qt::Key_PageDown)
			emit selectNextRenderChannel();
		else if(key >= Qt::Key_1 && key <= Qt::Key_9)
			emit selectRenderChannelWithIndex(key - Qt::Key_1);
	}
	// Never passed on: arrow keys must not scroll the picture.
}

void VeltraGraphicsView::keyReleaseEvent(QKeyEvent* event)
{
	if((event->key() == Qt::Key_Control || event->key() == Qt::Key_Alt) && camera_controller)
		emit camera_controller->cameraManipulationEnded();
}

void VeltraGraphicsView::enterEvent(QEvent* event)
{
	QGraphicsView::enterEvent(event);
	viewport()->update(); // the region outlines follow the mouse
}

void VeltraGraphicsView::leaveEvent(QEvent* event)
{
	QGraphicsView::leaveEvent(event);
	viewport()->update();
}

void VeltraGraphicsView::resizeEvent(QResizeEvent* event)
{
	QGraphicsView::resizeEvent(event);
}

void VeltraGraphicsView::drawForeground(QPainter* painter, const QRectF& rect)
{
	(void)rect;
	if(underMouse() && has_image)
	{
		// Width 0 is a cosmetic pen: one pixel wide at any zoom.
		painter->setPen(QPen(QColor(65, 161, 210, 255), 0));
		painter->setBrush(Qt::NoBrush);
		for(const Veltra::RenderRegion& r : render_regions)
			painter->drawRect(QRect(QPoint(r.x1, r.y1), QPoint(r.x2 - 1, r.y2 - 1)));
	}
	if(show_fps)
	{
		// From here on coordinates are view pixels. This must stay after the outlines, which need
		// the scene transform.
		painter->resetTransform();
		painter->setPen(QPen(QColor(10, 10, 10, 255), 0));
		painter->setBrush(QColor(10, 10, 10, 255));
		painter->drawRect(QRect(QPoint(0, 0), QPoint(119, 19)));
		painter->setPen(QColor(200, 200, 200, 255));
		painter->drawText(QPoint(10, 14), fpsText());
	}
}
