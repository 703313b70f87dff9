/*
 * Ties three panels of widgets to one shared generator record. Loading copies the record into the
 * widgets without a report; afterwards each edit is written to the record first and then announced
 * with texCoordGenChanged. The kind travels as combo box item data: 0 is UV, 1 spherical, 2
 * spherical environment. Rotation edits are made by the rotation controls, and only their signal
 * passes through here.
 */
#include "qt/editors/TexCoordGenControl.h"

#include "qt/controls/Matrix2dControl.h"
#include "qt/controls/RotationControl.h"
#include "qt/controls/Vec2dControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QComboBox>
#include <QSignalBlocker>

TexCoordGenControl::TexCoordGenControl(QWidget* parent)
:	QWidget(parent)
{
	// Also connects the on_ slots by name, so it has to come before the first item is added.
	setupUi(this);
	// The first item becomes current, which runs the type slot: only the UV panel shows.
	texCoordGenTypeComboBox->addItem(tr("UV"), QVariant(0));
	texCoordGenTypeComboBox->addItem(tr("Spherical"), QVariant(1));
	texCoordGenTypeComboBox->addItem(tr("Spherical Environment"), QVariant(2));

	for(VeltraDoubleSpinBox* spin : { uv_translation->spinX, uv_translation->spinY, uv_matrix->spin00, uv_matrix->spin01, uv_matrix->spin10, uv_matrix->spin11 })
	{
		// A spin box clamps setValue to its range, so a translation of -3.5 needs this range
		// before any record is loaded.
		spin->setRange(-1000000, 1000000);
		spin->setSingleStep(0.1);
	}
	uv_translation->lblX->setText("U");
	uv_translation->lblY->setText("V");

	// Made once: the rotation controls edit whatever record they were last given.
	connect(SphericalSettings, SIGNAL(rotationChanged()), this, SIGNAL(texCoordGenChanged()));
	connect(SphericalEnvSettings, SIGNAL(rotationChanged()), this, SIGNAL(texCoordGenChanged()));
}

void TexCoordGenControl::setTexCoordGen(UITexCoordGeneratorRef new_generator)
{
	if(new_generator.isNull())
		return;
	// Must precede the index change, whose slot writes the kind into generator: the previous
	// record would otherwise receive the new one's kind.
	generator = new_generator;

	// Silences only this control; the combo box still signals, so the type slot runs.
	const QSignalBlocker blocker(this);
	const int index = texCoordGenTypeComboBox->findData(QVariant(generator->kind));
	if(index >= 0)
		texCoordGenTypeComboBox->setCurrentIndex(index); // runs the type slot: the panel follows
	if(generator->uvGenerator.nonNull())
	{
		{
			// Without this, setting X would send the new X with the old Y to the slot, overwriting
			// the record's Y before the next line reads it.
			const QSignalBlocker translation_blocker(uv_translation);
			uv_translation->spinX->setValue(generator->uvGenerator->translation[0]);
			uv_translation->spinY->setValue(generator->uvGenerator->translation[1]);
		}
		const QSignalBlocker matrix_blocker(uv_matrix);
		uv_matrix->spin00->setValue(generator->uvGenerator->matrix[0]);
		uv_matrix->spin01->setValue(generator->uvGenerator->matrix[1]);
		uv_matrix->spin10->setValue(generator->uvGenerator->matrix[2]);
		uv_matrix->spin11->setValue(generator->uvGenerator->matrix[3]);
	}
	// The rotation controls emit nothing while they load.
	if(generator->sphericalRotation.nonNull())
		SphericalSettings->setRotation(generator->sphericalRotation);
	if(generator->sphericalEnvRotation.nonNull())
		SphericalEnvSettings->setRotation(generator->sphericalEnvRotation);
}

void TexCoordGenControl::on_texCoordGenTypeComboBox_currentIndexChanged(int i)
{
	const int kind = texCoordGenTypeComboBox->itemData(i).toInt();
	if(generator.nonNull())
		generator->kind = kind;
	UvSettings->hide();
	SphericalEnvSettings->hide();
	SphericalSettings->hide();
	if(kind == 0)
		UvSettings->show();
	else if(kind == 1)
		SphericalSettings->show();
	else if(kind == 2)
		SphericalEnvSettings->show();
	// Sent even when there is no record, unlike in the two value slots.
	emit texCoordGenChanged();
}

void TexCoordGenControl::on_uv_translation_valueChanged(Vec2d v)
{
	if(generator.isNull() || generator->uvGenerator.isNull())
		return;
	generator->uvGenerator->translation[0] = v.x;
	generator->uvGenerator->translation[1] = v.y;
	emit texCoordGenChanged();
}

void TexCoordGenControl::on_uv_matrix_valueChanged(Matrix2d m)
{
	if(generator.isNull() || generator->uvGenerator.isNull())
		return;
	// Both arrays run 00, 01, 10, 11, so spin01 ends up in matrix[1].
	for(int k = 0; k < 4; ++k)
		generator->uvGenerator->matrix[k] = m.e[k];
	emit texCoordGenChanged();
}
