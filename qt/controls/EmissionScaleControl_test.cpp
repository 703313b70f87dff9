/*
 * Checks that the emission control loads records silently and reports each user edit once, on the
 * very record it was given. The tests set the form's widgets or emit their signals directly, then
 * compare the record, the suffix and label texts and a count of reports. Light profiles are small
 * IES files written to a temporary folder, one with rated lumens, one with absolute photometry and
 * one cut short. The meta-object test pins the names and order of signals and slots.
 */
#include "qt/controls/EmissionScaleControl.h"

#include "qt/controls/FileSelectWidget.h"
#include "sdk/SceneNodeMaterial.h"
#include "core/TestUtils.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

using Veltra::EmissionScale;

// A type C profile with constant intensity over vertical angles 0..180.
std::string iesText(const std::string& lamps, const std::string& lumens, const std::string& multiplier)
{
	// The 3 and 1 after the multiplier count the vertical and horizontal angles, so they must
	// agree with the angle lines "0 90 180" and "0" and with the three intensities.
	return "IESNA:LM-63-2002\n[TEST] written by the test\nTILT=NONE\n" + lamps + " " + lumens + " " + multiplier +
		" 3 1 1 2 0.5 0.6 0.2\n1.0 1.0 120\n0 90 180\n0\n100 100 100\n";
}

std::string writeFile(const TestUtils::TempDir& dir, const std::string& name, const std::string& text)
{
	const std::string path = dir.file(name);
	// The temporary stream is destroyed at the end of this statement, which flushes and closes the
	// file before anyone reads it.
	std::ofstream(path) << text;
	return path;
}

QStringList itemTexts(const QComboBox* box)
{
	QStringList texts;
	for(int i = 0; i < box->count(); ++i)
		texts << box->itemText(i);
	return texts;
}

} // namespace

TEST(EmissionScaleControlTest, FormAndMeasureListsWithSuffixes)
{
	EmissionScaleControl control(nullptr);
	EXPECT_EQ("IES files (*.ies)", control.IESProfileFileSelectWidget->filter);
	EXPECT_EQ("EmissionScaleControl/lastIESSelectDir", control.IESProfileFileSelectWidget->settings_key);
	// The measure list is filled by setEmissionScale, so a new control has no row selected.
	EXPECT_EQ(-1, control.measureComboBox->currentIndex());

	Reference<Veltra::SceneNodeMaterial> material = new Veltra::SceneNodeMaterial();
	material->setName("Lamp glass");
	Veltra::EmissionScaleRef es = new EmissionScale(EmissionScale::Measure_LuminousIntensity, 42);
	es->material = material;
	int reports = 0;
	// Also checks that the reported record is the one handed in, not a copy.
	QObject::connect(&control, &EmissionScaleControl::emissionScaleChanged, [&](Veltra::EmissionScaleRef& r) { EXPECT_EQ(es.getPointer(), r.getPointer()); ++reports; });
	control.setEmissionScale(es, Veltra::IESProfileRef(), false);
	EXPECT_EQ(0, reports);
	EXPECT_EQ("Lamp glass", control.materialNameLabel->text());
	EXPECT_EQ(QStringList({ "None", "Luminous Flux", "Luminous Intensity", "Luminance", "Luminous Emittance" }), itemTexts(control.measureComboBox));
	EXPECT_EQ("Luminous Intensity", control.measureComboBox->currentText());
	EXPECT_EQ(" cd", control.valueSpinBox->suffix());
	EXPECT_EQ(42, control.valueSpinBox->value());

	// The number stays; only measure and suffix change.
	const struct { int index; int measure; const char* suffix; } cases[] = {
		{ 1, 0, " lm" }, { 3, 2, " nits" }, { 4, 3, " lux" }, { 0, 4, "" }, { 2, 1, " cd" } };
	// Rows and measure ids differ: row 1 holds id 0 and row 0 holds id 4. The box starts at row 2
	// and each case moves to another row, so each gives exactly one signal.
	for(const auto& c : cases)
	{
		control.measureComboBox->setCurrentIndex(c.index);
		EXPECT_EQ(c.measure, es->measure);
		EXPECT_EQ(c.suffix, control.valueSpinBox->suffix());
		EXPECT_EQ(42, control.valueSpinBox->value());
		EXPECT_EQ(42, es->value);
	}
	// One report per case; changing the suffix alone doesn't count as a change of value.
	EXPECT_EQ(5, reports);
	control.valueSpinBox->setValue(7.5);
	EXPECT_EQ(7.5, es->value);
	EXPECT_EQ(6, reports);

	// The background offers neither flux nor intensity; those measures select nothing.
	Veltra::EmissionScaleRef background = new EmissionScale(EmissionScale::Measure_LuminousFlux, 5);
	// The flux measure of this record isn't offered for the background, so findData gives -1,
	// which leaves the box without a selection and the suffix empty.
	control.setEmissionScale(background, Veltra::IESProfileRef(), true);
	EXPECT_EQ(QStringList({ "None", "Luminance", "Luminous Emittance" }), itemTexts(control.measureComboBox));
	EXPECT_EQ(-1, control.measureComboBox->currentIndex());
	EXPECT_EQ("", control.valueSpinBox->suffix());
	EXPECT_EQ("No material", control.materialNameLabel->text());
	EXPECT_EQ(6, reports);

	// Without a record nothing is written or reported.
	EmissionScaleControl empty(nullptr);
	int empty_reports = 0;
	QObject::connect(&empty, &EmissionScaleControl::emissionScaleChanged, [&](Veltra::EmissionScaleRef&) { ++empty_reports; });
	// The spin box does change, but the slot returns early because no record is held.
	empty.valueSpinBox->setValue(3);
	EXPECT_EQ(0, empty_reports);
}

