/*
 * Drives the picker, and then its swatch alone, through real widget events and checks what they
 * show and report. PickerFixture holds a record, a shown picker and a list that grows by one entry
 * per valueChanged; a test calls setSpectrum() itself, so the state before it can be checked too.
 * After an edit, expectViewsAgree() recomputes the other views from the one edited and compares
 * the last report with the fields. SwatchFixture does the like for a bare swatch of fixed size.
 * Report counts matter as much as values, since they reveal slots that fire twice or set each
 * other off.
 */
#include "qt/controls/RgbColourPicker.h"

#include "qt/controls/ColourSwatchGraphicsView.h"
#include "qt/testsupport/GuiTestUtils.h"

#include <QApplication>
#include <QGraphicsItemGroup>
#include <QMouseEvent>
#include <QGraphicsScene>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// QTest's clicks take the point (0, 0) for "the centre of the widget".
void click(QWidget* widget, Qt::MouseButton button, QPoint pos)
{
	QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), button, button, Qt::NoModifier);
	// sendEvent() delivers at once, so the reports of a click are in the list when this function
	// returns.
	QApplication::sendEvent(widget, &press);
	QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(widget, &release);
}

// A flat copy of one signal's arguments, so that tests compare plain numbers and hold no spectrum.
struct Report
{
	double r, g, b, gamma, gain;
};

struct PickerFixture
{
	PickerFixture(double r, double g, double b, double gamma = 2.2, double gain = 1) : record(new UISpectrum())
	{
		record->rgb = new Veltra::RGBSpectrum(r, g, b, gamma);
		record->rgbGain = gain;
		// Shown before any setSpectrum(), so the layout has given the swatch its size by the time
		// its scene is made.
		picker.show();
		// The lambda keeps a pointer to this fixture, so a fixture must stay where it was built
		// and not be copied or moved.
		QObject::connect(&picker, &RgbColourPicker::valueChanged, [this](Veltra::RGBSpectrumRef rgb, double gain_) {
			reports.push_back({ rgb->rgb[0], rgb->rgb[1], rgb->rgb[2], rgb->gamma, gain_ });
		});
	}

	double r() const { return picker.rgb_r->value(); }
	double g() const { return picker.rgb_g->value(); }
	double b() const { return picker.rgb_b->value(); }
	double h() const { return picker.hsv_h->value(); }
	double s() const { return picker.hsv_s->value(); }
	double v() const { return picker.hsv_v->value(); }

	enum Source
	{
		RgbFields,
		HsvFields,
		Hex,
		Swatch
	};

	// The six fields, the hex digits, the button, the swatch and the last report all show one
	// colour, converted from the view the edit was made in. A click on the swatch leaves it as
	// it was drawn.
	void expectViewsAgree(Source source)
	{
		// A hex edit writes the RGB fields and derives HSV from them, so it is checked in the same
		// direction as an RGB edit.
		const bool from_rgb = source == RgbFields || source == Hex;
		const double tol = 1e-9;
		if(from_rgb)
		{
			const QColor c = QColor::fromRgbF(r(), g(), b());
			// Greys have hue -1 in QColor while the field shows 0. The explicit double lets
			// std::max take the int 0 beside a float or double hue.
			EXPECT_NEAR(std::max<double>(0, c.hsvHueF()), h(), tol);
			EXPECT_NEAR(c.hsvSaturationF(), s(), tol);
			EXPECT_NEAR(c.valueF(), v(), tol);
		}
		else
		{
			const QColor c = QColor::fromHsvF(h(), s(), v()).toRgb();
			EXPECT_NEAR(c.redF(), r(), tol);
			EXPECT_NEAR(c.greenF(), g(), tol);
			EXPECT_NEAR(c.blueF(), b(), tol);
		}
		EXPECT_EQ(QColor::fromRgbF(r(), g(), b()).name().toUpper(), picker.hexValue->text());
		// Repeats the button's truncation, while name() above rounds: 0.5 is 127 here and 80 in
		// hex, which is 128.
		const auto c8 = [](double c) { return std::to_string(std::clamp((int)((float)c * 255.f), 0, 255)); };
		EXPECT_EQ("QPushButton { border: 1px solid rgb(80, 80, 80); background-color: rgb(" + c8(r()) + ", " + c8(g()) + ", " + c8(b()) + "); }",
			picker.currentColourBtn->styleSheet().toStdString());

		ColourSwatchGraphicsView* swatch = picker.graphicsView;
		if(source != Swatch)
		{
			// Exact equality holds because the picker builds the swatch's colour from the same
			// three field values.
			EXPECT_EQ(QColor::fromHsvF(h(), s(), v()), swatch->colour);
			const int w = swatch->swatchWidth, sh = swatch->swatchHeight;
			EXPECT_EQ(QPointF(std::clamp((int)(swatch->colour.hsvHueF() * w), 0, w), std::clamp((int)(sh * (1 - swatch->colour.hsvSaturationF())), 0, sh)),
				swatch->marker->pos());
		}

		// A failed ASSERT leaves only this helper, which keeps back() off an empty list; the
		// calling test goes on. At least one edit must therefore come before the call.
		ASSERT_FALSE(reports.empty());
		const Report& last = reports.back();
		EXPECT_EQ(r(), last.r);
		EXPECT_EQ(g(), last.g);
		EXPECT_EQ(b(), last.b);
		EXPECT_EQ(picker.rgb_gamma->value(), last.gamma);
		EXPECT_EQ(picker.rgb_gain->value(), last.gain);
	}

