#pragma once

#include "scene_io/Settings.h"

#include <QDialog>

#include "ui_MainOptionsDialog.h"

#include <string>

class QSettings;

// The modal "Options" dialog. It edits two stores at once: the GUI preferences in the main
// window's settings store and the application settings file (settings.xml in the application-data
// directory). Both are written only by OK. Clearing the caches and showing the render folder work
// on what is stored, not on unsaved edits.
class MainOptionsDialog : public QDialog, public Ui_MainOptionsDialog
{
	Q_OBJECT
public:
	// Never throws for a bad settings file: its message is shown once and the dialog goes on.
	MainOptionsDialog(QSettings* settings, const std::string& base_dir, const std::string& appdata_dir);
	~MainOptionsDialog() override;

private slots:
	void accepted();
	void customCacheDirCheckBoxChanged(bool checked);
	void customAutoSaveRenderDirCheckboxChanged(bool checked);
	void showCPUDevicesCheckBoxChanged(bool checked);
	void on_clearCachePushButton_clicked();
	void on_showRenderFolderPushButton_clicked();
	void on_imageSavingOptionsResetButton_clicked();

private:
	Settings settings; // the application settings being edited
	QSettings* settings_store; // the main window's; not owned
	std::string base_dir;
	std::string appdata_dir;
};
