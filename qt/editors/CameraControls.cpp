/*
 * Shows a camera node in a panel of controls and writes the user's edits back to it. setNode reads
 * the node into a UICamera and turns its values into the millimetres, f-numbers and degrees on
 * show. A numeric edit enters at onSpinChanged, which keeps focal length and field of view in
 * step, then onVec3Changed gathers the controls into the UICamera and writes the node. Aperture
 * and obstacle map edits go through writeWhileLocked instead. While the panel's own signals are
 * blocked, neither path writes, so filling the controls does not count as an edit.
 */
#include "qt/editors/CameraControls.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "sdk/SceneNodeCamera.h"
#include "core/Mutex.h"

#include <QDoubleSpinBox>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <vector>

using Veltra::SceneNodeCamera;

namespace
{

const double degrees_per_radian = 57.29577951308232;
const double radians_per_degree = 0.017453292519943295;
// Twice atan, in degrees; and half an angle in degrees, in radians.
const double two_atan_to_degrees = 114.59155902616465;
const double half_degrees_to_radians = 0.008726646259971648;

const char* const focus_tool_tip = "Distance from camera to focus plane (in front of camera)";
const char* const focus_tool_tip_autofocus =
	"Distance from camera to focus plane (in front of camera).  Disabled when autofocus is enabled.";

// Expects a 100 by 100 image already filled with the background, since the pixel loop runs over
// fixed bounds. With no blades the image is left as it was, which also keeps the divisions by n
// below valid.
void drawGeneratedAperture(QImage& image, const Veltra::ApertureGenerated& g)
{
	const int n = g.num_blades;
	if(n < 1)
		return;
	const float pi = 3.14159265358979f;
	const float o = (float)g.blade_offset;
	// R is never less than the offset, so each disc's centre sits R - o from the image centre,
	// opposite its blade's direction, and the disc's edge crosses that direction at distance o.
	// With o = 0.3 and R = 0.5 the centre is 0.2 back and the edge 0.3 ahead. When R equals o the
	// discs coincide and the opening is a circle.
	const float R = std::max(o, (float)g.blade_curvature_radius);
	const float a = (float)g.start_angle;

	std::vector<float> cx(n), cy(n);
	for(int k = 0; k < n; ++k)
	{
		const float theta = (float)k * 2 * pi / (float)n + a;
		cx[k] = 0.5f + (o - R) * std::cos(theta);
		cy[k] = 0.5f + (o - R) * std::sin(theta);
	}

	// The opening: the points inside every blade's disc. Pixel (x, y) stands for (0.01 x, 1 - 0.01 y).
	const QRgb light = qRgb(240, 240, 240);
	for(int y = 0; y < 100; ++y)
		for(int x = 0; x < 100; ++x)
		{
			const float px = 0.01f * (float)x;
			const float py = 1 - 0.01f * (float)y;
			bool inside = true;
			for(int k = 0; k < n && inside; ++k)
			{
				const float dx = px - cx[k];
				const float dy = py - cy[k];
				inside = dx * dx + dy * dy < R * R;
			}
			if(inside)
				image.setPixel(x, y, light);
		}

	QPainter painter(&image);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.setPen(QPen(QColor(120, 120, 120), 1.8));
	painter.setBrush(Qt::NoBrush);
	// In radians. For large circles the arc length is held at 2 image widths: R = 4 gives 0.5
	// radians. Smaller circles get nearly half a turn.
	const float span = R >= 1 ? 2 / R : 3.1f;
	for(int k = 0; k < n; ++k)
	{
		// Where the direction half-way to the next blade leaves the blade's circle, seen from its centre.
		const float phi = ((float)k * 2 * pi + pi) / (float)n + a;
		const float dx = std::cos(phi), dy = std::sin(phi);
		const float ox = 0.5f - cx[k], oy = 0.5f - cy[k];
		// Solves |(ox, oy) + t (dx, dy)| = R for t. The direction has unit length, so the
		// quadratic's leading coefficient is 1 and is left out. The larger root, taken below, is
		// where the ray leaves the circle.
		const float B = 2 * (dx * ox + dy * oy);
		const float C = ox * ox + oy * oy - R * R;
		const float disc = B * B - 4 * C;
		if(!(disc >= 0))
			continue; // the centre lies outside the blade: no edge to draw
		const float t = (-B + std::sqrt(disc)) / 2;
		const float psi = std::atan2(0.5f + t * dy - cy[k], 0.5f + t * dx - cx[k]);
		QPolygonF line;
		for(int j = 0; j < 32; ++j)
		{
			// The angle falls from the corner shared with the next blade back across this blade's
			// own direction, so the arc covers its side of the opening.
			const float angle = psi - (float)j * span / 32;
			line << QPointF((cx[k] + R * std::cos(angle)) * 100, (1 - (cy[k] + R * std::sin(angle))) * 100);
		}
		painter.drawPolyline(line);
	}
}

} // namespace


