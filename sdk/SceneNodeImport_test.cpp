/*
 * Imports the same small set of file nodes twice into a scene that already holds a hundred
 * materials. It then checks that the two sets got separate UID ranges, that references stayed
 * within their own set, and that the root's counters moved by one per node. The nodes are made
 * anew for each import, because importing shifts their UIDs in place.
 */
#include "sdk/SceneNodeImport.h"

#include "sdk/Material.h"
#include "sdk/SceneNodeMaterial.h"

#include <gtest/gtest.h>

#include <set>

using namespace Veltra;

namespace
{

// Nodes as a file holds them: UIDs 0 to 3, a blend of the first two and a coating over the blend,
// their references by UID only.
Vector<SceneNodeRef> fileNodes()
{
	Vector<SceneNodeRef> nodes;
	auto add = [&](const MaterialRef& m, uint32_t uid) {
		SceneNodeRef n = new SceneNodeMaterial(m);
		n->setUID(SceneNodeUID(uid));
		nodes.push_back(n);
	};
	add(new DiffuseMaterial(), 0);
	add(new DiffuseMaterial(), 1);
	Reference<BlendMaterial> blend = new BlendMaterial();
	// References are plain UIDs in the file's own numbering; the pointers are left for the import
	// to bind.
	blend->a_mat_uid = 0;
	blend->b_mat_uid = 1;
	add(blend, 2);
	Reference<CoatingMaterial> coating = new CoatingMaterial();
	coating->substrate_material_uid = 2;
	add(coating, 3);
	return nodes;
}

const Material& materialOf(const SceneNodeRef& n) { return *static_cast<const SceneNodeMaterial&>(*n).material; }

TEST(SceneNodeImport, TwoImportsGetDisjointUidsAboveTheSceneWithTheirReferencesInside)
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	for(int i = 0; i < 100; ++i)
		root->addNode(new SceneNodeMaterial(new DiffuseMaterial()));
	const uint32_t start = root->getNextUID(); // past the root's own UID 0 and the hundred
	const uint64_t changes = root->change_counter, added = root->added_node_count;

	Vector<SceneNodeRef> first = fileNodes(), second = fileNodes();
	importNodesIntoScene(*root, first);
	importNodesIntoScene(*root, second);

	std::set<uint32_t> uids;
	// The first import takes start to start + 3 and moves the next UID on by four, so the second
	// begins at start + 4. With start at 101 the ranges are 101 to 104 and 105 to 108.
	for(uint32_t base : { start, start + 4 })
	{
		const Vector<SceneNodeRef>& nodes = base == start ? first : second;
		for(uint32_t i = 0; i < 4; ++i)
		{
			EXPECT_EQ(nodes[i]->getUID().value(), base + i);
			EXPECT_EQ(root->getNodeForUID(SceneNodeUID(base + i)), nodes[i].getPointer());
			uids.insert(nodes[i]->getUID().value());
		}
		const auto& blend = static_cast<const BlendMaterial&>(materialOf(nodes[2]));
		EXPECT_EQ(blend.a_mat_uid, (int32_t)base);
		EXPECT_EQ(blend.b_mat_uid, (int32_t)base + 1);
		EXPECT_EQ(blend.a_mat.getPointer(), nodes[0].getPointer()); // bound
		EXPECT_EQ(blend.b_mat.getPointer(), nodes[1].getPointer());
		const auto& coating = static_cast<const CoatingMaterial&>(materialOf(nodes[3]));
		EXPECT_EQ(coating.substrate_material.getPointer(), nodes[2].getPointer());
	}
	// Eight different UIDs from two sets of four mean that the ranges do not overlap.
	EXPECT_EQ(uids.size(), 8u);
	EXPECT_EQ(root->getNextUID(), start + 8);
	EXPECT_EQ(root->change_counter, changes + 8);
	EXPECT_EQ(root->added_node_count, added + 8);
}

} // namespace
