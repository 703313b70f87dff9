#pragma once

// The render sessions: the main session of production renders, scene-file exports and
// interactive (ActiveShade) renders, and the material session of the material editor's sample
// slots, which renders on a preview scene read once from the plug-in directory.

#include "exporters/max/source/sessions/VM_Event_Manager.h"
#include "exporters/max/source/sessions/VM_Main_Session_Interface.h"
#include "exporters/max/source/plugin/VM_Render_Sessions.h"

#include "exporters/max/fakehost/Renderers.h"

#include <string>
#include <vector>

namespace VeltraMax
{

class VM_Main_Session : public VM_Session, public VM_Main_Session_Interface
{
public:
	enum Mode : int32_t
	{
		MODE_EXPORT = 0,
		MODE_PRODUCTION = 1,
		MODE_INTERACTIVE = 2
	};

	VM_Main_Session();

	// Session operations.
	void updateView(MaxSDK::ViewParams* view) override;
	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override;
	void setFrameParams(const MaxSDK::FrameRendParams& params) override;
	void applySettings(MaxSDK::IParamBlock2* renderer_params) override;
	void end() override;
	bool renderFrame() override;
	bool prepare() override;

	// What the renderer asks of the main session.
	VM_Session& getSession() override { return *this; }
	void setProgressCallback(MaxSDK::RendProgressCallback* callback) override { progress = callback; }
	void setProductionMode() override { mode = MODE_PRODUCTION; }
	void setInteractiveManager(MaxSDK::IIRenderMgr* manager) override;
	void setInteractiveProgressCallback(MaxSDK::IRenderProgressCallback* callback) override;
	MaxSDK::IRenderProgressCallback* getInteractiveProgressCallback() override { return interactiveProgress; }
	void setRegion(const MaxSDK::Box2& r) override { region = r; }
	const MaxSDK::Box2& getRegion() override { return region; }
	bool isRendering() override;
	MaxSDK::IParamBlock2* getParamBlock() override { return rendererParams; }
	void makeImageCopyDue() override { imageUpdateDue = true; }
	void reconvertCamera() override;

	// The interactive render's step, run from the event manager's timer: applies the changes
	// the host reported to the manager and the view's movement, then polls the render and
	// copies the image when due. Without a manager, the session's own.
	void interactiveUpdateStep();
	void interactiveUpdateStep(VM_Event_Manager& events);

	// The file a frame is written to: the export file name, or with a sequence of frames
	// "<dir>/<base>_<frame, 4 digits><ext>".
	std::string frameFileName() const;
	// The export file name from "export_filename", else (with a warning) beside the host's scene
	// file, in the user's documents folder, or relative.
	void resolveExportFileName();
	// Reads the SDK renderer's progress and messages; sets the copy due when its time came.
	// The halt limits are not judged while an edit is on its way to the renderer.
	void pollProgress();
	// Handles every SDK message waiting, oldest first.
	void drainMessages();
	// Tone-maps and copies the float buffer into the host bitmap (colour times alpha). With
	// wait the queued tone-mapping pass is waited for, so the copy holds everything rendered.
	void copyImage(bool wait = false);
	// The interactive render's copy when one is due. While an edit is on its way to the SDK
	// renderer none is made: the render and its tone-mapped picture still show the scene before
	// the edit. The first copy after the renderer reported the edit applied takes a tone-mapping
	// pass queued since, once that pass is done, without blocking the host's thread; when the
	// render ends (its halt, a cancel) before that copy, the copy is made at once and waits for
	// its pass.
	void copyInteractiveImage();