// A null aperture, an unknown type or an image without a thumbnail gives the plain dark square.
// The image case returns 8-bit greyscale, the others RGB32, so callers must not rely on one pixel
// format.
QImage makeAperturePreviewImage(const Veltra::ApertureShapeRef& aperture)
{
	QImage image(100, 100, QImage::Format_RGB32);
	image.fill(qRgb(30, 30, 30));
	if(aperture.isNull())
		return image;

	switch(aperture->getType())
	{
	case Veltra::ApertureShape::ApertureType_Circular:
	{
		QPainter painter(&image);
		painter.setRenderHint(QPainter::Antialiasing);
		painter.setBrush(QColor(240, 240, 240));
		painter.setPen(QPen(QColor(120, 120, 120), 1.8));
		painter.drawEllipse(QRectF(0, 0, 100, 100));
		break;
	}
	case Veltra::ApertureShape::ApertureType_Generated:
		drawGeneratedAperture(image, static_cast<const Veltra::ApertureGenerated&>(*aperture));
		break;
	case Veltra::ApertureShape::ApertureType_Image:
	{
		const std::string path = static_cast<const Veltra::ApertureImage&>(*aperture).path.str();
		const TextureThumbnail* thumbnail = ThumbnailCache::isNull() ? nullptr : ThumbnailCache::getInstance().getThumbnail(path);
		if(thumbnail)
			return thumbnail->toQImage().convertToFormat(QImage::Format_Grayscale8);
		break;
	}
	default:
		break;
	}
	return image;
}


CameraControls::CameraControls(QWidget* parent)
:	BaseNodeEditor(parent),
	autofocus_distance(-1.0)
{
	// Also connects the on_object_signal slots by name, so renaming a widget in the form without
	// its slot silently cuts the connection.
	setupUi(this);

	vec3dPosition->setUpPlacement(" m", 1, "X", "Y", "Z");
	vec3dRotation->setUpPlacement(QString::fromUtf8(" \xc2\xb0"), 1, "H", "P", "R");

	struct Setup
	{
		RealControl* control;
		double minimum, maximum, step, value; // the box
		double slider_minimum, slider_maximum; // what the slider's ends stand for
		int slider_steps;
	};
	// Slider steps divide the slider's range evenly: (32 - 0.1) / 319 is 0.1 per step for the
	// f-stop, and 40 / 80 is 0.5 for the shifts. The boxes accept values well beyond the slider's
	// ends.
	const Setup setups[] = {
		{ fStop, 0.1, 1000000, 0.5, 16, 0.1, 32, 319 },
		{ focalLengthSpin, 1, 10000, 1, 36, 1, 100, 99 },
		{ sensorWidthOrthoSpin, 0.01, 1000000, 1, 128, 1, 1000, 999 },
		{ sensorWidthThinLensSpin, 1, 2000, 1, 36, 1, 100, 99 },
		{ shiftUpSpin, -1000, 1000, 1, 0, -20, 20, 80 },
		{ shiftRightSpin, -1000, 1000, 1, 0, -20, 20, 80 },
	};
	for(const Setup& s : setups)
		s.control->setUp(s.minimum, s.maximum, s.step, s.value, s.slider_minimum, s.slider_maximum, s.slider_steps);

	// String-based connects let one loop serve both RealControl and QDoubleSpinBox, but a wrong
	// signal name shows up only at run time. They come after the set-up above, so the starting
	// values do not run the slot.
	for(QObject* box : std::initializer_list<QObject*>{ fStop, fovSpin, sensorWidthThinLensSpin, sensorWidthOrthoSpin, focalLengthSpin,
			shiftRightSpin, shiftUpSpin, exposureSpin, targetDistanceSpin, worldTimeSpin })
		connect(box, SIGNAL(valueChanged(double)), this, SLOT(onSpinChanged()));
	connect(vec3dPosition, SIGNAL(valueChanged(Vec3d)), this, SLOT(onVec3Changed()));
	connect(vec3dRotation, SIGNAL(valueChanged(Vec3d)), this, SLOT(onVec3Changed()));

	autofocusCheckbox->setProperty("checkBoxToAlign", true);
}


CameraControls::~CameraControls() {}


