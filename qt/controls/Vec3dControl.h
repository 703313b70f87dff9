#pragma once

#include "qt/controls/Vec3d.h"

#include <QWidget>

class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QVBoxLayout;

// The form of Vec3dControl: three labelled spin boxes.
class Ui_Vec3dControl
{
public:
	QVBoxLayout* verticalLayout_2;
	QFormLayout* formLayout;
	QLabel* lblX;
	QDoubleSpinBox* spinX;
	QLabel* lblY;
	QDoubleSpinBox* spinY;
	QLabel* lblZ;
	QDoubleSpinBox* spinZ;

	void setupUi(QWidget* Vec3dControl);
	void retranslateUi(QWidget* Vec3dControl);
};

// Three numbers. Callers show a value by setting spinX, spinY and spinZ, with the control's
// signals blocked when no valueChanged is wanted; each edited component emits the whole vector.
class Vec3dControl : public QWidget, public Ui_Vec3dControl
{
	Q_OBJECT
public:
	explicit Vec3dControl(QWidget* parent = nullptr);

	void setRange(double minimum, double maximum, double step);

signals:
	void valueChanged(Vec3d v);

private slots:
	void onComponentChanged();
};
