/*
 * Checks the control against real generator records: loading must show values and stay silent, and
 * editing must change the same record and report once. A QSignalSpy counts texCoordGenChanged, and
 * visiblePanels tells which panel belongs to the chosen kind. The later tests load several records
 * in turn, to show that edits reach the latest one only.
 */
#include "qt/editors/TexCoordGenControl.h"

#include "qt/controls/Matrix2dControl.h"
#include "qt/controls/RotationControl.h"
#include "qt/controls/Vec2dControl.h"
#include "qt/controls/VeltraDoubleSpinBox.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Which of the three panels would show.
std::string visiblePanels(TexCoordGenControl& c)
{
	std::string s;
	// The control is never put on screen, where isVisible would be false for all panels;
	// isVisibleTo asks whether the panel would show if its ancestor did. Two panels left up would
	// give "uv env " and fail the comparison.
	if(c.UvSettings->isVisibleTo(&c))
		s += "uv ";
	if(c.SphericalSettings->isVisibleTo(&c))
		s += "spherical ";
	if(c.SphericalEnvSettings->isVisibleTo(&c))
		s += "env ";
	return s;
}

UITexCoordGeneratorRef generatorOfKind(int kind)
{
	UITexCoordGeneratorRef g = new UITexCoordGenerator();
	g->kind = kind;
	// A new record comes with its UV generator whatever the kind. The six values differ, so a
	// swapped box is noticed, and they are exact in binary.
	g->uvGenerator->translation[0] = 0.25;
	g->uvGenerator->translation[1] = -3.5;
	g->uvGenerator->matrix[0] = 2;
	g->uvGenerator->matrix[1] = 0.5;
	g->uvGenerator->matrix[2] = -0.5;
	g->uvGenerator->matrix[3] = 4;
	return g;
}

} // namespace


TEST(TexCoordGenControl, NewControlShowsTheUVPanelAndItsRanges)
{
	TexCoordGenControl c;
	ASSERT_EQ(c.texCoordGenTypeComboBox->count(), 3);
	const char* names[] = { "UV", "Spherical", "Spherical Environment" };
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(c.texCoordGenTypeComboBox->itemText(i).toStdString(), names[i]);
		EXPECT_EQ(c.texCoordGenTypeComboBox->itemData(i).toInt(), i);
	}
	EXPECT_EQ(c.texCoordGenTypeComboBox->currentIndex(), 0);
	EXPECT_EQ(visiblePanels(c), "uv ");
	EXPECT_EQ(c.uv_translation->lblX->text().toStdString(), "U");
	EXPECT_EQ(c.uv_translation->lblY->text().toStdString(), "V");
	for(QDoubleSpinBox* spin : std::initializer_list<QDoubleSpinBox*>{ c.uv_translation->spinX, c.uv_translation->spinY, c.uv_matrix->spin00,
			c.uv_matrix->spin01, c.uv_matrix->spin10, c.uv_matrix->spin11 })
	{
		EXPECT_EQ(spin->minimum(), -1000000.0);
		EXPECT_EQ(spin->maximum(), 1000000.0);
		EXPECT_EQ(spin->singleStep(), 0.1);
	}

	// Without a record the mapping still reports, the values do not.
	QSignalSpy changed(&c, SIGNAL(texCoordGenChanged()));
	c.texCoordGenTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(changed.count(), 1);
	EXPECT_EQ(visiblePanels(c), "spherical ");
	// The boxes do change here, but their slots return early without a record, so the count stays
	// at the 1 from the mapping change.
	c.uv_translation->spinX->setValue(7);
	c.uv_matrix->spin00->setValue(7);
	EXPECT_EQ(changed.count(), 1);
}

TEST(TexCoordGenControl, LoadingShowsTheKindsPanelAndValuesWithoutReporting)
{
	TexCoordGenControl c;
	// Attached before the load, so that a signal escaping during it would be counted.
	QSignalSpy changed(&c, SIGNAL(texCoordGenChanged()));
	UITexCoordGeneratorRef g = generatorOfKind(2);
	g->sphericalEnvRotation->axisRotation->angle = 1.25;
	c.setTexCoordGen(g);
	EXPECT_EQ(changed.count(), 0);
	EXPECT_EQ(c.texCoordGenTypeComboBox->currentText().toStdString(), "Spherical Environment");
	EXPECT_EQ(visiblePanels(c), "env ");
	// The UV boxes are filled although the environment panel shows, because loading does not
	// depend on the kind.
	EXPECT_EQ(c.uv_translation->spinX->value(), 0.25);
	EXPECT_EQ(c.uv_translation->spinY->value(), -3.5);
	EXPECT_EQ(c.uv_matrix->spin00->value(), 2.0);
	EXPECT_EQ(c.uv_matrix->spin01->value(), 0.5);
	EXPECT_EQ(c.uv_matrix->spin10->value(), -0.5);
	EXPECT_EQ(c.uv_matrix->spin11->value(), 4.0);
	EXPECT_EQ(c.SphericalEnvSettings->axis_angle->value(), 1.25);
	EXPECT_EQ(g->kind, 2) << "loading changes nothing";

	// Null keeps the record.
	c.setTexCoordGen(UITexCoordGeneratorRef());
	// Proves that the old record is still attached: this change has to move its kind from 2 to 0
	// and report once.
	c.texCoordGenTypeComboBox->setCurrentIndex(0);
	EXPECT_EQ(g->kind, 0);
	EXPECT_EQ(changed.count(), 1);
}

