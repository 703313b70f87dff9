#include "qt/controls/Vec2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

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
