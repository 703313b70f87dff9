// The scene-graph model over a parsed scene: rows in UID order with names and types, drag data
// that decodes back to the node, removal of one node per call; the type and name filter of its
// proxy; and the record of the open scene's nodes.

#include "qt/panels/SceneGraphModel.h"

#include "qt/nodemodel/CurrentSceneNodes.h"
#include "qt/panels/FilterProxyModel.h"
#include "qt/testsupport/SceneGraphFixture.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Veltra;
using GuiTest::FixtureNode;
using GuiTest::fixtureNodes;

namespace
{

// Reads through index().data(), so it serves the model and the proxy alike. A cell without a value
// becomes an empty string and still takes its place in the result.
std::vector<std::string> columnTexts(const QAbstractItemModel& model, int column)
{
	std::vector<std::string> texts;
	for(int r = 0; r < model.rowCount(); ++r)
		texts.push_back(model.index(r, column).data().toString().toStdString());
	return texts;
}

// Keeps the order of the fixture's own table, which the tests compare directly with the rows; that
// table therefore has to stay in ascending UID order.
std::vector<std::string> fixtureNames()
{
	std::vector<std::string> names;
	for(const FixtureNode& n : fixtureNodes())
		names.push_back(n.name);
	return names;
}

// Compares only the ids carried by the indexes, so a row is found even when its node has left the
// scene. A UID that is not listed gives -1, which removeRows refuses. It takes the model itself,
// since the internal ids of a proxy's indexes are not UIDs.
int rowOfUID(const SceneGraphModel& model, uint32_t uid)
{
	for(int r = 0; r < model.rowCount(); ++r)
		if(SceneGraphModel::uidOf(model.index(r, 0)).value() == uid)
			return r;
	return -1;
}

class SceneGraphModelTest : public testing::Test
{
protected:
	// googletest builds a new fixture object for each test, so this load runs again each time and
	// a test may add or remove nodes without disturbing the next one.
	Reference<SceneNodeRoot> root = GuiTest::loadSceneGraphFixture();
};

} // namespace


TEST_F(SceneGraphModelTest, RowsListEveryNodeInAscendingUIDOrder)
{
	// Asserted because the loop below indexes fixtureNodes() by row: the counts have to agree
	// before it starts.
	ASSERT_EQ(fixtureNodes().size(), root->getUIDTable().size()) << "the fixture holds exactly the listed nodes";
	SceneGraphModel model(root);
	ASSERT_EQ((int)fixtureNodes().size(), model.rowCount());
	EXPECT_EQ(3, model.columnCount());
	for(int r = 0; r < model.rowCount(); ++r)
	{
		const FixtureNode& expected = fixtureNodes()[r];
		SCOPED_TRACE(expected.name);
		const QModelIndex name = model.index(r, 0);
		EXPECT_EQ(expected.uid, SceneGraphModel::uidOf(name).value());
		EXPECT_EQ(expected.uid, (uint32_t)model.index(r, 2).internalId()) << "every column of a row names its node";
		EXPECT_EQ(expected.name, name.data().toString().toStdString());
		EXPECT_EQ(SceneNode::getTypeName(expected.type).str(), model.index(r, 1).data().toString().toStdString());
		EXPECT_EQ(expected.type, model.index(r, 2).data().toInt());
		EXPECT_EQ("The object's name.", name.data(Qt::ToolTipRole).toString().toStdString());
		EXPECT_EQ("The object's type.", model.index(r, 1).data(Qt::ToolTipRole).toString().toStdString());
		// The type number has no tool tip and, further down, no header text; SceneGraphWidget
		// hides its column.
		EXPECT_FALSE(model.index(r, 2).data(Qt::ToolTipRole).isValid());
		EXPECT_FALSE(name.data(Qt::EditRole).isValid());
		// The flags are compared as a whole, so this also shows that a row can be dragged but
		// neither edited nor dropped on.
		EXPECT_EQ(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled, model.flags(name));
		EXPECT_FALSE(model.parent(name).isValid());
		EXPECT_EQ(0, model.rowCount(name)) << "a flat list";
		EXPECT_FALSE(model.index(0, 0, name).isValid());
	}
	EXPECT_EQ("Section Plane", model.index(0, 1).data().toString().toStdString());
	// One past the last row and one past the last column both give an invalid index, and data()
	// answers an invalid index with an empty QVariant.
	EXPECT_FALSE(model.index(model.rowCount(), 0).isValid());
	EXPECT_FALSE(model.index(0, 3).isValid());
	EXPECT_FALSE(model.data(QModelIndex()).isValid());

	EXPECT_EQ("Object", model.headerData(0, Qt::Horizontal).toString().toStdString());
	EXPECT_EQ("Type", model.headerData(1, Qt::Horizontal).toString().toStdString());
	EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());
	EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
	EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}


