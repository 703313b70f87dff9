// The render-image view driven by synthetic mouse, wheel and key events: the signals each tool
// gives, in order, and the tool afterwards; selections mapped to image pixels; the frame-rate
// box and the region outlines in a grab.

#include "qt/mainwindow/VeltraGraphicsView.h"

#include "qt/mainwindow/CameraController.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Every signal of the view (and the camera controller's manipulation signals) as text, in the
// order they came.
class SignalLog
{
public:
	// The lambdas hold `this`, so the log must stay at its address for as long as signals can
	// arrive. The connections are direct within one thread, which means an entry is added before
	// the emitting line returns and the list shows the true order of emission.
	SignalLog(VeltraGraphicsView& v, CameraController& c)
	{
		QObject::connect(&v, &VeltraGraphicsView::setViewZoom, [this](int f) { add("setViewZoom(" + QString::number(f) + ")"); });
		QObject::connect(&v, &VeltraGraphicsView::viewZoomed, [this](int d) { add("viewZoomed(" + QString::number(d) + ")"); });
		// Whole coordinates print without decimals, so a pick at 50.0 reads "50". The mode is
		// logged as its number, which is what the expected strings of the tool table contain.
		QObject::connect(&v, &VeltraGraphicsView::pointPicked, [this](double x, double y, PickerMode m) {
			add(QString("pointPicked(%1,%2,%3)").arg(x).arg(y).arg((int)m));
		});
		QObject::connect(&v, &VeltraGraphicsView::mouseReleasedSignal, [this] { add("mouseReleasedSignal"); });
		QObject::connect(&v, &VeltraGraphicsView::camTargetPointPicked, [this](double x, double y) {
			add(QString("camTargetPointPicked(%1,%2)").arg(x).arg(y));
		});
		QObject::connect(&v, &VeltraGraphicsView::spaceBarPressedSignal, [this] { add("spaceBarPressedSignal"); });
		QObject::connect(&v, &VeltraGraphicsView::selectionChanged, [this] { add("selectionChanged"); });
		QObject::connect(&v, &VeltraGraphicsView::renderRegionSelectionChanged, [this](bool a) {
			add(QString("renderRegionSelectionChanged(") + (a ? "true" : "false") + ")");
		});
		QObject::connect(&v, &VeltraGraphicsView::selectionToolCancelled, [this] { add("selectionToolCancelled"); });
		QObject::connect(&v, &VeltraGraphicsView::selectPrevRenderChannel, [this] { add("selectPrevRenderChannel"); });
		QObject::connect(&v, &VeltraGraphicsView::selectNextRenderChannel, [this] { add("selectNextRenderChannel"); });
		QObject::connect(&v, &VeltraGraphicsView::selectRenderChannelWithIndex, [this](int i) {
			add("selectRenderChannelWithIndex(" + QString::number(i) + ")");
		});
		// The view emits these two on the controller's behalf when Ctrl or Alt goes down or up, so
		// they belong in the same ordered list.
		QObject::connect(&c, &CameraController::cameraManipulationStarted, [this] { add("cameraManipulationStarted"); });
		QObject::connect(&c, &CameraController::cameraManipulationEnded, [this] { add("cameraManipulationEnded"); });
	}
	// Hands over the entries and empties the log, so the next check sees only what came after this
	// call. Calling it without using the result discards signals from a setup step.
	QStringList take()
	{
		QStringList l = log;
		log.clear();
		return l;
	}

private:
	void add(const QString& s) { log << s; }
	QStringList log;
};

// A 200 x 150 view over a scene of the same size, so that view and scene points agree.
class GraphicsViewTest : public ::testing::Test
{
protected:
	// The log connects to the view and the controller here, so both must be declared before it.
	// Without a frame and visible scroll bars the viewport fills the whole 200 x 150 widget;
	// otherwise view and scene points would be offset.
	GraphicsViewTest() : log(view, controller)
	{
		scene.setSceneRect(0, 0, 200, 150);
		view.setFrameShape(QFrame::NoFrame);
		view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
		view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
		view.setScene(&scene);
		view.setFixedSize(200, 150);
		view.camera_controller = &controller;
		view.show();
		// The width is checked as well as the visibility, because positions are only meaningful
		// once the viewport has its final size.
		GuiTest::waitUntil([&] { return view.isVisible() && view.viewport()->width() == 200; });
	}

