/*
 * Checks the tree against scenes written as XML to a temporary directory and parsed back, so the
 * links come from the real loader. nestedScene fixes the names and UIDs, and showNestedScene puts
 * that scene into a widget with the unused list on; the tests then find items by name and nodes by
 * UID. Changing a UID or a link in nestedScene therefore means changing the expectations too. A
 * last test compares the signal and slot signatures in the meta-object.
 */
#include "qt/controls/MaterialTreeWidget.h"

#include "qt/controls/SceneNodeMetaType.h"
#include "qt/testsupport/GuiTestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNode.h"

#include <QAction>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

std::string diffuse(int uid, const char* name)
{
	return "<material><uid>" + std::to_string(uid) + "</uid><name>" + name +
		"</name><diffuse><albedo><constant><rgb><rgb>0.5 0.5 0.5</rgb><gamma>1</gamma></rgb></constant></albedo></diffuse></material>\n";
}

// a and b are the UIDs of the two blended materials, which the same scene text has to define.
std::string blend(int uid, const char* name, int a, int b)
{
	return "<material><uid>" + std::to_string(uid) + "</uid><name>" + name + "</name><blend><a_mat_uid>" + std::to_string(a) +
		"</a_mat_uid><b_mat_uid>" + std::to_string(b) + "</b_mat_uid><blend><constant>0.5</constant></blend></blend></material>\n";
}

std::string medium(int uid, const char* name)
{
	return "<medium><uid>" + std::to_string(uid) + "</uid><name>" + name +
		"</name><precedence>20</precedence><basic><ior>1.33</ior><cauchy_b_coeff>0</cauchy_b_coeff><absorption_coefficient><constant>"
		"<uniform><value>1</value></uniform></constant></absorption_coefficient></basic></medium>\n";
}

// Top blends Mix (Red and Glass, which holds Water) and Coat (over Red again). Green is used by
// a model, SkyA by the background's own material; Spare and Smoke by nothing.
Reference<Veltra::SceneNodeRoot> nestedScene(const GuiTest::TempDir& tmp)
{
	std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n";
	text += diffuse(1, "Red") + diffuse(2, "Green") + diffuse(7, "Spare") + diffuse(8, "SkyA") + medium(10, "Water") + medium(11, "Smoke");
	text += "<material><uid>3</uid><name>Glass</name><specular><internal_medium_uid>10</internal_medium_uid></specular></material>\n";
	text += blend(4, "Mix", 1, 3);
	text += "<material><uid>5</uid><name>Coat</name><coating><substrate_material_uid>1</substrate_material_uid></coating></material>\n";
	text += blend(6, "Top", 4, 5);
	// Sky is given no UID and both its halves name SkyA, so this material is the scene's only link
	// to node 8.
	text += "<background_settings><background_material><material><name>Sky</name><blend><a_mat_uid>8</a_mat_uid><b_mat_uid>8</b_mat_uid>"
		"<blend><constant>0.5</constant></blend></blend></material></background_material></background_settings>\n";
	// The quad exists only to give the model a geometry; the link that matters to the tests is the
	// model's reference to material 2.
	text += "<mesh><uid>20</uid><name>Quad</name><embedded_2><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"1 1 0\"/><v p=\"0 1 0\"/>"
		"<uvs uv0=\"0 0\"/><q v=\"0 1 2 3\" m=\"0\"/><used_material_name>m</used_material_name></embedded_2></mesh>\n";
	text += "<model2><uid>21</uid><name>Floor</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>2</uid></materials></model2>\n";
	text += "</scene>\n";
	const std::string path = tmp.file("nested.vls");
	GuiTest::writeFile(path, text);
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(path, std::vector<std::string>{ tmp.path() }, "");
	root->resolvePaths(Veltra::String(path));
	return root;
}

// The nested scene from Top down, with the unused nodes.
void showNestedScene(MaterialTreeWidget& tree, const GuiTest::TempDir& tmp)
{
	// updateTree reads the three fields when it runs, so they are set first.
	tree.root = nestedScene(tmp);
	tree.top_node = tree.root->getNodeForUID(6);
	tree.list_unreferenced = true;
	tree.updateTree();
}

