// The camera panel: the thin-lens relations between what it shows and what it writes, which
// quantity stays when one box is edited, orientation as heading, pitch and roll, the controls of
// each camera type, the aperture pictures, and the writes under the scene's lock.

#include "qt/editors/CameraControls.h"

#include "qt/editors/ThumbnailCache.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/TextureTestImages.h"
#include "sdk/ApertureShape.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "core/Mutex.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Veltra;

namespace
{

const double pi = 3.141592653589793;
const double deg = pi / 180;

Vec3d forwardsOfAngles(double h, double p)
{
	return Vec3d(std::cos(h) * std::sin(p), std::sin(h) * std::sin(p), std::cos(p));
}

// The up vector of heading, pitch and roll, built here on its own: the level up square to the
// view, turned right-handedly about the view by roll.
Vec3d upOfAngles(double h, double p, double r)
{
	const Vec3d f = forwardsOfAngles(h, p);
	const Vec3d up0(-std::cos(h) * std::cos(p), -std::sin(h) * std::cos(p), std::sin(p));
	return up0 * std::cos(r) + crossProduct(f, up0) * std::sin(r);
}

void setVec(double* out, const Vec3d& v)
{
	out[0] = v.x;
	out[1] = v.y;
	out[2] = v.z;
}

KeyFrame keyframeAt(const Vec3d& pos, double time)
{
	KeyFrame k;
	setVec(k.pos, pos);
	k.time = time;
	return k;
}

void expectRel(double expected, double actual, double rel, const char* what)
{
	EXPECT_NEAR(expected, actual, rel * std::max(std::fabs(expected), 1e-300)) << what;
}

// A value the boxes can hold exactly: a whole number of the given unit.
double quantised(double x, double unit)
{
	return std::round(x / unit) * unit;
}

// Types into a spin box as a user does (every keystroke reaches the box), then presses Enter.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
	box->selectAll();
	QTest::keyClicks(box, text);
	QTest::keyClick(box, Qt::Key_Return);
}

class CameraControlsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		qRegisterMetaType<SceneNodeRef>();
		UIMaterialWindowManager::createInstance();
		root = new SceneNodeRoot();
		camera = new SceneNodeCamera();
		root->addNode(camera);
		root->clearChangedNodes();
		spy = std::make_unique<QSignalSpy>(&panel, &BaseNodeEditor::nodeChanged);
	}

	void TearDown() override
	{
		spy.reset();
		UIMaterialWindowManager::destroyInstance();
	}

	void show()
	{
		panel.setNode(camera);
		root->clearChangedNodes();
		camera->setDirtyFlags(0);
	}

	// The focal length (mm), f-number, field of view (degrees) and sensor width (mm) must agree
	// with the node's lens: 1/F = 1/di + 1/do, N = F/(2r), tan(FOV/2) = W/(2 di).
	void expectBoxesShowNode(const SceneNodeCamera& c, double fov_tolerance_degrees = 0.005)
	{
		const double F = panel.focalLengthSpin->value() * 0.001;
		expectRel(1 / c.lens_sensor_dist + 1 / c.focus_distance, 1 / F, 1e-9, "1/F = 1/di + 1/do");
		expectRel(F / (2 * c.aperture_radius), panel.fStop->value(), 1e-9, "N = F / 2r");
		expectRel(c.sensor_width * 1000, panel.sensorWidthThinLensSpin->value(), 1e-9, "sensor width in mm");
		EXPECT_NEAR(2 * std::atan(c.sensor_width / (2 * c.lens_sensor_dist)) / deg, panel.fovSpin->value(), fov_tolerance_degrees)
			<< "tan(FOV/2) = W/(2 di)";
		EXPECT_NEAR(c.focus_distance, panel.targetDistanceSpin->value(), 5e-5);
	}

	// The node's lens obeys the relations with the boxes: the shown focal length and focus
	// distance give the lens-to-sensor distance, the f-number the aperture radius.
	void expectNodeFollowsBoxes(const SceneNodeCamera& c)
	{
		const double F = panel.focalLengthSpin->value() * 0.001;
		expectRel(panel.targetDistanceSpin->value(), c.focus_distance, 1e-12, "focus distance");
		expectRel(1 / F, 1 / c.lens_sensor_dist + 1 / c.focus_distance, 1e-9, "1/F = 1/di + 1/do");
		expectRel(F / (2 * panel.fStop->value()), c.aperture_radius, 1e-9, "r = F / 2N");
		expectRel(panel.sensorWidthThinLensSpin->value() * 0.001, c.sensor_width, 1e-12, "sensor width");
	}

	Reference<SceneNodeRoot> root;
	Reference<SceneNodeCamera> camera;
	CameraControls panel;
	std::unique_ptr<QSignalSpy> spy;
};


