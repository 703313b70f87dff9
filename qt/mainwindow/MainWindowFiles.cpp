// Opening files in the main window: the file-type dispatch, the background scene parse and
// scene activation.
#include "qt/mainwindow/MainWindow.h"
#include <set>
#include "sdk_client/SDKMessages.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/materialdb/MaterialPreviewManager.h"
#include "qt/mainwindow/MovementControlButtons.h"
#include "qt/mainwindow/OBJModelImport.h"
#include "qt/controls/QtUtils.h"
#include "qt/panels/RenderSettingsWidget.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/panels/SceneInfoDisplay.h"

#include "sdk_client/DataManager.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk/FloatBuffer.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TexturePreloader.h"
#include "scene_io/MaterialIO.h"
#include "scene_io/VeltraScenePacker.h"

#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/stat.h>

// Routes a path by its extension: images go straight to openImage, while scenes, queues, materials
// and meshes become render queue items. Opening the current item starts a parse as a background
// task that fills a ParseRecord, and finishSceneLoad takes that record back and either reports the
// error or activates the scene. The start flag and resume path are stored as members at the
// beginning of this chain and used at its end, in onTexturesPreloaded. scene_bounds must hold the
// new scene's box before activateLoadedScene runs, since sizes and camera speed are derived from
// it.
bool isImageExtension(const std::string& extension)
{
	const std::string e = StringUtils::toLowerCase(extension);
	for(const char* x : { "jpg", "vli", "tga", "tif", "tiff", "bmp", "png", "exr" })
		if(e == x)
			return true;
	return false;
}

// Accepts the image extensions plus the scene, material, queue and mesh formats listed here,
// ignoring case: "VLS" and "png" pass. Mesh formats such as "obj" are not in the list and give
// false, although openCurrentQueueItem has a branch for them.
bool isOpenableExtension(const std::string& extension)
{
	if(isImageExtension(extension))
		return true;
	const std::string e = StringUtils::toLowerCase(extension);
	for(const char* x : { "vls", "pvls", "vlm", "pvlm", "vlq", "pvlq", "vlmesh" })
		if(e == x)
			return true;
	return false;
}

namespace
{

bool hasAnyExtension(const std::string& path, std::initializer_list<const char*> extensions)
{
	for(const char* e : extensions)
		if(FileUtils::hasExtension(path, e))
			return true;
	return false;
}

// Unpacks a packed render queue into its own folder below the unpack cache and returns the
// queue file in it (the last .vlq listed).
std::string findQueueInPackedFile(const std::string& packed_path, const std::string& app_data_dir)
{
	try
	{
		// Unpacking returns the folder it wrote to, and the entries listed from it are bare names
		// that have to be joined with it again to form a usable path.
		const std::string dir = VeltraScenePacker::unpackScene(packed_path, app_data_dir + "/unpacked_queues");
		std::string queue_path;
		for(const std::string& entry : FileUtils::listDirectory(dir))
			if(FileUtils::hasExtension(entry, "vlq"))
				queue_path = FileUtils::join(dir, entry);
		if(queue_path.empty())
			throw Veltra::Exception("Failed to find .vlq file in packed Veltra queue file '" + packed_path + "'.");
		return queue_path;
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		// File and unpack errors are both turned into Veltra::Exception, so that callers need to
		// handle just that one type.
		throw Veltra::Exception("File error: " + e.what());
	}
	catch(VeltraScenePackerExcep& e)
	{
		throw Veltra::Exception("Unpack error: " + e.what());
	}
}

} // namespace

// The save actions are set up before the dispatch, so they also fit an image, which returns early
// and never enters the render queue.
void MainWindow::openFile(const std::string& path, bool start_rendering, const std::string& resume_path)
{
	updateSaveActionTexts(path);
	if(isImageExtension(FileUtils::getExtension(path)))
	{
		openImage(path);
		return;
	}
	loadSceneOrQueue(path, start_rendering, resume_path);
}