// The model is not told of removals made elsewhere: the row stays, empty, with its tool tips,
// and no other row goes in its place.
TEST_F(SceneGraphModelTest, ARowWhoseNodeWasRemovedElsewhereIsEmptyButKeepsItsToolTips)
{
	// The model has to exist before the removal: its row table then still holds UID 21 while the
	// lookup in the root no longer finds the node.
	SceneGraphModel model(root);
	const int row = rowOfUID(model, 21);
	root->removeNode(root->getNodeForUID(SceneNodeUID(21)));

	ASSERT_EQ((int)fixtureNodes().size(), model.rowCount());
	for(int c = 0; c < 3; ++c)
		EXPECT_FALSE(model.index(row, c).data().isValid()) << "column " << c;
	// The tool tips depend on the column alone, so they need no node.
	EXPECT_EQ("The object's name.", model.index(row, 0).data(Qt::ToolTipRole).toString().toStdString());
	EXPECT_EQ("The object's type.", model.index(row, 1).data(Qt::ToolTipRole).toString().toStdString());
	EXPECT_EQ("Glass", model.index(model.rowCount() - 1, 0).data().toString().toStdString()) << "the last row is still listed";
}


TEST_F(SceneGraphModelTest, ADraggedRowCarriesItsUIDAsLinkFieldsReadItAndItsName)
{
	SceneGraphModel model(root);
	EXPECT_EQ(QStringList("veltra/scenenode"), model.mimeTypes());
	EXPECT_EQ(nullptr, model.mimeData(QModelIndexList()));

	// The last row has a UID above 2^31: all four bytes matter.
	const int last = model.rowCount() - 1;
	// The caller owns what mimeData returns, hence the unique_ptr. Two rows are passed to show
	// that the first one counts: taken from the second, the UID would be 1.
	const std::unique_ptr<QMimeData> mime(model.mimeData({ model.index(last, 0), model.index(0, 0) }));
	ASSERT_NE(nullptr, mime);
	const QByteArray bytes = mime->data("veltra/scenenodeuid");
	ASSERT_EQ(4, bytes.size());
	// The length is given because the first byte is zero and would otherwise end the string.
	// 3000000000 is 0xB2D05E00, which a little-endian machine stores as 00 5E D0 B2. Read as a
	// signed 32-bit number it would be -1294967296, so the receiver has to use an unsigned type.
	EXPECT_EQ(QByteArray("\x00\x5e\xd0\xb2", 4), bytes) << "3000000000, least significant byte first";
	uint32_t uid = 0;
	std::memcpy(&uid, bytes.constData(), 4);
	// Looking the decoded UID up in the root closes the circle from row to bytes and back to the
	// node.
	const SceneNode* node = root->getNodeForUID(SceneNodeUID(uid));
	ASSERT_NE(nullptr, node);
	EXPECT_EQ("Glass", node->getName().str());
	EXPECT_EQ("Glass", mime->text().toStdString());

	// The text is the first index's display value, whatever its column.
	const std::unique_ptr<QMimeData> type_mime(model.mimeData({ model.index(last, 1) }));
	EXPECT_EQ("Material", type_mime->text().toStdString());
}