TEST_F(CameraControlsTest, FormRangesLabelsAndSignals)
{
	EXPECT_EQ(1, panel.getNodeType());
	EXPECT_EQ(QSize(334, 388), panel.size());
	EXPECT_EQ(-1.0, panel.autofocus_distance);
	EXPECT_EQ(" m", panel.vec3dPosition->spinX->suffix());
	EXPECT_EQ(QString::fromUtf8(" \xc2\xb0"), panel.vec3dRotation->spinZ->suffix());
	EXPECT_EQ("H", panel.vec3dRotation->lblX->text());
	EXPECT_EQ("P", panel.vec3dRotation->lblY->text());
	EXPECT_EQ("R", panel.vec3dRotation->lblZ->text());
	EXPECT_EQ("Z", panel.vec3dPosition->lblZ->text());
	EXPECT_EQ(-1e9, panel.vec3dPosition->spinX->minimum());
	EXPECT_TRUE(panel.autofocusCheckbox->property("checkBoxToAlign").toBool());
	EXPECT_EQ(panel.thinLensLabelPage, panel.stackedSensorLabelWidget->currentWidget());

	// The slider spans a narrower range than the box: (control, box min, box max, slider min, slider max, steps).
	struct Range
	{
		RealControl* control;
		double box_min, box_max, slider_min, slider_max;
		int steps;
		double value;
	};
	for(const Range& r : { Range{ panel.fStop, 0.1, 1e6, 0.1, 32, 319, 16 }, Range{ panel.focalLengthSpin, 1, 10000, 1, 100, 99, 36 },
			 Range{ panel.sensorWidthThinLensSpin, 1, 2000, 1, 100, 99, 36 }, Range{ panel.sensorWidthOrthoSpin, 0.01, 1e6, 1, 1000, 999, 128 },
			 Range{ panel.shiftUpSpin, -1000, 1000, -20, 20, 80, 0 }, Range{ panel.shiftRightSpin, -1000, 1000, -20, 20, 80, 0 } })
	{
		SCOPED_TRACE(r.control->objectName().toStdString());
		EXPECT_EQ(r.box_min, r.control->realSpin->minimum());
		EXPECT_EQ(r.box_max, r.control->realSpin->maximum());
		EXPECT_EQ(r.slider_min, r.control->minimum);
		EXPECT_EQ(r.slider_max, r.control->maximum);
		EXPECT_EQ(r.steps, r.control->realSlider->maximum());
		EXPECT_EQ(r.value, r.control->value());
	}

	QSignalSpy pick(&panel, &CameraControls::pickFocusPoint);
	QTest::mouseClick(panel.focusToolButton, Qt::LeftButton);
	EXPECT_EQ(1, pick.count());
	EXPECT_EQ(0, spy->count());
}

TEST_F(CameraControlsTest, ShowsTheDocumentedExampleLens)
{
	camera->aperture_radius = 0.001;
	camera->focus_distance = 20;
	camera->lens_sensor_dist = 0.036;
	camera->sensor_width = 0.036;
	show();
	EXPECT_NEAR(1000 / (1 / 0.036 + 1 / 20.0), panel.focalLengthSpin->value(), 1e-9);
	EXPECT_NEAR(35.935, panel.focalLengthSpin->value(), 0.001);
	EXPECT_NEAR(17.97, panel.fStop->value(), 0.01);
	EXPECT_EQ(36, panel.sensorWidthThinLensSpin->value());
	EXPECT_EQ(0, spy->count()) << "showing writes nothing";
	EXPECT_EQ(0u, camera->getDirtyFlags());
}

