/*
 * Checks the aperture form against records made in the tests: what a new form looks like, that
 * loading a record neither changes nor reports it, and that an edit writes just the chosen kind's
 * values. Edits are made on the child widgets, as a user would make them, and a QSignalSpy counts
 * the changed signals. Records are compared as text through describe, so an unexpected write to
 * another field shows up too.
 */
#include "qt/editors/ApertureControl.h"

#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/RealControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{

// Which of the two groups would show.
std::string visibleGroups(ApertureControl& c)
{
	std::string s;
	// isVisibleTo tells whether the group would show if the control did. The control is not shown
	// in these tests, so isVisible would be false for both groups.
	if(c.generatedControls->isVisibleTo(&c))
		s += "generated ";
	if(c.imageControls->isVisibleTo(&c))
		s += "image ";
	return s;
}

UIApertureRef apertureOfKind(int kind)
{
	// The offset, radius and angle differ from the form's starting 0.3, 0.6 and 0 and lie within
	// the ranges, so a loaded value is neither mistaken for a default nor clamped.
	UIApertureRef a = new UIAperture();
	a->kind = kind;
	a->numBlades = 7;
	a->bladeOffset = 0.15;
	a->bladeCurvatureRadius = 2.5;
	a->startAngle = -1.25;
	// Bytes outside ASCII, so the path has to survive the conversion to QString and back as UTF-8.
	a->imagePath = Veltra::String("/images/blades \xC3\xBC.png");
	return a;
}

// Every value of the record, for comparing before and after.
std::string describe(const UIAperture& a)
{
	// std::to_string prints a double with six decimals, so smaller differences do not show in the
	// comparison.
	return "kind " + std::to_string(a.kind) + ", blades " + std::to_string(a.numBlades) + ", offset " + std::to_string(a.bladeOffset) +
		   ", radius " + std::to_string(a.bladeCurvatureRadius) + ", angle " + std::to_string(a.startAngle) + ", path " + a.imagePath.str();
}

void typePath(FileSelectWidget* w, const QString& path)
{
	// setText does not emit editingFinished, so the signal that ends a user's typing is sent by
	// hand.
	w->filePath->setText(path);
	emit w->filePath->editingFinished();
}

} // namespace


TEST(ApertureControl, NewControlHasTheFormsRangesAndABlackPicture)
{
	ApertureControl c;
	EXPECT_EQ(c.size(), QSize(171, 256));
	EXPECT_EQ(c.windowTitle(), "Form");
	ASSERT_EQ(c.apertureTypeDropdown->count(), 3);
	EXPECT_EQ(c.apertureTypeDropdown->itemText(0), "Circular");
	EXPECT_EQ(c.apertureTypeDropdown->itemText(1), "Generated");
	EXPECT_EQ(c.apertureTypeDropdown->itemText(2), "Image");
	EXPECT_EQ(visibleGroups(c), "");
	EXPECT_EQ(c.label->text(), "Num Blades");
	EXPECT_EQ(c.label_2->text(), "Blade Offset");
	EXPECT_EQ(c.label_3->text(), "Curvature Radius");
	EXPECT_EQ(c.label_4->text(), "Start Angle");
	EXPECT_EQ(c.label_5->text(), "Path");
	EXPECT_EQ(c.numBladesSpin->minimum(), 3);
	EXPECT_EQ(c.numBladesSpin->maximum(), 99);

	struct Range
	{
		// The box and the slider have separate maxima because the curvature radius differs in
		// them: 10000 in the box, 5 on the slider.
		RealControl* field;
		double minimum, box_maximum, slider_maximum, step, value;
	};
	for(const Range& r : { Range{ c.bladeOffsetSpin, 0.01, 0.5, 0.5, 0.05, 0.3 }, Range{ c.curvatureRadiusSpin, 0, 10000, 5, 0.1, 0.6 },
			Range{ c.startAngleSpin, -3.14, 3.14, 3.14, 0.1, 0 } })
	{
		SCOPED_TRACE(r.field->objectName().toStdString());
		EXPECT_EQ(r.field->realSpin->minimum(), r.minimum);
		EXPECT_EQ(r.field->realSpin->maximum(), r.box_maximum);
		EXPECT_EQ(r.field->minimum, r.minimum);
		EXPECT_EQ(r.field->maximum, r.slider_maximum);
		EXPECT_EQ(r.field->realSpin->singleStep(), r.step);
		EXPECT_EQ(r.field->value(), r.value);
	}

	EXPECT_EQ(c.previewImage->minimumSize(), QSize(100, 100));
	EXPECT_EQ(c.previewImage->maximumSize(), QSize(100, 100));
	ASSERT_FALSE(c.previewImage->pixmap(Qt::ReturnByValue).isNull());
	const QImage picture = c.previewImage->pixmap(Qt::ReturnByValue).toImage();
	EXPECT_EQ(picture.size(), QSize(128, 128));
	// Two opposite corners stand for the whole picture.
	EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
	EXPECT_EQ(picture.pixelColor(127, 127), QColor(Qt::black));
}

