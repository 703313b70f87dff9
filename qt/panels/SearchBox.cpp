/*
 * Typing, the clear button and Escape all end in the line edit's textChanged, which switches the
 * two icons and is passed on to listeners.
 */
#include "qt/panels/SearchBox.h"

#include "qt/GuiResources.h"

#include <QKeyEvent>

SearchBox::SearchBox(QWidget* parent)
:	QWidget(parent)
{
	initGuiResources();
	setupUi(this);
	connect(searchBoxLineEdit, &QLineEdit::textChanged, this, &SearchBox::textChanged);
	// No change has been signalled yet, so the icons' starting state is set by hand.
	on_searchBoxLineEdit_textChanged(searchBoxLineEdit->text());
}

void SearchBox::setPlaceholderText(const QString& text)
{
	searchBoxLineEdit->setPlaceholderText(text);
}

void SearchBox::on_searchBoxLineEdit_textChanged(const QString& text)
{
	clearButton->setVisible(!text.isEmpty());
	magLabel->setVisible(text.isEmpty());
}

void SearchBox::on_clearButton_clicked()
{
	searchBoxLineEdit->setText(QString());
}

void SearchBox::keyPressEvent(QKeyEvent* event)
{
	if(event->key() == Qt::Key_Escape)
		searchBoxLineEdit->setText(QString());
	else
		QWidget::keyPressEvent(event);
}
