// Saving from the main window: the scene (plain or packed, written on the task manager), the
// open material, the render queue, and the rendered picture in its four forms.
#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/mainwindow/SaveSceneTask.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/QtUtils.h"

#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk/FloatBuffer.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace
{

// The extension of the file name: a dot in a folder's name is not one.
std::string fileExtension(const std::string& path)
{
	return FileUtils::getExtension(FileUtils::getFilename(path));
}

bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
	return s.size() >= suffix.size() && StringUtils::toLowerCase(s.substr(s.size() - suffix.size())) == StringUtils::toLowerCase(suffix);
}

} // namespace

// Applies the extension of a file-dialog filter such as "PNG (*.png)" to the path: the filter
// the user picked overrides the extension typed. An unusual filter leaves the path as it is.
std::string applyFilterExtension(const std::string& path, const QString& filter)
{
	const int start = filter.indexOf("(*.");
	const int end = filter.indexOf(")");
	if(start < 0 || end < 0 || end < start)
		return path;
	const std::string extension = fileExtension(path);
	std::string base = StringUtils::removeSuffix(path, extension);
	if(!extension.empty() && !base.empty() && base.back() == '.')
		base.pop_back();
	return base + "." + QtUtils::toStdString(filter.mid(start + 3, end - start - 3));
}

// The path the image save dialogs propose: the last saved path while the same scene is open,
// else the scene's name in the last saved path's folder, or in the scene's own folder before
// any image was saved (a bare name would open the dialog in the program's working folder).
std::string getDefaultImageSavePath(const std::string& scene_path, const std::string& last_path, const std::string& last_scene_path)
{
	if(last_scene_path == scene_path && !last_path.empty())
		return last_path;
	const std::string filename = FileUtils::getFilename(scene_path);
	std::string base = StringUtils::removeSuffix(filename, FileUtils::getExtension(filename));
	if(!base.empty() && base.back() == '.')
		base.pop_back();
	if(last_path.empty())
	{
		const std::string scene_dir = FileUtils::getDirectory(scene_path);
		return scene_dir.empty() || base.empty() ? base : FileUtils::join(scene_dir, base);
	}
	return FileUtils::join(FileUtils::getDirectory(last_path), base);
}

// The scene data stored in a .vli for resuming: the render settings and the tone mapping.
// Empty without either node; a node that cannot be written leaves what was written before it.
std::string makeVliSceneData(const Reference<Veltra::SceneNodeRoot>& root)
{
	if(root.isNull())
		return std::string();
	Lock lock(root->mutex);
	const Veltra::SceneNodeRef settings = root->getRenderSettings();
	const Reference<Veltra::SceneNodeTonemapping> tone_mapping = root->getTonemapping();
	if(settings.isNull() || tone_mapping.isNull())
		return std::string();
	Veltra::BufferOStream stream;
	try
	{
		XMLWriteContext context;
		stream.write("<scenedata>");
		settings->writeXML(stream, 0, context);
		tone_mapping->writeXML(stream, 0, context);
		stream.write("</scenedata>");
	}
	catch(Veltra::VeltraException& e)
	{
		conPrint("Warning: failed to serialise nodes: " + e.what());
	}
	return stream.getString();
}

// ---- pausing a render for a dialog ----

bool MainWindow::pauseForDialog()
{
	if(renderer.isNull() || render_state != Rendering)
		return false;
	renderer->impl->pauseRendering();
	setRenderState(Paused);
	return true;
}

void MainWindow::resumeAfterDialog(bool paused_here)
{
	if(paused_here)
		resumeRender();
}

// ---- scenes and materials ----

void MainWindow::on_actionSave_Scene_triggered()
{
	const RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
		return;
	const std::string path = item->scene_path;
	if(!FileUtils::fileExists(path)) // deleted since it was opened, or never written
	{
		on_actionSave_As_triggered();
		return;
	}
	if(FileUtils::hasExtension(path, "vlm") || FileUtils::hasExtension(path, "pvlm"))
		saveMaterialFile(path, false);
	else if(FileUtils::hasExtension(path, "vls") || FileUtils::hasExtension(path, "pvls"))
		saveSceneToCurrentPath(path);
}

void MainWindow::on_actionSave_As_triggered()
{
	saveAsBeforeClosing();
}

void MainWindow::saveSceneToCurrentPath(const std::string& path)
{
	if(path.empty())
		return;
	try
	{
		startSavingScene(path);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
	}
}

