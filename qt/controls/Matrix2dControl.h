#pragma once

#include "qt/controls/Matrix2d.h"

#include <QWidget>

#include "ui_Matrix2dControl.h"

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
