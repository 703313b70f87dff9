#include "qt/dialogs/FileDialogs.h"

#include <QFileDialog>

namespace FileDialogs
{

namespace
{
Hook open_hook;
Hook save_hook;
FilesHook open_files_hook;
DirectoryHook directory_hook;
} // namespace

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter)
{
	if(open_hook)
		return open_hook(parent, caption, dir, filter, selected_filter);
	return QFileDialog::getOpenFileName(parent, caption, dir, filter, selected_filter);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter)
{
	if(save_hook)
		return save_hook(parent, caption, dir, filter, selected_filter);
	return QFileDialog::getSaveFileName(parent, caption, dir, filter, selected_filter);
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
	if(open_files_hook)
		return open_files_hook(parent, caption, dir, filter);
	return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
	if(directory_hook)
		return directory_hook(parent, caption, dir);
	return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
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
	open_hook = std::move(hook);
}

void setSaveFileNameHook(Hook hook)
{
	save_hook = std::move(hook);
}

} // namespace FileDialogs
