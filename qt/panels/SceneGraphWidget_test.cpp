// The scene-graph panel over a parsed scene: its form, the type and name filters with the
// quick filters and the Shift-click in the menu, the tree's shading, clicks and keyboard moves,
// removal with Del, the scene's lifecycle; and the search box.

#include "qt/panels/SceneGraphWidget.h"

#include "qt/panels/FilterProxyModel.h"
#include "qt/panels/SceneGraphModel.h"
#include "qt/panels/SearchBox.h"
#include "qt/controls/ThemeLoader.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeMaterial.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Veltra;
using GuiTest::FixtureNode;
using GuiTest::fixtureNodes;

namespace
{

// Positions in filter_actions, which are also the proxy's flag indices and not node type numbers:
// Cameras is 0 for type 1, Scatter is 10 for type 14.
enum { Cameras, RenderSettings, Materials, Meshes, Objects, Spheres, Media, ToneMapping, BackgroundSettings, Metadata, Scatter };

// Gives the names in fixture order, whatever the order of the types, so the result can be compared
// with visibleNames directly. A type passed twice would list its names twice.
std::vector<std::string> fixtureNamesOfTypes(const std::vector<int>& types)
{
	std::vector<std::string> names;
	for(const FixtureNode& n : fixtureNodes())
		for(int t : types)
			if(n.type == t)
				names.push_back(n.name);
	return names;
}

// The node types no flag hides: root, rectangle light, parametric surface, displaced quad,
// section plane and any other (a curve).
const std::vector<int> UNFLAGGED = { 0, 9, 12, 13, 15, 16 };

// Takes the first list by value and extends that copy, so constants such as UNFLAGGED stay as they
// are.
std::vector<int> plus(std::vector<int> a, const std::vector<int>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// Each test gets its own scene and a panel already showing it. The root is declared before the
// panel, so the panel is destroyed first.
class SceneGraphWidgetTest : public testing::Test
{
protected:
	void SetUp() override
	{
		panel.resize(400, 600);
		panel.setScene(root);
	}

	void TearDown() override
	{
		// The theme settings are static and outlive the test, so they are put back even though
		// only the shading test changes them.
		ThemeLoader::currentThemeName = "default";
		ThemeLoader::setBackgroundColour2(QColor(38, 38, 38));
	}

	std::vector<std::string> visibleNames() const
	{
		std::vector<std::string> names;
		// This is the proxy once a scene is set, so the names are those that pass the filters.
		// Without a scene the view has no model and the loop could not run.
		const QAbstractItemModel* m = panel.sceneGraphTreeView->model();
		for(int r = 0; r < m->rowCount(); ++r)
			names.push_back(m->index(r, 0).data().toString().toStdString());
		return names;
	}

	std::vector<bool> checkedActions() const
	{
		std::vector<bool> checked;
		for(const QAction* a : panel.filter_actions)
			checked.push_back(a->isChecked());
		return checked;
	}

	std::vector<bool> quickFilters() const
	{
		// In the order materials, media, models.
		return { panel.quickFilterMaterials->isChecked(), panel.quickFilterMedia->isChecked(), panel.quickFilterModels->isChecked() };
	}

	void type(const QString& text)
	{
		// Clearing reports a change of its own when there was text, and then every key typed
		// filters again. An empty string therefore just clears the box.
		panel.textFilter->searchBoxLineEdit->clear();
		QTest::keyClicks(panel.textFilter->searchBoxLineEdit, text);
	}

	// Toggles a menu action as a click would, with the given keys held.
	void clickAction(int i, Qt::KeyboardModifiers modifiers)
	{
		// The application learns which keys are held from the input events it is sent.
		QTest::keyPress(&panel, Qt::Key_Shift, modifiers);
		// Triggering a checkable action flips it and emits toggled, which runs
		// advancedFilterToggled while the keys still count as held.
		panel.filter_actions[i]->trigger();
		// Released without modifiers, so that the next toggle does not still see Shift. It is the
		// modifiers argument that counts, not the key: a call with NoModifier toggles normally
		// although it presses Shift as well.
		QTest::keyRelease(&panel, Qt::Key_Shift, Qt::NoModifier);
	}

	QPoint rowCentre(int row) const
	{
		// In viewport coordinates, which is why the clicks are sent to the viewport. The row is
		// one of the proxy's, and the tests show the panel before they click.
		return panel.sceneGraphTreeView->visualRect(panel.sceneGraphTreeView->model()->index(row, 0)).center();
	}

	Reference<SceneNodeRoot> root = GuiTest::loadSceneGraphFixture();
	SceneGraphWidget panel;
};

} // namespace


TEST_F(SceneGraphWidgetTest, TheFormHasItsNamesTextsIconsAndSlotsInOrder)
{
	// A second panel that never gets a scene, to see the state the constructor leaves behind.
	SceneGraphWidget empty;
	EXPECT_EQ("SceneGraphWidget", empty.objectName().toStdString());
	EXPECT_EQ("Form", empty.windowTitle().toStdString());
	EXPECT_FALSE(empty.selectedUID.valid());
	EXPECT_EQ(nullptr, empty.model);
	EXPECT_EQ(nullptr, empty.proxy_model);

	struct Button { QPushButton* button; const char* name; const char* tip; const char* icon; bool checkable; };
	const Button buttons[] = {
		{ empty.showFilterMenuButton, "showFilterMenuButton", "Advanced Filter Options", ":/veltra/resources/arrow-down.png", false },
		{ empty.quickFilterMaterials, "quickFilterMaterials", "Material Quick Filter", ":/veltra/resources/filter_material.png", true },
		{ empty.quickFilterMedia, "quickFilterMedia", "Medium Quick Filter", ":/veltra/resources/filter_medium.png", true },
		{ empty.quickFilterModels, "quickFilterModels", "Model Quick Filter", ":/veltra/resources/filter_geometry.png", true },
	};
	for(const Button& b : buttons)
	{
		SCOPED_TRACE(b.name);
		EXPECT_EQ(b.name, b.button->objectName().toStdString());
		EXPECT_EQ(b.tip, b.button->toolTip().toStdString());
		// The file is checked apart from the icon, because a QIcon accepts a path that does not
		// exist without complaint.
		EXPECT_TRUE(QFile::exists(b.icon));
		EXPECT_FALSE(b.button->icon().pixmap(16).isNull());
		EXPECT_EQ(b.checkable, b.button->isCheckable());
		EXPECT_TRUE(b.button->isFlat());
		EXPECT_TRUE(b.button->text().isEmpty());
		EXPECT_TRUE(b.button->property("smallButton").toBool());
		EXPECT_EQ(QSize(20, 20), b.button->maximumSize());
	}
	EXPECT_EQ(QSize(8, 8), empty.showFilterMenuButton->iconSize());
	EXPECT_EQ("Filter... <Ctrl + F>", empty.textFilter->searchBoxLineEdit->placeholderText().toStdString());
	EXPECT_EQ("textFilter", empty.textFilter->objectName().toStdString());

	QTreeView* tree = empty.sceneGraphTreeView;
	// The view only gives drags and never takes drops, and one row at most is selected, which
	// suits a model that drags and removes a single node.
	EXPECT_EQ(Qt::ScrollBarAlwaysOff, tree->horizontalScrollBarPolicy());
	EXPECT_EQ(QAbstractItemView::NoEditTriggers, tree->editTriggers());
	EXPECT_TRUE(tree->dragEnabled());
	EXPECT_EQ(QAbstractItemView::DragOnly, tree->dragDropMode());
	EXPECT_EQ(QAbstractItemView::SingleSelection, tree->selectionMode());
	EXPECT_EQ(10, tree->indentation());
	EXPECT_EQ(100, tree->header()->defaultSectionSize());
	EXPECT_EQ("RemoveNode", empty.actionRemoveNode->text().toStdString());
	EXPECT_EQ(QKeySequence(Qt::Key_Delete), empty.actionRemoveNode->shortcut());
	// The action has to be attached to the tree for its Del shortcut to work while the tree has
	// the focus.
	EXPECT_TRUE(tree->actions().contains(empty.actionRemoveNode));

	const char* const texts[] = { "Cameras", "Render Settings", "Materials", "Meshes", "Objects", "Spheres", "Media", "Tone Mapping",
		"Background Settings", "Metadata", "Scatter" };
	// Asserted because the loop reads eleven entries.
	ASSERT_EQ(11, empty.filter_menu->actions().size());
	for(int i = 0; i < 11; ++i)
	{
		EXPECT_EQ(empty.filter_menu->actions()[i], empty.filter_actions[i]);
		EXPECT_EQ(texts[i], empty.filter_actions[i]->text().toStdString());
		EXPECT_TRUE(empty.filter_actions[i]->isCheckable());
		EXPECT_TRUE(empty.filter_actions[i]->isChecked());
	}

	std::vector<std::string> methods;
	const QMetaObject* mo = empty.metaObject();
	// Starting at methodOffset leaves out what QWidget declares. The names matter as much as the
	// parameters: setupUi connects the on_ slots by object name and signal, so a renamed slot or
	// widget would still compile but lose its connection.
	for(int i = mo->methodOffset(); i < mo->methodCount(); ++i)
		methods.push_back(mo->method(i).methodSignature().toStdString() + " " + mo->method(i).parameterNames().join(",").toStdString());
	EXPECT_EQ(std::vector<std::string>({ "selectedNodeChanged(Veltra::SceneNodeRef) node", "nodeRemoved() ",
		"onCurrentChanged(QModelIndex) current", "advancedFilterToggled(bool) checked", "on_showFilterMenuButton_clicked() ",
		"on_textFilter_textChanged(QString) text", "on_quickFilterMaterials_toggled(bool) checked",
		"on_quickFilterMedia_toggled(bool) checked", "on_quickFilterModels_toggled(bool) checked",
		"on_actionRemoveNode_triggered() " }), methods);
}


TEST_F(SceneGraphWidgetTest, SetSceneListsEveryNodeWithTheTypeNumberHidden)
{
	std::vector<std::string> all;
	for(const FixtureNode& n : fixtureNodes())
		all.push_back(n.name);
	EXPECT_EQ(all, visibleNames());
	EXPECT_EQ(root, panel.root);
	// The chain is view, proxy, model. The proxy is also a child of the panel, whereas the model
	// has no parent and depends on the panel's own clean-up.
	EXPECT_EQ(panel.proxy_model, panel.sceneGraphTreeView->model());
	EXPECT_EQ(panel.model, panel.proxy_model->sourceModel());
	EXPECT_EQ(&panel, panel.proxy_model->parent());
	EXPECT_TRUE(panel.sceneGraphTreeView->isColumnHidden(2));
	EXPECT_FALSE(panel.sceneGraphTreeView->isColumnHidden(1));
	EXPECT_TRUE(panel.sceneGraphTreeView->uniformRowHeights());
	EXPECT_FALSE(panel.sceneGraphTreeView->itemsExpandable());
	EXPECT_TRUE(panel.sceneGraphTreeView->styleSheet().isEmpty());
}


// (types shown by the menu, typed text) -> the names listed. The typed text is stored lower
// case, so the match ignores case on both sides; the unflagged kinds pass every type filter but
// not the name filter.
TEST_F(SceneGraphWidgetTest, TypeFlagsAndTypedTextGiveTheVisibleNames)
{
	// Indexed by flag, so all_types[i] is the node type that filter_actions[i] shows or hides.
	const std::vector<int> all_types = { 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14 };
	struct Case { std::vector<int> shown; const char* text; std::vector<std::string> names; };
	// In the case { 3 } with "r", Brick passes as a material, while Ripple, Terrain and Tone curve
	// pass because no flag covers their types; Panel light has no "r" and drops out. With no type
	// shown, "glass_" finds nothing: Glass_pane has a flagged type, and Glass cut lacks the
	// underscore.
	const Case cases[] = {
		{ all_types, "", fixtureNamesOfTypes(plus(all_types, UNFLAGGED)) },
		{ {}, "", { "Glass cut", "Terrain", "Ripple", "Tone curve", "Panel light" } },
		{ { 1, 2, 4, 5, 6, 7, 8, 10, 11, 14 }, "glass", { "Glass cut", "Glass_pane", "Green glass medium" } },
		{ all_types, "GLASS", { "Glass cut", "Glass_pane", "Green glass medium", "Glass" } },
		{ all_types, "gLaSs_P", { "Glass_pane" } },
		{ { 3 }, "r", { "Brick", "Ripple", "Terrain", "Tone curve" } },
		{ {}, "light", { "Panel light" } },
		{ {}, "glass_", {} },
		{ all_types, "zzz", {} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		for(int i = 0; i < 11; ++i)
		{
			bool shown = false;
			for(int t : c.shown)
				shown |= t == all_types[i];
			// The panel is not reset between cases, so each case sets all eleven actions. Those
			// that really change run the same slot as a click in the menu.
			panel.filter_actions[i]->setChecked(shown);
		}
		type(c.text);
		EXPECT_EQ(QString(c.text).toLower(), panel.proxy_model->filter_text);
		// Rebuilt in fixture order, so the names of a case may be written in any order.
		std::vector<std::string> expected;
		for(const FixtureNode& n : fixtureNodes())
			for(const std::string& name : c.names)
				if(name == n.name)
					expected.push_back(name);
		EXPECT_EQ(expected, visibleNames());
	}
}


TEST_F(SceneGraphWidgetTest, QuickFiltersCombineAndAnyMenuToggleClearsThem)
{
	panel.quickFilterMedia->click();
	// The Media action is number 6 in the menu but stands for node type 7. The types without a
	// flag stay listed throughout.
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 7 }, UNFLAGGED)), visibleNames());
	EXPECT_EQ(std::vector<bool>({ false, false, false, false, false, false, true, false, false, false, false }), checkedActions());

	panel.quickFilterMaterials->click();
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 3, 7 }, UNFLAGGED)), visibleNames());
	panel.quickFilterModels->click();
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 3, 5, 7 }, UNFLAGGED)), visibleNames());
	EXPECT_EQ(std::vector<bool>({ true, true, true }), quickFilters());

	// While one quick filter is still on, the others only narrow the list. Switching off the last
	// one ticks the whole menu again rather than leaving nothing.
	panel.quickFilterMedia->click();
	panel.quickFilterMaterials->click();
	panel.quickFilterModels->click();
	EXPECT_EQ(std::vector<bool>(11, true), checkedActions());
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14 }, UNFLAGGED)), visibleNames());

	// The first and the last action of the menu stand in for the rest.
	for(int i : { Cameras, Scatter })
	{
		panel.quickFilterMaterials->click();
		panel.quickFilterModels->click();
		clickAction(i, Qt::NoModifier);
		EXPECT_EQ(std::vector<bool>({ false, false, false }), quickFilters()) << i;
		// The toggle builds on what the quick filters had set: Materials and Objects stay ticked
		// and the clicked type joins them, although the two buttons themselves go off.
		std::vector<bool> expected(11, false);
		expected[Materials] = expected[Objects] = true;
		expected[i] = true;
		EXPECT_EQ(expected, checkedActions());
		EXPECT_EQ(fixtureNamesOfTypes(plus({ i == Cameras ? 1 : 14, 3, 5 }, UNFLAGGED)), visibleNames());
		// click() flips a button, so the next round has to start with all of them off and the
		// whole menu ticked.
		panel.resetFilters();
	}
}


