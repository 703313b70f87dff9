/*
 * Drives the rotation control through its child widgets and checks three things after each step:
 * the record, the visible panel and the number of rotationChanged signals. A small fixture owns
 * the control and counts the signals. The cases run from the fresh state, through loading and
 * editing a record, to a control without a record and the list of declared signals and slots.
 */
#include "qt/controls/RotationControl.h"

#include "qt/controls/Vec3dControl.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct RotationControlFixture
{
	RotationControlFixture()
	{
		// Connected after the control is built, so the signal sent while the combo gets its first
		// item is not counted.
		QObject::connect(&control, &RotationControl::rotationChanged, [this] { ++changes; });
	}

	// The control is never shown on screen, so isVisible would be false for both panels.
	// isVisibleTo tells whether a panel would appear if the control were shown.
	bool axisShown() const { return control.AxisOptions->isVisibleTo(&control); }
	bool matrixShown() const { return control.MatrixOptions->isVisibleTo(&control); }

	RotationControl control;
	int changes = 0;
};

} // namespace

TEST(RotationControl, StartsOnTheAxisPanelWithItsItems)
{
	RotationControlFixture f;
	ASSERT_EQ(2, f.control.rotationTypeComboBox->count());
	EXPECT_EQ(QString("Axis"), f.control.rotationTypeComboBox->itemText(0));
	EXPECT_EQ(1, f.control.rotationTypeComboBox->itemData(0).toInt());
	EXPECT_EQ(QString("Matrix"), f.control.rotationTypeComboBox->itemText(1));
	// Row and type run opposite ways: row 0 carries type 1 and row 1 carries type 0.
	EXPECT_EQ(0, f.control.rotationTypeComboBox->itemData(1).toInt());
	EXPECT_TRUE(f.axisShown());
	EXPECT_FALSE(f.matrixShown());
	EXPECT_EQ(-1000000.0, f.control.axis_axis->spinX->minimum());
	EXPECT_EQ(1000000.0, f.control.axis_axis->spinZ->maximum());
	EXPECT_EQ(0.1, f.control.axis_axis->spinY->singleStep());
}

TEST(RotationControl, LoadsWithoutASignalThenEachEditEmitsOnceAndWritesTheRecordInPlace)
{
	RotationControlFixture f;
	UIRotationRef rotation = new UIRotation();
	rotation->kind = 0;
	rotation->axisRotation->axis[0] = 1;
	rotation->axisRotation->axis[1] = 2;
	rotation->axisRotation->axis[2] = 3;
	rotation->axisRotation->angle = 0.5;
	// Kept to prove at the end that the edits wrote into these same objects and did not replace
	// them.
	const Veltra::AxisRotation* axis_object = rotation->axisRotation.getPointer();
	const Veltra::MatrixRotation* matrix_object = rotation->matrixRotation.getPointer();

	f.control.setRotation(rotation);
	EXPECT_EQ(0, f.changes);
	// Kind 0 is found by item data, which selects row 1.
	EXPECT_EQ(1, f.control.rotationTypeComboBox->currentIndex());
	EXPECT_TRUE(f.matrixShown());
	EXPECT_FALSE(f.axisShown());
	EXPECT_EQ(1.0, f.control.axis_axis->spinX->value());
	EXPECT_EQ(2.0, f.control.axis_axis->spinY->value());
	EXPECT_EQ(3.0, f.control.axis_axis->spinZ->value());
	EXPECT_EQ(0.5, f.control.axis_angle->value());

	f.control.rotationTypeComboBox->setCurrentIndex(0); // Axis
	EXPECT_EQ(1, f.changes);
	EXPECT_EQ(1, rotation->kind);
	EXPECT_TRUE(f.axisShown());

	// The slot writes X, Y and Z together, so X must come back as the loaded 1 while Y becomes -4.
	f.control.axis_axis->spinY->setValue(-4);
	EXPECT_EQ(2, f.changes);
	EXPECT_EQ(-4.0, rotation->axisRotation->axis[1]);
	EXPECT_EQ(1.0, rotation->axisRotation->axis[0]);

	f.control.axis_angle->setValue(45); // stored as entered
	EXPECT_EQ(3, f.changes);
	EXPECT_EQ(45.0, rotation->axisRotation->angle);

	// The matrix entry changes only the type.
	f.control.rotationTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(4, f.changes);
	EXPECT_EQ(0, rotation->kind);
	EXPECT_TRUE(f.matrixShown());
	EXPECT_EQ(-4.0, rotation->axisRotation->axis[1]);
	EXPECT_EQ(45.0, rotation->axisRotation->angle);
	EXPECT_EQ(axis_object, rotation->axisRotation.getPointer());
	EXPECT_EQ(matrix_object, rotation->matrixRotation.getPointer());

	// A null record changes nothing: the old one is still edited.
	f.control.setRotation(UIRotationRef());
	f.control.axis_angle->setValue(1);
	EXPECT_EQ(1.0, rotation->axisRotation->angle);
}

TEST(RotationControl, WithoutARecordOnlyTheComboEmits)
{
	RotationControlFixture f;
	// With no record the axis and angle slots return before emitting, while the combo slot emits
	// in any case.
	f.control.axis_axis->spinX->setValue(7);
	f.control.axis_angle->setValue(3);
	EXPECT_EQ(0, f.changes);
	f.control.rotationTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(1, f.changes);
	EXPECT_TRUE(f.matrixShown());
}

TEST(RotationControlTable, TheMetaObjectTable)
{
	// The on_ slots are matched to widgets by name at run time, so renaming one would drop its
	// connection without a compile error.
	EXPECT_EQ(std::vector<std::string>({ "sig public rotationChanged()",
				  "slot private on_rotationTypeComboBox_currentIndexChanged(int)",
				  "slot private on_axis_axis_valueChanged(Vec3d)",
				  "slot private on_axis_angle_valueChanged(double)" }),
		GuiTest::declaredMethods(RotationControl::staticMetaObject));
}
