/*
 * Tests the render-settings control through its real widgets, against values written out by hand.
 * gridRows reads the layout back into rows and lines, rowOf picks a row by its key, and shownValue
 * turns an editor into a number, so the checks work on what the user would see. The fixture
 * supplies a fresh node and control for each test, but rows exist only after show(), which must be
 * called again when the node is replaced. Widget pointers held in a GridRow go stale once a later
 * setNode has retired the rows and deferred deletion has run.
 */
#include "qt/controls/RenderSettingsControl.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The rows as the user sees them: group, key and the value shown while the node does not set
// the setting (booleans as 0 or 1). Written out here, not taken from the scene graph, so that a
// changed default there shows up as a failure.
struct ExpectedRow
{
	// Neighbouring entries with different groups are expected to have a line between them.
	int group;
	const char* key;
	// A double holds the booleans, integers and reals of this table exactly, so one field serves
	// each kind and can be compared with plain equality.
	double shown_default;
};

// Must list the same keys in the same order as settingRows(), because the first test walks both
// tables by one index. Adding a setting to the control means adding it here and raising the counts
// of 53.
const ExpectedRow expected_rows[] = {
	{ 1, "width", 800 },
	{ 1, "height", 600 },
	{ 1, "super_sample_factor", 2 },
	{ 2, "save_tonemapped_exr", 0 },
	{ 2, "save_untonemapped_exr", 0 },
	{ 2, "save_render_channels_exr", 0 },
	{ 2, "save_vli", 0 },
	{ 2, "save_png", 1 },
	{ 3, "main_beauty_channel", 1 },
	{ 3, "normals_channel", 0 },
	{ 3, "normals_pre_bump_channel", 0 },
	{ 3, "position_channel", 0 },
	{ 3, "depth_channel", 0 },
	{ 3, "material_id_channel", 0 },
	{ 3, "object_id_channel", 0 },
	{ 3, "albedo_channel", 0 },
	{ 3, "foreground_channel", 0 },
	{ 3, "material_masks", 0 },
	{ 3, "object_masks", 0 },
	{ 3, "direct_lighting_channel", 0 },
	{ 3, "indirect_lighting_channel", 0 },
	{ 3, "specular_reflection_lighting_channel", 0 },
	{ 3, "refraction_lighting_channel", 0 },
	{ 3, "transmission_lighting_channel", 0 },
	{ 3, "emission_lighting_channel", 0 },
	{ 3, "participating_media_lighting_channel", 0 },
	{ 3, "sss_lighting_channel", 0 },
	{ 4, "bidirectional", 1 },
	{ 4, "metropolis", 1 },
	{ 4, "cpu_bucketed_rendering", 0 },
	{ 5, "halt_time", -1 },
	{ 5, "halt_samples_per_pixel", -1 },
	{ 6, "clamp_contributions", 0 },
	{ 6, "max_contribution", 10 },
	{ 7, "optimise_for_denoising", 0 },
	{ 7, "denoise", 0 },
	{ 8, "gpu", 0 },
	{ 8, "gpu_max_depth", 8 },
	{ 9, "render_foreground_alpha", 0 },
	{ 9, "shadow_pass", 0 },
	{ 10, "aperture_diffraction", 0 },
	{ 10, "post_process_diffraction", 1 },
	{ 11, "compress_textures", 0 },
	{ 12, "vignetting", 1 },
	{ 12, "dithering", 1 },
	{ 12, "zero_alpha_outside_region", 0 },
	{ 13, "verbose", 0 },
	{ 13, "logging", 1 },
	{ 13, "auto_choose_num_threads", 1 },
	{ 13, "num_threads", 1 },
	{ 14, "wait_for_slave_frames_on_stop", 0 },
	{ 14, "close_gui_on_halt", 0 },
	{ 14, "save_images_on_close", 0 },
};

// One grid row of the control: a setting row (with its cells) or a separator line.
struct GridRow
{
	QWidget* row = nullptr; // BoolSettingWidget, IntSettingWidget or DoubleSettingWidget
	// Set for a line, in which case the other pointers stay null; a setting row leaves this one
	// null.
	QFrame* separator = nullptr;
	QCheckBox* override_box = nullptr;
	QLabel* label = nullptr;
	QWidget* editor = nullptr;
};

