/*
 * Works a row by its fields, buttons and sliders and checks the scale it builds, the number of
 * layerChanged signals and the style sheets of its swatches. Swatches are mostly compared as exact
 * text, so the expected strings must follow setSwatchColour letter by letter. The XYZ expectation
 * is computed by separate arithmetic, while blackbody colours are compared by the order of their
 * channels. The colour dialog blocks inside the click that opens it, so its answer is queued
 * beforehand. Where a test needs real visibility or key presses, it shows the row first.
 */
#include "qt/controls/LayerControl.h"

#include "qt/controls/RealControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QColorDialog>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// The exact text that setSwatchColour writes for these three bytes; a change to one must be made
// in both.
std::string swatchText(int r, int g, int b)
{
	return "border: 1px solid rgb(80, 80, 80); padding: 0px; background-color: rgb(" + std::to_string(r) + ", " +
		std::to_string(g) + ", " + std::to_string(b) + ");";
}

std::string styleOf(const QWidget* w)
{
	return w->styleSheet().toStdString();
}

// The red, green and blue of a swatch, read back from its style sheet.
QColor swatchColour(const QWidget* w)
{
	const QString s = w->styleSheet();
	// The marker is 22 characters long, so the text behind it starts with the red number; anything
	// but three parts gives an invalid colour.
	const int at = s.indexOf("background-color: rgb(");
	const QStringList parts = s.mid(at + 22).remove(");").split(", ");
	return parts.size() == 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()) : QColor();
}

// The display colour of an XYZ colour worked out apart from the row: the published inverse of
// the sRGB matrix, in double precision.
std::string expectedXYZSwatch(double x, double y, double z)
{
	const double m = std::max(x, std::max(y, z));
	// The same cut-off as the row's, below which the colour counts as black instead of being
	// divided by nearly zero.
	if(std::fabs(m) > 0.00001)
	{
		x /= m;
		y /= m;
		z /= m;
	}
	else
		x = y = z = 0;
	const double inv[3][3] = { { 3.2404542, -1.5371385, -0.4985314 }, { -0.9692660, 1.8760108, 0.0415560 }, { 0.0556434, -0.2040259, 1.0572252 } };
	int c[3];
	for(int i = 0; i < 3; ++i)
	{
		const double linear = inv[i][0] * x + inv[i][1] * y + inv[i][2] * z;
		// A negative channel becomes 0 here directly, where the row gets a NaN that swatchChannel
		// turns into 0. For XYZ (1, 1, 1) green is 0.9483 linear, 0.976 after the power and 248.9
		// of 255, cut to 248.
		const double v = linear < 0 ? 0 : std::pow(linear, 1 / 2.2) * 255;
		c[i] = v >= 255 ? 255 : (int)v;
	}
	return swatchText(c[0], c[1], c[2]);
}

} // namespace

// methodOffset skips the inherited methods, so the list covers the row's own ones; signals are
// numbered before slots, in the order of declaration. The equal count also catches an added method
// that the loop would not reach.
TEST(LayerControl, SignalsAndSlotsStandInTheirOrder)
{
	const QMetaObject& mo = LayerControl::staticMetaObject;
	const std::vector<std::string> expected = { "layerChanged()", "layerSoloChanged(LayerControl*,bool)", "resetRGB()",
		"resetBlackbody()", "resetXYZ()", "onRGBButtonClicked()", "onLayerChanged()", "onMinimizeClicked()",
		"on_soloButton_clicked(bool)" };
	ASSERT_EQ((int)expected.size(), mo.methodCount() - mo.methodOffset());
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(expected[i], mo.method(mo.methodOffset() + (int)i).methodSignature().toStdString());
	EXPECT_EQ(QMetaMethod::Signal, mo.method(mo.methodOffset() + 1).methodType());
	EXPECT_EQ(QMetaMethod::Slot, mo.method(mo.methodOffset() + 2).methodType());
}

