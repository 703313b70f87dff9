#pragma once

#include "qt/controls/RegularSpectrumGraphicsView.h"
#include "sdk/Spectrum.h"
#include "core/Reference.h"

#include <QWidget>

#include "ui_RegularSpectrumEditor.h"

// Edits a tabulated spectrum in place: its values as a curve drawn with the mouse, the number of
// values (the spectrum is resampled), the wavelength range and a scale factor. Every change is
// reported with valueChanged.
class RegularSpectrumEditor : public QWidget, public Ui_RegularSpectrumEditor
{
	Q_OBJECT
public:
	explicit RegularSpectrumEditor(QWidget* parent = nullptr);

	// Shows the spectrum without reporting anything; edits change it from then on.
	void setSpectrum(Reference<Veltra::RegularSpectrum> spectrum);

signals:
	void valueChanged();

private slots:
	void on_scaleButton_clicked();
	void onStartWlChanged(double val);
	void onEndWlChanged(double val);
	void onNumValuesChanged();

private:
	void redrawAndReport();

	Reference<Veltra::RegularSpectrum> spectrum;
};