TEST(EmissionScaleControlTest, LightProfilePathAndLuminousFlux)
{
	TestUtils::TempDir dir;
	const std::string lamps = writeFile(dir, "lamps.ies", iesText("2", "1500", "1.0"));
	// Lumens of -1 mark absolute photometry in the IES format, so the flux has to come from the
	// intensities instead of a rated figure.
	const std::string absolute = writeFile(dir, "absolute.ies", iesText("1", "-1", "1.0"));
	// The numbers end after the lamp count and lumens, so parsing has to fail.
	const std::string broken = writeFile(dir, "broken.ies", "IESNA:LM-63-2002\nTILT=NONE\n1 1000\n");

	EmissionScaleControl control(nullptr);
	// isVisible() is true only when the parents are shown too, so the label checks below need a
	// shown control.
	control.show();
	Veltra::IESProfileRef profile = new Veltra::IESProfile();
	profile->path = lamps;
	int reports = 0;
	QObject::connect(&control, &EmissionScaleControl::IESProfileChanged, [&](Veltra::IESProfileRef& r) { EXPECT_EQ(profile.getPointer(), r.getPointer()); ++reports; });
	control.setEmissionScale(new EmissionScale(), profile, false);
	EXPECT_EQ(0, reports);
	EXPECT_EQ(QString::fromStdString(lamps), control.IESProfileFileSelectWidget->filename());
	EXPECT_EQ("IES Luminous flux: 3000 lm", control.IESInfoLabel->text()); // two lamps of 1500 lm
	EXPECT_TRUE(control.IESInfoLabel->isVisible());

	// Absolute photometry: 100 cd over the hemisphere is 200 pi lm (integrated on a grid).
	QString path = QString::fromStdString(absolute);
	// Emitted by hand in place of a dialog. The signal takes a non-const reference, hence the
	// named variable.
	emit control.IESProfileFileSelectWidget->filenameChanged(path);
	EXPECT_EQ(absolute, profile->path.str());
	EXPECT_EQ(1, reports);
	QString flux = control.IESInfoLabel->text();
	ASSERT_TRUE(flux.startsWith("IES Luminous flux: ") && flux.endsWith(" lm")) << flux.toStdString();
	// The prefix has 19 characters and " lm" has 3, so size - 22 leaves just the digits.
	flux = flux.mid(19, flux.size() - 22);
	EXPECT_EQ(3, flux.size()) << flux.toStdString(); // three significant digits
	// 200 pi is about 628.3; the tolerance of 3 covers both the grid and the rounding to three
	// digits.
	EXPECT_NEAR(200 * 3.14159265358979, flux.toDouble(), 3);

	// The parse error is only printed, so standard output is captured to see it.
	testing::internal::CaptureStdout();
	path = QString::fromStdString(broken);
	emit control.IESProfileFileSelectWidget->filenameChanged(path);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(std::string::npos, out.find("Error parsing IES file: ")) << out;
	EXPECT_EQ(broken, profile->path.str()); // the path is kept
	// The flux of the previous profile must not stay on show.
	EXPECT_EQ("", control.IESInfoLabel->text());
	EXPECT_FALSE(control.IESInfoLabel->isVisible());

	path = "";
	emit control.IESProfileFileSelectWidget->filenameChanged(path);
	EXPECT_TRUE(profile->path.empty());
	EXPECT_FALSE(control.IESInfoLabel->isVisible());
	// One report for each of the three paths, the unreadable file and the empty path included.
	EXPECT_EQ(3, reports);
}

