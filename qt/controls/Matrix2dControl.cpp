/*
 * A change to one of the four spin boxes re-reads all four and emits them as a single Matrix2d,
 * row by row, through valueChanged.
 */
#include "qt/controls/Matrix2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QGridLayout>
#include <QVBoxLayout>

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
