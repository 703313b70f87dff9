/*
 * Drives a RenderViewport through its widgets, key and wheel events and slots, then checks widget
 * values, the view's transform, the overlay's images and grabbed pixels. The helpers in the
 * unnamed namespace fill a frame, send input to the view and compare the zoom list, the slider and
 * the view's scale in one go. Tests of the zoom, the picture and the overlay call initScenes
 * first, because the scenes and their items come from there; one check uses a viewport without
 * scenes on purpose. Where pixels or scales depend on a frame, the frame is shown before the
 * overlay's opacity is set.
 */
#include "qt/mainwindow/RenderViewport.h"

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace
{

QStringList entries(const QComboBox& box)
{
	// The texts keep the box's own order, so one comparison with a list checks names, order and
	// count together.
	QStringList texts;
	for(int i = 0; i < box.count(); ++i)
		texts << box.itemText(i);
	return texts;
}

// The zoom list, the slider and the view's scale all at step v (slider value).
void expectZoomStep(RenderViewport& viewport, int v)
{
	// The list runs from the largest zoom down while the slider runs up, so the two mirror each
	// other: step 3 is index 5, step -8 is index 16.
	EXPECT_EQ(v, viewport.zoomSlider->value());
	EXPECT_EQ(8 - v, viewport.zoomCombo->currentIndex());
	// Dropping the percent sign turns "33.3%" into 33.3, which asks for a scale of 0.333. The
	// expected scale comes from the list's own text, so this proves that the three agree; the
	// percentages themselves are checked against a fixed table in EverySliderPositionShowsItsZoom.
	const double percent = viewport.zoomCombo->currentText().chopped(1).toDouble();
	EXPECT_DOUBLE_EQ(percent * 0.01, viewport.graphicsView->transform().m11());
	EXPECT_DOUBLE_EQ(percent * 0.01, viewport.graphicsView->transform().m22());
}

// A frame of w x h pixels of one colour.
void showFrame(RenderViewport& viewport, int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
	// The buffer is local and no other thread can reach it, so the mutex that setImageFromBuffer
	// expects its caller to hold is not needed here. The viewport copies the pixels, so the buffer
	// may end with this function.
	Veltra::UInt8Buffer buffer;
	buffer.image.resize((size_t)w, (size_t)h, 3);
	for(int y = 0; y < h; ++y)
		for(int x = 0; x < w; ++x)
		{
			uint8_t* p = buffer.image.getPixel((size_t)x, (size_t)y);
			p[0] = r;
			p[1] = g;
			p[2] = b;
		}
	viewport.setImageFromBuffer(buffer);
	// initScenes leaves the logo scene in the view, so the frame would not be on screen without
	// this switch.
	viewport.showImageScene();
}

// The point is in viewport coordinates. The delta counts eighths of a degree, so 120 is one notch
// of an ordinary wheel; a positive value zooms in.
void sendWheel(VeltraGraphicsView& view, QPoint p, int delta)
{
	QWheelEvent e(p, view.viewport()->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
	// sendEvent delivers at once and does not take ownership, so the event can live on the stack
	// and its effect can be checked as soon as the helper returns.
	QApplication::sendEvent(view.viewport(), &e);
}

// The key goes straight to the view, so the window needs neither the keyboard focus nor to be
// shown.
void sendKey(VeltraGraphicsView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
	QKeyEvent e(QEvent::KeyPress, key, modifiers);
	QApplication::sendEvent(&view, &e);
}

// Moves the (offscreen platform's) cursor, which moves the mouse over the windows as a user
// would, and lets the enter, leave and move events arrive.
void moveCursor(QPoint global_pos)
{
	QCursor::setPos(global_pos);
	QApplication::processEvents();
	// The second pass delivers events that handlers of the first one may have posted.
	QApplication::processEvents();
}

// The ASSERT macros need a function that returns void. A failed wait ends this helper only; the
// calling test is marked as failed but runs on to its own checks.
void showExposed(QWidget& w)
{
	w.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

bool isOutlineBlue(QColor c)
{
	// Blue must be above 100 and more than 40 above red. A black pixel fails the first condition
	// and a light grey such as (200, 200, 200) the second, so neither the frame nor a grey
	// background passes for an outline.
	return c.blue() > 100 && c.blue() > c.red() + 40;
}

} // namespace

TEST(RenderViewport, EveryZoomPathKeepsListSliderAndViewInStep)
{
	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	VeltraGraphicsView& view = *viewport.graphicsView;
	expectZoomStep(viewport, 0);
	// The rows run in order on one viewport, each starting from the step the row before it left.
	// The wheel delta of -240 is two notches, yet it moves a single step, from -2 to -3: one event
	// is one step. At 8 and at -8 a further request in the same direction leaves the step as it
	// is.
	const struct Case
	{
		const char* name;
		std::function<void()> act;
		int step_after;
	} cases[] = {
		{ "slider", [&] { viewport.zoomSlider->setValue(3); }, 3 },
		{ "list", [&] { viewport.zoomCombo->setCurrentIndex(viewport.zoomCombo->findText("33.3%")); }, -3 },
		{ "wheel in", [&] { sendWheel(view, QPoint(10, 10), 120); }, -2 },
		{ "wheel out", [&] { sendWheel(view, QPoint(10, 10), -240); }, -3 },
		{ "+ key", [&] { sendKey(view, Qt::Key_Plus); }, -2 },
		{ "= key", [&] { sendKey(view, Qt::Key_Equal); }, -1 },
		{ "- key", [&] { sendKey(view, Qt::Key_Minus); }, -2 },
		{ "0 key", [&] { sendKey(view, Qt::Key_0); }, 0 },
		{ "list top", [&] { viewport.zoomCombo->setCurrentIndex(0); }, 8 },
		{ "+ at the top", [&] { sendKey(view, Qt::Key_Plus); }, 8 },
		{ "reset button", [&] { viewport.ResetZoomButton->click(); }, 0 },
		{ "list bottom", [&] { viewport.zoomCombo->setCurrentIndex(16); }, -8 },
		{ "wheel out at the bottom", [&] { sendWheel(view, QPoint(10, 10), -120); }, -8 },
		{ "view reset", [&] { view.resetZoom(); }, 0 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		c.act();
		expectZoomStep(viewport, c.step_after);
	}
	EXPECT_EQ(QString("100%"), viewport.zoomCombo->currentText());
	viewport.zoomCombo->setCurrentIndex(viewport.zoomCombo->findText("66%"));
	// The factor is the list's rounded percentage divided by 100, so 0.66 and not two thirds.
	EXPECT_DOUBLE_EQ(0.66, view.zoomFactor());

	// While the controls are disabled the view's zoom requests change nothing.
	viewport.zoomSlider->setValue(1);
	viewport.setZoomControlsEnabled(false);
	sendKey(view, Qt::Key_Minus);
	sendWheel(view, QPoint(10, 10), 120);
	expectZoomStep(viewport, 1);
}

TEST(RenderViewport, WheelZoomInKeepsThePointUnderTheCursor)
{
	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	viewport.resize(400, 300);
	showExposed(viewport);
	// The points below are worked out from the viewport's size, so the layout must have given it a
	// real width first.
	ASSERT_TRUE(GuiTest::waitUntil([&] { return viewport.graphicsView->viewport()->width() > 100; }));
	// The frame is larger than the 400 x 300 window, so the view can scroll. A frame that fits
	// would be centred, and no scrolling could then hold a point in place.
	showFrame(viewport, 800, 600, 90, 90, 90);
	VeltraGraphicsView& view = *viewport.graphicsView;
	view.centerOn(400, 300);

	// A third of the way in, not the middle: a plain zoom about the view's centre would keep the
	// middle still as well and pass unnoticed.
	const QPoint p(view.viewport()->width() / 3, view.viewport()->height() / 3);
	moveCursor(view.viewport()->mapToGlobal(p));
	ASSERT_TRUE(view.underMouse());
	// Taken once, before the first step, so an error that grew from step to step would add up and
	// show.
	const QPointF before = view.mapToScene(p);
	// Each step may be off by the rounding of the scroll position (whole view pixels) when the
	// view is centred and when it is shifted back, never more.
	for(int i = 0; i < 3; ++i)
	{
		sendWheel(view, p, 120);
		// Read from the cursor's present position instead of p, so the check holds even if the
		// cursor has moved.
		const QPointF after = view.mapToScene(view.viewport()->mapFromGlobal(QCursor::pos()));
		// Two view pixels, expressed in scene units: about 1.43 at 140% and 0.67 at 300%.
		EXPECT_NEAR(before.x(), after.x(), 2.0 / view.zoomFactor());
		EXPECT_NEAR(before.y(), after.y(), 2.0 / view.zoomFactor());
	}
	expectZoomStep(viewport, 3);
}

TEST(RenderViewport, RegionOutlinesShowOnTheirEdgesWhileTheMouseIsOverTheImage)
{
	// Declared before the viewport, which keeps a pointer it does not own, so the nodes are
	// destroyed after it.
	CurrentSceneNodes nodes;
	nodes.renderSettings = new Veltra::SceneNodeRenderSettings();
	// The order is x from, x to, y from, y to: the edges are looked for at x = 20 and 60 and at y
	// = 30 and 50.
	nodes.renderSettings->render_regions.push_back(Veltra::RenderRegion{ 20, 60, 30, 50 });
	RenderViewport viewport;
	viewport.initScenes(&nodes, "");
	viewport.resize(300, 300);
	showExposed(viewport);
	ASSERT_TRUE(GuiTest::waitUntil([&] { return viewport.graphicsView->viewport()->width() > 100; }));
	// The frame is black and holds the whole region, so blue inside it can come only from an
	// outline.
	showFrame(viewport, 100, 80, 0, 0, 0);
	VeltraGraphicsView& view = *viewport.graphicsView;
	view.setRenderHints(QPainter::RenderHints()); // whole-pixel lines
	viewport.updateRenderRegions();
	ASSERT_EQ(1u, view.render_regions.size());
	// The view is larger than the frame and does not put the frame's corner at its own (0, 0). The
	// points are therefore offsets from this corner, and at 100% one frame pixel is one view
	// pixel.
	const QPoint origin = view.mapFromScene(QPointF(0, 0));
	const auto at = [&](const QImage& grab, int x, int y) { return grab.pixelColor(origin + QPoint(x, y)); };

	// Inside the frame but outside the region: being over the image is enough, the mouse need not
	// be over the region.
	moveCursor(view.viewport()->mapToGlobal(origin + QPoint(5, 5)));
	ASSERT_TRUE(view.underMouse());
	// grab() paints the viewport there and then, so no repaint has to arrive through the event
	// loop first.
	QImage grab = view.viewport()->grab().toImage();
	EXPECT_TRUE(isOutlineBlue(at(grab, 20, 40))) << "left edge";
	EXPECT_TRUE(isOutlineBlue(at(grab, 40, 30))) << "top edge";
	// The edge x = 60 lies between pixels 59 and 60, and the line may fall on either; the bottom
	// edge at y = 50 is treated alike.
	EXPECT_TRUE(isOutlineBlue(at(grab, 59, 40)) || isOutlineBlue(at(grab, 60, 40))) << "right edge";
	EXPECT_TRUE(isOutlineBlue(at(grab, 40, 49)) || isOutlineBlue(at(grab, 40, 50))) << "bottom edge";
	// The region's middle, a point two pixels outside each side, and the cursor's own point: the
	// region is outlined, not filled, and its lines are thin.
	for(const QPoint q : { QPoint(40, 40), QPoint(18, 40), QPoint(62, 40), QPoint(40, 28), QPoint(40, 52), QPoint(5, 5) })
		EXPECT_FALSE(isOutlineBlue(at(grab, q.x(), q.y()))) << q.x() << ", " << q.y();

	// The mouse away from the view: no outlines.
	moveCursor(viewport.mapToGlobal(QPoint(-50, -50)));
	EXPECT_FALSE(view.underMouse());
	grab = view.viewport()->grab().toImage();
	EXPECT_FALSE(isOutlineBlue(at(grab, 20, 40)));
	EXPECT_FALSE(isOutlineBlue(at(grab, 40, 30)));

	// Back over the view, but the view shows no frame.
	moveCursor(view.viewport()->mapToGlobal(origin + QPoint(5, 5)));
	view.setHasImage(false);
	EXPECT_FALSE(isOutlineBlue(at(view.viewport()->grab().toImage(), 20, 40)));

	// Without a render-settings node the outlines stay as they are.
	nodes.renderSettings = nullptr;
	viewport.updateRenderRegions();
	EXPECT_EQ(1u, view.render_regions.size());
}

TEST(RenderViewport, CompositingOverlayCoversTheFrameWithTheOpacity)
{
	GuiTest::TempDir dir;
	// A grey-level picture half as wide as the frame: it loads as 8-bit grey, not 32-bit.
	QImage grey(20, 10, QImage::Format_Grayscale8);
	grey.fill(200);
	const QString path = QString::fromStdString(dir.file("overlay.png"));
	ASSERT_TRUE(grey.save(path));

	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	viewport.resize(200, 200);
	viewport.show();
	showFrame(viewport, 40, 20, 0, 0, 100);
	viewport.setCompositingImage(path);
	EXPECT_TRUE(viewport.compositing_item->pixmap().isNull()); // nothing until the opacity comes

	// The alpha is 255 times the opacity, cut to a whole number: 0.5 gives 127.5 and so 127. 1.2
	// gives 306 and -0.1 gives -25; both lie outside 0 .. 255, and the overlay is then opaque.
	const struct { double opacity; int alpha; } cases[] = { { 0.5, 127 }, { 1.0, 255 }, { 0.0, 0 }, { 1.2, 255 }, { -0.1, 255 } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.opacity);
		viewport.setCompositingOpacity(c.opacity);
		ASSERT_EQ(QImage::Format_ARGB32, viewport.compositing_image.format());
		// The picture keeps its own size; the item's scale of 40 / 20 = 2 stretches it over the
		// frame.
		EXPECT_EQ(QSize(20, 10), viewport.compositing_image.size());
		EXPECT_EQ(qRgba(200, 200, 200, c.alpha), viewport.compositing_image.pixel(7, 3));
		EXPECT_DOUBLE_EQ(2.0, viewport.compositing_item->scale());
	}

	// On screen: the overlay at half opacity over the whole frame's width.
	viewport.setCompositingOpacity(0.5);
	viewport.graphicsView->setRenderHints(QPainter::RenderHints());
	const QImage grab = viewport.graphicsView->viewport()->grab().toImage();
	const QPoint origin = viewport.graphicsView->mapFromScene(QPointF(0, 0));
	// The points (38, 18) and (20, 10) lie beyond the unscaled 20 x 10 picture, so they show the
	// overlay only if it was stretched.
	for(const QPoint q : { QPoint(1, 1), QPoint(38, 18), QPoint(20, 10) })
	{
		const QColor c = grab.pixelColor(origin + q);
		// With alpha 127 / 255, red is 200 * 0.498 = 99.6 over the frame's 0, and blue is 99.6 +
		// 100 * 0.502 = 149.8. The tolerance covers rounding in the blend.
		EXPECT_NEAR(100, c.red(), 2) << q.x();
		EXPECT_NEAR(150, c.blue(), 2) << q.x();
	}

	// A file that cannot be read leaves the overlay as it was.
	const qint64 shown = viewport.compositing_item->pixmap().cacheKey();
	viewport.setCompositingImage(QString::fromStdString(dir.file("missing.png")));
	viewport.setCompositingOpacity(1.0);
	EXPECT_EQ(shown, viewport.compositing_item->pixmap().cacheKey());
	EXPECT_EQ(qRgba(200, 200, 200, 127), viewport.compositing_image.pixel(7, 3));
	EXPECT_DOUBLE_EQ(2.0, viewport.compositing_item->scale());
}

TEST(RenderViewport, PreviewSceneListIsFilledOnce)
{
	RenderViewport viewport;
	QComboBox* box = viewport.movableControlButtonsGraphicsView->previewSceneComboBox;
	// A null manager adds nothing and does not use up the one filling: the call with a real
	// manager below still fills the box.
	viewport.fillPreviewSceneList(nullptr);
	EXPECT_EQ(0, box->count());

	MaterialPreviewManager manager(nullptr, Reference<Veltra::VeltraContext>(), Reference<Veltra::DataManager>(), "");
	const auto scene = [](const char* name) {
		Reference<MaterialPreviewScene> s = new MaterialPreviewScene();
		s->name = Veltra::String(name);
		return s;
	};
	// The scenes are put in by hand and flagged as loaded, since the manager was given empty
	// references to work with.
	manager.preview_scenes_loaded = true;
	manager.preview_scenes.push_back(scene("Default (10cm)"));
	manager.preview_scenes.push_back(scene("cloth.vls"));
	int changes = 0;
	QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), [&] { ++changes; });
	viewport.fillPreviewSceneList(&manager);
	EXPECT_EQ(QStringList({ "Default (10cm)", "cloth.vls" }), entries(*box));
	// The first item added to an empty combo box moves its index from -1 to 0, which would emit
	// the signal; a count of 0 shows that the signals were blocked.
	EXPECT_EQ(0, changes);

	manager.preview_scenes.push_back(scene("glass.vls"));
	viewport.fillPreviewSceneList(&manager);
	EXPECT_EQ(2, box->count());
}

