/*
 * Drives the sphere editor through its own child widgets and checks both the node's contents and
 * the nodes named by nodeChanged. Ticks are made by invoking timerFired by name, so no test waits
 * for the real timer or depends on its timing. Each test starts from a freshly loaded scene whose
 * change flags have been cleared, which lets flag checks use exact values.
 */
#include "qt/controls/SphereControl.h"

#include "qt/controls/GroupHeader.h"
#include "qt/controls/HeadingPitchRoll.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeSphere.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "qt/testsupport/GuiTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Veltra::SceneNodeSphere;

// Holds the scene, the editor under test and the list of reported nodes, in order of arrival. The
// tests count that list to tell a single report from a repeated one.
class SphereControlTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [this](Veltra::SceneNodeRef n) { reported.push_back(n.getPointer()); });
		root = GuiTest::loadSceneGraphFixture();
		// The cast is checked only by the type assertion below; it relies on the scene having a
		// sphere under UID 31.
		sphere = static_cast<SceneNodeSphere*>(root->getNodeForUID(Veltra::SceneNodeUID(31)));
		ASSERT_NE(nullptr, sphere);
		ASSERT_EQ(Veltra::SceneNodeType_Sphere, sphere->getNodeType());
		// Several tests read keyframes[0] straight away, so a scene without that keyframe must
		// stop here.
		ASSERT_EQ(1u, sphere->keyframes.size());
		// Flags left from loading would otherwise mix with those set by the edits.
		root->clearChangedNodes();
	}

	static void expectSame(const SceneNodeSphere& a, const SceneNodeSphere& b)
	{
		// A fatal check, because the loop indexes both arrays by the size of the first.
		ASSERT_EQ(a.keyframes.size(), b.keyframes.size());
		for(size_t i = 0; i < a.keyframes.size(); ++i)
			EXPECT_TRUE(a.keyframes[i] == b.keyframes[i]);
		EXPECT_EQ(a.radius, b.radius);
		EXPECT_EQ(a.material.getPointer(), b.material.getPointer());
		EXPECT_EQ(a.material_uid, b.material_uid);
		EXPECT_EQ(a.getDirtyFlags(), b.getDirtyFlags());
	}

	void setRotation(const Vec3d& hpr_degrees)
	{
		// The angles are shown first and then announced by hand, so the slot gets all three in one
		// call instead of passing through half-edited rotations.
		editor.vec3dRotation->showValue(hpr_degrees);
		emit editor.vec3dRotation->valueChanged(hpr_degrees);
	}

	Veltra::SceneNodeMaterial* material(uint32_t uid)
	{
		// Unchecked cast: the caller must pass the UID of a material.
		return static_cast<Veltra::SceneNodeMaterial*>(root->getNodeForUID(Veltra::SceneNodeUID(uid)));
	}

	Reference<Veltra::SceneNodeRoot> root;
	// Not an owner; the sphere lives as long as root holds the scene.
	SceneNodeSphere* sphere = nullptr;
	SphereControl editor;
	std::vector<Veltra::SceneNode*> reported;
};

::Matrix3d rotationOf(const Veltra::KeyFrame& kf)
{
	// Keyframes store an axis and an angle. Comparing matrices avoids false differences, since
	// several axis and angle pairs describe one rotation.
	return Veltra::rotationMatrix3d(kf.axis, kf.angle);
}

// R = Ry(h) Rz(p) Rx(r), built from the three plain rotations.
::Matrix3d hprMatrix(const Vec3d& hpr_degrees)
{
	// Pi / 180, from degrees to radians.
	const double k = 0.017453292519943295;
	const double ey[3] = { 0, 1, 0 }, ez[3] = { 0, 0, 1 }, ex[3] = { 1, 0, 0 };
	// Matrix products depend on order, so this nesting fixes the convention the editor is held to.
	// It is built without the form's own conversion and can therefore expose an error there.
	return ::Matrix3d::mul(Veltra::rotationMatrix3d(ey, hpr_degrees.x * k), ::Matrix3d::mul(Veltra::rotationMatrix3d(ez, hpr_degrees.y * k), Veltra::rotationMatrix3d(ex, hpr_degrees.z * k)));
}

void expectNear(const ::Matrix3d& a, const ::Matrix3d& b)
{
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(a.e[i], b.e[i], 1e-12) << i;
}

} // namespace

