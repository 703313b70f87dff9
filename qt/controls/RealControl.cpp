#include "qt/controls/RealControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

RealControl::RealControl(QWidget* parent)
:	QWidget(parent),
	minimum(0),
	maximum(1)
{
	setupUi(this);
	// Narrowing the slider pulls it from 160 down to 100, and its slot sets the spin box to the
	// top of the range: a new control holds 1.
	realSlider->setMinimum(0);
	realSlider->setMaximum(100);
	realSlider->setSingleStep(1);
	realSpin->setMinimum(0);
	realSpin->setMaximum(1);
	realSpin->setSingleStep(0.1);
}

void RealControl::setMinimum(double x)
{
	realSpin->setMinimum(x);
	minimum = x;
}

void RealControl::setMaximum(double x)
{
	realSpin->setMaximum(x);
	maximum = x;
}

void RealControl::setSingleStep(double x)
{
	realSpin->setSingleStep(x);
}

void RealControl::setSliderRange(double minimum_, double maximum_, int steps)
{
	minimum = minimum_;
	maximum = maximum_;
	// A narrower range clamps the slider's position, which runs the slider slot as any move does.
	realSlider->setRange(0, steps);
}

void RealControl::setUp(double box_minimum, double box_maximum, double step, double value, double slider_minimum, double slider_maximum,
	int slider_steps)
{
	const QSignalBlocker blocker(this);
	// The maximum first: a new control's box ends at 1, below some of the minimums.
	setMaximum(box_maximum);
	setMinimum(box_minimum);
	setSingleStep(step);
	setSliderRange(slider_minimum, slider_maximum, slider_steps);
	setValue(value);
}

void RealControl::setValue(double x)
{
	updateSlider(x);
	realSpin->setValue(x);
}

double RealControl::value() const
{
	return realSpin->value();
}

void RealControl::updateSlider(double x)
{
	const QSignalBlocker blocker(realSlider);
	if(!(x >= minimum) || minimum == maximum) // an empty range has no position but its start
		realSlider->setValue(realSlider->minimum());
	else if(x > maximum)
		realSlider->setValue(realSlider->maximum());
	else
	{
		const double t = std::fabs(minimum - x) / std::fabs(minimum - maximum);
		realSlider->setValue((int)((1 - t) * realSlider->minimum() + t * realSlider->maximum()));
	}
}

void RealControl::on_realSpin_valueChanged(double v)
{
	updateSlider(v);
	emit valueChanged(realSpin->value());
}

void RealControl::on_realSlider_valueChanged(int position)
{
	const double p = realSlider->maximum() != 0 ? position / (double)realSlider->maximum() : 0.0;
	{
		const QSignalBlocker blocker(realSpin);
		realSpin->setValue((1 - p) * minimum + p * maximum);
	}
	emit valueChanged(realSpin->value());
}
