/*
 * Edits a model of the scene-graph fixture through the widgets of a ModelControl and checks the
 * stored values, the dirty flags and when nodeChanged comes. Since no event loop runs here, the
 * panel's 500 ms timer does not fire by itself: tests call the private slot timerFired by name,
 * and send deferred deletions by hand. The rotation tests compare the stored axis and angle with
 * matrices built independently from heading, pitch and roll. Two tests add a second thread that
 * takes the scene lock, to see that it never meets a half-made edit.
 */
#include "qt/controls/ModelControl.h"

#include "qt/controls/EmissionScaleControl.h"
#include "qt/controls/FileSelectWidget.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/HeadingPitchRoll.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"
#include "sdk/MaterialParams.h"
#include "core/TestUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace
{

using Veltra::SceneNodeModel;

// The tests rely on the model having a single material slot, bound to material 21, and on its
// geometry being bound as well; SetUp brings this about and asserts the slot.
class ModelControlTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [this](Veltra::SceneNodeRef n) {
			reported.push_back(n.getPointer());
			if(check_unlocked)
			{
				EXPECT_TRUE(TestUtils::freeForOtherThread(root->mutex)); // reported after the lock is let go
			}
		});
		root = GuiTest::loadSceneGraphFixture();
		model = static_cast<SceneNodeModel*>(root->getNodeForUID(Veltra::SceneNodeUID(30)));
		ASSERT_NE(nullptr, model);
		ASSERT_EQ(Veltra::SceneNodeType_Model, model->getNodeType());
		// As a loaded scene binds it.
		model->setMaterial(0, Veltra::SceneNodeRef(material(21)));
		// Only the pointer is filled in, from the UID the model already has, so the shown link is
		// the same either way.
		model->geometry = Veltra::SceneNodeRef(root->getNodeForUID(model->geometry_uid));
		ASSERT_EQ(1u, model->materials.size());
		ASSERT_EQ(material(21), model->materials[0].getPointer());
		root->clearChangedNodes();
	}

	Veltra::SceneNodeMaterial* material(uint32_t uid)
	{
		// The cast is unchecked, so only UIDs of materials may be passed.
		return static_cast<Veltra::SceneNodeMaterial*>(root->getNodeForUID(Veltra::SceneNodeUID(uid)));
	}

	void setRotation(const Vec3d& hpr_degrees)
	{
		// Showing the angles and sending one signal by hand delivers all three as a single edit.
		// Setting the spin boxes one after the other would store mixed turns in between.
		editor.vec3dRotation->showValue(hpr_degrees);
		emit editor.vec3dRotation->valueChanged(hpr_degrees);
	}

	EmissionScaleControl* slotControl(int i) { return editor.emissionControls().at(i); }

	Reference<Veltra::SceneNodeRoot> root;
	SceneNodeModel* model = nullptr;
	ModelControl editor;
	std::vector<Veltra::SceneNode*> reported;
	bool check_unlocked = true;
};

::Matrix3d rotationOf(const Veltra::KeyFrame& kf)
{
	// The angle of a keyframe is in radians.
	return Veltra::rotationMatrix3d(kf.axis, kf.angle);
}

// R = Ry(h) Rz(a) Rx(b), built from the three plain rotations.
::Matrix3d hprMatrix(const Vec3d& hpr_degrees)
{
	// Degrees to radians, pi / 180.
	const double k = 0.017453292519943295;
	const double ey[3] = { 0, 1, 0 }, ez[3] = { 0, 0, 1 }, ex[3] = { 1, 0, 0 };
	// Heading turns about y, pitch about z and roll about x. The order of the product matters:
	// another order gives another rotation as soon as two of the angles are not zero.
	return ::Matrix3d::mul(Veltra::rotationMatrix3d(ey, hpr_degrees.x * k), ::Matrix3d::mul(Veltra::rotationMatrix3d(ez, hpr_degrees.y * k), Veltra::rotationMatrix3d(ex, hpr_degrees.z * k)));
}

void expectNear(const ::Matrix3d& a, const ::Matrix3d& b)
{
	// A small tolerance is needed because the two matrices come from different chains of sines and
	// cosines.
	for(int i = 0; i < 9; ++i)
		EXPECT_NEAR(a.e[i], b.e[i], 1e-12) << i;
}

