/*
 * Checks the spectrum editor and its graph by acting on real widgets and reading back the shared
 * spectrum object, the labels and the drawn items. Both fixtures count valueChanged, which
 * separates an edit that reports once from a display that reports nothing. The editor tests work
 * through the fields, the button or a slot called by name; the graph tests send mouse events at
 * scene points of a plot with a fixed pixel size. Fields and labels are in nanometres and the
 * spectrum in metres, hence the factors of 1e-9.
 */
#include "qt/controls/RegularSpectrumEditor.h"

#include "qt/testsupport/GuiTestUtils.h"
#include "render/spectral/CIEColourMatching1964.h"

#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Test failures show points and rectangles as numbers.
void PrintTo(const QPointF& p, std::ostream* os)
{
	*os << "(" << p.x() << ", " << p.y() << ")";
}

// googletest looks PrintTo up in the namespace of the printed type, which for Qt's classes is the
// global one, so these overloads stand outside the unnamed namespace.
void PrintTo(const QRectF& r, std::ostream* os)
{
	*os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}

namespace
{

Reference<Veltra::RegularSpectrum> makeSpectrum(double start_nm, double end_nm, std::vector<double> values)
{
	Veltra::Vector<double> v;
	for(double x : values)
		v.push_back(x);
	return new Veltra::RegularSpectrum(start_nm * 1e-9, end_nm * 1e-9, v);
}

// Returns a copy, so a result taken before an edit still holds the old values afterwards.
std::vector<double> valuesOf(const Veltra::RegularSpectrum& s)
{
	return std::vector<double>(s.values.begin(), s.values.end());
}

// Linear interpolation of the samples over [start_nm, end_nm], held at the ends.
double interpolate(const std::vector<double>& v, double start_nm, double end_nm, double lambda)
{
	// t counts in samples. For { 1, 3, 2, 5, 0.5 } over 380..720, 422.5 nm gives 42.5 / 340 * 4 =
	// 0.5, half-way from 1 to 3, so 2. The vector must not be empty and the range must have a
	// length.
	const double t = (lambda - start_nm) / (end_nm - start_nm) * (double)(v.size() - 1);
	if(t <= 0)
		return v.front();
	// Returning here keeps j + 1 inside the vector below.
	if(t >= (double)(v.size() - 1))
		return v.back();
	const size_t j = (size_t)t;
	return v[j] + (t - (double)j) * (v[j + 1] - v[j]);
}

struct EditorFixture
{
	// Connected before any spectrum is set, so reports made while one is being shown would be
	// counted too.
	EditorFixture() { QObject::connect(&editor, &RegularSpectrumEditor::valueChanged, [this] { ++changes; }); }

	void finishNumValues(int n)
	{
		editor.num_values->setValue(n);
		// Setting the number alone resamples nothing: the editor listens to editingFinished, which
		// the Enter key triggers.
		QTest::keyClick(editor.num_values, Qt::Key_Enter);
	}

	RegularSpectrumEditor editor;
	int changes = 0;
};

} // namespace

TEST(RegularSpectrumEditor, ShowsTheSpectrumWithoutReportingOrWritingIt)
{
	EditorFixture f;
	// A start above what the field accepts is shown clamped, and stays in the spectrum.
	Reference<Veltra::RegularSpectrum> s = makeSpectrum(450, 900, { 1, 2, 3 });
	f.editor.setSpectrum(s);
	EXPECT_EQ(0, f.changes);
	EXPECT_EQ(3, f.editor.num_values->value());
	EXPECT_EQ(400.0, f.editor.start_wavelength->value());
	EXPECT_EQ(900.0, f.editor.end_wavelength->value());
	// The field shows 400 for 450; had its valueChanged reached the editor, the clamped start
	// would have been written into the spectrum.
	EXPECT_EQ(450 * 1e-9, s->start_wavelength);
	EXPECT_EQ(900 * 1e-9, s->end_wavelength);
	EXPECT_EQ((std::vector<double>{ 1, 2, 3 }), valuesOf(*s));
	EXPECT_EQ(QString("3"), f.editor.graphicsView->maxLabel->toPlainText());

	// A second spectrum adds no second connection: one edit, one report.
	Reference<Veltra::RegularSpectrum> s2 = makeSpectrum(380, 720, { 0.5, 0.5 });
	// The first call has already connected the field slots, so here it is the signal blockers in
	// setSpectrum that keep filling the fields from counting as edits.
	f.editor.setSpectrum(s2);
	EXPECT_EQ(0, f.changes);
	f.editor.end_wavelength->setValue(750);
	EXPECT_EQ(1, f.changes);
	EXPECT_EQ(1e-9 * 750, s2->end_wavelength);
	EXPECT_EQ(900 * 1e-9, s->end_wavelength);
}

