/*
 * Tests the scene graph from the base node up: registration and UIDs, traversal order, change
 * tracking, lookups, path resolving, and the behaviour shared by the concrete node kinds. The
 * graph tests use a fixture with an empty root, often filled with a recording TestNode so that
 * results depend on the base and the root alone. Several expected orders follow from the UID
 * table, which is walked bucket by bucket, a UID's bucket being its low bits; the table has 4
 * buckets at 32 nodes and 8 at 40. Flags are written as plain numbers, so a changed constant shows
 * up here.
 */
#include "sdk/SceneNode.h"

#include "sdk/OStream.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeCurve1D.h"
#include "sdk/SceneNodeDisplacedQuad.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeMetaData.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/ShaderInfo.h"
#include "sdk/PathMapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/ApertureShape.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/ScenePaths.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

// A node kind for exercising the base: records visits and can report dependencies, a mask
// name and a layer index.
class TestNode : public SceneNode
{
public:
	TestNode(SceneNodeType type, const std::string& name_ = "") : SceneNode(type), layer(0) { name = name_; }

	SceneNodeRef clone() override { return new TestNode(node_type, name.str()); }
	void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context) override
	{
		XMLElementScope scope(stream, depth, "test");
		writeUIDAndName(stream, depth + 1);
	}
	// Records the node whatever the kind of pass, so tests can read which nodes were reached and
	// in what order.
	void visit(SceneNodeVisitContext& context) override { visited.push_back(this); }
	uint32_t getNodeMaxLayerIndex() const override { return layer; }
	void addMaterialMaskNames(SceneNodeNameTable& names) override
	{
		// Gives a new name the next index and skips empty and known names: b, a, b leaves b at 0
		// and a at 1.
		if(!mask_name.empty() && !names.contains(mask_name))
			names.insert(mask_name, (int)names.size());
	}
	bool dependsOnNode(const SceneNode* node) const override
	{
		for(const SceneNodeRef& d : deps)
			if(d.getPointer() == node)
				return true;
		return false;
	}
	Vector<SceneNodeRef> getDependencies() const override { return deps; }

	// Shared by all TestNodes and not owning, so its pointers can outlive the nodes of a finished
	// test; read it only after the fixture has emptied it.
	static std::vector<SceneNode*> visited;
	uint32_t layer;
	String mask_name;
	Vector<SceneNodeRef> deps;
};
std::vector<SceneNode*> TestNode::visited;

Reference<TestNode> makeNode(SceneNodeType type = SceneNodeType_Camera, const std::string& name = "")
{
	return new TestNode(type, name);
}

class SceneNodeTest : public ::testing::Test
{
protected:
	// gtest builds a new fixture object for each test, so each one starts with its own root and an
	// empty record.
	SceneNodeTest() : root(new SceneNodeRoot()) { TestNode::visited.clear(); }

	// Gives the UIDs in the order the root meets its children, which is table order and not the
	// order of adding.
	std::vector<uint32_t> childUIDs()
	{
		std::vector<uint32_t> uids;
		for(SceneNode::ChildIterator it = root->childBegin(); it != root->childEnd(); ++it)
			uids.push_back(it->second->getUID().value());
		return uids;
	}

	Reference<SceneNodeRoot> root;
};

// Kinds are numbered without gaps from 0 to 15; the first numbers past the end and the largest
// 32-bit value must give the fallback name.
TEST(SceneNodeTypeNameTest, DisplayNames)
{
	const std::pair<uint32_t, const char*> cases[] = {
		{ 0, "Root" }, { 1, "Camera" }, { 2, "Render Settings" }, { 3, "Material" }, { 4, "Mesh" },
		{ 5, "Object" }, { 6, "Sphere" }, { 7, "Medium" }, { 8, "Tone Mapping" }, { 9, "Rectangle Light" },
		{ 10, "Background Settings" }, { 11, "Metadata" }, { 12, "Parametric Surface" },
		{ 13, "Displaced Quad" }, { 14, "Scatter" }, { 15, "Section Plane" },
		{ 16, "Unknown type" }, { 17, "Unknown type" }, { 0xFFFFFFFFu, "Unknown type" },
	};
	for(const auto& c : cases)
		EXPECT_EQ(SceneNode::getTypeName(c.first), c.second) << c.first;
}

