#pragma once

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/mainwindow/ImageView.h"
#include "qt/mainwindow/ParseSceneTask.h"
#include "qt/mainwindow/RenderPreparationTask.h"
#include "qt/mainwindow/SaveSceneTask.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/mainwindow/WindowMessages.h"
#include "ui_MainWindow.h"

#include "core/ArgumentParser.h"
#include "core/PlatformUtils.h"
#include "core/Reference.h"
#include "core/TaskManager.h"
#include "core/ThreadManager.h"
#include "core/ThreadMessage.h"
#include "core/ThreadSafeQueue.h"
#include "core/Timer.h"
#include "render/drivers/RotatingLogFile.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/Settings.h"
#include "qt/mainwindow/CameraController.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KeepAwake;
class LightLayerThumbnails;
class MainWindow;
class MaterialDBDialog;
class MaterialPreviewManager;
class MissingAssetsDialog;
class QMessageBox;
class QSettings;
class RemoteListenerThread;
class RemoteNodeUpdatedMessage;
class RemoteResourceInvalidatedMessage;
struct RenderChannel;
class QTimer;
class SceneSavedMessage;
struct ImportedOBJModel;
class TexturePreloader;
class VeltraGlWidget;

namespace Veltra
{
class AssetsMissingMessageInterface;
class DataManager;
class FloatBuffer;
class ImageSaver;
class RenderBuffer;
class SceneNode;
class RenderOutputSaver;
class Renderer;
class SceneInfoMessageInterface;
class SceneNodeRenderSettings;
class SceneNodeRoot;
class ToneMapper;
class TraceRayDoneMessageInterface;
class UInt8Buffer;
class VeltraContext;
} // namespace Veltra

// The sink through which every background thread of the window reports: it only queues.
class MainWindowMessageSink : public ThreadMessageSink
{
public:
	explicit MainWindowMessageSink(MainWindow* window_) : window(window_) {}
	~MainWindowMessageSink() override {}
	void handleMessage(const ThreadMessageRef& msg) override;

	MainWindow* window;
};

// Eats wheel turns over the widgets it is installed on, so they do not change values.
class WheelEventFilter : public QObject
{
	Q_OBJECT
public:
	explicit WheelEventFilter(QObject* parent = nullptr) : QObject(parent) {}
	bool eventFilter(QObject* watched, QEvent* event) override;
};

// The OpenCL runtime has been looked for (found or not).
class OpenCLInitialisedMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "OpenCLInitialisedMessage"; }
};

// What the window hands the remote listener of "--remote" when a render begins.
struct RemoteListenerRequest
{
	std::string program_dir;
	std::string app_data_dir;
	const RenderQueueItem* queue_item; // null when there is none
	Reference<Veltra::SceneNodeRoot> root;
	ThreadMessageSink* message_sink;
	ThreadManager* thread_manager; // the listener's threads go here
};

// The desktop program's one top-level window: opens scenes, renders them through the SDK,
// shows and saves the picture, and closes and quits in two stages (the display timer finishes
// a close once the image saver is idle). The GUI thread never waits for scene work: parsing,
// texture loading and the scene build run on the task manager and the renderer's threads, and
// the window learns of them by polling on its timer.
class MainWindow : public QMainWindow, public Ui::MainWindow
{
	Q_OBJECT
public:
	enum RenderState
	{
		Rendering = 1,
		Paused = 2,
		NoScene = 3,
		Stopped = 4,
		LoadingScene = 5,
		LoadingTextures = 6,
		BuildingScene = 7,
		ClosingScene = 8,
		ShowingImage = 9,
		Saving = 10
	};

	enum CloseReason
	{
		CloseOnly = 0,
		Quit = 1,
		NextQueueItem = 2,
		ChosenQueueItem = 3,
		OpenPath = 4,
		NewMaterial = 5,
		NewScene = 6
	};

	enum PickMode
	{
		PickFocusPoint = 0,
		PickMaterial = 1,
		PickObject = 2,
		PickWhitePoint = 3,
		PaintMaterial = 4,
		PickInfo = 5,
		PickCameraTarget = 6,
		PickOrbitCentre = 7
	};