QWidget* cell(const RenderSettingsControl& c, int r, int col)
{
	// itemAtPosition returns null for an empty place, and the item of a spanning widget for each
	// place it covers.
	QLayoutItem* item = c.gridLayout->itemAtPosition(r, col);
	return item ? item->widget() : nullptr;
}

std::vector<GridRow> gridRows(const RenderSettingsControl& c)
{
	std::vector<GridRow> rows;
	// Rows emptied by an earlier build still count in rowCount. They have nothing in columns 0 and
	// 3, so they match neither branch and are left out.
	for(int r = 0; r < c.gridLayout->rowCount(); ++r)
	{
		GridRow g;
		// This test must come first: a line covers column 3 too and would otherwise be taken for a
		// setting row. In a setting row, column 0 holds a plain QWidget, so the cast fails there.
		if(QFrame* f = qobject_cast<QFrame*>(cell(c, r, 0))) // a line spans the whole row
		{
			g.separator = f;
			rows.push_back(g);
		}
		else if(QWidget* w = cell(c, r, 3))
		{
			g.row = w;
			// The box sits inside a wrapper widget that gives it its margins, so it has to be
			// searched for among the children of the cell.
			g.override_box = cell(c, r, 0) ? cell(c, r, 0)->findChild<QCheckBox*>() : nullptr;
			g.label = qobject_cast<QLabel*>(cell(c, r, 1));
			g.editor = cell(c, r, 2);
			rows.push_back(g);
		}
	}
	return rows;
}

std::string keyOf(const QWidget* row)
{
	if(auto b = qobject_cast<const BoolSettingWidget*>(row))
		return b->key.str();
	if(auto i = qobject_cast<const IntSettingWidget*>(row))
		return i->key.str();
	if(auto d = qobject_cast<const DoubleSettingWidget*>(row))
		return d->key.str();
	// An empty key matches none of the keys the tests ask for.
	return "";
}

// The value an editor shows, booleans as 0 or 1.
double shownValue(const QWidget* editor)
{
	if(auto b = qobject_cast<const QCheckBox*>(editor))
		return b->isChecked() ? 1 : 0;
	if(auto i = qobject_cast<const QSpinBox*>(editor))
		return i->value();
	if(auto d = qobject_cast<const QDoubleSpinBox*>(editor))
		return d->value();
	// No expectation here uses this number, so an editor of an unknown class fails the comparison
	// instead of passing as 0.
	return -12345;
}

// Reads through the getter that belongs to the row's kind, so a kind in the table that disagrees
// with the setting shows up here as well.
double defaultOf(const Veltra::SceneNodeRenderSettings& s, const RenderSettingRow& row)
{
	switch(row.kind)
	{
	case RenderSettingRow::Bool: return s.getBoolSetting(row.key) ? 1 : 0;
	case RenderSettingRow::Int: return s.getIntSetting(row.key);
	case RenderSettingRow::Double: return s.getDoubleSetting(row.key);
	}
	return 0;
}

class RenderSettingsControlTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// QSignalSpy records the argument of nodeChanged as a QVariant, which needs the type
		// registered before a spy sees the signal.
		qRegisterMetaType<Veltra::SceneNodeRef>();
		node = new Veltra::SceneNodeRenderSettings();
	}

	void show() { control.setNode(node); }

	// The grid row of a key; fails the test when it is missing.
	GridRow rowOf(const std::string& key)
	{
		// The grid is read anew on each call, so after a rebuild this finds the current row and
		// not a retired one.
		for(const GridRow& g : gridRows(control))
			if(g.row && keyOf(g.row) == key)
				return g;
		ADD_FAILURE() << "no row " << key;
		// ADD_FAILURE marks the test as failed but does not leave the function, so an empty row
		// still has to be returned.
		return GridRow();
	}

	Reference<Veltra::SceneNodeRenderSettings> node;
	RenderSettingsControl control;
};

} // namespace

