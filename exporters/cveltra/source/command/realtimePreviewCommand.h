#pragma once

// The realtime preview: the active document rendered in this process through the SDK library,
// inside a dockable dialog. The document's current frame is exported once; later edits of the
// camera, of plug-in materials and of the environment go to the running render as interactive
// updates, and a change of the area's size renders a fresh export after it settles.

#include "exporters/cveltra/fakehost/AsyncDialog.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/PreviewHost.h"
#include "core/Reference.h"
#include "sdk/SceneNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class VeltraSceneExporter;
class ExportFrame;
namespace Veltra
{
class DataManager;
class RenderBuffer;
class Renderer;
class ToneMapper;
class UInt8Buffer;
}

constexpr int32_t REALTIME_PREVIEW_COMMAND_ID = 1033599;
constexpr int32_t REALTIME_PREVIEW_DIALOG_RESOURCE = 6040;

namespace RealtimePreviewGadget
{
constexpr int32_t AREA = 6041;
constexpr int32_t START = 6042;
constexpr int32_t PAUSE = 6043;
constexpr int32_t STOP = 6044;
constexpr int32_t HALT_SPP = 6045;
constexpr int32_t THREADS = 6046;
constexpr int32_t BIDIRECTIONAL = 6047;
constexpr int32_t METROPOLIS = 6048;
constexpr int32_t GPU = 6049;
} // namespace RealtimePreviewGadget

// True while the preview renders (from a start to the next stop); the material export reads it.
extern bool previewActive;

// The thread count the preview starts with: the host's available threads less two, at least 1.
int32_t defaultPreviewThreads();

class RealtimePreviewArea : public fakehost::LiveUserArea
{
public:
	RealtimePreviewArea();
	~RealtimePreviewArea() override;

	bool init() override;
	bool getMinSize(int32_t& w, int32_t& h) override;
	void sized(int32_t w, int32_t h) override;
	void drawMsg(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
	void timer(const fakehost::Container& msg) override;
	bool coreMessage(int32_t id, const fakehost::Container& msg) override;
	bool message(int32_t id, const fakehost::Container& msg) override;

	// Exports the active document when no scene is kept, then starts a new renderer on the
	// scene; prints the reason and leaves no timer when the renderer does not initialise.
	void startRender();
	// Stops and releases the render; without keep_scene also the scene and the exporter.
	void stopRender(bool keep_scene);
	// A running render starts again on the kept scene (the switches take effect).
	void restartRender();
	// The timer: messages, a settled resize, the halt point, tone-mapping passes.
	void poll();
	void drainMessages();
	void requestToneMap();
	void copyImage();

	// Change tracking of the running render (on every document-changed event).
	bool checkDirty(const void* object, int32_t flags, int32_t count);
	void applyChanges();
	bool updateCamera(fakehost::Document& document);
	bool updateMaterials(fakehost::Document& document);
	bool updateEnvironment(fakehost::Document& document);

	// Render commands of the dialog's buttons.
	bool hasRenderer() const;
	void pauseRender();
	void resumeRender();

	// Interactive updates sent to the render since the area was made.
	int sceneUpdates = 0;
	bool toneMapPending = false;
	int32_t lastToneMapTick = 0;
	bool restartPending = false;
	int32_t restartRequestTick = 0;
	fakehost::Bitmap bitmap;
	int32_t toneMapInterval = 250;
	bool halted = false;
	// An update sent to the render that it has not yet reported done: until then its samples
	// are those of the render before the edit, and the halt point is not judged on them.
	bool awaitingUpdate = false;
	uint64_t awaitedChange = 0;
	int32_t haltSamplesPerPixel = 64;
	int32_t threadCount;
	bool bidirectional = false, metropolis = false, gpu = false;
	std::unique_ptr<VeltraSceneExporter> exporter;
	std::unique_ptr<ExportFrame> exporterState;
	// Last dirty count seen per host object and dirty flag: an object read with two flags keeps
	// one count for each.
	std::map<std::pair<const void*, int32_t>, int32_t> changeMap;
	Reference<Veltra::SceneNodeRoot> sceneRoot;
	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::RenderBuffer> renderBuffer;
	Reference<Veltra::UInt8Buffer> imageBuffer;
	Reference<Veltra::DataManager> dataManager;
	Reference<Veltra::ToneMapper> toneMapper;

private:
	void releaseRender();
};

class RealtimePreviewDialog : public fakehost::AsyncDialog
{
public:
	bool createLayout() override;
	bool initValues() override;
	bool command(int32_t id, const fakehost::Container& msg) override;

	RealtimePreviewArea area;
};

class RealtimePreviewCommand : public fakehost::CommandData, public fakehost::RestorableCommand
{
public:
	bool execute(fakehost::Document& document) override;
	bool restoreLayout() override;

	RealtimePreviewDialog dialog;
};

// The plug-in's preview command object for that id, or null.
fakehost::CommandData* realtimePreviewCommand(int32_t id);
