// The attribute panel: which editor each node type gets, which signals come through, the
// back/forward history against a reference model of its rules, and saving the shown material.

#include "qt/editors/PropertyEditor.h"

#include "qt/editors/BackgroundSettingsControl.h"
#include "qt/editors/CameraControls.h"
#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/editors/MaterialControl.h"
#include "qt/editors/MediumControl.h"
#include "qt/nodemodel/UIMaterialWindowManager.h"
#include "qt/controls/ScatterControl.h"
#include "qt/controls/SceneNodeMetaType.h"
#include "qt/controls/SectionPlaneControl.h"
#include "qt/controls/SphereControl.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "core/FileUtils.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// An editor that records what the panel asks of it.
class StandInEditor : public BaseNodeEditor
{
public:
	explicit StandInEditor(int type_) : type(type_) {}
	int getNodeType() override { return type; }
	void setNode(SceneNodeRef node) override { shown.push_back(node.getPointer()); }
	void editorDeactivated() override { ++deactivated; }
	void editorVisibilityChanged(bool visible) override { visibility.push_back(visible); }

	int type;
	std::vector<SceneNode*> shown;
	int deactivated = 0;
	std::vector<bool> visibility;
};

// Every signal of the panel, in arrival order, as "signal:uid".
class SignalLog : public QObject
{
public:
	explicit SignalLog(PropertyEditor& panel)
	{
		connect(&panel, &PropertyEditor::nodeChanged, this, [this](SceneNodeRef n) { add("changed", n); });
		connect(&panel, &PropertyEditor::nodeAdded, this, [this](const SceneNodeRef& n) { add("added", n); });
		connect(&panel, &PropertyEditor::selectedNodeChanged, this, [this](SceneNodeRef n) { add("selected", n); });
	}
	void add(const std::string& what, const SceneNodeRef& n)
	{
		entries.push_back(what + ":" + (n.isNull() ? std::string("null") : std::to_string(n->getUID().value())));
	}
	std::vector<std::string> entries;
};

class PropertyEditorTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		qRegisterMetaType<SceneNodeRef>();
		UIMaterialWindowManager::createInstance();
		root = GuiTest::loadSceneGraphFixture();
		scene.root = root;
		panel = std::make_unique<PropertyEditor>();
		panel->init(&scene);
		log = std::make_unique<SignalLog>(*panel);
	}

	void TearDown() override
	{
		log.reset();
		panel.reset();
		UIMaterialWindowManager::destroyInstance();
	}

	SceneNodeRef node(uint32_t uid) { return SceneNodeRef(root->getNodeForUID(SceneNodeUID(uid))); }

	void show(uint32_t uid) { panel->showNodeAndAddToHistory(node(uid)); }

	std::vector<uint32_t> history() const
	{
		std::vector<uint32_t> h;
		for(const SceneNodeUID& u : panel->getHistory())
			h.push_back(u.value());
		return h;
	}

	// The widgets in the content area, in layout order (the spacer is not one).
	std::vector<QWidget*> shownWidgets() const
	{
		std::vector<QWidget*> w;
		QLayout* layout = panel->attributeManagerScrollAreaContents->layout();
		for(int i = 0; i < layout->count(); ++i)
			if(QWidget* widget = layout->itemAt(i)->widget())
				w.push_back(widget);
		return w;
	}

	Reference<SceneNodeRoot> root;
	CurrentSceneNodes scene;
	std::unique_ptr<PropertyEditor> panel;
	std::unique_ptr<SignalLog> log;
};