	float nextImageUpdate;
	float updateInterval;
	int32_t pollCount;
	std::vector<MaxSDK::BMM_Color_fl> pixelRow;
	bool rendering;
	bool imageUpdateDue;
	bool error;
	int32_t mode;
	MaxSDK::Box2 region;
	MaxSDK::IIRenderMgr* interactiveManager;
	MaxSDK::IRenderProgressCallback* interactiveProgress;
	MaxSDK::RendProgressCallback* progress;
	MaxSDK::ViewExp* viewport;
	int viewportIndex;
	MaxSDK::MSTR exportFileName;
	std::string progressText;
	MaxSDK::IParamBlock2* rendererParams;
	// The last file the export wrote (opened at the end), and whether prepare started the
	// session.
	std::string lastOutputFile;
	bool started;
	// The host's scene changes during an interactive render.
	VM_Event_Manager eventManager;

	// Interactive update steps that found something changed.
	int interactiveUpdates;

	// The SDK scene's change count that the last edit sent to the renderer reached, and whether
	// the renderer has yet to report an update that takes it in (its update-done message, which
	// carries the count it read). Only edits that mark scene nodes changed are waited for; the
	// nodes the plug-in marks (objects, materials, the camera) are all of kinds that the
	// renderer applies and answers.
	uint64_t awaitedChange;
	bool awaitingUpdate;
	// The first copy after an update: its tone-mapping pass is still to be queued, or is queued
	// and the copy waits for it.
	enum FreshCopy : int32_t
	{
		FRESH_COPY_NONE = 0,
		FRESH_COPY_DUE = 1,
		FRESH_COPY_QUEUED = 2
	};
	int32_t freshCopy;

private:
	// Brings the scene's entries, camera and background up to date.
	void updateScene();
	bool exportFrame();
	bool renderProduction();
	bool startInteractive();
	// Opens the exported file with the Veltra program of the plug-in directory.
	void openOutputFile();
	// Whether the view's viewport now looks through another node or shows another view;
	// the camera record follows it.
	bool followViewport();
	// Whether the halt limits of the render settings are reached.
	bool haltReached(double samples_per_pixel, double seconds) const;
	// Asks the interactive manager to show the bitmap again, else refreshes its window.
	void refreshDisplay();
	// Set by the update-done message that ends the wait for an edit, taken by pollProgress.
	bool updateTaken;
};

class VM_Material_Session : public VM_Session
{
public:
	// Reads the preview scene (the plug-in directory's preview_scenes/default/preview.vls unless
	// another file is named); when it cannot be read, says so once in the host's log and has no
	// preview root (previews then answer false). Without a plug-in directory (reported by the
	// environment) nothing is read or reported.
	VM_Material_Session();
	explicit VM_Material_Session(const std::string& preview_file);

	bool setOutputBitmap(MaxSDK::Bitmap* bitmap) override;
	void applySettings(MaxSDK::IParamBlock2* renderer_params) override;
	bool renderFrame() override;
	bool prepare() override;

	std::vector<MaxSDK::BMM_Color_fl> pixelRow;
	Reference<Veltra::SceneNodeRoot> previewRoot;
	// Whether the previewed material has nodes in the preview root (prepare built them).
	bool previewBuilt;
};

// The environment's two sessions.
class VM_Sessions : public VM_Render_Sessions
{
public:
	VM_Main_Session_Interface& mainSession() override { return main; }
	VM_Session& materialSession() override { return material; }

	VM_Main_Session main;
	VM_Material_Session material;
};

// Queues a tone-mapping pass (waits for it with wait) and copies the float buffer into the
// session's bitmap row by row from the top, colour times alpha when premultiply is set. The
// float buffer's lock is held while copying, so the copy is one finished pass.
void copyToneMappedImage(VM_Session& session, std::vector<MaxSDK::BMM_Color_fl>& row, bool premultiply, bool wait);
// The copy alone, of the last finished pass.
void copyFloatBuffer(VM_Session& session, std::vector<MaxSDK::BMM_Color_fl>& row, bool premultiply);

// Makes the environment's two sessions and registers them (once; later calls answer the
// same). They stay until the process ends, as the environment does.
VM_Sessions* makeRenderSessions();

} // namespace VeltraMax
