#include "qt/dialogs/ErrorDialog.h"

#include <QSettings>

ErrorDialog::ErrorDialog(const QString& title, const QString& html_report)
:	QDialog(nullptr)
{
	setupUi(this);
	setWindowTitle(title);
	// Preformatted parts (an error with its file and line) wrap at the dialog's edge: nothing is
	// out of sight to the side.
	textBrowser->document()->setDefaultStyleSheet("pre { white-space: pre-wrap; }");
	textBrowser->setHtml(html_report);
	textBrowser->setOpenExternalLinks(true);
	restoreGeometry(QSettings("Brusk Technologies", "Veltra Renderer").value("errordialog/geometry").toByteArray());
}

ErrorDialog::~ErrorDialog()
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue("errordialog/geometry", saveGeometry());
}