TEST(LayerControl, ANewRowOpensOnXYZWithItsDefaults)
{
	LayerControl row;
	EXPECT_EQ(2, row.LayerGroup->currentIndex());
	EXPECT_EQ(QString("XYZ"), row.LayerGroup->tabText(2));
	EXPECT_EQ(QTabWidget::South, row.LayerGroup->tabPosition());
	for(RealControl* f : { row.redSpin, row.greenSpin, row.blueSpin, row.rgbGainSpin, row.xSpin, row.ySpin, row.zSpin,
			row.xyzGainSpin, row.blackBodyGainSpin })
		EXPECT_EQ(1.0, f->value());
	EXPECT_EQ(6500.0, row.blackBodyTempSpin->value());
	EXPECT_EQ(1000.0, row.blackBodyTempSpin->realSpin->minimum());
	EXPECT_EQ(10000.0, row.blackBodyTempSpin->realSpin->maximum());
	EXPECT_EQ(5.0, row.redSpin->realSpin->maximum());
	EXPECT_TRUE(row.enabled_checkbox->isChecked());
	// isHidden asks about the widget's own flag; isVisible would be false for both widgets, as the
	// row is not shown.
	EXPECT_TRUE(row.minimisedLayerColor->isHidden());
	EXPECT_FALSE(row.layerFrame->isHidden());
	EXPECT_TRUE(row.layer_name.empty());
	EXPECT_EQ(expectedXYZSwatch(1, 1, 1), styleOf(row.buttonXyzColor));
	EXPECT_EQ(swatchText(255, 248, 244), styleOf(row.buttonXyzColor)); // by hand

	// The gains' boxes take up to 100, their sliders end at 10.
	for(RealControl* gain : { row.rgbGainSpin, row.blackBodyGainSpin, row.xyzGainSpin })
	{
		EXPECT_EQ(100.0, gain->realSpin->maximum());
		// The slider has 100 steps over 0 to 10, so gain 1 is position 10. A gain of 50 lies past
		// its end: the slider stops at 100 while the box keeps 50.
		EXPECT_EQ(10, gain->realSlider->value());
		gain->realSlider->setValue(100);
		EXPECT_DOUBLE_EQ(10.0, gain->value());
		gain->setValue(50);
		EXPECT_EQ(100, gain->realSlider->value());
		EXPECT_EQ(50.0, gain->value());
	}
}

// Shows random settings of each kind and reads them back with getLayerScale; exact equality is
// expected, since no value may be rounded on the way.
TEST(LayerControl, ASettingShownIsTheScaleBuilt)
{
	std::mt19937 rng(133);
	// Three decimals: what the boxes hold exactly.
	auto value = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 1000, hi * 1000)(rng) / 1000.0; };
	for(int round = 0; round < 20; ++round)
	{
		// kind runs over the values of the scale type enum, which the comparison with getType
		// below needs.
		for(int kind = 0; kind < 3; ++kind)
		{
			SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind));
			Veltra::LayerScaleRef scale;
			if(kind == Veltra::LayerScale::LayerScaleType_BlackBody)
				scale = new Veltra::BlackBodyLayerScale(value(1000, 10000), value(0, 100));
			else if(kind == Veltra::LayerScale::LayerScaleType_RGB)
				scale = new Veltra::RGBLayerScale(value(0, 5), value(0, 5), value(0, 5), value(0, 100));
			else
				scale = new Veltra::XYZLayerScale(value(0, 5), value(0, 5), value(0, 5), value(0, 100));
			const bool enabled = round % 2 == 0;
			// The name contains a two-byte UTF-8 letter, so a conversion byte by byte would show
			// up in the header text.
			const Veltra::LayerSetting setting("L\xC3\xA4yer " + std::to_string(round), scale, enabled);

			// A fresh row each time, so no value left from an earlier setting can hide a field
			// that was not filled.
			LayerControl row;
			row.setLayerSetting(setting);
			EXPECT_EQ(setting.name.str(), row.layer_name.str());
			EXPECT_EQ(QString::fromStdString(setting.name.str()), row.minimizeButton->text());
			EXPECT_EQ(enabled, row.enabled_checkbox->isChecked());

			const Veltra::LayerScaleRef got = row.getLayerScale();
			ASSERT_EQ(kind, got->getType());
			if(kind == Veltra::LayerScale::LayerScaleType_BlackBody)
			{
				const auto& a = static_cast<const Veltra::BlackBodyLayerScale&>(*scale);
				const auto& b = static_cast<const Veltra::BlackBodyLayerScale&>(*got);
				EXPECT_EQ(a.temperature, b.temperature);
				EXPECT_EQ(a.gain, b.gain);
			}
			else if(kind == Veltra::LayerScale::LayerScaleType_RGB)
			{
				const auto& a = static_cast<const Veltra::RGBLayerScale&>(*scale);
				const auto& b = static_cast<const Veltra::RGBLayerScale&>(*got);
				for(int i = 0; i < 3; ++i)
					EXPECT_EQ(a.rgb[i], b.rgb[i]);
				EXPECT_EQ(a.gain, b.gain);
			}
			else
			{
				const auto& a = static_cast<const Veltra::XYZLayerScale&>(*scale);
				const auto& b = static_cast<const Veltra::XYZLayerScale&>(*got);
				for(int i = 0; i < 3; ++i)
					EXPECT_EQ(a.xyz[i], b.xyz[i]);
				EXPECT_EQ(a.gain, b.gain);
			}
		}
	}
}