	MainWindow(const std::string& program_dir, const std::string& app_data_dir, const ArgumentParser& args, bool ui_test_mode,
		QWidget* parent = nullptr);
	~MainWindow() override;

	// Opens a scene (or another file kind); with start_rendering the render starts once it is
	// loaded. Errors are shown.
	void openFile(const std::string& path, bool start_rendering, const std::string& resume_path);
	void loadSceneOrQueue(const std::string& path, bool start_rendering, const std::string& resume_path);
	// Shows an image file (MainWindowImages.cpp).
	void openImage(const std::string& path);
	void openCurrentQueueItem(bool start_rendering, const std::string& resume_path);

	void setRenderState(int state);
	void updateUiForRenderState();
	int getRenderState() const { return render_state; }

	bool confirmQuit();
	bool confirmCloseScene();
	void closeScene(int reason);
	void closeCurrentScene(int reason);
	void closeImageView(int reason);
	// Clears the scene-modified flag and ends what is shown (an opened image by itself, a scene
	// with its queue); reason says what follows once it is closed. The title follows at once.
	void closeSceneThen(int reason);
	// For an image file: reads it aside (prepared_image_view) and returns whether it can be
	// shown (an error box says why not). True for any other file.
	bool imageToOpenReads(const QString& path);
	// Lists the image files the open scene names that are not there in the missing-assets window.
	void reportMissingTextures();
	void continueClose();
	void addRecentFile(const QString& path);
	void updateRecentFilesMenu();

	void startRender(const std::string& resume_path);
	// The render was paused or halted and an edit started its samples again: it goes on, and
	// its halts apply to the new samples.
	void restartRenderAfterEdit();
	void finishRenderStart();
	void beginRendering();
	void resumeRender();
	void stopRender();
	void computeImageUpdatePeriod();

	void startSceneParse(const std::string& path, ParseRecord::Kind kind = ParseRecord::Kind_Scene, const std::string& preview_scene_path = "",
		const std::vector<Reference<Veltra::SceneNode>>& material_nodes = {});
	// The path of the preview scene chosen in the viewport, filling the chooser from the preview
	// manager first; throws Veltra::Exception with out_of_bounds_text when there is none.
	std::string chosenPreviewScenePath(const std::string& out_of_bounds_text);
	// The material the open file is about (a material file or New Material), else null.
	void setEditedMaterial(const Reference<Veltra::SceneNode>& material);
	// Opens an unsaved grey diffuse material "Untitled.vlm" in the home folder in the chosen
	// preview scene, to render it.
	void openNewMaterial();
	void finishSceneLoad();
	void activateLoadedScene(const Reference<Veltra::SceneNodeRoot>& root);
	void onTexturesPreloaded();
	void computeSceneExtent(float extent_out[3]);
	void getHaltConditions(double& halt_time_out, double& halt_spp_out);
	// Seconds rendered: this render's time plus that of the image it resumed.
	double renderTimeElapsed();

	void processRendererMessages();
	void showSceneStatistics(const Veltra::SceneInfoMessageInterface& info);
	void drainMessageQueue();
	void updateRenderStatus();
	void showStatusMessage(const std::string& text);
	// The status line's note of an OpenCL render: what it does and on which devices; empty otherwise.
	std::string openCLModeText() const;
	void updateQueueItemProgress();
	double getRegionSamplesPerPixel();
	void showSceneProblemReport(const std::string& error_text);
	void appendLogLine(const std::string& line);

	void updateSaveActionTexts(const std::string& path);
	void updateWindowTitle();
	// Marks the open scene edited (what Save Scene writes has changed): the title shows it, and
	// closing the scene or the program offers to save it. Nothing without an open scene.
	void noteSceneEdited();

