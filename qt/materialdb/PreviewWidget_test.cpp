/*
 * Drives the preview widget through its menu entries, events and slots, and checks the ticket it
 * holds, the manager's queue and the pixels in the label. Tests of real pictures use a manager
 * that renders; tests of the filing rules use one whose tickets stay queued, so that each step can
 * be checked without a race. The fixture clears the stored choices before each test, since the
 * widget reads them in its constructor. Managers are declared before the widgets that use them,
 * because a widget's destructor withdraws its ticket through the manager.
 */
#include "qt/materialdb/PreviewWidget.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/MainWindowTestUtils.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "render/drivers/GlobalLibrary.h"
#include "core/Mutex.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using GuiTest::waitUntil;

namespace
{

// The fixed UID 40 lets a test make another node that onSceneNodeChanged must tell apart from this
// one.
Veltra::SceneNodeRef diffuseNode(double r, double g, double b)
{
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(r, g, b, 1.0));
	Veltra::SceneNodeRef node = new Veltra::SceneNodeMaterial(diffuse);
	node->setUID(Veltra::SceneNodeUID(40));
	return node;
}

// Finds an entry by its exact text. The result is null if there is none, and the callers trigger
// it unchecked, so a renamed entry crashes the test instead of failing an expectation.
QAction* entry(QMenu* menu, const QString& text)
{
	for(QAction* a : menu->actions())
		if(a->text() == text)
			return a;
	return nullptr;
}

// Lists the checked entries of all groups in menu order, so one comparison shows both a missing
// and a surplus check mark.
QStringList checkedEntries(QMenu* menu)
{
	QStringList out;
	for(QAction* a : menu->actions())
		if(a->isChecked())
			out.push_back(a->text());
	return out;
}

void expectChoices(const PreviewWidget& w, QSize resolution, double spp, int scene_index, bool fit_to_window, bool enabled)
{
	EXPECT_EQ(resolution, w.resolution);
	EXPECT_EQ(spp, w.spp);
	EXPECT_EQ(scene_index, w.scene_index);
	EXPECT_EQ(fit_to_window, w.fit_to_window);
	EXPECT_EQ(enabled, w.enabled);
}

class PreviewWidgetTest : public ::testing::Test
{
protected:
	// The library is set up once for the whole suite, before the first SetUp, and shut down after
	// the last test.
	static void SetUpTestSuite() { globalLibraryInit(GuiTest::programDir()); }
	static void TearDownTestSuite() { globalLibraryShutdown(); }

	void SetUp() override
	{
		// Removes the whole group of stored choices; otherwise a size or sample count kept by an
		// earlier test would replace the defaults.
		QSettings("Brusk Technologies", "Veltra Renderer").remove("materialpreview");
		context = new Veltra::VeltraContext();
		Veltra::String error;
		context->initInProcess(Veltra::String(GuiTest::programDir()), Veltra::String(GuiTest::configDir() + "/Veltra Renderer"), error);
		data_manager = new Veltra::DataManager(*context);
	}

	// A manager that renders, or (without a context) one that keeps every ticket queued.
	std::unique_ptr<MaterialPreviewManager> makeManager(bool rendering)
	{
		return std::unique_ptr<MaterialPreviewManager>(new MaterialPreviewManager(nullptr,
			rendering ? context : Reference<Veltra::VeltraContext>(), data_manager, GuiTest::programDir()));
	}

	// Members go in reverse order, so the fixture releases the data manager before the context it
	// was made from.
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::DataManager> data_manager;
};

} // namespace