TEST(LayerControl, TheCurrentTabChoosesTheKind)
{
	LayerControl row;
	row.setLayerSetting(Veltra::LayerSetting("a", new Veltra::RGBLayerScale(2, 1, 0.5, 3), true));
	EXPECT_EQ(Veltra::LayerScale::LayerScaleType_RGB, row.getLayerScale()->getType());

	// Made after the first setting is shown, whose own signals are not to be counted.
	QSignalSpy changed(&row, &LayerControl::layerChanged);
	row.LayerGroup->setCurrentIndex(1);
	EXPECT_EQ(1, changed.count());
	const Veltra::LayerScaleRef bb = row.getLayerScale();
	ASSERT_EQ(Veltra::LayerScale::LayerScaleType_BlackBody, bb->getType());
	EXPECT_EQ(6500.0, static_cast<const Veltra::BlackBodyLayerScale&>(*bb).temperature);
	row.LayerGroup->setCurrentIndex(2);
	EXPECT_EQ(Veltra::LayerScale::LayerScaleType_XYZ, row.getLayerScale()->getType());
	row.LayerGroup->setCurrentIndex(0);
	const Veltra::LayerScaleRef rgb = row.getLayerScale();
	EXPECT_EQ(3.0, static_cast<const Veltra::RGBLayerScale&>(*rgb).gain); // the fields kept their values
	EXPECT_EQ(3, changed.count());

	// A setting without a scale changes neither tab nor fields.
	row.setLayerSetting(Veltra::LayerSetting("b", Veltra::LayerScaleRef(), false));
	EXPECT_EQ(0, row.LayerGroup->currentIndex());
	EXPECT_EQ(2.0, row.redSpin->value());
	EXPECT_EQ(QString("b"), row.minimizeButton->text());
}