// Filling the form must not look like an edit: no write, no flag and no report, even after a tick.
// Later steps check that a value outside the usual range survives edits of other fields.
TEST_F(SphereControlTest, ShowingANodeFillsTheFormAndChangesNothing)
{
	sphere->radius = 250; // beyond the 99.99 a plain spin box would allow
	// Copied before setNode, so any write made while the form fills shows up as a difference.
	const SceneNodeSphere before(*sphere);
	editor.setNode(Veltra::SceneNodeRef(sphere));
	// Without this tick a wrongly raised pending flag would stay unnoticed.
	QMetaObject::invokeMethod(&editor, "timerFired");
	expectSame(before, *sphere);
	EXPECT_EQ(0u, sphere->getDirtyFlags());
	EXPECT_TRUE(reported.empty());
	EXPECT_EQ(250, editor.spinRadius->value());
	EXPECT_EQ(0.5, editor.vec3dPosition->spinZ->value());
	ASSERT_NE(nullptr, editor.materialField());
	EXPECT_EQ(Veltra::SceneNodeUID(21), editor.materialField()->uid);

	// An edit of another field keeps the large radius.
	editor.vec3dPosition->spinX->setValue(1);
	// A move writes only keyframes. Had it written the radius back from a clamped spin box, 250
	// would be lost here.
	EXPECT_EQ(250, sphere->radius);
	editor.spinRadius->setValue(300);
	EXPECT_EQ(300, sphere->radius);

	// Found by type among the editor's children, which works because the constructor makes the
	// editor the timer's parent.
	QTimer* timer = editor.findChild<QTimer*>();
	ASSERT_NE(nullptr, timer);
	EXPECT_EQ(500, timer->interval());
	EXPECT_TRUE(timer->isActive());
	EXPECT_EQ(QString::fromUtf8(" °"), editor.vec3dRotation->spinY->suffix());
	EXPECT_EQ("H", editor.vec3dRotation->lblX->text());
}

// Twenty moves and one radius edit reach the node immediately but give one report in total.
TEST_F(SphereControlTest, EditsAreWrittenAtOnceAndReportedOnceAtTheNextTick)
{
	editor.setNode(Veltra::SceneNodeRef(sphere));
	for(int i = 1; i <= 20; ++i)
	{
		// Multiples of 0.25 are exact in binary and fit two decimals, so the equality check below
		// needs no tolerance.
		editor.vec3dPosition->spinY->setValue(i * 0.25);
		EXPECT_EQ(i * 0.25, sphere->keyframes[0].pos[1]);
	}
	editor.spinRadius->setValue(2);
	EXPECT_EQ(2, sphere->radius);
	EXPECT_TRUE(reported.empty());
	// 33 already contains bit 1, so adding the radius edit's 1 leaves 33.
	EXPECT_EQ(33u, sphere->getDirtyFlags()); // the radius edit keeps the move's transform flag
	QMetaObject::invokeMethod(&editor, "timerFired");
	ASSERT_EQ(1u, reported.size());
	EXPECT_EQ(sphere, reported[0]);
	// The first tick lowered the pending flag, so this one has nothing to send.
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_EQ(1u, reported.size());
}

TEST_F(SphereControlTest, APendingChangeIsReportedForItsOwnNodeBeforeMovingOn)
{
	Reference<SceneNodeSphere> other = new SceneNodeSphere();
	root->addNode(other);
	// Adding the node may mark it as changed; clearing here makes the zero check on its flags
	// below meaningful.
	root->clearChangedNodes();
	editor.setNode(Veltra::SceneNodeRef(sphere));
	editor.spinRadius->setValue(3);
	// The radius edit has not been reported yet. setNode has to send it while the editor still
	// holds the first sphere.
	editor.setNode(other);
	ASSERT_EQ(1u, reported.size());
	EXPECT_EQ(sphere, reported[0]);
	// Nothing may be left over that would be reported for the second sphere.
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_EQ(1u, reported.size());
	EXPECT_EQ(0u, other->getDirtyFlags());

	// A sphere without keyframes gains one at time 0.
	ASSERT_TRUE(other->keyframes.empty());
	editor.vec3dPosition->spinX->setValue(5);
	ASSERT_EQ(1u, other->keyframes.size());
	EXPECT_EQ(5, other->keyframes[0].pos[0]);
	EXPECT_EQ(0, other->keyframes[0].time);
	// Putting the editor away sends the waiting change without any tick.
	editor.editorDeactivated();
	ASSERT_EQ(2u, reported.size());
	EXPECT_EQ(other.getPointer(), reported[1]);
}

