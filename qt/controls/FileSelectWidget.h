#pragma once

#include <QSettings>
#include <QString>
#include <QWidget>

#include "ui_FileSelectWidget.h"

// A path field with a "Browse" button that opens a file-open, file-save or directory dialog.
// The last chosen folder is remembered in the settings store under settings_key; a changed path,
// chosen or typed, is reported with filenameChanged.
class FileSelectWidget : public QWidget, public Ui_FileSelectWidget
{
	Q_OBJECT
public:
	enum Mode : int32_t
	{
		OpenFile = 0,
		SaveFile = 1,
		Directory = 2
	};

	explicit FileSelectWidget(QWidget* parent = nullptr);

	// Sets the path, the field's text and tool tip; emits nothing.
	void setFilename(const QString& path);
	const QString& filename() const { return file_name; }

	// Set by the owner right after construction.
	QString filter; // name filter of the file dialogs
	QString default_dir; // the first start folder, before anything was chosen
	QString settings_key; // where the last chosen folder is remembered
	Mode mode;

signals:
	void filenameChanged(QString& filename);

public slots:
	void openFileDialog();

private slots:
	void on_fileSelectButton_clicked(bool checked);
	void on_filePath_editingFinished();

private:
	QString file_name;
	QSettings settings;
};