	// Saving the scene, the material and the queue (MainWindowSaving.cpp). A scene is written
	// on the task manager; the window takes the save as done when SceneSavedMessage arrives.
	void saveSceneToCurrentPath(const std::string& path);
	// Asks for a path and saves there; true when a save was started.
	bool saveSceneAs(const std::string& path);
	// True when the material was written.
	bool saveMaterialFile(const std::string& path, bool ask_for_path);
	// Save As of the open document (also for the close question): true when a save was made
	// or started.
	bool saveAsBeforeClosing();
	// Save of the open document before it is closed (saveAsBeforeClosing). Returns once the
	// file is written (the window goes on meanwhile); false when nothing was saved or the save
	// failed (its error is shown).
	bool saveBeforeClosing();
	// Marks the open scene edited for an edit made in the render-settings panel (its signals).
	void noteSettingsPanelEdit();
	// Queues the save of the open scene and enters Saving; save_as: the path becomes the
	// scene's own once saved. False when no scene is open.
	bool startSavingScene(const std::string& path, bool save_as = false);
	void onSceneSaved(const SceneSavedMessage& saved);
	// Shows a background save (state Saving) until the task manager has no task left.
	void enterSavingState();

	// Saving the picture: the dialogs (default path from the two settings), then one request to
	// the image saver.
	void saveImageDialog(QSettings* settings);
	void saveUntonemappedImageDialog(QSettings* settings);
	void saveLayersAndChannelsDialog(QSettings* settings);
	void saveVliDialog(QSettings* settings);
	void saveImage(const std::string& path, const QString& filter);
	void saveUntonemappedImage(const std::string& path, const QString& filter);
	void saveLayersAndChannels(const std::string& path, const QString& filter);
	void saveVli(const std::string& path, const QString& filter);
	// The dialog of the four image saves (its filters, accepted extensions and default): the
	// chosen path (empty when cancelled) and filter.
	struct ImageSaveKind;
	std::string askImageSavePath(QSettings* settings, const ImageSaveKind& kind, QString& selected_filter);

	void applySceneRenderSettings();

	// The status line's time-left text for the figures given (empty when nothing allows an
	// estimate): from the halt conditions, else from a fraction of progress and its time.
	static std::string timeLeftText(double elapsed, double halt_time, double spp, double halt_spp);

	// Starts the remote listener of "--remote" for a render that begins in place of the built-in
	// one (tests record the requests); null: the built-in RemoteListenerThread.
	typedef std::function<void(const RemoteListenerRequest&)> RemoteListenerStarter;
	static void setRemoteListenerStarter(RemoteListenerStarter starter);
	// The TCP port the built-in listener takes (RemoteListenerThread::DEFAULT_PORT; tests give 0,
	// a free port chosen by the system).
	static int32_t remote_listener_port;

	// Reads the processor's features at start-up (PlatformUtils::getCPUInfo); tests replace it.
	static std::function<void(PlatformUtils::CPUInfo&)> cpu_info_query;

	// The window's queue of thread messages, filled through message_sink.
	ThreadSafeQueue<ThreadMessageRef> message_queue;
	ThreadMessageSink* messageSink() { return message_sink; }

	// Puts a node into the open scene under its lock (the renderer told when notify_renderer),
	// lists it in the scene tree and selects it everywhere.
	void addNodeToScene(const Veltra::SceneNodeRef& node, bool notify_renderer);
	// Bring the render up to date after a node was edited outside the editors.
	void applyNodeChangeCommon(const Veltra::SceneNodeRef& node);

	// Starts a program detached from an argument vector (never through a shell); tests
	// replace it to record the start.
	static std::function<bool(const QString& program, const QStringList& arguments)> detached_starter;

	// An OBJ model read on the task manager for the scene `root` (MainWindowImport.cpp): added to
	// it when it is still the open scene, selected, and shown by a running render; error: the
	// reason the file could not be read.
	void addImportedModelToScene(const Reference<Veltra::SceneNodeRoot>& root, const ImportedOBJModel& imported, const std::string& error);

	// ---- picking and the renderer's answers (MainWindowPicking.cpp) ----
	// The sums of samples (not yet divided by their count) at image pixel (x, y): the channel's
	// components ((value, 0, 0) for a channel of fewer than three), or without a channel the light
	// layers weighted by their gains, in XYZ. Zero without a buffer, outside it, and for a
	// channel that does not fit the pixel record. Takes the buffer's lock (it is recursive).
	Vec3d readRenderBufferPixel(const RenderChannel* channel, int x, int y);
	// A trace-ray answer, acted on as pending_pick_mode says.
	void handleTraceRayAnswer(const Veltra::TraceRayDoneMessageInterface& answer);
	void handleAutofocusAnswer(double focus_distance);
	void handleMissingAssets(const Veltra::AssetsMissingMessageInterface& message);
	// Remote updates are taken only by a window started with "--remote": its listener is their
	// one source.
	void handleRemoteNodeUpdate(const RemoteNodeUpdatedMessage& message);
	void handleRemoteResourceInvalidated(const RemoteResourceInvalidatedMessage& message);
	// The missing-assets dialog, a child of the window made on first use.
	MissingAssetsDialog* missingAssetsDialog();

signals:
	void resolutionChanged(int, int);
	void nodeUpdated(const Veltra::SceneNodeRef& node);