TEST(PropertyEditorForm, NewPanelHasNothingToStepToOrSave)
{
	PropertyEditor panel;
	EXPECT_EQ("PropertyEditor", panel.objectName());
	EXPECT_EQ(QSize(400, 300), panel.size());
	EXPECT_FALSE(panel.historyBack->isEnabled());
	EXPECT_FALSE(panel.historyForward->isEnabled());
	EXPECT_FALSE(panel.saveMaterialAction()->isEnabled());
	EXPECT_EQ(0, panel.historyPosition());
	EXPECT_EQ(panel.menuBar(), panel.verticalLayout->menuBar());
	ASSERT_EQ(1, panel.menuBar()->actions().size());
	EXPECT_EQ("&File", panel.menuBar()->actions()[0]->text());
	ASSERT_EQ(1, panel.menuBar()->actions()[0]->menu()->actions().size());
	EXPECT_EQ(panel.saveMaterialAction(), panel.menuBar()->actions()[0]->menu()->actions()[0]);
	EXPECT_EQ("&Save Material", panel.saveMaterialAction()->text());

	for(QPushButton* b : { panel.historyBack, panel.historyForward })
	{
		SCOPED_TRACE(b->objectName().toStdString());
		EXPECT_TRUE(b->isFlat());
		EXPECT_TRUE(b->text().isEmpty());
		EXPECT_EQ(QSize(26, 26), b->maximumSize());
		EXPECT_EQ(QSize(14, 14), b->iconSize());
		EXPECT_EQ(QSizePolicy::Maximum, b->sizePolicy().horizontalPolicy());
		EXPECT_TRUE(b->property("smallButton").toBool());
		EXPECT_FALSE(b->icon().isNull()) << "the drawn arrow is among the resources";
	}
	EXPECT_EQ("Back", panel.historyBack->toolTip());
	EXPECT_EQ("Forward", panel.historyForward->toolTip());
	EXPECT_EQ(QFrame::NoFrame, panel.attributeManagerScrollArea->frameShape());
	EXPECT_EQ(Qt::ScrollBarAlwaysOff, panel.attributeManagerScrollArea->horizontalScrollBarPolicy());
	EXPECT_TRUE(panel.attributeManagerScrollArea->widgetResizable());

	// Signals and slots by name, in the order the main window's string connections rely on.
	const QMetaObject* mo = panel.metaObject();
	std::vector<std::string> methods;
	for(int i = mo->methodOffset(); i < mo->methodCount(); ++i)
		methods.push_back(mo->method(i).methodSignature().toStdString());
	EXPECT_EQ(std::vector<std::string>({ "pickFocusPoint()", "nodeChanged(Veltra::SceneNodeRef)", "nodeAdded(Veltra::SceneNodeRef)",
				  "selectedNodeChanged(Veltra::SceneNodeRef)", "nodeUpdated(Veltra::SceneNodeRef)",
				  "showNodeAndAddToHistory(Veltra::SceneNodeRef)", "visibilityChanged(bool)",
				  "nodeChangedFromShaderTextureEditor(Veltra::SceneNodeUID)", "saveMaterialAction_triggered()",
				  "on_historyBack_clicked()", "on_historyForward_clicked()" }),
		methods);
}