// Random thin-lens cameras with values the boxes hold exactly: the boxes obey the thin-lens
// relations, and applying without an edit writes the same camera back, with one keyframe left
// and its rotation reset.
TEST_F(CameraControlsTest, ShowingAndApplyingUneditedWritesTheCameraBack)
{
	std::mt19937 rng(1234);
	auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	for(int trial = 0; trial < 40; ++trial)
	{
		SCOPED_TRACE("trial " + std::to_string(trial));
		SceneNodeCamera& c = *camera;
		c.camera_type = SceneNodeCamera::CameraType_ThinLensPerspective;
		c.lens_sensor_dist = uni(0.01, 0.2);
		c.focus_distance = quantised(uni(0.5, 500), 1e-4);
		c.aperture_radius = uni(0.0002, 0.02);
		c.sensor_width = uni(0.005, 0.08);
		c.exposure_duration = 1 / quantised(uni(1, 4000), 0.01);
		c.lens_shift_up_distance = quantised(uni(-0.01, 0.01), 1e-6);
		c.lens_shift_right_distance = quantised(uni(-0.01, 0.01), 1e-6);
		c.world_time = quantised(uni(-100, 100), 0.01);
		c.autofocus = trial % 2 == 0;
		c.obstacle_map = String(trial % 3 == 0 ? "" : "masks/obstacle.png");
		c.aperture_shape = new ApertureGenerated(3 + trial % 6, uni(0.05, 0.5), uni(0.5, 2), uni(-3, 3));
		const double h = quantised(uni(-179, 179), 1e-4) * deg;
		const double p = quantised(uni(5, 175), 1e-4) * deg;
		const double r = quantised(uni(-179, 179), 1e-4) * deg;
		setVec(c.forwards, forwardsOfAngles(h, p));
		setVec(c.up, upOfAngles(h, p, r));
		const Vec3d pos(quantised(uni(-50, 50), 1e-4), quantised(uni(-50, 50), 1e-4), quantised(uni(-50, 50), 1e-4));
		c.keyframes.clear();
		c.keyframes.push_back(keyframeAt(pos, 0));
		c.keyframes.push_back(keyframeAt(pos + Vec3d(1, 2, 3), 1)); // the panel keeps only the first

		const Reference<SceneNodeCamera> before = static_cast<SceneNodeCamera*>(c.clone().getPointer());
		show();
		expectBoxesShowNode(c);
		EXPECT_EQ(0, spy->count());

		panel.onVec3Changed();
		ASSERT_EQ(1, spy->count());
		EXPECT_EQ(camera.getPointer(), spy->takeFirst().at(0).value<SceneNodeRef>().getPointer());
		EXPECT_EQ(1u, c.getDirtyFlags());

		const SceneNodeCamera& b = *before;
		expectRel(b.lens_sensor_dist, c.lens_sensor_dist, 1e-9, "lens_sensor_dist");
		expectRel(b.focus_distance, c.focus_distance, 1e-9, "focus_distance");
		expectRel(b.aperture_radius, c.aperture_radius, 1e-9, "aperture_radius");
		expectRel(b.sensor_width, c.sensor_width, 1e-9, "sensor_width");
		expectRel(b.exposure_duration, c.exposure_duration, 1e-9, "exposure_duration");
		expectRel(b.lens_shift_up_distance, c.lens_shift_up_distance, 1e-9, "lens_shift_up_distance");
		expectRel(b.lens_shift_right_distance, c.lens_shift_right_distance, 1e-9, "lens_shift_right_distance");
		EXPECT_NEAR(b.world_time, c.world_time, 1e-9);
		EXPECT_EQ(b.autofocus, c.autofocus);
		EXPECT_EQ(b.obstacle_map.str(), c.obstacle_map.str());
		EXPECT_EQ(b.camera_type, c.camera_type);
		ASSERT_EQ(1u, c.keyframes.size());
		EXPECT_NEAR(0, (Vec3d(c.keyframes[0].pos) - Vec3d(b.keyframes[0].pos)).length(), 1e-12);
		EXPECT_EQ(0, c.keyframes[0].time);
		EXPECT_EQ(Vec3d(0, 0, 1), Vec3d(c.keyframes[0].axis));
		EXPECT_EQ(0, c.keyframes[0].angle);
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(b.forwards[i], c.forwards[i], 1e-9);
			EXPECT_NEAR(b.up[i], c.up[i], 1e-9);
		}
		ASSERT_EQ(ApertureShape::ApertureType_Generated, c.aperture_shape->getType());
		const ApertureGenerated& ga = static_cast<const ApertureGenerated&>(*b.aperture_shape);
		const ApertureGenerated& gc = static_cast<const ApertureGenerated&>(*c.aperture_shape);
		EXPECT_EQ(ga.num_blades, gc.num_blades);
		EXPECT_EQ(ga.blade_offset, gc.blade_offset);
		EXPECT_EQ(ga.blade_curvature_radius, gc.blade_curvature_radius);
		EXPECT_EQ(ga.start_angle, gc.start_angle);
	}
}