TEST(RegularSpectrumEditor, ResamplingReproducesTheLinearInterpolationAtTheNewPositions)
{
	struct Case
	{
		const char* name;
		double start_nm, end_nm;
		std::vector<double> values;
		double new_start_field, new_end_field; // 0: left alone
		int n;
	};
	const Case cases[] = {
		{ "more values", 380, 720, { 1, 3, 2, 5, 0.5 }, 0, 0, 9 },
		{ "fewer values", 380, 720, { 1, 3, 2, 5, 0.5 }, 0, 0, 3 },
		{ "same count", 380, 720, { 1, 3, 2, 5, 0.1 }, 0, 0, 5 },
		{ "odd count over a changed end", 400, 700, { 0, 4, 1, 1, 7, 2 }, 0, 810, 13 },
		{ "changed start and end", 400, 700, { 0, 4, 1, 1, 7, 2 }, 350.5, 1000, 4 },
		{ "two equal values to ten", 400, 700, { 0.8, 0.8 }, 0, 0, 10 },
		{ "a range the fields clamp", 450, 650, { 1, 2, 4 }, 0, 0, 6 },
		{ "one value counts as two", 400, 700, { 2.5 }, 0, 0, 4 },
		{ "no value counts as two zeros", 400, 700, {}, 0, 0, 3 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		EditorFixture f;
		Reference<Veltra::RegularSpectrum> s = makeSpectrum(c.start_nm, c.end_nm, c.values);
		f.editor.setSpectrum(s);
		if(c.new_start_field != 0)
			f.editor.start_wavelength->setValue(c.new_start_field);
		if(c.new_end_field != 0)
			f.editor.end_wavelength->setValue(c.new_end_field);
		// Changing the start or end field above reports as well; the count restarts so that it
		// covers the resampling alone.
		f.changes = 0;
		// Read from the spectrum and not from the fields: in the case 450..650 the start field
		// shows 400, but the samples must still span 450..650.
		const double start = s->start_wavelength * 1e9, end = s->end_wavelength * 1e9;
		std::vector<double> before = valuesOf(*s);
		// A single value stands for a constant curve and no values for a constant 0, so { 2.5 }
		// resampled to four gives 2.5 four times. interpolate also needs the padding, as it reads
		// the first element.
		if(before.size() < 2)
			before.assign(2, before.empty() ? 0.0 : before[0]);

		f.finishNumValues(c.n);
		EXPECT_EQ(1, f.changes);
		ASSERT_EQ((size_t)c.n, s->values.size());
		EXPECT_EQ(start, s->start_wavelength * 1e9);
		EXPECT_EQ(end, s->end_wavelength * 1e9);
		for(int i = 0; i < c.n; ++i)
		{
			// The new samples are evenly spaced and include both ends: three over 380..720 lie at
			// 380, 550 and 720, which for { 1, 3, 2, 5, 0.5 } gives 1, 2 and 0.5.
			const double expected = interpolate(before, start, end, start + (end - start) * i / (c.n - 1));
			EXPECT_NEAR(expected, s->values[i], 2e-6 * (1 + std::fabs(expected))) << "value " << i;
			// The samples pass through a vector of float, so each stored double survives a round
			// trip through float. This holds for an unchanged count too: 0.1 becomes the float
			// nearest to it.
			EXPECT_EQ(s->values[i], (double)(float)s->values[i]) << "value " << i << " is not single precision";
		}
	}

	// Ten values from two equal ones: all 0.8 in single precision.
	EditorFixture f;
	Reference<Veltra::RegularSpectrum> s = makeSpectrum(400, 700, { 0.8, 0.8 });
	f.editor.setSpectrum(s);
	f.finishNumValues(10);
	ASSERT_EQ(10u, s->values.size());
	for(size_t i = 0; i < 10; ++i)
		EXPECT_FLOAT_EQ(0.8f, (float)s->values[i]) << "value " << i;
}

TEST(RegularSpectrumEditor, ScalingMultipliesEveryValueAndRescalesTheGraph)
{
	EditorFixture f;
	Reference<Veltra::RegularSpectrum> s = makeSpectrum(400, 700, { 0.3, 0.9, 0.6 });
	f.editor.setSpectrum(s);
	EXPECT_EQ(QString("1"), f.editor.graphicsView->maxLabel->toPlainText());

	f.editor.scale->setValue(2.5);
	// The scale field edits nothing by itself; its value is read when the button is clicked.
	EXPECT_EQ(0, f.changes);
	f.editor.scaleButton->click();
	EXPECT_EQ(1, f.changes);
	EXPECT_EQ((std::vector<double>{ 0.3 * 2.5, 0.9 * 2.5, 0.6 * 2.5 }), valuesOf(*s));
	// The largest value is now 0.9 * 2.5 = 2.25, and the label shows its ceiling.
	EXPECT_EQ(QString("3"), f.editor.graphicsView->maxLabel->toPlainText());

	f.editor.scale->setValue(0);
	f.editor.scaleButton->click();
	EXPECT_EQ(2, f.changes);
	EXPECT_EQ(std::vector<double>(3, 0.0), valuesOf(*s));
	// For a maximum of 0 the label shows 1, not the ceiling 0.
	EXPECT_EQ(QString("1"), f.editor.graphicsView->maxLabel->toPlainText());
}

TEST(RegularSpectrumEditor, StartsNear400nmAreStoredExactlyOthersAsTyped)
{
	struct Case
	{
		double typed;
		double stored;
	};
	// 400.002 nm lies within the snapping tolerance (relative 1e-5); the field itself only
	// offers two decimals and nothing above 400, so the slot is called directly for those.
	const Case starts[] = { { 400, 4e-7 }, { 400.002, 4e-7 }, { 399.99, 1e-9 * 399.99 }, { 401, 1e-9 * 401 }, { 250, 1e-9 * 250 } };
	for(const Case& c : starts)
	{
		SCOPED_TRACE(c.typed);
		EditorFixture f;
		Reference<Veltra::RegularSpectrum> s = makeSpectrum(300, 700, { 1, 1 });
		f.editor.setSpectrum(s);
		// invokeMethod finds the private slot by its name at run time. Editor and caller share a
		// thread, so the slot has finished when the call returns.
		QMetaObject::invokeMethod(&f.editor, "onStartWlChanged", Q_ARG(double, c.typed));
		EXPECT_EQ(c.stored, s->start_wavelength);
		EXPECT_EQ(1, f.changes);
	}

	// Typed into the field: 400 is exactly 4e-7 m.
	EditorFixture f;
	Reference<Veltra::RegularSpectrum> s = makeSpectrum(300, 700, { 1, 1 });
	f.editor.setSpectrum(s);
	// The field held 300 until now; setting a value it already shows would emit nothing and leave
	// the start unwritten.
	f.editor.start_wavelength->setValue(400);
	EXPECT_EQ(4e-7, s->start_wavelength);
	EXPECT_EQ(QString("400"), f.editor.graphicsView->startLabel->toPlainText());

	// Ends are never snapped.
	for(const double typed : { 700.0, 700.004, 812.37 })
	{
		SCOPED_TRACE(typed);
		QMetaObject::invokeMethod(&f.editor, "onEndWlChanged", Q_ARG(double, typed));
		EXPECT_EQ(1e-9 * typed, s->end_wavelength);
	}
	EXPECT_EQ(QString("812.37"), f.editor.graphicsView->endLabel->toPlainText());
}


namespace
{

// A shown graph of known size: 302 x 242 gives a view of 300 x 240 and a plot of 260 x 200 pixels.
struct GraphFixture
{
	explicit GraphFixture(Reference<Veltra::RegularSpectrum> s) : spectrum(s)
	{
		// Size and visibility come before the spectrum, and the counter is connected last, so
		// nothing done during this set-up is counted.
		view.resize(302, 242);
		view.show();
		view.setSpectrum(spectrum);
		QObject::connect(&view, &RegularSpectrumGraphicsView::valueChanged, [this] { ++changes; });
	}

	// The viewport point of a scene point; the scene must map onto whole pixels.
	QPoint at(double x, double y)
	{
		// mapFromScene rounds to whole pixels. The trip back shows that nothing was lost;
		// otherwise a value set with the mouse would differ slightly from the one a test expects.
		const QPoint p = view.mapFromScene(QPointF(x, y));
		EXPECT_EQ(QPointF(x, y), view.mapToScene(p));
		return p;
	}

	Reference<Veltra::RegularSpectrum> spectrum;
	RegularSpectrumGraphicsView view;
	int changes = 0;
};

} // namespace

TEST(RegularSpectrumGraphicsView, LaysThePlotOutInTheViewAndLabelsIt)
{
	GraphFixture f(makeSpectrum(380, 720.5, std::vector<double>(32, 0.5)));
	EXPECT_EQ(260, f.view.plotWidth);
	EXPECT_EQ(200, f.view.plotHeight);
	// The scene's origin is the lower left corner of the plot and y grows downwards, so the plot
	// covers 0..260 by -200..0. A margin of 20 on each side makes 300 x 240.
	EXPECT_EQ(QRectF(-20, -220, 300, 240), f.view.scene()->sceneRect());
	EXPECT_EQ(QString("1"), f.view.maxLabel->toPlainText());
	EXPECT_EQ(QString("380"), f.view.startLabel->toPlainText());
	EXPECT_EQ(QString("720.5"), f.view.endLabel->toPlainText());
	EXPECT_EQ(QString("Wavelength (nm)"), f.view.axisTitle->toPlainText());
	EXPECT_EQ(QPointF(250, 0), f.view.endLabel->pos());
	EXPECT_EQ(QPointF(85, 0), f.view.axisTitle->pos());
	EXPECT_EQ(QPointF(-20, -220), f.view.maxLabel->pos());
	// The curve runs through every sample; a value of 0.5 lies half-way up the plot.
	const QPainterPath curve = f.view.curve->path();
	ASSERT_EQ(32, curve.elementCount());
	EXPECT_EQ(QPointF(0, -100), QPointF(curve.elementAt(0)));
	EXPECT_EQ(QPointF(260, -100), QPointF(curve.elementAt(31)));
	// Without a pointer over the graph the marker is parked at x = -400, left of the scene
	// rectangle.
	EXPECT_EQ(QRectF(-400, 0, 10, 10), f.view.hoverMarker->rect());

	// Fewer than two values are drawn as two equal values (0 when empty).
	GraphFixture one(makeSpectrum(400, 700, { 3.5 }));
	ASSERT_EQ(2, one.view.curve->path().elementCount());
	// The top is the ceiling of 3.5, so the point lies 3.5 / 4 * 200 = 175 above the axis.
	EXPECT_EQ(QPointF(260, -175), QPointF(one.view.curve->path().elementAt(1)));
	EXPECT_EQ(QString("4"), one.view.maxLabel->toPlainText());
	GraphFixture none(makeSpectrum(400, 700, {}));
	ASSERT_EQ(2, none.view.curve->path().elementCount());
	EXPECT_EQ(QPointF(260, 0), QPointF(none.view.curve->path().elementAt(1)));
	EXPECT_EQ(QString("1"), none.view.maxLabel->toPlainText());
}

TEST(RegularSpectrumGraphicsView, DraggingSetsTheNearestSampleUnderAFixedScaleUntilRelease)
{
	GraphFixture f(makeSpectrum(400, 700, std::vector<double>(32, 0.5)));
	const double w = f.view.plotWidth, h = f.view.plotHeight;

	// The middle of the plot is sample 16 (15.5 rounds up).
	QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, f.at(w / 2, -0.75 * h));
	// With a top of 1 the value equals the pointer's share of the plot height.
	EXPECT_EQ(0.75, f.spectrum->values[16]);
	EXPECT_EQ(0.5, f.spectrum->values[15]);
	EXPECT_EQ(0, f.changes);

	// Above the top: the value follows the pointer, the scale does not move during the drag.
	const double x20 = 20.0 / 31 * w;
	// Samples are 260 / 31, about 8.4 pixels, apart. Sample 20 lies at 167.7, so the pointer at
	// 171 is off its centre but still nearest to it (171 / 260 * 31 = 20.4).
	GuiTest::mouseMove(f.view.viewport(), f.at(std::round(x20) + 3, -3 * h), Qt::LeftButton);
	EXPECT_EQ(3.0, f.spectrum->values[20]);
	EXPECT_EQ(1.0, f.view.top());
	EXPECT_EQ(QString("1"), f.view.maxLabel->toPlainText());
	EXPECT_EQ(-3 * h, QPointF(f.view.curve->path().elementAt(20)).y());

	// Below the wavelength axis: 0.
	GuiTest::mouseMove(f.view.viewport(), f.at(40, 15), Qt::LeftButton);
	// 40 / 260 * 31 = 4.8, so the nearest sample is 5.
	EXPECT_EQ(0.0, f.spectrum->values[5]);
	EXPECT_EQ(0, f.changes);

	// Release: the scale becomes the ceiling of the maximum, with one report.
	f.spectrum->values[20] = 2.25; // a value between whole numbers
	QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, f.at(40, 15));
	EXPECT_EQ(1, f.changes);
	EXPECT_EQ(2.25, f.view.maximum);
	EXPECT_EQ(3.0, f.view.top());
	EXPECT_EQ(QString("3"), f.view.maxLabel->toPlainText());
	// Sample 16 still holds 0.75, but under the new top of 3 it is drawn 50 pixels high instead of
	// 150.
	EXPECT_EQ(-0.75 / 3 * h, QPointF(f.view.curve->path().elementAt(16)).y());

	// Beyond the ends of the plot the first and last samples take the value.
	QTest::mousePress(f.view.viewport(), Qt::LeftButton, {}, f.at(-15, -h / 2));
	// The second drag works under the scale set by the release: half the height is now 0.5 * 3 =
	// 1.5.
	EXPECT_EQ(1.5, f.spectrum->values[0]);
	GuiTest::mouseMove(f.view.viewport(), f.at(w + 15, -h), Qt::LeftButton);
	EXPECT_EQ(3.0, f.spectrum->values[31]);
	QTest::mouseRelease(f.view.viewport(), Qt::LeftButton, {}, f.at(w + 15, -h));
	EXPECT_EQ(2, f.changes);

	// Another button edits nothing.
	const std::vector<double> before = valuesOf(*f.spectrum);
	QTest::mousePress(f.view.viewport(), Qt::RightButton, {}, f.at(w / 2, -h));
	EXPECT_EQ(before, valuesOf(*f.spectrum));
	QTest::mouseRelease(f.view.viewport(), Qt::RightButton, {}, f.at(w / 2, -h));
}