// Each node type shows its editor; the render settings and the tone mapping, edited in the
// Render Settings panel, show a note naming its page, and are still reported. "&Save Material"
// is enabled exactly for materials.
TEST_F(PropertyEditorTest, EachNodeTypeShowsItsEditor)
{
	struct Case
	{
		uint32_t uid;
		int editor_type; // -1: no editor
		const char* page = nullptr; // the settings panel's page the note names
	};
	const Case cases[] = {
		{ 7, 1 }, // camera
		{ 1, 15 }, // section plane
		{ 30, 5 }, // model
		{ 5, 4 }, // mesh
		{ 31, 6 }, // sphere
		{ 9, 14 }, // scatter
		{ 21, 3 }, // material
		{ 40, 7 }, // medium
		{ 2, 10 }, // background settings
		{ 12, -1, "Render Settings" }, // render settings: edited in the settings panel
		{ 3, -1, "Imaging" }, // tone mapping: likewise
		{ 3000000000u, 3 }, // material
		{ 7, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.uid);
		log->entries.clear();
		show(c.uid);
		EXPECT_EQ(std::vector<std::string>({ "selected:" + std::to_string(c.uid) }), log->entries);
		const std::vector<QWidget*> widgets = shownWidgets();
		if(c.editor_type < 0)
		{
			ASSERT_EQ(1u, widgets.size());
			EXPECT_EQ(panel->elsewhereNote(), widgets[0]);
			EXPECT_TRUE(panel->elsewhereNote()->isVisibleTo(panel.get()));
			EXPECT_TRUE(panel->elsewhereNote()->text().contains("Render Settings panel, on its \"" + QString(c.page) + "\" page"))
				<< panel->elsewhereNote()->text().toStdString();
			EXPECT_EQ(nullptr, panel->currentEditor());
		}
		else
		{
			ASSERT_EQ(1u, widgets.size());
			ASSERT_NE(nullptr, panel->currentEditor());
			EXPECT_EQ(widgets[0], panel->currentEditor());
			EXPECT_EQ(c.editor_type, panel->currentEditor()->getNodeType());
			EXPECT_TRUE(panel->currentEditor()->isVisibleTo(panel.get()));
			EXPECT_FALSE(panel->elsewhereNote()->isVisibleTo(panel.get()));
		}
		// Exactly one editor is visible at most.
		int visible = 0;
		for(int type : { 1, 3, 4, 5, 6, 7, 10, 14, 15 })
			visible += panel->editorForType(type)->isVisibleTo(panel.get());
		EXPECT_EQ(c.editor_type < 0 ? 0 : 1, visible);
		EXPECT_EQ(node(c.uid)->getNodeType() == SceneNodeType_Material, panel->saveMaterialAction()->isEnabled());
	}
	EXPECT_NE(nullptr, dynamic_cast<CameraControls*>(panel->editorForType(1)));
	EXPECT_NE(nullptr, dynamic_cast<MaterialControl*>(panel->editorForType(3)));
	EXPECT_NE(nullptr, dynamic_cast<MediumControl*>(panel->editorForType(7)));
	EXPECT_NE(nullptr, dynamic_cast<BackgroundSettingsControl*>(panel->editorForType(10)));
}

TEST(PropertyEditorEmbedded, HasNoSphereEditorAndNoScatterZOffset)
{
	UIMaterialWindowManager::createInstance();
	CurrentSceneNodes scene;
	for(bool embedded : { false, true })
	{
		PropertyEditor panel(nullptr, embedded);
		panel.init(&scene);
		EXPECT_EQ(!embedded, panel.editorForType(SceneNodeType_Sphere) != nullptr);
		ScatterControl* scatter = dynamic_cast<ScatterControl*>(panel.editorForType(SceneNodeType_Scatter));
		ASSERT_NE(nullptr, scatter);
		EXPECT_EQ(!embedded, scatter->zoffsetSpin->isVisibleTo(scatter));
		EXPECT_NE(nullptr, panel.editorForType(SceneNodeType_SectionPlane));
	}
	UIMaterialWindowManager::destroyInstance();
}

TEST_F(PropertyEditorTest, SaveMaterialAsksForAFileAndWritesTheShownMaterial)
{
	GuiTest::ScriptedFileDialogs dialogs;
	GuiTest::TempDir dir;
	const std::string path = dir.file("brick.vlm");

	// Not a material: nothing is asked.
	show(7);
	panel->saveMaterialAction()->trigger();
	EXPECT_TRUE(dialogs.save_asked.empty());

	show(21);
	dialogs.queueSave(QString::fromStdString(path));
	panel->saveMaterialAction()->trigger();
	ASSERT_EQ(1u, dialogs.save_asked.size());
	EXPECT_EQ("Save Material As...", dialogs.save_asked[0].caption);
	EXPECT_TRUE(FileUtils::fileExists(path));
	EXPECT_NE(std::string::npos, GuiTest::readFile(path).find("Brick"));

	// The shown material removed from the scene meanwhile: nothing is asked.
	root->removeNode(root->getNodeForUID(SceneNodeUID(21)));
	panel->saveMaterialAction()->trigger();
	EXPECT_EQ(1u, dialogs.save_asked.size());
}

