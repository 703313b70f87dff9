/*
 * Drives the real dialog without showing it: radios and buttons are clicked from code and the
 * form's public widgets are read back. The cases cover the opening state, the switch between
 * types, the lack of validation, and the slot table. Range fields are checked in groups, a label
 * together with its spin box, so a label left behind fails as well.
 */
#include "qt/controls/AddParameterDialog.h"

#include <QPushButton>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

std::vector<QWidget*> intFields(AddParameterDialog& d)
{
	return { d.intMin, d.intMinLabel, d.intMax, d.intMaxLabel };
}

std::vector<QWidget*> realFields(AddParameterDialog& d)
{
	return { d.realMin, d.realMinLabel, d.realMax, d.realMaxLabel };
}

// Every field shown (true) or every one hidden (false); isHidden, since the dialog is never shown.
::testing::AssertionResult allShown(const std::vector<QWidget*>& fields, bool shown)
{
	// A field is wrong when isHidden() equals the wanted shown state. The first such field ends
	// the check and is named in the failure text.
	for(QWidget* w : fields)
		if(w->isHidden() == shown)
			return ::testing::AssertionFailure() << w->objectName().toStdString() << (shown ? " is hidden" : " is shown");
	return ::testing::AssertionSuccess();
}

} // namespace


TEST(AddParameterDialog, OpensAsAnIntegerNamedDefaultWithTheFormsRanges)
{
	QWidget parent;
	// A real parent is passed here to check that it reaches QDialog; the other tests pass null.
	AddParameterDialog d(&parent);
	EXPECT_EQ(d.parentWidget(), &parent);
	EXPECT_EQ(d.windowTitle(), QString("Add Shader Parameter"));
	EXPECT_EQ(d.size(), QSize(422, 308));
	EXPECT_TRUE(d.intRadio->isChecked());
	EXPECT_FALSE(d.realRadio->isChecked());
	EXPECT_FALSE(d.colourRadio->isChecked());
	EXPECT_EQ(d.nameEdit->text(), QString("Default"));
	EXPECT_TRUE(d.descriptionEdit->text().isEmpty());
	EXPECT_TRUE(allShown(intFields(d), true));
	EXPECT_TRUE(allShown(realFields(d), false));

	EXPECT_EQ(d.intMin->value(), 0);
	EXPECT_EQ(d.intMax->value(), 10);
	EXPECT_EQ(d.realMin->value(), 0.0);
	EXPECT_EQ(d.realMax->value(), 10.0);
	EXPECT_EQ(d.realMin->decimals(), 5);
	// Both ends share the same limits, so neither box restricts the other.
	for(QSpinBox* s : { d.intMin, d.intMax })
	{
		EXPECT_EQ(s->minimum(), -1000000);
		EXPECT_EQ(s->maximum(), 1000000);
	}
	for(QDoubleSpinBox* s : { d.realMin, d.realMax })
	{
		EXPECT_EQ(s->minimum(), -1000000.0);
		EXPECT_EQ(s->maximum(), 1000000.0);
	}
}

TEST(AddParameterDialog, ChoosingATypeShowsOnlyItsRangeFieldsAndKeepsTheOthersValues)
{
	AddParameterDialog d(nullptr);

	d.realRadio->click(); // emits released() as a mouse click does
	EXPECT_TRUE(d.realRadio->isChecked());
	EXPECT_FALSE(d.intRadio->isChecked()) << "the radios are exclusive";
	EXPECT_TRUE(allShown(intFields(d), false));
	EXPECT_TRUE(allShown(realFields(d), true));
	// The maximum is put below the minimum on purpose, to show that the boxes don't correct each
	// other. Both numbers are exact in binary and fit the five decimals, so they can be compared
	// with EXPECT_EQ after the fields have been hidden and shown again.
	d.realMin->setValue(2.5);
	d.realMax->setValue(-7.125);

	d.colourRadio->click(); // emits released() as a mouse click does
	EXPECT_TRUE(allShown(intFields(d), false));
	EXPECT_TRUE(allShown(realFields(d), false)) << "a colour has no range";

	d.intRadio->click(); // emits released() as a mouse click does
	EXPECT_TRUE(allShown(intFields(d), true));
	EXPECT_TRUE(allShown(realFields(d), false));
	EXPECT_EQ(d.realMin->value(), 2.5) << "hidden fields keep what was typed";
	EXPECT_EQ(d.realMax->value(), -7.125);
}

TEST(AddParameterDialog, AcceptsAMinimumAboveTheMaximumAndAnEmptyNameUnchanged)
{
	AddParameterDialog d(nullptr);
	d.intMin->setValue(7);
	d.intMax->setValue(3);
	d.nameEdit->clear();
	// Clicking the button sets result() through the button box, so no exec() and no event loop are
	// needed.
	d.buttonBox->button(QDialogButtonBox::Ok)->click();
	EXPECT_EQ(d.result(), QDialog::Accepted);
	EXPECT_EQ(d.intMin->value(), 7);
	EXPECT_EQ(d.intMax->value(), 3);
	EXPECT_TRUE(d.nameEdit->text().isEmpty());

	AddParameterDialog cancelled(nullptr);
	cancelled.buttonBox->button(QDialogButtonBox::Cancel)->click();
	EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(AddParameterDialogTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"slot private selectedTypeChanged()" }),
		GuiTest::declaredMethods(AddParameterDialog::staticMetaObject));
}