// Walks the grid and the expected table side by side: g counts grid rows with the lines included,
// next counts setting rows only.
TEST_F(RenderSettingsControlTest, ANodeThatSetsNothingShowsEveryRowWithItsDefault)
{
	EXPECT_EQ(2, control.getNodeType());
	EXPECT_EQ(QString("RenderSettingsControl"), control.objectName());
	EXPECT_EQ(QSizePolicy::Fixed, control.sizePolicy().horizontalPolicy());
	EXPECT_EQ(QSizePolicy::Fixed, control.sizePolicy().verticalPolicy());
	EXPECT_EQ(5, control.gridLayout->verticalSpacing());
	EXPECT_EQ(QMargins(0, 0, 0, 0), control.gridLayout->contentsMargins());

	show();
	const std::vector<RenderSettingRow>& table = RenderSettingsControl::settingRows();
	const size_t n = sizeof(expected_rows) / sizeof(expected_rows[0]);
	// The number is written out so that a row added to or dropped from both tables still needs a
	// deliberate change here.
	ASSERT_EQ(53u, n);
	ASSERT_EQ(n, table.size());
	const Veltra::SceneNodeRenderSettingsRef defaults = Veltra::SceneNodeRenderSettings::getDefaults();

	const std::vector<GridRow> grid = gridRows(control);
	// The 53 settings fall into 14 groups, which leaves 13 lines between them.
	ASSERT_EQ(53u + 13u, grid.size());
	size_t next = 0;
	for(size_t g = 0; g < grid.size(); ++g)
	{
		if(grid[g].separator)
		{
			// A line only between two groups.
			ASSERT_GT(next, 0u);
			// Keeps the index valid for the lookups below, and fails if a line follows the last
			// row.
			ASSERT_LT(next, n);
			EXPECT_NE(expected_rows[next - 1].group, expected_rows[next].group) << "line before " << expected_rows[next].key;
			EXPECT_EQ(QFrame::HLine, grid[g].separator->frameShape());
			EXPECT_EQ(QFrame::Sunken, grid[g].separator->frameShadow());
			continue;
		}
		ASSERT_LT(next, n);
		const ExpectedRow& e = expected_rows[next];
		const RenderSettingRow& t = table[next];
		SCOPED_TRACE(e.key);
		EXPECT_EQ(std::string(e.key), t.key);
		EXPECT_EQ(e.group, t.group);
		if(next > 0 && expected_rows[next - 1].group != e.group)
		{
			// Together with the check in the separator branch, this asks for a line exactly where
			// the group changes. g is at least 1 here, because a row has already been passed.
			EXPECT_TRUE(grid[g - 1].separator);
		}
		EXPECT_EQ(std::string(e.key), keyOf(grid[g].row));
		ASSERT_TRUE(grid[g].override_box && grid[g].label && grid[g].editor);
		EXPECT_FALSE(grid[g].override_box->isChecked());
		EXPECT_TRUE(grid[g].override_box->text().isEmpty());
		EXPECT_FALSE(grid[g].label->isEnabled());
		EXPECT_EQ(QString::fromUtf8(t.label), grid[g].label->text());
		// The shown value and the scene graph's default are each compared with the handwritten
		// number. If only the first fails, the fault lies between the default and the editor, for
		// example in a range that clips it.
		EXPECT_EQ(e.shown_default, shownValue(grid[g].editor));
		EXPECT_EQ(e.shown_default, defaultOf(*defaults, t));
		++next;
	}
	EXPECT_EQ(n, next);

	// A few labels as written for the user.
	EXPECT_EQ(QString("Width"), rowOf("width").label->text());
	EXPECT_EQ(QString("Save VLI (Veltra image)"), rowOf("save_vli").label->text());
	EXPECT_EQ(QString("OpenCL (GPU) Rendering"), rowOf("gpu").label->text());
	EXPECT_EQ(QString("Post-pro ap. diffr."), rowOf("post_process_diffraction").label->text());
	EXPECT_EQ(QString("Save images on close"), rowOf("save_images_on_close").label->text());

	// Showing a node writes nothing into it.
	for(const Veltra::RenderSettingDescriptor& d : Veltra::SceneNodeRenderSettings::getSettingDescriptors())
	{
		// Only the boolean flags are looked at one by one; the dirty flags cover the node as a
		// whole.
		if(d.type == Veltra::RenderSettingDescriptor::Type_Bool)
		{
			EXPECT_FALSE(((*node).*d.bool_member).is_set) << d.name;
		}
	}
	EXPECT_EQ(0u, node->getDirtyFlags());
}