// One user action must give one layerChanged, however many fields it changes. Field edits go
// through onLayerChanged, resets through the blocker and the enabled box straight from signal to
// signal.
TEST(LayerControl, EachEditResetAndEnabledChangeEmitsOnce)
{
	LayerControl row;
	row.show();
	const std::vector<RealControl*> fields = { row.redSpin, row.greenSpin, row.blueSpin, row.rgbGainSpin, row.xSpin, row.ySpin,
		row.zSpin, row.xyzGainSpin, row.blackBodyTempSpin, row.blackBodyGainSpin };
	for(RealControl* f : fields)
	{
		SCOPED_TRACE(f->objectName().toStdString());
		QSignalSpy changed(&row, &LayerControl::layerChanged);
		const double before = f->value();
		QTest::keyClick(f->realSpin, Qt::Key_Up);
		EXPECT_GT(f->value(), before);
		EXPECT_EQ(1, changed.count());
		const double stepped = f->value();
		QTest::keyClick(f->realSlider, Qt::Key_Right);
		EXPECT_NE(stepped, f->value());
		EXPECT_EQ(2, changed.count());
	}

	// A reset button with the fields it must bring back to 1; the temperature returns to 6500 and
	// is checked after the loop.
	struct Reset
	{
		QPushButton* button;
		std::vector<RealControl*> fields;
	};
	const Reset resets[] = {
		{ row.rgbResetButton, { row.redSpin, row.greenSpin, row.blueSpin, row.rgbGainSpin } },
		{ row.blackBodyResetButton, { row.blackBodyGainSpin } },
		{ row.xyzResetButton, { row.xSpin, row.ySpin, row.zSpin, row.xyzGainSpin } },
	};
	for(const Reset& r : resets)
	{
		SCOPED_TRACE(r.button->objectName().toStdString());
		const int tab = row.LayerGroup->currentIndex();
		QSignalSpy changed(&row, &LayerControl::layerChanged);
		QTest::mouseClick(r.button, Qt::LeftButton);
		// Four fields change in the RGB and XYZ resets, yet the blocked signals leave the one
		// emitted at the end.
		EXPECT_EQ(1, changed.count());
		for(RealControl* f : r.fields)
			EXPECT_EQ(1.0, f->value());
		EXPECT_EQ(tab, row.LayerGroup->currentIndex()); // a reset keeps the tab
	}
	EXPECT_EQ(6500.0, row.blackBodyTempSpin->value());

	// The enabled box reports without repainting the swatches.
	row.buttonXyzColor->setStyleSheet("marker");
	row.minimisedLayerColor->setStyleSheet("marker");
	QSignalSpy changed(&row, &LayerControl::layerChanged);
	QTest::mouseClick(row.enabled_checkbox, Qt::LeftButton);
	EXPECT_FALSE(row.enabled_checkbox->isChecked());
	EXPECT_EQ(1, changed.count());
	EXPECT_EQ("marker", styleOf(row.buttonXyzColor));
	EXPECT_EQ("marker", styleOf(row.minimisedLayerColor));
}

TEST(LayerControl, SwatchesShowTheColourByTheirStyleSheet)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case
	{
		Colour3f colour;
		int r, g, b;
	};
	// The fraction is cut, not rounded: 0.25 * 255 = 63.75 gives 63 and 0.999 * 255 = 254.7 gives
	// 254. Values past 1 stop at 255, and NaN and negative ones give 0.
	const Case cases[] = {
		{ Colour3f(0.5f, 0.25f, 1.0f), 127, 63, 255 },
		{ Colour3f(0.f, 0.f, 0.f), 0, 0, 0 },
		{ Colour3f(1.5f, 2.f, 300.f), 255, 255, 255 },
		{ Colour3f(nan, -0.3f, 0.999f), 0, 0, 254 },
	};
	for(const Case& c : cases)
	{
		QWidget w;
		LayerControl::setSwatchColour(&w, c.colour);
		EXPECT_EQ(swatchText(c.r, c.g, c.b), styleOf(&w));
	}

	LayerControl row;
	row.LayerGroup->setCurrentIndex(0);
	struct RGBCase
	{
		double r, g, b;
		std::string style;
	};
	// (0.2, 0.4, 0.1) divided by 0.4 is (0.5, 1, 0.25), hence 127, 255, 63.
	const RGBCase rgb_cases[] = {
		{ 2, 1, 0, swatchText(255, 127, 0) }, // the hue only: divided by the largest
		{ 0, 0, 0, swatchText(0, 0, 0) },
		{ 0.2, 0.4, 0.1, swatchText(127, 255, 63) },
	};
	for(const RGBCase& c : rgb_cases)
	{
		row.redSpin->setValue(c.r);
		row.greenSpin->setValue(c.g);
		row.blueSpin->setValue(c.b);
		row.rgbGainSpin->setValue(7); // the gain does not count
		EXPECT_EQ(c.style, styleOf(row.buttonRgbColor));
		EXPECT_EQ(c.style, styleOf(row.minimisedLayerColor));
	}

	row.LayerGroup->setCurrentIndex(2);
	// (5, 5, 0) checks the division by the largest channel, and (0, 0, 0) the cut-off that avoids
	// dividing by zero.
	const double xyz_cases[][3] = {
		{ 1, 1, 1 },
		{ 0.9505, 1, 1.089 }, // D65 white
		{ 0, 0, 0 },
		{ 0, 1, 0 }, // red and blue below zero: shown as 0
		{ 0.4, 0.2, 2 },
		{ 5, 5, 0 },
	};
	for(const auto& c : xyz_cases)
	{
		row.xSpin->setValue(c[0]);
		row.ySpin->setValue(c[1]);
		row.zSpin->setValue(c[2]);
		EXPECT_EQ(expectedXYZSwatch(c[0], c[1], c[2]), styleOf(row.buttonXyzColor)) << c[0] << " " << c[1] << " " << c[2];
		EXPECT_EQ(styleOf(row.buttonXyzColor), styleOf(row.minimisedLayerColor));
	}
	// Guards the expectation itself: green is 1.876 linear and clamps to 255, the other two are
	// negative.
	EXPECT_EQ(swatchText(0, 255, 0), expectedXYZSwatch(0, 1, 0));

	// Asked of the colour itself, since a swatch shows NaN and 0 alike.
	const Colour3f negative = LayerControl::xyzToDisplayRGB(Colour3f(0, 1, 0));
	EXPECT_TRUE(std::isnan(negative.r));
	EXPECT_TRUE(std::isnan(negative.b));
}