TEST_F(SceneGraphWidgetTest, AShiftClickLeavesOneTypeAndShiftWithAnotherKeyTogglesNormally)
{
	// Meshes starts ticked, so the click itself unticks it. The slot then clears the other types
	// and ticks Meshes again.
	clickAction(Meshes, Qt::ShiftModifier);
	std::vector<bool> only_meshes(11, false);
	only_meshes[Meshes] = true;
	EXPECT_EQ(only_meshes, checkedActions());
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 4 }, UNFLAGGED)), visibleNames());

	// Shift-clicking the one shown type again still leaves it shown.
	clickAction(Meshes, Qt::ShiftModifier);
	EXPECT_EQ(only_meshes, checkedActions());

	// Shift together with another key is not Shift alone, so Media is added and Meshes stays.
	clickAction(Media, Qt::ShiftModifier | Qt::ControlModifier);
	std::vector<bool> meshes_and_media = only_meshes;
	meshes_and_media[Media] = true;
	EXPECT_EQ(meshes_and_media, checkedActions());
	// Here too just the clicked action flips: Meshes goes off and Media is left by itself.
	clickAction(Meshes, Qt::ShiftModifier | Qt::AltModifier);
	meshes_and_media[Meshes] = false;
	EXPECT_EQ(meshes_and_media, checkedActions());
	EXPECT_EQ(fixtureNamesOfTypes(plus({ 7 }, UNFLAGGED)), visibleNames());
}


