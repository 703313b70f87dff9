/*
 * Checks the scatter editor against a real scene graph loaded from a fixture. Each fixture-based
 * test gets a scatter node with known field values and cleared change flags, so a flag or report
 * seen later comes from the test's own edit. Edits are made through the form's widgets, then
 * compared with the node's fields, its dirty flags and the signals received. Two tests also look
 * at the scene lock: one has another thread hold it during an edit, the other probes it from
 * inside a report.
 */
#include "qt/controls/ScatterControl.h"

#include "qt/controls/GroupHeader.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeScatter.h"
#include "core/TestUtils.h"

#include "qt/testsupport/GuiTestUtils.h"


#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

using Veltra::SceneNodeScatter;

// Owns the scene, the editor and a log of the nodes the editor reports or asks to show. The
// scatter pointer is a plain one into the scene, which root keeps alive.
class ScatterControlTest : public ::testing::Test
{
protected:
	// The scatter's fields set to values apart from any the tests type, nothing changed.
	void setKnownFields()
	{
		scatter->view_culling = true;
		scatter->orient_normal = false;
		scatter->seed = 77;
		scatter->density = 12.5;
		scatter->evenness = 0.25;
		scatter->scale_std_dev = -3;
		scatter->height_std_dev = 4.5;
		scatter->z_offset = 0.75;
		// Resets the dirty flags, so that a later value of 1 can only come from an edit.
		root->clearChangedNodes();
	}

	void SetUp() override
	{
		QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [this](Veltra::SceneNodeRef n) { reported.push_back(n.getPointer()); });
		QObject::connect(&editor, &BaseNodeEditor::showNode, [this](Veltra::SceneNodeRef n) { shown.push_back(n.getPointer()); });
		root = GuiTest::loadSceneGraphFixture();
		scatter = static_cast<SceneNodeScatter*>(root->getNodeForUID(Veltra::SceneNodeUID(9)));
		// A failed assertion here makes the test framework skip the test body, so no test runs on
		// a null scatter.
		ASSERT_NE(nullptr, scatter);
		ASSERT_EQ(Veltra::SceneNodeType_Scatter, scatter->getNodeType());
		setKnownFields();
	}

	// Compares the links, the form's fields and the dirty flags, so a write that stored equal
	// values but marked the node would still be caught.
	static void expectSame(const SceneNodeScatter& a, const SceneNodeScatter& b)
	{
		EXPECT_EQ(a.target_object.getPointer(), b.target_object.getPointer());
		EXPECT_EQ(a.target_object_uid, b.target_object_uid);
		EXPECT_EQ(a.material_uid, b.material_uid);
		EXPECT_EQ(a.density, b.density);
		EXPECT_EQ(a.seed, b.seed);
		EXPECT_EQ(a.view_culling, b.view_culling);
		EXPECT_EQ(a.orient_normal, b.orient_normal);
		EXPECT_EQ(a.scale_std_dev, b.scale_std_dev);
		EXPECT_EQ(a.height_std_dev, b.height_std_dev);
		EXPECT_EQ(a.evenness, b.evenness);
		EXPECT_EQ(a.z_offset, b.z_offset);
		EXPECT_EQ(a.getDirtyFlags(), b.getDirtyFlags());
	}

	Reference<Veltra::SceneNodeRoot> root;
	SceneNodeScatter* scatter = nullptr;
	ScatterControl editor;
	std::vector<Veltra::SceneNode*> reported, shown;
};

} // namespace