// An unassigned UID holds -1 in 32 bits, printed unsigned as 2^32 - 1 = 4294967295.
TEST(SceneNodeUIDTest, TextIsUnsignedDecimal)
{
	EXPECT_EQ(SceneNodeUID::toString(SceneNodeUID()), "4294967295");
	EXPECT_EQ(SceneNodeUID::toString(SceneNodeUID(0)), "0");
	EXPECT_EQ(SceneNodeUID::toString(SceneNodeUID(123)), "123");
}

// A given UID is kept and pushes the counter up: after 1 and 10 the next node gets 11, so
// automatic numbers do not run into given ones. Adding also sets the dirty flags to 1 and records
// the node as changed.
TEST_F(SceneNodeTest, RegistrationAssignsUIDsAndRespectsGivenOnes)
{
	auto a = makeNode();
	auto b = makeNode();
	b->uid = SceneNodeUID(10);
	auto c = makeNode();
	root->addNode(a);
	root->addNode(b);
	root->addNode(c);

	EXPECT_EQ(a->getUID().value(), 1u);
	EXPECT_EQ(b->getUID().value(), 10u);
	EXPECT_EQ(c->getUID().value(), 11u); // raised above the given UID
	EXPECT_EQ(a->getRoot(), root.getPointer());
	EXPECT_EQ(a->getDirtyFlags(), 1u);
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(10)), b.getPointer());
	// The root itself answers to UID 0, though it is not counted in the UID table's size.
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(0)), root.getPointer());
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(5)), nullptr);
	EXPECT_TRUE(root->changed_nodes.contains(SceneNodeRef(c.getPointer())));
}

// The first holder of a UID keeps it: the second node is refused without an error and gets no
// root. Adding a registered node again does not add an entry.
TEST_F(SceneNodeTest, NodeWithTakenUIDIsLeftAlone)
{
	auto a = makeNode(SceneNodeType_Camera, "first");
	root->addNode(a);
	auto other = makeNode(SceneNodeType_Camera, "second");
	other->uid = a->getUID();
	root->addNode(other);
	EXPECT_EQ(root->getUIDTable().size(), 1u);
	EXPECT_EQ(root->getNodeForUID(a->getUID()), a.getPointer());
	EXPECT_EQ(other->getRoot(), nullptr);
	root->addNode(a); // again
	EXPECT_EQ(root->getUIDTable().size(), 1u);
}

// Nodes of a batch of edits: one with a registered UID takes that node's place (and the
// graph's references follow), one with a new or no UID is registered.
TEST_F(SceneNodeTest, FinaliseReplacesByUIDAndAddsTheRest)
{
	Reference<SceneNodeMaterial> old_material = new SceneNodeMaterial(new DiffuseMaterial());
	root->addNode(old_material);
	Reference<SceneNodeModel> model = new SceneNodeModel();
	model->materials.push_back(old_material);
	root->addNode(model);
	auto camera = makeNode(SceneNodeType_Camera, "camera");
	root->addNode(camera);
	// Empties the record of the additions above, so the last two checks see only what finalise
	// adds.
	root->clearChangedNodes();

	Reference<SceneNodeMaterial> new_material = new SceneNodeMaterial(new DiffuseMaterial());
	new_material->uid = old_material->getUID();
	// Set while the node has no root, so the root records no change. The checks below want the 6
	// kept, not replaced by the 1 that adding gives.
	new_material->setDirtyFlags(6); // as a batch's document gives them, before registration
	auto with_new_uid = makeNode(SceneNodeType_Camera, "given");
	with_new_uid->uid = SceneNodeUID(77);
	auto without_uid = makeNode(SceneNodeType_Camera, "unnumbered");
	Vector<SceneNodeRef> batch;
	batch.push_back(new_material);
	batch.push_back(with_new_uid);
	batch.push_back(without_uid);
	root->finalise(batch);

	EXPECT_EQ(root->getNodeForUID(old_material->getUID()), new_material.getPointer());
	EXPECT_EQ(new_material->getRoot(), root.getPointer());
	EXPECT_EQ(new_material->getDirtyFlags(), 6u);
	// The model was not edited; finalise moved its link from the old material to the new one.
	EXPECT_EQ(model->materials[0].getPointer(), new_material.getPointer());
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(77)), with_new_uid.getPointer());
	EXPECT_EQ(without_uid->getRoot(), root.getPointer());
	EXPECT_EQ(without_uid->getUID().value(), 78u);
	EXPECT_EQ(root->getNodeForUID(camera->getUID()), camera.getPointer());
	// The UIDs are 1, 2, 3, 77 and 78: the replacement took over UID 1 instead of adding an entry,
	// and the unnumbered node came after 77.
	EXPECT_EQ(root->getUIDTable().size(), 5u);
	EXPECT_EQ(childUIDs().size(), 5u);
	// Added nodes are recorded as changed, as addNode does; a replacing node is left to the caller.
	EXPECT_TRUE(root->changed_nodes.contains(SceneNodeRef(with_new_uid.getPointer())));
	EXPECT_FALSE(root->changed_nodes.contains(SceneNodeRef(new_material.getPointer())));
}

