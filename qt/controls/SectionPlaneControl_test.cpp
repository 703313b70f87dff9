#include "qt/controls/SectionPlaneControl.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeSectionPlane.h"

#include <QMetaMethod>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{


using Veltra::SceneNodeSectionPlane;

class SectionPlaneControlTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [this](Veltra::SceneNodeRef n) { reported.push_back(n.getPointer()); });
		root = GuiTest::loadSceneGraphFixture();
		plane = static_cast<SceneNodeSectionPlane*>(root->getNodeForUID(Veltra::SceneNodeUID(1)));
		ASSERT_NE(nullptr, plane);
		ASSERT_EQ(Veltra::SceneNodeType_SectionPlane, plane->getNodeType());
		root->clearChangedNodes();
	}

	static void expectSame(const SceneNodeSectionPlane& a, const SceneNodeSectionPlane& b)
	{
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(a.point[i], b.point[i]);
			EXPECT_EQ(a.normal[i], b.normal[i]);
		}
		EXPECT_EQ(a.enabled, b.enabled);
		EXPECT_EQ(a.cull_geometry, b.cull_geometry);
		EXPECT_EQ(a.object_list_type, b.object_list_type);
		EXPECT_EQ(a.getDirtyFlags(), b.getDirtyFlags());
	}

	Reference<Veltra::SceneNodeRoot> root;
	SceneNodeSectionPlane* plane = nullptr;
	SectionPlaneControl editor;
	std::vector<Veltra::SceneNode*> reported;
};

} // namespace

TEST_F(SectionPlaneControlTest, ShowingANodeFillsTheFormAndChangesNothing)
{
	plane->point[0] = 1.5;
	plane->point[1] = -2;
	plane->point[2] = 1e6;
	plane->normal[0] = 0;
	plane->normal[1] = 3;
	plane->normal[2] = -0.25;
	plane->enabled = false;
	plane->cull_geometry = true;
	const SceneNodeSectionPlane before(*plane);

	editor.setNode(Veltra::SceneNodeRef(plane));
	editor.timerFired();
	expectSame(before, *plane);
	EXPECT_EQ(0u, plane->getDirtyFlags());
	EXPECT_EQ(0, (int)reported.size());
	EXPECT_EQ(1e6, editor.positionSpin->spinZ->value());
	EXPECT_EQ(-0.25, editor.normalSpin->spinZ->value());
	EXPECT_FALSE(editor.enabledCheck->isChecked());
	EXPECT_TRUE(editor.cullGeometryCheck->isChecked());

	QTimer* timer = editor.findChild<QTimer*>();
	ASSERT_NE(nullptr, timer);
	EXPECT_EQ(500, timer->interval());
	EXPECT_TRUE(timer->isActive());
	EXPECT_FALSE(timer->isSingleShot());
	EXPECT_EQ(1e9, editor.normalSpin->spinX->maximum());
	EXPECT_EQ(-1e9, editor.positionSpin->spinY->minimum());
}

TEST_F(SectionPlaneControlTest, ABurstOfEditsIsWrittenAtOnceAndReportedOnceAtTheNextTick)
{
	editor.setNode(Veltra::SceneNodeRef(plane));
	for(int i = 1; i <= 20; ++i)
	{
		editor.positionSpin->spinX->setValue(i * 0.5);
		EXPECT_EQ(i * 0.5, plane->point[0]);
	}
	EXPECT_EQ(0, (int)reported.size());
	EXPECT_EQ(1u, plane->getDirtyFlags());
	EXPECT_TRUE(root->changed_nodes.contains(Veltra::SceneNodeRef(plane)));

	editor.timerFired();
	ASSERT_EQ(1, (int)reported.size());
	EXPECT_EQ(plane, reported[0]);
	editor.timerFired();
	EXPECT_EQ(1, (int)reported.size());
}

TEST_F(SectionPlaneControlTest, EachFieldIsStoredAsEntered)
{
	editor.setNode(Veltra::SceneNodeRef(plane));
	editor.normalSpin->spinX->setValue(3);
	editor.normalSpin->spinY->setValue(4);
	editor.normalSpin->spinZ->setValue(0);
	EXPECT_EQ(3, plane->normal[0]); // not normalised
	EXPECT_EQ(4, plane->normal[1]);
	EXPECT_EQ(0, plane->normal[2]);

	editor.positionSpin->spinZ->setValue(-7.5);
	EXPECT_EQ(-7.5, plane->point[2]);

	const bool enabled = plane->enabled, cull = plane->cull_geometry;
	editor.enabledCheck->setChecked(!enabled);
	editor.cullGeometryCheck->setChecked(!cull);
	EXPECT_EQ(!enabled, plane->enabled);
	EXPECT_EQ(!cull, plane->cull_geometry);
	editor.timerFired();
	EXPECT_EQ(1, (int)reported.size());
}

// A change still pending is reported for the node it was made to, before the editor moves on.
TEST_F(SectionPlaneControlTest, APendingChangeIsReportedForItsOwnNodeBeforeMovingOn)
{
	Reference<SceneNodeSectionPlane> other = new SceneNodeSectionPlane();
	root->addNode(other);
	root->clearChangedNodes();

	editor.setNode(Veltra::SceneNodeRef(plane));
	editor.positionSpin->spinY->setValue(2.25);
	editor.setNode(other);
	ASSERT_EQ(1, (int)reported.size());
	EXPECT_EQ(plane, reported[0]);
	editor.timerFired();
	EXPECT_EQ(1, (int)reported.size());
	EXPECT_EQ(0u, other->getDirtyFlags());

	editor.normalSpin->spinX->setValue(0.5);
	editor.editorDeactivated();
	ASSERT_EQ(2, (int)reported.size());
	EXPECT_EQ(other.getPointer(), reported[1]);
	editor.timerFired();
	EXPECT_EQ(2, (int)reported.size());

	// Showing the same node again keeps the change pending for it.
	editor.enabledCheck->toggle();
	editor.setNode(other);
	EXPECT_EQ(2, (int)reported.size());
	editor.timerFired();
	EXPECT_EQ(3, (int)reported.size());
}

TEST_F(SectionPlaneControlTest, ANodeOutsideASceneIsNotWritten)
{
	Reference<SceneNodeSectionPlane> loose = new SceneNodeSectionPlane();
	const SceneNodeSectionPlane before(*loose);
	editor.setNode(loose);
	editor.positionSpin->spinX->setValue(4);
	editor.enabledCheck->toggle();
	editor.timerFired();
	expectSame(before, *loose);
	EXPECT_EQ(0, (int)reported.size());
}

TEST(SectionPlaneControl, TheMetaObjectListsTheSlotsInOrder)
{
	const QMetaObject& mo = SectionPlaneControl::staticMetaObject;
	std::vector<std::string> names;
	for(int i = mo.methodOffset(); i < mo.methodCount(); ++i)
		if(mo.method(i).methodType() == QMetaMethod::Slot)
			names.push_back(mo.method(i).methodSignature().toStdString());
	EXPECT_EQ(std::vector<std::string>({ "timerFired()", "on_positionSpin_valueChanged(Vec3d)", "on_normalSpin_valueChanged(Vec3d)",
				  "on_enabledCheck_toggled(bool)", "on_cullGeometryCheck_toggled(bool)" }),
		names);
}