TEST(RenderViewport, ZoomListSliderAndViewStayInStep)
{
	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	EXPECT_EQ(0, viewport.zoomSlider->value());
	EXPECT_EQ(QString("100%"), viewport.zoomCombo->currentText());
	EXPECT_DOUBLE_EQ(1.0, viewport.graphicsView->zoomFactor());

	viewport.zoomCombo->setCurrentIndex(viewport.zoomCombo->findText("66%"));
	EXPECT_DOUBLE_EQ(0.66, viewport.graphicsView->zoomFactor());
	EXPECT_EQ(-1, viewport.zoomSlider->value());

	viewport.zoomCombo->setCurrentIndex(0); // 800 %
	sendKey(*viewport.graphicsView, Qt::Key_Plus); // already at the top
	EXPECT_EQ(QString("800%"), viewport.zoomCombo->currentText());
	EXPECT_DOUBLE_EQ(8.0, viewport.graphicsView->zoomFactor());

	viewport.ResetZoomButton->click();
	EXPECT_EQ(0, viewport.zoomSlider->value());
	sendKey(*viewport.graphicsView, Qt::Key_Plus);
	EXPECT_EQ(QString("140%"), viewport.zoomCombo->currentText());

	// While the controls are disabled the view's zoom requests change nothing.
	viewport.setZoomControlsEnabled(false);
	sendKey(*viewport.graphicsView, Qt::Key_Minus);
	EXPECT_EQ(1, viewport.zoomSlider->value());
	// The slots are private, so they are called by name. invokeMethod returns false when no slot
	// matches, which keeps a misspelt name from looking like a slot that rightly did nothing.
	ASSERT_TRUE(QMetaObject::invokeMethod(&viewport, "setViewZoom", Q_ARG(int, -4)));
	ASSERT_TRUE(QMetaObject::invokeMethod(&viewport, "onViewZoomed", Q_ARG(int, 1)));
	EXPECT_EQ(1, viewport.zoomSlider->value());
	EXPECT_EQ(QString("140%"), viewport.zoomCombo->currentText());
	EXPECT_DOUBLE_EQ(1.4, viewport.graphicsView->zoomFactor());
}

