/*
 * Keeps a type combo, an axis control and an angle box in step with a shared rotation record.
 * setRotation copies the record into the widgets; the slots, hooked up by their on_ names in
 * setupUi, write edits back and emit rotationChanged. The combo's item data, not its row, gives
 * the record's kind.
 */
#include "qt/controls/RotationControl.h"

#include "qt/controls/Vec3dControl.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

RotationControl::RotationControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
	// The first item becomes current, which runs the type slot: the axis panel shows.
	rotationTypeComboBox->addItem(tr("Axis"), QVariant(1));
	rotationTypeComboBox->addItem(tr("Matrix"), QVariant(0));
	axis_axis->setRange(-1000000, 1000000, 0.1);
	axis_axis->lblX->setText("X");
	axis_axis->lblY->setText("Y");
	axis_axis->lblZ->setText("Z");
}

void RotationControl::setRotation(UIRotationRef new_rotation)
{
	if(new_rotation.isNull())
		return;
	rotation = new_rotation;

	// Silences only this control's own signal. The combo still signals, so the type slot runs and
	// swaps the panels.
	const QSignalBlocker blocker(this);
	const int index = rotationTypeComboBox->findData(QVariant(rotation->kind));
	if(index >= 0)
		rotationTypeComboBox->setCurrentIndex(index);
	if(rotation->axisRotation.nonNull())
	{
		{
			// The axis slot writes all three components at once. Unblocked, loading (1, 2, 3) over
			// boxes at zero would turn the record into (1, 0, 0) before Y and Z were read.
			const QSignalBlocker axis_blocker(axis_axis);
			axis_axis->spinX->setValue(rotation->axisRotation->axis[0]);
			axis_axis->spinY->setValue(rotation->axisRotation->axis[1]);
			axis_axis->spinZ->setValue(rotation->axisRotation->axis[2]);
		}
		const QSignalBlocker angle_blocker(axis_angle);
		axis_angle->setValue(rotation->axisRotation->angle);
	}
}

void RotationControl::on_rotationTypeComboBox_currentIndexChanged(int i)
{
	const int type = rotationTypeComboBox->itemData(i).toInt();
	// Null until the first setRotation; the panels switch and the signal goes out regardless.
	if(rotation.nonNull())
		rotation->kind = type;
	AxisOptions->hide();
	MatrixOptions->hide();
	if(type == 0)
		MatrixOptions->show();
	else if(type == 1)
		AxisOptions->show();
	emit rotationChanged();
}

void RotationControl::on_axis_axis_valueChanged(Vec3d v)
{
	if(rotation.isNull() || rotation->axisRotation.isNull())
		return;
	rotation->axisRotation->axis[0] = v.x;
	rotation->axisRotation->axis[1] = v.y;
	rotation->axisRotation->axis[2] = v.z;
	emit rotationChanged();
}

void RotationControl::on_axis_angle_valueChanged(double v)
{
	if(rotation.isNull() || rotation->axisRotation.isNull())
		return;
	rotation->axisRotation->angle = v;
	emit rotationChanged();
}