int CameraControls::getNodeType()
{
	return Veltra::SceneNodeType_Camera;
}


// The UICamera is shared through the manager's map, keyed by node UID. The type check guards the
// cast, and an entry that fails it is replaced. Since entry is a reference, assigning to it
// updates the map. With no manager, each call returns a new, unshared camera.
UICameraRef CameraControls::getOrCreateUICamera(const Veltra::SceneNodeRef& node)
{
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();
	if(!manager)
		return new UICamera();
	UINodeRef& entry = manager->nodeMap[node->getUID()];
	if(entry.nonNull() && entry->getType() == 2)
		return UICameraRef(static_cast<UICamera*>(entry.getPointer()));
	UICameraRef camera = new UICamera();
	entry = camera.getPointer();
	return camera;
}


// Thin lens equation, 1/di = 1/f - 1/do, with the result in metres. For 50 mm focused at 2 m: 20 -
// 0.5 = 19.5, so di is about 0.05128. At do = f the result is infinite and inside f it is
// negative; onVec3Changed rejects both.
double CameraControls::lensSensorDistance(double focal_length_mm, double focus_distance)
{
	return 1 / (1 / (focal_length_mm * 0.001) - 1 / focus_distance);
}


void CameraControls::setNode(Veltra::SceneNodeRef new_node)
{
	// For a null node or another node type the controls keep their old values, but the null node
	// makes later edits do nothing.
	node = new_node;
	if(node.isNull())
		return;
	if(node->getNodeType() != Veltra::SceneNodeType_Camera)
	{
		node = Veltra::SceneNodeRef();
		return;
	}

	ui_camera = getOrCreateUICamera(node);
	ui_camera->readFromSceneNode(node);
	// Must come before the conversions below, because focal length and f-stop are both derived
	// from the focus distance.
	if(autofocus_distance > 0)
		ui_camera->focusDistance = autofocus_distance;
	const UICamera& cam = *ui_camera;

	const QSignalBlocker panel_blocker(this);

	if(cam.cameraType >= 0 && cam.cameraType <= 2)
	{
		const QSignalBlocker blocker(cameraTypeCombo);
		cameraTypeCombo->setCurrentIndex(cam.cameraType);
	}
	const auto showReal = [](RealControl* control, double value) {
		const QSignalBlocker blocker(control);
		control->setValue(value);
	};
	const auto showBox = [](QDoubleSpinBox* box, double value) {
		const QSignalBlocker blocker(box);
		box->setValue(value);
	};
	const double di = cam.lensSensorDist, dof = cam.focusDistance, r = cam.apertureRadius;
	showReal(focalLengthSpin, 1000 / (1 / di + 1 / dof));
	showReal(sensorWidthThinLensSpin, cam.sensorWidth * 1000);
	showReal(sensorWidthOrthoSpin, cam.orthoSensorWidth);
	// r/di + r/dof equals r/f, so this is f / (2r). A 50 mm lens with a radius of 0.003125 m shows
	// 8. onVec3Changed applies the inverse.
	showReal(fStop, 0.5 / (r / di + r / dof));
	if(cam.exposureDuration > 0)
		showBox(exposureSpin, 1 / cam.exposureDuration);
	showReal(shiftUpSpin, cam.lensShiftUp * 1000);
	showReal(shiftRightSpin, cam.lensShiftRight * 1000);
	showBox(targetDistanceSpin, dof);
	vec3dPosition->showValue(cam.keyframes.empty() ? Vec3d(0, 0, 0) : Vec3d(cam.keyframes[0].pos));

	// Not blocked: the box's slot sets the focus distance's enabled state and tool tip (its
	// apply step does nothing while the panel's signals are blocked).
	autofocusCheckbox->setChecked(cam.autofocus);

	// Reads the sensor width and focus distance back from their boxes, so both must be filled
	// first.
	updateFieldOfView(focalLengthSpin->value());
	showBox(worldTimeSpin, cam.worldTime);

	{
		CameraController controller;
		controller.setCamera(Reference<SceneNodeCamera>(static_cast<SceneNodeCamera*>(node.getPointer())));
		vec3dRotation->showValue(
			Vec3d(controller.phi * degrees_per_radian, controller.theta * degrees_per_radian, controller.roll * degrees_per_radian));
	}

	apertureControl->setAperture(cam.aperture);

	{
		const QSignalBlocker blocker(obstacleMapControl->obstacleImagePath);
		obstacleMapControl->obstacleImagePath->setFilename(QtUtils::toQString(cam.obstacleMap.str()));
	}
	obstacleMapControl->updatePreview();

	// Has to follow the checkbox, whose slot enables the focus distance by autofocus alone; this
	// call takes the camera type into account as well.
	updateControlsForCameraType();

	apertureControl->previewImage->setPixmap(
		QPixmap::fromImage(makeAperturePreviewImage(static_cast<const SceneNodeCamera&>(*node).aperture_shape)));
}


