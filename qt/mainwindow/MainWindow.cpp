#include "qt/mainwindow/MainWindow.h"

#include "networking/RemoteListenerThread.h"
#include "qt/mainwindow/MainWindowBox.h"

#include "qt/mainwindow/BackgroundSyncedSettings.h"
#include "qt/dialogs/CrashDumpDialog.h"
#include "qt/dialogs/ErrorDialog.h"
#include "qt/dialogs/FileDialogs.h"
#include "qt/GuiResources.h"
#include "qt/mainwindow/KeepAwake.h"
#include "qt/panels/LightLayerThumbnails.h"
#include "qt/materialdb/LocalMaterialDBWidget.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/dialogs/MissingAssetsDialog.h"
#include "qt/editors/PropertyEditor.h"
#include "qt/panels/SceneGraphWidget.h"
#include "qt/editors/ThumbnailCache.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/controls/ToneMappingControls.h"
#include "qt/dialogs/ProductInfo.h"
#include "qt/mainwindow/VeltraGraphicsView.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_library/RenderOutputSaver.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "render/drivers/GlobalLibrary.h"
#include "sdk_client/RenderBuffer.h"
#include "render/spectral/TexturePreloader.h"
#include "opencl/OpenCL.h"

#include "core/Clock.h"
#include "core/ConPrint.h"
#include "core/CrashDump.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <QAbstractScrollArea>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <limits>

#include <stdlib.h>

namespace
{

// The camera response functions shipped beside the program: the folder's files, sorted, without
// "source.txt" (where the data came from, not a response function) and without ".txt".
QStringList cameraResponseFunctionNames(const std::string& program_dir)
{
	const QDir dir(QtUtils::toQString(FileUtils::join(program_dir, ToneMappingControls::getCameraResponseFunctionsDir())));
	QStringList names;
	for(const QString& file : dir.entryList(QDir::Files, QDir::Name))
		if(file != "source.txt")
			names.push_back(file.endsWith(".txt") ? file.left(file.size() - 4) : file);
	return names;
}


// Looks for the OpenCL runtime once, off the GUI thread, and says so when done.
class InitOpenCLTask : public Veltra::Task
{
public:
	explicit InitOpenCLTask(MainWindow* window_) : window(window_) {}
	void run(size_t) override
	{
		try
		{
			getGlobalOpenCL();
		}
		catch(...) // the outcome is kept by the OpenCL binding; the message goes out in every case
		{}
		window->message_queue.enqueue(new OpenCLInitialisedMessage());
	}
	MainWindow* window;
};

MainWindow::RemoteListenerStarter& remoteListenerStarter()
{
	static MainWindow::RemoteListenerStarter starter;
	return starter;
}

// A private scratch folder of this run, inside the user's private "veltra_temp_dir": made by
// mkdtemp (mode 0700, a new name each run), so no other user can plant files or links in it
// and another running copy of the program keeps its own.
std::string makePrivateTempDir()
{
	std::string templ;
	try
	{
		templ = FileUtils::join(PlatformUtils::getPrivateTempDir("veltra_temp_dir"), "run_XXXXXX");
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		throw FileUtils::FileUtilsExcep(e.what());
	}
	if(!mkdtemp(templ.data()))
		throw FileUtils::FileUtilsExcep("Failed to create the temporary folder '" + templ + "': " + PlatformUtils::getLastErrorString());
	return templ;
}

} // namespace

void MainWindowMessageSink::handleMessage(const ThreadMessageRef& msg)
{
	window->message_queue.enqueue(msg);
}