bool MainWindow::saveSceneAs(const std::string& path)
{
	QString selected_filter = FileUtils::hasExtension(path, "pvls") ? "Packed Veltra Scene (*.pvls)" : "Veltra Scene (*.vls)";
	const bool paused_here = pauseForDialog();
	const QString chosen = FileDialogs::getSaveFileName(this, tr("Save Scene As..."), QtUtils::toQString(path),
		"Veltra Scene (*.vls);;Packed Veltra Scene (*.pvls)", &selected_filter);
	resumeAfterDialog(paused_here);
	if(chosen.isEmpty())
		return false;
	// Only the chosen name's own extension decides between a plain and a packed file.
	try
	{
		return startSavingScene(QtUtils::toStdString(chosen), /*save_as=*/true);
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
		return false;
	}
}

bool MainWindow::saveMaterialFile(const std::string& path, bool ask_for_path)
{
	const Veltra::SceneNodeRef material = current_scene_nodes.editedMaterial;
	if(current_scene_nodes.root.isNull() || material.isNull() || material->getNodeType() != Veltra::SceneNodeType_Material)
		return false;
	const bool paused_here = ask_for_path && pauseForDialog();
	const std::string written = UIMaterialWindowManager::saveMaterialToFile(this, material, path, ask_for_path);
	resumeAfterDialog(paused_here);
	if(written.empty())
		return false;
	if(ask_for_path)
	{
		if(RenderQueueItem* item = render_queue.getCurrentItem())
			item->scene_path = written;
		addRecentFile(QtUtils::toQString(written));
		refreshQueueDisplay();
	}
	current_scene_nodes.materialMode = false;
	updateWindowTitle();
	return true;
}

bool MainWindow::saveAsBeforeClosing()
{
	// Save As of the open document: a material file, or a scene.
	const RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item)
		return false;
	const std::string path = item->scene_path;
	if(FileUtils::hasExtension(path, "vlm") || FileUtils::hasExtension(path, "pvlm"))
		return saveMaterialFile(path, true);
	if(FileUtils::hasExtension(path, "vls") || FileUtils::hasExtension(path, "pvls"))
		return saveSceneAs(path);
	return false;
}

bool MainWindow::saveBeforeClosing()
{
	last_save_task = Reference<SaveSceneTask>();
	// As Save does: a document that has its file is written there, without a dialog; only one
	// without a file is asked a name for.
	const RenderQueueItem* item = render_queue.getCurrentItem();
	const std::string path = item ? item->scene_path : std::string();
	const bool material = FileUtils::hasExtension(path, "vlm") || FileUtils::hasExtension(path, "pvlm");
	const bool scene = FileUtils::hasExtension(path, "vls") || FileUtils::hasExtension(path, "pvls");
	if(!path.empty() && FileUtils::fileExists(path) && (material || scene))
	{
		try
		{
			if(material ? !saveMaterialFile(path, false) : !startSavingScene(path))
				return false;
		}
		catch(Veltra::Exception& e)
		{
			QtUtils::showErrorMessage(e.what(), this);
			return false;
		}
	}
	else if(!saveAsBeforeClosing())
		return false;
	if(last_save_task.isNull()) // a material, written already
		return true;
	// The close goes on only once the file is written: a failed save keeps the scene open, and
	// its error box comes from the window's own tick meanwhile.
	QEventLoop loop;
	QTimer poll;
	QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
		if(task_manager.getNumUnfinishedTasks() == 0 && render_state != Saving)
			loop.quit();
	});
	poll.start(10);
	loop.exec();
	drainMessageQueue();
	const bool saved = last_save_task->error_message.empty();
	last_save_task = Reference<SaveSceneTask>();
	return saved;
}

bool MainWindow::startSavingScene(const std::string& path, bool save_as)
{
	if(current_scene_nodes.root.isNull())
		return false;
	Reference<SaveSceneTask> task =
		new SaveSceneTask(current_scene_nodes.root, path, settings_store->value("save_relative_scene_paths", false).toBool(), message_sink);
	task->save_as = save_as;
	last_save_task = task;
	task_manager.addTask(task);
	enterSavingState();
	return true;
}

void MainWindow::enterSavingState()
{
	// A scene that is loading, building or closing goes on with that: its step on the timer
	// must not wait for the save (a build's end would be missed). The save reports all the same.
	if(render_state != Rendering && render_state != Paused && render_state != Stopped && render_state != Saving)
		return;
	if(render_state != Saving) // a second save keeps the state the first one goes back to
		saved_render_state = render_state;
	render_state = Saving;
	updateUiForRenderState();
	if(render_queue.getCurrentItem())
		refreshQueueDisplay();
	viewport->progressBar->reset();
}