	void typeHex(const QString& digits)
	{
		// Clearing and typing send an edit per key, but the picker ignores fewer than six digits,
		// so six digits make a single report, at the last key.
		picker.hexValue->selectAll();
		QTest::keyClick(picker.hexValue, Qt::Key_Backspace);
		QTest::keyClicks(picker.hexValue, digits);
	}

	// A click on the swatch at a swatch position.
	void clickSwatch(Qt::MouseButton button, QPointF at) { click(picker.graphicsView->viewport(), button, picker.graphicsView->mapFromScene(at)); }

	// The picker only reads the record, so it keeps its starting values through a test.
	UISpectrumRef record;
	RgbColourPicker picker;
	std::vector<Report> reports;
};

} // namespace

TEST(RgbColourPicker, ReportsNothingAndDrawsNoSwatchUntilTheSpectrumIsSet)
{
	PickerFixture f(0.2, 0.4, 0.6);
	EXPECT_EQ(QString("#000000"), f.picker.hexValue->text());
	EXPECT_EQ(QString(), f.picker.currentColourBtn->styleSheet());
	EXPECT_EQ(nullptr, f.picker.graphicsView->scene());
	EXPECT_EQ(1.0, f.picker.rgb_gain->value());
	EXPECT_EQ(1000000.0, f.picker.rgb_gain->realSpin->maximum());
	EXPECT_EQ(2.2, f.picker.rgb_gamma->value());
	// Before setSpectrum() no slot is connected, so these edits change their own field and go no
	// further.
	f.picker.rgb_r->setValue(0.1);
	f.picker.hsv_h->setValue(0.3);
	f.clickSwatch(Qt::LeftButton, QPointF(5, 5));
	EXPECT_TRUE(f.reports.empty());

	// Setting the spectrum shows it and reports nothing either.
	PickerFixture g(0.2, 0.4, 0.6, 1.8, 3.5);
	g.picker.setSpectrum(g.record);
	EXPECT_TRUE(g.reports.empty());
	EXPECT_EQ(0.2, g.r());
	EXPECT_EQ(0.4, g.g());
	EXPECT_EQ(0.6, g.b());
	EXPECT_EQ(1.8, g.picker.rgb_gamma->value());
	EXPECT_EQ(3.5, g.picker.rgb_gain->value());
	EXPECT_EQ(QColor::fromRgbF(0.2, 0.4, 0.6).name().toUpper(), g.picker.hexValue->text());
	EXPECT_EQ(QSize(158, 158), QSize(g.picker.graphicsView->swatchWidth, g.picker.graphicsView->swatchHeight));
	ASSERT_NE(nullptr, g.picker.graphicsView->scene());
	// The first edit after setting up shows that the connections are live, and it supplies the
	// report that expectViewsAgree() needs.
	g.picker.rgb_b->setValue(0.7);
	g.expectViewsAgree(PickerFixture::RgbFields);
}

