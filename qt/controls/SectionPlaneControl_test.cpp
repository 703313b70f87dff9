/*
 * Drives the real editor widget over a section plane from the scene fixture and checks when edits
 * reach the node and when nodeChanged is emitted. The test class records each reported node, and
 * tick() calls the timer's slot by name, so no test has to wait out the 500 ms. A typical test
 * shows a node, changes a spin box or check box, looks at the node at once, then ticks and counts
 * the reports.
 */
#include "qt/controls/SectionPlaneControl.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeSectionPlane.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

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
		// Starts with an empty changed set, so that whatever a test finds there comes from its own
		// edits.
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
		// Comparing the flags too catches a write that stores an equal value but still marks the
		// node.
		EXPECT_EQ(a.getDirtyFlags(), b.getDirtyFlags());
	}

	// One period of the editor's timer.
	void tick() { QMetaObject::invokeMethod(&editor, "timerFired"); }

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
	// Opposite values for the two flags, so that mixed-up check boxes would show.
	plane->enabled = false;
	plane->cull_geometry = true;
	const SceneNodeSectionPlane before(*plane);

	editor.setNode(Veltra::SceneNodeRef(plane));
	// A change wrongly left pending by showing the node would be reported here.
	tick();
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
		// Multiples of 0.5 are exact in binary, so the last value, 10, and those before it can be
		// compared without a tolerance.
		EXPECT_EQ(i * 0.5, plane->point[0]);
	}
	EXPECT_EQ(0, (int)reported.size());
	// Twenty writes leave the same single flag, the 1 that edit() hands to writeNode.
	EXPECT_EQ(1u, plane->getDirtyFlags());
	EXPECT_TRUE(root->changed_nodes.contains(Veltra::SceneNodeRef(plane)));

	tick();
	ASSERT_EQ(1, (int)reported.size());
	EXPECT_EQ(plane, reported[0]);
	// The first tick cleared pending, so a second one has nothing to report.
	tick();
	EXPECT_EQ(1, (int)reported.size());
}

TEST_F(SectionPlaneControlTest, EachFieldIsStoredAsEntered)
{
	editor.setNode(Veltra::SceneNodeRef(plane));
	// Normalising (3, 4, 0) would give (0.6, 0.8, 0), so any scaling would show in the checks
	// below.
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
	tick();
	EXPECT_EQ(1, (int)reported.size());
}

// A change still pending is reported for the node it was made to, before the editor moves on.
TEST_F(SectionPlaneControlTest, APendingChangeIsReportedForItsOwnNodeBeforeMovingOn)
{
	Reference<SceneNodeSectionPlane> other = new SceneNodeSectionPlane();
	root->addNode(other);
	// Cleared after addNode, so that flags found on other later can come only from the editor.
	root->clearChangedNodes();

	editor.setNode(Veltra::SceneNodeRef(plane));
	editor.positionSpin->spinY->setValue(2.25);
	editor.setNode(other);
	ASSERT_EQ(1, (int)reported.size());
	EXPECT_EQ(plane, reported[0]);
	tick();
	EXPECT_EQ(1, (int)reported.size());
	EXPECT_EQ(0u, other->getDirtyFlags());

	editor.normalSpin->spinX->setValue(0.5);
	editor.editorDeactivated();
	ASSERT_EQ(2, (int)reported.size());
	EXPECT_EQ(other.getPointer(), reported[1]);
	tick();
	EXPECT_EQ(2, (int)reported.size());

	// Showing the same node again keeps the change pending for it.
	editor.enabledCheck->toggle();
	editor.setNode(other);
	EXPECT_EQ(2, (int)reported.size());
	tick();
	EXPECT_EQ(3, (int)reported.size());
}

TEST_F(SectionPlaneControlTest, ANodeOutsideASceneIsNotWritten)
{
	Reference<SceneNodeSectionPlane> loose = new SceneNodeSectionPlane();
	const SceneNodeSectionPlane before(*loose);
	// The plane belongs to no scene, so writeNode turns the edits down and pending stays false.
	editor.setNode(loose);
	editor.positionSpin->spinX->setValue(4);
	editor.enabledCheck->toggle();
	tick();
	expectSame(before, *loose);
	EXPECT_EQ(0, (int)reported.size());
}

TEST(SectionPlaneControl, TheMetaObjectTable)
{
	// setupUi connects the on_ slots by name and tick() finds timerFired by name, so a renamed
	// slot would still compile but stop working.
	EXPECT_EQ(std::vector<std::string>({ "slot private timerFired()", "slot private on_positionSpin_valueChanged(Vec3d)",
				  "slot private on_normalSpin_valueChanged(Vec3d)", "slot private on_enabledCheck_toggled(bool)",
				  "slot private on_cullGeometryCheck_toggled(bool)" }),
		GuiTest::declaredMethods(SectionPlaneControl::staticMetaObject));
}

// The editor's own repeating 500 ms timer reports; an edit made just after a report waits for
// the next period, and every edit is in the node and the scene's changed set at once.
TEST_F(SectionPlaneControlTest, AnEditJustAfterAReportWaitsForTheNextPeriod)
{
	// Only direct children, to leave out timers inside the nested controls.
	const QList<QTimer*> timers = editor.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
	ASSERT_EQ(1, timers.size());
	EXPECT_EQ(500, timers[0]->interval());
	EXPECT_TRUE(timers[0]->isActive());
	EXPECT_FALSE(timers[0]->isSingleShot());

	editor.setNode(Veltra::SceneNodeRef(plane));
	// Each edit starts from the node's present value, so that it is a real change and the control
	// signals it.
	const std::vector<std::function<void()>> edits = {
		[&] { editor.positionSpin->spinX->setValue(plane->point[0] + 1); },
		[&] { editor.normalSpin->spinZ->setValue(plane->normal[2] + 1); },
		[&] { editor.enabledCheck->toggle(); },
		[&] { editor.cullGeometryCheck->toggle(); },
	};
	for(size_t i = 0; i < edits.size(); ++i)
	{
		SCOPED_TRACE("edit " + std::to_string(i));
		// Puts the edit right after a tick, where a report sent too early would be noticed.
		tick();
		reported.clear();
		root->clearChangedNodes();
		edits[i]();
		EXPECT_TRUE(root->changed_nodes.contains(Veltra::SceneNodeRef(plane)));
		EXPECT_EQ(1u, plane->getDirtyFlags());
		EXPECT_TRUE(reported.empty()) << "reported before its period ended";
		tick();
		// Comparing whole lists checks both that there is one report and that it names this plane.
		EXPECT_EQ(std::vector<Veltra::SceneNode*>{ plane }, reported);
	}
}
