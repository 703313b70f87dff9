#include "qt/controls/Vec3dControl.h"

#include <QDoubleSpinBox>
#include <QLabel>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Vec3dControl, EachEditedComponentEmitsTheVectorWithinTheRange)
{
	Vec3dControl control;
	EXPECT_EQ(QString("X"), control.lblX->text());
	EXPECT_EQ(4, control.spinZ->decimals());
	control.setRange(-5, 5, 0.5);
	for(QDoubleSpinBox* spin : { control.spinX, control.spinY, control.spinZ })
	{
		EXPECT_EQ(-5.0, spin->minimum());
		EXPECT_EQ(5.0, spin->maximum());
		EXPECT_EQ(0.5, spin->singleStep());
	}
	std::vector<Vec3d> got;
	QObject::connect(&control, &Vec3dControl::valueChanged, [&](Vec3d v) { got.push_back(v); });
	control.spinZ->setValue(2);
	control.spinX->setValue(-1);
	control.spinY->setValue(9); // clamped to 5
	EXPECT_EQ(std::vector<Vec3d>({ Vec3d(0, 0, 2), Vec3d(-1, 0, 2), Vec3d(-1, 5, 2) }), got);
}

TEST(Vec3dControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public valueChanged(Vec3d)",
				  "slot private onComponentChanged()" }),
		GuiTest::declaredMethods(Vec3dControl::staticMetaObject));
}