TEST(RgbColourPicker, EveryViewFollowsAnEditInAnyOfThem)
{
	struct Colour
	{
		const char* name;
		double r, g, b;
	};
	// Black, grey and white have no hue, the primaries lie at the ends of the ranges, and the
	// others exercise rounding.
	const Colour colours[] = { { "black", 0, 0, 0 }, { "grey", 0.5, 0.5, 0.5 }, { "white", 1, 1, 1 }, { "red", 1, 0, 0 }, { "green", 0, 1, 0 },
		{ "blue", 0, 0, 1 }, { "azure", 0.2, 0.6, 0.9 }, { "brown", 0.75, 0.3, 0.1 }, { "pale violet", 0.85, 0.7, 0.95 } };
	for(const Colour& c : colours)
	{
		SCOPED_TRACE(c.name);
		const QColor target = QColor::fromRgbF(c.r, c.g, c.b);
		{
			SCOPED_TRACE("RGB fields");
			// The starting colour differs from each target in all three channels, so every
			// setValue() below is a real change and exactly three reports are due.
			PickerFixture f(0.3, 0.35, 0.4);
			f.picker.setSpectrum(f.record);
			f.picker.rgb_r->setValue(c.r);
			f.picker.rgb_g->setValue(c.g);
			f.picker.rgb_b->setValue(c.b);
			EXPECT_EQ(3u, f.reports.size());
			EXPECT_EQ(c.r, f.r());
			f.expectViewsAgree(PickerFixture::RgbFields);
		}
		{
			SCOPED_TRACE("HSV fields");
			PickerFixture f(0.3, 0.35, 0.4);
			f.picker.setSpectrum(f.record);
			f.picker.hsv_h->setValue(std::max<double>(0, target.hsvHueF()));
			f.picker.hsv_s->setValue(target.hsvSaturationF());
			f.picker.hsv_v->setValue(target.valueF());
			f.expectViewsAgree(PickerFixture::HsvFields);
			// QColor keeps 16 bits per component, steps of about 0.000015, and the colour is
			// converted twice here, so the match is looser than for the RGB fields.
			EXPECT_NEAR(c.r, f.r(), 1e-4);
			EXPECT_NEAR(c.g, f.g(), 1e-4);
			EXPECT_NEAR(c.b, f.b(), 1e-4);
		}
		{
			SCOPED_TRACE("hex");
			PickerFixture f(0.3, 0.35, 0.4);
			f.picker.setSpectrum(f.record);
			// The digits hold 8 bits per channel, so the fields are compared with the rounded
			// target: 0.5 becomes 80, and comes back as 128 / 255, about 0.502.
			const QString digits = target.name().mid(1).toUpper();
			f.typeHex(digits);
			EXPECT_EQ(1u, f.reports.size());
			// The fields keep 12 decimals.
			EXPECT_NEAR(target.red() / 255.0, f.r(), 1e-12);
			EXPECT_NEAR(target.green() / 255.0, f.g(), 1e-12);
			EXPECT_NEAR(target.blue() / 255.0, f.b(), 1e-12);
			// The text begins with # although only the digits were typed, and the slot did not
			// rewrite it.
			EXPECT_EQ("#" + digits, f.picker.hexValue->text());
			f.expectViewsAgree(PickerFixture::Hex);
		}
		{
			SCOPED_TRACE("swatch");
			// The swatch keeps the value of the colour and takes hue and saturation from the click.
			PickerFixture f(target.valueF(), 0, 0);
			f.picker.setSpectrum(f.record);
			const int w = f.picker.graphicsView->swatchWidth, h = f.picker.graphicsView->swatchHeight;
			// Whole pixels, because the marker stops on them. White has hue -1 and saturation 0,
			// so its click falls at the left end of the bottom edge.
			const QPointF at((int)(std::max<double>(0, target.hsvHueF()) * w), (int)(h * (1 - target.hsvSaturationF())));
			f.clickSwatch(Qt::LeftButton, at);
			EXPECT_EQ(1u, f.reports.size());
			// The expected colour comes from the clicked pixel and not from the target, as
			// truncating the position shifts hue and saturation a little.
			const QColor under_marker = QColor::fromHsvF(at.x() / w, 1 - at.y() / h, target.valueF(), 1.0);
			EXPECT_NEAR(under_marker.hsvHueF(), f.h(), 1e-9);
			EXPECT_NEAR(under_marker.hsvSaturationF(), f.s(), 1e-9);
			EXPECT_NEAR(target.valueF(), f.v(), 1e-9);
			EXPECT_EQ(at, f.picker.graphicsView->marker->pos());
			f.expectViewsAgree(PickerFixture::Swatch);
		}
	}
}