TEST_F(RenderSettingsControlTest, SpinBoxesHaveTheirRangesAndReportOnlyFinishedEdits)
{
	show();
	struct Range { const char* key; double min, max; };
	const Range ranges[] = {
		{ "width", 1, 1000000 }, { "height", 1, 1000000 }, { "super_sample_factor", 1, 10 },
		{ "halt_time", -1.0, 1000000000 }, { "halt_samples_per_pixel", -1.0, 1000000000 },
		{ "max_contribution", 1.0, 1000000000 }, { "gpu_max_depth", 4, 100 }, { "compress_textures", 0, 2 },
		{ "num_threads", 1, 1000 },
	};
	// Counts the editors that are not check boxes. It must equal the number of entries in ranges,
	// so a new numeric row that is not listed there fails the test.
	int spin_rows = 0;
	for(const GridRow& g : gridRows(control))
		if(g.editor && !qobject_cast<QCheckBox*>(g.editor))
			++spin_rows;
	EXPECT_EQ(9, spin_rows);
	for(const Range& r : ranges)
	{
		SCOPED_TRACE(r.key);
		const GridRow g = rowOf(r.key);
		QAbstractSpinBox* box = qobject_cast<QAbstractSpinBox*>(g.editor);
		ASSERT_TRUE(box);
		EXPECT_FALSE(box->keyboardTracking());
		EXPECT_EQ(80, box->maximumWidth());
		if(auto i = qobject_cast<QSpinBox*>(box))
		{
			EXPECT_EQ(r.min, i->minimum());
			EXPECT_EQ(r.max, i->maximum());
			// Values past an end must be pulled back to it: for gpu_max_depth, 4 - 1000 = -996
			// becomes 4 and 1100 becomes 100.
			i->setValue((int)r.min - 1000);
			EXPECT_EQ(r.min, i->value());
			i->setValue((int)r.max + 1000);
			EXPECT_EQ(r.max, i->value());
		}
		else if(auto d = qobject_cast<QDoubleSpinBox*>(box))
		{
			EXPECT_EQ(r.min, d->minimum());
			EXPECT_EQ(r.max, d->maximum());
			// Nothing in the control sets the decimals or the step, so these two lines pin Qt's
			// defaults, on which the rounding of real settings depends.
			EXPECT_EQ(2, d->decimals());
			EXPECT_EQ(1.0, d->singleStep());
			d->setValue(r.min - 5);
			EXPECT_EQ(r.min, d->value());
		}
		else
			ADD_FAILURE() << "not a spin box";
	}

	// Typing reports nothing until the edit is finished.
	control.show();
	const GridRow g = rowOf("gpu_max_depth");
	QSpinBox* spin = qobject_cast<QSpinBox*>(g.editor);
	// The range checks above left this box at 100. It is reset before the spy exists, so the spy
	// counts only what the typing causes.
	spin->setValue(8);
	QSignalSpy changed(g.row, SIGNAL(changed()));
	// The key events go to the spin box's inner line edit, where a user's typing would arrive.
	QLineEdit* edit = spin->findChild<QLineEdit*>();
	ASSERT_TRUE(edit);
	spin->setFocus();
	edit->selectAll();
	// With keyboard tracking on, this would report twice: 4 is already a valid depth, and 42
	// follows it.
	QTest::keyClicks(edit, "42");
	EXPECT_EQ(0, changed.count());
	QTest::keyClick(edit, Qt::Key_Return);
	EXPECT_EQ(1, changed.count());
	EXPECT_EQ(42, spin->value());
}

TEST_F(RenderSettingsControlTest, ANodeShowsExactlyTheSettingsItSets)
{
	// These settings differ from their defaults, so a row that showed the default instead of the
	// node's value would fail.
	node->width.set(1024);
	node->save_png.set(false); // default on
	node->gpu.set(true);
	node->gpu_max_depth.set(17);
	node->halt_time.set(60.5);
	node->max_contribution.set(3.25);
	node->verbose.set(true);
	node->compress_textures.set(2);
	// Settings the control does not show do not matter.
	node->max_depth.set(3);
	show();

	struct Set { const char* key; double value; };
	const Set set[] = { { "width", 1024 }, { "save_png", 0 }, { "gpu", 1 }, { "gpu_max_depth", 17 },
		{ "halt_time", 60.5 }, { "max_contribution", 3.25 }, { "verbose", 1 }, { "compress_textures", 2 } };
	int ticked = 0;
	for(const GridRow& g : gridRows(control))
	{
		if(!g.row)
			continue;
		const std::string key = keyOf(g.row);
		SCOPED_TRACE(key);
		// Stays null for a key that is not in the list, which is what the comparisons below expect
		// of an unticked row.
		const Set* s = nullptr;
		for(const Set& c : set)
			if(key == c.key)
				s = &c;
		// The tick and the label state are checked on each row, so a setting ticked by mistake
		// fails as well as one left out.
		EXPECT_EQ(s != nullptr, g.override_box->isChecked());
		EXPECT_EQ(s != nullptr, g.label->isEnabled());
		if(s)
		{
			// 60.5 and 3.25 fit the spin box's two decimals and are exact in binary, so plain
			// equality holds.
			EXPECT_EQ(s->value, shownValue(g.editor));
			++ticked;
		}
	}
	// One for each entry of set, so an expected row that is absent from the grid is noticed too.
	EXPECT_EQ(8, ticked);
}

