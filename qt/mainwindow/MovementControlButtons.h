#pragma once

#include <QPoint>
#include <QWidget>

#include "ui_MovementControlButtons.h"

class CameraController;
class QMouseEvent;

// The bar over a view: the render-channel chooser, the preview-scene chooser (shown while a
// material is previewed) and three buttons that rotate, pan and dolly the camera. Pressing a
// button captures the mouse with the cursor hidden; each move then steps the camera by the
// pixels moved and puts the cursor back where the press was, so a drag never runs into the
// edge of the screen.
class MovementControlButtons : public QWidget, public Ui_MovementControlButtons
{
	Q_OBJECT
public:
	explicit MovementControlButtons(QWidget* parent = nullptr);

	CameraController* camera_controller; // not owned; set by the owner after construction

protected:
	void mouseMoveEvent(QMouseEvent* event) override;
	void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
	void on_buttonPan_pressed();
	void on_buttonZoom_pressed();
	void on_buttonRotate_pressed();

private:
	void startManipulation();

	QPoint last_cursor_pos; // global cursor position at the press
};
