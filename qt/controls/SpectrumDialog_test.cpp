/*
 * Runs the real dialog against a record and checks what the record holds and how often
 * spectrumChanged fires. Tests that edit a record build a DialogFixture, which counts the reports;
 * its recordNumbers() lists the whole record, so that a write to a wrong field shows up as well as
 * a missing one. Conversions are checked against the renderer's own value at each wavelength, and
 * typed input goes through simulated keys. The geometry test works on the same stored settings as
 * the dialog itself and removes its key again.
 */
#include "qt/controls/SpectrumDialog.h"

#include "render/spectral/Spectrum.h"
#include "sdk/ValueBounds.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGraphicsTextItem>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

typedef Veltra::Spectrum SDKSpectrum;

namespace
{

// Has to match the key in the dialog's own source, where the constant is local to that file.
const char* const geometry_key = "spectrumeditor/geometry";

// Opens the same store as the dialog, so a key written by a test stays behind for the next run
// unless it is removed.
QSettings settings()
{
	return QSettings("Brusk Technologies", "Veltra Renderer");
}

struct DialogFixture
{
	DialogFixture() : record(new UISpectrum())
	{
		QObject::connect(&dialog, &SpectrumDialog::spectrumChanged, [this] { ++changes; });
	}

	// Every number of the record, to see what an action wrote.
	std::vector<double> recordNumbers() const
	{
		const UISpectrum& r = *record;
		// The order matters to EachFieldWritesItsOwnRecordField, which refers to entries by
		// position: kind is 0, the black body 1 and 2, the peak 3 to 6, the colour with gamma and
		// gain 7 to 11, the uniform value 12. Every part is followed without a check, so none of
		// them may be null.
		std::vector<double> n = { (double)r.kind, r.blackBody->temperature, r.blackBody->gain, r.peak->peak_min, r.peak->peak_width, r.peak->peak_value,
			r.peak->base_value, r.rgb->rgb[0], r.rgb->rgb[1], r.rgb->rgb[2], r.rgb->gamma, r.rgbGain, r.uniform->value, r.regular->start_wavelength,
			r.regular->end_wavelength };
		// The table comes last because its length varies and would shift whatever followed it.
		for(double v : r.regular->values)
			n.push_back(v);
		return n;
	}

	UISpectrumRef record;
	SpectrumDialog dialog;
	int changes = 0;
};

} // namespace

TEST(SpectrumDialog, HasATabPerKindInOrderWithItsIcon)
{
	SpectrumDialog dialog;
	const std::vector<std::pair<QWidget*, QString>> tabs = { { dialog.rgbTab, "RGB" }, { dialog.blackbodyTab, "Blackbody" }, { dialog.uniformTab, "Uniform" },
		{ dialog.peakTab, "Peak" }, { dialog.tabulatedTab, "Tabulated" } };
	ASSERT_EQ((int)tabs.size(), dialog.spectrumTabWidget->count());
	for(int i = 0; i < (int)tabs.size(); ++i)
	{
		EXPECT_EQ(tabs[i].first, dialog.spectrumTabWidget->widget(i));
		EXPECT_EQ(tabs[i].second, dialog.spectrumTabWidget->tabText(i));
		// A missing icon resource gives a null pixmap, while the icon object alone would raise no
		// error.
		EXPECT_FALSE(dialog.spectrumTabWidget->tabIcon(i).pixmap(16, 16).isNull()) << "tab " << i;
	}
	EXPECT_EQ(0, dialog.spectrumTabWidget->currentIndex());
	EXPECT_EQ(QDialogButtonBox::Close, dialog.buttonBox->standardButtons());
	EXPECT_EQ(6500.0, dialog.spinBBTemp->value());
	EXPECT_EQ(1000000.0, dialog.spinBBTemp->realSpin->maximum());
	EXPECT_EQ(10000.0, dialog.spinBBTemp->maximum); // the slider's range
	EXPECT_EQ(900, dialog.spinBBTemp->realSlider->maximum());
	EXPECT_EQ(400.0, dialog.spinPeakMin->realSpin->minimum());
	EXPECT_EQ(1.0, dialog.spinBaseValue->value());
	EXPECT_EQ(0.1, dialog.spinUniformValue->realSpin->singleStep());
}

