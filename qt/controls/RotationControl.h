#pragma once

#include "qt/controls/UIRotation.h"
#include "core/Vec3d.h"

#include <QWidget>

#include "ui_RotationControl.h"

// Edits a shared rotation record in place: its type, and the axis and angle of its axis
// rotation (the angle as entered). Every edit emits rotationChanged; listeners re-read the record.
class RotationControl : public QWidget, public Ui_RotationControl
{
	Q_OBJECT
public:
	explicit RotationControl(QWidget* parent = nullptr);

	// Shows the record without any signal and edits it from then on; null changes nothing.
	void setRotation(UIRotationRef rotation);

signals:
	void rotationChanged();

private slots:
	void on_rotationTypeComboBox_currentIndexChanged(int i);
	void on_axis_axis_valueChanged(Vec3d v);
	void on_axis_angle_valueChanged(double v);

private:
	UIRotationRef rotation;
};