// Nothing filtered: no style sheet; some rows hidden: the theme's second background colour;
// every row hidden: the current theme's stripes.
TEST_F(SceneGraphWidgetTest, TheTreeIsShadedWhileFiltersHideRows)
{
	// A style sheet that names a missing image reports no failure to the panel, so the files are
	// checked separately.
	for(const char* theme : { "default", "dark" })
		EXPECT_TRUE(QFile::exists(QString(":/veltra/resources/") + theme + "/link_stripes.png")) << theme;
	// A theme and a colour other than those TearDown restores, so the sheets must come from the
	// current settings and not from fixed text.
	ThemeLoader::currentThemeName = "dark";
	ThemeLoader::setBackgroundColour2(QColor(10, 20, 30));
	const std::string colour = "background-color: rgb(10, 20, 30)";
	const std::string stripes = "background-image: url(:/veltra/resources/dark/link_stripes.png);";
	// Reads the sheet anew at each call, since every step below replaces it.
	const auto sheet = [this] { return panel.sceneGraphTreeView->styleSheet().toStdString(); };

	type("g");
	EXPECT_EQ(colour, sheet());
	type("nothing has this name");
	EXPECT_EQ(stripes, sheet());
	type("");
	EXPECT_TRUE(sheet().empty());

	panel.quickFilterMedia->click();
	EXPECT_EQ(colour, sheet());
	// The Media filter is still on. Glass_pane, the one name with "glass_", is not a medium, so no
	// row is left and the stripes replace the colour.
	type("glass_");
	EXPECT_EQ(stripes, sheet());
	panel.resetFilters();
	EXPECT_TRUE(sheet().empty());
	EXPECT_TRUE(panel.textFilter->searchBoxLineEdit->text().isEmpty());
	// resetFilters holds the search box's signal back, so the proxy's text has to be checked as
	// well as the box.
	EXPECT_TRUE(panel.proxy_model->filter_text.isEmpty());

	// Unticks Metadata; the second click ticks it again, and with every type shown and no text the
	// sheet goes.
	clickAction(Metadata, Qt::NoModifier);
	EXPECT_EQ(colour, sheet());
	clickAction(Metadata, Qt::NoModifier);
	EXPECT_TRUE(sheet().empty());
}


