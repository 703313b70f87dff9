#include "qt/testsupport/MainWindowTestUtils.h"

#include "qt/MainWindow.h"
#include "qt/RenderViewport.h"
#include "qt/VeltraGraphicsView.h"
#include "render/drivers/CommandLineOptions.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QImage>
#include <QTimer>

namespace GuiTest
{

std::string smallSettings(int size, double spp, const std::string& more)
{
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
	const QRect rect = view->mapFromScene(w.viewport->image_item->sceneBoundingRect()).boundingRect();
	return view->viewport()->grab(rect.adjusted(1, 1, -1, -1)).toImage();
}

bool halted(MainWindow& w)
{
	const RenderQueueItem* item = w.render_queue.getCurrentItem();
	return w.render_state == MainWindow::Paused && item && item->status == RenderQueueItem::Status_Finished;
}

bool runUntilQuit(const std::function<void()>& start, int timeout_ms)
{
	bool timed_out = false;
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

} // namespace GuiTest
