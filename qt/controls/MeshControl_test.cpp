/*
 * Drives a MeshControl through its own widgets on a mesh node of a scene-graph fixture, and checks
 * the node's fields, its dirty flags and the nodeChanged signal. SetUp connects the signal, loads
 * the scene and clears the marks of loading last, so that a test sees only its own effects. Tests
 * write node fields directly, call setNode to show them, then edit widgets; info() reads the
 * statistics rows back as text. One test runs a second thread against the scene lock, and the last
 * one needs no scene at all.
 */
#include "qt/controls/MeshControl.h"

#include "qt/controls/GroupHeader.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeMesh.h"
#include "core/TestUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{

using Veltra::SceneNodeMesh;

// The plain pointer mesh points into the graph that root holds, so it is good only while root is.
// The signal handler captures this; it goes with editor, which is a member of the same object.
class MeshControlTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		QObject::connect(&editor, &BaseNodeEditor::nodeChanged, [this](Veltra::SceneNodeRef n) {
			reported.push_back(n.getPointer());
			// Reported after the scene lock is let go.
			if(check_unlocked)
			{
				// The scene lock is re-entrant, so a try from this thread would succeed even while
				// the panel held it. Only another thread can tell that it was let go.
				EXPECT_TRUE(TestUtils::freeForOtherThread(root->mutex));
			}
		});
		root = GuiTest::loadSceneGraphFixture();
		// The cast itself checks nothing. The type assertion below ends the set-up, and with it
		// the test, before any mesh-only member is read.
		mesh = static_cast<SceneNodeMesh*>(root->getNodeForUID(Veltra::SceneNodeUID(5)));
		ASSERT_NE(nullptr, mesh);
		ASSERT_EQ(Veltra::SceneNodeType_Mesh, mesh->getNodeType());
		ASSERT_TRUE(mesh->mesh.nonNull());
		root->clearChangedNodes();
	}

	// The statistics rows as (label, value) texts, after the deferred deletions ran.
	std::vector<std::pair<QString, QString>> info()
	{
		// No event loop runs in a test, so objects given to deleteLater stay alive until this
		// event type is sent by hand. Without it, rows on their way out could still be seen.
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		std::vector<std::pair<QString, QString>> rows;
		for(int r = 0; r < editor.infoFormLayout->rowCount(); ++r)
		{
			QLayoutItem* l = editor.infoFormLayout->itemAt(r, QFormLayout::LabelRole);
			QLayoutItem* f = editor.infoFormLayout->itemAt(r, QFormLayout::FieldRole);
			// A row that lacks a label or a field item is skipped. The casts rely on both widgets
			// being QLabels.
			if(l && f)
				rows.emplace_back(static_cast<QLabel*>(l->widget())->text(), static_cast<QLabel*>(f->widget())->text());
		}
		return rows;
	}

	QString infoValue(const QString& label)
	{
		for(const auto& row : info())
			if(row.first == label)
				return row.second;
		// No count reads like this, so an absent row fails the comparison with a telling text
		// instead of an empty one.
		return "(missing)";
	}

	Reference<Veltra::SceneNodeRoot> root;
	SceneNodeMesh* mesh = nullptr;
	MeshControl editor;
	std::vector<Veltra::SceneNode*> reported;
	// Turned off by a test in which another thread holds the lock at times, where the check in
	// SetUp would fail by chance.
	bool check_unlocked = true;
};

} // namespace

TEST_F(MeshControlTest, LoadingFillsTheFormWithoutReporting)
{
	EXPECT_EQ(4, editor.getNodeType());
	mesh->max_num_subdivisions = 2;
	mesh->num_smoothings = 3;
	mesh->view_dependent_subdivision = false;
	mesh->subdivision_smoothing = true;
	mesh->normal_smoothing = false;
	mesh->subdivide_pixel_threshold = 7;
	mesh->subdivide_curvature_threshold = 0.25;
	// 0.25 and 0.125 are exact in binary, so they can be compared without a tolerance below. 0.125
	// comes back whole only from a box that keeps three decimals.
	mesh->displacement_error_threshold = 0.125;
	editor.setNode(Veltra::SceneNodeRef(mesh));
	EXPECT_TRUE(reported.empty());
	EXPECT_EQ(0u, mesh->getDirtyFlags());
	EXPECT_EQ(2, editor.maxNumSubdivsSpinBox->value());
	EXPECT_EQ(3, editor.numSmoothingsSpinBox->value());
	EXPECT_FALSE(editor.viewDependentSubdivCheck->isChecked());
	EXPECT_TRUE(editor.subdivSmoothingCheck->isChecked());
	EXPECT_FALSE(editor.useShadingNormalsCheck->isChecked());
	EXPECT_EQ(7, editor.subdivPixelThreshold->value());
	EXPECT_EQ(0.25, editor.subdivCurvThreshold->value());
	EXPECT_EQ(0.125, editor.displaceErrorThreshold->value());
	EXPECT_EQ(" m", editor.displaceErrorThreshold->suffix());

	// Header order: "Mesh", meshGroup, "Subdivision", subdivGroup, "Information", infoGroup.
	EXPECT_EQ(editor.meshHeader, editor.verticalLayout->itemAt(0)->widget());
	EXPECT_EQ(editor.meshGroup, editor.verticalLayout->itemAt(1)->widget());
	EXPECT_EQ(editor.subdivHeader, editor.verticalLayout->itemAt(2)->widget());
	EXPECT_EQ(editor.infoHeader, editor.verticalLayout->itemAt(4)->widget());
	EXPECT_EQ(editor.infoGroup, editor.verticalLayout->itemAt(5)->widget());
	EXPECT_TRUE(editor.viewDependentSubdivCheck->property("checkBoxToAlign").toBool());

	// The fixture mesh: one triangle, three positions, one UV set.
	const std::vector<std::pair<QString, QString>> expected = {
		{ "Num triangles:", "1" }, { "Num quads:", "0" }, { "Num vert positions:", "3" }, { "Num vert normals:", "0" },
		{ "Num UV sets:", "1" }, { "Subdivision max num triangles:", "16" }, { "Subdivision max num quads:", "0" } };
	// With two levels set above, the one triangle gives 1 * 4^2 = 16, while no quads stay 0. The
	// comparison also fixes the order of the rows and that there are no others.
	EXPECT_EQ(expected, info());
}