// Three widgets in turn stand for three sessions: the first changes the choices, the second must
// read them back and switches to fitting, the third must read that. None is shown, so the choices
// file no requests.
TEST_F(PreviewWidgetTest, FirstUseShowsTheDefaultsAndEachChoiceIsKept)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager(false);
	{
		PreviewWidget w;
		w.setPreviewManager(manager.get());
		expectChoices(w, QSize(96, 96), 64, 0, false, true);
		EXPECT_EQ(QSize(96, 96), w.previewLabel->minimumSize());
		EXPECT_EQ(Qt::CustomContextMenu, w.previewLabel->contextMenuPolicy());
		EXPECT_TRUE(w.resize_timer->isSingleShot());
		EXPECT_EQ(500, w.resize_timer->interval());

		QMenu* menu = w.contextMenu();
		EXPECT_EQ(menu, w.contextMenu()); // built once
		QStringList texts;
		for(QAction* a : menu->actions())
			texts.push_back(a->isSeparator() ? "-" : a->text());
		QStringList expected{ "64x64", "96x96", "128x128", "160x160", "192x192", "256x256", "512x512", "Fit to window", "-",
			"64 spp", "128 spp", "256 spp", "512 spp", "1024 spp", "2048 spp", "-" };
		for(const Reference<MaterialPreviewScene>& scene : manager->getPreviewScenes())
			expected.push_back(QString::fromStdString(scene->name.str()));
		expected += QStringList{ "-", "Enabled" };
		EXPECT_EQ(expected, texts);
		// The scene choice below needs a second scene, as index 0 is the default and would not
		// show that the choice was stored.
		ASSERT_GE(manager->getPreviewScenes().size(), 2u);
		const QString first_scene = QString::fromStdString(manager->getPreviewScenes()[0]->name.str());
		EXPECT_EQ((QStringList{ "96x96", "64 spp", first_scene, "Enabled" }), checkedEntries(menu));

		// Triggering a checkable entry acts like a click: the size, sample and scene entries
		// become checked, while Enabled, checked at first, turns off.
		entry(menu, "256x256")->trigger();
		EXPECT_EQ(QSize(256, 256), w.previewLabel->minimumSize());
		entry(menu, "512 spp")->trigger();
		entry(menu, QString::fromStdString(manager->getPreviewScenes()[1]->name.str()))->trigger();
		entry(menu, "Enabled")->trigger();
	}
	{
		PreviewWidget w;
		w.setPreviewManager(manager.get());
		// Each value differs from its default except fit_to_window, which the size choice wrote as
		// false.
		expectChoices(w, QSize(256, 256), 512, 1, false, false);
		entry(w.contextMenu(), "Fit to window")->trigger();
		EXPECT_EQ(QSize(64, 64), w.previewLabel->minimumSize());
	}
	PreviewWidget w;
	w.setPreviewManager(manager.get());
	EXPECT_TRUE(w.fit_to_window);
	EXPECT_EQ(QSize(64, 64), w.previewLabel->minimumSize());
	// The stored size is still 256x256, but its entry stays unchecked while fitting is on. Enabled
	// is missing because the first widget turned it off.
	EXPECT_EQ((QStringList{ "Fit to window", "512 spp", QString::fromStdString(manager->getPreviewScenes()[1]->name.str()) }),
		checkedEntries(w.contextMenu()));
}

TEST_F(PreviewWidgetTest, MaterialPreviewReachesTheLabelWhileTheWindowKeepsRunning)
{
	std::unique_ptr<MaterialPreviewManager> manager = makeManager(true);
	PreviewWidget w;
	w.setPreviewManager(manager.get());
	w.show();
	entry(w.contextMenu(), "64x64")->trigger();
	// Written straight to the member, so it is not stored. It has to come before setNode, which
	// files the ticket with the current count; 4 samples keep the render short.
	w.spp = 4;

	// A pixmap's cache key changes with its contents, so a different key later means that a frame
	// has replaced the cleared picture.
	const qint64 cleared = w.previewLabel->pixmap(Qt::ReturnByValue).cacheKey();
	w.setNode(diffuseNode(0.8, 0.02, 0.02));
	ASSERT_NE(nullptr, w.ticket);
	// The guarded pointer turns null if the widget deletes the ticket, which makes the wait below
	// fail instead of reading freed memory.
	QPointer<PreviewRenderTicket> ticket(w.ticket);

	// Ticks of a timer of the window's own while the render runs.
	int ticks = 0;
	QTimer gui_timer;
	QObject::connect(&gui_timer, &QTimer::timeout, [&] {
		if(ticket && ticket->info.nonNull())
			++ticks;
	});
	gui_timer.start(10);
	// A null info alone would not do, since a ticket that has not begun has none either. The
	// ticket must also be out of the queue and no longer the current one, with a new picture in
	// the label.
	ASSERT_TRUE(waitUntil([&] { return ticket && ticket->info.isNull() && manager->current_ticket == nullptr &&
		!manager->ticket_queue.contains(ticket) && w.previewLabel->pixmap(Qt::ReturnByValue).cacheKey() != cleared; }));
	// The render ran on the renderer's threads: the window's own timer went on while it ran (the
	// manager delivers at least one of its 50 ms ticks after the start).
	EXPECT_GE(ticks, 1);

	const QImage picture = w.previewLabel->pixmap(Qt::ReturnByValue).toImage();
	ASSERT_EQ(QSize(64, 64), picture.size());
	const QColor centre = picture.pixelColor(32, 32);
	// The albedo is strongly red, so the test asks for a clear lead and not an exact colour: with
	// green at 30, red has to be above 70.
	EXPECT_GT(centre.red(), 2 * centre.green() + 10) << centre.name().toStdString();

	// A model node or no node files nothing and leaves the picture.
	const qint64 shown = w.previewLabel->pixmap(Qt::ReturnByValue).cacheKey();
	// The old ticket is withdrawn before the node's type is checked, so the pointer is null
	// although nothing new was filed.
	w.setNode(new Veltra::SceneNodeModel());
	EXPECT_EQ(nullptr, w.ticket);
	w.setNode(Veltra::SceneNodeRef());
	EXPECT_EQ(nullptr, w.ticket);
	EXPECT_TRUE(manager->ticket_queue.isEmpty());
	EXPECT_EQ(shown, w.previewLabel->pixmap(Qt::ReturnByValue).cacheKey());

	// A medium gets its preview.
	w.setNode(new Veltra::SceneNodeMedium());
	ASSERT_NE(nullptr, w.ticket);
	ticket = w.ticket;
	ASSERT_TRUE(waitUntil([&] { return ticket && ticket->info.isNull() && manager->current_ticket == nullptr &&
		w.previewLabel->pixmap(Qt::ReturnByValue).cacheKey() != shown; }));
}