TEST(RegularSpectrumGraphicsView, TheHoverMarkerCirclesTheNearestSampleAndHidesOnLeaving)
{
	GraphFixture f(makeSpectrum(400, 700, { 0, 1, 2, 3, 4 }));
	const double w = f.view.plotWidth, h = f.view.plotHeight;
	ASSERT_EQ(4.0, f.view.top());
	// Moves without a button reach the view.
	EXPECT_TRUE(f.view.viewport()->hasMouseTracking());
	// The pointer's height plays no part in a hover: at 10 pixels above the axis the marker still
	// goes to the sample's own value.
	GuiTest::mouseMove(f.view.viewport(), f.at(0.7 * w, -10));
	// Sample 3 of 5 (2.8 + 0.5 truncates to 3) at value 3 of a top of 4.
	EXPECT_EQ(QRectF(0.75 * w - 5, -0.75 * h - 5, 10, 10), f.view.hoverMarker->rect());
	EXPECT_EQ((std::vector<double>{ 0, 1, 2, 3, 4 }), valuesOf(*f.spectrum));
	EXPECT_EQ(0, f.changes);

	QEvent leave(QEvent::Leave);
	QApplication::sendEvent(&f.view, &leave);
	EXPECT_EQ(QRectF(-400, 0, 10, 10), f.view.hoverMarker->rect());
}