TEST_F(SceneGraphWidgetTest, OnlyAClickEmitsTheNodeAndAGoneNodeGivesNull)
{
	panel.show();
	// The row positions used for the clicks need a window that is really on screen.
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
	QSignalSpy selected(&panel, &SceneGraphWidget::selectedNodeChanged);
	QWidget* viewport = panel.sceneGraphTreeView->viewport();

	// Row 4 follows UIDs 1, 2, 3 and 5, so it is the camera with UID 7.
	QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(4));
	ASSERT_EQ(1, selected.count());
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(7)), selected[0][0].value<SceneNodeRef>().getPointer());
	EXPECT_EQ(7u, panel.selectedUID.value());

	// Moving the current row from the keyboard selects without telling anyone.
	panel.sceneGraphTreeView->setFocus();
	QTest::keyClick(panel.sceneGraphTreeView, Qt::Key_Down);
	QTest::keyClick(panel.sceneGraphTreeView, Qt::Key_Down);
	// Two steps down from row 4. The view's current row and selectedUID now differ, as the panel
	// follows clicks only.
	EXPECT_EQ(6, panel.sceneGraphTreeView->currentIndex().row());
	EXPECT_EQ(1, selected.count());
	EXPECT_EQ(7u, panel.selectedUID.value());

	// Taken out behind the model's back: row 6 stays in the list, empty, and still carries UID 12.
	// A click on it sets selectedUID to 12 but emits a null node.
	root->removeNode(root->getNodeForUID(SceneNodeUID(12)));
	QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(6));
	ASSERT_EQ(2, selected.count());
	EXPECT_TRUE(selected[1][0].value<SceneNodeRef>().isNull());
	EXPECT_EQ(12u, panel.selectedUID.value());

	// A click that hits no row of the proxy.
	QMetaObject::invokeMethod(&panel, "onCurrentChanged", Q_ARG(QModelIndex, QModelIndex()));
	// An invalid index, passed in by slot name because the slot is private, also gives a null
	// node. Unlike the click on the gone node it clears selectedUID.
	ASSERT_EQ(3, selected.count());
	EXPECT_TRUE(selected[2][0].value<SceneNodeRef>().isNull());
	EXPECT_FALSE(panel.selectedUID.valid());
}