// Only the shown editor's signals come through; an editor's showNode shows that node and adds it
// to the history.
TEST_F(PropertyEditorTest, OnlyTheShownEditorsSignalsComeThrough)
{
	StandInEditor* material_editor = new StandInEditor(SceneNodeType_Material);
	StandInEditor* medium_editor = new StandInEditor(SceneNodeType_Medium);
	panel->addEditor(material_editor);
	panel->addEditor(medium_editor);

	show(21);
	ASSERT_EQ(material_editor, panel->currentEditor());
	EXPECT_EQ(std::vector<SceneNode*>({ node(21).getPointer() }), material_editor->shown);
	emit material_editor->nodeChanged(node(21));
	emit material_editor->nodeAdded(node(40));
	EXPECT_EQ(std::vector<std::string>({ "selected:21", "changed:21", "added:40" }), log->entries);

	// The link field of the shown editor asks for another node.
	log->entries.clear();
	emit material_editor->showNode(node(40));
	EXPECT_EQ(medium_editor, panel->currentEditor());
	EXPECT_EQ(1, material_editor->deactivated);
	EXPECT_EQ(std::vector<uint32_t>({ 21, 40 }), history());
	EXPECT_EQ(1, panel->historyPosition());

	// The editor shown before is disconnected: its signals arrive nowhere.
	emit material_editor->nodeChanged(node(21));
	emit material_editor->nodeAdded(node(21));
	emit material_editor->showNode(node(7));
	EXPECT_EQ(std::vector<std::string>({ "selected:40" }), log->entries);
	EXPECT_EQ(medium_editor, panel->currentEditor());

	// A real editor likewise: the camera panel relays only while shown, and its focus-point
	// button always reaches the panel's signal.
	QSignalSpy pick(panel.get(), &PropertyEditor::pickFocusPoint);
	BaseNodeEditor* camera_editor = panel->editorForType(SceneNodeType_Camera);
	show(7);
	emit camera_editor->nodeChanged(node(7));
	show(40);
	emit camera_editor->nodeChanged(node(7));
	QTest::mouseClick(static_cast<CameraControls*>(camera_editor)->focusToolButton, Qt::LeftButton);
	EXPECT_EQ(1, pick.count());
	EXPECT_EQ(std::vector<std::string>({ "selected:40", "selected:7", "changed:7", "selected:40" }), log->entries);

	// The dock's visibility goes to the shown editor only.
	panel->visibilityChanged(false);
	panel->visibilityChanged(true);
	EXPECT_EQ(std::vector<bool>({ false, true }), medium_editor->visibility);
	EXPECT_TRUE(material_editor->visibility.empty());
}

// nodeUpdated and the editor windows' UID signal refresh only the shown node; the UID signal is
// relayed whenever the node exists.
TEST_F(PropertyEditorTest, RefreshesOnlyTheShownNodeAndRelaysEditorWindowChanges)
{
	StandInEditor* material_editor = new StandInEditor(SceneNodeType_Material);
	panel->addEditor(material_editor);
	UIMaterialWindowManager* manager = UIMaterialWindowManager::getInstance();

	// Nothing shown yet: the UID signal is still relayed for an existing node.
	emit manager->nodeChanged(SceneNodeUID(21));
	EXPECT_EQ(std::vector<std::string>({ "changed:21" }), log->entries);
	EXPECT_TRUE(material_editor->shown.empty());

	show(21);
	log->entries.clear();
	material_editor->shown.clear();

	panel->nodeUpdated(node(21));
	panel->nodeUpdated(node(3000000000u)); // another material
	panel->nodeUpdated(SceneNodeRef());
	EXPECT_EQ(std::vector<SceneNode*>({ node(21).getPointer() }), material_editor->shown);
	EXPECT_TRUE(log->entries.empty());

	emit manager->nodeChanged(SceneNodeUID(21));
	emit manager->nodeChanged(SceneNodeUID(3000000000u));
	emit manager->nodeChanged(SceneNodeUID(123456)); // no such node
	EXPECT_EQ(std::vector<SceneNode*>({ node(21).getPointer(), node(21).getPointer() }), material_editor->shown);
	EXPECT_EQ(std::vector<std::string>({ "changed:21", "changed:3000000000" }), log->entries);

	// Without a scene nothing is found and nothing relayed.
	scene.root = nullptr;
	log->entries.clear();
	emit manager->nodeChanged(SceneNodeUID(21));
	EXPECT_TRUE(log->entries.empty());
}