TEST(RenderViewport, ChannelListFollowsTheRenderSettings)
{
	RenderViewport viewport;
	Veltra::SceneNodeRenderSettings rs;
	rs.main_beauty_channel.set(true);
	rs.optimise_for_denoising.set(true);
	rs.light_map_baking_ob_uid.set(-1);
	viewport.updateRenderChannelList(&rs, nullptr);
	// Normals and albedo are listed although the test sets no channel of their own, only the
	// denoising option.
	EXPECT_EQ(QStringList({ "beauty", "normals", "albedo" }), entries(*viewport.renderChannelComboBox));
	EXPECT_EQ(0, viewport.currentRenderChannelCode());

	// The chosen channel stays chosen while it is still produced.
	viewport.renderChannelComboBox->setCurrentIndex(2);
	// One more channel rebuilds the list and may move albedo to another index, so the checks below
	// go by its name and code.
	rs.depth_channel.set(true);
	viewport.updateRenderChannelList(&rs, nullptr);
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	EXPECT_EQ(16, viewport.currentRenderChannelCode());

	// Selection by the view's keys wraps around; an index past the end does nothing.
	VeltraGraphicsView& view = *viewport.graphicsView;
	// Albedo is the last entry, so the next channel is the first one, and the previous channel
	// from there is albedo again.
	sendKey(view, Qt::Key_PageDown, Qt::ControlModifier);
	EXPECT_EQ(QString("beauty"), viewport.renderChannelComboBox->currentText());
	sendKey(view, Qt::Key_PageUp, Qt::ControlModifier);
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	ASSERT_TRUE(QMetaObject::invokeMethod(&viewport, "selectRenderChannelWithIndexSlot", Q_ARG(int, 9)));
	EXPECT_EQ(QString("albedo"), viewport.renderChannelComboBox->currentText());
	// The digit keys count from 1, so Ctrl+2 picks the second entry, index 1.
	sendKey(view, Qt::Key_2, Qt::ControlModifier);
	EXPECT_EQ(QString("normals"), viewport.renderChannelComboBox->currentText());
}