	// Sent to the viewport, as real mouse events are; the scroll area passes them on to the view's
	// handlers. The global position must match the local one, because selections are tracked in
	// global coordinates while picks use the local point.
	void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
	{
		QMouseEvent e(type, p, view.viewport()->mapToGlobal(p), button, buttons, mods);
		QApplication::sendEvent(view.viewport(), &e);
	}
	// Press at p, one move to p + (dx, dy) with the button held, release there.
	void drag(QPoint p, int dx, int dy, Qt::MouseButton button, Qt::KeyboardModifiers mods)
	{
		// Follows Qt's convention for the two button arguments: a press lists its button among
		// those held, a move names no button of its own, and a release no longer lists the button.
		// The view reads the held buttons when it picks during a drag.
		mouse(QEvent::MouseButtonPress, p, button, button, mods);
		// A zero-length drag is a plain click and sends no move, so a picker that also picks on
		// moves reports once.
		if(dx != 0 || dy != 0)
			mouse(QEvent::MouseMove, p + QPoint(dx, dy), Qt::NoButton, button, mods);
		mouse(QEvent::MouseButtonRelease, p + QPoint(dx, dy), button, Qt::NoButton, mods);
	}
	void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
	{
		// Keys go to the view itself, not to the viewport, since that is where the handlers are
		// overridden.
		QKeyEvent press(QEvent::KeyPress, k, mods);
		QApplication::sendEvent(&view, &press);
	}
	void keyRelease(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
	{
		QKeyEvent release(QEvent::KeyRelease, k, mods);
		QApplication::sendEvent(&view, &release);
	}
	void wheel(int delta, Qt::KeyboardModifiers mods, QPoint p = QPoint(100, 75))
	{
		// The delta is passed as the angle delta, in eighths of a degree, so 120 is one notch of
		// an ordinary wheel; the pixel delta stays empty.
		QWheelEvent e(p, view.viewport()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
		QApplication::sendEvent(view.viewport(), &e);
	}

	// Members are destroyed in reverse order, so the view goes before the scene it shows.
	QGraphicsScene scene;
	VeltraGraphicsView view;
	CameraController controller; // without a camera: navigation steps only track the cursor
	SignalLog log;
};

// Runs one drag from (50, 60) for each row on the same view. A row covers the signals in order,
// the tool that is active afterwards, the drag mode, the stored cursor position and whether a
// selection remains. The 15 and 16 pixel rows fix both sides of the click threshold.
TEST_F(GraphicsViewTest, ToolsGiveTheirSignalsInOrderAndTheToolAfterwards)
{
	const Qt::KeyboardModifiers none = Qt::NoModifier;
	const struct Case
	{
		const char* name;
		std::function<void(VeltraGraphicsView&)> choose_tool;
		Qt::KeyboardModifiers mods;
		Qt::MouseButton button;
		int drag_length; // horizontal, pixels
		// For a pick the text holds the release point, not the press: a 30 pixel drag from x 50
		// reports 80.
		QStringList signals_expected;
		int tool_after;
	} cases[] = {
		{ "pan click", [](VeltraGraphicsView& v) { v.activatePanZoomTool(); }, none, Qt::LeftButton, 0, { "mouseReleasedSignal" }, 1 },
		{ "pan drag", [](VeltraGraphicsView& v) { v.activatePanZoomTool(); }, none, Qt::LeftButton, 40, { "mouseReleasedSignal" }, 1 },
		{ "pan Alt drag navigates", [](VeltraGraphicsView& v) { v.activatePanZoomTool(); }, Qt::AltModifier, Qt::LeftButton, 40,
			{ "mouseReleasedSignal" }, 1 },
		{ "selection 15 px", [](VeltraGraphicsView& v) { v.activateSelectionTool(); }, none, Qt::LeftButton, 15, { "mouseReleasedSignal" }, 0 },
		{ "selection 16 px", [](VeltraGraphicsView& v) { v.activateSelectionTool(); }, none, Qt::LeftButton, 16,
			{ "mouseReleasedSignal", "selectionChanged" }, 0 },
		{ "selection right button", [](VeltraGraphicsView& v) { v.activateSelectionTool(); }, Qt::ShiftModifier, Qt::RightButton, 30,
			{ "mouseReleasedSignal", "selectionChanged" }, 0 },
		{ "region replace", [](VeltraGraphicsView& v) { v.activateRenderRegionSelectionTool(); }, none, Qt::LeftButton, 40,
			{ "mouseReleasedSignal", "renderRegionSelectionChanged(false)" }, 3 },
		{ "region Shift appends", [](VeltraGraphicsView& v) { v.activateRenderRegionSelectionTool(); }, Qt::ShiftModifier, Qt::LeftButton, 40,
			{ "mouseReleasedSignal", "renderRegionSelectionChanged(true)" }, 3 },
		{ "region Ctrl appends", [](VeltraGraphicsView& v) { v.activateRenderRegionSelectionTool(); }, Qt::ControlModifier, Qt::RightButton, 40,
			{ "mouseReleasedSignal", "renderRegionSelectionChanged(true)" }, 3 },
		{ "region too short", [](VeltraGraphicsView& v) { v.activateRenderRegionSelectionTool(); }, Qt::ShiftModifier, Qt::LeftButton, 12,
			{ "mouseReleasedSignal" }, 3 },
		{ "focus point", [](VeltraGraphicsView& v) { v.activatePickerTool(); }, none, Qt::LeftButton, 0,
			{ "mouseReleasedSignal", "pointPicked(50,60,0)" }, 1 },
		{ "pick material", [](VeltraGraphicsView& v) { v.activatePickerTool(PickMaterial); }, none, Qt::LeftButton, 0,
			{ "mouseReleasedSignal", "pointPicked(50,60,1)" }, 1 },
		{ "pick object dragged", [](VeltraGraphicsView& v) { v.activatePickerTool(PickObject); }, none, Qt::LeftButton, 30,
			{ "mouseReleasedSignal", "pointPicked(80,60,2)" }, 1 },
		{ "white point", [](VeltraGraphicsView& v) { v.activatePickerTool(PickWhitePoint); }, none, Qt::LeftButton, 0,
			{ "mouseReleasedSignal", "pointPicked(50,60,3)" }, 1 },
		{ "paint stays", [](VeltraGraphicsView& v) { v.activatePickerTool(PaintMaterial); }, none, Qt::LeftButton, 0,
			{ "mouseReleasedSignal", "pointPicked(50,60,4)" }, 2 },
		{ "pick info picks while dragged", [](VeltraGraphicsView& v) { v.activatePickerTool(PickInfo); }, none, Qt::LeftButton, 30,
			{ "pointPicked(80,60,5)", "mouseReleasedSignal", "pointPicked(80,60,5)" }, 2 },
		{ "pick info right drag", [](VeltraGraphicsView& v) { v.activatePickerTool(PickInfo); }, none, Qt::RightButton, 30,
			{ "mouseReleasedSignal", "pointPicked(80,60,5)" }, 2 },
		{ "picker Ctrl drag navigates, release still picks", [](VeltraGraphicsView& v) { v.activatePickerTool(PickInfo); }, Qt::ControlModifier,
			Qt::LeftButton, 30, { "mouseReleasedSignal", "pointPicked(80,60,5)" }, 2 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		c.choose_tool(view);
		// Zeroed so that the check after the drag can tell a position stored by navigation from
		// one left untouched.
		view.last_mouse_pos = QPoint(0, 0);
		// Drops whatever choosing the tool emitted, so only the drag is compared.
		log.take();
		drag(QPoint(50, 60), c.drag_length, 0, c.button, c.mods);
		EXPECT_EQ(c.signals_expected, log.take());
		EXPECT_EQ(c.tool_after, view.tool);
		EXPECT_FALSE(view.selecting);
		EXPECT_EQ(c.tool_after == 1 ? QGraphicsView::ScrollHandDrag : QGraphicsView::NoDrag, view.dragMode());
		// Without a camera the controller just returns the cursor, so navigation ends on the
		// release point. Ctrl with the region tool is no navigation but means append, hence the
		// tool test in the condition: that row must leave the position at (0, 0).
		const QPoint end_global = view.viewport()->mapToGlobal(QPoint(50 + c.drag_length, 60));
		// A navigation drag keeps the cursor of its last step; other drags leave it alone.
		EXPECT_EQ(c.mods & (Qt::AltModifier | Qt::ControlModifier) && (c.tool_after == 1 || c.tool_after == 2) ? end_global : QPoint(0, 0),
			view.last_mouse_pos);
		// Only the rectangle selection survives its release. Region drags also emit a signal but
		// are cleared right after it, so their band is hidden and their rectangle empty.
		const bool selected = c.signals_expected.contains("selectionChanged");
		EXPECT_EQ(selected, view.rubber_band->isVisible());
		EXPECT_EQ(!selected, view.selection_rect.isEmpty());
	}
}

TEST_F(GraphicsViewTest, CursorsFollowTheTool)
{
	view.activatePickerTool(PaintMaterial);
	EXPECT_EQ(Qt::BitmapCursor, view.cursor().shape());
	EXPECT_EQ(QPoint(8, 21), view.cursor().hotSpot());
	// Fails if the image is not found in the application's resources, which the cursor shape alone
	// would not show.
	EXPECT_FALSE(view.cursor().pixmap().isNull());
	view.activatePickerTool(PickInfo);
	EXPECT_EQ(Qt::CrossCursor, view.cursor().shape());
	view.activateSelectionTool();
	EXPECT_EQ(Qt::CrossCursor, view.cursor().shape());
	EXPECT_EQ(Qt::CrossCursor, view.viewport()->cursor().shape()); // the picture shows the tool's cursor
	view.activatePanZoomTool();
	// The view's own cursor is unset and falls back to the arrow, while the drag mode puts the
	// open hand on the viewport.
	EXPECT_EQ(Qt::ArrowCursor, view.cursor().shape());
	EXPECT_EQ(Qt::OpenHandCursor, view.viewport()->cursor().shape());
}

TEST_F(GraphicsViewTest, DoubleClickOnlyWithCtrlAndWheelOnlyWithoutNavigationKeys)
{
	// The pair shows that a double click without Ctrl is swallowed silently.
	mouse(QEvent::MouseButtonDblClick, QPoint(30, 40), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	EXPECT_EQ(QStringList(), log.take());
	mouse(QEvent::MouseButtonDblClick, QPoint(30, 40), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
	EXPECT_EQ(QStringList({ "camTargetPointPicked(30,40)" }), log.take());

	view.activateSelectionTool();
	// A 40 by 40 drag leaves a visible rubber band, which the wheel steps below either keep or
	// clear.
	drag(QPoint(20, 20), 40, 40, Qt::LeftButton, Qt::NoModifier);
	log.take();
	// Focus is taken away first, so that the check after the wheel shows the handler giving it
	// back, even for a Ctrl step that does not zoom.
	view.clearFocus();
	wheel(120, Qt::ControlModifier);
	EXPECT_EQ(QStringList(), log.take());
	EXPECT_TRUE(view.rubber_band->isVisible());
	// Asks the window for its focus widget instead of asking the view whether it has the focus,
	// since that would also need the window to be active.
	EXPECT_EQ(&view, view.window()->focusWidget());
	EXPECT_EQ(QGraphicsView::AnchorViewCenter, view.transformationAnchor());

	// An eighth of a notch still counts as a full step. Zooming out also clears the selection but
	// must not switch the anchor to the cursor.
	wheel(-15, Qt::NoModifier);
	EXPECT_EQ(QStringList({ "viewZoomed(-1)" }), log.take());
	EXPECT_FALSE(view.rubber_band->isVisible());
	EXPECT_EQ(QGraphicsView::AnchorViewCenter, view.transformationAnchor());
	wheel(480, Qt::NoModifier); // one step whatever the delta
	EXPECT_EQ(QStringList({ "viewZoomed(1)" }), log.take());
	EXPECT_EQ(QGraphicsView::AnchorUnderMouse, view.transformationAnchor());
}

// Each row is one key press and the complete list of signals it may give; an empty list means the
// key is ignored. Channel keys need Ctrl and number from zero, so Ctrl+1 gives 0 and Ctrl+9 gives
// 8.
TEST_F(GraphicsViewTest, KeysGiveTheirSignalsAndNeverScroll)
{
	const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
	const struct Case
	{
		int key;
		Qt::KeyboardModifiers mods;
		QStringList expected;
	} cases[] = {
		{ Qt::Key_Space, none, { "spaceBarPressedSignal" } },
		{ Qt::Key_Plus, none, { "viewZoomed(1)" } },
		{ Qt::Key_Equal, none, { "viewZoomed(1)" } },
		{ Qt::Key_Minus, none, { "viewZoomed(-1)" } },
		{ Qt::Key_0, none, { "setViewZoom(0)" } },
		{ Qt::Key_0, ctrl, { "setViewZoom(0)" } }, // not a channel key
		{ Qt::Key_PageUp, ctrl, { "selectPrevRenderChannel" } },
		{ Qt::Key_PageDown, ctrl, { "selectNextRenderChannel" } },
		{ Qt::Key_PageDown, none, {} },
		{ Qt::Key_1, ctrl, { "selectRenderChannelWithIndex(0)" } },
		{ Qt::Key_5, ctrl, { "selectRenderChannelWithIndex(4)" } },
		{ Qt::Key_9, ctrl, { "selectRenderChannelWithIndex(8)" } },
		{ Qt::Key_5, none, {} },
		{ Qt::Key_Control, ctrl, { "cameraManipulationStarted" } },
		{ Qt::Key_Alt, Qt::AltModifier, { "cameraManipulationStarted" } },
		{ Qt::Key_Escape, none, { "selectionToolCancelled" } },
	};
	for(const Case& c : cases)
	{
		// Builds a readable name such as Ctrl+5 from key and modifiers for the failure message.
		SCOPED_TRACE(QKeySequence(c.key | (int)c.mods).toString().toStdString());
		log.take();
		key(c.key, c.mods);
		EXPECT_EQ(c.expected, log.take());
	}
	// Two releases but one signal expected: Shift is no navigation key.
	keyRelease(Qt::Key_Control);
	keyRelease(Qt::Key_Shift);
	EXPECT_EQ(QStringList({ "cameraManipulationEnded" }), log.take());

	// Without a controller the navigation keys do nothing special.
	view.camera_controller = nullptr;
	key(Qt::Key_Control, ctrl);
	keyRelease(Qt::Key_Alt);
	EXPECT_EQ(QStringList(), log.take());

	// Arrow keys and Page keys leave a scrolled picture where it is.
	scene.setSceneRect(0, 0, 1000, 1000);
	// The enlarged scene gives the bars a range even though they are hidden. Both values lie away
	// from the ends, so a movement in either direction would show.
	view.horizontalScrollBar()->setValue(300);
	view.verticalScrollBar()->setValue(200);
	for(int k : { Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End })
		key(k);
	EXPECT_EQ(300, view.horizontalScrollBar()->value());
	EXPECT_EQ(200, view.verticalScrollBar()->value());
}

TEST_F(GraphicsViewTest, EscapeCancelsEveryTool)
{
	view.activateSelectionTool();
	// 50 + 30 is well above the click threshold, so there is a selection for Escape to remove.
	drag(QPoint(10, 10), 50, 30, Qt::LeftButton, Qt::NoModifier);
	ASSERT_TRUE(view.rubber_band->isVisible());
	ASSERT_FALSE(view.selection_rect.isEmpty());
	log.take();
	// The view is not full screen here, so Escape reaches the branch that returns to pan and zoom
	// and reports the cancellation.
	key(Qt::Key_Escape);
	EXPECT_EQ(QStringList({ "selectionToolCancelled" }), log.take());
	EXPECT_EQ(1, view.tool);
	EXPECT_FALSE(view.rubber_band->isVisible());
	EXPECT_TRUE(view.selection_rect.isEmpty());

	// The paint mode stays active after a pick, so it would not end by itself.
	view.activatePickerTool(PaintMaterial);
	key(Qt::Key_Escape);
	EXPECT_EQ(1, view.tool);
	EXPECT_EQ(QGraphicsView::ScrollHandDrag, view.dragMode());
}

// The view needs a parent here: leaving full screen must turn it from a window back into an
// embedded child, which isWindow() could not show for a parentless widget.
TEST_F(GraphicsViewTest, AltReturnAndEscapeEnterAndLeaveFullScreen)
{
	QWidget parent;
	view.setParent(&parent);
	parent.show();
	key(Qt::Key_Return, Qt::AltModifier);
	EXPECT_TRUE(view.isFullScreen());
	EXPECT_TRUE(view.isWindow());
	// Discards signals from entering full screen, so the empty list below proves that this Escape
	// did not report a cancelled tool.
	log.take();
	key(Qt::Key_Escape); // leaves full screen, keeps the tool
	EXPECT_FALSE(view.isFullScreen());
	EXPECT_FALSE(view.isWindow());
	EXPECT_EQ(&parent, view.parentWidget());
	EXPECT_EQ(QStringList(), log.take());

	key(Qt::Key_Return, Qt::AltModifier);
	EXPECT_TRUE(view.isFullScreen());
	// The same shortcut also leaves full screen, as the second way out besides Escape.
	key(Qt::Key_Return, Qt::AltModifier);
	EXPECT_FALSE(view.isFullScreen());
	EXPECT_FALSE(view.isWindow());
	// A widget deletes its children. The view is a member of the fixture, so it must be detached
	// before the local parent goes out of scope.
	view.setParent(nullptr);
}

TEST_F(GraphicsViewTest, SelectionsOfAZoomedPannedViewAreImagePixelsWithInclusiveCorners)
{
	scene.setSceneRect(0, 0, 400, 300);
	// With no anchor the zoom leaves the scroll position to the two explicit values below. At
	// scale 2 they are halved in scene units: 200 and 100 become the corner (100, 50).
	view.setTransformationAnchor(QGraphicsView::NoAnchor);
	view.setZoomFactor(2);
	view.horizontalScrollBar()->setValue(200);
	view.verticalScrollBar()->setValue(100);
	ASSERT_EQ(QPointF(100, 50), view.mapToScene(QPoint(0, 0)));

	view.activateSelectionTool();
	// Dragged up and left: view (61, 51) to (21, 11) is scene (130.5, 75.5) to (110.5, 55.5),
	// rounded to whole pixels.
	drag(QPoint(61, 51), -40, -40, Qt::LeftButton, Qt::NoModifier);
	// The halves round up to (111, 56) and (131, 76). Both corner pixels belong to the selection,
	// so it is 21 wide, not 20.
	EXPECT_EQ(QRectF(111, 56, 21, 21), view.selection_rect);
	EXPECT_EQ(view.viewport()->mapToGlobal(QPoint(21, 11)), view.selection_end);

	// Zoom to selection fits it into the view; a tiny selection stops at 8x.
	view.zoomToSelection();
	// The height limits the fit: 150 / 21 is about 7.14, the upper bound. The lower bound leaves
	// room for the small margin that fitInView() keeps.
	EXPECT_GT(view.zoomFactor(), 6.5);
	EXPECT_LE(view.zoomFactor(), 150.0 / 21);
	EXPECT_TRUE(view.selection_rect.isEmpty());
	EXPECT_FALSE(view.rubber_band->isVisible());
	// Maps the old selection through the new transform to check that all of it is in view, not
	// just that the scale is right.
	EXPECT_TRUE(QRectF(view.viewport()->rect()).contains(view.mapFromScene(QRectF(111, 56, 21, 21)).boundingRect()));

	view.resetZoom();
	// 12 + 3 = 15 does not exceed the threshold, whereas 14 + 3 = 17 in the next drag does: both
	// axes count together.
	drag(QPoint(60, 60), 12, 3, Qt::LeftButton, Qt::NoModifier); // too short: selects nothing
	EXPECT_TRUE(view.selection_rect.isNull());
	drag(QPoint(60, 60), 14, 3, Qt::LeftButton, Qt::NoModifier); // a few pixels
	ASSERT_FALSE(view.selection_rect.isNull());
	ASSERT_LE(view.selection_rect.width(), 15.0);
	// The selection is at most 15 pixels wide and about 4 high, so a plain fit would be about 13x
	// and the limit takes effect.
	view.zoomToSelection();
	EXPECT_DOUBLE_EQ(8.0, view.zoomFactor());
	EXPECT_DOUBLE_EQ(8.0, view.transform().m22());
	EXPECT_TRUE(view.selection_rect.isNull());
	EXPECT_FALSE(view.rubber_band->isVisible());
	EXPECT_EQ(QPoint(0, 0), view.selection_origin);
	EXPECT_EQ(QPoint(0, 0), view.selection_end);
}

TEST(GraphicsViewTable, TheMetaObjectTable)
{
	// Compares the whole list, signals first and then slots, so adding, renaming or changing the
	// arguments of one of them needs an edit here too.
	EXPECT_EQ(std::vector<std::string>({ "sig public setViewZoom(int)", "sig public viewZoomed(int)",
				  "sig public pointPicked(double,double,PickerMode)", "sig public mouseReleasedSignal()",
				  "sig public camTargetPointPicked(double,double)", "sig public spaceBarPressedSignal()", "sig public selectionChanged()",
				  "sig public renderRegionSelectionChanged(bool)", "sig public selectionToolCancelled()", "sig public selectPrevRenderChannel()",
				  "sig public selectNextRenderChannel()", "sig public selectRenderChannelWithIndex(int)", "slot public activatePanZoomTool()",
				  "slot public activateSelectionTool()", "slot public activateRenderRegionSelectionTool()",
				  "slot public activatePickerTool(PickerMode)", "slot public activatePickerTool()", "slot public resetZoom()",
				  "slot public zoomToSelection()" }),
		GuiTest::declaredMethods(VeltraGraphicsView::staticMetaObject));
}

// Each tool slot from each earlier tool: the tool, drag mode, cursor and picker mode after it.
// The selection tool keeps the picker mode; the picker without a mode picks the focus point.
TEST_F(GraphicsViewTest, ToolSlotsSetToolDragModeCursorAndPickerMode)
{
	const struct Tool
	{
		const char* name;
		std::function<void(VeltraGraphicsView&)> call;
		int tool;
		QGraphicsView::DragMode drag_mode;
		// The cursor of the view itself, not of its viewport; that is why pan and zoom expects the
		// arrow.
		Qt::CursorShape cursor;
		int picker_mode; // -1: kept
	} tools[] = {
		{ "pan and zoom", [](VeltraGraphicsView& v) { v.activatePanZoomTool(); }, 1, QGraphicsView::ScrollHandDrag, Qt::ArrowCursor, -1 },
		{ "selection", [](VeltraGraphicsView& v) { v.activateSelectionTool(); }, 0, QGraphicsView::NoDrag, Qt::CrossCursor, -1 },
		{ "render region", [](VeltraGraphicsView& v) { v.activateRenderRegionSelectionTool(); }, 3, QGraphicsView::NoDrag, Qt::CrossCursor, -1 },
		{ "picker white point", [](VeltraGraphicsView& v) { v.activatePickerTool(PickWhitePoint); }, 2, QGraphicsView::NoDrag, Qt::CrossCursor,
			PickWhitePoint },
		{ "picker", [](VeltraGraphicsView& v) { v.activatePickerTool(); }, 2, QGraphicsView::NoDrag, Qt::CrossCursor, PickFocusPoint },
	};
	// Five tools in both places give 25 pairs, including each tool chosen twice in a row.
	for(const Tool& before : tools)
		for(const Tool& after : tools)
		{
			SCOPED_TRACE(std::string(before.name) + " then " + after.name);
			// Starts from a mode that no row sets, so a slot that should keep the mode but resets
			// it is noticed.
			view.activatePickerTool(PickInfo);
			before.call(view);
			const PickerMode mode_before = view.picker_mode;
			after.call(view);
			EXPECT_EQ(after.tool, view.tool);
			EXPECT_EQ(after.drag_mode, view.dragMode());
			EXPECT_EQ(after.cursor, view.cursor().shape());
			EXPECT_EQ(after.picker_mode < 0 ? mode_before : (PickerMode)after.picker_mode, view.picker_mode);
		}

	// The slots as the window's actions reach them: by signature.
	view.activatePickerTool(PickMaterial);
	// With no arguments, the call by name must find the overload without parameters. The mode was
	// set to another value just before, so the change to the focus point is visible.
	ASSERT_TRUE(QMetaObject::invokeMethod(&view, "activatePickerTool"));
	EXPECT_EQ(PickFocusPoint, view.picker_mode);
	// Q_ARG passes the type's name as text, so it has to match the name in the slot's signature.
	ASSERT_TRUE(QMetaObject::invokeMethod(&view, "activatePickerTool", Q_ARG(PickerMode, PaintMaterial)));
	EXPECT_EQ(PaintMaterial, view.picker_mode);
	EXPECT_EQ(Qt::BitmapCursor, view.cursor().shape());
}

TEST_F(GraphicsViewTest, ZoomFactorIsAbsoluteAndLimited)
{
	// The view is not reset between the pairs: 3.0 is requested at scale 0.66 and must still give
	// 3, not a multiple. The last two pairs hit the upper and the lower limit.
	for(const auto& c : { std::make_pair(0.66, 0.66), std::make_pair(3.0, 3.0), std::make_pair(20.0, 8.0), std::make_pair(0.01, 0.125) })
	{
		view.setZoomFactor(c.first);
		// A tolerance is needed because the scale is reached by multiplying with a ratio of
		// doubles.
		EXPECT_NEAR(c.second, view.transform().m11(), 1e-12);
		EXPECT_NEAR(c.second, view.transform().m22(), 1e-12);
	}
	log.take();
	view.resetZoom();
	EXPECT_TRUE(view.transform().isIdentity());
	EXPECT_EQ(QStringList({ "setViewZoom(0)" }), log.take());
}

TEST_F(GraphicsViewTest, FrameRateBoxShowsTruncatedRatesOnlyWhenOn)
{
	// Both rates have a fraction, and 24.9 would show as 25 if it were rounded.
	view.fps = 24.9;
	view.max_fps = 30.2;
	EXPECT_EQ(QString("FPS: 24 (Max: 30)"), view.fpsText());

	// A plain white background makes every pixel that the box paints stand out.
	scene.setBackgroundBrush(QColor(255, 255, 255));
	const QImage off = view.grab().toImage();
	// Both points lie inside the area of the box, so white here proves that it is not drawn while
	// switched off.
	EXPECT_EQ(QColor(255, 255, 255), off.pixelColor(5, 5));
	EXPECT_EQ(QColor(255, 255, 255), off.pixelColor(110, 18));

	view.show_fps = true;
	const QImage on = view.grab().toImage();
	EXPECT_EQ(QColor(10, 10, 10), on.pixelColor(5, 5));
	// The filled rectangle is 120 by 20 pixels plus its outline, so (118, 18) is still inside
	// while x 122 and y 23 in the next checks are just outside.
	EXPECT_EQ(QColor(10, 10, 10), on.pixelColor(118, 18));
	EXPECT_EQ(QColor(255, 255, 255), on.pixelColor(122, 10));
	EXPECT_EQ(QColor(255, 255, 255), on.pixelColor(60, 23));
	// The text is light grey on the box.
	bool has_text = false;
	// The box has a red value of 10 and the text one of 200. A limit of 100 separates them without
	// depending on the font or on exact glyph pixels.
	for(int y = 2; y < 18; ++y)
		for(int x = 10; x < 110; ++x)
			has_text |= on.pixelColor(x, y).red() > 100;
	EXPECT_TRUE(has_text);
	// The box stays at the view's corner whatever the zoom.
	view.setZoomFactor(3);
	// At 3x the view looks at the middle of the scene, so a box painted in scene coordinates would
	// have moved out of sight.
	EXPECT_EQ(QColor(10, 10, 10), view.grab().toImage().pixelColor(118, 18));
}

} // namespace
