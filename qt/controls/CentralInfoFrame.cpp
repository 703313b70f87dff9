#include "qt/controls/CentralInfoFrame.h"

CentralInfoFrame::CentralInfoFrame(QWidget* parent)
:	QFrame(parent)
{
	setupUi(this);
	// The lines carry renderer messages and file names: shown as written, never as markup.
	label_1->setTextFormat(Qt::PlainText);
	label_2->setTextFormat(Qt::PlainText);
	hide();
}

void CentralInfoFrame::showTexts(const QString& first, const QString& second)
{
	label_1->setText(first);
	adjustSize();
	label_2->setText(second);
	label_2->setVisible(!second.isEmpty());
	adjustSize();
	show();
	raise();
}