// Each edited box keeps its own quantity fixed: field of view and focus distance keep the field
// of view (the focal length follows); sensor width and focal length keep the focal length (the
// field of view follows). The written node obeys the thin-lens relations every time.
TEST_F(CameraControlsTest, EditedLensBoxesKeepTheirQuantityAndTheNodeStaysThinLens)
{
	camera->aperture_radius = 0.002;
	camera->focus_distance = 12.5;
	camera->lens_sensor_dist = 0.05;
	camera->sensor_width = 0.036;
	camera->autofocus = false;
	show();

	typeInto(panel.fovSpin, "27.5");
	EXPECT_EQ(27.5, panel.fovSpin->value());
	EXPECT_NEAR(std::tan(27.5 / 2 * deg), camera->sensor_width / (2 * camera->lens_sensor_dist), 1e-12);
	expectNodeFollowsBoxes(*camera);
	expectBoxesShowNode(*camera);
	EXPECT_GT(spy->count(), 0);

	double F = panel.focalLengthSpin->value();
	typeInto(panel.targetDistanceSpin, "3.25");
	EXPECT_EQ(27.5, panel.fovSpin->value()) << "the field of view stays";
	EXPECT_NE(F, panel.focalLengthSpin->value()) << "the focal length follows";
	EXPECT_EQ(3.25, camera->focus_distance);
	EXPECT_NEAR(std::tan(27.5 / 2 * deg), camera->sensor_width / (2 * camera->lens_sensor_dist), 1e-12);
	expectNodeFollowsBoxes(*camera);

	F = panel.focalLengthSpin->value();
	const double fov = panel.fovSpin->value();
	typeInto(panel.sensorWidthThinLensSpin->realSpin, "24");
	EXPECT_EQ(F, panel.focalLengthSpin->value()) << "the focal length stays";
	EXPECT_LT(panel.fovSpin->value(), fov - 1) << "a smaller sensor sees less";
	EXPECT_DOUBLE_EQ(0.024, camera->sensor_width);
	expectNodeFollowsBoxes(*camera);
	expectBoxesShowNode(*camera);

	typeInto(panel.focalLengthSpin->realSpin, "85");
	EXPECT_EQ(85, panel.focalLengthSpin->value());
	EXPECT_EQ(3.25, panel.targetDistanceSpin->value());
	expectNodeFollowsBoxes(*camera);
	expectBoxesShowNode(*camera);

	typeInto(panel.fStop->realSpin, "2.8");
	EXPECT_NEAR(0.085 / (2 * 2.8), camera->aperture_radius, 1e-12);

	// Shifts and exposure in their display units.
	typeInto(panel.shiftUpSpin->realSpin, "-3.5");
	typeInto(panel.shiftRightSpin->realSpin, "7");
	typeInto(panel.exposureSpin, "250");
	EXPECT_NEAR(-0.0035, camera->lens_shift_up_distance, 1e-15);
	EXPECT_NEAR(0.007, camera->lens_shift_right_distance, 1e-15);
	EXPECT_NEAR(1 / 250.0, camera->exposure_duration, 1e-15);
	EXPECT_EQ(1u, camera->getDirtyFlags());
	EXPECT_EQ(1u, root->changed_nodes.size());
}

