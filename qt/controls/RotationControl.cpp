#include "qt/controls/RotationControl.h"

#include "qt/controls/Vec3dControl.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

void Ui_RotationControl::setupUi(QWidget* RotationControl)
{
	if(RotationControl->objectName().isEmpty())
		RotationControl->setObjectName("RotationControl");
	RotationControl->resize(344, 300);
	RotationControl->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
	verticalLayout = new QVBoxLayout(RotationControl);
	verticalLayout->setObjectName("verticalLayout");
	verticalLayout->setSpacing(6);
	verticalLayout->setContentsMargins(0, 0, 0, 0);

	widget = new QWidget(RotationControl);
	widget->setObjectName("widget");
	gridLayout = new QGridLayout(widget);
	gridLayout->setObjectName("gridLayout");
	gridLayout->setSpacing(6);
	gridLayout->setContentsMargins(0, 0, 0, 0);
	label = new QLabel(widget);
	label->setObjectName("label");
	gridLayout->addWidget(label, 0, 0);
	rotationTypeComboBox = new QComboBox(widget);
	rotationTypeComboBox->setObjectName("rotationTypeComboBox");
	rotationTypeComboBox->setMinimumWidth(100);
	gridLayout->addWidget(rotationTypeComboBox, 0, 1);
	verticalLayout->addWidget(widget);

	AxisOptions = new QWidget(RotationControl);
	AxisOptions->setObjectName("AxisOptions");
	formLayout = new QFormLayout(AxisOptions);
	formLayout->setObjectName("formLayout");
	formLayout->setContentsMargins(0, 0, 0, 0);
	formLayout->setHorizontalSpacing(6);
	formLayout->setVerticalSpacing(6);
	label_2 = new QLabel(AxisOptions);
	label_2->setObjectName("label_2");
	formLayout->setWidget(0, QFormLayout::LabelRole, label_2);
	axis_axis = new Vec3dControl(AxisOptions);
	axis_axis->setObjectName("axis_axis");
	formLayout->setWidget(0, QFormLayout::FieldRole, axis_axis);
	label_3 = new QLabel(AxisOptions);
	label_3->setObjectName("label_3");
	formLayout->setWidget(1, QFormLayout::LabelRole, label_3);
	axis_angle = new QDoubleSpinBox(AxisOptions);
	axis_angle->setObjectName("axis_angle");
	axis_angle->setMinimumWidth(55);
	axis_angle->setDecimals(4);
	axis_angle->setMinimum(-1000000);
	axis_angle->setMaximum(1000000);
	axis_angle->setSingleStep(0.1);
	formLayout->setWidget(1, QFormLayout::FieldRole, axis_angle);
	verticalLayout->addWidget(AxisOptions);

	MatrixOptions = new QWidget(RotationControl);
	MatrixOptions->setObjectName("MatrixOptions");
	formLayout_2 = new QFormLayout(MatrixOptions);
	formLayout_2->setObjectName("formLayout_2");
	formLayout_2->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	formLayout_2->setContentsMargins(0, 0, 0, 0);
	formLayout_2->setSpacing(6);
	verticalLayout->addWidget(MatrixOptions);

	retranslateUi(RotationControl);
	QMetaObject::connectSlotsByName(RotationControl);
}

void Ui_RotationControl::retranslateUi(QWidget* RotationControl)
{
	RotationControl->setWindowTitle(QCoreApplication::translate("RotationControl", "Form"));
	label->setText(QCoreApplication::translate("RotationControl", "Rotation Type:"));
	label_2->setText(QCoreApplication::translate("RotationControl", "Axis:"));
	label_3->setText(QCoreApplication::translate("RotationControl", "Angle:"));
}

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

	const QSignalBlocker blocker(this);
	const int index = rotationTypeComboBox->findData(QVariant(rotation->kind));
	if(index >= 0)
		rotationTypeComboBox->setCurrentIndex(index);
	if(rotation->axisRotation.nonNull())
	{
		{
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
