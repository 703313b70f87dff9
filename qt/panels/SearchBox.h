#pragma once

#include "ui_SearchBox.h"

#include <QWidget>

class QKeyEvent;

// A one-line search field with a magnifier while empty and a clear button while it holds
// text; Escape empties it.
class SearchBox : public QWidget, public Ui::SearchBox
{
	Q_OBJECT
public:
	explicit SearchBox(QWidget* parent = nullptr);

	void setPlaceholderText(const QString& text);

signals:
	// The line edit's text changes, passed on.
	void textChanged(const QString& text);

private slots:
	void on_searchBoxLineEdit_textChanged(const QString& text);
	void on_clearButton_clicked();

protected:
	void keyPressEvent(QKeyEvent* event) override;
};