// A sphere moved through its editor is reported once; a pending section-plane edit is reported
// before another node is shown, and nothing arrives once the panel was emptied.
TEST_F(PropertyEditorTest, CoalescedEditsAreReportedOnceAndNeverAfterThePanelWasEmptied)
{
	SphereControl* sphere_editor = static_cast<SphereControl*>(panel->editorForType(SceneNodeType_Sphere));
	SectionPlaneControl* plane_editor = static_cast<SectionPlaneControl*>(panel->editorForType(SceneNodeType_SectionPlane));

	show(31);
	log->entries.clear();
	const double x = static_cast<SceneNodeSphere&>(*node(31)).keyframes[0].pos[0];
	sphere_editor->vec3dPosition->spinX->setValue(x + 1.5);
	EXPECT_EQ(x + 1.5, static_cast<SceneNodeSphere&>(*node(31)).keyframes[0].pos[0]);
	ASSERT_TRUE(GuiTest::waitUntil([&] { return !log->entries.empty(); }));
	QMetaObject::invokeMethod(sphere_editor, "timerFired"); // nothing is pending any more
	EXPECT_EQ(std::vector<std::string>({ "changed:31" }), log->entries);

	// Section plane: edited, then another node type shown before its timer reported it.
	show(1);
	log->entries.clear();
	plane_editor->positionSpin->spinY->setValue(static_cast<SceneNodeSectionPlane&>(*node(1)).point[1] + 2);
	show(31);
	EXPECT_EQ(std::vector<std::string>({ "changed:1", "selected:31" }), log->entries);

	// Edited, then the panel emptied (a scene closing): the edit is reported while the editor is
	// taken down; after that neither its timer nor its signals reach the panel.
	show(1);
	log->entries.clear();
	plane_editor->positionSpin->spinY->setValue(static_cast<SceneNodeSectionPlane&>(*node(1)).point[1] + 2);
	panel->showNodeAndAddToHistory(SceneNodeRef());
	EXPECT_EQ(nullptr, panel->currentEditor());
	EXPECT_TRUE(shownWidgets().empty());
	const std::vector<std::string> at_emptying = log->entries;
	EXPECT_LE(at_emptying.size(), 1u);
	plane_editor->positionSpin->spinY->setValue(static_cast<SceneNodeSectionPlane&>(*node(1)).point[1] + 2);
	QMetaObject::invokeMethod(plane_editor, "timerFired");
	emit plane_editor->nodeChanged(node(1));
	emit sphere_editor->nodeChanged(node(31));
	EXPECT_EQ(at_emptying, log->entries);
	EXPECT_EQ(std::vector<uint32_t>({ 31, 1, 31, 1 }), history()) << "emptying leaves the history";
}

