#pragma once

// The quick render: exports the active document on a host thread into a scene file and a
// render-queue file and starts the standalone renderer on the queue, while a small modal dialog
// shows the phase, the step counter and the time elapsed; typing "x" or "q" cancels.

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"

#include <cstdint>
#include <memory>
#include <string>

// The command's plug-in id.
constexpr int32_t QUICK_RENDER_COMMAND_ID = 1023920;

// The record the exporter fills while it works: the step in progress (from 0) in current, the
// step count in total, and busy 0 while the pre-pass runs ("Preprocessing"), 1 during the export
// proper ("Exporting").
using QuickRenderProgress = ExportProgress;

// The time since the start tick (host milliseconds): "<s.mmm> s" in the seconds form, else
// "<whole minutes> m, <s.mmm> s".
std::string formatElapsedTime(int32_t start_tick, bool seconds_only);

// Exports the document (a clone it owns when motion blur is on) and launches the renderer on
// the written queue. failed is 1 after a failure or a cancellation, with errorText saying why.
class QuickRenderExportThread : public fakehost::HostThread
{
public:
	QuickRenderExportThread(fakehost::Document* document, QuickRenderProgress* progress);
	~QuickRenderExportThread() override;

	void main() override;
	std::string name() const override { return "VLS Export Thread"; }

	fakehost::Document* document;
	QuickRenderProgress* progress;
	bool cloned = false;
	int32_t failed = 0;
	std::string errorText;
	// What the run settled, for those who look at it afterwards: the scene, image and queue paths
	// and the frames and rate exported.
	std::string scenePath, imagePath, queuePath;
	int32_t firstFrame = 0, lastFrame = 0;
	double exportRate = 0;

private:
	// The steps of main.
	void run();
	// failed = 1 with the text, printed to the host console when asked; the normal cursor back.
	void fail(const std::string& text, bool print);
	bool busyCursor = false;
	std::unique_ptr<fakehost::Document> clone;
};

// The dialog "VLS Exporting...": starts the export thread when it opens, shows its progress
// every 100 ms, and closes once the thread has ended (a warning box first after a failure).
class QuickRenderDialog : public fakehost::ModalDialog
{
public:
	explicit QuickRenderDialog(fakehost::Document* document) : document(document) {}
	~QuickRenderDialog() override;

	bool createLayout() override;
	bool initValues() override;
	void timer() override;
	bool askClose() override;
	bool message(int32_t id, const fakehost::Container& data) override;

	fakehost::Document* document;
	std::unique_ptr<QuickRenderExportThread> exportThread;
	QuickRenderProgress progress;
	int32_t startTick = 0;
};

// Opens the quick-render dialog on the document; always enabled.
class QuickRenderCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
};

// Registers the command (menu name: resource string 10020; none registered, and true, when that
// string is empty).
bool registerQuickRenderCommand();
