#pragma once

#include <QDialog>
#include <QString>

#include "ui_ErrorDialog.h"

// A resizable dialog that shows an HTML report of a problem with the scene, or a warning; links
// open in the desktop's handler. Its size and position are remembered under
// "errordialog/geometry".
class ErrorDialog : public QDialog, public Ui_ErrorDialog
{
	Q_OBJECT
public:
	ErrorDialog(const QString& title, const QString& html_report);
	~ErrorDialog() override;
};