	// The meta-object's slots, in the order of its method table. The on_<object>_<signal> slots
	// are connected by name when the form is set up; the others by connectPanels and
	// ensureGLWidget.
public slots:
	// A file the desktop asked the program to open (a file-open event).
	void openFileOSX(const QString s);

private slots:
	void timerFired();
	void startToneMappingWithDenoising();
	void on_actionOpen_triggered();
	// Keeps the scene-modified flag through the close question, so that unsaved edits are
	// offered for saving.
	void on_actionClose_triggered();
	void on_actionCopy_triggered();
	void on_actionCopy_Selection_triggered();
	void on_actionSave_Scene_triggered();
	void on_actionSave_As_triggered();
	void on_actionSave_Queue_triggered();
	void on_actionResume_Render_from_VLI_triggered();
	void on_actionReload_triggered();
	void on_actionExit_triggered();
	void on_actionRender_triggered();
	void on_actionPause_triggered();
	void on_actionSaveImage_triggered();
	void on_actionSaveUntonemappedImage_triggered();
	void on_actionSaveLayersAndChannels_triggered();
	void on_actionSave_VLI_for_resuming_triggered();
	void on_actionPack_Veltra_Scene_triggered();
	void on_actionUnpack_Veltra_Scene_triggered();
	void on_actionShow_Scene_File_triggered();
	void on_actionShow_Render_Folder_triggered();
	void on_actionUpdate_Image_triggered();
	void on_actionAbout_triggered();
	void on_actionShowOptionsDialog_triggered();
	void on_actionReset_Layout_triggered();
	// Network Render, Pick Info and Pick Region read their actions' check marks.
	void on_actionNetwork_Render_triggered();
	void on_actionZoom_In_triggered();
	void on_actionZoom_Out_triggered();
	void on_actionPickInfo_triggered();
	void on_actionRegion_Render_triggered();
	void on_actionPick_Material_triggered();
	// Starts this program detached from an argument vector, as a network render slave.
	void on_actionStart_Slave_triggered();
	void on_actionPick_Object_triggered();
	void on_actionNew_Material_triggered();
	void on_actionNew_Medium_triggered();
	void on_actionNew_Section_Plane_triggered();
	// An entry of the recent-scenes menu (the sender); its text is the path.
	void recentFileSlot();
	void nodeChanged(Veltra::SceneNodeRef node);
	void nodeRemoved();
	void onSelectedNodeChanged(Veltra::SceneNodeRef node);
	void nodeAdded(const Veltra::SceneNodeRef& node);
	void onOpenGLWidgetShow();
	void onOpenGLWidgetLoadingFinished();
	void on_actionLocal_Material_Database_triggered();
	void on_actionOnline_Material_Database_triggered();
	void on_actionNew_Material_2_triggered();
	void on_actionNew_Scene_triggered();
	void on_actionImport_Model_triggered();
	void on_actionUpload_Material_triggered();
	// A material the database windows fetched: opened like any file the user chose.
	void openDownloadedMaterial(std::string path);
	void focusTextFilter();
	void on_actionPaint_Material_triggered();
	void showAvailableToolsForNode(Veltra::SceneNodeRef node);
	// Adds the nodes of a material file (.vlm or .pvlm) to the open scene with UIDs of their own
	// and selects the last (MainWindowMaterials.cpp). Errors are shown.
	void addMaterialToScene(std::string path);
	void on_actionImport_Material_triggered();
	void on_actionShow_Materials_Folder_triggered();
	void on_actionShowLastSavedImage_triggered();
	void on_cancelSceneBuilding_clicked();
	// The image view's signals.
	void onGraphicsViewMouseRelease();
	void onGraphicsViewSpaceBarPressedSignal();
	void onGraphicsViewCamTargetPointPicked(double x, double y);
	// The image view's selection becomes a render region; append keeps the regions there are.
	void onGraphicsViewRenderRegionSelectionChanged(bool append);
	void onGraphicsViewSelectionToolCancelled();
	void onGLDockWidgetVisibilityChanged(bool visible);
	// A file that materials may use changed on disk: the renderer drops it and the materials
	// naming exactly this path are marked changed.
	void resourceInvalidated(const std::string& path);
	void on_actionMissing_Assets_triggered();
	// Applies the theme of the setting "cur_theme": style sheet, palette and icons
	// (MainWindowTheme.cpp).
	void loadCurrentTheme();
	void changeEvent(QEvent* event) override;
	void delayedUIUpdateSlot();
	void onRenderChannelChanged(const QString& text);
	// Another preview scene was chosen: the open material is shown in it.
	void onPreviewSceneChanged(const QString& text);
	// The render's buffer no longer has the channels the scene asks for: a render restart
	// rebuilds them.
	void onRenderChannelsChanged();
	void activateWhitePointPickerTool();
	// The render settings panel's signals connected by name.
	void on_settingsWidget_soloLayerChanged(int solo_index);
	// The thumbnails of the light-layer rows, from the render's buffer.
	void on_settingsWidget_updateLightLayerThumbnails();
	void on_settingsWidget_changeCurrentScene(RenderQueueItem* item);
	void on_settingsWidget_haltConditionsChanged();
	// The background-mode check box's state: checked (2) lowers the process priority.
	void onBackgroundModeStateChanged(int state);
	void restartRenderProcess();
	void restartRenderWithChangedRenderBuffer();
	void setRealtime(bool realtime);
	// An imaging setting changed: an opened image is tone-mapped again.
	void updateImage();
	void cameraControllerChanged(bool update_as_trackball);
	void onCameraManipulationStarted();
	void onCameraManipulationEnded();
	// A click of a picker tool on the render image, in image pixels.
	void tracePointOnImage(double x, double y, PickerMode mode);
	// A pick in the OpenGL preview: the ray direction from the camera and the point the preview
	// found under the cursor.
	void pickFromGLWidget(const Vec3d& dir, const Vec3d& target_point_ws_in_gl, PickerMode mode);
	// With "wheel_behaviour" false, the spin boxes, combo boxes and sliders under parent ignore
	// the mouse wheel; otherwise they take it.
	void setWheelFiltering(QWidget* parent);

private:
	void reportPixel(double x, double y);
	void pickWhitePoint(double x, double y);
	// Asks the renderer for the ray through the image pixel of (x, y).
	void requestPixelTrace(double x, double y, int64_t width, int64_t height, int64_t ss_factor, int64_t margin);
	// Selects the node of a picked UID; an invalid UID (nothing hit) selects the background.
	void selectPickedNode(Veltra::SceneNodeUID uid);
	void focusOnHit(const Veltra::TraceRayDoneMessageInterface& answer);
	void paintMaterialOnHit(const Veltra::TraceRayDoneMessageInterface& answer);
	void showHitInfo(const Veltra::TraceRayDoneMessageInterface& answer);

public:
	// Makes the OpenGL preview in its dock, once.
	void ensureGLWidget();
	// One line per connection connectPanels made, in order: "sender signal -> slot".
	std::vector<std::string> connection_log;
	VeltraGlWidget* gl_widget; // null until the OpenGL dock is first shown

private:
	void connectPanels();
	// The OpenGL preview's three settings from the settings store.
	void readGLWidgetSettings();
	// Loads the open scene into the OpenGL preview (made already), replacing what it shows.
	void loadSceneIntoGLPreview();

public:
	// Public so that a drop can be delivered as the desktop delivers it.
	void dragEnterEvent(QDragEnterEvent* event) override;
	void dropEvent(QDropEvent* event) override;

protected:
	void closeEvent(QCloseEvent* event) override;

private:
	void startToneMappingWithoutDenoising();
	// Whether what is shown may be replaced: an opened image goes without a question, a scene
	// as confirmCloseScene answers.
	bool confirmReplaceShown();
	// Opens path in place of what is shown, once confirmReplaceShown allows it.
	void openRecentOrDownloadedFile(const QString& path);
	void logToFile(const std::string& text);
	// Every error and warning box of the window is shown here; a run meant to quit by itself
	// (scriptedRun) shows none: the text goes to standard error and the log instead, and an
	// error makes the run end with status 1.
	void showError(const std::string& text);
	void showWarning(const std::string& text);
	// A run started to render its pictures and quit by itself (an output option and
	// close_gui_on_halt, or close_gui_on_halt given by "--settings") that cannot go on ends: the
	// error goes to standard error, and the program quits with status 1. Returns false (nothing
	// done) for an interactive run, whose caller shows the error.
	bool endScriptedRunOnError(const std::string& text);
	bool scriptedRun() const;
	// The end of a run that cannot go on: the error on standard error and in the log, the
	// program quits with status 1.
	void endRunWithError(const std::string& text);
	void refreshQueueDisplay();
	void runTick();
	void applyHaltConditions();
	// Gives a bucketed render the sample halt in force (none while the halts are lifted): its
	// passes stop at the one that reaches it, so that the halted picture holds no tiles of a pass
	// begun after it. Resuming also lets the render go on from a halt it stopped at.
	void shareHaltWithRender(bool resuming);
	// The render has what its halts ask for (with a renderer).
	bool haltReached();
	// With "--remote": the listener for remote controllers of the scene being rendered, started
	// when its render first begins; a listener of another scene before it is ended first.
	void startRemoteControl();
	void setBuildProgress(double fraction);
	double parseTimeEstimate() const;
	// Pauses a running render for a dialog; resumeAfterDialog resumes it whatever the dialog gave.
	bool pauseForDialog();
	void resumeAfterDialog(bool paused_here);
	// Every picker tool of the image view goes off (a tool that takes the view switches the
	// others off).
	void uncheckPickerActions();

public:
	int close_reason;
	RenderQueue render_queue;
	RenderQueueItem* queue_item_to_open;
	QString path_to_open;
	std::string open_resume_path; // a .vli the render of path_to_open continues (Resume Render from VLI)
	bool ui_test_mode;
	std::string current_file_path;
	Reference<ImageView> image_view; // while an image file, not a scene, is shown
	// An image file read before what is shown closes for it: one that cannot be read leaves the
	// open scene as it was.
	Reference<ImageView> prepared_image_view;
	// The open scene; its materialMode flag also marks unsaved edits of the scene.
	CurrentSceneNodes current_scene_nodes;
	Reference<Veltra::SceneNode> selected_node; // the node an opened mesh or material file is about
	float scene_bounds[6];
	float scene_extent;
	MaterialPreviewManager* material_preview_manager;
	// The material database windows (top-level, no parent), local and online; owned here.
	MaterialDBDialog* local_material_db_dialog;
	MaterialDBDialog* online_material_db_dialog;
	QTimer* main_timer;
	QTimer* denoise_timer;
	bool tone_mapping_in_progress;
	int render_state;
	int saved_render_state;
	bool realtime;
	bool show_fps;
	CameraController camera_controller;
	QSettings* settings_store;
	std::string window_title_base;
	std::string program_dir;
	std::string app_data_dir;
	std::string temp_dir;
	ArgumentParser args;
	int32_t seed;
	bool recent_files_changed;
	bool theme_reload_pending;
	Timer image_update_timer;
	Timer frame_refresh_timer; // since the last frame shown of a render on this machine
	bool render_networked = false; // the current render was started as a network master
	Timer realtime_idle_timer;
	double image_update_period;
	RotatingLogFileStream log_file; // log.txt, moved aside when full
	ThreadManager thread_manager;
	Reference<RemoteListenerThread> remote_listener; // the built-in listener of "--remote", in thread_manager
	bool remote_control_started;
	std::string remote_control_scene_path; // the scene it was started for
	MainWindowMessageSink* message_sink;
	WheelEventFilter* wheel_event_filter;
	Settings app_settings;
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::ToneMapper> tone_mapper;
	Reference<Veltra::RenderBuffer> render_buffer_info;
	Reference<Veltra::UInt8Buffer> uint8_buffer;
	Reference<Veltra::FloatBuffer> float_buffer;
	Reference<Veltra::DataManager> data_manager;
	Reference<Veltra::ImageSaver> image_saver;
	Reference<Veltra::RenderOutputSaver> render_output_saver;
	Veltra::TaskManager task_manager;
	Veltra::TaskManager misc_task_manager;

