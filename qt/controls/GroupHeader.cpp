/*
 * Wraps a check box whose state changes go out as expandedChanged; setupUi creates the box, so it
 * comes before any access, and connects on_checkBox_stateChanged by its name.
 */
#include "qt/controls/GroupHeader.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVariant>

GroupHeader::GroupHeader(QWidget* parent, const QString& title)
:	QWidget(parent)
{
	setProperty("IsGroupHeader", QVariant(true));
	setupUi(this);
	checkBox->setText(title);
	checkBox->setChecked(true);
	checkBox->setProperty("GroupHeaderCheckBox", QVariant(true));
}

void GroupHeader::setExpanded(bool expanded)
{
	checkBox->setChecked(expanded);
}

void GroupHeader::on_checkBox_stateChanged(int)
{
	emit expandedChanged(checkBox->isChecked());
}