void MainWindow::onSceneSaved(const SceneSavedMessage& saved)
{
	showStatusMessage(saved.msg);
	if(saved.save_as)
		addRecentFile(QtUtils::toQString(saved.path));
	// The scene may have been closed meanwhile: then the file is written and nothing else changes.
	if(saved.root.isNull() || saved.root != current_scene_nodes.root)
		return;
	RenderQueueItem* item = render_queue.getCurrentItem();
	if(saved.save_as && item)
	{
		item->scene_path = saved.path;
		refreshQueueDisplay();
	}
	bool edited_since = false;
	{
		Lock lock(saved.root->mutex);
		edited_since = saved.root->change_counter != saved.change_counter || saved.root->added_node_count != saved.added_node_count;
	}
	if(!edited_since)
		current_scene_nodes.materialMode = false;
	updateWindowTitle();
}

// ---- the render queue ----

void MainWindow::on_actionSave_Queue_triggered()
{
	std::string start = render_queue.queue_path;
	if(start.empty())
		if(const RenderQueueItem* item = render_queue.getCurrentItem())
			if(!item->scene_path.empty())
				start = StringUtils::removeSuffix(item->scene_path, fileExtension(item->scene_path)) + "vlq";
	QString selected_filter = "Veltra Queue (*.vlq)";
	const std::string chosen = QtUtils::toStdString(FileDialogs::getSaveFileName(this, tr("Save Queue"), QtUtils::toQString(start),
		"Veltra Queue (*.vlq);;Packed Veltra Queue (*.pvlq)", &selected_filter));
	if(chosen.empty())
		return;

	// Errors of the write and of the temporary folder are shown; nothing is left half done.
	try
	{
		if(endsWithNoCase(chosen, ".vlq"))
		{
			render_queue.saveToFile(chosen);
			showStatusMessage("Saved queue to '" + chosen + "'.");
			updateWindowTitle();
			return;
		}
		std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> temp_dir = makePackingTempDir();
		const std::string temp_queue_path = FileUtils::join(temp_dir->path, "temp.vlq");
		// The plain file is only the packer's input: the queue keeps the path it had.
		const std::string recorded_path = render_queue.queue_path;
		try
		{
			render_queue.saveToFile(temp_queue_path);
		}
		catch(Veltra::Exception&)
		{
			render_queue.queue_path = recorded_path;
			throw;
		}
		render_queue.queue_path = recorded_path;
		task_manager.addTask(new PackQueueTask(std::move(temp_dir), temp_queue_path, chosen, message_sink));
	}
	catch(Veltra::Exception& e)
	{
		QtUtils::showErrorMessage(e.what(), this);
		return;
	}
	enterSavingState();
}

// ---- the picture ----

struct MainWindow::ImageSaveKind
{
	const char* filters;
	std::vector<std::string> accepted_extensions; // three letters each
	const char* default_extension;
	bool select_by_extension; // else the only filter is selected
};

namespace
{

const MainWindow::ImageSaveKind* imageKind(int i)
{
	static const MainWindow::ImageSaveKind kinds[] = {
		{ "PNG (*.png);;JPEG (*.jpg);;TIFF (*.tif);;EXR (*.exr)", { "png", "jpg", "tif", "exr" }, "png", true },
		{ "EXR (*.exr)", { "exr" }, "exr", false },
		{ "Veltra Image (*.vli)", { "vli" }, "vli", false } };
	return &kinds[i];
}

enum { Kind_Image = 0, Kind_EXR = 1, Kind_Vli = 2 };

} // namespace

std::string MainWindow::askImageSavePath(QSettings* settings, const ImageSaveKind& kind, QString& selected_filter)
{
	const RenderQueueItem* item = render_queue.getCurrentItem();
	const std::string scene_path = item ? item->scene_path : std::string();
	std::string path = getDefaultImageSavePath(scene_path, QtUtils::toStdString(settings->value("mainwindow/lastImageSavedPath").toString()),
		QtUtils::toStdString(settings->value("mainwindow/lastImageSavedScenePath").toString()));
	const std::string extension = fileExtension(path);
	const std::string e = StringUtils::toLowerCase(extension);
	if(!e.empty() && std::find(kind.accepted_extensions.begin(), kind.accepted_extensions.end(), e) == kind.accepted_extensions.end())
		path = StringUtils::removeSuffix(path, extension) + kind.default_extension;

	selected_filter.clear();
	if(!kind.select_by_extension)
		selected_filter = kind.filters;
	else if(FileUtils::hasExtension(path, "png"))
		selected_filter = "PNG (*.png)";
	else if(FileUtils::hasExtension(path, "jpg") || FileUtils::hasExtension(path, "jpeg"))
		selected_filter = "JPEG (*.jpg)";
	else if(FileUtils::hasExtension(path, "tif") || FileUtils::hasExtension(path, "tiff"))
		selected_filter = "TIFF (*.tif)";
	else if(FileUtils::hasExtension(path, "exr"))
		selected_filter = "EXR (*.exr)";

	const bool paused_here = pauseForDialog();
	const QString chosen = FileDialogs::getSaveFileName(this, QObject::tr("Save File"), QtUtils::toQString(path), kind.filters, &selected_filter);
	resumeAfterDialog(paused_here);
	if(chosen.isEmpty())
		return std::string();
	settings->setValue("mainwindow/lastImageSavedPath", chosen);
	settings->setValue("mainwindow/lastImageSavedScenePath", QtUtils::toQString(scene_path));
	return QtUtils::toStdString(chosen);
}


