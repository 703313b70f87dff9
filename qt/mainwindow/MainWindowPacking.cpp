// Packing a scene, queue or material file with the files it names into one archive, and
// unpacking such an archive into a folder: the dialogs and the folders they remember. The
// packer runs on a task manager of its own (qt/ScenePackingTasks).
#include "qt/mainwindow/MainWindow.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/mainwindow/ScenePackingTasks.h"
#include "qt/controls/QtUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <QSettings>

void MainWindow::on_actionPack_Veltra_Scene_triggered()
{
	const QString chosen = FileDialogs::getOpenFileName(this, tr("Open Veltra file..."), settings_store->value("mainwindow/lastVLSOpenedDir").toString(),
		tr("Veltra files (*.vls *.vlq *.vlm)"));
	if(chosen.isEmpty())
		return;
	const std::string source = QtUtils::toStdString(chosen);
	settings_store->setValue("mainwindow/lastVLSOpenedDir", QtUtils::toQString(FileUtils::getDirectory(source)));

	const std::string default_target = FileUtils::join(QtUtils::toStdString(settings_store->value("mainwindow/lastPVLSSavedDir").toString()),
		FileUtils::removeExtension(FileUtils::getFilename(source)));

	QString filter;
	std::string kind;
	if(FileUtils::hasExtension(source, "vls"))
	{
		filter = "Packed Veltra Scene (*.pvls)";
		kind = "Scene";
	}
	else if(FileUtils::hasExtension(source, "vlq"))
	{
		filter = "Packed Veltra Queue (*.pvlq)";
		kind = "Queue";
	}
	else if(FileUtils::hasExtension(source, "vlm"))
	{
		filter = "Packed Veltra Material (*.pvlm)";
		kind = "Material";
	}
	else
		return;

	const QString target = FileDialogs::getSaveFileName(this, tr("Save File"), QtUtils::toQString(default_target), filter);
	if(target.isEmpty())
		return;
	const std::string packed = QtUtils::toStdString(target);
	settings_store->setValue("mainwindow/lastPVLSSavedDir", QtUtils::toQString(FileUtils::getDirectory(packed)));

	packWithProgressDialog(this, source, packed, kind, FileUtils::join(program_dir, "data"));
}

void MainWindow::on_actionUnpack_Veltra_Scene_triggered()
{
	const QString chosen = FileDialogs::getOpenFileName(this, tr("Open packed scene, queue, or material file..."),
		settings_store->value("mainwindow/lastPVLSOpenedDir").toString(), tr("Packed Veltra files (*.pvls *.pvlq *.pvlm)"));
	if(chosen.isEmpty())
		return;
	const std::string archive = QtUtils::toStdString(chosen);
	const std::string archive_dir = FileUtils::getDirectory(archive);
	settings_store->setValue("mainwindow/lastPVLSOpenedDir", QtUtils::toQString(archive_dir));

	const QString folder = FileDialogs::getExistingDirectory(this, tr("Please choose a directory to unpack to."), QtUtils::toQString(archive_dir));
	if(folder.isEmpty())
		return;
	// "a.b.pvlq" unpacks into "a.b"; a name without a dot is kept whole.
	const std::string target = FileUtils::join(QtUtils::toStdString(folder), FileUtils::removeExtension(FileUtils::getFilename(archive)));

	unpackWithProgressDialog(this, archive, target);
}