// The tree as "name (kind)" lines, indented by depth.
void describe(const QTreeWidgetItem* item, int depth, std::string& out)
{
	// Parents come before children, two spaces per level: Red under Mix is at depth 2 and gets
	// four spaces.
	out += std::string(2 * depth, ' ') + item->text(0).toStdString() + " (" + item->text(1).toStdString() + ")\n";
	for(int i = 0; i < item->childCount(); ++i)
		describe(item->child(i), depth + 1, out);
}

// Looks only at direct children, so deeper items are reached by nesting calls; null means no child
// has that name.
QTreeWidgetItem* findChild(QTreeWidgetItem* parent, const QString& name)
{
	for(int i = 0; i < parent->childCount(); ++i)
		if(parent->child(i)->text(0) == name)
			return parent->child(i);
	return nullptr;
}

} // namespace

TEST(MaterialTreeWidget, ShowsEachMaterialsDirectDependenciesAndTheUnusedNodes)
{
	GuiTest::TempDir tmp;
	MaterialTreeWidget tree;
	EXPECT_EQ(2, tree.columnCount());
	EXPECT_EQ(QString("Material"), tree.headerItem()->text(0));
	EXPECT_EQ(QString("Type"), tree.headerItem()->text(1));

	tree.root = nestedScene(tmp);
	tree.top_node = tree.root->getNodeForUID(6);
	tree.updateTree();
	ASSERT_EQ(1, tree.topLevelItemCount()); // without the list of unused nodes
	std::string shown;
	// Red appears twice because both Mix and Coat refer to it, and Glass's medium is listed
	// although it is not a material.
	describe(tree.topLevelItem(0), 0, shown);
	EXPECT_EQ("Top (Blend)\n"
		"  Mix (Blend)\n"
		"    Red (Diffuse)\n"
		"    Glass (Specular)\n"
		"      Water (Basic Medium)\n"
		"  Coat (Coating)\n"
		"    Red (Diffuse)\n", shown);
	EXPECT_EQ(6u, tree.topLevelItem(0)->data(0, Qt::UserRole).toUInt());

	tree.list_unreferenced = true;
	tree.updateTree();
	ASSERT_EQ(2, tree.topLevelItemCount());
	QTreeWidgetItem* unused = tree.topLevelItem(1);
	EXPECT_EQ(QString("Unused"), unused->text(0));
	EXPECT_EQ(4294967295u, unused->data(0, Qt::UserRole).toUInt());
	// The group's order follows iteration of the UID table, so the names are sorted to keep the
	// check independent of it.
	QStringList unused_names;
	for(int i = 0; i < unused->childCount(); ++i)
	{
		unused_names.push_back(unused->child(i)->text(0));
		EXPECT_EQ(tree.palette().brush(QPalette::Disabled, QPalette::Text), unused->child(i)->foreground(0));
	}
	unused_names.sort();
	EXPECT_EQ((QStringList{ "Green", "SkyA", "Smoke", "Spare" }), unused_names);
	EXPECT_EQ(QString("Basic Medium"), findChild(unused, "Smoke")->text(1));
	EXPECT_TRUE(unused->isExpanded());

	// Every material and medium reached: no "Unused" group.
	GuiTest::TempDir tmp2;
	const std::string path = tmp2.file("small.vls");
	GuiTest::writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<scene>\n" + diffuse(1, "A") + diffuse(2, "B") + blend(3, "AB", 1, 2) + "</scene>\n");
	SceneParser parser;
	tree.root = parser.parseSceneFile(path, std::vector<std::string>{ tmp2.path() }, "");
	tree.root->resolvePaths(Veltra::String(path));
	tree.top_node = tree.root->getNodeForUID(3);
	// list_unreferenced is still true from the steps above, so a single top-level item shows that
	// an empty group is left out.
	tree.updateTree();
	EXPECT_EQ(1, tree.topLevelItemCount());
	EXPECT_EQ(2, tree.topLevelItem(0)->childCount());
}