TEST_F(SceneGraphModelTest, RemovingRowsRemovesTheOneNodeOfTheFirstRow)
{
	SceneGraphModel model(root);
	const int row = rowOfUID(model, 21);
	// Both references are taken before the removal, so the brick can still be examined once the
	// root has let it go.
	const SceneNodeRef brick = root->getNodeForUID(SceneNodeUID(21));
	const SceneNodeRef next = root->getNodeForUID(SceneNodeUID(30));
	QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
	QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

	// Emptied first, so that finding the brick in it afterwards can only come from the removal.
	root->changed_nodes.clear();
	EXPECT_TRUE(model.removeRows(row, 3));
	EXPECT_EQ(256u, brick->getDirtyFlags());
	EXPECT_TRUE(root->changed_nodes.contains(brick)) << "so that a running render drops it";
	EXPECT_EQ(nullptr, root->getNodeForUID(SceneNodeUID(21)));
	EXPECT_EQ(root.getPointer(), next->getRoot()) << "the rows after it stay in the scene";
	EXPECT_EQ(fixtureNodes().size() - 1, root->getUIDTable().size());
	// The signal carries parent, first and last row. First and last are both the brick's row, so
	// one row was announced although a count of 3 was asked for.
	ASSERT_EQ(1, removed.count());
	EXPECT_EQ(row, removed[0][1].toInt());
	EXPECT_EQ(row, removed[0][2].toInt());
	EXPECT_EQ(0, reset.count());
	std::vector<std::string> names = fixtureNames();
	names.erase(names.begin() + row);
	EXPECT_EQ(names, columnTexts(model, 0));

	// A row whose node went elsewhere removes nothing more; the rows follow the scene.
	const int window_row = rowOfUID(model, 30);
	// The node is taken out directly, after its row was looked up. Removing that row then returns
	// true though the scene loses nothing more; the stale row goes with an ordinary rowsRemoved,
	// the second one in the spy.
	root->removeNode(root->getNodeForUID(SceneNodeUID(30)));
	const size_t left = root->getUIDTable().size();
	EXPECT_TRUE(model.removeRows(window_row, 1));
	EXPECT_EQ(left, root->getUIDTable().size());
	EXPECT_EQ((int)left, model.rowCount());
	EXPECT_EQ(2, removed.count());

	// The first row past the end and a negative row are both refused, and the scene keeps its
	// nodes.
	EXPECT_FALSE(model.removeRows(model.rowCount(), 1));
	EXPECT_FALSE(model.removeRows(-1, 1));
	EXPECT_EQ(left, root->getUIDTable().size());
}


// When nodes were added behind the model's back, a removal cannot be announced as one row:
// the view is told to start over instead, and sees the rows as they now are.
TEST_F(SceneGraphModelTest, ARemovalAfterUnannouncedAdditionsResetsTheModel)
{
	SceneGraphModel model(root);
	Reference<SceneNodeMaterial> added = new SceneNodeMaterial();
	added->setName("Added");
	// UID 4 falls between the fixture's 3 and 5, so the unlisted node belongs among the existing
	// rows and not at their end.
	added->setUID(SceneNodeUID(4));
	root->addNode(added);
	QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
	QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

	// With n rows listed, the scene holds n + 1 nodes after the addition and n after this removal,
	// while announcing one removed row would promise n - 1. The view could not follow that, hence
	// the reset.
	EXPECT_TRUE(model.removeRows(rowOfUID(model, 100), 1));
	EXPECT_EQ(0, removed.count());
	EXPECT_EQ(1, reset.count());
	EXPECT_EQ((int)root->getUIDTable().size(), model.rowCount());
	EXPECT_EQ("Added", model.index(rowOfUID(model, 4), 0).data().toString().toStdString());
	EXPECT_EQ(-1, rowOfUID(model, 100));
}


