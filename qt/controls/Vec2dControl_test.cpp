#include "qt/controls/Vec2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Vec2dControl, EachEditedComponentEmitsTheVector)
{
	Vec2dControl control;
	control.spinX->setRange(-10, 10);
	control.spinY->setRange(-10, 10);
	std::vector<Vec2d> got;
	QObject::connect(&control, &Vec2dControl::valueChanged, [&](Vec2d v) { got.push_back(v); });
	control.spinX->setValue(1.5);
	control.spinY->setValue(-2.25);
	control.spinY->setValue(-2.25); // unchanged: nothing
	EXPECT_EQ(std::vector<Vec2d>({ Vec2d(1.5, 0), Vec2d(1.5, -2.25) }), got);

	// Shown with the control's signals blocked: nothing.
	control.blockSignals(true);
	control.spinX->setValue(3);
	control.blockSignals(false);
	EXPECT_EQ(2u, got.size());
	EXPECT_EQ(VeltraDoubleSpinBox::unrounded_decimals, control.spinX->decimals());
}

TEST(Vec2dControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public valueChanged(Vec2d)",
				  "slot private onComponentChanged()" }),
		GuiTest::declaredMethods(Vec2dControl::staticMetaObject));
}