// One row of each kind, driven through its editor and its override box.
TEST_F(RenderSettingsControlTest, EachRowKindStoresOnlyWhenItsBoxIsTicked)
{
	struct Case
	{
		const char* key;
		std::function<void(QWidget*)> change_editor; // to a value other than the default
		double new_value;
		// This and value read the fixture's node when they are called, not when the table is
		// built, so they follow the node that the loop puts in its place.
		std::function<bool()> is_set;
		std::function<double()> value;
	};
	const Case cases[] = {
		{ "denoise", [](QWidget* e) { qobject_cast<QCheckBox*>(e)->click(); }, 1,
			[&] { return node->denoise.is_set; }, [&] { return node->denoise.value ? 1.0 : 0.0; } },
		{ "num_threads", [](QWidget* e) { qobject_cast<QSpinBox*>(e)->setValue(12); }, 12,
			[&] { return node->num_threads.is_set; }, [&] { return (double)node->num_threads.value; } },
		{ "halt_samples_per_pixel", [](QWidget* e) { qobject_cast<QDoubleSpinBox*>(e)->setValue(256.5); }, 256.5,
			[&] { return node->halt_samples_per_pixel.is_set; }, [&] { return node->halt_samples_per_pixel.value; } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.key);
		// A new node for each case keeps flags and values of the previous one out. show() has to
		// follow, since the control still holds the old node.
		node = new Veltra::SceneNodeRenderSettings();
		show();
		const GridRow g = rowOf(c.key);
		QSignalSpy spy(&control, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));

		// Box clear: the edit stays in the editor only.
		c.change_editor(g.editor);
		// The row does send changed(); it is the slot that returns early, because the box is clear
		// and the setting was not set.
		EXPECT_EQ(0, spy.count());
		EXPECT_FALSE(c.is_set());
		EXPECT_EQ(0u, node->getDirtyFlags());

		// Ticking stores what the editor shows.
		g.override_box->click();
		EXPECT_TRUE(g.label->isEnabled());
		EXPECT_TRUE(c.is_set());
		EXPECT_EQ(c.new_value, c.value());
		EXPECT_EQ(1u, node->getDirtyFlags());
		// An ASSERT, because the next line reads the first recorded signal.
		ASSERT_EQ(1, spy.count());
		EXPECT_EQ(node.getPointer(), spy.at(0).at(0).value<Veltra::SceneNodeRef>().getPointer());

		// Clearing clears the flag only.
		node->setDirtyFlags(0);
		// The dirty flags were reset just before, so the 1 expected below can only come from this
		// click.
		g.override_box->click();
		EXPECT_FALSE(g.label->isEnabled());
		EXPECT_FALSE(c.is_set());
		// The value outlives the clearing of is_set, so ticking again brings back what the user
		// had entered.
		EXPECT_EQ(c.new_value, c.value());
		EXPECT_EQ(1u, node->getDirtyFlags());
		EXPECT_EQ(2, spy.count());

		// A second clear edit changes nothing.
		node->setDirtyFlags(0);
		// For the check box this is a real change, toggling it back. The spin boxes already hold
		// the value, so they send nothing. In both cases the node must stay untouched.
		c.change_editor(g.editor);
		EXPECT_EQ(2, spy.count());
		EXPECT_EQ(0u, node->getDirtyFlags());
	}

	// While ticked, each editor change is stored and reported once.
	node = new Veltra::SceneNodeRenderSettings();
	show();
	const GridRow g = rowOf("width");
	g.override_box->click();
	// Created after the tick, whose own report is therefore not counted.
	QSignalSpy spy(&control, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));
	// The step from 800 to 1920 is one valueChanged, and so one store and one nodeChanged.
	qobject_cast<QSpinBox*>(g.editor)->setValue(1920);
	EXPECT_EQ(1, spy.count());
	EXPECT_EQ(1920, node->width.value);
	EXPECT_TRUE(node->width.is_set);
}

