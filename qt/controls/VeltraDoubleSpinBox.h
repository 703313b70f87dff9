#pragma once

#include <QDoubleSpinBox>

// A spin box whose text drops trailing zeros (one stays after the decimal point) and, from 1000
// up, the locale's group separators. It shows up to 12 decimals, but keeps the value it is given
// or that is typed as it is, unrounded: values far below 0.0001 (a tone-mapping scale of 2e-12)
// show in scientific form ("2e-12"), and typed text may use that form too. A form that sets
// fewer decimals gets the base class's rounding to them.
class VeltraDoubleSpinBox : public QDoubleSpinBox
{
	Q_OBJECT
public:
	explicit VeltraDoubleSpinBox(QWidget* parent = nullptr);

	// The decimals of a new box: as many as a double can hold, so that nothing is rounded away.
	static const int unrounded_decimals;
	// The decimals shown in fixed notation at most.
	static const int shown_decimals = 12;

	// Hides the base's setter, which the forms call: 12 or more decimals (the forms' usual
	// number) keep values unrounded and show 12 at most; fewer round as the base class does.
	void setDecimals(int n);

	QString textFromValue(double value) const override;
	double valueFromText(const QString& text) const override;
	QValidator::State validate(QString& text, int& pos) const override;

private:
	// The text without prefix, suffix and surrounding blanks.
	QString numberPart(const QString& text) const;
};