TEST(RegularSpectrumGraphicsView, EditingASpectrumOfFewerThanTwoValuesMakesItTwo)
{
	GraphFixture f(makeSpectrum(400, 700, { 0.25 }));
	const double w = f.view.plotWidth, h = f.view.plotHeight;
	// The lone 0.25 is doubled first, then the click at the right end sets the second value to
	// half of the top, 1.
	QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, f.at(w, -h / 2));
	EXPECT_EQ((std::vector<double>{ 0.25, 0.5 }), valuesOf(*f.spectrum));
	EXPECT_EQ(1, f.changes);

	GraphFixture empty(makeSpectrum(400, 700, {}));
	QTest::mouseClick(empty.view.viewport(), Qt::LeftButton, {}, empty.at(0, -h / 4));
	EXPECT_EQ((std::vector<double>{ 0.25, 0 }), valuesOf(*empty.spectrum));
}

TEST(RegularSpectrumGraphicsView, TheColourBandIsTheColourMatchingTableThroughTheMatrix)
{
	for(const auto& range : { std::pair<double, double>(400, 700), std::pair<double, double>(350, 750), std::pair<double, double>(120, 1500) })
	{
		SCOPED_TRACE(range.first);
		GraphFixture f(makeSpectrum(range.first, range.second, { 0, 0 }));
		const double x400 = f.view.wavelengthX(400), x700 = f.view.wavelengthX(700);
		EXPECT_NEAR((400 - range.first) / (range.second - range.first) * f.view.plotWidth, x400, 1e-9);
		const QImage band = f.view.colourBand->pixmap().toImage();
		// Both end columns count: over 400..700 the band runs from x = 0 to 260 and is 261 pixels
		// wide.
		const int w = (int)(x700 - x400 + 1);
		ASSERT_EQ(QSize(w, 1), band.size());
		EXPECT_EQ(QPointF(x400, 0), f.view.colourBand->offset());

		int coloured = 0;
		for(const int i : { 0, w / 5, w / 3, w / 2, 2 * w / 3, 4 * w / 5, w - 1 })
		{
			SCOPED_TRACE(i);
			// Dividing by w and not w - 1 leaves the last column just short of 700 nm: 400 + 300 *
			// 260 / 261 is about 698.9.
			const float lambda = 400.f + 300.f * (float)i / (float)w;
			// The row is the whole part of lambda - 390, without interpolation: 400 nm reads row
			// 10.
			const float* xyz = cieColourMatching1964Table[(int)(lambda - 390.f)];
			const double X = xyz[0], Y = xyz[1], Z = xyz[2];
			const double rgb[3] = { 3.1465213 * X - 1.6662115 * Y - 0.48017013 * Z, -0.9955167 * X + 1.9557128 * Y + 0.039769977 * Z,
				0.063587114 * X - 0.21456394 * Y + 1.1508416 * Z };
			const QColor pixel = band.pixelColor(i, 0);
			const int got[3] = { pixel.red(), pixel.green(), pixel.blue() };
			for(int k = 0; k < 3; ++k)
			{
				// Colours outside the displayable range are cut off per channel; the result is
				// compared linearly, with no gamma curve applied.
				const double c = std::clamp(rgb[k], 0.0, 1.0);
				EXPECT_NEAR(c * 255, got[k], 1.0) << "channel " << k;
				coloured += got[k] > 0;
			}
		}
		// Seven columns give 21 channels. Requiring more than 5 above zero keeps the comparison
		// from passing on black against black.
		EXPECT_GT(coloured, 5);
	}
}