// Compares red with blue rather than with exact values, which come from the blackbody computation
// outside the row.
TEST(LayerControl, BlackbodySwatchesRunFromRedToBlue)
{
	LayerControl row;
	row.LayerGroup->setCurrentIndex(1);
	row.blackBodyTempSpin->setValue(2000);
	const QColor warm = swatchColour(row.buttonBlackBodyColor);
	EXPECT_EQ(warm, swatchColour(row.minimisedLayerColor));
	EXPECT_GT(warm.red(), warm.blue());
	// The returned colour is not clamped, so the order of the channels is checked without the
	// limit of 255 as well.
	const Colour3f warm_c = row.blackbodySwatchColour();
	EXPECT_GT(warm_c.r, warm_c.b);

	row.blackBodyTempSpin->setValue(10000);
	const QColor cold = swatchColour(row.buttonBlackBodyColor);
	EXPECT_GT(cold.blue(), cold.red());
	const Colour3f cold_c = row.blackbodySwatchColour();
	EXPECT_GT(cold_c.b, cold_c.r);
}

// The dialog sees the hue at full brightness, and the pick is scaled back to the old largest
// channel, 0.5 here.
TEST(LayerControl, ThePickerKeepsTheBrightness)
{
	LayerControl row;
	row.LayerGroup->setCurrentIndex(0);
	row.redSpin->setValue(0.5);
	row.greenSpin->setValue(0.25);
	row.blueSpin->setValue(0.1);

	std::vector<std::string> order;
	// Records which field changes when, to pin the order red, green, blue.
	for(RealControl* f : { row.redSpin, row.greenSpin, row.blueSpin })
		QObject::connect(f, &RealControl::valueChanged, [&order, f] { order.push_back(f->objectName().toStdString()); });
	QSignalSpy changed(&row, &LayerControl::layerChanged);

	GuiTest::ModalBoxAnswerer answerer({}, GuiTest::ModalBoxAnswerer::NextBoxOnly);
	QColor opened_on;
	// Must be queued before the click: getColor runs its own event loop, and mouseClick returns
	// after the dialog has closed.
	answerer.answerNext([&](QWidget* box) {
		QColorDialog* dialog = qobject_cast<QColorDialog*>(box);
		ASSERT_NE(nullptr, dialog);
		opened_on = dialog->currentColor();
		dialog->setCurrentColor(QColor(0, 255, 51));
		dialog->accept();
	});
	QTest::mouseClick(row.buttonRgbColor, Qt::LeftButton);
	ASSERT_EQ(1u, answerer.boxes().size());
	EXPECT_EQ(QString("Pick Colour"), answerer.boxes()[0].title);
	EXPECT_EQ(QColor(255, 127, 51), opened_on); // (0.5, 0.25, 0.1) / 0.5
	EXPECT_EQ(0.0, row.redSpin->value());
	EXPECT_EQ((double)(float)0.5, row.greenSpin->value());
	EXPECT_NEAR((double)(float)(51 / 255.0 * 0.5f), row.blueSpin->value(), 1e-12); // the box keeps 12 decimals
	EXPECT_EQ((std::vector<std::string>{ "redSpin", "greenSpin", "blueSpin" }), order);
	// Blue counts too: 51 / 255 * 0.5 passes through float and becomes 0.10000000149, which
	// differs from 0.1 at 12 decimals.
	EXPECT_EQ(3, changed.count());
	EXPECT_EQ(swatchText(0, 255, 51), styleOf(row.buttonRgbColor));

	// Cancelled: nothing changes.
	changed.clear();
	answerer.answerNext(); // a dialog not accepted is rejected
	QTest::mouseClick(row.buttonRgbColor, Qt::LeftButton);
	ASSERT_EQ(2u, answerer.boxes().size());
	EXPECT_EQ(0, changed.count());
	EXPECT_EQ((double)(float)0.5, row.greenSpin->value());

	// At zero brightness the dialog opens on black and the fields stay zero.
	for(RealControl* f : { row.redSpin, row.greenSpin, row.blueSpin })
		f->setValue(0);
	answerer.answerNext([&](QWidget* box) {
		QColorDialog* dialog = qobject_cast<QColorDialog*>(box);
		ASSERT_NE(nullptr, dialog);
		opened_on = dialog->currentColor();
		dialog->setCurrentColor(QColor(200, 100, 50));
		dialog->accept();
	});
	QTest::mouseClick(row.buttonRgbColor, Qt::LeftButton);
	ASSERT_EQ(3u, answerer.boxes().size());
	EXPECT_EQ(QColor(0, 0, 0), opened_on);
	// Each picked channel is multiplied by the old brightness, which is 0.
	for(RealControl* f : { row.redSpin, row.greenSpin, row.blueSpin })
		EXPECT_EQ(0.0, f->value());
}