TEST_F(MeshControlTest, EachWidgetWritesItsValueWithFlagsFiveAndOneReport)
{
	editor.setNode(Veltra::SceneNodeRef(mesh));
	// Spin boxes signal only a changed value. Starting from 0 makes the 3 of the first case a real
	// change, whatever the fixture holds; any report of this step is dropped next.
	editor.maxNumSubdivsSpinBox->setValue(0);
	reported.clear();
	// Each case pairs an edit with a check that reads the node. The check boxes are set to the
	// opposite of the node's value, so they toggle whatever state the fixture has.
	const struct
	{
		const char* name;
		std::function<void()> edit;
		std::function<bool()> written;
	} cases[] = {
		{ "levels", [&] { editor.maxNumSubdivsSpinBox->setValue(3); }, [&] { return mesh->max_num_subdivisions == 3; } },
		{ "smoothings", [&] { editor.numSmoothingsSpinBox->setValue(5); }, [&] { return mesh->num_smoothings == 5; } },
		{ "normals", [&] { editor.useShadingNormalsCheck->setChecked(!mesh->normal_smoothing); }, [&] { return mesh->normal_smoothing == editor.useShadingNormalsCheck->isChecked(); } },
		{ "view", [&] { editor.viewDependentSubdivCheck->setChecked(!mesh->view_dependent_subdivision); }, [&] { return mesh->view_dependent_subdivision == editor.viewDependentSubdivCheck->isChecked(); } },
		{ "smoothing", [&] { editor.subdivSmoothingCheck->setChecked(!mesh->subdivision_smoothing); }, [&] { return mesh->subdivision_smoothing == editor.subdivSmoothingCheck->isChecked(); } },
		{ "pixel", [&] { editor.subdivPixelThreshold->setValue(9); }, [&] { return mesh->subdivide_pixel_threshold == 9; } },
		{ "curvature", [&] { editor.subdivCurvThreshold->setValue(0.5); }, [&] { return mesh->subdivide_curvature_threshold == 0.5; } },
		{ "displacement", [&] { editor.displaceErrorThreshold->setValue(0.02); }, [&] { return mesh->displacement_error_threshold == 0.02; } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Starting from 0 shows that the 5 comes from this edit alone.
		mesh->setDirtyFlags(0);
		reported.clear();
		c.edit();
		EXPECT_TRUE(c.written());
		EXPECT_EQ(5u, mesh->getDirtyFlags());
		ASSERT_EQ(1u, reported.size());
		EXPECT_EQ(mesh, reported[0]);
	}

	// Flags are added to those the renderer has not taken yet.
	mesh->setDirtyFlags(128);
	editor.numSmoothingsSpinBox->setValue(6);
	// 128 | 5 = 133; an edit that assigned its flags instead would leave 5 and lose the 128.
	EXPECT_EQ(133u, mesh->getDirtyFlags());

	// Without a node nothing happens.
	MeshControl empty;
	int empty_reports = 0;
	QObject::connect(&empty, &BaseNodeEditor::nodeChanged, [&] { ++empty_reports; });
	empty.numSmoothingsSpinBox->setValue(4);
	EXPECT_EQ(0, empty_reports);
}

TEST_F(MeshControlTest, EnabledStatesFollowLevelsAndViewDependence)
{
	mesh->max_num_subdivisions = 0;
	// View dependence is on, so the pixel threshold can only be disabled by the missing levels
	// here.
	mesh->view_dependent_subdivision = true;
	editor.setNode(Veltra::SceneNodeRef(mesh));
	for(QWidget* w : std::initializer_list<QWidget*>{ editor.viewDependentSubdivCheck, editor.subdivSmoothingCheck, editor.subdivCurvThreshold, editor.displaceErrorThreshold, editor.subdivPixelThreshold })
		EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
	EXPECT_TRUE(editor.numSmoothingsSpinBox->isEnabled());
	EXPECT_TRUE(editor.useShadingNormalsCheck->isEnabled());
	EXPECT_EQ("1", infoValue("Subdivision max num triangles:")); // no levels: the plain count

	editor.maxNumSubdivsSpinBox->setValue(1);
	for(QWidget* w : std::initializer_list<QWidget*>{ editor.viewDependentSubdivCheck, editor.subdivSmoothingCheck, editor.subdivCurvThreshold, editor.displaceErrorThreshold, editor.subdivPixelThreshold })
		EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

	const double threshold = mesh->subdivide_pixel_threshold;
	editor.viewDependentSubdivCheck->setChecked(false);
	// This box needs both conditions, at least one level and view dependence. Disabling it must
	// not reset the stored value.
	EXPECT_FALSE(editor.subdivPixelThreshold->isEnabled());
	EXPECT_EQ(threshold, mesh->subdivide_pixel_threshold); // kept in the node
	EXPECT_FALSE(mesh->view_dependent_subdivision);
}

TEST_F(MeshControlTest, MaximumCountsForSeveralLevels)
{
	// Ten triangles and three quads.
	Veltra::Mesh& data = *mesh->mesh;
	data.triangles.resize(10);
	data.quads.resize(3);
	editor.setNode(Veltra::SceneNodeRef(mesh));
	// 4^3 = 64 gives 640 and 192. At 30 levels 10 * 4^30 is still below 2^64; at 31 levels ten
	// triangles pass it, but 3 * 4^31 = 13835058055282163712 fits, so the two rows must be bounded
	// separately.
	const struct { int levels; const char* triangles; const char* quads; } cases[] = {
		{ 0, "10", "3" }, { 3, "640", "192" }, { 10, "10485760", "3145728" },
		{ 30, "11529215046068469760", "3458764513820540928" }, // still inside 64 bits
		{ 31, "more than 18446744073709551615", "13835058055282163712" },
		{ 100, "more than 18446744073709551615", "more than 18446744073709551615" } };
	for(const auto& c : cases)
	{
		editor.maxNumSubdivsSpinBox->setValue(c.levels);
		EXPECT_EQ(c.triangles, infoValue("Subdivision max num triangles:")) << c.levels;
		EXPECT_EQ(c.quads, infoValue("Subdivision max num quads:")) << c.levels;
		EXPECT_EQ("10", infoValue("Num triangles:"));
	}
	// Zero stays zero even though 4^100 alone is far beyond 64 bits.
	EXPECT_EQ("0", MeshControl::maxSubdivisionCount(0, 100));
	EXPECT_EQ("1", MeshControl::maxSubdivisionCount(1, 0));
	// 4^32 is 2^64, one more than the largest 64-bit value, while 4^31 = 2^62 still fits.
	EXPECT_EQ("more than 18446744073709551615", MeshControl::maxSubdivisionCount(1, 32));
	EXPECT_EQ("4611686018427387904", MeshControl::maxSubdivisionCount(1, 31));
}

// A reader that takes the scene lock, as the renderer does, sees each write whole.
TEST_F(MeshControlTest, ReaderUnderTheSceneLockWhileEditing)
{
	check_unlocked = false; // the reader below holds the lock at times
	// The two fields start out equal, or the reader would count a mismatch before the first edit.
	mesh->max_num_subdivisions = mesh->num_smoothings = 0;
	editor.setNode(Veltra::SceneNodeRef(mesh));
	std::atomic<bool> done(false);
	std::atomic<int> torn(0);
	std::thread reader([&] {
		while(!done)
		{
			Lock lock(root->mutex);
			// The panel writes the levels and smoothings with equal values below.
			if(mesh->max_num_subdivisions != mesh->num_smoothings)
				++torn;
		}
	});
	for(int i = 0; i < 200; ++i)
	{
		// With its signal blocked this box changes without a write, and the signal of the levels
		// box then stores both values together. Unblocked, a write of the smoothings alone would
		// come first, and the reader could see 1 against 0.
		const QSignalBlocker blocker(editor.numSmoothingsSpinBox);
		editor.numSmoothingsSpinBox->setValue(i % 50);
		editor.maxNumSubdivsSpinBox->setValue(i % 50);
	}
	// Must come before the join, which would otherwise wait for a loop that never ends.
	done = true;
	reader.join();
	EXPECT_EQ(0, torn.load());
}

TEST(MeshControl, TheMetaObjectTable)
{
	// The whole list is compared, so a slot that is added, renamed or given another access must be
	// changed here too.
	EXPECT_EQ(std::vector<std::string>({ "slot private onChanged()" }), GuiTest::declaredMethods(MeshControl::staticMetaObject));
}
