#pragma once

#include "qt/controls/Vec2d.h"

#include <QWidget>

class QFormLayout;
class QLabel;
class QVBoxLayout;
class VeltraDoubleSpinBox;

// The form of Vec2dControl: two labelled spin boxes.
class Ui_Vec2dControl
{
public:
	QVBoxLayout* verticalLayout_2;
	QFormLayout* formLayout;
	QLabel* lblX;
	VeltraDoubleSpinBox* spinX;
	QLabel* lblY;
	VeltraDoubleSpinBox* spinY;

	void setupUi(QWidget* Vec2dControl);
	void retranslateUi(QWidget* Vec2dControl);
};

// Two numbers. Callers set spinX and spinY directly (signals blocked when no valueChanged is
// wanted); each edited component emits the whole vector.
class Vec2dControl : public QWidget, public Ui_Vec2dControl
{
	Q_OBJECT
public:
	explicit Vec2dControl(QWidget* parent = nullptr);

signals:
	void valueChanged(Vec2d v);

private slots:
	void onComponentChanged();
};