Vec3d shownRotation(const ModelControl& c)
{
	// Reads the spin boxes themselves, so the tests judge what the form shows.
	return Vec3d(c.vec3dRotation->spinX->value(), c.vec3dRotation->spinY->value(), c.vec3dRotation->spinZ->value());
}

} // namespace

TEST_F(ModelControlTest, FormAndLoading)
{
	EXPECT_EQ(5, editor.getNodeType());
	EXPECT_EQ(editor.materialsHeader, editor.verticalLayout->itemAt(2)->widget());
	EXPECT_EQ(" m", editor.vec3dPosition->spinX->suffix());
	EXPECT_EQ(QString::fromUtf8(" °"), editor.vec3dRotation->spinZ->suffix());
	EXPECT_EQ("P", editor.vec3dRotation->lblY->text());
	EXPECT_EQ("Object mask name.  Used by the object mask render channels.", editor.maskNameLineEdit->toolTip());
	EXPECT_EQ(99.99, editor.spinScale->maximum()); // the panel cannot set the scale above 99.99
	// Finds the timer as a child of the panel, without a name; a second timer among the children
	// would make this lookup ambiguous.
	QTimer* timer = editor.findChild<QTimer*>();
	ASSERT_NE(nullptr, timer);
	EXPECT_EQ(500, timer->interval());
	EXPECT_TRUE(timer->isActive());

	model->scale = 2.5;
	model->invisible_to_camera = true;
	model->mask_name = "walls";
	model->keyframes[0].pos[1] = 4;
	editor.setNode(Veltra::SceneNodeRef(model));
	// The slot is private, so it is called by name. On the same thread the call runs at once, and
	// it would report here if loading had left a change pending.
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_TRUE(reported.empty());
	EXPECT_EQ(0u, model->getDirtyFlags());
	EXPECT_EQ(2.5, editor.spinScale->value());
	EXPECT_TRUE(editor.invisibleToCameraCheckBox->isChecked());
	EXPECT_EQ("walls", editor.maskNameLineEdit->text());
	EXPECT_EQ(4, editor.vec3dPosition->spinY->value());
	EXPECT_EQ(Veltra::SceneNodeUID(5), editor.linkGeometry->uid);
	ASSERT_EQ(1, editor.materialFields().size());
	EXPECT_EQ(Veltra::SceneNodeUID(21), editor.materialFields()[0]->uid);
	EXPECT_EQ(0, editor.materialFields()[0]->user_data.toInt());
	// The model has no emission scale for this slot, so the panel shows a new record with these
	// values.
	EXPECT_EQ("None", slotControl(0)->measureComboBox->currentText());
	EXPECT_EQ(100, slotControl(0)->valueSpinBox->value());
	EXPECT_TRUE(model->emission_scales.empty()); // the shown record is not added by showing it
}

// The model's placement always ends as one keyframe with the first one's time and matrix.
TEST_F(ModelControlTest, TransformEditsLeaveOneKeyframe)
{
	// A copy of the first keyframe at a later time, so that the model is animated before the edit.
	Veltra::KeyFrame second = model->keyframes[0];
	second.time = 1;
	// Time and matrix get values a newly made keyframe would not have, which shows below that the
	// first keyframe was kept and not built anew.
	model->keyframes[0].time = 0.25;
	model->keyframes[0].matrix[1] = 0.5; // not the identity
	model->keyframes.push_back(second);
	editor.setNode(Veltra::SceneNodeRef(model));
	editor.vec3dPosition->spinX->setValue(3);
	// Two keyframes became one. Only the position changed; 0.25 and 0.5 are those of the first.
	ASSERT_EQ(1u, model->keyframes.size());
	EXPECT_EQ(3, model->keyframes[0].pos[0]);
	EXPECT_EQ(0.25, model->keyframes[0].time);
	EXPECT_EQ(0.5, model->keyframes[0].matrix[1]);
	EXPECT_EQ(33u, model->getDirtyFlags());

	// A model without keyframes shows the origin and gains one keyframe (time 0, identity).
	model->keyframes.clear();
	// The node was changed behind the panel's back, so it has to be shown again.
	editor.setNode(Veltra::SceneNodeRef(model));
	EXPECT_EQ(Vec3d(0, 0, 0), editor.vec3dPosition->value());
	EXPECT_EQ(Vec3d(0, 0, 0), shownRotation(editor));
	setRotation(Vec3d(0, 90, 0));
	ASSERT_EQ(1u, model->keyframes.size());
	EXPECT_EQ(0, model->keyframes[0].time);
	EXPECT_TRUE(model->keyframes[0].matrixIsIdentity());
	EXPECT_NEAR(1, model->keyframes[0].axis[2], 1e-12); // (0, 90, 0) is 90 degrees about z
	EXPECT_NEAR(M_PI / 2, model->keyframes[0].angle, 1e-12);

	// No turn at all must still store a unit axis, here x, together with the angle 0.
	const struct { Vec3d hpr; double axis[3]; double degrees; } stored[] = {
		{ { 0, 0, 0 }, { 1, 0, 0 }, 0 }, { { 90, 0, 0 }, { 0, 1, 0 }, 90 }, { { 0, 90, 0 }, { 0, 0, 1 }, 90 } };
	for(const auto& c : stored)
	{
		setRotation(c.hpr);
		for(int i = 0; i < 3; ++i)
			EXPECT_NEAR(c.axis[i], model->keyframes[0].axis[i], 1e-12);
		EXPECT_NEAR(c.degrees * 0.017453292519943295, model->keyframes[0].angle, 1e-12);
	}
}