TEST_F(SceneNodeTest, DependenciesAreRegisteredRecursivelyAndCyclesEnd)
{
	auto a = makeNode();
	auto b = makeNode();
	auto c = makeNode();
	a->deps.push_back(b);
	b->deps.push_back(c);
	c->deps.push_back(a); // a cycle
	// Only a is added; b and c are registered through it, and meeting a again through c must not
	// start another round.
	root->addNode(a);
	EXPECT_EQ(root->getUIDTable().size(), 3u);
	EXPECT_EQ(c->getRoot(), root.getPointer());
	EXPECT_TRUE(root->dependsOn(c.getPointer()));
	// c names only a, and a names b: for a plain node the answer does not extend through another
	// node.
	EXPECT_FALSE(c->dependsOn(b.getPointer()));
	c->deps.clear(); // break the cycle so the nodes can be freed
}

TEST_F(SceneNodeTest, ChildrenAreMetInUIDTableOrderAcrossGrowth)
{
	std::vector<Reference<TestNode>> nodes;
	for(int i = 0; i < 40; ++i)
	{
		nodes.push_back(makeNode());
		root->addNode(nodes.back());
		// 32 nodes still fit 4 buckets; one of the eight added after this makes the table grow to
		// 8, which spreads the nodes anew.
		if(i == 31)
		{
			EXPECT_EQ(root->getUIDTable().numBuckets(), 4u);
		}
	}
	EXPECT_EQ(root->getUIDTable().numBuckets(), 8u);

	std::vector<uint32_t> expected;
	// Builds the order by hand, a UID's bucket being uid & 7: bucket 0 holds 8, 16, 24, 32 and 40,
	// then bucket 1 holds 1, 9, 17, 25 and 33.
	for(uint32_t bucket = 0; bucket < 8; ++bucket)
		for(uint32_t uid = 1; uid <= 40; ++uid)
			if((uid & 7) == bucket)
				expected.push_back(uid);
	EXPECT_EQ(childUIDs(), expected);

	SceneNodeVisitContext context(SceneNodeVisitContext::Kind_CollectPaths);
	root->traverse(context);
	ASSERT_EQ(TestNode::visited.size(), 40u);
	// Traversal follows the same order, so UID 8 is visited before UID 1. The root is no TestNode
	// and leaves no record of itself.
	EXPECT_EQ(TestNode::visited[0]->getUID().value(), 8u);
}

// A root passes the visit on to its registered nodes, a plain node does not: b shares a's root and
// must still stay out of the record.
TEST_F(SceneNodeTest, TraverseOfANonRootNodeVisitsOnlyIt)
{
	auto a = makeNode();
	auto b = makeNode();
	root->addNode(a);
	root->addNode(b);
	SceneNodeVisitContext context(0);
	a->traverse(context);
	EXPECT_EQ(TestNode::visited, std::vector<SceneNode*>{ a.getPointer() });
}

TEST_F(SceneNodeTest, RemovedNodeIsMarkedAndNoLongerAChild)
{
	auto a = makeNode();
	auto b = makeNode();
	auto c = makeNode();
	c->uid = SceneNodeUID(4); // bucket 0: the first child
	root->addNode(a);
	root->addNode(b);
	root->addNode(c);
	EXPECT_EQ(childUIDs(), (std::vector<uint32_t>{ 4, 1, 2 }));

	// The additions were recorded as changes too; without this the size of 1 below could not show
	// the removal.
	root->changed_nodes.clear();
	root->removeNode(c.getPointer());
	// Removal sets the flags to 256 and still records the node; the reference in the record lets a
	// reader reach it after the table has lost it.
	EXPECT_EQ(c->getDirtyFlags(), 256u);
	EXPECT_EQ(root->changed_nodes.size(), 1u) << "the renderer learns of the removal from the changed nodes";
	EXPECT_TRUE(root->changed_nodes.contains(SceneNodeRef(c.getPointer())));
	EXPECT_EQ(root->getNodeForUID(SceneNodeUID(4)), nullptr);
	EXPECT_EQ(childUIDs(), (std::vector<uint32_t>{ 1, 2 }));

	root->removeNode(a.getPointer());
	root->removeNode(b.getPointer());
	EXPECT_TRUE(childUIDs().empty());
}

