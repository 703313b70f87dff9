/*
 * Sends each request for a file or folder to a hook if one is set, else to Qt's static dialog
 * function. The four hooks are shared by the whole program and stay in place until they are
 * replaced, so whoever sets one has to reset it with an empty function.
 */
#include "qt/dialogs/FileDialogs.h"

#include <QDir>
#include <QFileDialog>

namespace FileDialogs
{

namespace
{
// An empty std::function tests as false, which is what selects the real dialog in the functions
// below.
Hook open_hook;
Hook save_hook;
FilesHook open_files_hook;
DirectoryHook directory_hook;

// A dialog without a remembered folder starts in the user's home folder, not in the folder the
// program happens to run in (beside the program, when it was started from there).
QString startFolder(const QString& dir)
{
	return dir.isEmpty() ? QDir::homePath() : dir;
}
} // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter)
{
	// The hook gets dir as the caller passed it. With an empty dir the hook sees the empty string,
	// while the real dialog starts in the home folder.
	if(open_hook)
		return open_hook(parent, caption, dir, filter, selected_filter);
	return QFileDialog::getOpenFileName(parent, caption, startFolder(dir), filter, selected_filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter)
{
	if(save_hook)
		return save_hook(parent, caption, dir, filter, selected_filter);
	return QFileDialog::getSaveFileName(parent, caption, startFolder(dir), filter, selected_filter);
}

// There is no selected_filter here, so the caller cannot learn which filter was chosen.
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
	if(open_files_hook)
		return open_files_hook(parent, caption, dir, filter);
	return QFileDialog::getOpenFileNames(parent, caption, startFolder(dir), filter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
	if(directory_hook)
		return directory_hook(parent, caption, dir);
	return QFileDialog::getExistingDirectory(parent, caption, startFolder(dir), QFileDialog::ShowDirsOnly);
}

void setExistingDirectoryHook(DirectoryHook hook)
{
	directory_hook = std::move(hook);
}

void setOpenFileNamesHook(FilesHook hook)
{
	open_files_hook = std::move(hook);
}

void setOpenFileNameHook(Hook hook)
{
	// The hook is taken by value and moved in, so the stored function does not depend on the
	// caller's object.
	open_hook = std::move(hook);
}

void setSaveFileNameHook(Hook hook)
{
	save_hook = std::move(hook);
}

} // namespace FileDialogs
