#include "qt/controls/Matrix2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QVBoxLayout>

void Ui_Matrix2dControl::setupUi(QWidget* Matrix2dControl)
{
	if(Matrix2dControl->objectName().isEmpty())
		Matrix2dControl->setObjectName("Matrix2dControl");
	Matrix2dControl->resize(124, 52);
	Matrix2dControl->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
	verticalLayout_2 = new QVBoxLayout(Matrix2dControl);
	verticalLayout_2->setObjectName("verticalLayout_2");
	verticalLayout_2->setContentsMargins(3, 3, 3, 3);
	gridLayout = new QGridLayout();
	gridLayout->setObjectName("gridLayout");
	gridLayout->setSpacing(6);
	gridLayout->setContentsMargins(0, 0, 0, 0);
	VeltraDoubleSpinBox** spins[4] = { &spin00, &spin01, &spin10, &spin11 };
	for(int i = 0; i < 4; ++i)
	{
		*spins[i] = new VeltraDoubleSpinBox(Matrix2dControl);
		(*spins[i])->setObjectName(QString("spin%1%2").arg(i / 2).arg(i % 2));
		(*spins[i])->setMinimumWidth(55);
		gridLayout->addWidget(*spins[i], i / 2, i % 2);
	}
	verticalLayout_2->addLayout(gridLayout);
	retranslateUi(Matrix2dControl);
	QMetaObject::connectSlotsByName(Matrix2dControl);
}

void Ui_Matrix2dControl::retranslateUi(QWidget* Matrix2dControl)
{
	Matrix2dControl->setWindowTitle(QCoreApplication::translate("Matrix2dControl", "Form"));
}

Matrix2dControl::Matrix2dControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	for(VeltraDoubleSpinBox* spin : { spin00, spin01, spin10, spin11 })
		connect(spin, SIGNAL(valueChanged(double)), this, SLOT(onComponentChanged()));
}

void Matrix2dControl::onComponentChanged()
{
	emit valueChanged(Matrix2d(spin00->value(), spin01->value(), spin10->value(), spin11->value()));
}