TEST(LayerControl, SoloClicksReportTheRowAndItsState)
{
	LayerControl row;
	QSignalSpy solo(&row, &LayerControl::layerSoloChanged);
	// The button keeps its state between clicks, so the first reports true and the second false.
	QTest::mouseClick(row.soloButton, Qt::LeftButton);
	QTest::mouseClick(row.soloButton, Qt::LeftButton);
	ASSERT_EQ(2, solo.count());
	EXPECT_EQ(&row, solo[0][0].value<LayerControl*>());
	EXPECT_TRUE(solo[0][1].toBool());
	EXPECT_EQ(&row, solo[1][0].value<LayerControl*>());
	EXPECT_FALSE(solo[1][1].toBool());
	EXPECT_EQ(QString("LayerControl*"), QString(QMetaType::typeName(qMetaTypeId<LayerControl*>())));
}

TEST(LayerControl, ACollapsedRowShowsItsSwatchInTheHeader)
{
	LayerControl row;
	row.show();
	// On the box itself: the check box spans the header, its text does not.
	const QPoint on_box(6, row.minimizeButton->height() / 2);
	QTest::mouseClick(row.minimizeButton, Qt::LeftButton, Qt::NoModifier, on_box);
	// Stops here if the click missed the box, since the visibility checks would then say nothing.
	ASSERT_TRUE(row.minimizeButton->isChecked());
	EXPECT_FALSE(row.layerFrame->isVisible());
	EXPECT_TRUE(row.minimisedLayerColor->isVisible());
	QTest::mouseClick(row.minimizeButton, Qt::LeftButton, Qt::NoModifier, on_box);
	EXPECT_TRUE(row.layerFrame->isVisible());
	EXPECT_FALSE(row.minimisedLayerColor->isVisible());
}