// A queue file fills render_queue with its own items, while any other path is wrapped into a
// single queued item. Both ways then meet in openCurrentQueueItem, so a lone scene is handled as a
// queue too. Errors while loading the queue or opening the item are shown here and not passed on.
void MainWindow::loadSceneOrQueue(const std::string& path, bool start_rendering, const std::string& resume_path)
{
	if(hasAnyExtension(path, { "vlq", "pvlq" }))
	{
		// Unpacking errors leave here as exceptions: their callers show them.
		const std::string queue_file = FileUtils::hasExtension(path, "pvlq") ? findQueueInPackedFile(path, app_data_dir) : path;
		try
		{
			render_queue.loadFromFile(queue_file, seed);
		}
		catch(Veltra::Exception& e)
		{
			// endScriptedRunOnError gets the first say. The error box appears only if it returns
			// false, so that a run it has ended does not wait on a dialog.
			if(!endScriptedRunOnError(e.what()))
				showError(e.what());
			return;
		}
	}
	else
	{
		RenderQueueItem item(path, seed);
		item.setStatus(RenderQueueItem::Status_Queued, "Queued");
		render_queue.appendItem(item);
	}
	refreshQueueDisplay();
	addRecentFile(QtUtils::toQString(path));
	viewport->showImageScene();
	try
	{
		openCurrentQueueItem(start_rendering, resume_path);
	}
	catch(Veltra::Exception& e)
	{
		// As after a failed parse: a single file that cannot be opened leaves no queue behind.
		if(render_queue.size() == 1)
			render_queue.clear();
		updateWindowTitle();
		if(!endScriptedRunOnError(e.what()))
			showError(e.what());
	}
}

// Starts the parse of the current queue item and returns without waiting for it. On failure the
// item is marked as failed and the exception goes on to the caller, which decides how to show it.
void MainWindow::openCurrentQueueItem(bool start_rendering, const std::string& resume_path)
{
	appendLogLine("============ Opening Scene ============");
	// Both values have to outlive this call: onTexturesPreloaded reads them once the parse and
	// activation are done.
	auto_start_render = start_rendering;
	resume_vli_path = resume_path;
	RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
		throw Veltra::Exception("The current render queue item is invalid.");
	const std::string path = item->scene_path;
	try
	{
		// Materials and meshes are read on the task manager's thread like scenes, so that a
		// large one never holds up the window.
		if(hasAnyExtension(path, { "vlm", "pvlm" }))
			startSceneParse(path, ParseRecord::Kind_Material, chosenPreviewScenePath("Error while loading VLM or PVLM file: index out of bounds."));
		else if(hasAnyExtension(path, { "vlmesh", "obj", "ply", "stl", "gltf", "glb" }))
			startSceneParse(path, ParseRecord::Kind_Mesh);
		else
		{
			// A plain scene has no edited material, so this also hides the preview scene controls.
			// Materials and meshes get their turn in finishSceneLoad, when their node is known.
			setEditedMaterial(Reference<Veltra::SceneNode>());
			startSceneParse(path);
		}
	}
	catch(Veltra::Exception& e)
	{
		item->setStatus(RenderQueueItem::Status_Failed, e.what());
		refreshQueueDisplay();
		throw;
	}
	// Reset for the new scene, so that what was reported about the previous one does not count for
	// it.
	missing_assets_shown = false;
	reported_missing_paths.clear();
	render_channel_name.clear();
}

// Maps the combo box selection to a file path. The list is refilled first because the index is
// used directly on getPreviewScenes, so both must have the same order. With nothing selected the
// index is -1, which is rejected along with indexes past the end; the caller supplies the text of
// that exception.
std::string MainWindow::chosenPreviewScenePath(const std::string& out_of_bounds_text)
{
	viewport->fillPreviewSceneList(material_preview_manager);
	const std::vector<Reference<MaterialPreviewScene>>& scenes = material_preview_manager->getPreviewScenes();
	const int index = viewport->movableControlButtonsGraphicsView->previewSceneComboBox->currentIndex();
	if(index < 0 || index >= (int)scenes.size())
		throw Veltra::Exception(out_of_bounds_text);
	return scenes[index]->path.str();
}

