/*
 * Maps a light layer's scale to the fields of one row and back. setLayerSetting picks the tab by
 * the scale's kind and fills its fields, and getLayerScale builds a scale from whichever tab is
 * current, so the tab index stands for the kind. Field edits and tab changes run through
 * onLayerChanged, which emits layerChanged first and repaints the swatches afterwards. The resets
 * gather several field changes into one signal. Swatch colours leave the gain out and end in
 * setSwatchColour, where they are clamped and cut to whole bytes.
 */
#include "qt/controls/LayerControl.h"

#include "qt/controls/QtUtils.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "core/Matrix3f.h"

#include <QColorDialog>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace
{

// The tab positions in the form; moving a tab there means changing these values, as
// setLayerSetting, getLayerScale and updateColourSwatches depend on them.
enum Tab
{
	TabRGB = 0,
	TabBlackbody = 1,
	TabXYZ = 2
};

void setUpField(RealControl* field, double minimum, double maximum, double step, double value)
{
	// The maximum first: the new control's range is 0..1, and a temperature minimum of 1000
	// would otherwise lie above it.
	field->setMaximum(maximum);
	field->setMinimum(minimum);
	field->setSingleStep(step);
	field->setValue(value);
}

// The colour divided by its largest channel; black when that is (almost) zero.
Colour3f normalisedByLargest(const Colour3f& c)
{
	const float m = std::max(c.r, std::max(c.g, c.b));
	if(std::fabs(m) > 0.00001f)
		return Colour3f(c.r / m, c.g / m, c.b / m);
	return Colour3f(0.f);
}

} // namespace

LayerControl::LayerControl(QWidget* parent)
:	QWidget(parent)
{
	setupUi(this);

	for(RealControl* field : { redSpin, greenSpin, blueSpin, xSpin, ySpin, zSpin })
		setUpField(field, 0, 5, 0.1, 1);
	setUpField(blackBodyTempSpin, 1000, 10000, 1, 6500);
	// The gains' boxes take up to 100; their sliders cover the usual 0..10.
	for(RealControl* field : { rgbGainSpin, blackBodyGainSpin, xyzGainSpin })
	{
		setUpField(field, 0, 100, 0.1, 1);
		field->setSliderRange(0, 10, 100);
		field->setValue(1);
	}

	minimisedLayerColor->hide();

	connect(buttonRgbColor, SIGNAL(clicked(bool)), this, SLOT(onRGBButtonClicked()));
	for(RealControl* field : { redSpin, greenSpin, blueSpin, rgbGainSpin, xSpin, ySpin, zSpin, xyzGainSpin, blackBodyTempSpin, blackBodyGainSpin })
		connect(field, SIGNAL(valueChanged(double)), this, SLOT(onLayerChanged()));
	connect(minimizeButton, SIGNAL(clicked(bool)), this, SLOT(onMinimizeClicked()));
	connect(LayerGroup, SIGNAL(currentChanged(int)), this, SLOT(onLayerChanged()));
	// Signal to signal: enabling does not change a colour, so the swatches are not repainted.
	connect(enabled_checkbox, SIGNAL(stateChanged(int)), this, SIGNAL(layerChanged()));
	connect(rgbResetButton, SIGNAL(clicked()), this, SLOT(resetRGB()));
	connect(blackBodyResetButton, SIGNAL(clicked()), this, SLOT(resetBlackbody()));
	connect(xyzResetButton, SIGNAL(clicked()), this, SLOT(resetXYZ()));

	// The three resets set the starting values and paint the current tab's swatch; no owner can be
	// connected yet to receive their layerChanged.
	resetRGB();
	resetBlackbody();
	resetXYZ();
}

LayerControl::~LayerControl() {}

