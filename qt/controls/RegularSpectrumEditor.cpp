#include "qt/controls/RegularSpectrumEditor.h"

#include "core/Exception.h"

#include <QSignalBlocker>

#include <cmath>
#include <iostream>
#include <vector>

RegularSpectrumEditor::RegularSpectrumEditor(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);
}


void RegularSpectrumEditor::setSpectrum(Reference<Veltra::RegularSpectrum> new_spectrum)
{
	spectrum = new_spectrum;
	if(spectrum.nonNull())
	{
		const QSignalBlocker b1(num_values), b2(start_wavelength), b3(end_wavelength);
		num_values->setValue((int)std::min<size_t>(spectrum->values.size(), (size_t)num_values->maximum()));
		start_wavelength->setValue(spectrum->start_wavelength * 1e9);
		end_wavelength->setValue(spectrum->end_wavelength * 1e9);
	}
	// Connected after the fields are filled, so that showing a spectrum changes nothing.
	connect(num_values, &QSpinBox::editingFinished, this, &RegularSpectrumEditor::onNumValuesChanged, Qt::UniqueConnection);
	connect(start_wavelength, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &RegularSpectrumEditor::onStartWlChanged, Qt::UniqueConnection);
	connect(end_wavelength, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &RegularSpectrumEditor::onEndWlChanged, Qt::UniqueConnection);
	graphicsView->setSpectrum(spectrum);
	connect(graphicsView, &RegularSpectrumGraphicsView::valueChanged, this, &RegularSpectrumEditor::valueChanged, Qt::UniqueConnection);
}


void RegularSpectrumEditor::redrawAndReport()
{
	graphicsView->updateMaxValue();
	graphicsView->updateLayout();
	emit valueChanged();
}


void RegularSpectrumEditor::on_scaleButton_clicked()
{
	if(spectrum.isNull())
		return;
	const double s = scale->value();
	for(size_t i = 0; i < spectrum->values.size(); ++i)
		spectrum->values[i] *= s;
	redrawAndReport();
}


void RegularSpectrumEditor::onStartWlChanged(double val)
{
	if(spectrum.isNull())
		return;
	double start = 1e-9 * val;
	// 400 nm typed in the box is stored exactly (1e-9 * 400 is not 4e-7 in binary).
	if(std::fabs((start - 4e-7) / start) <= 1e-5)
		start = 4e-7;
	spectrum->start_wavelength = start;
	redrawAndReport();
}


void RegularSpectrumEditor::onEndWlChanged(double val)
{
	if(spectrum.isNull())
		return;
	spectrum->end_wavelength = 1e-9 * val;
	redrawAndReport();
}


void RegularSpectrumEditor::onNumValuesChanged()
{
	if(spectrum.isNull())
		return;
	const int n = num_values->value();
	// Sampled over the spectrum's own range: the fields may show a loaded range clamped to
	// what they accept, and the values must stay where they are.
	std::vector<float> samples;
	try
	{
		samples = RegularSpectrumValues::sample(*spectrum, (float)(spectrum->start_wavelength * 1e9), (float)(spectrum->end_wavelength * 1e9), n);
	}
	catch(const Veltra::Exception& e)
	{
		std::cerr << "Resampling the spectrum failed: " << e.what() << std::endl;
		return;
	}
	spectrum->values.resize(n);
	for(int i = 0; i < n; ++i)
		spectrum->values[i] = samples[i];
	redrawAndReport();
}
