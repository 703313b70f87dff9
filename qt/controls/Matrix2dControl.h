#pragma once

#include "qt/controls/Matrix2d.h"

#include <QWidget>

class QGridLayout;
class QVBoxLayout;
class VeltraDoubleSpinBox;

// The form of Matrix2dControl: four spin boxes on a 2 x 2 grid.
class Ui_Matrix2dControl
{
public:
	QVBoxLayout* verticalLayout_2;
	QGridLayout* gridLayout;
	VeltraDoubleSpinBox* spin00;
	VeltraDoubleSpinBox* spin01;
	VeltraDoubleSpinBox* spin10;
	VeltraDoubleSpinBox* spin11;

	void setupUi(QWidget* Matrix2dControl);
	void retranslateUi(QWidget* Matrix2dControl);
};

// A 2 x 2 matrix; spinRC holds element (R, C). Callers set the boxes directly (signals blocked
// when no valueChanged is wanted); each edited element emits the whole matrix, row-major.
class Matrix2dControl : public QWidget, public Ui_Matrix2dControl
{
	Q_OBJECT
public:
	explicit Matrix2dControl(QWidget* parent = nullptr);

signals:
	void valueChanged(Matrix2d m);

private slots:
	void onComponentChanged();
};