TEST_F(SceneNodeTest, DirtyFlagsRecordRegisteredNodesOnce)
{
	auto a = makeNode();
	root->addNode(a);
	root->changed_nodes.clear();
	const uint64_t counter = root->change_counter;

	// Zero flags clear the node without recording a change: neither the set nor the counter moves.
	a->setDirtyFlags(0);
	EXPECT_EQ(a->getDirtyFlags(), 0u);
	EXPECT_EQ(root->changed_nodes.size(), 0u);
	EXPECT_EQ(root->change_counter, counter);

	// The second call replaces 33 by 1 rather than merging with it. The set holds the node once,
	// but the counter goes up with both calls.
	a->setDirtyFlags(1 | 32);
	a->setDirtyFlags(1);
	EXPECT_EQ(a->getDirtyFlags(), 1u);
	EXPECT_EQ(root->changed_nodes.size(), 1u);
	EXPECT_EQ(root->change_counter, counter + 2);

	// A node without a root has nowhere to record the change and just keeps the flags.
	auto loose = makeNode();
	loose->setDirtyFlags(1024);
	EXPECT_EQ(loose->getDirtyFlags(), 1024u);
	EXPECT_EQ(loose->getRoot(), nullptr);
}

TEST_F(SceneNodeTest, TypedLookupsReportMissingAndWrongKinds)
{
	// Added in this order they get UIDs 1 and 2, which the wrong-kind cases below use: UID 2 is
	// the medium and UID 1 the material.
	auto material = makeNode(SceneNodeType_Material);
	auto medium = makeNode(SceneNodeType_Medium);
	root->addNode(material);
	root->addNode(medium);
	EXPECT_EQ(root->getMaterialNodeForUID(material->getUID()), material.getPointer());
	EXPECT_EQ(root->getMediumNodeForUID(medium->getUID()), medium.getPointer());

	struct Case { bool material; uint32_t uid; const char* message; };
	const Case cases[] = {
		{ true, 99, "Failed to find material node with UID 99" },
		{ true, 2, "Node with UID 2 was not a material node." },
		{ false, 4294967295u, "Failed to find medium node with UID 4294967295" },
		{ false, 1, "Node with UID 1 was not a medium node." },
	};
	for(const Case& c : cases)
	{
		try
		{
			if(c.material)
				root->getMaterialNodeForUID(SceneNodeUID(c.uid));
			else
				root->getMediumNodeForUID(SceneNodeUID(c.uid));
			// Reached only if the lookup returned; the failure is noted and the remaining cases
			// still run.
			ADD_FAILURE() << "no exception for " << c.message;
		}
		catch(VeltraException& e)
		{
			EXPECT_EQ(e.what(), c.message);
		}
	}
}

// With 4 buckets, UID 3 falls in bucket 3 and UID 4 in bucket 0, so the node added second is the
// one found.
TEST_F(SceneNodeTest, RenderSettingsIsTheFirstInTableOrder)
{
	EXPECT_TRUE(root->getRenderSettings().isNull());
	auto s1 = makeNode(SceneNodeType_RenderSettings);
	s1->uid = SceneNodeUID(3);
	auto s2 = makeNode(SceneNodeType_RenderSettings);
	s2->uid = SceneNodeUID(4);
	root->addNode(s1);
	root->addNode(s2);
	EXPECT_EQ(root->getRenderSettings().getPointer(), s2.getPointer()); // bucket 0 comes first
}

