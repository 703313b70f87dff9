// The render queue panel: adding scenes through the file dialog, removing and moving items,
// the move buttons, double clicks, the item editor it shows and the override header.

#include "qt/panels/RenderQueueWidget.h"

#include "qt/dialogs/FileDialogs.h"
#include "qt/panels/RenderQueueModel.h"
#include "qt/panels/UIRenderQueueItem.h"
#include "qt/controls/GroupHeader.h"
#include "qt/controls/RenderSettingsControl.h"
#include "qt/testsupport/GuiTestUtils.h"

#include "scene_io/RenderQueue.h"
#include "sdk/SceneNodeRenderSettings.h"

#include <QCheckBox>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

using GuiTest::ModalBoxAnswerer;

namespace
{

// A queue of n items with a panel on it. The items made here carry seed 0 and the panel is given
// 5, so a scene added through the panel can be told by its seed.
struct Panel
{
	explicit Panel(int n)
	{
		for(int i = 0; i < n; ++i)
			queue.addItem("/scenes/s" + std::to_string(i) + ".vls", 0);
		widget.init(&queue, 5);
	}
	RenderQueueItem* item(int row) { return &*std::next(queue.items.begin(), row); }
	// The paths in queue order without their first 8 characters, the length of "/scenes/", so it
	// suits just the items made by the constructor.
	std::vector<std::string> order()
	{
		std::vector<std::string> names;
		for(const RenderQueueItem& i : queue.items)
			names.push_back(i.scene_path.substr(8));
		return names;
	}
	// Replaces the selection with the given rows. Each row is added to the ones before and made
	// current, so the last one listed ends up as the view's current index, which the move and
	// remove slots read.
	void select(const std::vector<int>& rows)
	{
		QItemSelectionModel* s = widget.renderQueueListView->selectionModel();
		s->clearSelection();
		for(int r : rows)
		{
			s->setCurrentIndex(widget.model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
		}
	}
	// Declared before the widget, so it is destroyed after the widget that points to it.
	RenderQueue queue;
	RenderQueueWidget widget;
};

} // namespace

TEST(RenderQueueWidget, AddsScenesInOrderAndStoresTheFirstDirectory)
{
	Panel p(0);
	// Removes what an earlier run may have stored, so the value checked below must come from this
	// test.
	QSettings("Brusk Technologies", "Veltra Renderer").remove("mainwindow/lastFileSelectDir");
	std::vector<QString> asked;
	// Takes the place of the dialog: it records the arguments of each call, answers the first with
	// three paths and later ones with an empty list, as a cancelled dialog does.
	FileDialogs::setOpenFileNamesHook([&](QWidget*, const QString& caption, const QString& dir, const QString& filter) {
		asked.push_back(caption + "|" + dir + "|" + filter);
		return asked.size() == 1 ? QStringList{ "/a/x.vls", "/b/y.pvls", "/c/z.vlm" } : QStringList{};
	});
	// The slot is private, so it is called by name through the meta object.
	QMetaObject::invokeMethod(&p.widget, "on_btnAddScene_clicked");
	ASSERT_EQ(3u, p.queue.size());
	EXPECT_EQ((std::vector<std::string>{ "/a/x.vls", "/b/y.pvls", "/c/z.vlm" }), (std::vector<std::string>{ p.item(0)->scene_path, p.item(1)->scene_path, p.item(2)->scene_path }));
	for(const RenderQueueItem& i : p.queue.items)
		EXPECT_EQ(5, i.seed);
	// The first scene added to an empty queue becomes the current item.
	EXPECT_EQ(p.item(0), p.queue.getCurrentItem());
	EXPECT_EQ("/a", QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/lastFileSelectDir").toString().toStdString());
	EXPECT_EQ(3, p.widget.model->rowCount());

	// A cancelled dialog adds nothing and keeps the directory; it starts in the stored one.
	QMetaObject::invokeMethod(&p.widget, "on_btnAddScene_clicked");
	EXPECT_EQ(3u, p.queue.size());
	ASSERT_EQ(2u, asked.size());
	EXPECT_EQ("Open Scene|/a|Scene Files (*.vls *.pvls *.vlm *.pvlm)", asked[1].toStdString());
	EXPECT_EQ("/a", QSettings("Brusk Technologies", "Veltra Renderer").value("mainwindow/lastFileSelectDir").toString().toStdString());
	// The hook captures a local by reference, so it must be gone before this test returns.
	FileDialogs::setOpenFileNamesHook(nullptr);
}

TEST(RenderQueueWidget, RemovesTheSelectionButTheCurrentItem)
{
	{
		Panel p(5);
		p.queue.moveToNextItem(); // s1 current
		p.select({ 0, 1, 3 });
		ASSERT_TRUE(p.widget.item_editor);
		QMetaObject::invokeMethod(&p.widget, "on_btnRemoveScene_clicked");
		// Rows 0 and 3 go and the selected current item s1 stays. With s0 gone, s1 moves from
		// position 1 to 0, which current_index has to follow.
		EXPECT_EQ((std::vector<std::string>{ "s1.vls", "s2.vls", "s4.vls" }), p.order());
		EXPECT_EQ("s1.vls", p.queue.getCurrentItem()->scene_path.substr(8));
		EXPECT_EQ(0u, p.queue.current_index);
		EXPECT_EQ(nullptr, p.widget.item_editor);
		// The layout is empty at once, although the old editor widget itself is deleted later.
		EXPECT_EQ(0, p.widget.queueItemEditor->layout()->count());
	}
	{
		Panel p(3);
		p.select({ 2 });
		QMetaObject::invokeMethod(&p.widget, "on_btnRemoveScene_clicked");
		EXPECT_EQ((std::vector<std::string>{ "s0.vls", "s1.vls" }), p.order());
		EXPECT_EQ(nullptr, p.widget.item_editor);
	}
	{
		// The current item alone: a message, and it stays.
		Panel p(3);
		p.select({ 0 });
		ModalBoxAnswerer answerer;
		// Prepared before the click, because the box runs its own event loop inside the slot and
		// control would not come back here.
		answerer.answerNext();
		QMetaObject::invokeMethod(&p.widget, "on_btnRemoveScene_clicked");
		ASSERT_EQ(1u, answerer.boxes().size());
		EXPECT_EQ("You cannot remove the current item from the queue.", answerer.boxes()[0].text.toStdString());
		EXPECT_EQ(3u, p.queue.size());
		// The editor closes even though the item was kept.
		EXPECT_EQ(nullptr, p.widget.item_editor);
	}
	{
		Panel p(2);
		// An empty selection takes the branch for several rows, whose loop then has nothing to do.
		QMetaObject::invokeMethod(&p.widget, "on_btnRemoveScene_clicked"); // nothing selected
		EXPECT_EQ(2u, p.queue.size());
	}
}

TEST(RenderQueueWidget, MoveButtonsAndMoves)
{
	Panel p(4);
	struct Case
	{
		std::vector<int> rows;
		bool up, down;
	};
	// In a queue of four, the first row can go just down, the last just up, and a middle row both
	// ways. Two rows or none turn both buttons off.
	for(const Case& c : { Case{ { 0 }, false, true }, Case{ { 1 }, true, true }, Case{ { 3 }, true, false }, Case{ { 1, 2 }, false, false }, Case{ {}, false, false } })
	{
		p.select(c.rows);
		if(c.rows.empty())
			p.widget.renderQueueListView->selectionModel()->clearSelection();
		EXPECT_EQ(c.up, p.widget.btnMoveItemUp->isEnabled()) << c.rows.size();
		EXPECT_EQ(c.down, p.widget.btnMoveItemDown->isEnabled()) << c.rows.size();
	}
	// A single item is first and last at once, so neither button is on.
	Panel single(1);
	single.select({ 0 });
	EXPECT_FALSE(single.widget.btnMoveItemUp->isEnabled());
	EXPECT_FALSE(single.widget.btnMoveItemDown->isEnabled());

	p.select({ 1 });
	QMetaObject::invokeMethod(&p.widget, "on_btnMoveItemDown_clicked");
	EXPECT_EQ((std::vector<std::string>{ "s0.vls", "s2.vls", "s1.vls", "s3.vls" }), p.order());
	EXPECT_EQ(2, p.widget.renderQueueListView->currentIndex().row());
	// Depends on the move down having made row 2 current, so that this click brings the same item
	// back to row 1.
	QMetaObject::invokeMethod(&p.widget, "on_btnMoveItemUp_clicked");
	EXPECT_EQ((std::vector<std::string>{ "s0.vls", "s1.vls", "s2.vls", "s3.vls" }), p.order());
	EXPECT_EQ(1, p.widget.renderQueueListView->currentIndex().row());
	ASSERT_TRUE(p.widget.item_editor);
	// The editor follows the moved item, because the slot makes the item's new row current and
	// that rebuilds the editor.
	EXPECT_EQ("s1.vls", p.widget.item_editor->titleLabel->text());

	// At the ends nothing moves.
	p.select({ 0 });
	QMetaObject::invokeMethod(&p.widget, "on_btnMoveItemUp_clicked");
	p.select({ 3 });
	QMetaObject::invokeMethod(&p.widget, "on_btnMoveItemDown_clicked");
	EXPECT_EQ((std::vector<std::string>{ "s0.vls", "s1.vls", "s2.vls", "s3.vls" }), p.order());
}

TEST(RenderQueueWidget, DoubleClickAndHaltEdits)
{
	Panel p(3);
	std::vector<RenderQueueItem*> changed, halted;
	QObject::connect(&p.widget, &RenderQueueWidget::changeCurrentScene, [&](RenderQueueItem* i) { changed.push_back(i); });
	QObject::connect(&p.widget, &RenderQueueWidget::currentItemsHaltConditionsChanged, [&](RenderQueueItem* i) { halted.push_back(i); });
	// Column 1 serves as well as any other, as the slot uses just the row. The invalid index
	// further down adds nothing, so two items are expected from three calls.
	QMetaObject::invokeMethod(&p.widget, "on_renderQueueListView_doubleClicked", Q_ARG(QModelIndex, p.widget.model->index(2, 1)));
	QMetaObject::invokeMethod(&p.widget, "on_renderQueueListView_doubleClicked", Q_ARG(QModelIndex, p.widget.model->index(0, 1)));
	QMetaObject::invokeMethod(&p.widget, "on_renderQueueListView_doubleClicked", Q_ARG(QModelIndex, QModelIndex()));
	EXPECT_EQ((std::vector<RenderQueueItem*>{ p.item(2), p.item(0) }), changed);

	p.select({ 1, 2 });
	ASSERT_TRUE(p.widget.item_editor);
	p.widget.item_editor->haltTimeSpin->setValue(30);
	// Item 0 is current and not among the edited rows 1 and 2, so nothing is reported, though the
	// edit reaches the items.
	EXPECT_TRUE(halted.empty());
	EXPECT_EQ(30.0, p.item(2)->halt_time);
	p.select({ 2, 0 });
	p.widget.item_editor->haltTimeSpin->setValue(40);
	// Two items were edited, but the signal comes once, for the current one.
	EXPECT_EQ((std::vector<RenderQueueItem*>{ p.item(0) }), halted);
	EXPECT_EQ("0.0 / 40.0 s", p.widget.model->index(0, 3).data().toString().toStdString());
}

TEST(RenderQueueWidget, OverrideHeaderAndEdits)
{
	Panel p(1);
	// isVisible is false for the children of a window that was never shown, so the checks below
	// need this.
	p.widget.show();
	p.widget.showOverrideSettings();
	GroupHeader* header = p.widget.settingsGroupBox->findChild<GroupHeader*>();
	ASSERT_TRUE(header);
	EXPECT_EQ("Global Render Settings Overrides", header->checkBox->text());
	EXPECT_TRUE(p.widget.settingsGroupBoxContents->isVisible());
	header->setExpanded(false);
	EXPECT_FALSE(p.widget.settingsGroupBoxContents->isVisible());
	header->setExpanded(true);
	EXPECT_TRUE(p.widget.settingsGroupBoxContents->isVisible());

	QSignalSpy spy(&p.widget, &RenderQueueWidget::queueOverrideSettingChanged);
	// Emitted from outside, which Qt allows since signals are public, to test the relay without a
	// real edit.
	emit p.widget.override_control->nodeChanged(p.queue.default_settings.getPointer());
	EXPECT_EQ(1, spy.count());
}

// Over queues of one to four items, every row and every current item: up swaps the row with the
// one above (nothing on the first), down with the one below (nothing on the last), and the
// current item stays the same item.
TEST(RenderQueueWidget, MovesOverEveryRowAndCurrentItemKeepTheCurrentItem)
{
	// n items give 2 * n * n rounds, so the loops build 2 + 8 + 18 + 32 = 60 panels.
	for(int n = 1; n <= 4; ++n)
		for(int row = 0; row < n; ++row)
			for(int current = 0; current < n; ++current)
				for(const bool up : { true, false })
				{
					SCOPED_TRACE(std::to_string(n) + " items, row " + std::to_string(row) + ", current " + std::to_string(current) + (up ? ", up" : ", down"));
					Panel p(n);
					// A new queue starts at item 0, so this many steps lead to the wanted item.
					for(int i = 0; i < current; ++i)
						p.queue.moveToNextItem();
					// Kept as an address and compared as one later, so a move must keep the item
					// object itself and not put a copy in its place.
					const RenderQueueItem* current_item = p.queue.getCurrentItem();
					ASSERT_EQ(p.item(current), current_item);
					std::vector<std::string> expected = p.order();
					// At either end this falls outside the queue and the expected order stays as
					// it is.
					const int other = up ? row - 1 : row + 1;
					if(other >= 0 && other < n)
						std::swap(expected[row], expected[other]);
					p.select({ row });
					QMetaObject::invokeMethod(&p.widget, up ? "on_btnMoveItemUp_clicked" : "on_btnMoveItemDown_clicked");
					EXPECT_EQ(expected, p.order());
					EXPECT_EQ(current_item, p.queue.getCurrentItem());
					// The stored index has to lead to the same item as the pointer does.
					EXPECT_EQ(current_item, p.item((int)p.queue.current_index));
				}
}

TEST(RenderQueueWidget, TheMetaObjectTables)
{
	// Connections by SIGNAL and SLOT strings, by on_ names and by invokeMethod are resolved at run
	// time. A changed name or argument would still compile, and this list is where it shows.
	EXPECT_EQ(std::vector<std::string>({ "sig public currentItemsHaltConditionsChanged(RenderQueueItem*)",
				  "sig public changeCurrentScene(RenderQueueItem*)", "sig public queueOverrideSettingChanged()",
				  "slot public onHaltConditionsChanged(std::vector<RenderQueueItem*>)", "slot public showQueueItem(std::vector<RenderQueueItem*>)",
				  "slot private on_btnAddScene_clicked()", "slot private on_btnRemoveScene_clicked()", "slot private on_btnMoveItemUp_clicked()",
				  "slot private on_btnMoveItemDown_clicked()", "slot private on_renderQueueListView_doubleClicked(QModelIndex)",
				  "slot private onSelectionChanged(QItemSelection,QItemSelection)" }),
		GuiTest::declaredMethods(RenderQueueWidget::staticMetaObject));
	EXPECT_EQ(std::vector<std::string>({ "sig public haltConditionsChanged(std::vector<RenderQueueItem*>)",
				  "slot private on_haltSppSpin_valueChanged(int)", "slot private on_haltTimeSpin_valueChanged(int)",
				  "slot private on_seedSpin_valueChanged(int)", "slot private on_outputPath_filenameChanged(QString&)" }),
		GuiTest::declaredMethods(UIRenderQueueItem::staticMetaObject));
}

// The override editor's report reaches the panel's signal once per report, by a signal-to-signal relay.
TEST(RenderQueueWidget, TheOverrideReportIsRelayedOnce)
{
	Panel p(1);
	QSignalSpy relayed(&p.widget, &RenderQueueWidget::queueOverrideSettingChanged);
	// A null node will do, as the relay drops the argument.
	emit p.widget.override_control->nodeChanged(Veltra::SceneNodeRef());
	emit p.widget.override_control->nodeChanged(Veltra::SceneNodeRef());
	EXPECT_EQ(2, relayed.count());
}