// Rebuilds the open material inside the newly chosen preview scene. Does nothing unless a material
// is being edited, so changes to the combo box are harmless for plain scenes. Unlike the file
// path, this loads on the calling thread and runs the follow-up steps itself.
void MainWindow::onPreviewSceneChanged(const QString&)
{
	if(current_scene_nodes.editedMaterial.isNull())
		return;
	std::vector<Veltra::SceneNodeRef> nodes;
	try
	{
		// The nodes are collected before the scene is closed: the references in the vector keep
		// them alive while the old root goes away. If collecting fails, the old scene is still
		// open and stays so.
		MaterialIO::collectMaterialNodes(current_scene_nodes.editedMaterial, nodes);
	}
	catch(Veltra::Exception& e)
	{
		showError(e.what());
		return;
	}
	closeCurrentScene(CloseOnly);
	try
	{
		const std::string settings_text = args.isArgPresent("--settings") ? args.getArgStringValue("--settings") : std::string();
		const std::string preview_path = chosenPreviewScenePath("index out of bounds.");
		// The material and its nodes move into the new scene; the closed one is no longer used.
		Reference<Veltra::SceneNodeRoot> root;
		Veltra::SceneNodeRef material;
		MaterialIO::loadMaterialPreviewScene(root, preview_path, program_dir, app_data_dir, settings_text, nodes, material);
		current_scene_nodes.root = root; // computeSceneExtent measures the open scene
		float extent[3];
		// Called for its side effect: it refreshes scene_bounds, which activateLoadedScene reads
		// next. Without it the new scene would be sized by the box of the previous one. The
		// returned extent itself is not used.
		computeSceneExtent(extent);
		activateLoadedScene(root);
		if(root.nonNull() && material.nonNull())
		{
			setEditedMaterial(material);
			selected_node = material;
		}
		// onTexturesPreloaded is called directly below and starts the render because of this flag.
		// The resume path is emptied so that the render does not continue an image of the earlier
		// scene.
		auto_start_render = true;
		resume_vli_path.clear();
		onTexturesPreloaded();
	}
	catch(Veltra::Exception& e)
	{
		showError(e.what());
	}
}

// Stores the material being edited and shows the preview scene label and combo box only while
// there is one. Passing a null reference clears the material and hides both.
void MainWindow::setEditedMaterial(const Reference<Veltra::SceneNode>& material)
{
	current_scene_nodes.setNode(material);
	MovementControlButtons* bar = viewport->movableControlButtonsGraphicsView;
	bar->previewSceneLabel->setVisible(material.nonNull());
	bar->previewSceneComboBox->setVisible(material.nonNull());
}