TEST_F(SceneNodeTest, KindLookupsGiveTheFirstInTableOrderOrNull)
{
	EXPECT_TRUE(root->getCamera().isNull());
	EXPECT_TRUE(root->getTonemapping().isNull());
	EXPECT_TRUE(root->getBackgroundSettings().isNull());
	EXPECT_TRUE(root->getMetaData().isNull());
	EXPECT_EQ(nullptr, root->getRenderSettingsPtr());

	// UIDs 5 and 4 of each kind: bucket 0 (4) comes before bucket 1 (5) in table order.
	struct Kind { SceneNodeType type; SceneNode* first; };
	// The raw pointers stay valid after the loop's references are gone because the root holds the
	// nodes it has registered.
	std::vector<Kind> kinds;
	uint32_t next = 1;
	for(SceneNodeType type : { SceneNodeType_Camera, SceneNodeType_Tonemapping, SceneNodeType_BackgroundSettings,
		SceneNodeType_MetaData, SceneNodeType_RenderSettings })
	{
		SceneNodeRef later, first;
		switch(type)
		{
		case SceneNodeType_Camera: later = new SceneNodeCamera(); first = new SceneNodeCamera(); break;
		case SceneNodeType_Tonemapping: later = new SceneNodeTonemapping(); first = new SceneNodeTonemapping(); break;
		case SceneNodeType_BackgroundSettings: later = new SceneNodeBackgroundSettings(); first = new SceneNodeBackgroundSettings(); break;
		case SceneNodeType_MetaData: later = new SceneNodeMetaData(); first = new SceneNodeMetaData(); break;
		default: later = new SceneNodeRenderSettings(); first = new SceneNodeRenderSettings(); break;
		}
		// For next = 1 the UIDs are 13 and 12. The step of 8 keeps the kinds apart, and 8n + 4
		// falls in a lower bucket than 8n + 5 with 4 or 8 buckets alike, so growth of the table
		// would not change the result.
		later->setUID(SceneNodeUID(8 * next + 5));
		first->setUID(SceneNodeUID(8 * next + 4));
		root->addNode(later);
		root->addNode(first);
		kinds.push_back(Kind{ type, first.getPointer() });
		++next;
	}
	EXPECT_EQ(kinds[0].first, root->getCamera().getPointer());
	EXPECT_EQ(kinds[1].first, root->getTonemapping().getPointer());
	EXPECT_EQ(kinds[2].first, root->getBackgroundSettings().getPointer());
	EXPECT_EQ(kinds[3].first, root->getMetaData().getPointer());
	EXPECT_EQ(kinds[4].first, root->getRenderSettingsPtr());
	EXPECT_EQ(kinds[4].first, root->getRenderSettings().getPointer());
}

TEST_F(SceneNodeTest, ClearingChangedNodesKeepsTheCounter)
{
	auto a = makeNode();
	auto b = makeNode();
	root->addNode(a);
	root->addNode(b);
	b->setDirtyFlags(33);
	const uint64_t counter = root->change_counter;
	ASSERT_EQ(2u, root->changed_nodes.size());

	// Clearing empties the set and resets the flags of the nodes in it. The counter must not go
	// back, or code comparing it with an earlier value could miss a change.
	root->clearChangedNodes();
	EXPECT_TRUE(root->changed_nodes.empty());
	EXPECT_EQ(0u, a->getDirtyFlags());
	EXPECT_EQ(0u, b->getDirtyFlags());
	EXPECT_EQ(counter, root->change_counter);

	// Later edits are recorded again.
	a->setDirtyFlags(1);
	EXPECT_EQ(1u, root->changed_nodes.size());
	EXPECT_EQ(counter + 1, root->change_counter);
}

TEST_F(SceneNodeTest, NameSearchLowerCasesNamesButNotTheFilter)
{
	// 70 matching materials are more than one search returns; the result stops at 64.
	for(int i = 0; i < 70; ++i)
		root->addNode(makeNode(SceneNodeType_Material, "Material " + std::to_string(i)));
	root->addNode(makeNode(SceneNodeType_Camera, "material camera"));

	const Vector<uint32_t> materials = { (uint32_t)SceneNodeType_Material };
	Vector<SceneNode*> result;
	root->collectNodesOfTypes("", result, materials);
	EXPECT_EQ(result.size(), 64u);

	Vector<SceneNode*> upper;
	// Names are lowered before the comparison but the filter is not, so a filter with capital
	// letters finds nothing and has to be given in lower case.
	root->collectNodesOfTypes("MAT", upper, materials);
	EXPECT_TRUE(upper.empty());

	Vector<SceneNode*> found;
	root->collectNodesOfTypes("rial 6", found, materials);
	EXPECT_EQ(found.size(), 11u); // 6 and 60-69

	Vector<SceneNode*> cameras;
	root->collectNodesOfTypes("material", cameras, Vector<uint32_t>{ (uint32_t)SceneNodeType_Camera });
	ASSERT_EQ(cameras.size(), 1u);
	EXPECT_EQ(cameras[0]->getName(), "material camera");
}

