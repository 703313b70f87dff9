#pragma once

#include <QWidget>

#include "ui_RealControl.h"

// One number: a spin box that holds the value and a slider whose whole travel stands for the
// range minimum..maximum (which may be narrower than what the spin box accepts). A new control
// holds the value 1 with the slider at its end.
class RealControl : public QWidget, public Ui_RealControl
{
	Q_OBJECT
public:
	explicit RealControl(QWidget* parent = nullptr);

	// Set the spin box's limit and the slider range's end together; the slider is not moved.
	void setMinimum(double x);
	void setMaximum(double x);
	void setSingleStep(double x);
	// The value range of the slider's travel and its number of steps; the spin box's range is
	// left alone and the slider is not moved until the next setValue or updateSlider.
	void setSliderRange(double minimum, double maximum, int steps);

	// The whole set-up with the control's signals blocked: the spin box's range, step and value,
	// and the value range of the slider's travel with its number of steps.
	void setUp(double box_minimum, double box_maximum, double step, double value, double slider_minimum, double slider_maximum,
		int slider_steps);

	// Places the slider, then sets the spin box (which emits valueChanged when the value changes).
	void setValue(double x);
	double value() const;
	// Places the slider for x without any signal.
	void updateSlider(double x);

	double minimum;
	double maximum;

signals:
	void valueChanged(double v);

private slots:
	void on_realSpin_valueChanged(double v);
	void on_realSlider_valueChanged(int position);
};