// Puts the window into the loading state and hands the parse to the task manager. finishSceneLoad
// picks up the result from parse_state. Non-empty material_nodes mark the result as a new, unsaved
// material there.
void MainWindow::startSceneParse(const std::string& path, ParseRecord::Kind kind, const std::string& preview_scene_path,
	const std::vector<Reference<Veltra::SceneNode>>& material_nodes)
{
	parse_timer.reset();
	parse_timer.unpause();
	struct stat st;
	// The estimate grows with file size: at 1e-8 seconds per byte, a file of 50,000,000 bytes
	// gives 0.5 s. The lower limit of 0.001 keeps it above zero for an empty file, and 1.0 is used
	// when the file cannot be examined, as for a new material not yet on disk.
	parse_time_estimate = ::stat(FileUtils::toOSPath(path).c_str(), &st) == 0 ? std::max(1e-3, (double)st.st_size * scene_load_seconds_per_byte) : 1.0;

	render_state = LoadingScene;
	start_failure_text.clear(); // of the scene before
	updateUiForRenderState();
	if(render_queue.getCurrentItem())
		refreshQueueDisplay();

	// A record of its own: a parse still running for a scene closed meanwhile keeps writing to
	// the record dropped here, never to this one.
	parse_state = new ParseRecord();
	// Every field is filled in before addTask, because the task may start on another thread as
	// soon as it is queued.
	parse_state->kind = kind;
	parse_state->preview_scene_path = preview_scene_path;
	parse_state->material_nodes = material_nodes;
	parse_state->app_data_dir = app_data_dir;
	parse_state->scene_path = path;
	parse_state->program_dir = program_dir;
	parse_state->settings_text = args.isArgPresent("--settings") ? args.getArgStringValue("--settings") : std::string();
	task_manager.addTask(new ParseSceneTask(parse_state));
}

double MainWindow::parseTimeEstimate() const
{
	// The scene file's share, and once the parse has read it, its mesh files'.
	const int64_t mesh_bytes = parse_state.nonNull() ? parse_state->mesh_bytes.load(std::memory_order_acquire) : -1;
	return parse_time_estimate + (mesh_bytes > 0 ? (double)mesh_bytes * scene_load_seconds_per_byte : 0.0);
}

// Takes over the result of a parse: logs its warnings, then either handles the error and returns
// or activates the scene. Activation comes first and the material, mesh and selection state is set
// on top of it.
void MainWindow::finishSceneLoad()
{
	Reference<ParseRecord> record = parse_state;
	// Cleared at once, so a second call finds no record and returns. The local reference keeps the
	// record alive for the rest of the method.
	parse_state = Reference<ParseRecord>();
	if(record.isNull())
		return;
	for(size_t i = 0; i < record->warnings.size(); ++i)
		appendLogLine("Warning: " + record->warnings[i].str());
	Reference<Veltra::SceneNodeRoot> root = record->root;
	// Root and node are taken out of the record, so that a reference to the record held elsewhere
	// does not keep the scene alive.
	record->root = Reference<Veltra::SceneNodeRoot>();
	Reference<Veltra::SceneNode> node = record->selected_node;
	record->selected_node = Reference<Veltra::SceneNode>();

	if(!record->error_text.empty())
	{
		render_state = NoScene;
		updateUiForRenderState();
		if(RenderQueueItem* item = render_queue.getCurrentItem())
			item->setStatus(RenderQueueItem::Status_Failed, record->error_text);
		// A single failed item leaves the queue empty, so getCurrentItem has to be asked again
		// below instead of keeping the pointer from above.
		if(render_queue.size() == 1)
			render_queue.clear();
		refreshQueueDisplay();
		// A queue rendering on its own goes on with its next item: the error stays in the log
		// and the item's status, and no box waits for somebody to answer it. A mesh's or
		// material's reader error goes to the error box (which logs it too).
		const bool queue_goes_on = auto_start_render && render_queue.getCurrentItem() && !render_queue.isAtLastItem();
		// The last item of a queue that renders on its own and closes the program at its end
		// ends it too when it fails, with the failure's status.
		if(!queue_goes_on && auto_start_render && close_gui_on_halt && render_queue.size() > 1 && render_queue.isAtLastItem())
		{
			endRunWithError(record->error_text);
			return;
		}
		if(!queue_goes_on && endScriptedRunOnError(record->error_text))
			return;
		if(record->kind != ParseRecord::Kind_Scene && !queue_goes_on)
		{
			showError(record->error_text);
			return;
		}
		logToFile("Error: " + record->error_text);
		settingsWidget->appendLogText("Error: " + record->error_text);
		if(queue_goes_on)
			closeCurrentScene(NextQueueItem);
		else
			showSceneProblemReport(record->error_text);
		return;
	}
	if(record->have_bounds)
		std::copy(record->bounds, record->bounds + 6, scene_bounds);
	else // no models: an empty box, not the last scene's
		for(int i = 0; i < 3; ++i)
		{
			scene_bounds[i] = std::numeric_limits<float>::infinity();
			scene_bounds[3 + i] = -std::numeric_limits<float>::infinity();
		}
	activateLoadedScene(root);
	if(!record->material_nodes.empty()) // a new material: unsaved from the start
	{
		// materialMode is what puts the asterisk in the window title, so the title is refreshed
		// after it is set.
		current_scene_nodes.materialMode = true;
		actionUpload_Material->setEnabled(true);
		updateWindowTitle();
	}
	// A mesh has no edited material, so the preview controls are hidden for it, but its node is
	// still selected like a material's. A plain scene keeps the selection as it is.
	if(record->kind == ParseRecord::Kind_Material)
		setEditedMaterial(node);
	else if(record->kind == ParseRecord::Kind_Mesh)
		setEditedMaterial(Reference<Veltra::SceneNode>());
	if(record->kind != ParseRecord::Kind_Scene)
		selected_node = node;
}