void LayerControl::setLayerSetting(const Veltra::LayerSetting& layer_setting)
{
	layer_name = layer_setting.name;
	minimizeButton->setText(QtUtils::toQString(layer_name.str()));
	enabled_checkbox->setChecked(layer_setting.enabled);

	const Veltra::LayerScale* scale = layer_setting.layer_scale.getPointer();
	// -1 matches no kind, so a setting without a scale leaves tab and fields as they were.
	const int kind = scale ? scale->getType() : -1;
	if(kind == Veltra::LayerScale::LayerScaleType_BlackBody)
	{
		const auto* s = static_cast<const Veltra::BlackBodyLayerScale*>(scale);
		// The tab comes first, so the repaints triggered by the fields below paint the swatch of
		// this kind.
		LayerGroup->setCurrentIndex(TabBlackbody);
		blackBodyTempSpin->setValue(s->temperature);
		blackBodyGainSpin->setValue(s->gain);
	}
	else if(kind == Veltra::LayerScale::LayerScaleType_RGB)
	{
		const auto* s = static_cast<const Veltra::RGBLayerScale*>(scale);
		LayerGroup->setCurrentIndex(TabRGB);
		redSpin->setValue(s->rgb[0]);
		greenSpin->setValue(s->rgb[1]);
		blueSpin->setValue(s->rgb[2]);
		rgbGainSpin->setValue(s->gain);
	}
	else if(kind == Veltra::LayerScale::LayerScaleType_XYZ)
	{
		const auto* s = static_cast<const Veltra::XYZLayerScale*>(scale);
		LayerGroup->setCurrentIndex(TabXYZ);
		xSpin->setValue(s->xyz[0]);
		ySpin->setValue(s->xyz[1]);
		zSpin->setValue(s->xyz[2]);
		xyzGainSpin->setValue(s->gain);
	}
	// Needed when tab and fields already held these values and no change signal ran a repaint.
	updateColourSwatches();
}

Veltra::LayerScaleRef LayerControl::getLayerScale() const
{
	// Each call builds a new object from the fields; later changes to it do not reach the row.
	switch(LayerGroup->currentIndex())
	{
	case TabRGB:
		return new Veltra::RGBLayerScale(redSpin->value(), greenSpin->value(), blueSpin->value(), rgbGainSpin->value());
	case TabBlackbody:
		return new Veltra::BlackBodyLayerScale(blackBodyTempSpin->value(), blackBodyGainSpin->value());
	default:
		return new Veltra::XYZLayerScale(xSpin->value(), ySpin->value(), zSpin->value(), xyzGainSpin->value());
	}
}

void LayerControl::updateColourSwatches()
{
	switch(LayerGroup->currentIndex())
	{
	case TabRGB:
	{
		// The hue only: neither gamma nor gain.
		const Colour3f c = normalisedByLargest(Colour3f((float)redSpin->value(), (float)greenSpin->value(), (float)blueSpin->value()));
		setSwatchColour(buttonRgbColor, c);
		setSwatchColour(minimisedLayerColor, c);
		break;
	}
	case TabBlackbody:
		setSwatchColour(minimisedLayerColor, blackbodySwatchColour());
		break;
	case TabXYZ:
	{
		// Scaled before the matrix, so XYZ (5, 5, 0) and (1, 1, 0) share a swatch; the result can
		// still pass 1 and is then clamped.
		const Colour3f c = xyzToDisplayRGB(normalisedByLargest(Colour3f((float)xSpin->value(), (float)ySpin->value(), (float)zSpin->value())));
		setSwatchColour(buttonXyzColor, c);
		setSwatchColour(minimisedLayerColor, c);
		break;
	}
	default:
		break;
	}
}

Colour3f LayerControl::blackbodySwatchColour()
{
	// Gain fixed at 1, so the swatch shows the temperature alone whatever the gain field holds.
	const Veltra::LayerSetting setting(Veltra::String(), new Veltra::BlackBodyLayerScale(blackBodyTempSpin->value(), 1.0), true);
	double xyz[3];
	getLayerGainXYZ(setting, xyz);
	const Colour3f c = xyzToDisplayRGB(Colour3f((float)xyz[0], (float)xyz[1], (float)xyz[2]));
	setSwatchColour(buttonBlackBodyColor, c);
	return c;
}