TEST_F(SphereControlTest, MovingAnAnimatedSphereLeavesOneKeyframeWithTheFirstOnesTimeAndFields)
{
	Veltra::KeyFrame first = sphere->keyframes[0], second = first;
	// Not zero, so a keyframe made from scratch, which has time 0, cannot pass for the kept one.
	first.time = 0.125;
	// Distinct values 1 to 9 show that fields the form does not edit are carried over, each in its
	// place.
	for(int i = 0; i < 9; ++i)
		first.matrix[i] = i + 1;
	second.time = 1;
	// Differs from the first keyframe, so taking the placement from the wrong one would be
	// noticed.
	second.pos[0] = 9;
	sphere->keyframes.clear();
	sphere->keyframes.push_back(first);
	sphere->keyframes.push_back(second);

	editor.setNode(Veltra::SceneNodeRef(sphere));
	editor.vec3dPosition->spinX->setValue(-4);
	ASSERT_EQ(1u, sphere->keyframes.size());
	const Veltra::KeyFrame& kf = sphere->keyframes[0];
	EXPECT_EQ(0.125, kf.time);
	EXPECT_EQ(-4, kf.pos[0]);
	// Only x was edited; z travels from the first keyframe into the form and back.
	EXPECT_EQ(first.pos[2], kf.pos[2]);
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(i + 1, kf.matrix[i]);
}

// Away from the poles a rotation edit shows the same angles again; near them the stored rotation
// is still the one entered.
TEST_F(SphereControlTest, RotationEditsKeepTheAnglesOrAtLeastTheRotation)
{
	// Every pitch lies strictly between -90 and 90, and heading and roll stay inside -180 to 180.
	// In that range a rotation has one set of angles, so the angles themselves can be compared.
	const Vec3d away[] = { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 0, 0, 2 }, { 30, 45, 60 }, { -120, -80, 170 }, { 179, 10, -179 }, { 90, 85, -90 } };
	for(const Vec3d& hpr : away)
	{
		SCOPED_TRACE(testing::Message() << hpr.x << " " << hpr.y << " " << hpr.z);
		// Refills the form from the node, which still holds the rotation of the previous round.
		editor.setNode(Veltra::SceneNodeRef(sphere));
		setRotation(hpr);
		expectNear(hprMatrix(hpr), rotationOf(sphere->keyframes[0]));
		// A new editor knows only the stored axis and angle, so its angles prove the conversion in
		// both directions. The first editor would merely still show what was typed.
		SphereControl fresh;
		fresh.setNode(Veltra::SceneNodeRef(sphere));
		EXPECT_NEAR(hpr.x, fresh.vec3dRotation->spinX->value(), 1e-9);
		EXPECT_NEAR(hpr.y, fresh.vec3dRotation->spinY->value(), 1e-9);
		EXPECT_NEAR(hpr.z, fresh.vec3dRotation->spinZ->value(), 1e-9);
	}
	// At a pitch of 90 or -90, heading and roll turn about the same line, so many pairs give one
	// rotation. The angles may come back different; only the matrices are compared.
	const Vec3d poles[] = { { 20, 90, 0 }, { 0, -90, 0 }, { 40, 90, 30 }, { -10, -90, 25 } };
	for(const Vec3d& hpr : poles)
	{
		SCOPED_TRACE(testing::Message() << hpr.x << " " << hpr.y << " " << hpr.z);
		editor.setNode(Veltra::SceneNodeRef(sphere));
		setRotation(hpr);
		expectNear(hprMatrix(hpr), rotationOf(sphere->keyframes[0]));
		// What a fresh show gives back names the same rotation.
		SphereControl fresh;
		fresh.setNode(Veltra::SceneNodeRef(sphere));
		expectNear(hprMatrix(Vec3d(fresh.vec3dRotation->spinX->value(), fresh.vec3dRotation->spinY->value(), fresh.vec3dRotation->spinZ->value())),
			rotationOf(sphere->keyframes[0]));
	}
}