TEST_F(RenderSettingsControlTest, ANodeOfASceneIsMarkedForTheRenderer)
{
	Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
	root->addNode(node);
	// Adding the node may already have listed it as changed. After this, only the click can put it
	// there.
	root->clearChangedNodes();
	show();
	QSignalSpy spy(&control, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));
	rowOf("vignetting").override_box->click();
	// The node now belongs to a scene, so this covers the writeNode path, which has to report once
	// just like the path for a free node.
	EXPECT_EQ(1, spy.count());
	EXPECT_TRUE(node->vignetting.is_set);
	// Only the override box was clicked: the value stored is the default that the editor was
	// showing, which is on.
	EXPECT_TRUE(node->vignetting.value);
	EXPECT_TRUE(root->changed_nodes.contains(Veltra::SceneNodeRef(node.getPointer())));
}

TEST_F(RenderSettingsControlTest, EditedOverridesMergeAndSurviveAQueueFile)
{
	show();
	const GridRow width = rowOf("width");
	// Width is edited before its box is ticked, while gpu, halt_time and save_png are ticked
	// first. Both orders must end with the value stored.
	qobject_cast<QSpinBox*>(width.editor)->setValue(1234);
	width.override_box->click();
	const GridRow gpu = rowOf("gpu");
	gpu.override_box->click();
	qobject_cast<QCheckBox*>(gpu.editor)->click();
	const GridRow halt = rowOf("halt_time");
	halt.override_box->click();
	qobject_cast<QDoubleSpinBox*>(halt.editor)->setValue(30.25);
	const GridRow png = rowOf("save_png");
	png.override_box->click();
	qobject_cast<QCheckBox*>(png.editor)->click(); // off
	// Ticked and cleared again: not an override any more.
	const GridRow height = rowOf("height");
	qobject_cast<QSpinBox*>(height.editor)->setValue(999);
	height.override_box->click();
	// Leaves 999 in the node with is_set false. The merge and the file below must not treat it as
	// an override.
	height.override_box->click();

	Veltra::SceneNodeRenderSettingsRef scene = Veltra::SceneNodeRenderSettings::getDefaults();
	scene->height.set(700);
	scene->width.set(640);
	scene->halt_samples_per_pixel.set(128);
	// A second node filled by a merge, not another reference to scene, because scene itself is
	// changed by the merge that follows.
	const Veltra::SceneNodeRenderSettingsRef scene_before = Veltra::SceneNodeRenderSettings::getDefaults();
	scene_before->mergeFrom(*scene);
	scene->mergeFrom(*node);

	const std::vector<std::string> overridden = { "width", "gpu", "halt_time", "save_png" };
	// Goes through the descriptors rather than the rows, so settings that the control does not
	// show are checked for unwanted changes too.
	for(const Veltra::RenderSettingDescriptor& d : Veltra::SceneNodeRenderSettings::getSettingDescriptors())
	{
		if(std::find(overridden.begin(), overridden.end(), d.name) != overridden.end())
			continue;
		SCOPED_TRACE(d.name);
		switch(d.type)
		{
		case Veltra::RenderSettingDescriptor::Type_Bool: EXPECT_EQ(((*scene_before).*d.bool_member).value, ((*scene).*d.bool_member).value); break;
		case Veltra::RenderSettingDescriptor::Type_Int: EXPECT_EQ(((*scene_before).*d.int_member).value, ((*scene).*d.int_member).value); break;
		case Veltra::RenderSettingDescriptor::Type_Double: EXPECT_EQ(((*scene_before).*d.double_member).value, ((*scene).*d.double_member).value); break;
		// Vec3 settings are left out of the comparison.
		case Veltra::RenderSettingDescriptor::Type_Vec3: break;
		}
	}
	EXPECT_EQ(1234, scene->width.value);
	EXPECT_TRUE(scene->gpu.value);
	EXPECT_EQ(30.25, scene->halt_time.value);
	EXPECT_FALSE(scene->save_png.value);
	// The scene's own 700 survives, although the node still carries the 999 left from the cleared
	// override.
	EXPECT_EQ(700, scene->height.value);

	GuiTest::TempDir dir;
	RenderQueue queue;
	queue.addItem("/scenes/a.vls", 1);
	// The queue takes the edited node as its default settings, so the file has to keep which
	// settings are set as well as their values.
	queue.default_settings = node;
	queue.saveToFile(dir.file("q.vlq"));
	RenderQueue loaded;
	loaded.loadFromFile(dir.file("q.vlq"), 0);
	const Veltra::SceneNodeRenderSettings& back = *loaded.default_settings;
	EXPECT_TRUE(back.width.is_set);
	EXPECT_EQ(1234, back.width.value);
	EXPECT_TRUE(back.gpu.is_set);
	EXPECT_TRUE(back.gpu.value);
	EXPECT_TRUE(back.halt_time.is_set);
	EXPECT_EQ(30.25, back.halt_time.value);
	EXPECT_TRUE(back.save_png.is_set);
	EXPECT_FALSE(back.save_png.value);
	// Only the flag matters for a cleared setting; no claim is made about the value that comes
	// back.
	EXPECT_FALSE(back.height.is_set);
	EXPECT_FALSE(back.denoise.is_set);

	// Shown again from the file, the same rows are ticked.
	control.setNode(loaded.default_settings);
	int ticked = 0;
	for(const GridRow& g : gridRows(control))
		if(g.row && g.override_box->isChecked())
			++ticked;
	// The four are width, gpu, halt_time and save_png; height was ticked and cleared again.
	EXPECT_EQ(4, ticked);
	EXPECT_EQ(30.25, shownValue(rowOf("halt_time").editor));
}