TEST_F(SceneGraphWidgetTest, DelRemovesTheCurrentNodeAndWithoutACurrentRowOnlyTellsSo)
{
	QSignalSpy removed(&panel, &SceneGraphWidget::nodeRemoved);
	// No row is current yet: the signal comes all the same, and the scene keeps its nodes.
	panel.actionRemoveNode->trigger();
	EXPECT_EQ(1, removed.count());
	EXPECT_EQ(fixtureNodes().size(), root->getUIDTable().size());

	// Del reaches the action through its shortcut while the tree has the focus.
	panel.show();
	panel.activateWindow();
	// Shortcuts work only in the active window, so being visible is not enough here.
	ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
	// The filter makes proxy row 0 differ from row 0 of the model, which is UID 1. That UID 5 goes
	// and not UID 1 shows that the row is translated by the proxy.
	type("glass_");
	ASSERT_EQ(std::vector<std::string>({ "Glass_pane" }), visibleNames());
	// Held here so that its dirty flags can be read after the root has dropped it.
	const SceneNodeRef pane = root->getNodeForUID(SceneNodeUID(5));
	panel.sceneGraphTreeView->setCurrentIndex(panel.sceneGraphTreeView->model()->index(0, 0));
	panel.sceneGraphTreeView->setFocus();
	QTest::keyClick(panel.sceneGraphTreeView, Qt::Key_Delete);
	EXPECT_EQ(2, removed.count());
	EXPECT_EQ(nullptr, root->getNodeForUID(SceneNodeUID(5)));
	EXPECT_EQ(256u, pane->getDirtyFlags());
	EXPECT_EQ(fixtureNodes().size() - 1, root->getUIDTable().size());
	EXPECT_TRUE(visibleNames().empty());
	type("");
	// Clearing the text brings every other node back: one node went, not the rows the filter had
	// hidden.
	EXPECT_EQ(fixtureNodes().size() - 1, visibleNames().size());
}