TEST_F(ScatterControlTest, ShowingANodeFillsTheFormAndChangesNothing)
{
	const SceneNodeScatter before(*scatter);
	// The second round loads a form that already holds these values, with the group opened again,
	// and must end the same way.
	for(int i = 0; i < 2; ++i)
	{
		editor.prototypeObjectsHeader->setExpanded(true);
		editor.prototypeObjectsGroup->show();
		editor.setNode(Veltra::SceneNodeRef(scatter));
		// setNode hides the group itself, whatever state its header was left in.
		EXPECT_TRUE(editor.prototypeObjectsGroup->isHidden());
		EXPECT_FALSE(editor.prototypeObjectsHeader->isHidden());
	}
	expectSame(before, *scatter);
	EXPECT_EQ(0u, scatter->getDirtyFlags());
	EXPECT_TRUE(reported.empty());

	EXPECT_TRUE(editor.viewCullingCheck->isChecked());
	EXPECT_FALSE(editor.orientNormalCheck->isChecked());
	EXPECT_EQ(77, editor.seedSpin->value());
	EXPECT_EQ(12.5, editor.densitySpin->value());
	EXPECT_EQ(0.25, editor.evennessSpin->value());
	EXPECT_EQ(-3, editor.scaleStdDevSpin->value());
	EXPECT_EQ(4.5, editor.heightStdDevSpin->value());
	EXPECT_EQ(0.75, editor.zoffsetSpin->value());
	EXPECT_EQ(QList<int>{ Veltra::SceneNodeType_Model }, editor.linkTargetObject->node_types);
	EXPECT_EQ(QList<int>{ Veltra::SceneNodeType_Material }, editor.linkTargetMaterial->node_types);
	EXPECT_FALSE(editor.linkTargetMaterial->show_add_button);

	// The density box's limits and look.
	EXPECT_EQ(5, editor.densitySpin->decimals());
	EXPECT_EQ(0.00001, editor.densitySpin->minimum());
	EXPECT_EQ(QString::fromUtf8(" objects/m²"), editor.densitySpin->suffix());
}

// Each edit writes all eight values of the form, so fields set apart beforehand all land.
TEST_F(ScatterControlTest, AnyChangeWritesEveryFieldAndReportsOnce)
{
	editor.setNode(Veltra::SceneNodeRef(scatter));
	struct Edit
	{
		const char* name;
		std::function<void()> change;
	};
	// The edits start from the values staged in the loop below: seed goes from 1234 to 1235 and
	// density from 99 to 100.
	const std::vector<Edit> edits = {
		{ "view culling", [&] { editor.viewCullingCheck->toggle(); } },
		{ "orient normal", [&] { editor.orientNormalCheck->toggle(); } },
		{ "seed", [&] { editor.seedSpin->setValue(editor.seedSpin->value() + 1); } },
		{ "density", [&] { editor.densitySpin->setValue(editor.densitySpin->value() + 1); } },
		{ "evenness", [&] { editor.evennessSpin->setValue(0.5); } },
		{ "scale", [&] { editor.scaleStdDevSpin->setValue(editor.scaleStdDevSpin->value() + 1); } },
		{ "height", [&] { editor.heightStdDevSpin->setValue(editor.heightStdDevSpin->value() + 1); } },
		{ "z offset", [&] { editor.zoffsetSpin->setValue(editor.zoffsetSpin->value() + 1); } },
	};
	for(const Edit& edit : edits)
	{
		SCOPED_TRACE(edit.name);
		// Set the form apart from the node without writing, then change one field.
		{
			const QSignalBlocker b(&editor);
			// Blocking the editor alone would only hide the reports; the boxes would still run
			// onChanged and write to the node. Each child has to be silent while the form is
			// staged.
			for(QWidget* w : editor.findChildren<QWidget*>())
				w->blockSignals(true);
			editor.viewCullingCheck->setChecked(false);
			editor.orientNormalCheck->setChecked(true);
			editor.seedSpin->setValue(1234);
			editor.densitySpin->setValue(99);
			editor.evennessSpin->setValue(0.9);
			editor.scaleStdDevSpin->setValue(7);
			editor.heightStdDevSpin->setValue(-8);
			editor.zoffsetSpin->setValue(-2.5);
			for(QWidget* w : editor.findChildren<QWidget*>())
				w->blockSignals(false);
		}
		// Comes after the staging and undoes the previous round's edit. The node is then back at
		// seed 77 while the form shows 1234, so an edit to density alone must also carry 1234 into
		// the node.
		setKnownFields();
		reported.clear();
		edit.change();
		ASSERT_EQ(1u, reported.size());
		EXPECT_EQ(scatter, reported[0]);
		// The known fields were set with the flags cleared, so this 1 was put there by the single
		// edit.
		EXPECT_EQ(1u, scatter->getDirtyFlags());
		EXPECT_EQ(editor.viewCullingCheck->isChecked(), scatter->view_culling);
		EXPECT_EQ(editor.orientNormalCheck->isChecked(), scatter->orient_normal);
		EXPECT_EQ(editor.seedSpin->value(), scatter->seed);
		EXPECT_EQ(editor.densitySpin->value(), scatter->density);
		EXPECT_EQ(editor.evennessSpin->value(), scatter->evenness);
		EXPECT_EQ(editor.scaleStdDevSpin->value(), scatter->scale_std_dev);
		EXPECT_EQ(editor.heightStdDevSpin->value(), scatter->height_std_dev);
		EXPECT_EQ(editor.zoffsetSpin->value(), scatter->z_offset);
	}
}