TEST_F(RenderSettingsControlTest, ShowingTheNodeAgainRebuildsTheRowsAndRetiresTheOldOnes)
{
	show();
	const GridRow old_width = rowOf("width");
	// Stores the default 800 and raises is_set. The checks after the rebuild look for exactly this
	// state.
	old_width.override_box->click();
	node->denoise.set(true); // changed behind the control's back
	node->setDirtyFlags(0);

	// A QPointer turns null when its object is destroyed, so the test can tell a widget that is
	// waiting for deletion from one already gone.
	QPointer<QWidget> old_row = old_width.row;
	QPointer<QCheckBox> old_box = old_width.override_box;
	control.setNode(node);
	// The count is unchanged, because the old widgets have left the layout although they still
	// exist.
	EXPECT_EQ(53u + 13u, gridRows(control).size());
	EXPECT_TRUE(rowOf("width").override_box->isChecked());
	EXPECT_TRUE(rowOf("denoise").override_box->isChecked());
	EXPECT_EQ(1.0, shownValue(rowOf("denoise").editor));
	EXPECT_NE(old_row.data(), rowOf("width").row);

	// The old rows still exist until the event loop runs; what they send changes nothing.
	QSignalSpy spy(&control, SIGNAL(nodeChanged(Veltra::SceneNodeRef)));
	ASSERT_TRUE(old_box);
	// Unticks the old box. If it were still connected, this would clear width.is_set and send
	// nodeChanged, and the 77 below would be a second edit from a retired row.
	old_box->click();
	qobject_cast<QSpinBox*>(old_width.editor)->setValue(77);
	EXPECT_EQ(0, spy.count());
	EXPECT_TRUE(node->width.is_set);
	EXPECT_EQ(800, node->width.value);
	EXPECT_EQ(0u, node->getDirtyFlags());

	// No event loop runs in the test, so the deletions queued by deleteLater are carried out by
	// hand here.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(old_row.isNull());
	EXPECT_TRUE(old_box.isNull());
	EXPECT_EQ(53u + 13u, gridRows(control).size());
}

