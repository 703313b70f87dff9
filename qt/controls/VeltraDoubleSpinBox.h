#pragma once

#include <QDoubleSpinBox>

// A spin box with 12 decimals whose text drops trailing zeros (one stays after the decimal
// point) and, from 1000 up, the locale's group separators. Typed text is parsed by the base.
class VeltraDoubleSpinBox : public QDoubleSpinBox
{
	Q_OBJECT
public:
	explicit VeltraDoubleSpinBox(QWidget* parent = nullptr);

	QString textFromValue(double value) const override;
};