TEST(ApertureControl, WithoutARecordEditsReportNothing)
{
	ApertureControl c;
	QSignalSpy changed(&c, SIGNAL(changed()));
	c.apertureTypeDropdown->setCurrentIndex(1);
	c.numBladesSpin->setValue(9);
	c.bladeOffsetSpin->setValue(0.2);
	// The group follows the dropdown even without a record; only the writing and the signal depend
	// on one.
	EXPECT_EQ(visibleGroups(c), "generated ");
	EXPECT_EQ(changed.count(), 0);
}

TEST(ApertureControl, LoadingShowsTheKindsGroupAndValuesWithoutReporting)
{
	const char* groups[] = { "", "generated ", "image " };
	ApertureControl c;
	QSignalSpy changed(&c, SIGNAL(changed()));
	// Each kind after each other: the group follows the record, not the last edit.
	for(int kind : { 2, 0, 1, 2, 1, 0 })
	{
		// Starting from a new control's 0, the order 2, 0, 1, 2, 1, 0 passes through all six
		// changes from one kind to another.
		SCOPED_TRACE("kind " + std::to_string(kind));
		UIApertureRef a = apertureOfKind(kind);
		const std::string before = describe(*a);
		c.setAperture(a);
		EXPECT_EQ(c.apertureTypeDropdown->currentIndex(), kind);
		EXPECT_EQ(visibleGroups(c), groups[kind]);
		EXPECT_EQ(c.numBladesSpin->value(), 7);
		EXPECT_EQ(c.bladeOffsetSpin->value(), 0.15);
		// Half of the slider's maximum of 5, which is why the slider is expected at its middle
		// below.
		EXPECT_EQ(c.curvatureRadiusSpin->value(), 2.5);
		EXPECT_EQ(c.startAngleSpin->value(), -1.25);
		EXPECT_EQ(c.apertureImagePath->filename().toStdString(), "/images/blades \xC3\xBC.png");
		EXPECT_EQ(changed.count(), 0);
		EXPECT_EQ(describe(*a), before);
	}
	// The slider shows the loaded radius on its 0..5 travel.
	EXPECT_EQ(c.curvatureRadiusSpin->realSlider->value(), c.curvatureRadiusSpin->realSlider->maximum() / 2);
}