TEST_F(CameraControlsTest, TypedHeadingPitchAndRollComeBackWhenShownAgain)
{
	show();
	std::mt19937 rng(99);
	auto uni = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
	for(int trial = 0; trial < 12; ++trial)
	{
		SCOPED_TRACE("trial " + std::to_string(trial));
		const double h = quantised(uni(-179, 179), 0.01), p = quantised(uni(10, 170), 0.01), r = quantised(uni(-179, 179), 0.01);
		typeInto(panel.vec3dRotation->spinX, QString::number(h));
		typeInto(panel.vec3dRotation->spinY, QString::number(p));
		typeInto(panel.vec3dRotation->spinZ, QString::number(r));

		const Vec3d f(camera->forwards), u(camera->up);
		const Vec3d f_expected = forwardsOfAngles(h * deg, p * deg), u_expected = upOfAngles(h * deg, p * deg, r * deg);
		EXPECT_NEAR(0, (f - f_expected).length(), 1e-12);
		EXPECT_NEAR(0, (u - u_expected).length(), 1e-12);

		panel.setNode(camera);
		EXPECT_NEAR(h, panel.vec3dRotation->spinX->value(), 1e-9);
		EXPECT_NEAR(p, panel.vec3dRotation->spinY->value(), 1e-9);
		EXPECT_NEAR(r, panel.vec3dRotation->spinZ->value(), 1e-9);
	}
}

TEST_F(CameraControlsTest, EachCameraTypeShowsItsControls)
{
	camera->sensor_width = 0.036;
	camera->autofocus = false;
	show();
	const std::vector<QWidget*> lens = { panel.focalLengthLabel, panel.focalLengthSpin, panel.fovLabel, panel.fovSpin,
		panel.autofocusLabel, panel.autofocusCheckbox, panel.focusToolButton, panel.targetDistanceLabel, panel.shiftUpLabel,
		panel.shiftUpSpin, panel.shiftRightLabel, panel.shiftRightSpin };
	const std::vector<QWidget*> always = { panel.fStop, panel.exposureSpin, panel.sensorWidthThinLensSpin, panel.sensorWidthOrthoSpin,
		panel.worldTimeSpin, panel.apertureControl, panel.obstacleMapControl, panel.vec3dPosition, panel.vec3dRotation };
	const QString short_tip = "Distance from camera to focus plane (in front of camera)";
	const QString long_tip = "Distance from camera to focus plane (in front of camera).  Disabled when autofocus is enabled.";

	struct Case
	{
		int index;
		bool stacks_shown;
		QWidget* label_page;
		QWidget* spin_page;
		bool lens_enabled;
		int written_type;
	};
	const Case cases[] = {
		{ 1, true, panel.orthoLabelPage, panel.orthoSpinPage, false, 1 },
		{ 2, false, panel.orthoLabelPage, panel.orthoSpinPage, false, 2 }, // hidden: the pages stay
		{ 0, true, panel.thinLensLabelPage, panel.thinLensSpinPage, true, 0 },
		{ -1, true, panel.thinLensLabelPage, panel.thinLensSpinPage, true, 0 }, // no selection: stacks unchanged
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE("index " + std::to_string(c.index));
		panel.cameraTypeCombo->setCurrentIndex(c.index);
		EXPECT_EQ(c.stacks_shown, panel.stackedSensorLabelWidget->isVisibleTo(&panel));
		EXPECT_EQ(c.stacks_shown, panel.stackedSensorSpinWidget->isVisibleTo(&panel));
		EXPECT_EQ(c.label_page, panel.stackedSensorLabelWidget->currentWidget());
		EXPECT_EQ(c.spin_page, panel.stackedSensorSpinWidget->currentWidget());
		for(QWidget* w : lens)
			EXPECT_EQ(c.lens_enabled, w->isEnabled()) << w->objectName().toStdString();
		for(QWidget* w : always)
			EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
		EXPECT_EQ(c.lens_enabled, panel.targetDistanceSpin->isEnabled());
		EXPECT_EQ(c.lens_enabled ? short_tip : long_tip, panel.targetDistanceSpin->toolTip());
		EXPECT_EQ(panel.targetDistanceSpin->toolTip(), panel.targetDistanceLabel->toolTip());
		EXPECT_EQ(c.written_type, camera->camera_type);
	}

	// Orthographic: the node's sensor width is the orthographic box's, in metres.
	panel.cameraTypeCombo->setCurrentIndex(1);
	EXPECT_EQ("Sensor Width (m):", panel.sensorWidthOrthoLabel->text());
	typeInto(panel.sensorWidthOrthoSpin->realSpin, "75");
	EXPECT_EQ(75, camera->sensor_width);
	panel.cameraTypeCombo->setCurrentIndex(0);
	EXPECT_DOUBLE_EQ(0.036, camera->sensor_width) << "the thin-lens width comes back";

	// Autofocus: the flag is written, the focus box disabled with the longer tool tip, and back.
	QTest::keyClick(panel.autofocusCheckbox, Qt::Key_Space);
	EXPECT_TRUE(camera->autofocus);
	EXPECT_FALSE(panel.targetDistanceSpin->isEnabled());
	EXPECT_EQ(long_tip, panel.targetDistanceLabel->toolTip());
	QTest::keyClick(panel.autofocusCheckbox, Qt::Key_Space);
	EXPECT_FALSE(camera->autofocus);
	EXPECT_TRUE(panel.targetDistanceSpin->isEnabled());
	EXPECT_EQ(short_tip, panel.targetDistanceSpin->toolTip());

	// A node shown with autofocus on starts with the focus box disabled.
	camera->autofocus = true;
	show();
	EXPECT_TRUE(panel.autofocusCheckbox->isChecked());
	EXPECT_FALSE(panel.targetDistanceSpin->isEnabled());
	EXPECT_EQ(long_tip, panel.targetDistanceSpin->toolTip());
}