TEST(RgbColourPicker, PrimariesGreysAndRoundingOfTheButtonAndHexDigits)
{
	PickerFixture f(0.3, 0.3, 0.3);
	f.picker.setSpectrum(f.record);
	f.picker.rgb_r->setValue(1);
	f.picker.rgb_g->setValue(0);
	f.picker.rgb_b->setValue(0);
	EXPECT_EQ(0.0, f.h());
	EXPECT_EQ(1.0, f.s());
	EXPECT_EQ(1.0, f.v());
	EXPECT_EQ(QString("#FF0000"), f.picker.hexValue->text());
	EXPECT_TRUE(f.picker.currentColourBtn->styleSheet().contains("background-color: rgb(255, 0, 0)"));
	// Red has hue 0, the left edge, and full saturation, the top edge.
	EXPECT_EQ(QPointF(0, 0), f.picker.graphicsView->marker->pos());

	// 0.5 is 80 in hex (128) but 127 on the button.
	f.picker.rgb_r->setValue(0.5);
	f.picker.rgb_g->setValue(0.5);
	f.picker.rgb_b->setValue(0.5);
	EXPECT_EQ(0.0, f.h());
	EXPECT_EQ(0.0, f.s());
	EXPECT_NEAR(0.5, f.v(), 1e-4); // in QColor's 16 bits
	EXPECT_EQ(QString("#808080"), f.picker.hexValue->text());
	EXPECT_TRUE(f.picker.currentColourBtn->styleSheet().contains("background-color: rgb(127, 127, 127)"));
	// With no saturation the marker drops to the bottom edge, and the hue clamped to 0 keeps it at
	// the left.
	EXPECT_EQ(QPointF(0, 158), f.picker.graphicsView->marker->pos());

	f.typeHex("00FF00");
	EXPECT_EQ(0.0, f.r());
	EXPECT_EQ(1.0, f.g());
	EXPECT_EQ(0.0, f.b());

	// Fewer than six digits change nothing.
	const size_t reports = f.reports.size();
	// Typing starts from an emptied field, so every text on the way is also shorter than six
	// digits and the green set above stays.
	f.typeHex("12AB");
	EXPECT_EQ(reports, f.reports.size());
	EXPECT_EQ(1.0, f.g());
	EXPECT_EQ(0.0, f.r());
}

TEST(RgbColourPicker, GainAndGammaReportTheUnchangedColour)
{
	PickerFixture f(0.2, 0.6, 0.9, 2.2, 1);
	f.picker.setSpectrum(f.record);
	// Taken before the edits, to show at the end that neither gain nor gamma touches the colour
	// views.
	const QString hex = f.picker.hexValue->text();
	const double h = f.h();

	f.picker.rgb_gain->setValue(3.5);
	ASSERT_EQ(1u, f.reports.size());
	EXPECT_EQ(3.5, f.reports[0].gain);
	EXPECT_EQ(2.2, f.reports[0].gamma);
	// Exact, because a gain edit sends the RGB fields as they are, with no trip through QColor's
	// 16 bits.
	EXPECT_EQ(0.2, f.reports[0].r);
	EXPECT_EQ(0.6, f.reports[0].g);
	EXPECT_EQ(0.9, f.reports[0].b);

	f.picker.rgb_gamma->setValue(1.0);
	ASSERT_EQ(2u, f.reports.size());
	EXPECT_EQ(1.0, f.reports[1].gamma);
	// A report carries the current state of all the fields, so the gain set earlier comes along
	// with the new gamma.
	EXPECT_EQ(3.5, f.reports[1].gain);
	EXPECT_EQ(0.9, f.reports[1].b);
	EXPECT_EQ(hex, f.picker.hexValue->text());
	EXPECT_EQ(h, f.h());
	EXPECT_EQ(0.2, f.r());
}