TEST_F(PropertyEditorTest, DocumentedHistoryCases)
{
	// A, B, C, Back twice, D: A, D with Forward disabled.
	show(7);
	show(1);
	show(30);
	panel->historyBack->click();
	panel->historyBack->click();
	EXPECT_FALSE(panel->historyBack->isEnabled());
	show(5);
	EXPECT_EQ(std::vector<uint32_t>({ 7, 5 }), history());
	EXPECT_FALSE(panel->historyForward->isEnabled());
	EXPECT_TRUE(panel->historyBack->isEnabled());

	// A, B, A, Back twice, C: A, B, A, C (the last entry equals the shown UID: nothing goes).
	panel->clearHistory();
	EXPECT_TRUE(history().empty());
	EXPECT_EQ(0, panel->historyPosition());
	EXPECT_FALSE(panel->historyBack->isEnabled());
	EXPECT_FALSE(panel->historyForward->isEnabled());
	show(7);
	show(1);
	show(7);
	panel->historyBack->click();
	panel->historyBack->click();
	EXPECT_EQ(0, panel->historyPosition());
	show(30);
	EXPECT_EQ(std::vector<uint32_t>({ 7, 1, 7, 30 }), history());

	// Reshowing the shown node appends it; Back shows the same node.
	panel->clearHistory();
	show(1);
	show(1);
	EXPECT_EQ(std::vector<uint32_t>({ 1, 1 }), history());
	log->entries.clear();
	panel->historyBack->click();
	EXPECT_EQ(std::vector<std::string>({ "selected:1" }), log->entries);
}

TEST_F(PropertyEditorTest, MouseBackAndForwardButtonsStepLikeTheHistoryButtons)
{
	show(7);
	show(1);
	show(30);
	log->entries.clear();
	QTest::mousePress(panel.get(), Qt::BackButton);
	EXPECT_EQ(1, panel->historyPosition());
	QTest::mousePress(panel.get(), Qt::BackButton);
	EXPECT_EQ(0, panel->historyPosition());
	QTest::mousePress(panel.get(), Qt::ForwardButton);
	EXPECT_EQ(1, panel->historyPosition());
	EXPECT_EQ(std::vector<std::string>({ "selected:1", "selected:7", "selected:1" }), log->entries);
	for(Qt::MouseButton b : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::ExtraButton3 })
		QTest::mousePress(panel.get(), b);
	EXPECT_EQ(1, panel->historyPosition());
	EXPECT_EQ(3u, log->entries.size());
}

// The history's rules as a small model: over seeded random sequences of shows (repeats, the
// shown node again, more than 64 distinct nodes), clicks, mouse steps and node removals, the
// panel's list, position, shown node and buttons match the model.
struct HistoryModel
{
	std::vector<uint32_t> list;
	int pos = 0; // list.size() while nothing was shown
	int64_t shown = -1;
	bool back = false, forward = false;
	int steps_onto_removed = 0;

	bool valid() const { return pos >= 0 && pos < (int)list.size(); }
	void updateButtons()
	{
		back = valid() && pos != 0;
		forward = valid() && pos != (int)list.size() - 1;
	}
	void show(uint32_t uid)
	{
		if(valid())
			while(list.back() != list[pos])
				list.pop_back();
		list.push_back(uid);
		while(list.size() > 64)
			list.erase(list.begin());
		pos = (int)list.size() - 1;
		shown = uid;
		updateButtons();
	}
	void step(int dir, const std::set<uint32_t>& existing)
	{
		if(!valid() || (dir < 0 && pos == 0) || (dir > 0 && pos == (int)list.size() - 1))
			return;
		pos += dir;
		if(!existing.count(list[pos]))
		{
			++steps_onto_removed; // the position moved, nothing else
			return;
		}
		shown = list[pos];
		updateButtons();
	}
};