// Measures the open scene and returns its size along each axis, writing the box to scene_bounds as
// well. Without a root the extent is 0 and scene_bounds keeps its old values.
void MainWindow::computeSceneExtent(float extent_out[3])
{
	extent_out[0] = extent_out[1] = extent_out[2] = 0.f;
	if(current_scene_nodes.root.isNull())
		return;
	try
	{
		SceneNodeVisitContext bounds(SceneNodeVisitContext::Kind_Bounds);
		current_scene_nodes.root->traverse(bounds);
		for(int i = 0; i < 3; ++i)
		{
			scene_bounds[i] = bounds.bounds_min[i];
			scene_bounds[3 + i] = bounds.bounds_max[i];
		}
	}
	catch(Veltra::VeltraException& e)
	{
		// Rethrown as Veltra::Exception, the type that onPreviewSceneChanged catches.
		throw Veltra::Exception(e.what());
	}
	for(int i = 0; i < 3; ++i)
	{
		// A scene without models has an empty box: its extent is 0, not minus infinity.
		const float e = scene_bounds[3 + i] - scene_bounds[i];
		extent_out[i] = std::isfinite(e) && e > 0 ? e : 0.f;
	}
}

// Makes a loaded root the open scene and brings the panels, camera and info display in line with
// it, ending in the LoadingTextures state. Needs a current queue item, and scene_bounds already
// set for this root. A failure marks the item as failed and is thrown on, and steps done before it
// are not undone.
void MainWindow::activateLoadedScene(const Reference<Veltra::SceneNodeRoot>& root)
{
	RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
		throw Veltra::Exception("The current render queue item is invalid.");
	try
	{
		updateWindowTitle();
		actionShow_Scene_File->setEnabled(true);
		viewport->progressBar->reset();

		current_scene_nodes.setScene(root);

		Veltra::SceneNodeRenderSettings* rs = root.nonNull() ? root->getRenderSettingsPtr() : nullptr;
		// A null root ends up here too, so the code below can use root without checking it again.
		if(!rs)
			throw Veltra::Exception("The scene has no render settings.");
		// Command line limits replace the scene's own and must be set before loadFromScene, so
		// that the settings panel shows the values in force. Fractions are cut off: 12.7 becomes
		// 12.
		if(args.isArgPresent("-halt"))
			rs->halt_time.set(std::trunc(args.getArgDoubleValue("-halt")));
		if(args.isArgPresent("-haltspp"))
			rs->halt_samples_per_pixel.set(std::trunc(args.getArgDoubleValue("-haltspp")));
		settingsWidget->loadFromScene();

		// The parse measured the models off the GUI thread; the box is in scene_bounds.
		float extent[3];
		for(int i = 0; i < 3; ++i)
		{
			const float e = scene_bounds[3 + i] - scene_bounds[i];
			// For an empty box the difference is minus infinity, which fails isfinite and becomes
			// 0, keeping scene_extent and the camera speed finite.
			extent[i] = std::isfinite(e) && e > 0 ? e : 0.f;
		}
		scene_extent = std::max(extent[0], std::max(extent[1], extent[2]));

		sceneGraphWidget->setScene(root);
		applySceneRenderSettings();
		setWheelFiltering(this);

		settingsDockWidget->show();
		settingsDockWidget->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
		// Camera speed follows the largest side of the scene up to a limit: a span of 10 gives
		// 0.2, and from 50 upwards it stays at 1.
		camera_controller.move_speed_scale = std::min(0.02f * scene_extent, 1.0f);

		SceneInfoDisplay::Group& metadata = sceneInfoDisplay->groups[2];
		// The old rows are removed even if the new scene has no metadata, so the previous scene's
		// author and description do not linger.
		metadata.rows.clear();
		if(Reference<Veltra::SceneNodeMetaData> meta = root->getMetaData())
		{
			metadata.rows.push_back({ "Author", meta->author.str() });
			metadata.rows.push_back({ "Created Date", meta->created_date.str() });
			metadata.rows.push_back({ "Description", meta->description.str() });
			metadata.rows.push_back({ "Exporter", meta->exporter.str() });
			metadata.rows.push_back({ "Platform", meta->platform.str() });
		}
		SceneInfoDisplay::Group& scene = sceneInfoDisplay->groups[0];
		scene.rows.clear();
		scene.rows.push_back({ "Scene span", StringUtils::doubleToStringDecimals(extent[0], 2) + "m x " + StringUtils::doubleToStringDecimals(extent[1], 2) +
			"m x " + StringUtils::doubleToStringDecimals(extent[2], 2) + "m" });
		sceneInfoDisplay->setInfo();

		TextureServer* texture_server = nullptr;
		// Each link of this chain may be null. Without a texture server no preload task is
		// created, and textures are not read ahead.
		if(data_manager.nonNull() && data_manager->api.nonNull() && data_manager->api->sharedDataCache.nonNull())
			texture_server = data_manager->api->sharedDataCache->texture_server.get();
		if(texture_server)
		{
			texture_preloader = new TexturePreloader(root, texture_server, program_dir);
			task_manager.addTask(texture_preloader);
		}
		setRenderState(LoadingTextures);
	}
	catch(Veltra::Exception& e)
	{
		item->setStatus(RenderQueueItem::Status_Failed, e.what());
		refreshQueueDisplay();
		throw;
	}
}