void CameraControls::updateFieldOfView(double focal_length_mm)
{
	const double di = lensSensorDistance(focal_length_mm, targetDistanceSpin->value());
	const double fov = std::atan(sensorWidthThinLensSpin->value() * 0.001 * 0.5 / di) * two_atan_to_degrees;
	const QSignalBlocker blocker(fovSpin);
	fovSpin->setValue(fov);
}


void CameraControls::onSpinChanged()
{
	// Boxes other than the four lens ones need no recalculation and go straight to the write.
	// Derived boxes are set with their signals blocked, or the change would come back here as
	// another edit.
	const QObject* s = sender();
	const double W = sensorWidthThinLensSpin->value();
	if(s == sensorWidthThinLensSpin)
	{
		const double F = focalLengthSpin->value();
		const double dof = targetDistanceSpin->value();
		const QSignalBlocker blocker(fovSpin);
		// Half the sensor width over di, with 1/di written out. W = 36, F = 50 and dof = 2 give
		// (0.01 - 0.00025) * 36 = 0.351, a field of view of about 38.7 degrees.
		fovSpin->setValue(std::atan((0.0005 / (F * 0.001) - 0.0005 / dof) * W) * two_atan_to_degrees);
	}
	else if(s == focalLengthSpin)
		updateFieldOfView(focalLengthSpin->value());
	else if(s == fovSpin || s == targetDistanceSpin)
	{
		// The field of view stays; the focal length follows.
		const double dof = targetDistanceSpin->value();
		// The reverse of the calculation above: 0.018 / 0.351 gives di of about 0.05128, and 1000
		// / (0.5 + 19.5) restores 50 mm.
		const double di = W * 0.001 * 0.5 / std::tan(fovSpin->value() * half_degrees_to_radians);
		const QSignalBlocker blocker(focalLengthSpin);
		focalLengthSpin->setValue(1000 / (1 / dof + 1 / di));
	}
	onVec3Changed();
}


void CameraControls::onVec3Changed()
{
	if(signalsBlocked() || node.isNull() || ui_camera.isNull())
		return;

	// A focus distance at or inside the focal length has no image behind the lens: such an
	// edit is not applied, and the controls go back to the node.
	const double dof = targetDistanceSpin->value();
	const double di = lensSensorDistance(focalLengthSpin->value(), dof);
	// Tested before any field of the UICamera changes, so a rejected edit leaves nothing half
	// applied. It applies to every camera type, even where the lens boxes are disabled. The
	// negated form also catches NaN.
	if(!(std::isfinite(di) && di > 0))
	{
		setNode(node);
		return;
	}

	UICamera& cam = *ui_camera;
	const int type_index = cameraTypeCombo->currentIndex();
	cam.cameraType = type_index == 1 ? 1 : (type_index == 2 ? 2 : 0);
	// The box holds the reciprocal of the duration: 50 is stored as 0.02.
	cam.exposureDuration = 1 / exposureSpin->value();
	cam.focusDistance = dof;
	cam.sensorWidth = sensorWidthThinLensSpin->value() * 0.001;
	cam.orthoSensorWidth = sensorWidthOrthoSpin->value();
	cam.autofocus = autofocusCheckbox->isChecked();
	const double f = focalLengthSpin->value() * 0.001;
	cam.lensSensorDist = di;
	cam.lensShiftUp = shiftUpSpin->value() * 0.001;
	cam.lensShiftRight = shiftRightSpin->value() * 0.001;
	cam.apertureRadius = 0.5 / fStop->value() * f;
	cam.worldTime = worldTimeSpin->value();

	const Vec3d pos = vec3dPosition->value();
	if(cam.keyframes.empty())
		cam.keyframes.push_back(Veltra::KeyFrame()); // time 0, no rotation, identity matrix
	cam.keyframes[0].pos[0] = pos.x;
	cam.keyframes[0].pos[1] = pos.y;
	cam.keyframes[0].pos[2] = pos.z;

	const Vec3d hpr = vec3dRotation->value() * radians_per_degree;
	Vec3d right, up, forwards;
	// The current up vector is an input here, so it must be overwritten only after the call.
	cameraVectorsFromAngles(hpr.x, hpr.y, hpr.z, Vec3d(cam.up), right, up, forwards);
	cam.up[0] = up.x;
	cam.up[1] = up.y;
	cam.up[2] = up.z;
	cam.forwards[0] = forwards.x;
	cam.forwards[1] = forwards.y;
	cam.forwards[2] = forwards.z;

	// The callback copies from the UICamera, so all fields must be set by now.
	writeNode(node, 1, [this]() { ui_camera->writeToSceneNode(node); });
}