// Covers the refusal of a node of another type, the immediate report, and the exchange of the
// field while its own signal is still being handled.
TEST_F(SphereControlTest, OnlyAMaterialIsLinkedAndItIsReportedAtOnce)
{
	editor.setNode(Veltra::SceneNodeRef(sphere));
	ASSERT_EQ(Veltra::SceneNodeUID(21), sphere->getMaterialUID());
	const SceneNodeSphere before(*sphere);

	// A medium changes nothing.
	editor.materialField()->setUID(Veltra::SceneNodeUID(40));
	expectSame(before, *sphere);
	EXPECT_EQ(0u, sphere->getDirtyFlags());
	EXPECT_TRUE(reported.empty());

	// A QPointer becomes null when its object is destroyed, which lets the test tell replaced from
	// deleted.
	QPointer<LinkField> old_field = editor.materialField();
	// This UID is larger than 2147483647, so it would not survive a detour through a signed 32-bit
	// integer.
	old_field->setUID(Veltra::SceneNodeUID(3000000000u));
	Veltra::SceneNode* glass = root->getNodeForUID(Veltra::SceneNodeUID(3000000000u));
	EXPECT_EQ(glass, sphere->material.getPointer());
	EXPECT_EQ(Veltra::SceneNodeUID(3000000000u), sphere->material_uid);
	EXPECT_EQ(1u, sphere->getDirtyFlags());
	// No tick was made, so the report came from the material change itself.
	ASSERT_EQ(1u, reported.size());

	// The field that fired is replaced and deleted once its slot has returned.
	ASSERT_FALSE(old_field.isNull());
	EXPECT_NE(old_field.data(), editor.materialField());
	EXPECT_EQ(Veltra::SceneNodeUID(3000000000u), editor.materialField()->uid);
	// No event loop runs here, so the deletion requested by deleteLater has to be delivered by
	// hand.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(old_field.isNull());
	// The old layout item is gone as well, not just its widget.
	EXPECT_EQ(1, editor.materialsGroupBoxContents->layout()->count());
}

// Runs all four combinations of emitting and non-emitting materials, each with the old material
// bound by reference and named by UID alone.
TEST_F(SphereControlTest, EmissionOnEitherSideOfAMaterialChangeAddsFlagFour)
{
	Veltra::SceneNodeMaterial* brick = material(21);
	Veltra::SceneNodeMaterial* glass = material(3000000000u);
	const Veltra::WavelengthDependentParamRef light = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(3.0));
	struct Case
	{
		bool old_emits, new_emits;
		uint32_t flags;
	};
	for(const Case& c : { Case{ false, false, 1 }, Case{ true, false, 5 }, Case{ false, true, 5 }, Case{ true, true, 5 } })
	{
		// An empty reference stands for no emission.
		brick->material->emission = c.old_emits ? light : Veltra::WavelengthDependentParamRef();
		glass->material->emission = c.new_emits ? light : Veltra::WavelengthDependentParamRef();
		for(bool bound : { false, true })
		{
			// Unbound, the editor has to look the old material up in the scene by its UID; both
			// routes must give the same flags.
			sphere->material = bound ? Veltra::SceneNodeRef(brick) : Veltra::SceneNodeRef();
			sphere->material_uid = brick->getUID();
			// Flags add up over edits, so a 5 from an earlier round would hide a missing 4.
			root->clearChangedNodes();
			// Also rebuilds the material field, which the previous round left on glass, so that
			// setting glass is a change again.
			editor.setNode(Veltra::SceneNodeRef(sphere));
			editor.materialField()->setUID(glass->getUID());
			EXPECT_EQ(c.flags, sphere->getDirtyFlags()) << c.old_emits << c.new_emits << bound;
		}
	}
}

// Slots are found by their text, both when the form connects them by name and when invokeMethod is
// used. A renamed slot or changed parameter would still compile, and this list catches it.
TEST(SphereControlTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"slot private on_vec3dPosition_valueChanged(Vec3d)",
		"slot private on_vec3dRotation_valueChanged(Vec3d)",
		"slot private on_spinRadius_valueChanged(double)",
		"slot private modelChanged()",
		"slot private timerFired()",
		"slot private showNodeLinkField()",
		"slot private linkChanged()" }),
		GuiTest::declaredMethods(SphereControl::staticMetaObject));
}

// A change made outside the form is reported with the next tick, once; without a node nothing goes out.
TEST_F(SphereControlTest, AnOutsideChangeIsReportedWithTheNextTick)
{
	// With no node shown, the tick must discard the change.
	QMetaObject::invokeMethod(&editor, "modelChanged");
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_TRUE(reported.empty());

	// Showing a node does not bring the discarded change back; the single report below belongs to
	// the second modelChanged.
	editor.setNode(Veltra::SceneNodeRef(sphere));
	QMetaObject::invokeMethod(&editor, "modelChanged");
	EXPECT_TRUE(reported.empty());
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_EQ(std::vector<Veltra::SceneNode*>{ sphere }, reported);
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_EQ(1u, reported.size());
}