TEST_F(ScatterControlTest, AnEditWaitsForTheSceneLockAndLandsWhenItIsReleased)
{
	editor.setNode(Veltra::SceneNodeRef(scatter));
	std::atomic<bool> locked{ false }, editing{ false };
	int32_t seed_seen_while_locked = 0;
	// Takes the lock, says so, and keeps it until the main thread is about to edit. The seed is
	// read before the release, so it must still be the old 77.
	std::thread holder([&] {
		root->mutex.acquire();
		locked = true;
		while(!editing)
			std::this_thread::yield();
		seed_seen_while_locked = scatter->seed;
		root->mutex.release();
	});
	// Without this wait the edit could get the lock first, and the test would prove nothing.
	while(!locked)
		std::this_thread::yield();
	// Raised before the edit because setValue blocks inside writeNode until the holder lets go.
	// Raised afterwards, it would leave both threads waiting for each other.
	editing = true;
	editor.seedSpin->setValue(4242);
	// seed_seen_while_locked is a plain integer, so it may be read only once the join has ordered
	// the holder's write before it.
	holder.join();
	EXPECT_EQ(77, seed_seen_while_locked);
	EXPECT_EQ(4242, scatter->seed);
	EXPECT_EQ(1u, reported.size());
}

TEST_F(ScatterControlTest, LinkingTheTargetObjectStoresNodeAndUID)
{
	editor.setNode(Veltra::SceneNodeRef(scatter));
	Veltra::SceneNode* model = root->getNodeForUID(Veltra::SceneNodeUID(30));
	ASSERT_NE(nullptr, model);

	// setUID also emits linkChanged, which runs the slot that stores the link.
	editor.linkTargetObject->setUID(Veltra::SceneNodeUID(30));
	EXPECT_EQ(model, scatter->target_object.getPointer());
	EXPECT_EQ(Veltra::SceneNodeUID(30), scatter->target_object_uid);
	ASSERT_EQ(1u, reported.size());
	EXPECT_EQ(1u, scatter->getDirtyFlags());

	// A UID that names nothing leaves the link alone.
	root->clearChangedNodes();
	// Assigning uid directly sends no signal, so linkChanged is emitted by hand. The slot finds no
	// node for 999999 and returns before writing, which leaves the flags at 0 and the report count
	// at 1.
	editor.linkTargetObject->uid = Veltra::SceneNodeUID(999999);
	emit editor.linkTargetObject->linkChanged();
	EXPECT_EQ(model, scatter->target_object.getPointer());
	EXPECT_EQ(Veltra::SceneNodeUID(30), scatter->target_object_uid);
	EXPECT_EQ(1u, reported.size());
	EXPECT_EQ(0u, scatter->getDirtyFlags());

	// Clearing unlinks the target.
	editor.linkTargetObject->setUID(Veltra::SceneNodeUID::invalidUID());
	EXPECT_TRUE(scatter->target_object.isNull());
	EXPECT_FALSE(scatter->target_object_uid.valid());
	EXPECT_EQ(2u, reported.size());

	// The show button asks for the linked node only.
	emit editor.linkTargetObject->showNode();
	// The field was just cleared, so its UID is invalid and the request stops there.
	EXPECT_TRUE(shown.empty());
	editor.linkTargetObject->setUID(Veltra::SceneNodeUID(30));
	emit editor.linkTargetObject->showNode();
	ASSERT_EQ(1u, shown.size());
	EXPECT_EQ(model, shown[0]);
}

