#include "qt/controls/GroupHeader.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QVariant>

void Ui_GroupHeader::setupUi(QWidget* GroupHeader)
{
	if(GroupHeader->objectName().isEmpty())
		GroupHeader->setObjectName("GroupHeader");
	horizontalLayout = new QHBoxLayout(GroupHeader);
	horizontalLayout->setObjectName("horizontalLayout");
	horizontalLayout->setSpacing(0);
	horizontalLayout->setContentsMargins(0, 0, 0, 0);
	checkBox = new QCheckBox(GroupHeader);
	checkBox->setObjectName("checkBox");
	horizontalLayout->addWidget(checkBox);
	retranslateUi(GroupHeader);
	QMetaObject::connectSlotsByName(GroupHeader);
}

void Ui_GroupHeader::retranslateUi(QWidget* GroupHeader)
{
	GroupHeader->setWindowTitle(QCoreApplication::translate("GroupHeader", "Form"));
	checkBox->setText(QCoreApplication::translate("GroupHeader", "CheckBox"));
}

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