TEST_F(SceneGraphWidgetTest, EachSceneHasOneLiveModelAndClicksAreReportedOnce)
{
	// A QPointer turns null when its object is deleted, which shows when the old pair really goes.
	QPointer<SceneGraphModel> first_model = panel.model;
	QPointer<FilterProxyModel> first_proxy = panel.proxy_model;
	panel.clearScene();
	EXPECT_EQ(nullptr, panel.model);
	EXPECT_TRUE(panel.root.isNull());
	EXPECT_FALSE(panel.selectedUID.valid());
	// The new scene is set while the old pair still waits for its deferred deletion, so old and
	// new objects exist side by side for a moment.
	panel.setScene(root);
	// No event loop runs in the test, so the deferred deletions are carried out by hand.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(first_model.isNull());
	EXPECT_TRUE(first_proxy.isNull());
	ASSERT_NE(nullptr, panel.model);

	// A second scene without clearing first does not leave the old pair behind either.
	QPointer<SceneGraphModel> second_model = panel.model;
	Reference<SceneNodeRoot> other = GuiTest::loadSceneGraphFixture();
	panel.setScene(other);
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(second_model.isNull());
	EXPECT_EQ(other, panel.root);
	// Finds proxies through the panel's children. The model has no parent and would not show up
	// that way, hence the QPointer for it.
	EXPECT_EQ(1, panel.findChildren<FilterProxyModel*>().size());

	panel.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
	QSignalSpy selected(&panel, &SceneGraphWidget::selectedNodeChanged);
	QTest::mouseClick(panel.sceneGraphTreeView->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(0));
	// This is the third setScene on the same view. One signal for one click means the connections
	// have not piled up.
	ASSERT_EQ(1, selected.count());
	// Both scenes have a node with UID 1, so comparing the pointers shows that the click was
	// answered from the second scene.
	EXPECT_EQ(other->getNodeForUID(SceneNodeUID(1)), selected[0][0].value<SceneNodeRef>().getPointer());
}