TEST(TexCoordGenControl, EditsTheRecordInPlaceAndKeepsEachKindsValues)
{
	TexCoordGenControl c;
	UITexCoordGeneratorRef g = generatorOfKind(0);
	// Kept to show that edits go into this object and do not replace it.
	const Veltra::UVTexCoordGenerator* uv = g->uvGenerator.getPointer();
	c.setTexCoordGen(g);
	QSignalSpy changed(&c, SIGNAL(texCoordGenChanged()));

	c.uv_translation->spinX->setValue(1.5);
	EXPECT_EQ(changed.count(), 1);
	c.uv_matrix->spin01->setValue(-2);
	EXPECT_EQ(changed.count(), 2);
	EXPECT_EQ(g->uvGenerator.getPointer(), uv) << "the same generator object, edited";
	EXPECT_EQ(uv->translation[0], 1.5);
	// The slot writes both components on an X edit, so Y has to return as the loaded -3.5.
	EXPECT_EQ(uv->translation[1], -3.5);
	EXPECT_EQ(uv->matrix[0], 2.0);
	EXPECT_EQ(uv->matrix[1], -2.0);
	EXPECT_EQ(uv->matrix[3], 4.0);

	c.texCoordGenTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(g->kind, 1);
	EXPECT_EQ(changed.count(), 3);
	c.SphericalSettings->axis_angle->setValue(0.75);
	// The rotation control writes to the record's own rotation; this control only passes the
	// signal on.
	EXPECT_EQ(g->sphericalRotation->axisRotation->angle, 0.75);
	EXPECT_EQ(changed.count(), 4) << "a rotation edit is reported as a mapping edit";

	c.texCoordGenTypeComboBox->setCurrentIndex(0);
	EXPECT_EQ(g->kind, 0);
	EXPECT_EQ(uv->translation[0], 1.5) << "the UV values survive the switch";
	EXPECT_EQ(c.uv_translation->spinX->value(), 1.5);
	c.texCoordGenTypeComboBox->setCurrentIndex(1);
	EXPECT_EQ(c.SphericalSettings->axis_angle->value(), 0.75);
}

TEST(TexCoordGenControl, RotationEditsReachTheCurrentRecordAfterAnotherLoad)
{
	TexCoordGenControl c;
	UITexCoordGeneratorRef first = generatorOfKind(1), second = generatorOfKind(2);
	c.setTexCoordGen(first);
	// Moves the combo box from 1 to 2 while loading. That kind must not land in the first record,
	// which is checked below to be still 1.
	c.setTexCoordGen(second);
	QSignalSpy changed(&c, SIGNAL(texCoordGenChanged()));
	c.SphericalEnvSettings->axis_angle->setValue(2.5);
	c.texCoordGenTypeComboBox->setCurrentIndex(1);
	c.SphericalSettings->axis_angle->setValue(0.5);
	// One angle, one kind and one more angle. Connecting the rotations on each load would make
	// each angle edit report twice after two loads, giving 5.
	EXPECT_EQ(changed.count(), 3) << "each edit once";
	EXPECT_EQ(second->sphericalEnvRotation->axisRotation->angle, 2.5);
	EXPECT_EQ(second->sphericalRotation->axisRotation->angle, 0.5);
	EXPECT_EQ(second->kind, 1);
	EXPECT_EQ(first->kind, 1);
	// Compared with a freshly made rotation, so the test does not depend on what the default angle
	// is.
	EXPECT_EQ(first->sphericalRotation->axisRotation->angle, UIRotation().axisRotation->angle) << "the first record is left alone";

	// A spherical generator without UV generator: its UV boxes edit nothing and report nothing.
	UITexCoordGeneratorRef spherical = generatorOfKind(1);
	spherical->uvGenerator = Reference<Veltra::UVTexCoordGenerator>();
	c.setTexCoordGen(spherical);
	changed.clear();
	// The load skipped the UV boxes, so they still hold 2 and -3.5 from the second record. Setting
	// 9 is therefore a real change that reaches the slots, and their null check is what keeps it
	// quiet.
	c.uv_matrix->spin00->setValue(9);
	c.uv_translation->spinY->setValue(9);
	EXPECT_EQ(changed.count(), 0);
}

TEST(TexCoordGenControlTable, TheMetaObjectTable)
{
	// The on_ slots are connected by name at run time, so a changed name or parameter type would
	// go unnoticed by the compiler.
	EXPECT_EQ(std::vector<std::string>({ "sig public texCoordGenChanged()",
				  "slot private on_texCoordGenTypeComboBox_currentIndexChanged(int)",
				  "slot private on_uv_translation_valueChanged(Vec2d)",
				  "slot private on_uv_matrix_valueChanged(Matrix2d)" }),
		GuiTest::declaredMethods(TexCoordGenControl::staticMetaObject));
}