TEST(EmissionScaleControlTest, TheMetaObjectTable)
{
	// The slot names must match the form's object names, since setupUi connects them by name; a
	// renamed slot would compile but never run.
	EXPECT_EQ(std::vector<std::string>({ "sig public showNode(Veltra::SceneNodeRef)", "sig public emissionScaleChanged(Veltra::EmissionScaleRef&)",
				  "sig public IESProfileChanged(Veltra::IESProfileRef&)", "slot public on_openMaterialButton_clicked()",
				  "slot public on_valueSpinBox_valueChanged(double)", "slot public on_measureComboBox_currentIndexChanged(int)",
				  "slot public on_IESProfileFileSelectWidget_filenameChanged(QString&)" }),
		GuiTest::declaredMethods(EmissionScaleControl::staticMetaObject));
}

// An entry without a measure only sets the suffix; the open button shows the emitting material.
TEST(EmissionScaleControlTest, AnEntryWithoutAMeasureReportsNothingAndOpenShowsTheMaterial)
{
	EmissionScaleControl control(nullptr);
	Reference<Veltra::SceneNodeMaterial> material = new Veltra::SceneNodeMaterial();
	Veltra::EmissionScaleRef es = new EmissionScale(EmissionScale::Measure_Luminance, 5);
	std::vector<Veltra::SceneNode*> shown;
	int reports = 0;
	QObject::connect(&control, &EmissionScaleControl::emissionScaleChanged, [&](Veltra::EmissionScaleRef&) { ++reports; });
	QObject::connect(&control, &EmissionScaleControl::showNode, [&](Veltra::SceneNodeRef n) { shown.push_back(n.getPointer()); });

	control.setEmissionScale(es, Veltra::IESProfileRef(), false);
	control.openMaterialButton->click();
	EXPECT_TRUE(shown.empty()) << "no material to show";
	// Set on the record after loading. The control shares the record and looks up the material at
	// the click, so no reload is needed.
	es->material = material;
	control.openMaterialButton->click();
	EXPECT_EQ(std::vector<Veltra::SceneNode*>{ material.getPointer() }, shown);

	// Added without item data, so itemData gives an invalid QVariant and the slot stops before it
	// writes a measure.
	control.measureComboBox->addItem("No measure");
	control.measureComboBox->setCurrentIndex(control.measureComboBox->count() - 1);
	EXPECT_EQ(0, reports);
	EXPECT_EQ(EmissionScale::Measure_Luminance, es->measure);
}
