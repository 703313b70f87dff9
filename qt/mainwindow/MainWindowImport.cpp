// Importing an OBJ model into the open scene. The file is read and parsed into new nodes on the
// window's task manager; the GUI thread takes the scene's lock only to add them, so neither the
// window nor a running render waits on a large file.
#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/mainwindow/OBJModelImport.h"
#include "qt/controls/QtUtils.h"
#include "sdk/SceneNode.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/VeltraInterfaceImpl.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/Task.h"

#include <QMetaObject>
#include <QSettings>

#include <algorithm>
#include <new>

namespace
{

// Reads the file into unregistered nodes, then hands them (or the failure) to the window on its
// own thread.
class ImportModelTask : public Veltra::Task
{
public:
	ImportModelTask(MainWindow* window_, const std::string& path_, const Reference<Veltra::SceneNodeRoot>& root_)
	:	window(window_), path(path_), root(root_)
	{}

	void run(size_t) override
	{
		ImportedOBJModel imported;
		std::string error;
		try
		{
			imported = readOBJModel(path);
		}
		catch(Veltra::Exception& e)
		{
			error = e.what();
		}
		catch(std::bad_alloc&)
		{
			error = "Not enough memory to import '" + path + "'.";
		}
		// The window waits for its task manager before it goes, so it is there to post to.
		MainWindow* const w = window;
		const Reference<Veltra::SceneNodeRoot> r = root;
		QMetaObject::invokeMethod(w, [w, r, imported, error] { w->addImportedModelToScene(r, imported, error); }, Qt::QueuedConnection);
	}

	MainWindow* window;
	std::string path;
	Reference<Veltra::SceneNodeRoot> root; // the scene the import was asked for
};

} // namespace

void MainWindow::on_actionImport_Model_triggered()
{
	const Reference<Veltra::SceneNodeRoot> root = current_scene_nodes.root;
	if(root.isNull())
		return;
	const QString chosen = FileDialogs::getOpenFileName(this, tr("Import Material..."), settings_store->value("mainwindow/lastVLSOpenedDir").toString(),
		tr("Mesh files (*.obj)"));
	if(chosen.isEmpty())
		return;
	task_manager.addTask(new ImportModelTask(this, QtUtils::toStdString(chosen), root));
}

void MainWindow::addImportedModelToScene(const Reference<Veltra::SceneNodeRoot>& root, const ImportedOBJModel& imported, const std::string& error)
{
	if(!error.empty())
	{
		showError(error);
		return;
	}
	if(root.isNull() || current_scene_nodes.root.getPointer() != root.getPointer())
		return; // the scene was closed meanwhile

	float extent[3] = { 0, 0, 0 };
	try
	{
		Lock lock(root->mutex);
		addImportedModel(*root, imported);
		computeSceneExtent(extent);
	}
	catch(Veltra::Exception& e)
	{
		showError(e.what());
		if(imported.model->getRoot() == nullptr)
			return;
	}

	nodeAdded(imported.model); // the tree lists the new nodes
	onSelectedNodeChanged(imported.model);

	if(render_state != Stopped)
	{
		if(renderer.nonNull() && renderer->impl->interface.nonNull())
			renderer->impl->interface->updateScene();
		setRealtime(true);
	}
	camera_controller.move_speed_scale = std::min(0.02f * std::max(extent[0], std::max(extent[1], extent[2])), 1.0f);
}