TEST_F(SceneGraphWidgetTest, ANodeAddedThroughTheModelIsListedAtOnceUnderTheFilters)
{
	// No fixture name contains "new", so whatever appears later can only be the added node.
	type("new");
	EXPECT_TRUE(visibleNames().empty());
	Reference<SceneNodeMaterial> material = new SceneNodeMaterial();
	material->setName("New Material");
	root->addNode(material);
	// The model resets itself here and the proxy filters the new rows with the text already typed;
	// nothing else has to be refreshed.
	panel.model->nodeAdded(material);
	EXPECT_EQ(std::vector<std::string>({ "New Material" }), visibleNames());
	// The new material still matches the text but not the type. Adding the Materials filter next
	// to Media brings it back.
	panel.quickFilterMedia->click();
	EXPECT_TRUE(visibleNames().empty());
	panel.quickFilterMaterials->click();
	EXPECT_EQ(std::vector<std::string>({ "New Material" }), visibleNames());
}


TEST(SearchBoxTest, TheMagnifierShowsWhileEmptyAndEscapeOrTheButtonEmptiesIt)
{
	SearchBox box;
	EXPECT_EQ("SearchBox", box.objectName().toStdString());
	EXPECT_EQ(QSize(295, 22), box.size());
	EXPECT_TRUE(QFile::exists(":/veltra/resources/magnifier.png"));
	EXPECT_TRUE(QFile::exists(":/veltra/resources/close_x_icon.png"));
	EXPECT_FALSE(box.magLabel->pixmap(Qt::ReturnByValue).isNull());
	EXPECT_FALSE(box.clearButton->icon().pixmap(12).isNull());
	EXPECT_EQ(QSize(12, 12), box.clearButton->iconSize());
	EXPECT_FALSE(box.searchBoxLineEdit->hasFrame());
	EXPECT_EQ(Qt::NoContextMenu, box.searchBoxLineEdit->contextMenuPolicy());
	EXPECT_FALSE(box.searchBoxLineEdit->acceptDrops());
	EXPECT_TRUE(box.frame->acceptDrops());
	// isVisibleTo asks whether the label would show if the box did. Plain isVisible would be false
	// for both children, as the box is not on screen yet.
	EXPECT_TRUE(box.magLabel->isVisibleTo(&box));
	EXPECT_FALSE(box.clearButton->isVisibleTo(&box));
	std::vector<std::string> methods;
	for(int i = box.metaObject()->methodOffset(); i < box.metaObject()->methodCount(); ++i)
		methods.push_back(box.metaObject()->method(i).methodSignature().toStdString());
	EXPECT_EQ(std::vector<std::string>({ "textChanged(QString)", "on_searchBoxLineEdit_textChanged(QString)", "on_clearButton_clicked()" }),
		methods);

	QSignalSpy changed(&box, &SearchBox::textChanged);
	box.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
	QTest::keyClicks(box.searchBoxLineEdit, "ab");
	// Each key reports once with the whole text so far, so the second report carries "ab".
	ASSERT_EQ(2, changed.count());
	EXPECT_EQ("ab", changed[1][0].toString().toStdString());
	EXPECT_FALSE(box.magLabel->isVisible());
	EXPECT_TRUE(box.clearButton->isVisible());

	QTest::keyClick(box.searchBoxLineEdit, Qt::Key_Escape);
	EXPECT_TRUE(box.searchBoxLineEdit->text().isEmpty());
	// Escape empties two characters with a single report, the third.
	EXPECT_EQ(3, changed.count());
	EXPECT_TRUE(box.magLabel->isVisible());
	EXPECT_FALSE(box.clearButton->isVisible());

	QTest::keyClicks(box.searchBoxLineEdit, "c");
	QTest::mouseClick(box.clearButton, Qt::LeftButton);
	EXPECT_TRUE(box.searchBoxLineEdit->text().isEmpty());
	// The typed "c" was the fourth report and the clear button gives the fifth, which carries the
	// empty text.
	EXPECT_EQ(5, changed.count());
	EXPECT_TRUE(changed[4][0].toString().isEmpty());
	EXPECT_TRUE(box.magLabel->isVisible());
	EXPECT_FALSE(box.clearButton->isVisible());

	// Other keys go on as usual.
	QTest::keyClick(box.searchBoxLineEdit, Qt::Key_X);
	EXPECT_EQ("x", box.searchBoxLineEdit->text().toStdString());
}

