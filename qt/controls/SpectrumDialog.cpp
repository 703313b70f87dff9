/*
 * Keeps a form of five tabs and one shared spectrum record in step. setSpectrum fills the fields
 * from the record with signals blocked; after that each field's slot writes its number into the
 * record and emits spectrumChanged, and the current tab decides the record's kind. The convert
 * buttons sample the current kind into the record's table and then switch to the tabulated tab.
 * The slots do nothing until a record is set.
 */
#include "qt/controls/SpectrumDialog.h"

#include "qt/controls/RegularSpectrumGraphicsView.h"
#include "sdk/ValueBounds.h"
#include "core/Exception.h"

#include <QCloseEvent>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>
#include <iostream>
#include <vector>

using Veltra::Spectrum;

namespace
{

const char* const geometry_key = "spectrumeditor/geometry";

// The range goes in before the value, because a value outside the old range would be clamped to
// it.
void setUpField(RealControl* field, double minimum, double maximum, double value)
{
	const QSignalBlocker blocker(field);
	field->setMinimum(minimum);
	field->setMaximum(maximum);
	field->setValue(value);
}

// The slider covers only part of what the box accepts: for the temperature 1000 to 10000 in 900
// steps, 10 per step. It is then moved to match the value already set.
void setSliderRange(RealControl* field, double minimum, double maximum, int steps)
{
	const QSignalBlocker blocker(field);
	field->setSliderRange(minimum, maximum, steps);
	field->updateSlider(field->value());
}

// Shows a value of the record: a value the field has to clamp must not be written back.
void showValue(RealControl* field, double value)
{
	const QSignalBlocker blocker(field);
	field->setValue(value);
}

} // namespace


SpectrumDialog::SpectrumDialog(QWidget* parent)
:	QDialog(parent)
{
	setupUi(this);
	// With nothing stored yet the array is empty, and restoreGeometry leaves the default size.
	restoreGeometry(QSettings("Brusk Technologies", "Veltra Renderer").value(geometry_key).toByteArray());

	// The box refuses what the scene reader refuses: a saved scene must open again.
	const Veltra::ValueBounds& temperature = Veltra::Bounds::black_body_temperature;
	setUpField(spinBBTemp, temperature.lowestAccepted(spinBBTemp->realSpin->decimals()), std::min(1000000.0, temperature.highest), 6500);
	setUpField(spinBBGain, 0, 10000000, 1);
	setUpField(spinUniformValue, 0, 100000000, 1);
	spinUniformValue->setSingleStep(0.1);
	setUpField(spinPeakMin, 400, 700, 500);
	setUpField(spinPeakWidth, 0, 300, 200);
	setUpField(spinPeakValue, 0, 100000, 50);
	setUpField(spinBaseValue, 0, 100000, 1);
	setSliderRange(spinBBTemp, 1000, 10000, 900);
	setSliderRange(spinBBGain, 0, 100, 100);
	setSliderRange(spinUniformValue, 0, 10, 100);
	setSliderRange(spinPeakValue, 0, 100, 100);
	setSliderRange(spinBaseValue, 0, 100, 100);

	for(QPushButton* button : { rgbToTabulated, blackbodyToTabulated, uniformToTabulated, peakToTabulated })
		connect(button, &QPushButton::clicked, this, &SpectrumDialog::convertToRegularTabulatedSpectrum);

	for(QWidget* tab : { rgbTab, blackbodyTab, uniformTab, peakTab })
		tab->layout()->setAlignment(Qt::AlignTop);
}


QWidget* SpectrumDialog::tabOfType(int type) const
{
	switch(type)
	{
	case Spectrum::BlackBodySpectrumType: return blackbodyTab;
	case Spectrum::PeakSpectrumType: return peakTab;
	case Spectrum::RGBSpectrumType: return rgbTab;
	case Spectrum::RegularSpectrumType: return tabulatedTab;
	case Spectrum::UniformSpectrumType: return uniformTab;
	default: return nullptr;
	}
}


void SpectrumDialog::setSpectrum(UISpectrumRef new_spectrum)
{
	spectrum = new_spectrum;
	if(spectrum.isNull())
		return;
	const QSignalBlocker blocker(this);

	if(QWidget* tab = tabOfType(spectrum->kind))
		spectrumTabWidget->setCurrentWidget(tab);
	// Called directly because setCurrentWidget signals nothing when the tab is already current.
	// The blocker on the dialog does not stop the tab widget's own signal, only the
	// spectrumChanged that the slot emits.
	on_spectrumTabWidget_currentChanged(spectrumTabWidget->currentIndex());

	if(spectrum->rgb.nonNull())
	{
		rgbSwatch->setSpectrum(spectrum);
		// setSpectrum may run many times; a unique connection keeps one edit from being reported
		// more than once.
		connect(rgbSwatch, &RgbColourPicker::valueChanged, this, &SpectrumDialog::onRgbValueChanged, Qt::UniqueConnection);
	}
	if(spectrum->uniform.nonNull())
		showValue(spinUniformValue, spectrum->uniform->value);
	if(spectrum->blackBody.nonNull())
	{
		showValue(spinBBTemp, spectrum->blackBody->temperature);
		showValue(spinBBGain, spectrum->blackBody->gain);
	}
	if(spectrum->peak.nonNull())
	{
		showValue(spinPeakMin, spectrum->peak->peak_min);
		showValue(spinPeakWidth, spectrum->peak->peak_width);
		showValue(spinPeakValue, spectrum->peak->peak_value);
		showValue(spinBaseValue, spectrum->peak->base_value);
	}
	if(spectrum->regular.nonNull())
	{
		regularSpectrumEditor->setSpectrum(spectrum->regular);
		connect(regularSpectrumEditor, &RegularSpectrumEditor::valueChanged, this, &SpectrumDialog::spectrumChanged, Qt::UniqueConnection);
	}
}