void MainWindow::on_actionSaveImage_triggered()
{
	saveImageDialog(settings_store);
}

void MainWindow::on_actionSaveUntonemappedImage_triggered()
{
	saveUntonemappedImageDialog(settings_store);
}

void MainWindow::on_actionSaveLayersAndChannels_triggered()
{
	saveLayersAndChannelsDialog(settings_store);
}

void MainWindow::on_actionSave_VLI_for_resuming_triggered()
{
	saveVliDialog(settings_store);
}

void MainWindow::saveImageDialog(QSettings* settings)
{
	QString filter;
	const std::string chosen = askImageSavePath(settings, *imageKind(Kind_Image), filter);
	if(!chosen.empty())
		saveImage(chosen, filter);
}

void MainWindow::saveUntonemappedImageDialog(QSettings* settings)
{
	QString filter;
	const std::string chosen = askImageSavePath(settings, *imageKind(Kind_EXR), filter);
	if(!chosen.empty())
		saveUntonemappedImage(chosen, filter);
}

void MainWindow::saveLayersAndChannelsDialog(QSettings* settings)
{
	QString filter;
	const std::string chosen = askImageSavePath(settings, *imageKind(Kind_EXR), filter);
	if(!chosen.empty())
		saveLayersAndChannels(chosen, filter);
}

void MainWindow::saveVliDialog(QSettings* settings)
{
	QString filter;
	const std::string chosen = askImageSavePath(settings, *imageKind(Kind_Vli), filter);
	if(!chosen.empty())
		saveVli(chosen, filter);
}

void MainWindow::saveImage(const std::string& path, const QString& filter)
{
	try
	{
		const std::string p = applyFilterExtension(path, filter);
		const std::string e = StringUtils::toLowerCase(fileExtension(p));
		if(image_saver.isNull() || image_saver->api.isNull())
			return;
		if(e == "exr")
		{
			if(float_buffer.isNull())
			{
				float_buffer = new Veltra::FloatBuffer();
				tone_mapper->setFloatBuffer(float_buffer);
				if(!tone_mapper->getErrorString().empty())
					throw Veltra::VeltraException(tone_mapper->getErrorString().str());
				image_saver->floatBuffer = float_buffer;
				image_saver->api->setFloatBuffer(float_buffer.getPointer());
				tone_mapper->api->updateAndWait();
			}
			image_saver->api->saveToneMappedEXR(Veltra::String(p));
		}
		else if(e == "png")
			image_saver->api->savePNG(Veltra::String(p));
		else if(e == "jpg" || e == "jpeg")
			image_saver->api->saveJPEG(Veltra::String(p));
		else if(e == "tif" || e == "tiff")
			image_saver->api->saveTIFF(Veltra::String(p));
	}
	catch(Veltra::VeltraException& e)
	{
		showError(e.what());
	}
}

void MainWindow::saveUntonemappedImage(const std::string& path, const QString& filter)
{
	try
	{
		const std::string p = applyFilterExtension(path, filter);
		if(image_saver.nonNull() && image_saver->api.nonNull() && FileUtils::hasExtension(p, "exr"))
			image_saver->api->saveUnToneMappedEXR(Veltra::String(p));
	}
	catch(Veltra::VeltraException& e)
	{
		showError(e.what());
	}
}

void MainWindow::saveLayersAndChannels(const std::string& path, const QString& filter)
{
	try
	{
		const std::string p = applyFilterExtension(path, filter);
		if(image_saver.nonNull() && image_saver->api.nonNull() && FileUtils::hasExtension(p, "exr"))
			image_saver->api->saveLayersAndChannelsEXR(Veltra::String(p));
	}
	catch(Veltra::VeltraException& e)
	{
		showError(e.what());
	}
}

void MainWindow::saveVli(const std::string& path, const QString& filter)
{
	try
	{
		const std::string p = applyFilterExtension(path, filter);
		if(render_state == ShowingImage) // an opened image cannot be saved for resuming
			return;
		if(image_saver.isNull() || image_saver->api.isNull() || StringUtils::toLowerCase(fileExtension(p)) != "vli")
			return;
		image_saver->api->saveVli(Veltra::String(p), Veltra::String(makeVliSceneData(current_scene_nodes.root)));
	}
	catch(Veltra::VeltraException& e)
	{
		showError(e.what());
	}
}
