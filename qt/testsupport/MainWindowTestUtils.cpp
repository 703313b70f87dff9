/*
 * Starts a main window in the test process and drives it through its own members, either with a
 * real render awaited on the application's event loop or with a recording renderer swapped in,
 * whose messages can then be inspected. The online-material helpers pair a local HTTP server with
 * a scripted download: the site has to exist first, since making it sets the database address. A
 * failed download is reported as text, while a context without a renderer interface throws.
 */
#include "qt/testsupport/MainWindowTestUtils.h"

#include "qt/mainwindow/MainWindow.h"
#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/materialdb/MaterialDatabaseSite.h"
#include "qt/materialdb/MaterialListNode.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "render/drivers/CommandLineOptions.h"

#include "sdk_client/Renderer.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/FileUtils.h"
#include "core/MessageRecordingThread.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <stdexcept>

namespace GuiTest
{

std::string smallSettings(int size, double spp, const std::string& more)
{
	// std::to_string writes a double with six decimals, so spp 0.5 becomes 0.500000 and 0.0000001
	// becomes 0.000000.
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) +
		"</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel>" + more;
}

std::string programDir()
{
	return FileUtils::getDirectory(PlatformUtils::getExecutablePath());
}

std::unique_ptr<MainWindow> makeWindow(std::vector<std::string> args)
{
	args.insert(args.begin(), PlatformUtils::getExecutablePath());
	std::unique_ptr<MainWindow> w(new MainWindow(programDir(), PlatformUtils::getAppDataDirectory("Veltra Renderer"),
		buildCommandLineOptionSyntax(args), false, nullptr));
	w->show();
	return w;
}

QImage shownPicture(MainWindow& w)
{
	VeltraGraphicsView* view = w.viewport->graphicsView;
	// Trimming one pixel a side keeps the border, where rounding may mix in background, out of the
	// grab: a 100 x 100 box at (10, 10) is taken as 98 x 98 from (11, 11).
	const QRect rect = view->mapFromScene(w.viewport->image_item->sceneBoundingRect()).boundingRect();
	return view->viewport()->grab(rect.adjusted(1, 1, -1, -1)).toImage();
}

bool halted(MainWindow& w)
{
	const RenderQueueItem* item = w.render_queue.getCurrentItem();
	// Paused alone is not enough: the item's status tells a finished render from one merely
	// paused. With no current item the answer is false.
	return w.render_state == MainWindow::Paused && item && item->status == RenderQueueItem::Status_Finished;
}

bool runUntilQuit(const std::function<void()>& start, int timeout_ms)
{
	bool timed_out = false;
	// The zero-delay timer makes start run inside exec() below; a quit requested before the loop
	// is running would have no effect.
	QTimer::singleShot(0, start);
	QTimer guard;
	guard.setSingleShot(true);
	QObject::connect(&guard, &QTimer::timeout, [&] {
		timed_out = true;
		QCoreApplication::exit(1);
	});
	guard.start(timeout_ms);
	const int code = QCoreApplication::exec();
	return !timed_out && code == 0;
}

namespace
{

// Marks the end of what a test has posted so far.
class EndOfPostedMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "EndOfPostedMessage"; }
};

} // namespace

RecordingRenderer::RecordingRenderer(MainWindow& w)
:	renderer(new Veltra::Renderer(w.context)),
	recorder(new MessageRecordingThread()),
	taken(0)
{
	// Checked before w.renderer is assigned, so a throw leaves the window with the renderer it
	// had.
	if(renderer->impl->interface.isNull())
		throw std::runtime_error("the window's context makes no renderer interface");
	renderer->impl->interface->threadManager.addThread(recorder);
	w.renderer = renderer;
}

RecordingRenderer::~RecordingRenderer() {}

std::vector<ThreadMessageRef> RecordingRenderer::takePosted()
{
	// A fresh marker goes in behind everything posted so far. The wait compares addresses, so a
	// marker from an earlier call cannot end it early.
	const ThreadMessageRef end = new EndOfPostedMessage();
	renderer->impl->interface->threadManager.enqueueMessage(end);
	// Waits without running the event loop, so that the window's own timer does not move it on
	// meanwhile.
	std::vector<ThreadMessageRef> all;
	TestUtils::waitUntil([&] {
		all = recorder->messages();
		return !all.empty() && all.back() == end;
	}, 60.0);
	std::vector<ThreadMessageRef> posted;
	for(size_t i = taken; i < all.size(); ++i)
		if(!dynamic_cast<const EndOfPostedMessage*>(all[i].getPointer()))
			posted.push_back(all[i]);
	// The recorder keeps its whole list, so the next call starts after this marker: two messages
	// and the marker make taken 3, and index 3 is read next.
	taken = all.size();
	return posted;
}

OfferedMaterialSite::OfferedMaterialSite(const std::string& material_path)
:	server([this, material_path](const HttpRequest& r) {
		// A prefix match, so a query string may follow. The single arg() fills both %1 places with
		// the server's address.
		if(r.target.startsWith("/materials/materials/search.xml"))
			return HttpResponse::ok(QString("<materials><material><id>12</id><name>Offered Blue</name><description>d</description>"
				"<public-url>%1/files/blue.vlm</public-url><user-name>u</user-name><image-url-medium>%1/thumbs/12.jpg</image-url-medium>"
				"</material></materials>").arg(server.baseUrl()).toUtf8(), "application/xml");
		if(r.target == "/files/blue.vlm")
			return HttpResponse::ok(QByteArray::fromStdString(readFile(material_path)), "application/xml");
		return HttpResponse::error(404, "Not Found");
	})
{
	MaterialDatabaseSite::setAddress(server.baseUrl());
}

std::string downloadOfferedMaterial(MainWindow& w, const QString& choice)
{
	w.actionOnline_Material_Database->trigger();
	MaterialDBDialog* online = w.online_material_db_dialog;
	if(!waitUntil([&] { return online->statusbar->currentMessage() == "Found 1 matching material."; }))
		return "the search ended with \"" + online->statusbar->currentMessage().toStdString() + "\"";
	const QList<MaterialListNode*> entries = online->findChildren<MaterialListNode*>();
	if(entries.size() != 1)
		return std::to_string(entries.size()) + " entries listed";
	// Must exist before the click, because the download and its question run inside click(); the
	// results are read once that returns.
	MessageBoxClicker clicker(choice);
	entries[0]->ui.downloadMaterialButton->click();
	if(!clicker.errors.empty())
		return "the download failed: " + clicker.errors.front();
	// Used as a null test only, as the box has closed by now.
	if(!clicker.question)
		return "no question after the download";
	return "";
}

} // namespace GuiTest
