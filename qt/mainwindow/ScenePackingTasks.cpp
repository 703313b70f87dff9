#include "qt/mainwindow/ScenePackingTasks.h"

#include "qt/mainwindow/WindowMessages.h"
#include "qt/controls/QtUtils.h"
#include "scene_io/VeltraScenePacker.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TaskManager.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>

void ScenePackingProgressListener::progressUpdate(float fraction)
{
	progress_queue->enqueue(new GenericProgressMessage(fraction));
}

void ScenePackerTask::run(size_t)
{
	// Nothing may leave a task's run: the runner thread does not catch it.
	ScenePackingProgressListener listener(progress_queue);
	try
	{
		runPacker(listener);
	}
	catch(VeltraScenePackerExcep& e)
	{
		*error_message = e.what();
	}
	catch(Veltra::Exception& e) // file-system errors the packer passes on
	{
		*error_message = e.what();
	}
	catch(std::exception& e)
	{
		*error_message = e.what();
	}
}

void PackSceneTask::runPacker(ScenePackingProgressListener& listener)
{
	const std::vector<std::string> left_out = VeltraScenePacker::packScene(source_path, target_path, &listener, 0, path_rules);
	if(notes)
		*notes = left_out;
}

void UnpackSceneTask::runPacker(ScenePackingProgressListener& listener)
{
	VeltraScenePacker::extractZip(source_path, target_path, &listener);
}

namespace
{

// Runs the task made by make_task on a one-runner task manager of its own while a window-modal
// progress dialog (titled and labelled title, no cancel button) follows its progress, then
// reports the task's error text (empty on success) while the dialog still shows its end. The
// window's events go on meanwhile, checked every 50 ms.
void runWithProgressDialog(QWidget* parent, const QString& title,
	const std::function<ScenePackerTask*(std::string* error, ThreadSafeQueue<ThreadMessageRef>* queue)>& make_task,
	const std::function<void(const std::string& error)>& report)
{
	QProgressDialog dialog(title, QString(), 0, 1000, parent);
	dialog.setWindowTitle(title);
	dialog.setWindowModality(Qt::WindowModal);
	dialog.setCancelButton(nullptr);
	dialog.setMinimumHeight(140);
	dialog.setMinimumWidth(400);
	dialog.setMinimumDuration(0);
	dialog.setAutoReset(false); // it ends showing 1000, not emptied
	dialog.setAutoClose(false);
	dialog.setValue(1);

	ThreadSafeQueue<ThreadMessageRef> queue;
	std::string error;
	{
		Veltra::TaskManager task_manager("packing task manager", 1);
		task_manager.addTask(make_task(&error, &queue));

		// The latest fraction is shown; the queue's lock is not held meanwhile (a modal progress
		// dialog handles events while its value is set).
		const auto showProgress = [&] {
			float fraction = -1;
			ThreadMessageRef msg;
			while(queue.dequeueWithTimeout(0, msg))
				if(const GenericProgressMessage* progress = dynamic_cast<const GenericProgressMessage*>(msg.getPointer()))
					fraction = progress->fraction;
			if(fraction >= 0)
				dialog.setValue((int)(fraction * 1000));
		};
		QEventLoop loop;
		QTimer poll;
		QObject::connect(&poll, &QTimer::timeout, [&] {
			showProgress();
			if(task_manager.getNumUnfinishedTasks() == 0)
				loop.quit();
		});
		poll.start(50);
		if(task_manager.getNumUnfinishedTasks() != 0)
			loop.exec();
		// The loop also ends when the application quits; the error text is read only once the
		// task has run.
		task_manager.waitForTasksToComplete();
		dialog.setValue(1000);
	} // the task manager goes first
	report(error);
}

} // namespace

void packWithProgressDialog(QWidget* parent, const std::string& source_path, const std::string& packed_path, const std::string& kind,
	const std::string& data_dir)
{
	FileUtils::ScenePathRules rules;
	rules.confined = true;
	rules.scene_dir = FileUtils::getDirectory(source_path);
	if(rules.scene_dir.empty())
		rules.scene_dir = ".";
	rules.data_dir = data_dir;
	std::vector<std::string> notes; // written by the task, read once it has run
	runWithProgressDialog(parent, QtUtils::toQString("Packing " + kind + "..."),
		[&](std::string* error, ThreadSafeQueue<ThreadMessageRef>* queue) { return new PackSceneTask(source_path, packed_path, error, queue, rules, &notes); },
		[&](const std::string& error) {
			if(!error.empty())
			{
				QtUtils::showErrorMessage(QCoreApplication::translate("MainWindow", "An error occurred while creating the packed Veltra file: ") +
					QtUtils::toQString(error), parent);
				return;
			}
			const QString text = QtUtils::toQString("Packed Veltra " + kind + " successfully saved.");
			QMessageBox box(parent);
			box.setWindowTitle(text);
			box.setText(text);
			if(!notes.empty())
			{
				std::string lines;
				for(const std::string& note : notes)
				{
					conPrint("Packing '" + source_path + "': " + note);
					lines += (lines.empty() ? "" : "\n") + note;
				}
				box.setIcon(QMessageBox::Warning);
				box.setInformativeText(QtUtils::toQString(lines));
			}
			box.exec();
		});
}

void unpackWithProgressDialog(QWidget* parent, const std::string& archive_path, const std::string& target_dir)
{
	runWithProgressDialog(parent, QCoreApplication::translate("MainWindow", "Unpacking..."),
		[&](std::string* error, ThreadSafeQueue<ThreadMessageRef>* queue) { return new UnpackSceneTask(archive_path, target_dir, error, queue); },
		[&](const std::string& error) {
			if(!error.empty())
			{
				QtUtils::showErrorMessage(QCoreApplication::translate("MainWindow",
					"An error occurred while unpacking the packed Veltra scene, queue, or material: ") + QtUtils::toQString(error), parent);
				return;
			}
			// The folder as this system writes it, with '/'.
			QMessageBox box(parent);
			box.setWindowTitle(QCoreApplication::translate("MainWindow", "Unpacking successful."));
			box.setText(QCoreApplication::translate("MainWindow", "Unpacked to ") + "'" + QtUtils::toQString(target_dir) + "'.");
			box.exec();
		});
}