TEST_F(SceneNodeTest, MaskNamesAreDistinctAndSorted)
{
	const char* masks[] = { "b", "a", "b", "" };
	for(const char* m : masks)
	{
		auto n = makeNode(SceneNodeType_Material);
		n->mask_name = m;
		root->addNode(n);
	}
	// The order has to come from sorting, since the table meets b (UID 1) before a (UID 2).
	const Vector<String> names = root->getMaterialMaskNames();
	ASSERT_EQ(names.size(), 2u);
	EXPECT_EQ(names[0], "a");
	EXPECT_EQ(names[1], "b");
	// TestNode reports its mask through addMaterialMaskNames only, so the object masks stay empty.
	EXPECT_TRUE(root->getObjectMaskNames().empty());
}

TEST_F(SceneNodeTest, MaxLayerIndexAndRecursiveEquality)
{
	EXPECT_EQ(root->getMaxLayerIndex(), 0u);
	auto a = makeNode(SceneNodeType_Camera, "cam");
	a->layer = 3;
	root->addNode(a);
	root->addNode(makeNode());
	EXPECT_EQ(root->getMaxLayerIndex(), 3u);

	Reference<SceneNodeRoot> other = new SceneNodeRoot();
	// Its layer stays 0 while a has 3; TestNode has no isEqual of its own, so the layer plays no
	// part in the comparison.
	auto a2 = makeNode(SceneNodeType_Camera, "cam");
	other->addNode(a2);
	EXPECT_FALSE(root->isEqualRecursive(*other)); // other has one child fewer
	auto b2 = makeNode();
	other->addNode(b2);
	EXPECT_TRUE(root->isEqualRecursive(*other));
	b2->setName("renamed");
	EXPECT_FALSE(root->isEqualRecursive(*other));
}

TEST_F(SceneNodeTest, HeaderWritesUIDAndName)
{
	auto a = makeNode(SceneNodeType_Camera, " spaced  name");
	root->addNode(a);
	BufferOStream s;
	XMLWriteContext context;
	a->writeXML(s, 1, context);
	// Depth 1 gives one tab before the element and two inside it. The leading and doubled spaces
	// of the name survive in the CDATA section.
	EXPECT_EQ(s.getString(), "\t<test>\n\t\t<uid>1</uid>\n\t\t<name><![CDATA[ spaced  name]]></name>\n\t</test>\n");
}

TEST(SceneNodeVisitContextTest, CreatedContextCarriesItsTextsAndEmptyBounds)
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	// Kind 4 is the bounds pass. The root hands out a raw pointer, which has to go back through
	// destroyVisitContext.
	SceneNodeVisitContext* context = root->createVisitContext(4, "/s/a.vls", "/s");
	EXPECT_EQ(context->kind, 4);
	EXPECT_EQ(context->scene_path, "/s/a.vls");
	EXPECT_EQ(context->scene_dir, "/s");
	EXPECT_TRUE(context->use_stored_paths);
	EXPECT_TRUE(std::isinf(context->bounds_min[0]) && context->bounds_min[0] > 0);
	EXPECT_TRUE(std::isinf(context->bounds_max[2]) && context->bounds_max[2] < 0);
	// The cache does not exist yet; a lookup then gives a null reference and does not create it.
	EXPECT_TRUE(context->findCachedMesh("/s/m.vlmesh", 1.0).isNull());
	root->destroyVisitContext(context);
	root->destroyVisitContext(nullptr);
}

TEST(PathMappingTest, MissingMappingNamesThePath)
{
	PathMapping mapping;
	mapping.insert("old/a.png", "new/a.png");
	EXPECT_EQ(PathMapping::getNewPath(mapping, "old/a.png"), "new/a.png");
	try
	{
		// An unmapped path is an error and is not kept as it stands; the text names it so that the
		// gap can be found.
		PathMapping::getNewPath(mapping, "old/b.png");
		FAIL();
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what(), "While updating dependencies: Missing mapping for old path 'old/b.png'.");
	}
}

// Every node kind of the graph, with whether it can be copied.
struct NodeKindCase
{
	const char* kind;
	std::function<SceneNodeRef()> make;
	bool clonable;
};