TEST_F(ModelControlTest, EulerAxisAngleRoundTripAndPoles)
{
	editor.setNode(Veltra::SceneNodeRef(model));
	// Heading and roll run from -170 to 130 and 110, pitch from -85 to 85. This stays clear of 180
	// and of the poles, where different angles describe the same rotation and could not come back
	// unchanged.
	for(double h = -170; h < 180; h += 50)
		for(double a = -85; a <= 85; a += 42.5)
			for(double b = -170; b < 180; b += 70)
			{
				const Vec3d hpr(h, a, b);
				SCOPED_TRACE(testing::Message() << h << " " << a << " " << b);
				setRotation(hpr);
				expectNear(hprMatrix(hpr), rotationOf(model->keyframes[0]));
				// A new panel knows only the node, so the angles it shows must come from the
				// stored axis and angle, not from what was typed.
				ModelControl fresh;
				fresh.setNode(Veltra::SceneNodeRef(model));
				const Vec3d back = shownRotation(fresh);
				EXPECT_NEAR(h, back.x, 1e-8);
				EXPECT_NEAR(a, back.y, 1e-8);
				EXPECT_NEAR(b, back.z, 1e-8);
			}
	// At a pitch of 90 or -90 heading and roll turn about the same line, so only their combination
	// is fixed. (40, 90, 30) is the same rotation as (70, 90, 0), and (-10, -90, 25) the same as
	// (-35, -90, 0).
	for(const Vec3d& hpr : { Vec3d(20, 90, 0), Vec3d(0, -90, 0), Vec3d(40, 90, 30), Vec3d(-10, -90, 25) })
	{
		SCOPED_TRACE(testing::Message() << hpr.x << " " << hpr.y << " " << hpr.z);
		setRotation(hpr);
		expectNear(hprMatrix(hpr), rotationOf(model->keyframes[0]));
		ModelControl fresh;
		fresh.setNode(Veltra::SceneNodeRef(model));
		const Vec3d back = shownRotation(fresh);
		EXPECT_NEAR(std::copysign(90.0, hpr.y), back.y, 1e-9);
		// The whole turn goes into the heading, and the roll is exactly 0, not merely close to it.
		EXPECT_EQ(0, back.z);
		// The shown angles may differ from the entered ones, so the rotations are compared
		// instead.
		expectNear(hprMatrix(back), rotationOf(model->keyframes[0]));
	}
}