TEST(SpectrumDialog, OpensOnTheRecordsKindWithoutWritingOrReporting)
{
	const std::vector<std::pair<int, QString>> cases = { { SDKSpectrum::BlackBodySpectrumType, "Blackbody" }, { SDKSpectrum::PeakSpectrumType, "Peak" },
		{ SDKSpectrum::RGBSpectrumType, "RGB" }, { SDKSpectrum::RegularSpectrumType, "Tabulated" }, { SDKSpectrum::UniformSpectrumType, "Uniform" } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.first);
		// A new dialog starts on the RGB tab, so in the RGB case the tab does not change and the
		// slot runs only through setSpectrum's direct call.
		DialogFixture f;
		f.record->kind = c.first;
		f.record->blackBody->temperature = 3200;
		f.record->uniform->value = 0.25;
		f.record->peak->peak_width = 120;
		const std::vector<double> before = f.recordNumbers();
		f.dialog.setSpectrum(f.record);
		EXPECT_EQ(c.second, f.dialog.spectrumTabWidget->tabText(f.dialog.spectrumTabWidget->currentIndex()));
		EXPECT_EQ(0, f.changes);
		EXPECT_EQ(before, f.recordNumbers());
		EXPECT_EQ(3200.0, f.dialog.spinBBTemp->value());
		EXPECT_EQ(0.25, f.dialog.spinUniformValue->value());
		EXPECT_EQ(120.0, f.dialog.spinPeakWidth->value());
		EXPECT_EQ(0.8, f.dialog.rgbSwatch->rgb_r->value());
	}
}

// Opening the dialog used to write the values a field had to clamp into the record (with the
// report blocked), so the next unrelated edit of the material silently changed the scene.
TEST(SpectrumDialog, AValueAFieldClampsIsShownButWrittenOnlyByTheUsersEdit)
{
	DialogFixture f;
	f.record->kind = SDKSpectrum::PeakSpectrumType;
	// Below the field's 400, as the next value lies above its maximum, so both ends of the
	// clamping are tried.
	f.record->peak->peak_min = 380;
	f.record->peak->peak_value = 250000; // above the field's 100000
	f.dialog.setSpectrum(f.record);
	EXPECT_EQ(1, f.dialog.spectrumTabWidget->indexOf(f.dialog.blackbodyTab));
	EXPECT_EQ(f.dialog.peakTab, f.dialog.spectrumTabWidget->currentWidget());
	EXPECT_EQ(400.0, f.dialog.spinPeakMin->value());
	EXPECT_EQ(100000.0, f.dialog.spinPeakValue->value());
	EXPECT_EQ(380.0, f.record->peak->peak_min);
	EXPECT_EQ(250000.0, f.record->peak->peak_value);

	// An edit to one peak field must leave the clamped neighbours as stored, 380 and 250000,
	// though the fields show 400 and 100000.
	f.dialog.spinPeakWidth->setValue(150);
	EXPECT_EQ(1, f.changes);
	EXPECT_EQ(150.0, f.record->peak->peak_width);
	EXPECT_EQ(380.0, f.record->peak->peak_min);
	EXPECT_EQ(250000.0, f.record->peak->peak_value);

	f.dialog.spinPeakMin->setValue(420);
	EXPECT_EQ(2, f.changes);
	EXPECT_EQ(420.0, f.record->peak->peak_min);
}

// A temperature the scene reader refuses, typed as a user does, never reaches the record: the
// scene saved after it would not open again.
TEST(SpectrumDialog, ATypedTemperatureTheReaderRefusesIsNotTaken)
{
	for(const char* typed : { "0", "0.0", "-300" })
	{
		SCOPED_TRACE(typed);
		DialogFixture f;
		f.record->kind = SDKSpectrum::BlackBodySpectrumType;
		f.dialog.setSpectrum(f.record);
		f.dialog.show();
		QDoubleSpinBox* box = f.dialog.spinBBTemp->realSpin;
		box->setFocus();
		box->selectAll();
		// Keys go through the spin box's validation character by character, which setValue would
		// pass by. The text is selected first so that the typing replaces it.
		QTest::keyClicks(box, typed);
		QTest::keyClick(box, Qt::Key_Return);
		box->clearFocus();
		// The record and the box are checked apart, since a value passed on during typing would
		// reach the record even if the box corrected itself afterwards.
		EXPECT_TRUE(Veltra::Bounds::black_body_temperature.accepts(f.record->blackBody->temperature)) << f.record->blackBody->temperature;
		EXPECT_TRUE(Veltra::Bounds::black_body_temperature.accepts(box->value())) << box->value();
	}
	// The least value the box holds is one the reader takes.
	SpectrumDialog dialog;
	EXPECT_TRUE(Veltra::Bounds::black_body_temperature.accepts(dialog.spinBBTemp->realSpin->minimum()));
}