TEST(RgbColourPicker, ASecondSpectrumChangesNothingAndAddsNoConnections)
{
	PickerFixture f(0.2, 0.6, 0.9);
	f.picker.setSpectrum(f.record);
	UISpectrumRef other = new UISpectrum();
	// Every number differs from the first record's, so any value taken over would show.
	other->rgb = new Veltra::RGBSpectrum(0.7, 0.1, 0.1, 1.0);
	other->rgbGain = 5;
	f.picker.setSpectrum(other);
	EXPECT_TRUE(f.reports.empty());
	EXPECT_EQ(0.2, f.r());
	EXPECT_EQ(1.0, f.picker.rgb_gain->value());

	// One edit per kind of view follows. A slot connected twice would raise the count by two at
	// its step.
	f.picker.rgb_r->setValue(0.25);
	EXPECT_EQ(1u, f.reports.size());
	f.picker.hsv_s->setValue(0.5);
	EXPECT_EQ(2u, f.reports.size());
	f.clickSwatch(Qt::LeftButton, QPointF(40, 40));
	EXPECT_EQ(3u, f.reports.size());
	f.typeHex("123456");
	EXPECT_EQ(4u, f.reports.size());
}


namespace
{

struct SwatchFixture
{
	SwatchFixture()
	{
		// The swatch drawn inside is expected to be 158 by 158, two pixels less each way, and the
		// positions below rest on that.
		swatch.setFixedSize(160, 160);
		swatch.show();
		QObject::connect(&swatch, &ColourSwatchGraphicsView::valueChanged, [this](QColor c) { reports.push_back(c); });
	}

	QPoint at(QPointF p) { return swatch.mapFromScene(p); }

	ColourSwatchGraphicsView swatch;
	std::vector<QColor> reports;
};

} // namespace