// The kind tests below run over this list, so a new node kind is covered once it has an entry
// here.
std::vector<NodeKindCase> allNodeKinds()
{
	return {
		{ "camera", [] { return SceneNodeRef(new SceneNodeCamera()); }, true },
		{ "material", [] { return SceneNodeRef(new SceneNodeMaterial()); }, true },
		{ "medium", [] { return SceneNodeRef(new SceneNodeMedium()); }, true },
		{ "metadata", [] { return SceneNodeRef(new SceneNodeMetaData()); }, true },
		{ "curve", [] { return SceneNodeRef(new SceneNodeCurve1D(Vector<float>(), Vector<float>())); }, true },
		{ "background", [] { return SceneNodeRef(new SceneNodeBackgroundSettings()); }, true },
		{ "render settings", [] { return SceneNodeRef(new SceneNodeRenderSettings()); }, true },
		{ "model", [] { return SceneNodeRef(new SceneNodeModel()); }, true },
		{ "mesh", [] { return SceneNodeRef(new SceneNodeMesh()); }, false },
		{ "displaced quad", [] { return SceneNodeRef(new SceneNodeDisplacedQuad(new ShaderInfo(), 1.f, 2.f)); }, false },
		{ "parametric surface", [] { return SceneNodeRef(new SceneNodeParametricSurface()); }, false },
		{ "scatter", [] { return SceneNodeRef(new SceneNodeScatter()); }, false },
		{ "tone mapping", [] { return SceneNodeRef(new SceneNodeTonemapping()); }, true },
		{ "sphere", [] { return SceneNodeRef(new SceneNodeSphere()); }, true },
		{ "section plane", [] { return SceneNodeRef(new SceneNodeSectionPlane()); }, true },
	};
}

TEST(SceneNodeKindsTest, UIDOffsetPassMovesOnlyAssignedUIDs)
{
	for(const NodeKindCase& c : allNodeKinds())
	{
		SCOPED_TRACE(c.kind);
		SceneNodeRef node = c.make();
		SceneNodeVisitContext offset(SceneNodeVisitContext::Kind_UIDOffset);
		offset.uid_offset = 100;

		node->setUID(SceneNodeUID(7));
		node->visit(offset);
		EXPECT_EQ(107u, node->getUID().value());

		// Adding 100 to an unassigned UID would wrap 4294967295 round to 99, a number that could
		// belong to a real node.
		node->setUID(SceneNodeUID::invalidUID());
		node->visit(offset);
		EXPECT_FALSE(node->getUID().valid());

		// Other passes leave the UID alone.
		node->setUID(SceneNodeUID(7));
		SceneNodeVisitContext bounds(SceneNodeVisitContext::Kind_Bounds);
		// The offset is set here too, so the unchanged 7 shows that the kind of the pass decides,
		// not the value.
		bounds.uid_offset = 100;
		node->visit(bounds);
		EXPECT_EQ(7u, node->getUID().value());
	}
}

TEST(SceneNodeKindsTest, CloneKeepsUIDNameAndDirtyFlags)
{
	for(const NodeKindCase& c : allNodeKinds())
	{
		SCOPED_TRACE(c.kind);
		SceneNodeRef node = c.make();
		node->setUID(SceneNodeUID(9));
		node->setName("Named");
		node->setDirtyFlags(33);

		SceneNodeRef copy = node->clone();
		if(!c.clonable)
		{
			// Kinds that are not copied answer with a null reference, so code that clones a node
			// must test for it.
			EXPECT_TRUE(copy.isNull());
			continue;
		}
		ASSERT_TRUE(copy.nonNull());
		EXPECT_NE(node.getPointer(), copy.getPointer());
		EXPECT_EQ(node->getNodeType(), copy->getNodeType());
		EXPECT_EQ(9u, copy->getUID().value());
		EXPECT_EQ(String("Named"), copy->getName());
		EXPECT_EQ(33u, copy->getDirtyFlags());
	}
}

} // namespace