TEST_F(PreviewWidgetTest, TicketRules)
{
	// Running: a change hands the node's flags to the running render; a sample count only
	// updates the ticket.
	{
		std::unique_ptr<MaterialPreviewManager> manager = makeManager(true);
		PreviewWidget w;
		w.setPreviewManager(manager.get());
		w.show();
		// So many samples keep the render running through the checks that follow.
		w.spp = 1e9;
		Veltra::SceneNodeRef node = diffuseNode(0.5, 0.5, 0.5);
		w.setNode(node);
		PreviewRenderTicket* ticket = w.ticket;
		ASSERT_TRUE(waitUntil([&] { return ticket->info.nonNull(); }));
		QSignalSpy updates(ticket, &PreviewRenderTicket::updatePreview);
		node->dirty_flags = Veltra::SceneNodeDirtyFlag_Changed | Veltra::SceneNodeDirtyFlag_Emission;
		w.onSceneNodeChanged(node);
		EXPECT_EQ(ticket, w.ticket);
		ASSERT_EQ(1, updates.count());
		// The two flags set above combine to 3, and the signal must carry them unchanged.
		EXPECT_EQ(3u, updates[0][0].toUInt());
		// Also a material node, so it passes the type check and is turned away by its UID, 41
		// against 40.
		Veltra::SceneNodeRef other = new Veltra::SceneNodeMaterial();
		other->setUID(Veltra::SceneNodeUID(41));
		w.onSceneNodeChanged(other); // another node's change
		EXPECT_EQ(1, updates.count());
		EXPECT_EQ(ticket, w.ticket);

		// The same entry has two outcomes in this test: here the running ticket stays and takes
		// the count, further down a waiting ticket is replaced.
		entry(w.contextMenu(), "256 spp")->trigger();
		EXPECT_EQ(ticket, w.ticket);
		EXPECT_EQ(256.0, ticket->spp);
	}
	// Waiting (a manager without a context keeps tickets queued).
	std::unique_ptr<MaterialPreviewManager> manager = makeManager(false);
	PreviewWidget w;
	w.setPreviewManager(manager.get());
	w.show();
	Veltra::SceneNodeRef node = diffuseNode(0.5, 0.5, 0.5);
	w.setNode(node);
	QPointer<PreviewRenderTicket> waiting(w.ticket);
	ASSERT_TRUE(waiting);
	entry(w.contextMenu(), "256 spp")->trigger();
	EXPECT_TRUE(waiting.isNull()); // replaced
	ASSERT_NE(nullptr, w.ticket);
	EXPECT_EQ(256.0, w.ticket->spp);
	// The queue holds the new ticket alone, which shows that the old one was withdrawn as well as
	// deleted.
	EXPECT_EQ((QList<PreviewRenderTicket*>{ w.ticket }), manager->ticket_queue);

	waiting = w.ticket;
	w.onSceneNodeChanged(node); // no render yet: a new request
	EXPECT_TRUE(waiting.isNull());
	EXPECT_EQ(1, manager->ticket_queue.size());

	entry(w.contextMenu(), "Enabled")->trigger();
	EXPECT_EQ(nullptr, w.ticket);
	EXPECT_TRUE(manager->ticket_queue.isEmpty());
	entry(w.contextMenu(), "Enabled")->trigger();
	ASSERT_NE(nullptr, w.ticket);
	EXPECT_EQ(1, manager->ticket_queue.size());

	// Fit to window: resizes close together file one request, once the timer runs out.
	entry(w.contextMenu(), "Fit to window")->trigger();
	// Taken after the switch to fitting, which files a ticket at once; the resizes must leave this
	// one alone until the timer runs out.
	waiting = w.ticket;
	QSignalSpy expiries(w.resize_timer, &QTimer::timeout);
	w.resize(200, 200);
	w.resize(220, 240);
	w.resize(260, 250);
	EXPECT_FALSE(waiting.isNull()); // nothing filed yet
	ASSERT_TRUE(waitUntil([&] { return expiries.count() >= 1 && !w.resize_timer->isActive(); }));
	// Three resizes, one expiry: each restarts the single-shot timer.
	EXPECT_EQ(1, expiries.count());
	EXPECT_TRUE(waiting.isNull());
	ASSERT_NE(nullptr, w.ticket);
	// The size is read when the request is filed, so it is the label's size after the last resize.
	EXPECT_EQ(w.previewLabel->size(), w.ticket->size);
	EXPECT_EQ(1, manager->ticket_queue.size());

	// Hidden by the program: withdrawn; shown again: filed again.
	w.hide();
	EXPECT_EQ(nullptr, w.ticket);
	EXPECT_TRUE(manager->ticket_queue.isEmpty());
	w.show();
	EXPECT_NE(nullptr, w.ticket);
}