void CameraControls::setLensControlsEnabled(bool enabled)
{
	for(QWidget* w : std::initializer_list<QWidget*>{ focalLengthLabel, focalLengthSpin, fovLabel, fovSpin, autofocusLabel, autofocusCheckbox,
			focusToolButton, targetDistanceLabel, shiftUpLabel, shiftUpSpin, shiftRightLabel, shiftRightSpin })
		w->setEnabled(enabled);
	// The focus distance needs both an enabled lens and autofocus off, so it cannot join the list
	// above.
	targetDistanceSpin->setEnabled(enabled && !autofocusCheckbox->isChecked());
}


void CameraControls::updateControlsForCameraType()
{
	switch(cameraTypeCombo->currentIndex())
	{
	case 0:
		stackedSensorLabelWidget->show();
		stackedSensorSpinWidget->show();
		stackedSensorLabelWidget->setCurrentWidget(thinLensLabelPage);
		stackedSensorSpinWidget->setCurrentWidget(thinLensSpinPage);
		setLensControlsEnabled(true);
		break;
	case 1:
		stackedSensorLabelWidget->show();
		stackedSensorSpinWidget->show();
		stackedSensorLabelWidget->setCurrentWidget(orthoLabelPage);
		stackedSensorSpinWidget->setCurrentWidget(orthoSpinPage);
		setLensControlsEnabled(false);
		break;
	case 2:
		stackedSensorLabelWidget->hide();
		stackedSensorSpinWidget->hide();
		setLensControlsEnabled(false);
		break;
	// Reached when the combo has no selection, for example; the sensor pages stay as they are.
	default:
		setLensControlsEnabled(true);
		break;
	}
	updateFocusDistanceToolTip();
}


void CameraControls::updateFocusDistanceToolTip()
{
	// Goes by the box's enabled state, not the checkbox, so callers must set that state first.
	const QString tip = targetDistanceSpin->isEnabled() ? focus_tool_tip : focus_tool_tip_autofocus;
	targetDistanceLabel->setToolTip(tip);
	targetDistanceSpin->setToolTip(tip);
}


void CameraControls::on_focusToolButton_clicked()
{
	emit pickFocusPoint();
}


void CameraControls::on_autofocusCheckbox_stateChanged(int state)
{
	targetDistanceSpin->setEnabled(state != Qt::Checked);
	updateFocusDistanceToolTip();
	onVec3Changed();
}


void CameraControls::on_cameraTypeCombo_currentIndexChanged(int)
{
	updateControlsForCameraType();
	onVec3Changed();
}


// Runs before, the node write and after under one hold of the root's mutex, so code using that
// mutex cannot get in between them. Neither callback runs if the panel is blocked or there is no
// node, UICamera or root.
void CameraControls::writeWhileLocked(const std::function<void()>& before, const std::function<void()>& after)
{
	if(signalsBlocked() || node.isNull() || ui_camera.isNull())
		return;
	Veltra::SceneNodeRoot* root = node->getRoot();
	if(!root)
		return;
	// The lock is re-entrant: writeNode takes it again and emits inside it.
	Lock lock(root->mutex);
	before();
	writeNode(node, 1, [this]() { ui_camera->writeToSceneNode(node); }, EmitWhileLocked);
	after();
}


void CameraControls::on_apertureControl_changed()
{
	// The aperture editor has written its values into the UICamera's aperture record.
	writeWhileLocked([]() {}, [this]() {
		// The preview is drawn from the node's shape, not the UICamera's record, so it has to wait
		// until the write is done.
		apertureControl->previewImage->setPixmap(
			QPixmap::fromImage(makeAperturePreviewImage(static_cast<const SceneNodeCamera&>(*node).aperture_shape)));
	});
}


void CameraControls::on_obstacleMapControl_changed()
{
	// The path is copied into the UICamera in the first callback, because the write that follows
	// takes its values from there.
	writeWhileLocked([this]() { ui_camera->obstacleMap = Veltra::String(QtUtils::toStdString(obstacleMapControl->obstacleImagePath->filename())); },
		[]() {});
}