TEST_F(SceneGraphModelTest, ANodeRegisteredByTheAddingCallIsListedInOrder)
{
	SceneGraphModel model(root);
	QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
	Reference<SceneNodeMaterial> added = new SceneNodeMaterial();
	added->setName("New Material");
	added->setUID(SceneNodeUID(6));

	model.nodeAdded(added);
	EXPECT_EQ(0, reset.count()) << "a node outside the scene is not listed";
	EXPECT_EQ(-1, rowOfUID(model, 6));

	// The order matters to callers: the node has to be in the root before nodeAdded is called, as
	// the same call a moment earlier changed nothing.
	root->addNode(added);
	model.nodeAdded(added);
	EXPECT_EQ(1, reset.count());
	ASSERT_EQ((int)fixtureNodes().size() + 1, model.rowCount());
	EXPECT_EQ(4, rowOfUID(model, 6)) << "after UIDs 1, 2, 3 and 5";
	EXPECT_EQ("New Material", model.index(4, 0).data().toString().toStdString());
}


// Each flag hides exactly the nodes of its type; the types without a flag are never hidden by
// type. The name filter is lower case and matches anywhere in the lower-cased name.
TEST_F(SceneGraphModelTest, ProxyFlagsHideTheirOwnTypeAndTheNameFilterMatchesLowerCasedNames)
{
	SceneGraphModel model(root);
	// Declared after the model, so it is destroyed first, while its source still exists.
	FilterProxyModel proxy(nullptr);
	proxy.setSourceModel(&model);
	EXPECT_TRUE(proxy.dynamicSortFilter());
	EXPECT_EQ(Qt::CaseInsensitive, proxy.filterCaseSensitivity());
	EXPECT_EQ(fixtureNames(), columnTexts(proxy, 0));

	// The node type behind each flag. Index and type number run in step up to flag 7 (type 8),
	// then part: flag 8 is type 10, flag 9 is type 11 and flag 10 is type 14.
	const int flagged_types[FilterProxyModel::NumTypeFilters] = { 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14 };
	for(int flag = 0; flag < FilterProxyModel::NumTypeFilters; ++flag)
	{
		// Every flag goes back on in each round, so that just one type is missing at a time.
		for(bool& f : proxy.type_filters)
			f = true;
		proxy.type_filters[flag] = false;
		// The flags and filter_text are plain fields: writing them re-filters nothing until
		// invalidate is called.
		proxy.invalidate();
		std::vector<std::string> expected;
		for(const FixtureNode& n : fixtureNodes())
			if(n.type != flagged_types[flag])
				expected.push_back(n.name);
		EXPECT_EQ(expected, columnTexts(proxy, 0)) << "flag " << flag;
	}

	for(bool& f : proxy.type_filters)
		f = false;
	proxy.invalidate();
	EXPECT_EQ(std::vector<std::string>({ "Glass cut", "Terrain", "Ripple", "Tone curve", "Panel light" }), columnTexts(proxy, 0));
	proxy.filter_text = "glass";
	proxy.invalidate();
	// The name filter works on top of the type filter: of the five names left above, one contains
	// "glass".
	EXPECT_EQ(std::vector<std::string>({ "Glass cut" }), columnTexts(proxy, 0));

	for(bool& f : proxy.type_filters)
		f = true;
	proxy.type_filters[FilterProxyModel::Filter_Materials] = false;
	proxy.invalidate();
	// The material "Glass" matches the text but fails its type flag; the three names left belong
	// to nodes of other types.
	EXPECT_EQ(std::vector<std::string>({ "Glass cut", "Glass_pane", "Green glass medium" }), columnTexts(proxy, 0));

	// A row whose node is gone has no name and no type: only an empty name filter shows it.
	proxy.type_filters[FilterProxyModel::Filter_Materials] = true;
	proxy.filter_text = "";
	proxy.invalidate();
	root->removeNode(root->getNodeForUID(SceneNodeUID(2)));
	proxy.invalidate();
	// The model was not told of the removal, so the row without a node is still counted.
	EXPECT_EQ((int)fixtureNodes().size(), proxy.rowCount());
	proxy.filter_text = "s";
	proxy.invalidate();
	// An empty name would fail this check too, so the loop also shows that the row without a node
	// is now filtered out.
	for(const std::string& name : columnTexts(proxy, 0))
		EXPECT_NE(std::string::npos, name.find_first_of("sS")) << name;
}