void SpectrumDialog::on_spectrumTabWidget_currentChanged(int)
{
	if(spectrum.isNull())
		return;
	const QWidget* tab = spectrumTabWidget->currentWidget();
	// Looks up the tab's type by trying every number up to UniformSpectrumType; a type numbered
	// above that would not be found. Numbers without a tab give null, which matches no tab.
	for(int type = 0; type <= Spectrum::UniformSpectrumType; ++type)
		if(tabOfType(type) == tab)
			spectrum->kind = type;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinUniformValue_valueChanged(double v)
{
	// A record may lack the part for a kind, so each field slot checks for its own before writing.
	if(spectrum.isNull() || spectrum->uniform.isNull())
		return;
	spectrum->uniform->value = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinBBTemp_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->blackBody.isNull())
		return;
	spectrum->blackBody->temperature = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinBBGain_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->blackBody.isNull())
		return;
	spectrum->blackBody->gain = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinPeakMin_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->peak.isNull())
		return;
	spectrum->peak->peak_min = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinPeakWidth_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->peak.isNull())
		return;
	spectrum->peak->peak_width = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinPeakValue_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->peak.isNull())
		return;
	spectrum->peak->peak_value = v;
	emit spectrumChanged();
}


void SpectrumDialog::on_spinBaseValue_valueChanged(double v)
{
	if(spectrum.isNull() || spectrum->peak.isNull())
		return;
	spectrum->peak->base_value = v;
	emit spectrumChanged();
}


void SpectrumDialog::onRgbValueChanged(Veltra::RGBSpectrumRef rgb, double gain)
{
	if(spectrum.isNull())
		return;
	spectrum->rgb = rgb;
	spectrum->rgbGain = gain;
	emit spectrumChanged();
}


void SpectrumDialog::convertToRegularTabulatedSpectrum()
{
	if(spectrum.isNull() || spectrum->regular.isNull())
		return;
	// A tabulated spectrum of fewer than two values is taken as two: the sample positions
	// divide by the count minus one.
	const int n = (int)RegularSpectrumValues::count(*spectrum->regular);
	std::vector<float> samples;
	try
	{
		// Sampled before the tab changes, since that sets the kind to tabulated and toSDK would
		// then describe the old table. The separate vector leaves the record untouched when
		// sampling throws.
		samples = RegularSpectrumValues::sample(*spectrum->toSDK(), 400.f, 700.f, n);
	}
	catch(const Veltra::Exception& e)
	{
		std::cerr << "Converting the spectrum to a tabulated one failed: " << e.what() << std::endl;
		return;
	}
	Veltra::RegularSpectrum& regular = *spectrum->regular;
	regular.values.resize(n);
	for(int i = 0; i < n; ++i)
		regular.values[i] = samples[i];
	// The record holds metres and the editor's fields nanometres, so 400 becomes 4e-7.
	regular.start_wavelength = 1e-9 * 400;
	regular.end_wavelength = 1e-9 * 700;

	// Runs the tab slot, which sets the kind and emits spectrumChanged, so the table has to be
	// complete by now.
	spectrumTabWidget->setCurrentWidget(tabulatedTab);
	{
		RegularSpectrumEditor* editor = regularSpectrumEditor;
		const QSignalBlocker b1(editor->num_values), b2(editor->start_wavelength), b3(editor->end_wavelength);
		editor->num_values->setValue(n);
		editor->start_wavelength->setValue(400);
		editor->end_wavelength->setValue(700);
	}
	// The fields were set with their signals blocked, so the graph has to be refreshed by hand,
	// the maximum first.
	regularSpectrumEditor->graphicsView->updateMaxValue();
	regularSpectrumEditor->graphicsView->updateLayout();
	emit spectrumChanged();
}


void SpectrumDialog::closeEvent(QCloseEvent* event)
{
	QSettings("Brusk Technologies", "Veltra Renderer").setValue(geometry_key, saveGeometry());
	QDialog::closeEvent(event);
	// The base handler can leave the event ignored when the dialog stays visible; it is accepted
	// here in any case.
	event->accept();
}
