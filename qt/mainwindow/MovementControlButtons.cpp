#include "qt/mainwindow/MovementControlButtons.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/GuiResources.h"
#include "core/Vec3d.h"

#include <QCursor>
#include <QMouseEvent>

MovementControlButtons::MovementControlButtons(QWidget* parent)
:	QWidget(parent),
	camera_controller(nullptr),
	last_cursor_pos(0, 0)
{
	initGuiResources(); // the buttons' icons
	setupUi(this);
	horizontalLayout_2->setAlignment(widget, Qt::AlignRight);
}


void MovementControlButtons::startManipulation()
{
	// Without a controller the buttons move nothing, and nothing is started.
	if(!camera_controller)
		return;
	grabMouse(QCursor(Qt::BlankCursor));
	last_cursor_pos = QCursor::pos();
	emit camera_controller->cameraManipulationStarted();
}


void MovementControlButtons::on_buttonPan_pressed()
{
	startManipulation();
}


void MovementControlButtons::on_buttonZoom_pressed()
{
	startManipulation();
}


void MovementControlButtons::on_buttonRotate_pressed()
{
	startManipulation();
}


void MovementControlButtons::mouseMoveEvent(QMouseEvent* event)
{
	const QPoint p = mapToGlobal(event->pos());
	// The cursor put back below arrives as a move to the saved position: no step.
	if(p == last_cursor_pos || !camera_controller)
		return;

	const double dx = p.x() - last_cursor_pos.x();
	const double up = last_cursor_pos.y() - p.y(); // moving the mouse up the screen is positive

	// The controller's free-fly step: move (right, forward, up), turn (pitch, heading, unused).
	Vec3d translation(0, 0, 0), rotation(0, 0, 0);
	if(buttonPan->isDown())
		translation = Vec3d(dx, 0, up);
	else if(buttonZoom->isDown())
		translation = Vec3d(0, up, 0);
	else if(buttonRotate->isDown())
		rotation = Vec3d(up, dx, 0);
	else
		return;

	camera_controller->update(translation, rotation);
	camera_controller->updateCameraNode(/*updateAsTrackball=*/false);
	QCursor::setPos(last_cursor_pos);
}


void MovementControlButtons::mouseReleaseEvent(QMouseEvent* /*event*/)
{
	// A press on the bar itself, beside the buttons, started nothing and ends nothing.
	const bool manipulating = buttonPan->isDown() || buttonZoom->isDown() || buttonRotate->isDown();
	releaseMouse();
	buttonPan->setDown(false);
	buttonZoom->setDown(false);
	buttonRotate->setDown(false);
	if(manipulating && camera_controller)
		emit camera_controller->cameraManipulationEnded();
}