TEST_F(PropertyEditorTest, HistoryFollowsItsRulesOverRandomSequences)
{
	// 90 extra nodes without an editor, so more than 64 distinct nodes can be shown.
	std::set<uint32_t> existing;
	for(const GuiTest::FixtureNode& n : GuiTest::fixtureNodes())
		existing.insert(n.uid);
	int steps_onto_removed = 0;
	for(uint32_t seed = 1; seed <= 6; ++seed)
	{
		SCOPED_TRACE("seed " + std::to_string(seed));
		for(uint32_t uid = 1000; uid < 1090; ++uid)
			if(!existing.count(uid))
			{
				Reference<SceneNode> light = new GuiTest::RectangleLightNode();
				light->setUID(SceneNodeUID(uid));
				root->addNode(light);
				existing.insert(uid);
			}
		panel->clearHistory();
		HistoryModel model;
		std::mt19937 rng(seed);
		int64_t panel_shown = -1;
		QObject::connect(panel.get(), &PropertyEditor::selectedNodeChanged, log.get(),
			[&panel_shown](SceneNodeRef n) { panel_shown = n->getUID().value(); });

		for(int op = 0; op < 600; ++op)
		{
			const int kind = (int)(rng() % 100);
			const std::vector<uint32_t> pool(existing.begin(), existing.end());
			if(kind < 40 || model.list.empty())
			{
				// Mostly a few nodes (repeats), now and then any of them, sometimes the shown one.
				uint32_t uid = kind < 8 && model.shown >= 0 && existing.count((uint32_t)model.shown) ? (uint32_t)model.shown
					: kind < 25 ? pool[pool.size() - 1 - rng() % 6] : pool[rng() % pool.size()];
				show(uid);
				model.show(uid);
			}
			else if(kind < 60)
			{
				const bool enabled = model.back;
				panel->historyBack->click(); // a disabled button does nothing
				if(enabled)
					model.step(-1, existing);
			}
			else if(kind < 80)
			{
				const bool enabled = model.forward;
				panel->historyForward->click();
				if(enabled)
					model.step(+1, existing);
			}
			else if(kind < 95)
			{
				const bool back = kind < 88;
				QTest::mousePress(panel.get(), back ? Qt::BackButton : Qt::ForwardButton);
				model.step(back ? -1 : +1, existing);
			}
			else
			{
				// A node of the history removed from the scene (one of the extra nodes, so the
				// fixture's nodes stay), so that later steps land on it.
				std::vector<uint32_t> removable;
				for(uint32_t uid : model.list)
					if(uid >= 1000 && uid < 2000 && existing.count(uid))
						removable.push_back(uid);
				if(!removable.empty() && existing.size() > 40)
				{
					const uint32_t uid = removable[rng() % removable.size()];
					root->removeNode(root->getNodeForUID(SceneNodeUID(uid)));
					existing.erase(uid);
				}
			}

			ASSERT_EQ(model.list, history()) << "op " << op;
			ASSERT_EQ(model.pos, panel->historyPosition()) << "op " << op;
			ASSERT_EQ(model.shown, panel_shown) << "op " << op;
			ASSERT_EQ(model.back, panel->historyBack->isEnabled()) << "op " << op;
			ASSERT_EQ(model.forward, panel->historyForward->isEnabled()) << "op " << op;
		}
		QObject::disconnect(panel.get(), &PropertyEditor::selectedNodeChanged, log.get(), nullptr);
		EXPECT_EQ(64u, model.list.size()) << "the sequence reached the cap";
		steps_onto_removed += model.steps_onto_removed;
	}
	EXPECT_GT(steps_onto_removed, 5) << "steps onto removed nodes were tried";
}

} // namespace

TEST(PropertyEditorTable, TheMetaObjectTable)
{
	EXPECT_EQ(std::vector<std::string>({
		"sig public pickFocusPoint()",
		"sig public nodeChanged(Veltra::SceneNodeRef)",
		"sig public nodeAdded(Veltra::SceneNodeRef)",
		"sig public selectedNodeChanged(Veltra::SceneNodeRef)",
		"slot public nodeUpdated(Veltra::SceneNodeRef)",
		"slot public showNodeAndAddToHistory(Veltra::SceneNodeRef)",
		"slot public visibilityChanged(bool)",
		"slot private nodeChangedFromShaderTextureEditor(Veltra::SceneNodeUID)",
		"slot private saveMaterialAction_triggered()",
		"slot private on_historyBack_clicked()",
		"slot private on_historyForward_clicked()" }),
		GuiTest::declaredMethods(PropertyEditor::staticMetaObject));
}