TEST_F(CameraControlsTest, APositionEditGivesACameraWithoutKeyframesExactlyOne)
{
	camera->keyframes.clear();
	show();
	EXPECT_EQ(Vec3d(0, 0, 0), panel.vec3dPosition->value());
	typeInto(panel.vec3dPosition->spinY, "-2.5");
	ASSERT_EQ(1u, camera->keyframes.size());
	const KeyFrame& k = camera->keyframes[0];
	EXPECT_EQ(Vec3d(0, -2.5, 0), Vec3d(k.pos));
	EXPECT_EQ(0, k.time);
	EXPECT_EQ(Vec3d(0, 0, 1), Vec3d(k.axis));
	EXPECT_EQ(0, k.angle);
	EXPECT_TRUE(k.matrixIsIdentity());
}

TEST_F(CameraControlsTest, AnAutofocusDistanceReplacesTheShownFocusAndTheNextEditWritesIt)
{
	camera->focus_distance = 20;
	panel.autofocus_distance = 4.5;
	show();
	EXPECT_EQ(4.5, panel.targetDistanceSpin->value());
	EXPECT_EQ(20, camera->focus_distance) << "showing writes nothing";
	typeInto(panel.exposureSpin, "60");
	EXPECT_EQ(4.5, camera->focus_distance);
}

// Mend: a focus distance at or inside the focal length would give an infinite or negative
// lens-to-sensor distance; such an edit is not applied.
TEST_F(CameraControlsTest, AFocalLengthBeyondTheFocusDistanceIsNotApplied)
{
	camera->focus_distance = 0.2;
	camera->lens_sensor_dist = 0.05;
	camera->aperture_radius = 0.002;
	show();
	const Reference<SceneNodeCamera> before = static_cast<SceneNodeCamera*>(camera->clone().getPointer());
	const double F = panel.focalLengthSpin->value(), fov = panel.fovSpin->value(), N = panel.fStop->value();

	for(double focal_mm : { 200.0, 450.0 }) // at and beyond the 200 mm focus distance
	{
		SCOPED_TRACE(focal_mm);
		panel.focalLengthSpin->setValue(focal_mm);
		EXPECT_EQ(0, spy->count());
		EXPECT_TRUE(camera->isEqual(*before));
		EXPECT_EQ(0u, camera->getDirtyFlags());
		EXPECT_EQ(F, panel.focalLengthSpin->value());
		EXPECT_EQ(fov, panel.fovSpin->value());
		EXPECT_EQ(N, panel.fStop->value());
	}

	// A focus distance brought inside the focal length, the same.
	typeInto(panel.targetDistanceSpin, "0.01");
	EXPECT_TRUE(camera->isEqual(*before));
	EXPECT_EQ(0.2, panel.targetDistanceSpin->value());
	EXPECT_EQ(0, spy->count());
}

