#pragma once

// Helpers of the tests that drive a whole main window: making it as the program does, small
// render settings, and waiting for a halt or for the window to quit the application.

#include "qt/testsupport/FakeHttpServer.h"

#include "core/Reference.h"
#include "core/ThreadMessage.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindow;
class MessageRecordingThread;
class QImage;

namespace Veltra { class Renderer; }

namespace GuiTest
{

// Renderer-settings elements for "--settings": a size x size picture on two threads that halts
// at spp samples per pixel; more is appended.
std::string smallSettings(int size, double spp, const std::string& more = "");

// The folder of the test program (the window's program folder).
std::string programDir();

// A main window as the program makes it, with the given command line (program path first),
// shown.
std::unique_ptr<MainWindow> makeWindow(std::vector<std::string> args);

// The picture as the render view shows it: a grab of the view, cut to the image.
QImage shownPicture(MainWindow& w);

// The render reached its halt: paused, its queue item marked done.
bool halted(MainWindow& w);

// Runs the application's event loop until the window quits the application (true) or the time
// runs out. The application's own loop, not a local one: quitting marks the thread's loops as
// ended, and only the application's loop clears that mark again.
bool runUntilQuit(const std::function<void()>& start, int timeout_ms = 120000);

// A render that only records, for driving the window's render control without a scene build: a
// renderer made on the window's context and installed as its renderer, whose render main thread
// keeps the messages the window's calls post to it. Nothing is built, rendered or traced, and no
// message comes back; the window's render state is the test's to set.
class RecordingRenderer
{
public:
	explicit RecordingRenderer(MainWindow& w);
	~RecordingRenderer();
	RecordingRenderer(const RecordingRenderer&) = delete;
	RecordingRenderer& operator=(const RecordingRenderer&) = delete;

	// The messages posted since the last call, in order: every message posted before this call
	// has arrived by the time it returns (the event loop does not run meanwhile).
	std::vector<ThreadMessageRef> takePosted();

	Reference<Veltra::Renderer> renderer;

private:
	MessageRecordingThread* recorder; // stands in for the render main thread; counted by the renderer's thread manager
	size_t taken;
};

// A loopback material database site offering one material, "Offered Blue" (id 12), whose file is
// the one at material_path (served as "/files/blue.vlm"; thumbnails are not found). The
// database address is set to it.
class OfferedMaterialSite
{
public:
	explicit OfferedMaterialSite(const std::string& material_path);
	FakeHttpServer server;
};

// Shows w's online database window, waits for its one entry and downloads it, answering the
// question that follows with the button named choice. The download and the question run in
// modal dialogs of their own: no box answerer may live meanwhile. Returns what went wrong, empty
// when the choice was made.
std::string downloadOfferedMaterial(MainWindow& w, const QString& choice);

} // namespace GuiTest
