#include "qt/ErrorDialog.h"

#include <QDialogButtonBox>
#include <QTextBrowser>
#include <QVBoxLayout>

ErrorDialog::ErrorDialog(QWidget* parent)
:	QDialog(parent)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	QVBoxLayout* layout = new QVBoxLayout(this);
	text_browser = new QTextBrowser(this);
	text_browser->setOpenExternalLinks(true);
	layout->addWidget(text_browser);
	QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
	layout->addWidget(buttons);
	resize(640, 360);
}

void ErrorDialog::setHtml(const QString& html)
{
	text_browser->setHtml(html);
}

void ErrorDialog::setPlainText(const QString& text)
{
	text_browser->setPlainText(text);
}

QString ErrorDialog::plainText() const
{
	return text_browser->toPlainText();
}