// The image files the open scene names that are not there: reported when the scene is loaded,
// not only when a render starts.
void MainWindow::reportMissingTextures()
{
	const RenderQueueItem* item = render_queue.getCurrentItem();
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(!item || root.isNull())
		return;
	const std::string scene_dir = FileUtils::getDirectory(item->scene_path);
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	collect.scene_path = Veltra::String(item->scene_path);
	collect.scene_dir = Veltra::String(scene_dir);
	collect.use_stored_paths = true;
	{
		// The root's mutex is held for the traversal alone. The file checks and the report below
		// work on the collected copy, without blocking others that need the scene.
		Lock lock(root->mutex);
		root->traverse(collect);
	}
	Veltra::Vector<Veltra::String> missing;
	std::set<std::string> seen;
	for(size_t i = 0; i < collect.dependency_paths.size(); ++i)
	{
		const std::string path = collect.dependency_paths[i].str();
		// Skips empty paths, repeats and files that are not images, so a texture used by several
		// materials is reported once. The insert also records the path, so its position in this
		// condition matters only for what ends up in the set.
		if(path.empty() || !seen.insert(path).second || !isImageExtension(FileUtils::getExtension(path)))
			continue;
		const std::string full = FileUtils::join(scene_dir, path); // an absolute path stays as it is
		if(!FileUtils::fileExists(full))
			missing.push_back(Veltra::String("Failed to find texture '" + full + "'."));
	}
	if(missing.empty())
		return;
	handleMissingAssets(Veltra::AssetsMissingMessage(missing));
	for(size_t i = 0; i < missing.size(); ++i)
	{
		const std::string& line = missing[i].str();
		// The text before the path, up to and including the opening quote, is 24 characters, and
		// the closing quote and full stop are 2 more. For "Failed to find texture '/a/b.png'."
		// this leaves "/a/b.png". The numbers must change together with the message built above.
		reported_missing_paths.insert(line.substr(24, line.size() - 24 - 2)); // between the quotes
	}
}

