/*
 * Edits an emission scale and a light profile in place. Loading fills the form with signals
 * blocked; later edits run the slots, which write into the held record first and then emit it. The
 * measure id stored with each list entry, not its row, decides the unit suffix and what is
 * written. The flux label is worked out again from the IES file after each load or path change.
 */
#include "qt/controls/EmissionScaleControl.h"

#include "render/camera/IESDatum.h"
#include "sdk/SceneNodeMaterial.h"
#include "core/ConPrint.h"
#include "core/StringUtils.h"

#include <QSignalBlocker>

// The spin box puts the suffix right behind the number, hence the leading space: 42 shows as "42
// cd". Other measures get no suffix.
static QString suffixForMeasure(int measure)
{
	switch(measure)
	{
	case Veltra::EmissionScale::Measure_LuminousFlux: return " lm";
	case Veltra::EmissionScale::Measure_LuminousIntensity: return " cd";
	case Veltra::EmissionScale::Measure_Luminance: return " nits";
	case Veltra::EmissionScale::Measure_LuminousEmittance: return " lux";
	default: return QString();
	}
}

EmissionScaleControl::EmissionScaleControl(QWidget* parent)
:	QWidget(parent)
{
	// setupUi also connects the on_<object>_<signal> slots by name, so renaming a form object
	// silently cuts off its slot.
	setupUi(this);
	// The GUI's fixed frame colour.
	setStyleSheet(QString(".QWidget#widget\t\t{\t\tborder: 1px solid ") + "rgb(80, 80, 80)" + ";\t\t}");
	IESProfileFileSelectWidget->filter = "IES files (*.ies)";
	IESProfileFileSelectWidget->settings_key = "EmissionScaleControl/lastIESSelectDir";
}

void EmissionScaleControl::setEmissionScale(const Veltra::EmissionScaleRef& es, const Veltra::IESProfileRef& profile, bool background)
{
	emission_scale = es;
	ies_profile = profile;
	if(es.nonNull())
	{
		materialNameLabel->setText(es->material.nonNull() ? QString::fromStdString(es->material->getName().str()) : QString("No material"));
		{
			// clear() and the first addItem both change the current row. Unblocked, the slot would
			// store Measure_None in the record before findData below reads it.
			const QSignalBlocker blocker(measureComboBox);
			measureComboBox->clear();
			measureComboBox->addItem("None", int(Veltra::EmissionScale::Measure_None));
			if(!background)
			{
				measureComboBox->addItem("Luminous Flux", int(Veltra::EmissionScale::Measure_LuminousFlux));
				measureComboBox->addItem("Luminous Intensity", int(Veltra::EmissionScale::Measure_LuminousIntensity));
			}
			measureComboBox->addItem("Luminance", int(Veltra::EmissionScale::Measure_Luminance));
			measureComboBox->addItem("Luminous Emittance", int(Veltra::EmissionScale::Measure_LuminousEmittance));
			// A measure that isn't listed, such as flux for the background, gives -1: no row is
			// selected, the suffix is emptied and the record keeps its measure.
			const int index = measureComboBox->findData(int(es->measure));
			updateUnitSuffix(index);
			measureComboBox->setCurrentIndex(index);
		}
		// Without this the slot would write back the value as the spin box rounded it and report
		// an edit.
		const QSignalBlocker blocker(valueSpinBox);
		valueSpinBox->setValue(es->value);
	}
	if(profile.nonNull())
	{
		const QSignalBlocker blocker(IESProfileFileSelectWidget);
		IESProfileFileSelectWidget->setFilename(QString::fromStdString(profile->path.str()));
	}
	updateIESInfo();
}

void EmissionScaleControl::updateUnitSuffix(int index)
{
	const QVariant data = measureComboBox->itemData(index);
	valueSpinBox->setSuffix(data.isValid() ? suffixForMeasure(data.toInt()) : QString());
}

void EmissionScaleControl::updateIESInfo()
{
	QString text;
	if(ies_profile.nonNull() && !ies_profile->path.empty())
	{
		try
		{
			const IESDatum datum(ies_profile->path.str());
			text = QString::fromStdString("IES Luminous flux: " + StringUtils::doubleToStringSigFigs(datum.luminous_flux, 3) + " lm");
		}
		catch(IESDatumExcep& e)
		{
			// The text stays empty, so the label is hidden; the path is kept.
			conPrint("Error parsing IES file: " + e.what());
		}
	}
	IESInfoLabel->setText(text);
	IESInfoLabel->setVisible(!text.isEmpty());
}

void EmissionScaleControl::on_openMaterialButton_clicked()
{
	if(emission_scale.nonNull() && emission_scale->material.nonNull())
		emit showNode(Veltra::SceneNodeRef(emission_scale->material.getPointer()));
}

void EmissionScaleControl::on_valueSpinBox_valueChanged(double v)
{
	if(emission_scale.isNull())
		return;
	emission_scale->value = v;
	emit emissionScaleChanged(emission_scale);
}

void EmissionScaleControl::on_measureComboBox_currentIndexChanged(int i)
{
	if(emission_scale.isNull())
		return;
	updateUnitSuffix(i);
	const QVariant data = measureComboBox->itemData(i);
	// An entry without data has only cleared the suffix by now; the measure stays and nothing is
	// reported.
	if(!data.isValid())
		return;
	emission_scale->measure = data.toInt();
	emit emissionScaleChanged(emission_scale);
}

void EmissionScaleControl::on_IESProfileFileSelectWidget_filenameChanged(QString& filename)
{
	if(ies_profile.nonNull())
	{
		ies_profile->path = Veltra::String(filename.toUtf8().toStdString());
		emit IESProfileChanged(ies_profile);
	}
	updateIESInfo();
}