TEST(RenderViewport, TheMetaObjectTable)
{
	// Qt connects the on_... slots, and invokeMethod finds its targets, by name at run time, so a
	// renamed slot would still compile. The comparison fixes the names, argument types, access and
	// order.
	EXPECT_EQ(std::vector<std::string>({ "slot public updateRenderRegions()", "slot public setCompositingOpacity(double)",
				  "slot public setCompositingImage(QString)", "slot private on_zoomSlider_valueChanged(int)",
				  "slot private on_zoomCombo_currentIndexChanged(int)", "slot private on_ResetZoomButton_clicked()",
				  "slot private setViewZoom(int)", "slot private onViewZoomed(int)", "slot private selectPrevRenderChannelSlot()",
				  "slot private selectNextRenderChannelSlot()", "slot private selectRenderChannelWithIndexSlot(int)" }),
		GuiTest::declaredMethods(RenderViewport::staticMetaObject));
}

// Every slider position, reached from the slider and from the list: the list entry mirrored
// (index 8 - position) and the view scaled by the step's percentage / 100.
TEST(RenderViewport, EverySliderPositionShowsItsZoom)
{
	// The percentages and texts are written out here, not read from the list, so a wrong entry in
	// the list fails.
	const struct
	{
		int position;
		double percent;
		const char* text;
	} steps[] = { { -8, 12.5, "12.5%" }, { -7, 14.2, "14.2%" }, { -6, 16.6, "16.6%" }, { -5, 20, "20%" }, { -4, 25, "25%" }, { -3, 33.3, "33.3%" },
		{ -2, 50, "50%" }, { -1, 66, "66%" }, { 0, 100, "100%" }, { 1, 140, "140%" }, { 2, 200, "200%" }, { 3, 300, "300%" }, { 4, 400, "400%" },
		{ 5, 500, "500%" }, { 6, 600, "600%" }, { 7, 700, "700%" }, { 8, 800, "800%" } };
	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	ASSERT_EQ(17, viewport.zoomCombo->count());
	for(const auto& step : steps)
	{
		SCOPED_TRACE(step.text);
		const auto expectShown = [&] {
			EXPECT_EQ(step.position, viewport.zoomSlider->value());
			EXPECT_EQ(8 - step.position, viewport.zoomCombo->currentIndex());
			EXPECT_EQ(QString(step.text), viewport.zoomCombo->currentText());
			EXPECT_DOUBLE_EQ(step.percent * 0.01, viewport.graphicsView->transform().m11());
			EXPECT_DOUBLE_EQ(step.percent * 0.01, viewport.graphicsView->transform().m22());
		};
		viewport.zoomSlider->setValue(step.position == 0 ? 1 : 0); // away first, so that the next move is a change
		viewport.zoomSlider->setValue(step.position);
		expectShown();
		// Setting the index a box already has emits nothing, so the list is moved away first too:
		// to index 8 (100%), or to 7 (140%) when 100% is the step under test.
		viewport.zoomCombo->setCurrentIndex(step.position == 0 ? 7 : 8);
		viewport.zoomCombo->setCurrentIndex(8 - step.position);
		expectShown();
	}
}