// Last step of loading: reports missing images, sets the state to stopped and, if asked for when
// the scene was opened, starts the render.
void MainWindow::onTexturesPreloaded()
{
	reportMissingTextures();
	render_state = Stopped;
	updateUiForRenderState();
	if(RenderQueueItem* item = render_queue.getCurrentItem())
	{
		item->setStatus(RenderQueueItem::Status_Stopped, "Stopped");
		refreshQueueDisplay();
	}
	// A preview already on screen shows the new scene at once.
	if(gl_widget && glDockWidget->isVisible())
		loadSceneIntoGLPreview();
	if(auto_start_render)
	{
		// Cleared before the start, so the request counts once and a later call does not start
		// another render by itself.
		auto_start_render = false;
		startRender(resume_vli_path);
	}
}

// Copies settings of the open scene to where the window keeps them. Values written to
// settings_store persist there, so they stay in effect after this scene until something overwrites
// them. close_gui_on_halt is read again in finishSceneLoad when the last item of a queue fails.
void MainWindow::applySceneRenderSettings()
{
	Veltra::SceneNodeRenderSettings* rs = current_scene_nodes.root.nonNull() ? current_scene_nodes.root->getRenderSettingsPtr() : nullptr;
	if(rs)
	{
		viewport->updateRenderChannelList(rs, current_scene_nodes.root.getPointer());
		settings_store->setValue("info_overlay", rs->info_overlay.value);
		settings_store->setValue("watermark", rs->watermark.value);
		settings_store->setValue("save_vli", rs->save_vli.value);
		settings_store->setValue("image_save_period", rs->image_save_period.value);
		close_gui_on_halt = rs->close_gui_on_halt.value;
	}
	if(current_scene_nodes.root.nonNull() && current_scene_nodes.root->getCamera().nonNull())
		camera_controller.setCamera(current_scene_nodes.root->getCamera());
}

// Creates a default material and sends it through the same queue and parse path as a file. The
// path in the home folder just names the item; nothing is written there by this method.
void MainWindow::openNewMaterial()
{
	try
	{
		const std::string path = FileUtils::join(QtUtils::toStdString(QDir::homePath()), "Untitled.vlm");
		RenderQueueItem item(path, seed);
		item.setStatus(RenderQueueItem::Status_Queued, "Queued");
		render_queue.appendItem(item);
		updateSaveActionTexts(path);
		refreshQueueDisplay();
		auto_start_render = true;
		resume_vli_path.clear();

		const Reference<Veltra::SceneNode> material = makeDefaultMaterialNode("Untitled");

		// The node passed in the list is what makes finishSceneLoad treat the result as unsaved.
		// An exception from choosing the preview scene comes before any parse is started.
		startSceneParse(path, ParseRecord::Kind_Material, chosenPreviewScenePath("out of bounds"), { material });
		missing_assets_shown = false;
		render_channel_name.clear();
	}
	catch(Veltra::Exception& e)
	{
		if(RenderQueueItem* item = render_queue.getCurrentItem())
			item->setStatus(RenderQueueItem::Status_Failed, e.what());
		showError(e.what());
	}
}