TEST_F(ModelControlTest, EachEditWritesItsValueAndFlagsAndABurstIsReportedOnce)
{
	editor.setNode(Veltra::SceneNodeRef(model));
	// Each case gives the edit, a check that reads the node and the exact flags. The check also
	// runs on the waiting thread, under the scene lock.
	const struct
	{
		const char* name;
		std::function<void()> edit;
		std::function<bool()> written;
		uint32_t flags;
	} cases[] = {
		{ "position", [&] { editor.vec3dPosition->spinZ->setValue(7); }, [&] { return model->keyframes[0].pos[2] == 7; }, 33 },
		{ "rotation", [&] { editor.vec3dRotation->spinX->setValue(30); }, [&] { return std::abs(model->keyframes[0].angle - 30 * 0.017453292519943295) < 1e-12; }, 33 },
		{ "scale", [&] { editor.spinScale->setValue(3); }, [&] { return model->scale == 3; }, 33 },
		{ "invisible", [&] { editor.invisibleToCameraCheckBox->setChecked(!model->invisible_to_camera); }, [&] { return model->invisible_to_camera == editor.invisibleToCameraCheckBox->isChecked(); }, 65 },
		{ "geometry", [&] { editor.linkGeometry->setUID(Veltra::SceneNodeUID(54)); }, [&] { return model->geometry.getPointer() == root->getNodeForUID(Veltra::SceneNodeUID(54)) && model->geometry_uid == Veltra::SceneNodeUID(54); }, 129 },
		{ "mask", [&] { editor.maskNameLineEdit->setText("glass"); editor.maskNameLineEdit->setModified(true); emit editor.maskNameLineEdit->editingFinished(); }, [&] { return model->mask_name == "glass"; }, 1025 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		model->setDirtyFlags(0);
		reported.clear();
		// A thread that waits on the scene lock sees the write whole.
		bool seen_whole = false;
		// Taken before the thread starts, so the waiter cannot look at the node until the edit is
		// over. The edit takes the same lock again, and its inner release does not let the waiter
		// in.
		auto lock = std::make_unique<Lock>(root->mutex);
		std::thread waiter([&] {
			Lock l(root->mutex);
			seen_whole = c.written() && model->getDirtyFlags() == c.flags;
		});
		c.edit(); // takes the re-entrant lock on this thread; the waiter runs after the release
		// Must precede the join, or both threads would wait for each other.
		lock.reset();
		waiter.join();
		// A plain bool is enough, as it is read only after the join.
		EXPECT_TRUE(seen_whole);
		EXPECT_EQ(c.flags, model->getDirtyFlags());
		EXPECT_EQ(1u, model->keyframes.size());
		// The write is already in the node, but the report waits for the timer.
		EXPECT_TRUE(reported.empty());
		QMetaObject::invokeMethod(&editor, "timerFired");
		ASSERT_EQ(1u, reported.size());
		EXPECT_EQ(model, reported[0]);
	}

	// A burst gives one report; flags of edits the renderer has not taken yet are kept.
	model->setDirtyFlags(0);
	reported.clear();
	// The geometry link comes first, so that its 129 has to survive the ten position edits with 33
	// that follow; together they make 161.
	editor.linkGeometry->setUID(Veltra::SceneNodeUID(55));
	for(int i = 0; i < 10; ++i)
		editor.vec3dPosition->spinX->setValue(i + 0.5);
	EXPECT_EQ(129u | 33u, model->getDirtyFlags());
	QMetaObject::invokeMethod(&editor, "timerFired");
	QMetaObject::invokeMethod(&editor, "timerFired");
	// The first call took the pending change, so the second finds nothing to report.
	EXPECT_EQ(1u, reported.size());

	// A geometry link to nothing, or a cleared one, changes nothing.
	const Veltra::SceneNode* geometry = model->geometry.getPointer();
	editor.linkGeometry->setUID(Veltra::SceneNodeUID(999));
	EXPECT_EQ(geometry, model->geometry.getPointer());
	// An unmodified mask name is not written.
	model->setDirtyFlags(0);
	// The mask edit in the table above went through the slot, which cleared the modified flag, so
	// this signal counts as a mere loss of focus.
	emit editor.maskNameLineEdit->editingFinished();
	EXPECT_EQ(0u, model->getDirtyFlags());

	// Without a node nothing happens.
	editor.setNode(Veltra::SceneNodeRef());
	reported.clear();
	editor.spinScale->setValue(5);
	editor.vec3dPosition->spinX->setValue(9);
	// Marks a change as pending although there is no node; timerFired must then still send
	// nothing.
	QMetaObject::invokeMethod(&editor, "modelChanged");
	QMetaObject::invokeMethod(&editor, "timerFired");
	EXPECT_TRUE(reported.empty());
	// The 3 from the scale case above, not the 5 just entered.
	EXPECT_EQ(3, model->scale);
}

TEST_F(ModelControlTest, MaterialLinksAddFlagFourAroundEmission)
{
	Veltra::SceneNodeMaterial* brick = material(21);
	Veltra::SceneNodeMaterial* glass = material(3000000000u);
	// Any emission set on a material makes it count as emitting here; a null one makes it plain.
	const Veltra::WavelengthDependentParamRef light = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(3.0));

	// A medium or an unknown UID is ignored.
	editor.setNode(Veltra::SceneNodeRef(model));
	editor.materialFields()[0]->setUID(Veltra::SceneNodeUID(40));
	editor.materialFields()[0]->setUID(Veltra::SceneNodeUID(4242));
	EXPECT_EQ(brick, model->materials[0].getPointer());
	// The refused links left neither a flag nor a report.
	EXPECT_EQ(0u, model->getDirtyFlags());
	EXPECT_TRUE(reported.empty());

	struct Case { bool old_emits, new_emits; uint32_t flags; };
	// All four pairs of old and new material; a single emitting side is enough for 5.
	for(const Case& c : { Case{ false, false, 1 }, Case{ true, false, 5 }, Case{ false, true, 5 }, Case{ true, true, 5 } })
	{
		// Both materials are set on each pass, because the pass before left its own values in
		// them.
		brick->material->emission = c.old_emits ? light : Veltra::WavelengthDependentParamRef();
		glass->material->emission = c.new_emits ? light : Veltra::WavelengthDependentParamRef();
		// The last pass linked the other material, so the slot is put back first. The flags are
		// cleared afterwards so that only the edit in the panel counts.
		model->setMaterial(0, Veltra::SceneNodeRef(brick));
		root->clearChangedNodes();
		model->setDirtyFlags(0);
		reported.clear();
		editor.setNode(Veltra::SceneNodeRef(model));
		// A QPointer becomes null when its object is deleted, which is how the deletion is seen
		// below.
		QPointer<LinkField> old_field = editor.materialFields()[0];
		old_field->setUID(glass->getUID());
		EXPECT_EQ(glass, model->materials[0].getPointer());
		EXPECT_EQ(c.flags, model->getDirtyFlags()) << c.old_emits << c.new_emits;
		EXPECT_EQ(1u, reported.size()); // reported at once
		// The slot widgets are rebuilt; the old ones go with the deferred deletions.
		EXPECT_NE(old_field.data(), editor.materialFields()[0]);
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		EXPECT_TRUE(old_field.isNull());
		// One slot has two widgets, the link field and the emission-scale control; more would mean
		// that old ones stayed in the layout.
		EXPECT_EQ(2, editor.materialsGroupBoxContents->layout()->count());
	}
}