TEST_F(CameraControlsTest, TheUICameraIsSharedByUIDAndReplacesAnotherKind)
{
	struct OtherNode : public UINode
	{
		int getType() const override { return 0; }
	};
	UIMaterialWindowManager& manager = *UIMaterialWindowManager::getInstance();
	manager.nodeMap[camera->getUID()] = new OtherNode();

	const UICameraRef made = CameraControls::getOrCreateUICamera(camera);
	EXPECT_EQ(made.getPointer(), manager.nodeMap[camera->getUID()].getPointer());
	EXPECT_EQ(0.036, made->sensorWidth);
	EXPECT_EQ(50.0, made->orthoSensorWidth);
	EXPECT_EQ(1, made->aperture->kind == 0);
	EXPECT_EQ(3u, made->aperture->numBlades);
	EXPECT_EQ(0.3, made->aperture->bladeOffset);
	EXPECT_EQ(0.6, made->aperture->bladeCurvatureRadius);
	EXPECT_TRUE(made->keyframes.empty());

	show();
	EXPECT_EQ(made.getPointer(), panel.ui_camera.getPointer());
	CameraControls second;
	second.setNode(camera);
	EXPECT_EQ(made.getPointer(), second.ui_camera.getPointer());
}

// The two editor slots write while this thread holds the scene's lock: another thread cannot
// take it inside a receiver. Without a node, or while a node is being shown, nothing is written.
TEST_F(CameraControlsTest, ApertureAndObstacleEditsWriteAndReportInsideTheLock)
{
	// No node yet: an obstacle path edit reaches the panel and writes nothing.
	panel.obstacleMapControl->obstacleImagePath->filePath->setText("before.png");
	emit panel.obstacleMapControl->obstacleImagePath->filePath->editingFinished();
	emit panel.apertureControl->changed();
	EXPECT_EQ(0, spy->count());

	show();
	std::vector<bool> other_thread_got_lock;
	QObject::connect(&panel, &BaseNodeEditor::nodeChanged, [this, &other_thread_got_lock](SceneNodeRef) {
		bool got = true;
		std::thread t([this, &got] {
			got = root->mutex.tryAcquire();
			if(got)
				root->mutex.release();
		});
		t.join();
		other_thread_got_lock.push_back(got);
	});

	panel.apertureControl->apertureTypeDropdown->setCurrentIndex(1);
	ASSERT_EQ(1, spy->count());
	EXPECT_EQ(ApertureShape::ApertureType_Generated, camera->aperture_shape->getType());
	EXPECT_EQ(1u, camera->getDirtyFlags());
	const QImage generated = panel.apertureControl->previewImage->pixmap(Qt::ReturnByValue).toImage();
	EXPECT_EQ(makeAperturePreviewImage(camera->aperture_shape).convertToFormat(generated.format()), generated);

	camera->setDirtyFlags(0);
	root->clearChangedNodes();
	panel.obstacleMapControl->obstacleImagePath->filePath->setText("masks/dust.png");
	emit panel.obstacleMapControl->obstacleImagePath->filePath->editingFinished();
	ASSERT_EQ(2, spy->count());
	EXPECT_EQ("masks/dust.png", camera->obstacle_map.str());
	EXPECT_EQ(1u, camera->getDirtyFlags());
	EXPECT_EQ(std::vector<bool>({ false, false }), other_thread_got_lock);

	// The apply step reports after it let the lock go.
	typeInto(panel.worldTimeSpin, "2");
	ASSERT_GT(other_thread_got_lock.size(), 2u);
	for(size_t i = 2; i < other_thread_got_lock.size(); ++i)
		EXPECT_TRUE(other_thread_got_lock[i]);
	const int reports = spy->count();

	// While a node is being shown (the panel's signals blocked) the slots write nothing.
	camera->setDirtyFlags(0);
	{
		const QSignalBlocker blocker(&panel);
		emit panel.apertureControl->changed();
		emit panel.obstacleMapControl->changed();
		panel.onVec3Changed();
	}
	EXPECT_EQ(0u, camera->getDirtyFlags());
	EXPECT_EQ(reports, spy->count());
}

// The pictures of the aperture kinds.
class AperturePreviewTest : public ::testing::Test
{
protected:
	static bool lit(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 135; }

	static int countLit(const QImage& image)
	{
		int n = 0;
		for(int y = 0; y < image.height(); ++y)
			for(int x = 0; x < image.width(); ++x)
				n += lit(image, x, y);
		return n;
	}

	static bool isDarkSquare(const QImage& image)
	{
		if(image.size() != QSize(100, 100))
			return false;
		for(int y = 0; y < 100; ++y)
			for(int x = 0; x < 100; ++x)
				if(image.pixel(x, y) != qRgb(30, 30, 30))
					return false;
		return true;
	}
};