TEST(ApertureControl, EachEditWritesOnlyTheChosenKindsValuesAndReportsOnce)
{
	struct Case
	{
		const char* what;
		int kind; // of the record loaded
		std::function<void(ApertureControl&)> edit;
		std::function<void(UIAperture&)> expect; // applied to the record as loaded
	};
	// The radius has two cases because its box and slider end differently: a typed 100 must be
	// stored whole, while the slider's end gives 5. The last four cases change the kind alone,
	// since the form already shows the record's other values.
	const Case cases[] = {
		{ "blade count", 1, [](ApertureControl& c) { c.numBladesSpin->setValue(12); }, [](UIAperture& a) { a.numBlades = 12; } },
		{ "blade offset", 1, [](ApertureControl& c) { c.bladeOffsetSpin->realSpin->setValue(0.45); }, [](UIAperture& a) { a.bladeOffset = 0.45; } },
		{ "curvature typed", 1, [](ApertureControl& c) { c.curvatureRadiusSpin->realSpin->setValue(100); },
			[](UIAperture& a) { a.bladeCurvatureRadius = 100; } },
		{ "curvature slider at its end", 1,
			[](ApertureControl& c) { c.curvatureRadiusSpin->realSlider->setValue(c.curvatureRadiusSpin->realSlider->maximum()); },
			[](UIAperture& a) { a.bladeCurvatureRadius = 5.0; } },
		{ "start angle", 1, [](ApertureControl& c) { c.startAngleSpin->realSpin->setValue(3.0); }, [](UIAperture& a) { a.startAngle = 3.0; } },
		{ "image path", 2, [](ApertureControl& c) { typePath(c.apertureImagePath, QString::fromUtf8("/other/\xE2\x82\xAC.exr")); },
			[](UIAperture& a) { a.imagePath = Veltra::String("/other/\xE2\x82\xAC.exr"); } },
		// Switching kinds writes the kind, and the new kind's values as the form shows them.
		{ "generated to circular", 1, [](ApertureControl& c) { c.apertureTypeDropdown->setCurrentIndex(0); }, [](UIAperture& a) { a.kind = 0; } },
		{ "image to circular", 2, [](ApertureControl& c) { c.apertureTypeDropdown->setCurrentIndex(0); }, [](UIAperture& a) { a.kind = 0; } },
		{ "circular to image", 0, [](ApertureControl& c) { c.apertureTypeDropdown->setCurrentIndex(2); }, [](UIAperture& a) { a.kind = 2; } },
		{ "circular to generated", 0, [](ApertureControl& c) { c.apertureTypeDropdown->setCurrentIndex(1); }, [](UIAperture& a) { a.kind = 1; } },
	};
	for(const Case& k : cases)
	{
		SCOPED_TRACE(k.what);
		// A new control for each case, so no edit carries over into the next.
		ApertureControl c;
		UIApertureRef a = apertureOfKind(k.kind);
		c.setAperture(a);
		// A second record is needed because a is a reference to the one the control edits;
		// changing it would change both sides of the comparison.
		UIApertureRef expected = apertureOfKind(k.kind);
		k.expect(*expected);

		// Made after setAperture, so the count covers the edit alone.
		QSignalSpy changed(&c, SIGNAL(changed()));
		k.edit(c);
		EXPECT_EQ(changed.count(), 1);
		EXPECT_EQ(describe(*a), describe(*expected));
	}
}

TEST(ApertureControl, OtherKindsValuesSurviveASwitchAwayAndBack)
{
	ApertureControl c;
	UIApertureRef a = apertureOfKind(1);
	c.setAperture(a);
	QSignalSpy changed(&c, SIGNAL(changed()));

	c.numBladesSpin->setValue(5);
	c.apertureTypeDropdown->setCurrentIndex(2);
	typePath(c.apertureImagePath, "/new.png");
	EXPECT_EQ(a->kind, 2);
	EXPECT_EQ(a->imagePath.str(), "/new.png");
	EXPECT_EQ(a->numBlades, 5u);
	// While the image kind is chosen, the blade fields are not written.
	c.bladeOffsetSpin->realSpin->setValue(0.4);
	// The edit still runs settingsChanged, but for kind 2 that writes the path and leaves the
	// blade values alone.
	EXPECT_EQ(a->bladeOffset, 0.15);

	c.apertureTypeDropdown->setCurrentIndex(0);
	c.apertureTypeDropdown->setCurrentIndex(1);
	// Back to generated: the form's blade values, the edit made meanwhile included; the path stays.
	EXPECT_EQ(a->kind, 1);
	EXPECT_EQ(a->numBlades, 5u);
	EXPECT_EQ(a->bladeOffset, 0.4);
	EXPECT_EQ(a->bladeCurvatureRadius, 2.5);
	EXPECT_EQ(a->startAngle, -1.25);
	EXPECT_EQ(a->imagePath.str(), "/new.png");
	// One signal for each edit, written or not: blade count, image kind, path, blade offset,
	// circular, generated.
	EXPECT_EQ(changed.count(), 6);
}

// The table holds the names that the SIGNAL and SLOT strings and the connection by name look up at
// run time. A renamed slot would still compile but no longer be called.
TEST(ApertureControl, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public changed()", "slot private on_apertureTypeDropdown_currentIndexChanged(int)",
				  "slot private settingsChanged()" }),
		GuiTest::declaredMethods(ApertureControl::staticMetaObject));
}
