// The main window's material actions: sharing the rendered material with the online database,
// adding the materials of a material file to the open scene, the materials folder, and the
// material picker tools of the image view.
#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/mainwindow/MainWindowBox.h"
#include "qt/mainwindow/RenderViewport.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/materialdb/UploadMaterialDialog.h"
#include "qt/preview/VeltraGlWidget.h"
#include "qt/mainwindow/VeltraGraphicsView.h"
#include "qt/controls/QtUtils.h"
#include "scene_io/MaterialIO.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/ImageSaver.h"
#include "sdk_client/ImageSaverDLLAPI.h"
#include "sdk_client/Renderer.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <QSettings>
#include <QTimer>

#include <ctime>
#include <string>
#include <vector>

namespace
{

// The name of the timer that waits for an upload's preview image; one upload at a time.
const char* const preview_wait_name = "uploadPreviewWait";

// Steps after the preview save: with the preview there, the upload dialog reads both files and
// they go; without it, the packed material goes.
void finishUpload(QWidget* window, const std::string& packed_path, const std::string& preview_path)
{
	try
	{
		if(!FileUtils::fileExists(preview_path))
		{
			QtUtils::showErrorMessage(std::string("Failed to save preview image. Cancelling upload."), window);
			FileUtils::deleteFile(packed_path);
			return;
		}
		UploadMaterialDialog* dialog = new UploadMaterialDialog(window, packed_path, preview_path, FileUtils::getFilename(packed_path));
		dialog->raise();
		dialog->show();
		FileUtils::deleteFile(packed_path);
		FileUtils::deleteFile(preview_path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		QtUtils::showErrorMessage(e.what(), window);
	}
}

} // namespace

void MainWindow::on_actionUpload_Material_triggered()
{
	if(findChild<QTimer*>(preview_wait_name))
		return; // the previous upload is still saving its preview

	const RenderQueueItem* item = render_queue.getCurrentItem();
	if(!item || !(FileUtils::hasExtension(item->scene_path, "vlm") || FileUtils::hasExtension(item->scene_path, "pvlm")))
	{
		showMainWindowBox(this, tr("Material Upload"), 102,
			tr("To upload a material to the Veltra Material Database, please save, load and render the material by itself."), QMessageBox::Ok,
			QMessageBox::Ok);
		return;
	}
	const Veltra::SceneNodeRef material = current_scene_nodes.editedMaterial;
	if(material.isNull() || current_scene_nodes.root.isNull() || renderer.isNull())
		return;

	uint64_t width = 0, height = 0;
	if(uint8_buffer.nonNull())
	{
		Lock lock(uint8_buffer->mutex);
		width = uint8_buffer->width;
		height = uint8_buffer->height;
	}
	if(!(renderer->impl->getSamplesPerPixel() >= 200 && width == height && width >= 500))
	{
		showMainWindowBox(this, tr("Material Preview Quality"), 102,
			"To ensure the quality of material previews in the Online Material Database, we require them to be rendered to at least 200 "
			"samples/pixel with a square resolution of at least 500 by 500 pixels. Please make sure your rendered preview meets these requirements.",
			QMessageBox::Ok, QMessageBox::Ok);
		return;
	}
	if(showMainWindowBox(this, tr("Upload Material"), 102,
		   "This will upload the material to the Veltra Material Database and it will be publicly available. Are you sure you want to proceed?",
		   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
		return;

	// Both files live in the program's private temporary folder.
	const std::string packed_path = FileUtils::join(temp_dir, FileUtils::toSafeFilename(material->getName().str() + ".pvlm"));
	const std::string preview_path = FileUtils::join(temp_dir, "preview " + StringUtils::uint32ToDecimal((uint32_t)std::time(nullptr)) + ".jpg");

	if(UIMaterialWindowManager::saveMaterialToFile(this, material, packed_path, false).empty())
	{
		showError("Failed to save material. Cancelling upload.");
		return;
	}

	const Reference<Veltra::ImageSaver> saver = image_saver;
	if(saver.isNull() || saver->api.isNull())
	{
		finishUpload(this, packed_path, preview_path); // no preview can be made
		return;
	}
	saver->api->saveJPEG(Veltra::String(preview_path));
	// The save runs on the saver's thread; the window goes on while it waits.
	QTimer* wait = new QTimer(this);
	wait->setObjectName(preview_wait_name);
	connect(wait, &QTimer::timeout, this, [this, wait, saver, packed_path, preview_path] {
		if(!saver->api->allTasksDone())
			return;
		wait->stop();
		wait->deleteLater();
		wait->setObjectName(QString());
		const std::string error = saver->api->getErrorString().str();
		if(!error.empty())
		{
			showError("Failed to save preview image: " + error);
			saver->api->clearErrorString();
		}
		finishUpload(this, packed_path, preview_path);
	});
	wait->start(1);
}

void MainWindow::on_actionImport_Material_triggered()
{
	const bool paused_here = pauseForDialog();
	const QString chosen = FileDialogs::getOpenFileName(this, tr("Import Material..."), settings_store->value("mainwindow/lastVLSOpenedDir").toString(),
		tr("Veltra material files (*.vlm *.pvlm)"));
	resumeAfterDialog(paused_here);
	if(chosen.isEmpty())
		return;
	const std::string path = QtUtils::toStdString(chosen);
	settings_store->setValue("mainwindow/lastVLSOpenedDir", QtUtils::toQString(FileUtils::getDirectory(path)));
	addMaterialToScene(path);
}

void MainWindow::addMaterialToScene(std::string path)
{
	Veltra::SceneNodeRef last_added;
	try
	{
		// Loaded and checked as any material file is, also one from the database windows.
		std::vector<Veltra::SceneNodeRef> nodes;
		MaterialIO::loadMaterialFile(app_data_dir, path, nodes);
		const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
		if(!nodes.empty() && root.nonNull())
		{
			Lock lock(root->mutex);
			// The file's UIDs move above every UID of the scene, references among the loaded
			// nodes with them; so a file added twice gives two sets, each bound within itself.
			SceneNodeVisitContext offset(SceneNodeVisitContext::Kind_UIDOffset);
			offset.uid_offset = (int32_t)root->getNextUID();
			for(const Veltra::SceneNodeRef& node : nodes)
			{
				node->traverse(offset);
				root->addNode(node);
				root->change_counter++;
				root->added_node_count++;
				node->setDirtyFlags(1);
				last_added = node;
			}
			SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
			root->traverse(bind);
		}
	}
	catch(Veltra::Exception& e)
	{
		showError(e.what());
	}
	// Nodes added before a failure stay in the scene, and are listed. The renderer is not told:
	// no object uses them yet.
	if(last_added.nonNull())
	{
		nodeAdded(last_added);
		onSelectedNodeChanged(last_added);
	}
	if(!isActiveWindow())
		raise();
}

void MainWindow::on_actionShow_Materials_Folder_triggered()
{
	try
	{
		PlatformUtils::openFileBrowserWindowAtLocation(UIMaterialWindowManager::getMaterialsDirectory(app_data_dir));
	}
	catch(Veltra::Exception& e) // also PlatformUtils::PlatformUtilsExcep
	{
		showError(e.what());
	}
}

void MainWindow::on_actionPaint_Material_triggered()
{
	// Called by the shortcut B too, which leaves the check mark as it is.
	VeltraGraphicsView* view = viewport->graphicsView;
	if(actionPaint_Material->isChecked())
	{
		actionPickInfo->setChecked(false); // one picker tool at a time
		view->activatePickerTool(::PaintMaterial);
	}
	else
		view->activatePanZoomTool();
	actionRegion_Render->setChecked(false);
}

// The pick tools are not checkable: they end the checkable picker tools, and stay until another
// tool is chosen or the view ends them.
// The OpenGL preview, once it exists, picks the same way.
void MainWindow::on_actionPick_Material_triggered()
{
	uncheckPickerActions();
	viewport->graphicsView->activatePickerTool(::PickMaterial);
	if(gl_widget)
		gl_widget->activatePickerTool(::PickMaterial);
}

void MainWindow::on_actionPick_Object_triggered()
{
	uncheckPickerActions();
	viewport->graphicsView->activatePickerTool(::PickObject);
	if(gl_widget)
		gl_widget->activatePickerTool(::PickObject);
}