TEST_F(ModelControlTest, EmissionScaleAndLightProfileOfASlot)
{
	Veltra::SceneNodeMaterial* brick = material(21);
	editor.setNode(Veltra::SceneNodeRef(model));
	EmissionScaleControl* control = slotControl(0);

	// Another measure adds the slot's record (a copy: the control's own is never the node's).
	control->measureComboBox->setCurrentIndex(control->measureComboBox->findData(int(Veltra::EmissionScale::Measure_LuminousFlux)));
	// The record shown for a slot without one enters the node only now, with its first edit.
	ASSERT_EQ(1u, model->emission_scales.size());
	EXPECT_NE(control->emissionScale().getPointer(), model->emission_scales[0].getPointer());
	EXPECT_EQ(Veltra::EmissionScale::Measure_LuminousFlux, model->emission_scales[0]->measure);
	EXPECT_EQ(100, model->emission_scales[0]->value);
	// The link to the material is what lets the next edit find and replace this record.
	EXPECT_EQ(brick, model->emission_scales[0]->material.getPointer());
	EXPECT_EQ(17u, model->getDirtyFlags());

	// A value edit replaces the record; the record the renderer held is left unchanged.
	const Veltra::EmissionScaleRef held = model->emission_scales[0];
	control->valueSpinBox->setValue(250);
	ASSERT_EQ(1u, model->emission_scales.size());
	EXPECT_EQ(250, model->emission_scales[0]->value);
	EXPECT_EQ(100, held->value);

	// A fresh show loads the node's record.
	editor.setNode(Veltra::SceneNodeRef(model));
	// setNode rebuilt the slot widgets, so the control has to be fetched again; the old one only
	// waits for its deletion and no longer counts as a slot.
	control = slotControl(0);
	EXPECT_EQ("Luminous Flux", control->measureComboBox->currentText());
	EXPECT_EQ(250, control->valueSpinBox->value());

	// "None" removes it.
	control->measureComboBox->setCurrentIndex(0);
	EXPECT_TRUE(model->emission_scales.empty());

	// A light profile path adds the profile; clearing the path removes it.
	TestUtils::TempDir dir;
	QString path = QString::fromStdString(dir.file("lamp.ies"));
	// The signal is sent by hand in place of a choice of file. The file is not created, so the
	// path alone is enough to store a profile.
	emit control->IESProfileFileSelectWidget->filenameChanged(path);
	ASSERT_EQ(1u, model->ies_profiles.size());
	EXPECT_EQ(dir.file("lamp.ies"), model->ies_profiles[0]->path.str());
	EXPECT_EQ(brick, model->ies_profiles[0]->material.getPointer());
	path = QString::fromStdString(dir.file("other.ies"));
	emit control->IESProfileFileSelectWidget->filenameChanged(path);
	// Still one: another path replaces the profile of the slot instead of adding a second.
	ASSERT_EQ(1u, model->ies_profiles.size());
	EXPECT_EQ(dir.file("other.ies"), model->ies_profiles[0]->path.str());
	path = "";
	emit control->IESProfileFileSelectWidget->filenameChanged(path);
	EXPECT_TRUE(model->ies_profiles.empty());
	EXPECT_FALSE(control->IESInfoLabel->isVisible());

	reported.clear();
	QMetaObject::invokeMethod(&editor, "timerFired");
	// All the edits of this test share one report.
	EXPECT_EQ(1u, reported.size());
}

