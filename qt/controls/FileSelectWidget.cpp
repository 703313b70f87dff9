/*
 * Keeps one path that can be picked in a dialog or typed into the field. Both ways end by storing
 * it in file_name and emitting filenameChanged; a dialog choice is reported even if it is the same
 * path, a typed one only if it differs. The settings store supplies the dialog's start folder when
 * the field is empty.
 */
#include "qt/controls/FileSelectWidget.h"

#include "qt/controls/QtUtils.h"

#include "core/FileUtils.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

FileSelectWidget::FileSelectWidget(QWidget* parent)
:	QWidget(parent),
	settings("Brusk Technologies", "Veltra Renderer")
{
	setupUi(this);
	filter = tr("All files (*.*)");
	default_dir = QDir::home().path();
	settings_key = "mainwindow/lastFileSelectDir";
	mode = OpenFile;
}

void FileSelectWidget::setFilename(const QString& path)
{
	file_name = path;
	filePath->setText(path);
	filePath->setToolTip(path);
}

void FileSelectWidget::openFileDialog()
{
	const QString start = !filePath->text().isEmpty() ? filePath->text() : settings.value(settings_key, default_dir).toString();

	QString chosen;
	if(mode == Directory)
		chosen = QFileDialog::getExistingDirectory(this, tr("Select a directory."), start, QFileDialog::ShowDirsOnly);
	else if(mode == SaveFile)
		chosen = QFileDialog::getSaveFileName(this, tr("Select a file."), start, filter, nullptr, QFileDialog::Options());
	else
		chosen = QFileDialog::getOpenFileName(this, tr("Select a file."), start, filter, nullptr, QFileDialog::Options());
	if(chosen.isNull())
		return; // cancelled

	// Stores the parent of the choice, in directory mode too: picking a/sub remembers a.
	settings.setValue(settings_key, QtUtils::toQString(FileUtils::getDirectory(QtUtils::toStdString(chosen))));
	file_name = chosen;
	filePath->setToolTip(file_name);
	{
		const QSignalBlocker blocker(filePath);
		filePath->setText(file_name);
	}
	emit filenameChanged(file_name);
}

void FileSelectWidget::on_fileSelectButton_clicked(bool)
{
	openFileDialog();
}

void FileSelectWidget::on_filePath_editingFinished()
{
	const QString text = filePath->text();
	bool changed;
	// A file to be saved may not exist yet, so the plain text is compared.
	if(mode == SaveFile)
		changed = text != file_name;
	else
	{
		// Another spelling of the same existing file ("./", "//", '\\', a link) is no change.
		try
		{
			changed = FileUtils::getCanonicalOSPath(QtUtils::toStdString(file_name)) != FileUtils::getCanonicalOSPath(QtUtils::toStdString(text));
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			// Reached when a path can't be resolved, for instance because no such file exists.
			changed = text != file_name;
		}
	}
	if(changed)
	{
		file_name = text;
		emit filenameChanged(file_name);
	}
	// After a mere respelling the field keeps the typed text, while the tool tip shows the stored
	// path.
	filePath->setToolTip(file_name);
}
