/*
 * Shows one colour in RGB fields, HSV fields, a hex text and a swatch, and emits a new spectrum
 * with the gain after an edit. A colour slot takes the edited view as its source, rewrites the
 * other fields with their signals blocked, so that one edit gives one report, and calls report()
 * last. Reports are built from the RGB fields, so an HSV or swatch edit passes through
 * updateRgbFromHsv() first. The slots are connected in setSpectrum(), after the first fill.
 */
#include "qt/controls/RgbColourPicker.h"

#include <QSignalBlocker>

#include <algorithm>

namespace
{

// Sets the field without its valueChanged.
void setQuietly(RealControl* field, double value)
{
	const QSignalBlocker blocker(field);
	field->setValue(value);
}

void setUpField(RealControl* field, double minimum, double maximum, double step, double value)
{
	const QSignalBlocker blocker(field);
	// The range goes in before the value: a gamma of 2.2 would be cut down by a narrower range
	// still in force.
	field->setMinimum(minimum);
	field->setMaximum(maximum);
	field->setSingleStep(step);
	field->setValue(value);
}

} // namespace


RgbColourPicker::RgbColourPicker(QWidget* parent)
:	QWidget(parent),
	set_up(false)
{
	qRegisterMetaType<Veltra::RGBSpectrumRef>();
	setupUi(this);
	for(RealControl* field : { hsv_h, hsv_s, hsv_v, rgb_r, rgb_g, rgb_b })
		setUpField(field, 0, 1, 0.05, 0.8);
	setUpField(rgb_gain, 0, 1000000, 0.05, 1);
	setUpField(rgb_gamma, 0, 5, 0.05, 2.2);
	// The gain's slider covers 0..1; the box takes up to 1000000.
	const QSignalBlocker blocker(rgb_gain);
	rgb_gain->setSliderRange(0, 1, 100);
	rgb_gain->updateSlider(rgb_gain->value());
}


void RgbColourPicker::setSpectrum(UISpectrumRef spectrum)
{
	// A null record or null RGB part leaves set_up false, so a later call with a full record still
	// works. Once set up, a second pass would connect the slots again and double the reports.
	if(set_up || spectrum.isNull() || spectrum->rgb.isNull())
		return;
	// Nothing is connected yet, so filling the fields reports nothing.
	rgb_r->setValue(spectrum->rgb->rgb[0]);
	rgb_g->setValue(spectrum->rgb->rgb[1]);
	rgb_b->setValue(spectrum->rgb->rgb[2]);
	rgb_gain->setValue(spectrum->rgbGain);
	rgb_gamma->setValue(spectrum->rgb->gamma);

	updateCurrentColourButton();
	updateHexValue();
	// The order matters: hsvFieldsColour() reads the HSV fields, so they are filled first, and the
	// swatch ignores setColour() until initScene() has made its scene.
	updateHsvFromRgb();
	graphicsView->initScene();
	graphicsView->setColour(hsvFieldsColour());

	connect(graphicsView, &ColourSwatchGraphicsView::valueChanged, this, QOverload<QColor>::of(&RgbColourPicker::onHsvValueChanged));
	for(RealControl* field : { rgb_r, rgb_g, rgb_b })
		connect(field, &RealControl::valueChanged, this, &RgbColourPicker::onRgbValueChanged);
	connect(rgb_gain, &RealControl::valueChanged, this, &RgbColourPicker::onRgbGainValueChanged);
	connect(rgb_gamma, &RealControl::valueChanged, this, &RgbColourPicker::onRgbGammaValueChanged);
	for(RealControl* field : { hsv_h, hsv_s, hsv_v })
		connect(field, &RealControl::valueChanged, this, QOverload<>::of(&RgbColourPicker::onHsvValueChanged));
	// Only the user's typing: the field is rewritten from the colour with its signals blocked.
	connect(hexValue, &QLineEdit::textEdited, this, &RgbColourPicker::onHexTextChanged);
	set_up = true;
}


Veltra::RGBSpectrumRef RgbColourPicker::makeRgbSpectrum() const
{
	// Each call makes a separate object, so a listener may keep one without later edits changing
	// it.
	return new Veltra::RGBSpectrum(rgb_r->value(), rgb_g->value(), rgb_b->value(), rgb_gamma->value());
}


