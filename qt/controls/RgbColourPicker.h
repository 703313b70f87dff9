#pragma once

#include "qt/controls/UISpectrum.h"
#include "sdk/Spectrum.h"

#include <QColor>
#include <QMetaType>
#include <QWidget>

#include "ui_RgbColourPicker.h"

// Colour pickers report a new RGB spectrum in a signal; spies and queued connections need the
// type known to Qt.
Q_DECLARE_METATYPE(Veltra::RGBSpectrumRef)

// Edits the RGB kind of a spectrum: a colour (as entered, before gamma decoding) through HSV or
// RGB fields, a hexadecimal text or a hue/saturation swatch, plus a gamma and a gain. All views
// of the colour follow each change; every change reports a new spectrum and the gain. The
// record itself is written by whoever listens.
class RgbColourPicker : public QWidget, public Ui_RgbColourPicker
{
	Q_OBJECT
public:
	explicit RgbColourPicker(QWidget* parent = nullptr);

	// Shows the record's colour, gamma and gain and starts reporting; acts on the first call only.
	void setSpectrum(UISpectrumRef spectrum);

signals:
	void valueChanged(Veltra::RGBSpectrumRef rgb, double rgb_gain);

private slots:
	void onRgbValueChanged();
	void onRgbGainValueChanged();
	void onRgbGammaValueChanged();
	void onHsvValueChanged();
	void onHsvValueChanged(QColor hsv);
	void onHexTextChanged(const QString& text);

private:
	Veltra::RGBSpectrumRef makeRgbSpectrum() const;
	void report();
	QColor hsvFieldsColour() const;
	void updateCurrentColourButton();
	void updateHexValue();
	void updateHsvFromRgb();
	void updateRgbFromHsv();

	bool set_up;
};
