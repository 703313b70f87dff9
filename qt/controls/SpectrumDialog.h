#pragma once

#include "qt/controls/RgbColourPicker.h"
#include "qt/controls/UISpectrum.h"

#include <QDialog>

#include "ui_SpectrumDialog.h"

// The modal editor of one spectrum of a channel: one tab per kind (RGB, black body, uniform,
// peak, tabulated). The current tab's kind is the spectrum's type; every edit is written into
// the record at once and reported with spectrumChanged, so there is nothing to accept. Any kind
// can be converted into the tabulated one.
class SpectrumDialog : public QDialog, public Ui_SpectrumDialog
{
	Q_OBJECT
public:
	explicit SpectrumDialog(QWidget* parent = nullptr);

	// Shows the record without writing to it; only the user's edits write.
	void setSpectrum(UISpectrumRef spectrum);

signals:
	void spectrumChanged();

private slots:
	void on_spectrumTabWidget_currentChanged(int i);
	void on_spinUniformValue_valueChanged(double v);
	void on_spinBBTemp_valueChanged(double v);
	void on_spinBBGain_valueChanged(double v);
	void on_spinPeakMin_valueChanged(double v);
	void on_spinPeakWidth_valueChanged(double v);
	void on_spinPeakValue_valueChanged(double v);
	void on_spinBaseValue_valueChanged(double v);
	void onRgbValueChanged(Veltra::RGBSpectrumRef rgb, double gain);
	void convertToRegularTabulatedSpectrum();

protected:
	// A close through the window frame keeps the dialog's geometry for next time.
	void closeEvent(QCloseEvent* event) override;

private:
	// The tab of a spectrum type, or null for an unknown one.
	QWidget* tabOfType(int type) const;

	UISpectrumRef spectrum;
};
