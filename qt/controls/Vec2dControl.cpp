#include "qt/controls/Vec2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

void Ui_Vec2dControl::setupUi(QWidget* Vec2dControl)
{
	if(Vec2dControl->objectName().isEmpty())
		Vec2dControl->setObjectName("Vec2dControl");
	Vec2dControl->resize(94, 52);
	Vec2dControl->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
	verticalLayout_2 = new QVBoxLayout(Vec2dControl);
	verticalLayout_2->setObjectName("verticalLayout_2");
	verticalLayout_2->setContentsMargins(3, 3, 3, 3);
	formLayout = new QFormLayout();
	formLayout->setObjectName("formLayout");
	formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	lblX = new QLabel(Vec2dControl);
	lblX->setObjectName("lblX");
	formLayout->setWidget(0, QFormLayout::LabelRole, lblX);
	spinX = new VeltraDoubleSpinBox(Vec2dControl);
	spinX->setObjectName("spinX");
	spinX->setMinimumWidth(74);
	formLayout->setWidget(0, QFormLayout::FieldRole, spinX);
	lblY = new QLabel(Vec2dControl);
	lblY->setObjectName("lblY");
	formLayout->setWidget(1, QFormLayout::LabelRole, lblY);
	spinY = new VeltraDoubleSpinBox(Vec2dControl);
	spinY->setObjectName("spinY");
	spinY->setMinimumWidth(74);
	formLayout->setWidget(1, QFormLayout::FieldRole, spinY);
	verticalLayout_2->addLayout(formLayout);
	retranslateUi(Vec2dControl);
	QMetaObject::connectSlotsByName(Vec2dControl);
}

void Ui_Vec2dControl::retranslateUi(QWidget* Vec2dControl)
{
	Vec2dControl->setWindowTitle(QCoreApplication::translate("Vec2dControl", "Form"));
	lblX->setText(QCoreApplication::translate("Vec2dControl", "X"));
	lblY->setText(QCoreApplication::translate("Vec2dControl", "Y"));
}

Vec2dControl::Vec2dControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	for(VeltraDoubleSpinBox* spin : { spinX, spinY })
		connect(spin, SIGNAL(valueChanged(double)), this, SLOT(onComponentChanged()));
}

void Vec2dControl::onComponentChanged()
{
	emit valueChanged(Vec2d(spinX->value(), spinY->value()));
}
