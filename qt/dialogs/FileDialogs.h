#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The window's file dialogs go through here, so that a test (or a scripted run) can answer them
// in place of a person. Without a hook the desktop's dialogs are shown.
namespace FileDialogs
{

typedef std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter)> Hook;

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter = nullptr);
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter, QString* selected_filter = nullptr);

// Several existing files; an empty list when cancelled.
typedef std::function<QStringList(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)> FilesHook;
QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
void setOpenFileNamesHook(FilesHook hook);

// An existing folder (folders only shown); empty when cancelled.
typedef std::function<QString(QWidget* parent, const QString& caption, const QString& dir)> DirectoryHook;
QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
void setExistingDirectoryHook(DirectoryHook hook);

// Replaces the dialogs (an empty function restores them).
void setOpenFileNameHook(Hook hook);
void setSaveFileNameHook(Hook hook);

} // namespace FileDialogs