TEST(SceneGraphWidgetTable, TheMetaObjectTable)
{
	// Adds what the earlier signature lists leave out: whether a method is a signal or a slot, and
	// its access. The order is that of declaration, so moving a signal or slot in the header
	// changes this table.
	EXPECT_EQ(std::vector<std::string>({
		"sig public selectedNodeChanged(Veltra::SceneNodeRef)",
		"sig public nodeRemoved()",
		"slot private onCurrentChanged(QModelIndex)",
		"slot private advancedFilterToggled(bool)",
		"slot private on_showFilterMenuButton_clicked()",
		"slot private on_textFilter_textChanged(QString)",
		"slot private on_quickFilterMaterials_toggled(bool)",
		"slot private on_quickFilterMedia_toggled(bool)",
		"slot private on_quickFilterModels_toggled(bool)",
		"slot private on_actionRemoveNode_triggered()" }),
		GuiTest::declaredMethods(SceneGraphWidget::staticMetaObject));
	// The same for the search box: its one public signal is what the panel listens to, while the
	// two private slots serve its own line edit and button.
	EXPECT_EQ(std::vector<std::string>({
		"sig public textChanged(QString)",
		"slot private on_searchBoxLineEdit_textChanged(QString)",
		"slot private on_clearButton_clicked()" }),
		GuiTest::declaredMethods(SearchBox::staticMetaObject));
}