bool WheelEventFilter::eventFilter(QObject* watched, QEvent* event)
{
	if(event->type() == QEvent::Wheel)
	{
		// The field keeps its value; the panel it sits in scrolls, as it does beside the field.
		const QWidget* widget = qobject_cast<QWidget*>(watched);
		for(QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
			if(QAbstractScrollArea* area = qobject_cast<QAbstractScrollArea*>(w))
			{
				QCoreApplication::sendEvent(area->verticalScrollBar(), event);
				break;
			}
		return true;
	}
	return QObject::eventFilter(watched, event);
}

std::function<void(PlatformUtils::CPUInfo&)> MainWindow::cpu_info_query = PlatformUtils::getCPUInfo;

void MainWindow::setRemoteListenerStarter(RemoteListenerStarter starter)
{
	remoteListenerStarter() = std::move(starter);
}

int32_t MainWindow::remote_listener_port = RemoteListenerThread::DEFAULT_PORT;

void MainWindow::startRemoteControl()
{
	const RenderQueueItem* item = render_queue.getCurrentItem();
	const std::string scene_path = item ? item->scene_path : std::string();
	// A restart of the same scene (an edit, often the controller's own) keeps the listener and
	// its connections; another scene gets its own, whose workers resolve paths against it.
	if(remote_control_started && scene_path == remote_control_scene_path)
		return;
	remote_control_started = true;
	remote_control_scene_path = scene_path;

	RemoteListenerRequest request;
	request.program_dir = program_dir;
	request.app_data_dir = app_data_dir;
	request.queue_item = item;
	request.root = current_scene_nodes.root;
	request.message_sink = message_sink;
	request.thread_manager = &thread_manager;
	if(remoteListenerStarter())
	{
		remoteListenerStarter()(request);
		return;
	}
	thread_manager.killThreadsBlocking(); // the listener of the scene before, and its workers
	remote_listener = Reference<RemoteListenerThread>();
	// On the loopback address unless the network_listen_address setting names another: a
	// controller is not asked who it is, so by default only programs on this machine may edit.
	const std::string address = app_settings.network_listen_address.empty() ? std::string(Settings::DEFAULT_NETWORK_LISTEN_ADDRESS) :
		app_settings.network_listen_address;
	try
	{
		remote_listener = new RemoteListenerThread(program_dir, app_data_dir, scene_path, message_sink, remote_listener_port, address);
		thread_manager.addThread(remote_listener);
		appendLogLine("Listening for remote control on " + address + ", port " + std::to_string(remote_listener_port) + ".");
	}
	catch(MyThreadExcep& e)
	{
		remote_listener = Reference<RemoteListenerThread>();
		appendLogLine("Warning: the remote listener could not be started: " + std::string(e.what()));
	}
}

MainWindow::MainWindow(const std::string& program_dir_, const std::string& app_data_dir_, const ArgumentParser& args_, bool ui_test_mode_,
	QWidget* parent)
:	QMainWindow(parent),
	gl_widget(nullptr),
	close_reason(CloseOnly),
	queue_item_to_open(nullptr),
	ui_test_mode(ui_test_mode_),
	scene_extent(0),
	material_preview_manager(nullptr),
	main_timer(nullptr),
	denoise_timer(nullptr),
	tone_mapping_in_progress(false),
	render_state(NoScene),
	saved_render_state(NoScene),
	realtime(false),
	show_fps(false),
	settings_store(nullptr),
	program_dir(program_dir_),
	app_data_dir(app_data_dir_),
	args(args_),
	seed(0),
	recent_files_changed(false),
	theme_reload_pending(false),
	image_update_period(2.0),
	remote_control_started(false),
	message_sink(nullptr),
	wheel_event_filter(nullptr),
	task_manager("MainWindow task_manager", 1),
	misc_task_manager("MainWindow misc_task_manager", 1),
	parse_time_estimate(1.0),
	resumed_image_spp(-1),
	resumed_image_time(-1),
	halted_by_resumed_image(false),
	halts_lifted(false),
	paused_at_halt(false),
	halts_lifted_at_spp(0),
	auto_start_render(false),
	missing_assets_dialog(nullptr),
	missing_assets_shown(false),
	update_error_pending(false),
	render_held_box(nullptr),
	pending_pick_mode(-1),
	close_gui_on_halt(false),
	quit_on_halt_asked(false),
	halt_quit_stage(HaltQuit_None),
	halt_quit_failed(false),
	halt_quit_keep_failed(false),
	exit_status(0),
	build_fraction(-1),
	build_fraction_time(0),
	keep_awake(nullptr),
	tick_depth(0),
	owns_material_window_manager(false),
	owns_thumbnail_cache(false)
{
	for(int i = 0; i < 3; ++i)
	{
		scene_bounds[i] = std::numeric_limits<float>::infinity();
		scene_bounds[3 + i] = -std::numeric_limits<float>::infinity();
	}
	std::setlocale(LC_ALL, "C");

	misc_task_manager.addTask(new InitOpenCLTask(this));

	initGuiResources();
	setupUi(this);
	setUnifiedTitleAndToolBarOnMac(false);

	missing_assets_dialog = new MissingAssetsDialog(this);
	missing_assets_dialog->setWindowFlags(missing_assets_dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
	missing_assets_dialog->restoreGeometry(QSettings("Brusk Technologies", "Veltra Renderer").value("missing_assets_dialog/geometry").toByteArray());

	settings_store = new BackgroundSyncedSettings("Brusk Technologies", "Veltra Renderer", this);
	realtime_idle_timer.pause();

	if(!restoreGeometry(settings_store->value("mainwindow/geometry").toByteArray()))
	{
		// First start: the form's size where the screen has room, within the screen where not.
		if(const QScreen* screen = QGuiApplication::primaryScreen())
		{
			const QRect available = screen->availableGeometry();
			resize(std::min(width(), available.width()), std::min(height(), available.height()));
			move(available.topLeft());
		}
	}
	if(!restoreState(settings_store->value("mainwindow/windowState").toByteArray(), 0))
	{
		sceneInfoDockWidget->hide();
		attributeManagerDockWidget->hide();
		materialPreviewDockWidget->hide();
		// Wide enough for the settings panel's labels and fields.
		resizeDocks({ settingsDockWidget }, { 360 }, Qt::Horizontal);
	}
	setAcceptDrops(true);

	temp_dir = makePrivateTempDir();

	const struct { const char* key; QVariant value; } defaults[] = {
		{ "ask_on_quit", true }, { "ask_on_scene_close", true }, { "image_save_period", 120.0 }, { "gl_max_tex_res", 512 },
		{ "gl_draw_wireframe", false }, { "mouse_sensitivity", 0 }, { "mouse_invert", false }, { "invert_sideways_movement", false } };
	for(const auto& d : defaults)
		if(!settings_store->contains(d.key))
			settings_store->setValue(d.key, d.value);

	keep_awake = new KeepAwake(nullptr, this);

	// Every error box also reaches the log panel and log.txt.
	QtUtils::setErrorListener([this](const std::string& text) { appendLogLine("Error: " + text); });

	setRenderState(NoScene);

	// Known before anything can fail, so that a run meant to quit by itself reports its errors
	// without a box and a scene that fails to load ends it.
	quit_on_halt_asked = args.isArgPresent("--settings") && settingsTextQuitsOnHalt(args.getArgStringValue("--settings"));
	close_gui_on_halt = quit_on_halt_asked;

	try
	{
		app_settings = Settings::load(program_dir, app_data_dir);
	}
	catch(Veltra::Exception& e)
	{
		showError("Error while reading settings: " + e.what());
	}

	message_sink = new MainWindowMessageSink(this);

	context = new Veltra::VeltraContext();
	Veltra::String context_error;
	const int32_t context_result = context->initInProcess(Veltra::String(program_dir), Veltra::String(app_data_dir), context_error);
	if(context_result != 0)
		showError("Failed initialising Veltra (error code:" + StringUtils::toString(context_result) + "):\n" + context_error.str());

	try
	{
		data_manager = new Veltra::DataManager(*context);
	}
	catch(Veltra::VeltraException& e)
	{
		throw Veltra::Exception(e.what());
	}
	globalLibraryInit(program_dir);

	// Appended: the log of earlier sessions is kept, as the console program keeps it.
	const std::string log_path = FileUtils::join(app_data_dir, "log.txt");
	log_file.open(log_path);
	if(!log_file.good())
		conPrint("WARNING: Failed to open log file at '" + log_path + "' for writing.");
	else
	{
		log_file << "=============================Veltra Started=======================================\n"
				 << Clock::currentTimeString() << "\n";
		log_file.flush();
	}

	if(args.isArgPresent("-seed"))
	{
		seed = args.getArgIntValue("-seed");
		args.parsed_args.erase("-seed");
	}
	// A crash dump from an earlier run is reported once: its time is remembered.
	const CrashDumpInfo dump = findNewCrashDump(app_data_dir, settings_store->value("last_crash_dump_time", (qulonglong)0).toULongLong());
	if(!dump.path.empty())
	{
		settings_store->setValue("last_crash_dump_time", (qulonglong)dump.created_time);
		CrashDumpDialog* dialog = new CrashDumpDialog(this, dump);
		dialog->setAttribute(Qt::WA_DeleteOnClose);
		dialog->show();
	}

	try
	{
		PlatformUtils::CPUInfo cpu_info;
		cpu_info_query(cpu_info);
		if(!cpu_info.sse4_1)
			showError("Your CPU does not support SSE4.1.  Veltra will not work correctly.  Please contact " + std::string(SUPPORT_EMAIL) + " for more information.");
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{}

	window_title_base = "Veltra Renderer";
	updateWindowTitle();

	actionPickInfo->setVisible(true);
	infoDisplayDockWidget->hide();
	toolBar->setProperty("mac", false);
	for(QObject* child : toolBar->children())
		if(child->inherits("QToolButton"))
			child->setProperty("mac", false);
	settingsWidget->backgroundModeCheckBox->setChecked(!args.isArgPresent("--thread_priority"));

	if(args.isArgPresent("-n"))
	{
		actionNetwork_Render->setChecked(true);
		settingsWidget->workingMasterCheckBox->setChecked(args.getArgStringValue("-n") != "m");
	}
	else
		actionNetwork_Render->setChecked(false);

	updateRecentFilesMenu();

	menuWindows->addSeparator();
	for(QDockWidget* dock : { settingsDockWidget, sceneGraphDockWidget, attributeManagerDockWidget, glDockWidget, materialPreviewDockWidget,
			sceneInfoDockWidget })
		menuWindows->addAction(dock->toggleViewAction());

	loadCurrentTheme();

	main_timer = new QTimer(this);
	main_timer->start(50);

	actionShow_Render_Folder->setText(tr("Show Render Folder in Explorer"));
	actionShow_Scene_File->setText(tr("Show Scene File in Explorer"));

	bool sensitivity_ok = false;
	const int sensitivity = settings_store->value("mouse_sensitivity").toInt(&sensitivity_ok);
	camera_controller.mouse_sensitivity = (float)std::pow(1.618033988749895, sensitivity_ok ? sensitivity : 0);
	camera_controller.invert_mouse = settings_store->value("mouse_invert").toBool();
	camera_controller.invert_sideways_movement = settings_store->value("invert_sideways_movement").toBool();

	material_preview_manager = new MaterialPreviewManager(this, context, data_manager, program_dir);
	materialPreviewWidget->setPreviewManager(material_preview_manager);

	// The editors keep their editable copies of materials and media in the window manager.
	owns_material_window_manager = UIMaterialWindowManager::isNull();
	UIMaterialWindowManager::createInstance();
	// The texture editor's previews and facts, the texture rows' icons and the aperture and
	// obstacle pictures come from the thumbnail cache, over the window's data manager.
	owns_thumbnail_cache = ThumbnailCache::isNull();
	ThumbnailCache::createInstance(data_manager);
	propertyEditor->init(&current_scene_nodes);
	propertyEditor->clearHistory();

	// The database windows stand on their own; they never keep the program running once this
	// window has closed.
	local_material_db_dialog = new MaterialDBDialog();
	online_material_db_dialog = new MaterialDBDialog();
	local_material_db_dialog->setMode(false, app_data_dir);
	online_material_db_dialog->setMode(true, app_data_dir);
	for(MaterialDBDialog* db_window : { local_material_db_dialog, online_material_db_dialog })
	{
		db_window->setAttribute(Qt::WA_QuitOnClose, false);
	}
	setEditedMaterial(Reference<Veltra::SceneNode>()); // no preview-scene chooser until a material is open
	wheel_event_filter = new WheelEventFilter(this);
	show_fps = settings_store->value("show_fps", false).toBool();

	actionImport_Model->setVisible(false);
	actionNew_Scene->setVisible(false);
	viewport->graphicsView->addAction(actionCopy);
	viewport->graphicsView->setFocus();

	denoise_timer = new QTimer(this);
	denoise_timer->setSingleShot(true);

	viewport->initScenes(&current_scene_nodes, program_dir);

	// The settings panel: its presets, then the window's objects; it restores its own page and groups.
	settingsWidget->fillResolutionPresets();
	settingsWidget->init(&render_queue, &current_scene_nodes, context, data_manager, cameraResponseFunctionNames(program_dir), settings_store, seed);
	updateUiForRenderState();
	viewport->graphicsView->camera_controller = &camera_controller;
	viewport->movableControlButtonsGraphicsView->camera_controller = &camera_controller;
	connectPanels();
}

MainWindow::~MainWindow()
{
	QtUtils::setErrorListener(nullptr);
	main_timer->stop();
	delete local_material_db_dialog;
	delete online_material_db_dialog;
	material_preview_manager->cancelAllTickets();
	if(owns_material_window_manager)
		UIMaterialWindowManager::destroyInstance();
	if(owns_thumbnail_cache)
		ThumbnailCache::destroyInstance();
	materialPreviewWidget->setPreviewManager(nullptr); // its ticket is no longer the manager's
	image_view = Reference<ImageView>();
	task_manager.waitForTasksToComplete();
	texture_preloader = Reference<TexturePreloader>();
	tone_mapper = Reference<Veltra::ToneMapper>();
	render_output_saver = Reference<Veltra::RenderOutputSaver>();
	image_saver = Reference<Veltra::ImageSaver>();
	renderer = Reference<Veltra::Renderer>();
	thread_manager.killThreadsBlocking();
	misc_task_manager.waitForTasksToComplete();
	delete message_sink;
	message_sink = nullptr;
	{
		// Messages still queued hold no reference to the window; drop them.
		ThreadMessageRef msg;
		while(message_queue.dequeueWithTimeout(0, msg))
		{}
	}
	context = Reference<Veltra::VeltraContext>();
	globalLibraryShutdown();

	// Removes the links inside, never what they point to.
	std::error_code ec;
	std::filesystem::remove_all(temp_dir, ec);
}

void MainWindow::logToFile(const std::string& text)
{
	if(log_file.is_open())
	{
		log_file << text;
		if(text.empty() || text.back() != '\n')
			log_file << "\n";
		log_file.flush();
	}
}

void MainWindow::appendLogLine(const std::string& line)
{
	settingsWidget->appendLogText(line);
	logToFile(line);
}

void MainWindow::showError(const std::string& text)
{
	// Nobody is there to close a box: the error goes where the console program puts it, and
	// the run, which goes on as it would after the box, ends with status 1.
	if(scriptedRun())
	{
		conPrintStdErr("Error: " + text);
		appendLogLine("Error: " + text);
		exit_status = 1;
		return;
	}
	QtUtils::showErrorMessage(text, this);
}

void MainWindow::showWarning(const std::string& text)
{
	appendLogLine("Warning: " + text);
	if(scriptedRun())
	{
		conPrintStdErr("Warning: " + text);
		return;
	}
	ErrorDialog dialog("Warning", Qt::convertFromPlainText(QtUtils::toQString(text)));
	dialog.exec();
}

bool MainWindow::scriptedRun() const
{
	bool saves_output = false;
	for(const char* option : { "-o", "-vlio", "-uexro", "-texro", "-channels" })
		saves_output = saves_output || args.isArgPresent(option);
	return close_gui_on_halt && (saves_output || quit_on_halt_asked) && !ui_test_mode;
}

bool MainWindow::endScriptedRunOnError(const std::string& text)
{
	if(!scriptedRun())
		return false;
	endRunWithError(text);
	return true;
}

void MainWindow::endRunWithError(const std::string& text)
{
	conPrintStdErr("Error: " + text);
	logToFile("Error: " + text);
	exit_status = 1;
	current_scene_nodes.materialMode = false;
	closeScene(Quit);
}

void MainWindow::refreshQueueDisplay()
{
	settingsWidget->refreshRenderQueue();
}

// ---- render states ----

void MainWindow::setRenderState(int state)
{
	render_state = state;
	if(state != Saving && state != Paused)
	{
		edited_while_paused = false;
		paused_at_halt = false;
	}
	updateUiForRenderState();
	if(RenderQueueItem* item = render_queue.getCurrentItem())
	{
		if(state == Rendering)
			item->setStatus(RenderQueueItem::Status_Rendering, "Rendering");
		else if(state == Paused && item->status != RenderQueueItem::Status_Finished) // a halted item stays "Success"
			item->setStatus(RenderQueueItem::Status_Paused, "Paused");
		else if(state == Stopped)
			item->setStatus(RenderQueueItem::Status_Stopped, "Stopped");
		refreshQueueDisplay();
	}
}

void MainWindow::updateUiForRenderState()
{
	viewport->cancelSceneBuilding->hide();
	actionUpload_Material->setEnabled(false);
	const int s = render_state;
	// Columns: states 1 to 10.
	const auto on = [s](const char* row) { return row[s - 1] == '1'; };
	const auto set = [&](QAction* a, const char* row) {
		if(row[s - 1] != '-')
			a->setEnabled(on(row));
	};
	set(actionOpen, "1111001010");
	set(actionClose, "1101111010");
	set(actionRender, "0101000000");
	set(actionPause, "1000000000");
	set(actionStop, "-------0--");
	for(QAction* a : { actionSaveImage, actionSaveUntonemappedImage, actionSaveLayersAndChannels })
		a->setEnabled(s != NoScene && s != Saving);
	set(actionSave_VLI_for_resuming, "1101000000");
	set(actionUpdate_Image, "1101000000");
	set(actionShow_Scene_File, "1101111110");
	set(actionReload, "1101000010");
	set(actionNetwork_Render, "1111111001");
	set(actionRegion_Render, "1101111001");
	set(actionUpload_Material, "1101000000");
	for(QAction* a : { actionSave_Scene, actionSave_As, actionSave_Queue })
		set(a, "1101111110");
	for(QAction* a : { actionPick_Material, actionPaint_Material, actionPick_Object, actionNew_Material, actionNew_Medium, actionNew_Section_Plane })
		set(a, "1101010000");
	viewport->progressBar->setVisible(on("1100111101"));
	viewport->cancelSceneBuilding->setVisible(s == BuildingScene);
	if(!viewport->progressBar->isVisible())
		viewport->setTimeLeftText("");

	if(s == Stopped)
	{
		if(viewport->hasImage())
		{
			viewport->showImageScene();
			viewport->setZoomControlsEnabled(true);
		}
		else
		{
			viewport->showClickToStartScene();
			viewport->setZoomControlsEnabled(false);
			viewport->graphicsView->setHasImage(false);
		}
	}
	else if(s == NoScene)
	{
		viewport->showLogoScene();
		viewport->setZoomControlsEnabled(false);
		viewport->graphicsView->setHasImage(false);
	}
	else
	{
		if(s != Saving)
			viewport->showImageScene();
		viewport->setZoomControlsEnabled(on("1100000011"));
	}
}

// ---- closing and quitting ----

int showMainWindowBox(QWidget* parent, const QString& text, int padding, const QString& informative, QMessageBox::StandardButtons buttons,
	QMessageBox::StandardButton default_button, const QStringList& yes_no_texts)
{
	QMessageBox box(parent);
	box.setWindowTitle("Veltra Renderer");
	box.setWindowModality(Qt::WindowModal);
	box.setText(text + QString(padding, ' '));
	box.setInformativeText(informative);
	box.setStandardButtons(buttons);
	box.setDefaultButton(default_button);
	for(int i = 0; i < yes_no_texts.size() && i < 2; ++i)
		if(QAbstractButton* button = box.button(i == 0 ? QMessageBox::Yes : QMessageBox::No))
			button->setText(yes_no_texts[i]);
	const QPixmap logo(":/veltra/resources/veltra_renderer_logo.png");
	if(!logo.isNull())
		box.setIconPixmap(logo.scaledToWidth(64, Qt::SmoothTransformation));
	return box.exec();
}

namespace
{

int askBox(QWidget* parent, const QString& text, const QString& informative, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
	const QStringList& yes_no_texts = {})
{
	return showMainWindowBox(parent, text, 18, informative, buttons, default_button, yes_no_texts);
}

} // namespace

bool MainWindow::confirmQuit()
{
	if(!settings_store->value("ask_on_quit", true).toBool() || render_state != Rendering)
		return true;
	return askBox(this, tr("Do you want to close Veltra?"), "Closing Veltra will terminate the current render.",
		QMessageBox::Close | QMessageBox::Cancel, QMessageBox::Close) == QMessageBox::Close;
}

bool MainWindow::confirmCloseScene()
{
	if(ui_test_mode || !settings_store->value("ask_on_scene_close", true).toBool())
		return true;
	if(render_queue.getCurrentItem() && current_scene_nodes.materialMode)
	{
		// Only a render that would go on is ended by the close: not one that halted or stopped.
		const RenderQueueItem* item = render_queue.getCurrentItem();
		const int state = render_state == Saving ? saved_render_state : render_state;
		const bool render_going = state == Rendering || state == BuildingScene || state == LoadingTextures ||
			(state == Paused && item->status != RenderQueueItem::Status_Finished);
		const int answer = askBox(this, tr("Do you want to save the scene before closing?"),
			render_going ? "Closing this scene will terminate the current render." : "",
			QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel, { tr("Save"), tr("Discard") });
		if(answer == QMessageBox::Cancel)
			return false;
		// "Save" writes the scene (to its file, or under a name asked for) before the close goes
		// on; when nothing was saved (the dialog was cancelled, the open document cannot be
		// saved, the write failed) the scene stays open rather than losing the edits.
		if(answer == QMessageBox::Yes)
			return saveBeforeClosing();
		return true;
	}
	if(render_state == Rendering)
	{
		const QString text = render_queue.size() < 2 ? tr("Do you want to close this scene?") : tr("Do you want to close this scene and clear the queue?");
		return askBox(this, text, "Closing this scene will terminate the current render.", QMessageBox::Close | QMessageBox::Cancel,
			QMessageBox::Close) == QMessageBox::Close;
	}
	return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
	// Unsaved edits are offered for saving in every render state; otherwise only a running
	// render is worth a question.
	const bool edited = current_scene_nodes.materialMode && render_queue.getCurrentItem() && image_view.isNull();
	if(edited ? confirmCloseScene() : confirmQuit())
	{
		current_scene_nodes.materialMode = false;
		closeScene(Quit);
		updateWindowTitle();
	}
	event->ignore(); // the program ends from continueClose, once the images are saved
}

void MainWindow::closeScene(int reason)
{
	if(reason == OpenPath && !imageToOpenReads(path_to_open))
		return;
	render_queue.clear();
	closeCurrentScene(reason);
}

bool isImageExtension(const std::string& extension); // the file types opened as pictures

bool MainWindow::imageToOpenReads(const QString& path_in)
{
	const std::string path = QtUtils::toStdString(path_in);
	if(!isImageExtension(FileUtils::getExtension(path)))
		return true;
	if(prepared_image_view.nonNull() && prepared_image_view->prepared_path == path)
		return true;
	prepared_image_view = new ImageView(this);
	if(prepared_image_view->prepare(path))
		return true;
	prepared_image_view = Reference<ImageView>();
	return false;
}

void MainWindow::closeSceneThen(int reason)
{
	if(reason == OpenPath && !imageToOpenReads(path_to_open))
		return;
	current_scene_nodes.materialMode = false;
	// An opened image goes by itself; a scene takes its queue with it.
	if(image_view.nonNull())
		closeImageView(reason);
	else
		closeScene(reason);
	updateWindowTitle();
}

void MainWindow::closeImageView(int reason)
{
	closeCurrentScene(reason);
}

void MainWindow::closeCurrentScene(int reason)
{
	close_reason = reason;
	// A shown image goes with its view; its buffers go in continueClose.
	image_view = Reference<ImageView>();
	current_file_path.clear();
	if(render_state == NoScene)
	{
		continueClose();
		return;
	}
	if(render_state != Stopped)
		stopRender();
	render_state = ClosingScene;
	updateUiForRenderState();
	if(render_queue.getCurrentItem())
		refreshQueueDisplay();

	if(render_output_saver.nonNull() && current_scene_nodes.root.nonNull() && current_scene_nodes.root->getRenderSettingsPtr() &&
		current_scene_nodes.root->getRenderSettingsPtr()->save_images_on_close.value)
	{
		try
		{
			if(tone_mapper.nonNull())
				tone_mapper->api->updateAndWait();
			BufferedPrintOutput lines;
			render_output_saver->saveImages(lines);
			for(const std::string& line : lines.lines)
				appendLogLine(line);
		}
		catch(Veltra::Exception& e)
		{
			showError(e.what());
		}
	}

	if(reason != NextQueueItem)
		settingsDockWidget->close();
	settingsDockWidget->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);

	viewport->graphicsView->resetZoom();
	viewport->zoomSlider->setValue(0);
	viewport->graphicsView->setDragMode(QGraphicsView::ScrollHandDrag);
	viewport->graphicsView->unsetCursor();
	viewport->graphicsView->clearSelection();
	viewport->graphicsView->tool = 1;
	viewport->graphicsView->clearSelection();
	viewport->graphicsView->render_regions.clear();
	actionRegion_Render->setChecked(false);
	viewport->clearImages();
	viewport->updating_image_frame->hide();
	viewport->info_frame->hide();

	// Nothing of the closed scene stays shown or editable: not in the Attributes dock, not in an
	// editor window, not as a cached picture.
	showAvailableToolsForNode(Veltra::SceneNodeRef());
	propertyEditor->showNodeAndAddToHistory(Veltra::SceneNodeRef());
	attributeManagerDockWidget->setWindowTitle(tr("Attributes"));
	settingsWidget->clearScene();
	sceneGraphWidget->clearScene();
	if(gl_widget)
	{
		gl_widget->clearScene();
		gl_widget->update();
	}
	// Wrappers are kept by UID: those of the closed scene must not stand for the next one's nodes.
	if(UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance())
	{
		manager->closeAllEditorWindows();
		manager->clearNodes();
	}
	propertyEditor->clearHistory();
	if(ThumbnailCache::isNonNull())
		ThumbnailCache::getInstance().clear();
	current_scene_nodes.clear();
	setEditedMaterial(Reference<Veltra::SceneNode>());
	selected_node = Reference<Veltra::SceneNode>();
	sceneInfoDisplay->clearAll();
}

void MainWindow::continueClose()
{
	render_preparation = Reference<RenderPreparation>();
	renderer = Reference<Veltra::Renderer>();
	image_saver = Reference<Veltra::ImageSaver>();
	render_output_saver = Reference<Veltra::RenderOutputSaver>();
	unwritable_outputs_scene = Reference<Veltra::SceneNodeRoot>();
	tone_mapper = Reference<Veltra::ToneMapper>();
	render_buffer_info = Reference<Veltra::RenderBuffer>();
	uint8_buffer = Reference<Veltra::UInt8Buffer>();
	float_buffer = Reference<Veltra::FloatBuffer>();

	tone_mapping_in_progress = false;
	render_state = NoScene;
	updateUiForRenderState();
	if(render_queue.getCurrentItem())
		refreshQueueDisplay();

	switch(close_reason)
	{
	case Quit:
		settings_store->setValue("mainwindow/geometry", saveGeometry());
		settings_store->setValue("mainwindow/windowState", saveState(0));
		settingsWidget->saveGroupStates();
		QCoreApplication::exit(exit_status != 0 ? exit_status : (halt_quit_failed ? 1 : 0));
		break;
	case NextQueueItem:
		if(render_queue.getCurrentItem())
		{
			render_queue.moveToNextItem();
			try
			{
				openCurrentQueueItem(true, "");
			}
			catch(Veltra::Exception&)
			{
				closeCurrentScene(NextQueueItem); // skip the item that fails
			}
		}
		break;
	case ChosenQueueItem:
		// The chosen item becomes current when it is still in the queue.
		for(auto it = render_queue.items.begin(); it != render_queue.items.end(); ++it)
			if(&*it == queue_item_to_open)
			{
				render_queue.current = it;
				render_queue.recountCurrentIndex();
				break;
			}
		try
		{
			openCurrentQueueItem(true, "");
		}
		catch(Veltra::Exception& e)
		{
			showError(e.what());
		}
		break;
	case OpenPath:
		try
		{
			// A resume from a .vli starts the render at once.
			const std::string resume = open_resume_path;
			open_resume_path.clear();
			openFile(QtUtils::toStdString(path_to_open), !resume.empty(), resume);
		}
		catch(Veltra::Exception& e) // a packed queue that cannot be unpacked: shown, never the end of the program
		{
			showError(e.what());
		}
		break;
	case NewMaterial:
		openNewMaterial();
		break;
	default:
		break;
	}
	updateWindowTitle();
}

void MainWindow::on_actionClose_triggered()
{
	// The modified flag stays through the question, so that unsaved edits are offered for saving;
	// closeSceneThen clears it once the answer lets the scene go.
	if(confirmReplaceShown())
		closeSceneThen(CloseOnly);
	updateWindowTitle(); // also when the close was refused
}

void MainWindow::on_actionReload_triggered()
{
	const RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
		return;
	const std::string path = item->scene_path;
	if(!confirmReplaceShown())
		return;
	path_to_open = QtUtils::toQString(path);
	closeSceneThen(OpenPath);
}

void MainWindow::on_actionNew_Material_2_triggered()
{
	if(!confirmReplaceShown())
		return;
	closeSceneThen(NewMaterial);
}

void MainWindow::on_actionNew_Scene_triggered()
{
	if(!confirmReplaceShown())
		return;
	closeSceneThen(NewScene);
}

void MainWindow::on_settingsWidget_changeCurrentScene(RenderQueueItem* item)
{
	if(!item || item == render_queue.getCurrentItem() || !confirmCloseScene())
		return;
	stopRender();
	if(RenderQueueItem* current = render_queue.getCurrentItem())
		if(current->status != RenderQueueItem::Status_Finished)
			current->setStatus(RenderQueueItem::Status_Queued, "Not Finished");
	queue_item_to_open = item;
	closeCurrentScene(ChosenQueueItem);
}

void MainWindow::on_actionExit_triggered()
{
	close();
}

void MainWindow::recentFileSlot()
{
	const QAction* action = qobject_cast<QAction*>(sender());
	if(!action)
		return;
	openRecentOrDownloadedFile(action->text());
}

bool MainWindow::confirmReplaceShown()
{
	return image_view.nonNull() || confirmCloseScene();
}

void MainWindow::openRecentOrDownloadedFile(const QString& path)
{
	// A picture that cannot be read is reported before any question about the open scene.
	if(!imageToOpenReads(path) || !confirmReplaceShown())
		return;
	path_to_open = path;
	closeSceneThen(OpenPath);
}

void MainWindow::openFileOSX(const QString s)
{
	if(!imageToOpenReads(s) || !confirmCloseScene())
		return;
	path_to_open = s;
	closeSceneThen(OpenPath);
}

// A hidden window is shown with every material (an empty search); a shown one is raised.
static void showMaterialDatabaseWindow(MaterialDBDialog* window, const QWidget* main_window)
{
	if(window->isHidden())
	{
		// Its first showing is centred on the main window: a window of its own, placed by nothing
		// else where no window manager places it, would sit over the menu bar at the screen's corner.
		if(!window->property("veltra_placed").toBool())
		{
			window->setProperty("veltra_placed", true);
			QRect frame = window->frameGeometry();
			frame.moveCenter(main_window->frameGeometry().center());
			window->move(frame.topLeft());
		}
		window->show();
		window->searchMaterials(QString());
	}
	else
		window->raise();
}

void MainWindow::on_actionLocal_Material_Database_triggered()
{
	showMaterialDatabaseWindow(local_material_db_dialog, this);
}

void MainWindow::on_actionOnline_Material_Database_triggered()
{
	showMaterialDatabaseWindow(online_material_db_dialog, this);
}

void MainWindow::openDownloadedMaterial(std::string path)
{
	raise();
	activateWindow();
	conPrint(path);
	openRecentOrDownloadedFile(QtUtils::toQString(path));
}

void MainWindow::addRecentFile(const QString& path)
{
	// Kept absolute and with '/': the separator of this system, so that every entry opens again
	// from any working folder, and one file opened by two spellings (relative from the command
	// line, absolute from a dialog, with "./" or '\\') is listed once.
	const auto entryOf = [](const QString& p) {
		QString f = p;
		f.replace('\\', '/');
		return f.isEmpty() ? f : QDir::cleanPath(QFileInfo(f).absoluteFilePath());
	};
	const QString entry = entryOf(path);
	QStringList files;
	files.append(entry);
	for(const QString& f : settings_store->value("mainwindow/recentFiles").toStringList())
	{
		const QString e = entryOf(f);
		if(!e.isEmpty() && !files.contains(e))
			files.append(e);
	}
	while(files.size() > 20)
		files.removeLast();
	settings_store->setValue("mainwindow/recentFiles", files);
	recent_files_changed = true;
	QTimer::singleShot(1, this, &MainWindow::delayedUIUpdateSlot);
}

void MainWindow::delayedUIUpdateSlot()
{
	if(recent_files_changed)
	{
		updateRecentFilesMenu();
		recent_files_changed = false;
	}
	if(theme_reload_pending)
	{
		loadCurrentTheme();
		theme_reload_pending = false;
	}
}

void MainWindow::updateRecentFilesMenu()
{
	menuRecent_Scenes->clear();
	if(settings_store->contains("mainwindow/recentFiles"))
		for(const QString& f : settings_store->value("mainwindow/recentFiles").toStringList())
		{
			QAction* a = menuRecent_Scenes->addAction(f);
			connect(a, &QAction::triggered, this, &MainWindow::recentFileSlot);
		}
	menuRecent_Scenes->setEnabled(!menuRecent_Scenes->actions().isEmpty());
}

void MainWindow::changeEvent(QEvent*) {}

// ---- drops, problem report ----

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
	if(event->mimeData()->hasFormat("text/uri-list"))
		event->acceptProposedAction();
	else
		event->ignore();
}

bool isImageExtension(const std::string& extension);
bool isOpenableExtension(const std::string& extension);

void MainWindow::dropEvent(QDropEvent* event)
{
	const QList<QUrl> urls = event->mimeData()->urls();
	if(!urls.isEmpty())
	{
		// Only the first file; a web address opens nothing.
		if(urls.front().isLocalFile())
		{
			const std::string path = QtUtils::toStdString(urls.front().toLocalFile());
			// The file name's extension: a dot in a folder name is not one.
			const std::string name = path.substr(path.rfind('/') + 1);
			const size_t dot = name.rfind('.');
			const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
			if(!isOpenableExtension(extension))
				QtUtils::showErrorMessage(tr("Files with extension") + " '" + QtUtils::toQString(extension) + "' " + tr("can not be opened directly in Veltra."), this);
			else
			{
				if(imageToOpenReads(QtUtils::toQString(path)) && confirmCloseScene())
				{
					path_to_open = QtUtils::toQString(path);
					closeSceneThen(OpenPath);
				}
			}
		}
	}
	event->acceptProposedAction();
}

void MainWindow::showSceneProblemReport(const std::string& error_text)
{
	if(scriptedRun()) // the callers have logged it
	{
		conPrintStdErr("Error: " + error_text);
		exit_status = 1;
		return;
	}
	Reference<Veltra::SceneNodeMetaData> meta =
		current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getMetaData() : Reference<Veltra::SceneNodeMetaData>();
	QString metadata_html = "<br/>No metadata.";
	std::string metadata_text = "No scene metadata.";
	if(meta.nonNull())
	{
		const auto h = [](const Veltra::String& s) { return QtUtils::toQString(s.str()).toHtmlEscaped(); };
		metadata_html = "<br/>Exporter: " + h(meta->exporter) + "<br/>Platform: " + h(meta->platform) + "<br/>Author: " + h(meta->author) +
			"<br/>Description: " + h(meta->description) + "<br/>Date created: " + h(meta->created_date);
		metadata_text = "Scene metadata: \t\t\tExporter: " + meta->exporter.str() + " | Platform: " + meta->platform.str() + " | Author: " +
			meta->author.str() + " | Description: " + meta->description.str() + " | Date created: " + meta->created_date.str();
	}
	const std::string version = "Veltra version: " + getVersionDescription();
	const QByteArray body = QUrl::toPercentEncoding(QtUtils::toQString(error_text + " | " + version + " " + metadata_text));
	const QByteArray subject = QUrl::toPercentEncoding("A problem occurred with the scene");
	const QString title = tr("A problem occurred with the scene");
	const QString html = "<p>" + title + ":</p><pre>" + QtUtils::toQString(error_text).toHtmlEscaped() + "</pre><p>" +
		QtUtils::toQString(version).toHtmlEscaped() + metadata_html + "</p><p>Please contact <a href=\"mailto:" + SUPPORT_EMAIL + "?subject=" +
		QString::fromLatin1(subject) + "&body=" + QString::fromLatin1(body) + "\">" + SUPPORT_EMAIL + "</a> if you have any questions.</p>";
	ErrorDialog dialog(title + ".", html);
	dialog.setObjectName("sceneProblemReport");
	dialog.exec();
}
