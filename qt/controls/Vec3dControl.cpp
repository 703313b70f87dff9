#include "qt/controls/Vec3dControl.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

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

void Vec3dControl::setUpPlacement(const QString& suffix, double step, const char* x, const char* y, const char* z)
{
	setRange(-1000000000, 1000000000, step);
	for(QDoubleSpinBox* spin : { spinX, spinY, spinZ })
		spin->setSuffix(suffix);
	lblX->setText(x);
	lblY->setText(y);
	lblZ->setText(z);
}

void Vec3dControl::showValue(const Vec3d& v)
{
	const QSignalBlocker blocker(this);
	spinX->setValue(v.x);
	spinY->setValue(v.y);
	spinZ->setValue(v.z);
}

Vec3d Vec3dControl::value() const
{
	return Vec3d(spinX->value(), spinY->value(), spinZ->value());
}

void Vec3dControl::onComponentChanged()
{
	emit valueChanged(value());
}
