/*
 * Drives the bar's three buttons against a real controller and camera and compares the camera
 * before and after. The fixture builds a one-camera scene, ties the controller to the bar and
 * parks the cursor inside it. A test then presses a button through QTest, and sends the moves and
 * the release straight to the bar, because the bar holds the mouse grab during a drag. Expected
 * distances come from the controller's own speed fields, so direction and proportion to the pixels
 * are tested, not fixed lengths. Every step is measured from the cursor position at the press, so
 * the cursor must be at `start` by then.
 */
#include "qt/mainwindow/MovementControlButtons.h"

#include "qt/mainwindow/CameraController.h"
#include "sdk/KeyFrame.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNode.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Veltra;

namespace
{

const double pi = 3.141592653589793;

// A copy of the camera's position and directions, so one taken before a drag stays as it was while
// the camera moves.
struct Placement
{
	Vec3d pos, forward, up;
};

Placement placementOf(const SceneNodeCamera& cam)
{
	double p[3], f[3], u[3];
	cam.getCameraVectors(p, f, u);
	return { Vec3d(p), Vec3d(f), Vec3d(u) };
}

// Compares by component with an absolute tolerance of 1e-9, which absorbs the rounding of sines
// and cosines; `what` tells which step of a longer test failed.
void expectNear(const Vec3d& expected, const Vec3d& actual, const std::string& what)
{
	EXPECT_NEAR(expected.x, actual.x, 1e-9) << what;
	EXPECT_NEAR(expected.y, actual.y, 1e-9) << what;
	EXPECT_NEAR(expected.z, actual.z, 1e-9) << what;
}

// Unit vector for a heading phi, counted from +x towards +y, and an angle theta counted down from
// +z. dirOf(0, pi / 2) is (1, 0, 0), the fixture's first view; a theta above pi / 2 looks down.
Vec3d dirOf(double phi, double theta)
{
	return Vec3d(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
}

// A scene with a level camera at (1, 2, 3) looking along +x (right is -y, up +z), steered by
// a controller through the bar's buttons. The bar is shown with the cursor at `start`, inside it.
class MovementButtonsTest : public testing::Test
{
protected:
	MovementButtonsTest() : root(new SceneNodeRoot()), camera(new SceneNodeCamera())
	{
		// The keyframe holds the position, while the view and up directions are set on the node
		// itself. All of it is in place before the controller is given the camera.
		KeyFrame k;
		k.pos[0] = 1;
		k.pos[1] = 2;
		k.pos[2] = 3;
		camera->keyframes.push_back(k);
		const double f[3] = { 1, 0, 0 }, u[3] = { 0, 0, 1 };
		for(int i = 0; i < 3; ++i)
		{
			camera->forwards[i] = f[i];
			camera->up[i] = u[i];
		}
		root->addNode(camera);
		controller.setCamera(camera);
		// Neither factor is 1, so a step that left one of them out would miss the expected
		// distance.
		controller.move_speed_scale = 0.5;
		controller.mouse_sensitivity = 1.25;

		bar.camera_controller = &controller;
		bar.setGeometry(100, 100, 497, 40);
		bar.show();
		// Taken after show(), when the bar is in place on the screen. The events still waiting are
		// then handled, so that none of them reaches the bar in the middle of a test.
		start = bar.mapToGlobal(QPoint(200, 20));
		QCursor::setPos(start);
		QApplication::processEvents();
	}

	// A failed ASSERT leaves a test before its release(), so the grab is given back here and does
	// not reach into the next test.
	~MovementButtonsTest() override { bar.releaseMouse(); }

	// A move of the mouse to the global position p, as the grab delivers it to the bar.
	void moveTo(const QPoint& p)
	{
		// The handler maps the local position back to a global one, so it sees p again. The left
		// button is given as held, not as the cause of the move.
		QMouseEvent move(QEvent::MouseMove, bar.mapFromGlobal(p), p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(&bar, &move);
	}

	// Goes to the bar, whose handler raises the buttons and ends the manipulation; sent to the
	// button, it would pass that handler by.
	void release()
	{
		QMouseEvent up(QEvent::MouseButtonRelease, bar.mapFromGlobal(QCursor::pos()), QCursor::pos(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
		QApplication::sendEvent(&bar, &up);
	}

	// Distance the camera travels for one pixel: with the fixture's values 1.25 * 0.5 = 0.625
	// times move_speed.
	double moveStep() const { return controller.mouse_sensitivity * controller.move_speed * controller.move_speed_scale; }
	// Angle in radians for one pixel; move_speed_scale has no part in turning.
	double turnStep() const { return controller.mouse_sensitivity * controller.rotate_speed; }

	Reference<SceneNodeRoot> root;
	Reference<SceneNodeCamera> camera;
	CameraController controller;
	// Declared after the controller and so destroyed before it: the bar's plain pointer never
	// outlives what it points to.
	MovementControlButtons bar;
	QPoint start;
};

} // namespace


// Looks at the bar as constructed, without a controller or a scene.
TEST(MovementControlButtons, FormButtonsAndTheirToolTips)
{
	MovementControlButtons bar;
	EXPECT_EQ(bar.camera_controller, nullptr);
	EXPECT_EQ(bar.size(), QSize(497, 165));
	EXPECT_EQ(bar.renderChannelLabel->text(), "Render channel: ");
	EXPECT_EQ(bar.previewSceneLabel->text(), "Preview Scene:");
	EXPECT_EQ(bar.renderChannelComboBox->sizeAdjustPolicy(), QComboBox::AdjustToContents);
	EXPECT_EQ(bar.previewSceneComboBox->maxVisibleItems(), 20);
	EXPECT_EQ(bar.frame->frameShape(), QFrame::Panel);
	EXPECT_EQ(bar.frame->frameShadow(), QFrame::Raised);
	EXPECT_EQ(bar.horizontalLayout_2->contentsMargins(), QMargins(6, 0, 0, 0));
	// This alignment is set by the constructor after setupUi, not by the form.
	EXPECT_EQ(bar.horizontalLayout_2->itemAt(bar.horizontalLayout_2->indexOf(bar.widget))->alignment(), Qt::AlignRight);
	EXPECT_EQ(bar.widget->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);

	struct Button
	{
		QPushButton* button;
		const char* icon;
		const char* tip;
	};
	int index = 0;
	for(const Button& b : { Button{ bar.buttonRotate, ":/veltra/resources/rotate.png", "Rotate (Alt + Left Mouse Button)" },
			Button{ bar.buttonPan, ":/veltra/resources/pan.png", "Pan (Alt + Middle Mouse Button)" },
			Button{ bar.buttonZoom, ":/veltra/resources/zoom.png", "Dolly (Alt + Right Mouse Button)" } })
	{
		SCOPED_TRACE(b.button->objectName().toStdString());
		EXPECT_EQ(bar.horizontalLayout_3->indexOf(b.button), index++); // rotate, pan, dolly from the left
		EXPECT_EQ(b.button->toolTip(), b.tip);
		EXPECT_TRUE(b.button->isFlat());
		EXPECT_TRUE(b.button->text().isEmpty());
		EXPECT_EQ(b.button->maximumSize(), QSize(16, 16));
		EXPECT_EQ(b.button->iconSize(), QSize(12, 12));
		// Without the file both images below would be empty and equal, and comparing them would
		// prove nothing.
		ASSERT_TRUE(QFile::exists(b.icon));
		EXPECT_FALSE(b.button->icon().isNull());
		EXPECT_EQ(b.button->icon().pixmap(12, 12).toImage(), QIcon(b.icon).pixmap(12, 12).toImage());
	}
}

TEST_F(MovementButtonsTest, PanMovesAlongRightAndUpInProportionToThePixels)
{
	// Steps are differences from the cursor position read at the press, so without a working
	// cursor the expectations below have no meaning.
	ASSERT_EQ(QCursor::pos(), start) << "the platform keeps no cursor position";
	const Placement before = placementOf(*camera);
	// Right is forward x up: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
	const Vec3d right(0, -1, 0), up(0, 0, 1);

	QTest::mousePress(bar.buttonPan, Qt::LeftButton);
	// 10 pixels right and 5 up.
	moveTo(start + QPoint(10, -5));
	Placement after = placementOf(*camera);
	expectNear(before.pos + (right * 10 + up * 5) * moveStep(), after.pos, "first step");
	expectNear(before.forward, after.forward, "view direction");
	// The cursor went back to where the press was: the next step counts from there again.
	EXPECT_EQ(QCursor::pos(), start);
	// 20 pixels left of the press point bring the sum to 10 - 20 = -10 to the right, while the 5
	// up stay from the first step.
	moveTo(start + QPoint(-20, 0));
	after = placementOf(*camera);
	expectNear(before.pos + (right * -10 + up * 5) * moveStep(), after.pos, "second step");
	release();
}

TEST_F(MovementButtonsTest, DollyMovesAlongTheViewAndRotateTurnsIt)
{
	const Placement before = placementOf(*camera);

	QTest::mousePress(bar.buttonZoom, Qt::LeftButton);
	moveTo(start + QPoint(7, -8)); // sideways movement does not dolly
	Placement after = placementOf(*camera);
	expectNear(before.pos + Vec3d(1, 0, 0) * (8 * moveStep()), after.pos, "dolly 8 up");
	expectNear(before.forward, after.forward, "dolly keeps the view");
	release();

	// The dolly has moved the camera, so turning in place is judged against this position and not
	// the first one.
	const Placement dollied = placementOf(*camera);
	QTest::mousePress(bar.buttonRotate, Qt::LeftButton);
	// 3 pixels down tilts the view down; then 4 right turns it to the right.
	moveTo(start + QPoint(0, 3));
	after = placementOf(*camera);
	// Down the screen is negative pitch, and theta grows as the view sinks: pi / 2 plus 3 steps.
	expectNear(dirOf(0, pi / 2 + 3 * turnStep()), after.forward, "tilted");
	moveTo(start + QPoint(4, 0));
	after = placementOf(*camera);
	// Turning right from +x leads towards -y, so the heading falls by 4 steps; the tilt of the
	// move before is kept.
	expectNear(dirOf(-4 * turnStep(), pi / 2 + 3 * turnStep()), after.forward, "tilted and turned");
	expectNear(dollied.pos, after.pos, "rotating stays in place");
	release();
}

TEST_F(MovementButtonsTest, TheWarpsOwnMoveChangesNothing)
{
	QSignalSpy camera_changed(&controller, SIGNAL(cameraChanged(bool)));
	for(QPushButton* button : { bar.buttonPan, bar.buttonZoom, bar.buttonRotate })
	{
		SCOPED_TRACE(button->objectName().toStdString());
		QTest::mousePress(button, Qt::LeftButton);
		moveTo(start + QPoint(6, 9));
		// Counted after the real step, so that one more signal from the move back to `start` would
		// show.
		const int changes = camera_changed.count();
		const Placement stepped = placementOf(*camera);
		// The move that putting the cursor back makes, sent and (where the platform makes one) delivered.
		moveTo(start);
		QApplication::processEvents();
		const Placement after = placementOf(*camera);
		expectNear(stepped.pos, after.pos, "position");
		expectNear(stepped.forward, after.forward, "view");
		EXPECT_EQ(camera_changed.count(), changes);
		release();
	}
	// One real step for each of the three buttons.
	EXPECT_EQ(camera_changed.count(), 3);
	EXPECT_EQ(camera_changed.at(0).at(0).toBool(), false); // a free-fly step, not an orbit
}

TEST_F(MovementButtonsTest, EachPressStartsAndTheReleaseEndsOneManipulation)
{
	QSignalSpy started(&controller, SIGNAL(cameraManipulationStarted()));
	QSignalSpy ended(&controller, SIGNAL(cameraManipulationEnded()));
	// While a button is held the count of ends is one behind the count of starts; the release
	// makes them equal.
	int presses = 0;
	for(QPushButton* button : { bar.buttonRotate, bar.buttonPan, bar.buttonZoom })
	{
		SCOPED_TRACE(button->objectName().toStdString());
		QTest::mousePress(button, Qt::LeftButton);
		++presses;
		EXPECT_EQ(started.count(), presses);
		EXPECT_EQ(ended.count(), presses - 1);
		EXPECT_TRUE(button->isDown());
		// The mouse is the bar's, and the cursor is hidden.
		EXPECT_EQ(QWidget::mouseGrabber(), &bar);
		ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
		EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

		moveTo(start + QPoint(2, 2));
		// Whichever button was pressed, the release raises all three.
		bar.buttonPan->setDown(true);
		// setDown(true) emits no pressed(), so no further manipulation starts here, and the
		// release must still send a single end.
		bar.buttonRotate->setDown(true);
		release();
		EXPECT_EQ(started.count(), presses);
		EXPECT_EQ(ended.count(), presses);
		for(QPushButton* b : { bar.buttonRotate, bar.buttonPan, bar.buttonZoom })
			EXPECT_FALSE(b->isDown()) << b->objectName().toStdString();
		EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
		EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
	}

	// A click on the bar beside the buttons starts and ends nothing, and moves nothing.
	const Placement before = placementOf(*camera);
	// last_cursor_pos is still `start`, so the move below is a true 30-pixel step; it is dropped
	// because none of the buttons is down.
	QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
	moveTo(start + QPoint(30, 30));
	QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
	EXPECT_EQ(started.count(), 3);
	EXPECT_EQ(ended.count(), 3);
	expectNear(before.pos, placementOf(*camera).pos, "position");
}

TEST_F(MovementButtonsTest, WithoutAControllerTheButtonsDoNothing)
{
	bar.camera_controller = nullptr;
	const Placement before = placementOf(*camera);
	// The spy watches the controller the bar has just let go of, so a start sent to it by any path
	// would be seen.
	QSignalSpy started(&controller, SIGNAL(cameraManipulationStarted()));
	QTest::mousePress(bar.buttonPan, Qt::LeftButton);
	EXPECT_EQ(QWidget::mouseGrabber() == &bar, false);
	moveTo(start + QPoint(10, 10));
	// Nothing was grabbed, so this release goes to the button, which comes up by its own handling
	// and not the bar's.
	QTest::mouseRelease(bar.buttonPan, Qt::LeftButton);
	EXPECT_EQ(started.count(), 0);
	EXPECT_FALSE(bar.buttonPan->isDown());
	expectNear(before.pos, placementOf(*camera).pos, "position");
}

// setupUi connects the slots by name, on_<object>_<signal>. A renamed slot would still compile but
// leave its button dead, so the exact names are held here.
TEST(MovementControlButtonsTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "slot private on_buttonPan_pressed()", "slot private on_buttonZoom_pressed()",
				  "slot private on_buttonRotate_pressed()" }),
		GuiTest::declaredMethods(MovementControlButtons::staticMetaObject));
}