TEST_F(RenderSettingsControlTest, AKeyTheNodeLacksStopsTheBuildWithOneLine)
{
	const std::vector<RenderSettingRow> rows = {
		{ 1, "Width", "width", RenderSettingRow::Int, 1, 1000000 },
		{ 1, "Super", "super_sample_factor", RenderSettingRow::Int, 1, 10 },
		{ 2, "Nothing", "no_such_setting", RenderSettingRow::Bool, 0, 0 },
		{ 2, "Height", "height", RenderSettingRow::Int, 1, 1000000 },
	};
	// Height is set but stands after the bad key. Its absence from the grid shows that the build
	// stops there and does not skip on to the next row.
	node->height.set(5);
	// The message is expected on standard output, so it is captured around this one call and
	// compared whole, line end included.
	testing::internal::CaptureStdout();
	control.setNode(node, rows);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ("Tried to read missing setting 'no_such_setting'\n", out);
	// The control keeps the node even though its rows are incomplete.
	EXPECT_EQ(node.getPointer(), control.node.getPointer());

	const std::vector<GridRow> grid = gridRows(control);
	ASSERT_EQ(3u, grid.size()); // two rows and the line after them
	EXPECT_EQ("width", keyOf(grid[0].row));
	EXPECT_EQ("super_sample_factor", keyOf(grid[1].row));
	EXPECT_TRUE(grid[2].separator);

	// A key of another kind is missing in the same way.
	const std::vector<RenderSettingRow> wrong_kind = { { 1, "Width", "width", RenderSettingRow::Double, 0, 0 } };
	testing::internal::CaptureStdout();
	control.setNode(node, wrong_kind);
	EXPECT_EQ("Tried to read missing setting 'width'\n", testing::internal::GetCapturedStdout());
	EXPECT_TRUE(gridRows(control).empty());
}

TEST_F(RenderSettingsControlTest, NoNodeShowsNoRows)
{
	// Rows are built first, so that the null node has something to remove.
	show();
	control.setNode(Veltra::SceneNodeRef());
	EXPECT_TRUE(gridRows(control).empty());
	EXPECT_TRUE(control.node.isNull());
	// A node of another type is not read as render settings.
	control.setNode(new Veltra::SceneNodeRoot());
	EXPECT_TRUE(gridRows(control).empty());
}

// Looks at the methods each class adds itself: methodOffset skips the inherited ones, so the
// difference from methodCount is the class's own number.
TEST(RenderSettingsControlMetaObject, OneSlotOnTheControlAndOneSignalOnEachRow)
{
	struct Case { const QMetaObject* mo; const char* signature; QMetaMethod::MethodType type; QMetaMethod::Access access; };
	const Case cases[] = {
		{ &RenderSettingsControl::staticMetaObject, "settingControlChanged()", QMetaMethod::Slot, QMetaMethod::Private },
		{ &BoolSettingWidget::staticMetaObject, "changed()", QMetaMethod::Signal, QMetaMethod::Public },
		{ &IntSettingWidget::staticMetaObject, "changed()", QMetaMethod::Signal, QMetaMethod::Public },
		{ &DoubleSettingWidget::staticMetaObject, "changed()", QMetaMethod::Signal, QMetaMethod::Public },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.mo->className());
		// An ASSERT, because the next line takes the method at that offset and needs it to exist.
		ASSERT_EQ(1, c.mo->methodCount() - c.mo->methodOffset());
		const QMetaMethod m = c.mo->method(c.mo->methodOffset());
		EXPECT_EQ(std::string(c.signature), m.methodSignature().toStdString());
		EXPECT_EQ(c.type, m.methodType());
		// The slot is private, so other classes cannot call it directly; it is meant to be reached
		// through the rows' changed() connections.
		EXPECT_EQ(c.access, m.access());
	}
	EXPECT_STREQ("BaseNodeEditor", RenderSettingsControl::staticMetaObject.superClass()->className());
	EXPECT_STREQ("QWidget", BoolSettingWidget::staticMetaObject.superClass()->className());
}

TEST(RenderSettingsControlTable, TheMetaObjectTable)
{
	// Each entry gives kind, access and signature in one string. Comparing whole lists means that
	// an added, removed or renamed signal or slot fails here, which matters because the control
	// connects them by name at run time.
	EXPECT_EQ(std::vector<std::string>({
		"slot private settingControlChanged()" }),
		GuiTest::declaredMethods(RenderSettingsControl::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({
		"sig public changed()" }),
		GuiTest::declaredMethods(BoolSettingWidget::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({
		"sig public changed()" }),
		GuiTest::declaredMethods(IntSettingWidget::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({
		"sig public changed()" }),
		GuiTest::declaredMethods(DoubleSettingWidget::staticMetaObject));
}