// Fits the wording and availability of the save actions to the file type. For "vlq" the texts stay
// as they were and the actions are enabled; images and meshes get neutral texts and disabled
// actions.
void MainWindow::updateSaveActionTexts(const std::string& path)
{
	const std::string e = StringUtils::toLowerCase(FileUtils::getExtension(path));
	if(e == "vlm" || e == "pvlm")
	{
		actionSave_Scene->setText("Save Material");
		actionSave_As->setText("Save Material As...");
	}
	else if(e == "vls" || e == "pvls")
	{
		actionSave_Scene->setText("Save Scene");
		actionSave_As->setText("Save Scene As...");
	}
	else if(e != "vlq")
	{
		actionSave_Scene->setText("Save");
		actionSave_As->setText("Save As...");
		actionSave_Scene->setEnabled(false);
		actionSave_As->setEnabled(false);
		return;
	}
	actionSave_Scene->setEnabled(true);
	actionSave_As->setEnabled(true);
}

// Marks the open scene as changed, which shows as an asterisk in the title. Does nothing without a
// scene.
void MainWindow::noteSceneEdited()
{
	if(current_scene_nodes.root.isNull())
		return;
	current_scene_nodes.materialMode = true;
	// A save begun while paused counts as paused as well: the state is then Saving, and the one
	// before it is in saved_render_state.
	if(render_state == Paused || (render_state == Saving && saved_render_state == Paused))
		edited_while_paused = true;
	updateWindowTitle();
}

// Builds the title from the queue, file, edit mark and program title. With queue "q.vlq" and an
// edited "s.vls" it reads "q.vlq : s.vls* - " followed by window_title_base. current_file_path
// takes precedence over the queue item's path, and without either only the base is shown.
void MainWindow::updateWindowTitle()
{
	std::string shown = current_file_path;
	if(shown.empty())
		if(const RenderQueueItem* item = render_queue.getCurrentItem())
			shown = item->scene_path;
	std::string title = window_title_base;
	if(!shown.empty())
	{
		title = shown + (current_scene_nodes.materialMode ? "*" : "") + " - " + window_title_base;
		if(!render_queue.queue_path.empty())
			title = render_queue.queue_path + " : " + title;
	}
	const QString t = QtUtils::toQString(title);
	if(windowTitle() != t)
		setWindowTitle(t);
}

void MainWindow::on_actionOpen_triggered()
{
	if(!confirmCloseScene())
		return;
	const QString dir = settings_store->value("mainwindow/lastVLSOpenedDir").toString();
	// Remembers whether the pause is made here, so a render the user had already paused is not
	// resumed after the dialog.
	const bool paused_here = renderer.nonNull() && render_state == Rendering;
	if(paused_here)
	{
		renderer->impl->pauseRendering();
		setRenderState(Paused);
	}
	const QString chosen = FileDialogs::getOpenFileName(this, tr("Open scene, material, queue, mesh or image..."), dir,
		tr("Veltra scene, material, queue or image (*.vls *.pvls *.vlm *.pvlm *.vlq *.pvlq *.vli);;Meshes (*.vlmesh *.obj *.ply *.stl *.gltf *.glb);;"
		   "Other images (*.tga *.tif *.tiff *.bmp *.png *.jpg *.exr)"));
	// Resumed before the choice is looked at, so the render also goes on when the dialog is
	// cancelled or the image cannot be read.
	if(paused_here)
		resumeRender();
	if(chosen.isEmpty())
		return;
	settings_store->setValue("mainwindow/lastVLSOpenedDir", QtUtils::toQString(FileUtils::getDirectory(QtUtils::toStdString(chosen))));
	if(!imageToOpenReads(chosen))
		return; // the open scene stays as it was
	// closeScene is told only that a path is to be opened, not which one, so path_to_open has to
	// be set before the call.
	path_to_open = chosen;
	current_scene_nodes.materialMode = false;
	closeScene(OpenPath);
	updateWindowTitle();
}