// The overlay keeps each source pixel's colour and takes the one alpha trunc(255 b); an
// opacity outside 0 .. 1 that truncates outside 0 .. 255 shows it opaque.
TEST(RenderViewport, OpacitiesGiveTruncatedAlphaAndKeepTheColours)
{
	GuiTest::TempDir dir;
	QImage source(3, 2, QImage::Format_RGB32);
	const QRgb colours[6] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(12, 34, 56), qRgb(255, 255, 255), qRgb(0, 0, 0) };
	for(int i = 0; i < 6; ++i)
		source.setPixel(i % 3, i / 3, colours[i]);
	// PNG is lossless, so the loaded colours can be compared bit for bit.
	const QString path = QString::fromStdString(dir.file("colours.png"));
	ASSERT_TRUE(source.save(path));

	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	viewport.setCompositingImage(path);
	const struct
	{
		double opacity;
		int alpha;
	} cases[] = { { 0.0, 0 }, { 0.5, 127 }, { 1.0, 255 }, { 0.999, 254 }, { 0.25, 63 }, { -0.001, 0 }, { 1.0039, 255 }, { 1.2, 255 },
		{ -0.1, 255 } };
	// Some traced values: 0.999 gives 254.7 and so 254, 0.25 gives 63.75 and so 63. -0.001 gives
	// -0.255, which cuts to 0, and 1.0039 gives 255.99, which cuts to 255, so both stay in range.
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.opacity);
		viewport.setCompositingOpacity(c.opacity);
		ASSERT_EQ(QSize(3, 2), viewport.compositing_image.size());
		// The top byte is the alpha and the low 24 bits are the source's colour: (12, 34, 56) at
		// 0.5 becomes 0x7F0C2238. The colours must survive at alpha 0 too, which premultiplied
		// pixels could not do.
		for(int i = 0; i < 6; ++i)
			EXPECT_EQ((colours[i] & 0x00FFFFFFu) | (uint32_t)c.alpha << 24, viewport.compositing_image.pixel(i % 3, i / 3)) << i;
		EXPECT_EQ(QSize(3, 2), viewport.compositing_item->pixmap().size());
	}
}

