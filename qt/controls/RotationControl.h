#pragma once

#include "qt/controls/UIRotation.h"
#include "qt/controls/Vec3d.h"

#include <QWidget>

class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGridLayout;
class QLabel;
class QVBoxLayout;
class Vec3dControl;

// The form of RotationControl: the rotation type, then the axis panel or the (empty) matrix panel.
class Ui_RotationControl
{
public:
	QVBoxLayout* verticalLayout;
	QWidget* widget;
	QGridLayout* gridLayout;
	QLabel* label;
	QComboBox* rotationTypeComboBox;
	QWidget* AxisOptions;
	QFormLayout* formLayout;
	QLabel* label_2;
	Vec3dControl* axis_axis;
	QLabel* label_3;
	QDoubleSpinBox* axis_angle;
	QWidget* MatrixOptions;
	QFormLayout* formLayout_2;

	void setupUi(QWidget* RotationControl);
	void retranslateUi(QWidget* RotationControl);
};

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
