#pragma once

#include <QDialog>

class QTextBrowser;

// A modal dialog with a title, a rich-text area (links open in the desktop's handler) and a
// Close button.
class ErrorDialog : public QDialog
{
	Q_OBJECT
public:
	explicit ErrorDialog(QWidget* parent = nullptr);

	void setHtml(const QString& html);
	void setPlainText(const QString& text);
	Q_INVOKABLE QString plainText() const;

	QTextBrowser* text_browser;
};