TEST(SpectrumDialog, EachTabSetsItsKindWithOneReport)
{
	DialogFixture f;
	// Starts on the tab that comes last in the list, so that each step is a real change; selecting
	// the current tab again would signal nothing.
	f.record->kind = SDKSpectrum::PeakSpectrumType;
	f.dialog.setSpectrum(f.record);
	const std::vector<std::pair<QWidget*, int>> tabs = { { f.dialog.rgbTab, SDKSpectrum::RGBSpectrumType },
		{ f.dialog.tabulatedTab, SDKSpectrum::RegularSpectrumType }, { f.dialog.blackbodyTab, SDKSpectrum::BlackBodySpectrumType },
		{ f.dialog.uniformTab, SDKSpectrum::UniformSpectrumType }, { f.dialog.peakTab, SDKSpectrum::PeakSpectrumType } };
	int expected_changes = 0;
	for(const auto& tab : tabs)
	{
		SCOPED_TRACE(tab.second);
		f.dialog.spectrumTabWidget->setCurrentWidget(tab.first);
		EXPECT_EQ(tab.second, f.record->kind);
		EXPECT_EQ(++expected_changes, f.changes);
	}
}

TEST(SpectrumDialog, EachFieldWritesItsOwnRecordField)
{
	struct Case
	{
		const char* name;
		std::function<RealControl*(SpectrumDialog&)> field;
		double value;
		size_t index; // in recordNumbers()
	};
	// The last number is the entry's position in recordNumbers(). Each value differs from the
	// starting one, as a field set to its present value signals no change.
	const Case cases[] = {
		{ "temperature", [](SpectrumDialog& d) { return d.spinBBTemp; }, 4100, 1 },
		{ "black-body gain", [](SpectrumDialog& d) { return d.spinBBGain; }, 12.5, 2 },
		{ "peak minimum", [](SpectrumDialog& d) { return d.spinPeakMin; }, 555, 3 },
		{ "peak width", [](SpectrumDialog& d) { return d.spinPeakWidth; }, 33, 4 },
		{ "peak value", [](SpectrumDialog& d) { return d.spinPeakValue; }, 7.5, 5 },
		{ "base value", [](SpectrumDialog& d) { return d.spinBaseValue; }, 0.125, 6 },
		{ "uniform value", [](SpectrumDialog& d) { return d.spinUniformValue; }, 3.25, 12 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DialogFixture f;
		f.dialog.setSpectrum(f.record);
		std::vector<double> expected = f.recordNumbers();
		expected[c.index] = c.value;
		c.field(f.dialog)->setValue(c.value);
		EXPECT_EQ(expected, f.recordNumbers());
		EXPECT_EQ(1, f.changes);

		// Without that kind's spectrum the field writes and reports nothing.
		DialogFixture g;
		// recordNumbers() cannot be used on g, as it follows these three pointers.
		g.record->blackBody = nullptr;
		g.record->peak = nullptr;
		g.record->uniform = nullptr;
		g.dialog.setSpectrum(g.record);
		c.field(g.dialog)->setValue(c.value);
		EXPECT_EQ(0, g.changes);
	}

	// Without a record nothing happens either.
	SpectrumDialog dialog;
	int changes = 0;
	QObject::connect(&dialog, &SpectrumDialog::spectrumChanged, [&] { ++changes; });
	dialog.spinBBTemp->setValue(2000);
	dialog.spectrumTabWidget->setCurrentWidget(dialog.peakTab);
	dialog.peakToTabulated->click();
	EXPECT_EQ(0, changes);
}

TEST(SpectrumDialog, AColourReportReplacesTheRecordsSpectrumAndGain)
{
	DialogFixture f;
	f.record->rgb = new Veltra::RGBSpectrum(0.2, 0.4, 0.6, 2.2);
	f.record->rgbGain = 2;
	// Kept for its address only; once the record takes a new colour the old object may be gone.
	const Veltra::RGBSpectrum* old_rgb = f.record->rgb.getPointer();
	f.dialog.setSpectrum(f.record);
	f.dialog.rgbSwatch->rgb_g->setValue(0.9);
	EXPECT_EQ(1, f.changes);
	EXPECT_NE(old_rgb, f.record->rgb.getPointer());
	// The new object must carry over the components and gamma that were not edited.
	EXPECT_EQ(0.2, f.record->rgb->rgb[0]);
	EXPECT_EQ(0.9, f.record->rgb->rgb[1]);
	EXPECT_EQ(0.6, f.record->rgb->rgb[2]);
	EXPECT_EQ(2.2, f.record->rgb->gamma);
	EXPECT_EQ(2.0, f.record->rgbGain);

	f.dialog.rgbSwatch->rgb_gain->setValue(0.75);
	EXPECT_EQ(2, f.changes);
	EXPECT_EQ(0.75, f.record->rgbGain);
	EXPECT_EQ(0.9, f.record->rgb->rgb[1]);

	// A second setSpectrum connects nothing twice.
	f.dialog.setSpectrum(f.record);
	// With doubled connections this edit would bring the count to 4 instead of 3.
	f.dialog.rgbSwatch->rgb_b->setValue(0.1);
	EXPECT_EQ(3, f.changes);
	f.dialog.regularSpectrumEditor->end_wavelength->setValue(720);
	EXPECT_EQ(4, f.changes);
}

TEST(SpectrumDialog, ConvertingAnyKindSamplesItFrom400To700nm)
{
	struct Case
	{
		const char* name;
		QWidget* (*tab)(SpectrumDialog&);
		QPushButton* (*button)(SpectrumDialog&);
		// Length of the table before the conversion, which the result keeps except that 0 and 1
		// become 2.
		size_t n;
	};
	const Case cases[] = {
		{ "RGB", [](SpectrumDialog& d) -> QWidget* { return d.rgbTab; }, [](SpectrumDialog& d) { return d.rgbToTabulated; }, 32 },
		{ "black body", [](SpectrumDialog& d) -> QWidget* { return d.blackbodyTab; }, [](SpectrumDialog& d) { return d.blackbodyToTabulated; }, 32 },
		{ "uniform", [](SpectrumDialog& d) -> QWidget* { return d.uniformTab; }, [](SpectrumDialog& d) { return d.uniformToTabulated; }, 7 },
		{ "peak", [](SpectrumDialog& d) -> QWidget* { return d.peakTab; }, [](SpectrumDialog& d) { return d.peakToTabulated; }, 61 },
		{ "RGB into two values", [](SpectrumDialog& d) -> QWidget* { return d.rgbTab; }, [](SpectrumDialog& d) { return d.rgbToTabulated; }, 2 },
		{ "peak into an empty table", [](SpectrumDialog& d) -> QWidget* { return d.peakTab; }, [](SpectrumDialog& d) { return d.peakToTabulated; }, 0 },
		{ "uniform into one value", [](SpectrumDialog& d) -> QWidget* { return d.uniformTab; }, [](SpectrumDialog& d) { return d.uniformToTabulated; }, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		DialogFixture f;
		f.record->rgb = new Veltra::RGBSpectrum(0.9, 0.5, 0.1, 2.2);
		f.record->rgbGain = 1.5;
		f.record->blackBody->temperature = 4500;
		f.record->blackBody->gain = 2;
		f.record->uniform->value = 0.375;
		f.record->peak->peak_min = 450;
		f.record->peak->peak_width = 80;
		f.record->peak->peak_value = 3;
		f.record->peak->base_value = 0.25;
		// Starts with another range and a constant 0.5, so leftovers of the old table would be
		// noticed.
		f.record->regular = new Veltra::RegularSpectrum(380e-9, 760e-9, Veltra::Vector<double>(c.n, 0.5));
		f.dialog.setSpectrum(f.record);
		f.dialog.spectrumTabWidget->setCurrentWidget(c.tab(f.dialog));
		// Whether selecting the tab reported anything depends on the tab shown before, so the
		// count starts afresh here.
		f.changes = 0;
		// What the renderer makes of the kind, taken before the conversion.
		const SpectrumRef render = convertSpectrum(*f.record->toSDK());

		c.button(f.dialog)->click();
		const size_t n = std::max<size_t>(2, c.n);
		ASSERT_EQ(n, f.record->regular->values.size());
		for(size_t i = 0; i < n; ++i)
		{
			// Both ends are included: 7 values give steps of 300 / 6 = 50, that is 400, 450 and so
			// on to 700, and 61 values steps of 5. The sum is done in double and narrowed once,
			// since the comparison below is exact.
			const float lambda = (float)(400.0 + 300.0 * (double)i / (double)(n - 1));
			EXPECT_EQ((double)render->value(lambda), f.record->regular->values[i]) << "value " << i << " at " << lambda << " nm";
		}
		// Written as the same product as in the dialog, because the literal 400e-9 could differ in
		// the last bit.
		EXPECT_EQ(1e-9 * 400, f.record->regular->start_wavelength);
		EXPECT_EQ(1e-9 * 700, f.record->regular->end_wavelength);
		EXPECT_EQ(SDKSpectrum::RegularSpectrumType, f.record->kind);
		EXPECT_EQ(f.dialog.tabulatedTab, f.dialog.spectrumTabWidget->currentWidget());
		EXPECT_EQ(400.0, f.dialog.regularSpectrumEditor->start_wavelength->value());
		EXPECT_EQ(700.0, f.dialog.regularSpectrumEditor->end_wavelength->value());
		EXPECT_EQ((int)n, f.dialog.regularSpectrumEditor->num_values->value());
		EXPECT_EQ(2, f.changes); // the tab, then the conversion
	}
}

TEST(SpectrumDialog, ConvertingAFreshRecordGivesTwoSamplesAndTheGraphFollows)
{
	DialogFixture f;
	f.record->rgb = new Veltra::RGBSpectrum(1, 1, 1, 1);
	f.record->rgbGain = 6.5;
	f.dialog.setSpectrum(f.record);
	f.dialog.rgbToTabulated->click();
	ASSERT_EQ(2u, f.record->regular->values.size());
	const RegularSpectrumGraphicsView* graph = f.dialog.regularSpectrumEditor->graphicsView;
	EXPECT_EQ(std::max(f.record->regular->values[0], f.record->regular->values[1]), graph->maximum);
	// The label shows the maximum rounded up, but at least 1: 6.2 would read 7, and 0.3 would read
	// 1.
	EXPECT_EQ(QString::number(std::max(1.0, std::ceil(graph->maximum))), graph->maxLabel->toPlainText());
	EXPECT_GT(graph->maximum, 1.0);
}

TEST(SpectrumDialog, OnlyACloseThroughTheWindowFrameStoresTheGeometry)
{
	// Left-over geometry from an earlier run would make the checks for a missing key fail.
	settings().remove(geometry_key);
	{
		SpectrumDialog dialog;
		dialog.show();
		// The Close button and Escape both end in reject(), which hides the dialog without the
		// close event that stores the geometry.
		dialog.buttonBox->button(QDialogButtonBox::Close)->click();
		EXPECT_FALSE(dialog.isVisible());
		EXPECT_EQ(QDialog::Rejected, dialog.result());
		EXPECT_FALSE(settings().contains(geometry_key));

		dialog.show();
		QTest::keyClick(&dialog, Qt::Key_Escape);
		EXPECT_FALSE(dialog.isVisible());
		EXPECT_FALSE(settings().contains(geometry_key));
	}
	{
		SpectrumDialog dialog;
		dialog.show();
		dialog.resize(800, 500);
		// Asserted, because the size compared at the end means something only if the window took
		// it here.
		ASSERT_EQ(QSize(800, 500), dialog.size());
		EXPECT_TRUE(dialog.close());
		EXPECT_FALSE(dialog.isVisible());
		EXPECT_TRUE(settings().contains(geometry_key));
	}
	// The next dialog opens at the stored size.
	SpectrumDialog dialog;
	EXPECT_EQ(QSize(800, 500), dialog.size());
	settings().remove(geometry_key);
}

TEST(SpectrumDialogTable, TheMetaObjectTable)
{
	// The on_ slots are joined to the widgets by name in setupUi, so a misspelt one compiles and
	// just stays unconnected; the last two are connected in code.
	EXPECT_EQ(std::vector<std::string>({ "sig public spectrumChanged()",
				  "slot private on_spectrumTabWidget_currentChanged(int)",
				  "slot private on_spinUniformValue_valueChanged(double)",
				  "slot private on_spinBBTemp_valueChanged(double)",
				  "slot private on_spinBBGain_valueChanged(double)",
				  "slot private on_spinPeakMin_valueChanged(double)",
				  "slot private on_spinPeakWidth_valueChanged(double)",
				  "slot private on_spinPeakValue_valueChanged(double)",
				  "slot private on_spinBaseValue_valueChanged(double)",
				  "slot private onRgbValueChanged(Veltra::RGBSpectrumRef,double)",
				  "slot private convertToRegularTabulatedSpectrum()" }),
		GuiTest::declaredMethods(SpectrumDialog::staticMetaObject));
}