Colour3f LayerControl::xyzToDisplayRGB(const Colour3f& xyz)
{
	static const Matrix3f xyz_to_rgb = [] {
		const Matrix3f rgb_to_xyz(
			0.4124564f, 0.3575761f, 0.1804375f,
			0.2126729f, 0.7151522f, 0.072175f,
			0.0193339f, 0.119192f, 0.9503041f);
		Matrix3f inverse = Matrix3f::identity();
		rgb_to_xyz.invert(inverse); // never singular
		return inverse;
	}();
	float out[3];
	for(int i = 0; i < 3; ++i)
	{
		// The r, g and b members carry X, Y and Z here.
		const float linear = xyz_to_rgb.elem(i, 0) * xyz.r + xyz_to_rgb.elem(i, 1) * xyz.g + xyz_to_rgb.elem(i, 2) * xyz.b;
		out[i] = (float)std::pow((double)linear, 0.45454545454545);
	}
	return Colour3f(out[0], out[1], out[2]);
}

int LayerControl::swatchChannel(float c)
{
	const float v = c * 255.f;
	// Tested before the conversion, as turning NaN into an int is undefined. In range the fraction
	// is dropped: 0.5 * 255 = 127.5 gives 127.
	if(!(v > 0)) // also NaN, as from 0/0 at zero brightness
		return 0;
	if(v >= 255.f)
		return 255;
	return (int)v;
}

void LayerControl::setSwatchColour(QWidget* widget, const Colour3f& colour)
{
	widget->setStyleSheet(QString("border: 1px solid rgb(80, 80, 80); padding: 0px; background-color: rgb(%1, %2, %3);")
		.arg(swatchChannel(colour.r)).arg(swatchChannel(colour.g)).arg(swatchChannel(colour.b)));
}

void LayerControl::resetRGB()
{
	{
		// Blocks what the row emits, not what the fields emit: onLayerChanged still runs for each
		// changed field, but its layerChanged is dropped. The single emit after the block reports
		// them together, so the block must end before it.
		const QSignalBlocker blocker(this);
		rgbGainSpin->setValue(1);
		redSpin->setValue(1);
		greenSpin->setValue(1);
		blueSpin->setValue(1);
	}
	emit layerChanged();
	updateColourSwatches();
}

void LayerControl::resetBlackbody()
{
	{
		const QSignalBlocker blocker(this);
		blackBodyGainSpin->setValue(1);
		blackBodyTempSpin->setValue(6500);
	}
	emit layerChanged();
	updateColourSwatches();
}

void LayerControl::resetXYZ()
{
	{
		const QSignalBlocker blocker(this);
		xyzGainSpin->setValue(1);
		xSpin->setValue(1);
		ySpin->setValue(1);
		zSpin->setValue(1);
	}
	emit layerChanged();
	updateColourSwatches();
}

void LayerControl::onRGBButtonClicked()
{
	const float r = (float)redSpin->value(), g = (float)greenSpin->value(), b = (float)blueSpin->value();
	// The brightness is the largest channel: (0.5, 0.25, 0.1) opens the dialog on (255, 127, 51),
	// and picking (0, 255, 51) stores (0, 0.5, 0.1).
	const float m = std::max(r, std::max(g, b));
	// At zero brightness the hue is 0/0: the dialog opens on black.
	const QColor start(swatchChannel(r / m), swatchChannel(g / m), swatchChannel(b / m));
	const QColor picked = QColorDialog::getColor(start, this, tr("Pick Colour"));
	// A cancelled dialog returns an invalid colour, and the fields stay.
	if(!picked.isValid())
		return;
	// The picked hue at the previous brightness.
	redSpin->setValue((float)(picked.red() / 255.0 * m));
	greenSpin->setValue((float)(picked.green() / 255.0 * m));
	blueSpin->setValue((float)(picked.blue() / 255.0 * m));
	updateColourSwatches();
}

void LayerControl::onLayerChanged()
{
	emit layerChanged();
	updateColourSwatches();
}

void LayerControl::onMinimizeClicked()
{
	// The box has already switched when clicked arrives, so this reads the new state.
	const bool collapsed = minimizeButton->isChecked();
	layerFrame->setVisible(!collapsed);
	minimisedLayerColor->setVisible(collapsed);
}

void LayerControl::on_soloButton_clicked(bool)
{
	// The row passes itself, so one receiver can serve several rows.
	emit layerSoloChanged(this, soloButton->isChecked());
}