void RgbColourPicker::report()
{
	emit valueChanged(makeRgbSpectrum(), rgb_gain->value());
}


QColor RgbColourPicker::hsvFieldsColour() const
{
	return QColor::fromHsvF(hsv_h->value(), hsv_s->value(), hsv_v->value(), 1.0);
}


void RgbColourPicker::updateCurrentColourButton()
{
	QString components;
	for(const RealControl* field : { rgb_r, rgb_g, rgb_b })
	{
		const float c = (float)field->value() * 255.f;
		// Truncates, so 0.5 gives 127.5 and then 127. The test !(c > 0) also sends NaN to 0, and
		// both ends are cut off before the cast to int.
		const int c8 = !(c > 0) ? 0 : (c >= 255.f ? 255 : (int)c);
		components += (components.isEmpty() ? "" : ", ") + QString::number(c8);
	}
	currentColourBtn->setStyleSheet("QPushButton { border: 1px solid rgb(80, 80, 80); background-color: rgb(" + components + "); }");
}


void RgbColourPicker::updateHexValue()
{
	const QColor c = QColor::fromRgbF(rgb_r->value(), rgb_g->value(), rgb_b->value(), 1.0);
	const QSignalBlocker blocker(hexValue);
	// The mask drops the alpha byte, which would add two digits. Padding to six keeps leading
	// zeros, so pure blue reads #0000FF.
	hexValue->setText(QString("#%1").arg(c.rgb() & 0xFFFFFF, 6, 16, QChar('0')).toUpper());
}


void RgbColourPicker::updateHsvFromRgb()
{
	const QColor c = QColor::fromRgbF(rgb_r->value(), rgb_g->value(), rgb_b->value(), 1.0);
	// An achromatic colour has hue -1, which the field clamps to 0.
	setQuietly(hsv_h, c.hsvHueF());
	setQuietly(hsv_s, c.hsvSaturationF());
	setQuietly(hsv_v, c.valueF());
}


void RgbColourPicker::updateRgbFromHsv()
{
	const QColor c = hsvFieldsColour().toRgb();
	setQuietly(rgb_r, c.redF());
	setQuietly(rgb_g, c.greenF());
	setQuietly(rgb_b, c.blueF());
}


void RgbColourPicker::onRgbValueChanged()
{
	updateHsvFromRgb();
	updateCurrentColourButton();
	updateHexValue();
	graphicsView->setColour(hsvFieldsColour());
	report();
}


void RgbColourPicker::onRgbGainValueChanged()
{
	report();
}


void RgbColourPicker::onRgbGammaValueChanged()
{
	report();
}


void RgbColourPicker::onHsvValueChanged()
{
	// The HSV fields are not recomputed from RGB here. At value 0 every hue gives black, and a
	// trip back through RGB would lose the hue and saturation the user had set.
	updateRgbFromHsv();
	updateCurrentColourButton();
	updateHexValue();
	graphicsView->setColour(hsvFieldsColour());
	report();
}


void RgbColourPicker::onHsvValueChanged(QColor hsv)
{
	setQuietly(hsv_h, hsv.hsvHueF());
	setQuietly(hsv_s, hsv.hsvSaturationF());
	setQuietly(hsv_v, hsv.valueF());
	// The swatch sent this colour, so it is not given it back.
	updateRgbFromHsv();
	updateCurrentColourButton();
	updateHexValue();
	report();
}


void RgbColourPicker::onHexTextChanged(const QString& text)
{
	const QString digits = text.startsWith('#') ? text.mid(1) : text;
	if(digits.size() < 6)
		return;
	bool ok = false;
	const uint value = digits.toUInt(&ok, 16);
	// QColor ignores the top byte of the number, and text that does not parse as hexadecimal gives
	// black.
	const QColor c(QRgb(ok ? value : 0u));
	setQuietly(rgb_r, c.red() / 255.0);
	setQuietly(rgb_g, c.green() / 255.0);
	setQuietly(rgb_b, c.blue() / 255.0);
	// The hex text is left alone while it is being typed, since setText() would move the cursor to
	// the end.
	updateHsvFromRgb();
	updateCurrentColourButton();
	graphicsView->setColour(hsvFieldsColour());
	report();
}
