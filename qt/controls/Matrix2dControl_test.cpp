/*
 * Checks where the four spin boxes sit in the grid, what each edit emits, and which signals and
 * slots the class declares.
 */
#include "qt/controls/Matrix2dControl.h"

#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QGridLayout>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Matrix2dControl, EachEditedElementEmitsTheMatrixRowMajor)
{
	Matrix2dControl control;
	// spinRC stands at row R, column C.
	const VeltraDoubleSpinBox* spins[4] = { control.spin00, control.spin01, control.spin10, control.spin11 };
	// i counts row by row: 2 gives row 1, column 0, where spin10 belongs.
	for(int i = 0; i < 4; ++i)
		EXPECT_EQ(spins[i], control.gridLayout->itemAtPosition(i / 2, i % 2)->widget()) << i;

	std::vector<Matrix2d> got;
	QObject::connect(&control, &Matrix2dControl::valueChanged, [&](Matrix2d m) { got.push_back(m); });
	// The edits run out of layout order, and each emission keeps the earlier ones: 3 alone, then 2
	// and 3.
	control.spin10->setValue(3);
	control.spin01->setValue(2);
	control.spin00->setValue(1);
	control.spin11->setValue(4);
	EXPECT_EQ(std::vector<Matrix2d>({ Matrix2d(0, 0, 3, 0), Matrix2d(0, 2, 3, 0), Matrix2d(1, 2, 3, 0), Matrix2d(1, 2, 3, 4) }), got);
	EXPECT_EQ(3.0, got.back().elem(1, 0));
}

TEST(Matrix2dControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({ "sig public valueChanged(Matrix2d)",
				  "slot private onComponentChanged()" }),
		GuiTest::declaredMethods(Matrix2dControl::staticMetaObject));
}