TEST(CurrentSceneNodesTest, SetSceneHoldsTheKeyNodesAndACopyOfTheToneMapping)
{
	CurrentSceneNodes nodes;
	EXPECT_FALSE(nodes.materialMode);
	EXPECT_TRUE(nodes.root.isNull());

	Reference<SceneNodeMaterial> material = new SceneNodeMaterial();
	// The edited material and the material mode are set before the scene, to see what setScene
	// does to each: it switches the mode off and leaves the material alone.
	nodes.setNode(material);
	nodes.materialMode = true;

	Reference<SceneNodeRoot> root = GuiTest::loadSceneGraphFixture();
	nodes.setScene(root);
	EXPECT_FALSE(nodes.materialMode);
	EXPECT_EQ(root, nodes.root);
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(7)), nodes.camera.getPointer());
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(12)), nodes.renderSettings.getPointer());
	ASSERT_EQ(root->getNodeForUID(SceneNodeUID(3)), nodes.toneMapping.getPointer());
	ASSERT_TRUE(nodes.toneMappingCopy.nonNull());
	// The copy is an object of its own with the same values, here linear with a scale of 2.0, and
	// not a second reference to the scene's node.
	EXPECT_NE(nodes.toneMapping, nodes.toneMappingCopy);
	EXPECT_EQ(SceneNodeTonemapping::TonemapType_Linear, nodes.toneMappingCopy->tonemap_type);
	EXPECT_EQ(2.0, nodes.toneMappingCopy->scale);
	EXPECT_EQ(material.getPointer(), nodes.editedMaterial.getPointer()) << "the edited material stays";

	// A scene without a tone-mapping node keeps the copy of the last one.
	const Reference<SceneNodeTonemapping> copy = nodes.toneMappingCopy;
	Reference<SceneNodeRoot> bare = new SceneNodeRoot();
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();
	bare->addNode(camera);
	nodes.setScene(bare);
	EXPECT_EQ(bare, nodes.root);
	EXPECT_EQ(camera, nodes.camera);
	EXPECT_TRUE(nodes.toneMapping.isNull());
	EXPECT_TRUE(nodes.renderSettings.isNull());
	// Compares identity: the field still refers to the object held before the second setScene, not
	// to a new one with equal values.
	EXPECT_EQ(copy, nodes.toneMappingCopy);

	nodes.setNode(SceneNodeRef());
	EXPECT_TRUE(nodes.editedMaterial.isNull());
}


TEST(CurrentSceneNodesTest, ClearAndANullSceneDropEveryReferenceButNotTheMaterialMode)
{
	for(const bool by_null_scene : { false, true })
	{
		SCOPED_TRACE(by_null_scene ? "null scene" : "clear");
		CurrentSceneNodes nodes;
		Reference<SceneNodeRoot> root = GuiTest::loadSceneGraphFixture();
		nodes.setScene(root);
		nodes.setNode(root->getNodeForUID(SceneNodeUID(21)));
		// Set after setScene, which puts the mode back to false when it is given a real scene.
		nodes.materialMode = true;
		const Reference<SceneNodeTonemapping> copy = nodes.toneMappingCopy;
		// One reference is the local one and the other is the field's. The count of 1 at the end
		// therefore shows that the field let go and nothing else kept the copy alive.
		ASSERT_EQ(2, copy->getRefCount());

		if(by_null_scene)
			nodes.setScene(Reference<SceneNodeRoot>());
		else
			nodes.clear();
		EXPECT_TRUE(nodes.materialMode);
		EXPECT_TRUE(nodes.root.isNull());
		EXPECT_TRUE(nodes.camera.isNull());
		EXPECT_TRUE(nodes.toneMapping.isNull());
		EXPECT_TRUE(nodes.toneMappingCopy.isNull());
		EXPECT_TRUE(nodes.renderSettings.isNull());
		EXPECT_TRUE(nodes.editedMaterial.isNull());
		EXPECT_EQ(1, copy->getRefCount());
	}
}