// The overlay's scale is the frame's width over the overlay's, in single precision; 1 without
// a frame; and nothing happens before the image scene exists.
TEST(RenderViewport, OverlayScaleIsTheFrameWidthOverTheOverlayWidth)
{
	GuiTest::TempDir dir;
	// A width of 7 does not divide the frame's 30, so the scale below is not a whole number and
	// its precision matters.
	QImage source(7, 3, QImage::Format_RGB32);
	source.fill(Qt::gray);
	const QString path = QString::fromStdString(dir.file("seven.png"));
	ASSERT_TRUE(source.save(path));

	RenderViewport bare; // no scenes yet: no overlay item
	bare.setCompositingImage(path);
	bare.setCompositingOpacity(0.5);
	EXPECT_TRUE(bare.compositing_image.isNull());

	RenderViewport viewport;
	viewport.initScenes(nullptr, "");
	viewport.setCompositingImage(path);
	viewport.setCompositingOpacity(0.5);
	EXPECT_EQ(1.0, viewport.compositing_item->scale()); // no frame yet
	showFrame(viewport, 30, 20, 0, 0, 0);
	// The scale is worked out when the opacity is set, so it is set again now that there is a
	// frame.
	viewport.setCompositingOpacity(0.5);
	// The division is done in float and then widened; the same division in double gives a slightly
	// different number, and EXPECT_EQ allows no difference.
	EXPECT_EQ((double)(30.0f / 7.0f), viewport.compositing_item->scale());
	EXPECT_EQ(Qt::SmoothTransformation, viewport.compositing_item->transformationMode());

	// A file that is no picture leaves it as it was too.
	const std::string broken = dir.file("broken.png");
	GuiTest::writeFile(broken, "not a picture");
	viewport.setCompositingImage(QString::fromStdString(broken));
	viewport.setCompositingOpacity(1.0);
	EXPECT_EQ((double)(30.0f / 7.0f), viewport.compositing_item->scale());
	EXPECT_EQ(QSize(7, 3), viewport.compositing_item->pixmap().size());
	// Still the alpha of the earlier 0.5, although 1.0 was asked for after the failed load.
	EXPECT_EQ(127, qAlpha(viewport.compositing_image.pixel(0, 0)));

	// A cleared path takes the overlay away; opacities then show nothing.
	viewport.setCompositingImage(QString());
	// Gone without a call to setCompositingOpacity, unlike a new picture, which waits for one.
	EXPECT_TRUE(viewport.compositing_item->pixmap().isNull());
	EXPECT_EQ(1.0, viewport.compositing_item->scale());
	viewport.setCompositingOpacity(0.5);
	EXPECT_TRUE(viewport.compositing_item->pixmap().isNull());
	EXPECT_TRUE(viewport.compositing_image.isNull());
}
