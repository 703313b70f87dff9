// The displacement-type row: Bump has no constant, Displacement goes below zero, Blend stops
// at one.

#include "qt/editors/DisplacementControl2.h"

#include "qt/controls/VeltraDoubleSpinBox.h"
#include "qt/testsupport/ChannelRowTestUtils.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace ChannelRowTest;

namespace DisplacementRowTest
{

const Veltra::SceneNodeUID displacement_row_uid(24);

class DisplacementControl2Test : public testing::Test
{
protected:
	// The body runs before the members are destroyed, so the row goes while the manager instance
	// still exists.
	~DisplacementControl2Test() override
	{
		delete row;
	}

	// Before the row: its selector connects to the manager when made.
	WindowManagerInstance manager_instance;
	// Members are initialised in declaration order: the manager, then the row, then the report
	// counter that needs the row's pointer.
	DisplacementControl2* row = new DisplacementControl2(nullptr);
	Reports<DisplacementControl2> reports{ row };
};

} // namespace DisplacementRowTest

using namespace DisplacementRowTest;


TEST_F(DisplacementControl2Test, RangeAndConstantByChannel)
{
	struct Case
	{
		UIChannelType type;
		bool has_constant;
		double minimum, maximum;
	};
	// Bump's two zeros are placeholders; its limits are not compared, because has_constant is
	// false.
	const Case cases[] = {
		{ ChannelDisplacement, true, -1000000.0, 1000000.0 },
		{ ChannelBlend, true, 0.0, 1.0 },
		{ ChannelBump, false, 0.0, 0.0 },
	};
	for(const Case& c : cases)
		for(int kind : { 0, 1, 2 })
		{
			SCOPED_TRACE(getChannelTypeName(c.type) + ", kind " + std::to_string(kind));
			const UIDisplacementParamRef p = new UIDisplacementParam(c.type);
			p->variantAllowed = c.has_constant;
			p->kind = kind;
			// One half lies inside the ranges of both Displacement and Blend, so neither clamps
			// it.
			p->constant->value = 0.5;
			UIParamUnits units;
			units.suffix = " m";
			units.toolTip = "Metres";
			row->setChannel(p, QString::fromStdString(getChannelTypeName(c.type)), displacement_row_uid, units);
			// isHidden() tells whether the box itself was hidden. The row is never shown here, so
			// isVisible() would be false in every case.
			EXPECT_EQ(row->constantSpinBox->isHidden(), !c.has_constant);
			EXPECT_EQ(row->textureShaderControl->textureEnabled->isChecked(), kind != 0);
			EXPECT_EQ(row->textureShaderGroup->styleSheet(), groupSheet("textureShaderGroup", kind != 0));
			if(c.has_constant)
			{
				EXPECT_EQ(row->constantSpinBox->minimum(), c.minimum);
				EXPECT_EQ(row->constantSpinBox->maximum(), c.maximum);
				EXPECT_EQ(row->constantSpinBox->value(), 0.5);
				EXPECT_EQ(row->constantSpinBox->suffix(), " m");
				EXPECT_EQ(row->constantSpinBox->toolTip(), "Metres");
				EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", kind == 0));
			}
			else
				EXPECT_EQ(row->constantGroup->styleSheet(), "") << "never framed";
		}
	// Nine calls of setChannel(), three types by three kinds, and not one report.
	EXPECT_EQ(reports.count, 0);
}


TEST_F(DisplacementControl2Test, EditsWriteTheRecordAndReportOnce)
{
	const UIDisplacementParamRef p = new UIDisplacementParam(ChannelDisplacement);
	p->kind = 1;
	UIParamUnits mm;
	mm.suffix = " mm";
	mm.scale = 0.001;
	row->setChannel(p, "Displacement", displacement_row_uid, mm);

	// Typing -2 at a scale of 0.001 stores -0.002. The kind goes from 1 to 0, and the channel is
	// enabled although only the constant was touched.
	row->constantSpinBox->setValue(-2.0);
	EXPECT_DOUBLE_EQ(p->constant->value, -0.002);
	EXPECT_EQ(p->kind, 0);
	EXPECT_TRUE(p->enabled);
	EXPECT_EQ(reports.count, 1);

	row->textureShaderControl->shaderAction->trigger();
	EXPECT_EQ(p->kind, 1);
	EXPECT_EQ(reports.count, 2);
	EXPECT_EQ(row->constantGroup->styleSheet(), groupSheet("constantGroup", false));

	// A bump row's selector changes leave its group unframed.
	const UIDisplacementParamRef bump = new UIDisplacementParam(ChannelBump);
	// Set by hand, as the row takes the absence of a constant from this flag and not from the
	// channel type.
	bump->variantAllowed = false;
	row->setChannel(bump, "Bump", displacement_row_uid, UIParamUnits());
	row->textureShaderControl->shaderAction->trigger();
	// Choosing none returns the kind to 0 but is still an edit, so the channel stays enabled and
	// the count goes from 2 to 4 over both triggers.
	row->textureShaderControl->noneAction->trigger();
	EXPECT_EQ(bump->kind, 0);
	EXPECT_TRUE(bump->enabled);
	EXPECT_EQ(reports.count, 4);
	EXPECT_EQ(row->constantGroup->styleSheet(), "");
	// The two edits left the box checked, so a click unchecks it and clears the flag.
	row->channelEnabled->click();
	EXPECT_FALSE(bump->enabled);
	EXPECT_EQ(reports.count, 5);
}

// Pins the signatures that Qt sees. The on_<object>_<signal> slots are connected by name at run
// time, so a renamed slot would still compile but no longer be called.
TEST(DisplacementControl2Table, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public channelChanged()",
				  "slot private on_constantSpinBox_valueChanged(double)",
				  "slot private on_channelEnabled_stateChanged(int)",
				  "slot private textureShaderChanged()" }),
		GuiTest::declaredMethods(DisplacementControl2::staticMetaObject));
}
