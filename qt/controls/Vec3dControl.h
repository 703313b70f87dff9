#pragma once

#include "core/Vec3d.h"

#include <QWidget>

#include "ui_Vec3dControl.h"

// Three numbers. Callers show a value by setting spinX, spinY and spinZ, with the control's
// signals blocked when no valueChanged is wanted; each edited component emits the whole vector.
class Vec3dControl : public QWidget, public Ui_Vec3dControl
{
	Q_OBJECT
public:
	explicit Vec3dControl(QWidget* parent = nullptr);

	void setRange(double minimum, double maximum, double step);
	// A placement row of the node editors: an unbounded range with the step, the unit suffix on
	// each box and the three component labels.
	void setUpPlacement(const QString& suffix, double step, const char* x, const char* y, const char* z);
	// Shows v without emitting valueChanged.
	void showValue(const Vec3d& v);
	Vec3d value() const;

signals:
	void valueChanged(Vec3d v);

private slots:
	void onComponentChanged();
};