TEST_F(ScatterControlTest, TheTargetMaterialLinkStoresTheUIDOrMinusOne)
{
	editor.setNode(Veltra::SceneNodeRef(scatter));
	editor.linkTargetMaterial->setUID(Veltra::SceneNodeUID(21));
	EXPECT_EQ(21, scatter->material_uid);
	EXPECT_EQ(1u, reported.size());
	editor.linkTargetMaterial->setUID(Veltra::SceneNodeUID::invalidUID());
	// The cleared link is stored as -1 in the signed field, not as the UID's own invalid value.
	EXPECT_EQ(-1, scatter->material_uid);
	EXPECT_EQ(2u, reported.size());
	EXPECT_EQ(1u, scatter->getDirtyFlags());
}

TEST_F(ScatterControlTest, TheZOffsetRowCanBeHidden)
{
	editor.setZOffsetVisible(false);
	// The editor is never shown, so isVisible would be false either way. isHidden reflects the
	// explicit hide and show calls.
	EXPECT_TRUE(editor.zoffsetSpin->isHidden());
	EXPECT_TRUE(editor.label_10->isHidden());
	editor.setZOffsetVisible(true);
	EXPECT_FALSE(editor.zoffsetSpin->isHidden());
}

TEST(ScatterControl, TheMetaObjectTable)
{
	// The list holds only what this class declares; nodeChanged and showNode come from
	// BaseNodeEditor and do not appear.
	EXPECT_EQ(std::vector<std::string>({ "slot private onChanged()", "slot private on_linkTargetObject_linkChanged()",
				  "slot private on_linkTargetMaterial_linkChanged()", "slot private showNodeLinkField()" }),
		GuiTest::declaredMethods(ScatterControl::staticMetaObject));
}

// The material link is reported while the scene's lock is still held by the editing thread, so
// the receiver reads the node as written; after the report the lock is free again.
TEST_F(ScatterControlTest, TheMaterialLinkIsReportedUnderTheSceneLock)
{
	// The lock is probed on behalf of another thread, because the emitting thread is the one
	// holding it.
	const auto heldElsewhere = [&] { return !TestUtils::freeForOtherThread(root->mutex); };
	std::vector<bool> held_at_report;
	std::vector<int32_t> seen_uid;
	QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [&](Veltra::SceneNodeRef) {
		// Sampled within the handler, which runs directly inside the emit and so before writeNode
		// lets go of the lock.
		held_at_report.push_back(heldElsewhere());
		seen_uid.push_back(scatter->material_uid);
	});
	editor.setNode(Veltra::SceneNodeRef(scatter));
	editor.linkTargetMaterial->setUID(Veltra::SceneNodeUID(21));
	editor.linkTargetMaterial->setUID(Veltra::SceneNodeUID::invalidUID());
	// Both linking and clearing must report under the lock, and the receiver must already see the
	// new value each time.
	EXPECT_EQ(std::vector<bool>({ true, true }), held_at_report);
	EXPECT_EQ(std::vector<int32_t>({ 21, -1 }), seen_uid);
	EXPECT_FALSE(heldElsewhere());
}

// Show-node requests need the scene root to look the UID up: a node outside a scene shows nothing.
TEST_F(ScatterControlTest, ShowNodeThroughANodeOutsideASceneDoesNothing)
{
	// Never added to a scene, so getRoot gives null.
	Reference<Veltra::SceneNodeScatter> loose = new Veltra::SceneNodeScatter();
	editor.setNode(Veltra::SceneNodeRef(loose));
	// Both UIDs are valid, which leaves the absent root as the reason nothing is shown. They are
	// assigned directly so that no link slot runs.
	editor.linkTargetObject->uid = Veltra::SceneNodeUID(30);
	emit editor.linkTargetObject->showNode();
	editor.linkTargetMaterial->uid = Veltra::SceneNodeUID(21);
	emit editor.linkTargetMaterial->showNode();
	EXPECT_TRUE(shown.empty());
}