	Reference<ParseRecord> parse_state; // the record of the latest parse; each parse has its own
	Timer parse_timer;
	double parse_time_estimate;
	Reference<TexturePreloader> texture_preloader;
	Reference<RenderPreparation> render_preparation; // of the render start under way
	std::string pending_resume_path;
	// The samples per pixel and seconds of the image the render resumed (-1 without one), and
	// whether its halt was met by that image already: the status line then says that Render
	// goes on past it.
	double resumed_image_spp;
	double resumed_image_time;
	bool halted_by_resumed_image;
	// Render was asked for at the halt: this render goes on without the halts, while the scene
	// and its queue item keep theirs (a new render start, an edit that starts the render again
	// from no samples, or a halt edit ends it).
	bool halts_lifted;
	bool paused_at_halt; // the render paused because it reached its halt (not by Pause)
	double halts_lifted_at_spp; // the samples per pixel when Render went on past the halt
	// After restartRenderAfterEdit: the samples per pixel the buffer still held from before the
	// edit; the halts apply once the samples are below it (-1: no wait).
	double halt_wait_spp = -1;
	// The scene was edited while the render was paused or halted (cleared when the render runs
	// again or ends): the edit's update may start the samples again.
	bool edited_while_paused = false;
	bool auto_start_render;
	std::string resume_vli_path;
	MissingAssetsDialog* missing_assets_dialog; // a child of the window, shown without blocking it
	bool missing_assets_shown;
	// Why the render cannot go on (an edit left the scene without light, or could not be
	// applied): in the status line and in a box that leaves the window usable, until an edit
	// applies without such a report.
	std::string render_held_reason;
	bool update_error_pending; // the report came before the end of its update
	QMessageBox* render_held_box; // a child of the window, made when first needed
	// Why the last render could not start or stopped on an error: the stopped render's status
	// line says it.
	std::string start_failure_text;
	void showRenderHeld(const std::string& reason);
	void clearRenderHeld();
	std::set<std::string> reported_missing_paths; // missing textures of the open scene listed at its load
	QString render_channel_name;
	int pending_pick_mode;
	bool close_gui_on_halt;
	bool quit_on_halt_asked; // "--settings" sets close_gui_on_halt
	// The scene of a render whose output files could not be set up (a folder that cannot be
	// made), else null: a run that quits at the halt keeps that render as a .vli instead. Held,
	// since the scene is let go before the quit's saves are done.
	Reference<Veltra::SceneNodeRoot> unwritable_outputs_scene;
	// The quit at the halt with close_gui_on_halt waits for the final saves, as the console
	// does: a failed one is reported on standard error, the render is kept as a .vli in the
	// render folder, and the program exits with status 1.
	enum HaltQuitStage { HaltQuit_None, HaltQuit_Saving, HaltQuit_KeepingRender };
	int halt_quit_stage;
	bool halt_quit_failed;      // a save of the halt failed
	bool halt_quit_keep_failed; // the .vli keeping the render failed too
	std::string halt_quit_kept_path;
	void takeHaltQuitSaveResults();
	bool haltQuitWaitsForSaves(); // in ClosingScene once the saver is idle: true while it goes on
	int exit_status; // of the event loop, when the program quits
	Timer status_update_timer;
	std::string status_message;
	Timer status_message_timer;
	std::string build_status_text;
	double build_fraction; // of the latest progress message, -1 before one
	Timer build_timer; // since the build began
	double build_fraction_time; // build_timer's reading when build_fraction last changed
	KeepAwake* keep_awake;
	int tick_depth; // ticks inside a tick (a modal box opened by a step)
	std::unique_ptr<LightLayerThumbnails> light_layer_thumbnails; // made on first use
	bool owns_material_window_manager; // this window made the editors' window manager
	bool owns_thumbnail_cache; // this window made the texture thumbnail cache
	Reference<SaveSceneTask> last_save_task; // the latest scene save started
};