TEST_F(AperturePreviewTest, CircularFillsTheSquaresDisc)
{
	const QImage image = makeAperturePreviewImage(new ApertureCircular());
	EXPECT_EQ(QSize(100, 100), image.size());
	EXPECT_EQ(QImage::Format_RGB32, image.format());
	// Light inside the circle, dark outside it, the grey rim between.
	int drawn = 0;
	for(int y = 0; y < 100; ++y)
		for(int x = 0; x < 100; ++x)
		{
			const double r = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
			const int g = qGray(image.pixel(x, y));
			if(r < 48)
			{
				EXPECT_EQ(240, g) << x << ", " << y;
			}
			else if(r > 52)
			{
				EXPECT_EQ(30, g) << x << ", " << y;
			}
			drawn += g > 75; // half-way between the background and the rim
		}
	EXPECT_NEAR(pi * 50 * 50, drawn, 0.05 * pi * 50 * 50);
	EXPECT_EQ(qRgb(240, 240, 240), image.pixel(50, 50));
	EXPECT_EQ(qRgb(30, 30, 30), image.pixel(1, 1));
	EXPECT_EQ(qRgb(30, 30, 30), image.pixel(98, 98));
}

TEST_F(AperturePreviewTest, GeneratedIsSymmetricUnderTheBladeAngle)
{
	struct Case
	{
		int blades;
		double offset, radius, start;
	};
	for(const Case& c : { Case{ 3, 0.3, 0.6, 0 }, Case{ 5, 0.4, 0.8, 0.3 }, Case{ 6, 0.25, 1.5, -1 }, Case{ 9, 0.45, 0.5, 2 } })
	{
		SCOPED_TRACE(c.blades);
		const QImage image = makeAperturePreviewImage(new ApertureGenerated(c.blades, c.offset, c.radius, c.start));
		const int lit_count = countLit(image);
		EXPECT_GT(lit_count, 300);
		EXPECT_LT(lit_count, 100 * 100 - 300);
		EXPECT_TRUE(lit(image, 50, 50));

		// Rotating by one blade about the centre (pixel 50, 50) maps the opening onto itself,
		// except for pixels on its edge.
		const double t = 2 * pi / c.blades;
		int mismatched = 0, compared = 0;
		for(int y = 0; y < 100; ++y)
			for(int x = 0; x < 100; ++x)
			{
				const double dx = x - 50, dy = y - 50;
				const int rx = (int)std::lround(50 + dx * std::cos(t) - dy * std::sin(t));
				const int ry = (int)std::lround(50 + dx * std::sin(t) + dy * std::cos(t));
				if(rx < 0 || ry < 0 || rx > 99 || ry > 99)
					continue;
				++compared;
				mismatched += lit(image, x, y) != lit(image, rx, ry);
			}
		EXPECT_LT(mismatched, 0.03 * compared) << mismatched << " of " << compared;

		// The same opening turned by a whole blade is the same picture.
		const QImage turned = makeAperturePreviewImage(new ApertureGenerated(c.blades, c.offset, c.radius, c.start + t));
		int differing = 0;
		for(int y = 0; y < 100; ++y)
			for(int x = 0; x < 100; ++x)
				differing += lit(image, x, y) != lit(turned, x, y);
		EXPECT_LT(differing, 20);
	}
}

TEST_F(AperturePreviewTest, ImageKindsShowTheGreyThumbnailAndOthersTheDarkSquare)
{
	EXPECT_TRUE(isDarkSquare(makeAperturePreviewImage(ApertureShapeRef())));

	TextureTest::Environment env;
	const std::string path = env.file("iris.png");
	TextureTest::writePNG8(path, 200, 100, 3, [](uint32_t x, uint32_t, uint32_t c) { return (uint8_t)(x < 100 ? 10 : 200 + c * 20); });
	const QImage image = makeAperturePreviewImage(new ApertureImage(String(path)));
	EXPECT_EQ(QImage::Format_Grayscale8, image.format());
	EXPECT_EQ(QSize(100, 50), image.size()) << "the thumbnail's size";
	EXPECT_LT(qGray(image.pixel(20, 25)) + 100, qGray(image.pixel(80, 25)));

	EXPECT_TRUE(isDarkSquare(makeAperturePreviewImage(new ApertureImage(String(env.file("missing.png"))))));
}

} // namespace
