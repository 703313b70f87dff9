#include "qt/dialogs/ErrorDialog.h"

#include <QSettings>

ErrorDialog::ErrorDialog(const QString& title, const QString& html_report)
:	QDialog(nullptr)
{
	setupUi(this);
	setWindowTitle(title);
	textBrowser->setHtml(html_report);
	textBrowser->setOpenExternalLinks(true);
	restoreGeometry(QSettings("Brusk Technologies", "Veltra Renderer").value("errordialog/geometry").toByteArray());
}

ErrorDialog::~ErrorDialog()
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("errordialog/geometry", saveGeometry());
}