// A reader that takes the scene lock, as the renderer does, while the panel edits.
TEST_F(ModelControlTest, ReaderUnderTheSceneLockWhileEditing)
{
	check_unlocked = false;
	editor.setNode(Veltra::SceneNodeRef(model));
	std::atomic<bool> done(false);
	std::atomic<int> bad(0);
	std::thread reader([&] {
		while(!done)
		{
			Lock lock(root->mutex);
			// Placing the model replaces its keyframes, and the reader must meet neither an empty
			// list nor two entries on the way.
			if(model->keyframes.size() != 1)
				++bad;
			// Walking the vector is only possible under the lock, as the edits below replace its
			// entries meanwhile.
			for(const Veltra::EmissionScaleRef& es : model->emission_scales)
				if(es->value < 0)
					++bad;
			// volatile makes sure the read really takes place, though the value is not used.
			volatile double s = model->scale;
			(void)s;
		}
	});
	EmissionScaleControl* control = slotControl(0);
	// Index 0 is "None", which stores no record; with another measure the value edits below put a
	// new record in the vector.
	control->measureComboBox->setCurrentIndex(1);
	for(int i = 0; i < 100; ++i)
	{
		editor.vec3dPosition->spinX->setValue(i);
		editor.spinScale->setValue(1 + i % 10);
		control->valueSpinBox->setValue(i);
	}
	// Set before the join, as the reader runs until it sees this.
	done = true;
	reader.join();
	EXPECT_EQ(0, bad.load());
}

// The suite has its own name because GoogleTest does not let TEST and TEST_F share one.
TEST(ModelControlTable, TheMetaObjectTable)
{
	// The names of the on_ slots are more than a listing: setupUi connects them by name, so a
	// renamed slot would still compile but no longer be called.
	EXPECT_EQ(std::vector<std::string>({
		"slot private emissionScaleChanged(Veltra::EmissionScaleRef&)",
		"slot private IESProfileChanged(Veltra::IESProfileRef&)",
		"slot private on_vec3dPosition_valueChanged(Vec3d)",
		"slot private on_vec3dRotation_valueChanged(Vec3d)",
		"slot private on_spinScale_valueChanged(double)",
		"slot private on_invisibleToCameraCheckBox_toggled(bool)",
		"slot private on_linkGeometry_linkChanged()",
		"slot private on_maskNameLineEdit_editingFinished()",
		"slot private modelChanged()",
		"slot private timerFired()",
		"slot private showNodeLinkField()",
		"slot private linkChanged()" }),
		GuiTest::declaredMethods(ModelControl::staticMetaObject));
}
