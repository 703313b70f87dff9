#pragma once

#include "qt/nodemodel/UICamera.h"
#include "qt/controls/BaseNodeEditor.h"
#include "sdk/ApertureShape.h"

#include <QImage>

#include "ui_CameraControls.h"

// The picture of an aperture shape that the camera panel shows: 100 x 100 pixels, the opening
// light on a dark square. Generated apertures are the intersection of their blade discs with
// the blade edges drawn; image apertures give the grey thumbnail of their image. A shape
// without a picture (none, an image without a thumbnail, another kind) gives the dark square.
QImage makeAperturePreviewImage(const Veltra::ApertureShapeRef& aperture);

// Editor of the scene's camera. The controls show a UICamera (shared with every later showing
// of the same node) in the units a photographer uses: f-number, focal length and field of view
// in place of aperture radius and lens-to-sensor distance, millimetres, 1/s, and heading, pitch
// and roll in degrees. Every edit writes all the controls into the UICamera and the UICamera
// into the node, under the scene's lock.
class CameraControls : public BaseNodeEditor, public Ui_CameraControls
{
	Q_OBJECT
public:
	explicit CameraControls(QWidget* parent = nullptr);
	~CameraControls() override;

	int getNodeType() override;
	void setNode(Veltra::SceneNodeRef node) override;

	// The camera's UICamera kept by the material-window manager under the node's UID, made (and
	// filed there) when there is none yet. Without a manager the UICamera is this panel's own.
	static UICameraRef getOrCreateUICamera(const Veltra::SceneNodeRef& node);

	// Shows in fovSpin the field of view of the focal length (mm) with the shown focus distance
	// and sensor width.
	void updateFieldOfView(double focal_length_mm);
	// Shows and enables the controls that the camera type in cameraTypeCombo uses.
	void updateControlsForCameraType();
	void updateFocusDistanceToolTip();

	Veltra::SceneNodeRef node; // null until a node is shown
	UICameraRef ui_camera;
	// The focus distance (m) of the last autofocus pass, shown in place of the node's; -1 for
	// none. The main window sets it.
	double autofocus_distance;

signals:
	void pickFocusPoint();

public slots:
	// A value box changed: keeps the lens consistent, then applies all controls.
	void onSpinChanged();
	// Applies all controls: the UICamera takes them and is written into the node.
	void onVec3Changed();

private slots:
	void on_focusToolButton_clicked();
	void on_autofocusCheckbox_stateChanged(int state);
	void on_cameraTypeCombo_currentIndexChanged(int index);
	void on_apertureControl_changed();
	void on_obstacleMapControl_changed();

private:
	void setLensControlsEnabled(bool enabled);
	// The lens-to-sensor distance (m) of a focal length (mm) and a focus distance (m).
	static double lensSensorDistance(double focal_length_mm, double focus_distance);
	// Writes the UICamera into the node under the scene's lock and emits nodeChanged there, so
	// that the receivers run inside the lock; after() runs last, still inside it.
	void writeWhileLocked(const std::function<void()>& before, const std::function<void()>& after);
};