TEST(MaterialTreeWidget, ActivatingAnItemReportsItsNode)
{
	// The spy can record a SceneNodeRef argument only if the type is registered, so this comes
	// before the spy is created.
	qRegisterMetaType<Veltra::SceneNodeRef>();
	GuiTest::TempDir tmp;
	MaterialTreeWidget tree;
	showNestedScene(tree, tmp);
	QSignalSpy spy(&tree, &MaterialTreeWidget::selectedNodeChanged);

	QTreeWidgetItem* glass = findChild(findChild(tree.topLevelItem(0), "Mix"), "Glass");
	ASSERT_NE(nullptr, glass);
	// Emitting the view's own signal stands in for a user's activation; passing column 1 shows
	// that the column makes no difference.
	emit tree.itemActivated(glass, 1);
	ASSERT_EQ(1, spy.count());
	EXPECT_EQ(tree.root->getNodeForUID(3), spy[0][0].value<Veltra::SceneNodeRef>().getPointer());

	emit tree.itemActivated(tree.topLevelItem(1), 0); // "Unused" names no node
	EXPECT_EQ(1, spy.count());
}

TEST(MaterialTreeWidget, DeleteIsOfferedOnlyForNodesNothingUses)
{
	GuiTest::TempDir tmp;
	MaterialTreeWidget tree;
	showNestedScene(tree, tmp);
	QTreeWidgetItem* unused = tree.topLevelItem(1);

	EXPECT_EQ(nullptr, tree.makeDeleteAction(unused)); // no menu for the group
	// Top, Mix and Water are disabled because they are on display in the material's tree. Green
	// and SkyA are not, so for them the answer comes from isUsedInScene.
	const struct
	{
		QTreeWidgetItem* item;
		bool enabled;
	} cases[] = {
		{ tree.topLevelItem(0), false },
		{ findChild(tree.topLevelItem(0), "Mix"), false },
		{ findChild(findChild(findChild(tree.topLevelItem(0), "Mix"), "Glass"), "Water"), false },
		{ findChild(unused, "Green"), false }, // a model uses it
		{ findChild(unused, "SkyA"), false },  // the background's material uses it
		{ findChild(unused, "Spare"), true },
		{ findChild(unused, "Smoke"), true },
	};
	for(const auto& c : cases)
	{
		ASSERT_NE(nullptr, c.item);
		// The caller owns the action although the tree is its Qt parent; deleting it first also
		// removes it from the tree's children.
		std::unique_ptr<QAction> action(tree.makeDeleteAction(c.item));
		ASSERT_TRUE(action);
		EXPECT_EQ(QString("&Delete"), action->text());
		EXPECT_EQ(QString("Delete this node. Only unused nodes can be deleted."), action->statusTip());
		EXPECT_EQ(c.enabled, action->isEnabled()) << c.item->text(0).toStdString();
	}

	std::unique_ptr<QAction> remove_spare(tree.makeDeleteAction(findChild(unused, "Spare")));
	// Triggering runs deleteNode at once and rebuilds the tree, which destroys the items, so the
	// unused pointer is stale from here on and the group is fetched again.
	remove_spare->trigger();
	EXPECT_EQ(nullptr, tree.root->getNodeForUID(7));
	ASSERT_EQ(2, tree.topLevelItemCount());
	EXPECT_EQ(nullptr, findChild(tree.topLevelItem(1), "Spare"));
	EXPECT_NE(nullptr, findChild(tree.topLevelItem(1), "Smoke"));

	// A disabled entry deletes nothing.
	std::unique_ptr<QAction> keep_green(tree.makeDeleteAction(findChild(tree.topLevelItem(1), "Green")));
	// Qt emits no triggered signal for a disabled action, so deleteNode is not reached.
	keep_green->trigger();
	EXPECT_NE(nullptr, tree.root->getNodeForUID(2));
}

TEST(MaterialTreeWidgetTable, TheMetaObjectTable)
{
	// Connections made by name depend on these signatures, so a renamed slot or changed parameter
	// type shows up here.
	EXPECT_EQ(std::vector<std::string>({
		"sig public selectedNodeChanged(Veltra::SceneNodeRef)",
		"slot public updateTree()",
		"slot private onItemActivated(QTreeWidgetItem*,int)",
		"slot private prepareMenu(QPoint)",
		"slot private deleteNode()" }),
		GuiTest::declaredMethods(MaterialTreeWidget::staticMetaObject));
}