TEST(ScenePathsTest, StoredPathsBecomeAbsoluteInTheDirectory)
{
	struct Case { const char* stored; std::string expected; };
	// An empty path stays empty instead of naming the directory, an absolute one is kept, and ".."
	// is folded away even past the directory itself.
	const Case cases[] = {
		{ "", "" },
		{ "/abs/t.png", "/abs/t.png" },
		{ "t.png", "/s/d/t.png" },
		{ "tex\\t.png", "/s/d/tex/t.png" }, // written on Windows
		{ "C:\\tex\\t.png", "/s/d/C:/tex/t.png" }, // a drive means nothing here
		{ "./a/../b/t.png", "/s/d/b/t.png" },
		{ "../t.png", "/s/t.png" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.expected, ScenePaths::resolveInDir("/s/d", c.stored)) << c.stored;
	// A relative directory is taken from the working directory.
	EXPECT_EQ(ScenePaths::resolveInDir(PlatformUtils::getCurrentDir(), "d/t.png"), ScenePaths::resolveInDir("d", "t.png"));
}

// resolvePaths makes paths absolute, loads the meshes and then binds. The test makes it fail in
// the middle, supplies the missing file and calls it again, so a failed call has to leave a state
// from which a second one can finish.
TEST(SceneNodeRootTest, ResolvingPathsLoadsMeshesBindsAndCanBeRetried)
{
	TestUtils::TempDir dir("veltra_resolve");
	MeshRef triangle = SDKTestUtils::makeTriangleMesh();
	FileUtils::createDir(dir.file("meshes"));
	Mesh::writeToFile(dir.file("meshes/tri.vlmesh"), *triangle, true);

	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
	diffuse->albedo = new TextureWavelengthDependentParam(Texture(String("tex\\wood.png")));
	Reference<SceneNodeMaterial> material = new SceneNodeMaterial(diffuse);
	root->addNode(material);
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();
	camera->obstacle_map = "/elsewhere/dust.png";
	camera->aperture_shape = new ApertureImage("aperture.png");
	root->addNode(camera);
	Reference<SceneNodeMesh> a = new SceneNodeMesh(), b = new SceneNodeMesh(), later = new SceneNodeMesh();
	a->path = "meshes/tri.vlmesh";
	// Another spelling of a's file: both resolve to meshes/tri.vlmesh, which is what lets a and b
	// share one mesh.
	b->path = "meshes/../meshes/tri.vlmesh";
	later->path = "late.vlmesh";
	root->addNode(a);
	root->addNode(b);
	root->addNode(later);
	Reference<SceneNodeModel> model = new SceneNodeModel();
	// Needs the mesh to be registered already, since addNode assigns the UID; the same goes for
	// the material below.
	model->geometry_uid = a->getUID();
	model->material_uids.push_back(material->getUID());
	root->addNode(model);

	// The third mesh's file is missing: the call fails naming it, and binding never ran.
	const std::string message = SDKTestUtils::errorOf<VeltraException>([&] { root->resolvePaths(dir.file("scene.vls")); });
	EXPECT_NE(std::string::npos, message.find(dir.file("late.vlmesh"))) << message;
	EXPECT_FALSE(root->isFinalised());
	EXPECT_TRUE(later->mesh.isNull());
	EXPECT_TRUE(model->geometry.isNull());

	// Paths were made absolute in the scene's directory before the meshes were loaded.
	EXPECT_EQ(dir.file("tex/wood.png"), diffuse->albedo.downcastToPtr<TextureWavelengthDependentParam>()->texture.path.str());
	EXPECT_EQ("/elsewhere/dust.png", camera->obstacle_map.str());
	EXPECT_EQ(dir.file("aperture.png"), camera->aperture_shape.downcastToPtr<ApertureImage>()->path.str());
	EXPECT_EQ(dir.file("meshes/tri.vlmesh"), a->path.str());

	// Once the file exists, a second call completes; one file gives one mesh.
	Mesh::writeToFile(dir.file("late.vlmesh"), *triangle, false);
	root->resolvePaths(dir.file("scene.vls"));
	EXPECT_TRUE(root->isFinalised());
	ASSERT_TRUE(a->mesh.nonNull());
	EXPECT_EQ(a->mesh.getPointer(), b->mesh.getPointer());
	EXPECT_TRUE(later->mesh.nonNull());
	// The model was given only UIDs, so these references show that binding ran this time.
	EXPECT_EQ(a.getPointer(), model->geometry.getPointer());
	ASSERT_EQ(1u, model->materials.size());
	EXPECT_EQ(material.getPointer(), model->materials[0].getPointer());
	// Unchanged after two calls: a path that is already absolute is not joined to the directory
	// again.
	EXPECT_EQ(dir.file("tex/wood.png"), diffuse->albedo.downcastToPtr<TextureWavelengthDependentParam>()->texture.path.str());
}