TEST(ColourSwatchGraphicsView, DrawsHueAcrossAndSaturationDownAtTheColoursValue)
{
	SwatchFixture f;
	f.swatch.setColour(QColor(Qt::red)); // no scene yet: ignored
	QTest::mouseClick(f.swatch.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
	EXPECT_TRUE(f.reports.empty());
	EXPECT_EQ(nullptr, f.swatch.scene());

	f.swatch.initScene();
	EXPECT_EQ(158, f.swatch.swatchWidth);
	EXPECT_EQ(158, f.swatch.swatchHeight);
	EXPECT_EQ(QRectF(0, 0, 158, 158), f.swatch.scene()->sceneRect());
	const QColor colour = QColor::fromHsvF(0.6, 0.25, 0.7);
	f.swatch.setColour(colour);
	// 0.6 * 158 is 94.8 and 158 * 0.75 is 118.5, so truncation puts the marker at (94, 118).
	EXPECT_EQ(QPointF((int)(0.6 * 158), (int)(158 * 0.75)), f.swatch.marker->pos());

	// The swatch is painted as the scene's background texture, one image pixel per scene unit, so
	// it can be read without a screenshot.
	const QImage image = f.swatch.scene()->backgroundBrush().textureImage();
	ASSERT_EQ(QSize(158, 158), image.size());
	for(const QPoint p : { QPoint(0, 0), QPoint(157, 0), QPoint(79, 79), QPoint(20, 140), QPoint(157, 157) })
	{
		// Puts the point into one number for the failure message: (20, 140) shows as 20140.
		SCOPED_TRACE(p.x() * 1000 + p.y());
		// Hue grows to the right and saturation falls downwards, all at the value 0.7 of the
		// colour last set.
		const QColor expected = QColor::fromHsvF(p.x() / 158.0, 1 - p.y() / 158.0, colour.valueF()).toRgb();
		const QColor got = image.pixelColor(p);
		EXPECT_EQ(expected.red(), got.red());
		EXPECT_EQ(expected.green(), got.green());
		EXPECT_EQ(expected.blue(), got.blue());
	}

	// An achromatic colour puts the marker at the left edge.
	f.swatch.setColour(QColor::fromRgbF(0.4, 0.4, 0.4));
	EXPECT_EQ(QPointF(0, 158), f.swatch.marker->pos());
}

TEST(ColourSwatchGraphicsView, TheLeftButtonMovesTheMarkerAndEveryPressReportsTheColourUnderIt)
{
	SwatchFixture f;
	f.swatch.initScene();
	f.swatch.setColour(QColor::fromHsvF(0.5, 0.5, 0.8));
	// Read back instead of worked out: QColor rounds a saturation of 0.5 to 16 bits, which can
	// move the truncated position by a pixel.
	const QPointF start = f.swatch.marker->pos();

	// Another button reports the colour at the unmoved marker.
	QTest::mouseClick(f.swatch.viewport(), Qt::RightButton, {}, f.at(QPointF(20, 30)));
	ASSERT_EQ(1u, f.reports.size());
	EXPECT_EQ(start, f.swatch.marker->pos());
	EXPECT_EQ(QColor::fromHsvF(start.x() / 158, 1 - start.y() / 158, 0.8, 1.0), f.reports[0]);

	// Only a press, since the button has to stay down for the drag that follows.
	QTest::mousePress(f.swatch.viewport(), Qt::LeftButton, {}, f.at(QPointF(20, 30)));
	ASSERT_EQ(2u, f.reports.size());
	EXPECT_EQ(QPointF(20, 30), f.swatch.marker->pos());
	EXPECT_EQ(QColor::fromHsvF(20 / 158.0, 1 - 30 / 158.0, 0.8, 1.0), f.reports[1]);

	// Dragging past the edge stops the marker at the edge.
	GuiTest::mouseMove(f.swatch.viewport(), f.at(QPointF(300, -50)), Qt::LeftButton);
	ASSERT_EQ(3u, f.reports.size());
	EXPECT_EQ(QPointF(158, 0), f.swatch.marker->pos());
	// The clamped corner (158, 0) stands for hue 158 / 158 and saturation 1 - 0 / 158, both 1.
	EXPECT_EQ(QColor::fromHsvF(1.0, 1.0, 0.8, 1.0), f.reports[2]);
	QTest::mouseRelease(f.swatch.viewport(), Qt::LeftButton, {}, f.at(QPointF(300, -50)));

	// Hovering reports nothing: it would snap the colour to the marker's pixel.
	GuiTest::mouseMove(f.swatch.viewport(), f.at(QPointF(60, 60)));
	// Still three, so the release above reported nothing either.
	EXPECT_EQ(3u, f.reports.size());
	EXPECT_EQ(QPointF(158, 0), f.swatch.marker->pos());
}

TEST(RgbColourPickerTable, TheMetaObjectTable)
{
	// Pins the names, argument types and access that Qt's meta-object exposes. Qt normalises const
	// QString& to QString in a signature, so the hex slot is listed that way, and the two
	// onHsvValueChanged overloads have an entry each.
	EXPECT_EQ(std::vector<std::string>({
		"sig public valueChanged(Veltra::RGBSpectrumRef,double)",
		"slot private onRgbValueChanged()",
		"slot private onRgbGainValueChanged()",
		"slot private onRgbGammaValueChanged()",
		"slot private onHsvValueChanged()",
		"slot private onHsvValueChanged(QColor)",
		"slot private onHexTextChanged(QString)" }),
		GuiTest::declaredMethods(RgbColourPicker::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({
		"sig public valueChanged(QColor)" }),
		GuiTest::declaredMethods(ColourSwatchGraphicsView::staticMetaObject));
}
