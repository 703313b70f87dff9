#include "qt/controls/Vec3dControl.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

void Ui_Vec3dControl::setupUi(QWidget* Vec3dControl)
{
	if(Vec3dControl->objectName().isEmpty())
		Vec3dControl->setObjectName("Vec3dControl");
	Vec3dControl->resize(94, 80);
	Vec3dControl->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
	verticalLayout_2 = new QVBoxLayout(Vec3dControl);
	verticalLayout_2->setObjectName("verticalLayout_2");
	verticalLayout_2->setContentsMargins(3, 3, 3, 3);
	formLayout = new QFormLayout();
	formLayout->setObjectName("formLayout");
	QLabel** labels[3] = { &lblX, &lblY, &lblZ };
	QDoubleSpinBox** spins[3] = { &spinX, &spinY, &spinZ };
	const char* const names[3] = { "X", "Y", "Z" };
	for(int i = 0; i < 3; ++i)
	{
		*labels[i] = new QLabel(Vec3dControl);
		(*labels[i])->setObjectName(QString("lbl") + names[i]);
		formLayout->setWidget(i, QFormLayout::LabelRole, *labels[i]);
		*spins[i] = new QDoubleSpinBox(Vec3dControl);
		(*spins[i])->setObjectName(QString("spin") + names[i]);
		(*spins[i])->setMinimumWidth(74);
		(*spins[i])->setDecimals(4);
		formLayout->setWidget(i, QFormLayout::FieldRole, *spins[i]);
	}
	verticalLayout_2->addLayout(formLayout);
	retranslateUi(Vec3dControl);
	QMetaObject::connectSlotsByName(Vec3dControl);
}

void Ui_Vec3dControl::retranslateUi(QWidget* Vec3dControl)
{
	Vec3dControl->setWindowTitle(QCoreApplication::translate("Vec3dControl", "Form"));
	lblX->setText(QCoreApplication::translate("Vec3dControl", "X"));
	lblY->setText(QCoreApplication::translate("Vec3dControl", "Y"));
	lblZ->setText(QCoreApplication::translate("Vec3dControl", "Z"));
}

Vec3dControl::Vec3dControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	for(QDoubleSpinBox* spin : { spinX, spinY, spinZ })
		connect(spin, SIGNAL(valueChanged(double)), this, SLOT(onComponentChanged()));
}

void Vec3dControl::setRange(double minimum, double maximum, double step)
{
	for(QDoubleSpinBox* spin : { spinX, spinY, spinZ })
	{
		spin->setMinimum(minimum);
		spin->setMaximum(maximum);
		spin->setSingleStep(step);
	}
}

void Vec3dControl::onComponentChanged()
{
	emit valueChanged(Vec3d(spinX->value(), spinY->value(), spinZ->value()));
}