TEST(RegularSpectrumGraphicsView, TheLimitLinesFallAt400And700nm)
{
	for(const auto& range : { std::pair<double, double>(350, 750), std::pair<double, double>(300, 1000) })
	{
		SCOPED_TRACE(range.first);
		GraphFixture f(makeSpectrum(range.first, range.second, { 0, 0 }));
		const QImage image = f.view.viewport()->grab().toImage();
		// A row half-way up the plot, clear of the curve, the dots and the band.
		const int row = f.at(0, -f.view.plotHeight / 2).y();
		std::vector<int> red_columns;
		for(int x = 0; x < image.width(); ++x)
		{
			const QColor c = image.pixelColor(x, row);
			// A line can fall between pixel columns: over 350..750, 400 nm lies at x = 32.5.
			// Thresholds accept a blended red, and the checks below allow one column either way.
			if(c.red() > 150 && c.green() < 110 && c.blue() < 110)
				red_columns.push_back(x);
		}
		const double x400 = f.view.mapFromScene(QPointF(f.view.wavelengthX(400), 0)).x();
		const double x700 = f.view.mapFromScene(QPointF(f.view.wavelengthX(700), 0)).x();
		ASSERT_FALSE(red_columns.empty());
		bool at400 = false, at700 = false;
		for(const int x : red_columns)
		{
			// This check rules out red anywhere else, while the two flags make sure that neither
			// line is absent.
			EXPECT_TRUE(std::fabs(x - x400) <= 1 || std::fabs(x - x700) <= 1) << "red at column " << x;
			at400 = at400 || std::fabs(x - x400) <= 1;
			at700 = at700 || std::fabs(x - x700) <= 1;
		}
		EXPECT_TRUE(at400);
		EXPECT_TRUE(at700);
	}
}

// Of the editor's slots, on_scaleButton_clicked has the form that setupUi connects by name. The
// other three do not, and setSpectrum connects them once the fields are filled; a name of the
// on_object_signal form could connect them earlier.
TEST(RegularSpectrumEditorTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public valueChanged()",
		"slot private on_scaleButton_clicked()",
		"slot private onStartWlChanged(double)",
		"slot private onEndWlChanged(double)",
		"slot private onNumValuesChanged()" }),
		GuiTest::declaredMethods(RegularSpectrumEditor::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({
		"sig public valueChanged()" }),
		GuiTest::declaredMethods(RegularSpectrumGraphicsView::staticMetaObject));
}