// Calls imageUpdate directly with hand-made buffers, so neither a manager nor a visible widget is
// needed.
TEST_F(PreviewWidgetTest, FramesAreCopiedUnderTheBuffersLock)
{
	PreviewWidget w;
	Veltra::UInt8BufferRef buffer = new Veltra::UInt8Buffer();

	// Four channels keep their alpha.
	buffer->image.resize(2, 1, 4);
	const uint8_t rgba[8] = { 255, 0, 0, 128, 0, 0, 255, 255 };
	std::copy(rgba, rgba + 8, buffer->image.getData());
	w.imageUpdate(buffer);
	// The pixmap may hold its colours multiplied by alpha, so the picture is converted back before
	// comparing. Channels of 0 and 255 survive that: 255 at alpha 128 is held as 128 and returns
	// as 255.
	QImage image = w.previewLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
	ASSERT_EQ(QSize(2, 1), image.size());
	EXPECT_EQ(qRgba(255, 0, 0, 128), image.pixel(0, 0));
	EXPECT_EQ(qRgba(0, 0, 255, 255), image.pixel(1, 0));

	// Three channels are opaque.
	buffer->image.resize(1, 2, 3);
	const uint8_t rgb[6] = { 10, 20, 30, 40, 50, 60 };
	std::copy(rgb, rgb + 6, buffer->image.getData());
	w.imageUpdate(buffer);
	image = w.previewLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
	ASSERT_EQ(QSize(1, 2), image.size());
	EXPECT_EQ(qRgba(10, 20, 30, 255), image.pixel(0, 0));
	EXPECT_EQ(qRgba(40, 50, 60, 255), image.pixel(0, 1));

	// A writer holding the lock finishes its frame before the copy reads it.
	std::atomic<bool> locked(false);
	std::thread writer([&] {
		Lock lock(buffer->mutex);
		locked = true;
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
		uint8_t* p = buffer->image.getData();
		for(int i = 0; i < 6; ++i)
			p[i] = 200;
	});
	// Without this wait imageUpdate could take the lock first and copy the old frame, with its
	// values from 10 to 60.
	while(!locked)
		std::this_thread::yield();
	// Blocks until the writer lets go of the lock, so both pixels must show 200; a copy made
	// without the lock would most likely read the old bytes during the 200 ms sleep.
	w.imageUpdate(buffer);
	writer.join();
	image = w.previewLabel->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32);
	EXPECT_EQ(qRgba(200, 200, 200, 255), image.pixel(0, 0));
	EXPECT_EQ(qRgba(200, 200, 200, 255), image.pixel(0, 1));
}

// Needs no fixture, as the static meta object can be read without a widget. The list fixes the
// order, access and argument types of the slots, so a change to their declarations has to be
// repeated here.
TEST(PreviewWidgetTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"slot public imageUpdate(Veltra::UInt8BufferRef)",
		"slot private showContextMenu(QPoint)",
		"slot private resizeDone()",
		"slot private sceneTriggered(bool)",
		"slot private resTriggered(bool)",
		"slot private sppTriggered(bool)",
		"slot private enabledTriggered(bool)",
		"slot private fitToWindowTriggered(bool)" }),
		GuiTest::declaredMethods(PreviewWidget::staticMetaObject));
}
