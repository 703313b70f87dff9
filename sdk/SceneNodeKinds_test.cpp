// The sphere, scatter, section-plane and tone-mapping nodes: binding, UID offsets,
// dependencies, copies and comparison.

#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeScatter.h"
#include "sdk/SceneNodeSectionPlane.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/Material.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SDKTestUtils.h"
#include "sdk/VeltraException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Veltra;
using SDKTestUtils::errorOf;

namespace
{

// A scene whose sphere and scatter refer to everything they can refer to, by UID only.
class ReferencingScene : public ::testing::Test
{
protected:
	// The building is a method of its own so that a test can call it again to get a fresh scene.
	ReferencingScene() { build(); }

	void build()
	{
		root = new SceneNodeRoot();
		red = new SceneNodeMaterial(new DiffuseMaterial());
		green = new SceneNodeMaterial(new DiffuseMaterial());
		// Nodes are registered before anything refers to them, because a new node's UID is
		// unassigned until addNode gives it one. Reading getUID() earlier would store an
		// unassigned reference.
		root->addNode(red);
		root->addNode(green);
		mesh = new SceneNodeMesh();
		mesh->mesh = SDKTestUtils::makeTriangleMesh();
		root->addNode(mesh);
		target = model("target");
		prototype = model("prototype");

		sphere = new SceneNodeSphere();
		sphere->material_uid = red->getUID();
		root->addNode(sphere);

		scatter = new SceneNodeScatter();
		scatter->target_object_uid = target->getUID();
		// The scatter gets one group of each form: one names a prototype model, the other a
		// geometry with its own materials.
		ScatterObjectGroup by_model;
		by_model.prototype_object_uid = prototype->getUID();
		ScatterObjectGroup by_geometry;
		by_geometry.geometry_uid = mesh->getUID();
		by_geometry.material_uids.push_back(red->getUID());
		by_geometry.material_uids.push_back(green->getUID());
		scatter->proto_object_groups.push_back(by_model);
		scatter->proto_object_groups.push_back(by_geometry);
		root->addNode(scatter);
		// Green lists the scatter while the scatter's second group uses green, so the references
		// form a loop. The scatter's own material_uid is not set here; binding fills it in.
		green->scatter_uids.push_back(scatter->getUID());
	}

	// Makes a registered model of the shared mesh in red, so its UID is ready for use on return.
	SceneNodeModelRef model(const char* name)
	{
		SceneNodeModelRef m = new SceneNodeModel();
		m->setName(name);
		m->geometry_uid = mesh->getUID();
		m->material_uids.push_back(red->getUID());
		root->addNode(m);
		return m;
	}

	// Runs the binding pass alone, without the rest of what resolvePaths does.
	void bind()
	{
		SceneNodeVisitContext context(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(context);
	}

	// build() replaces all of these, so a pointer kept from before a second build() belongs to the
	// old scene.
	Reference<SceneNodeRoot> root;
	SceneNodeMaterialRef red, green;
	SceneNodeMeshRef mesh;
	SceneNodeModelRef target, prototype;
	SceneNodeSphereRef sphere;
	SceneNodeScatterRef scatter;
};

} // namespace


TEST_F(ReferencingScene, BindingPointsAtTheRegisteredNodes)
{
	// getDependencies works from bound pointers, so it is empty before binding although the UIDs
	// are already stored.
	EXPECT_TRUE(sphere->getDependencies().empty());
	EXPECT_TRUE(scatter->getDependencies().empty());

	// The scene names no files, so the folder does not have to exist.
	root->resolvePaths("/nowhere/scene.vls");
	EXPECT_TRUE(root->isFinalised());

	EXPECT_EQ(red.getPointer(), sphere->material.getPointer());
	EXPECT_EQ(target.getPointer(), scatter->target_object.getPointer());
	const ScatterObjectGroup& by_model = scatter->proto_object_groups[0];
	const ScatterObjectGroup& by_geometry = scatter->proto_object_groups[1];
	EXPECT_EQ(prototype.getPointer(), by_model.prototype_object.getPointer());
	// UIDs left unassigned in a group are not an error; they bind to nothing.
	EXPECT_TRUE(by_model.geometry.isNull());
	EXPECT_TRUE(by_model.materials.empty());
	EXPECT_EQ(mesh.getPointer(), by_geometry.geometry.getPointer());
	ASSERT_EQ(2u, by_geometry.materials.size());
	EXPECT_EQ(red.getPointer(), by_geometry.materials[0].getPointer());
	EXPECT_EQ(green.getPointer(), by_geometry.materials[1].getPointer());
	// The material that lists the scatter gives it its UID.
	EXPECT_EQ((int32_t)green->getUID().value(), scatter->material_uid);

	// Exactly the nodes referred to, in a fixed order.
	const Vector<SceneNodeRef> sphere_deps = sphere->getDependencies();
	ASSERT_EQ(1u, sphere_deps.size());
	EXPECT_EQ(red.getPointer(), sphere_deps[0].getPointer());
	EXPECT_TRUE(sphere->dependsOnNode(red.getPointer()));
	EXPECT_FALSE(sphere->dependsOnNode(green.getPointer()));

	// The target comes first, then group by group the prototype, the geometry and the materials.
	// These are direct references: the mesh and material that the two models use add no entries of
	// their own.
	const SceneNode* expected[] = { target.getPointer(), prototype.getPointer(), mesh.getPointer(), red.getPointer(), green.getPointer() };
	const Vector<SceneNodeRef> deps = scatter->getDependencies();
	const Vector<SceneNodeUID> dep_uids = scatter->getDependencyUIDs();
	ASSERT_EQ(5u, deps.size());
	ASSERT_EQ(5u, dep_uids.size());
	for(size_t i = 0; i < 5; ++i)
	{
		EXPECT_EQ(expected[i], deps[i].getPointer()) << i;
		EXPECT_EQ(expected[i]->getUID(), dep_uids[i]) << i;
	}

	// Binding again changes nothing.
	bind();
	// A second binding must rebuild the list of materials, not add to it, or there would be 4
	// entries.
	EXPECT_EQ(2u, scatter->proto_object_groups[1].materials.size());
}


TEST_F(ReferencingScene, UnboundNodesListTheirStoredUIDs)
{
	// No binding has run here, so the UIDs come from the stored fields, in the same order as for a
	// bound node.
	const Vector<SceneNodeUID> sphere_uids = sphere->getDependencyUIDs();
	ASSERT_EQ(1u, sphere_uids.size());
	EXPECT_EQ(red->getUID(), sphere_uids[0]);
	const Vector<SceneNodeUID> uids = scatter->getDependencyUIDs();
	ASSERT_EQ(5u, uids.size());
	EXPECT_EQ(target->getUID(), uids[0]);
	EXPECT_EQ(green->getUID(), uids[4]);
	// Unassigned references are not dependencies.
	SceneNodeSphere lone;
	EXPECT_TRUE(lone.getDependencyUIDs().empty());
}


TEST_F(ReferencingScene, MissingUIDsFailNamingThem)
{
	// plant breaks one reference of a freshly built scene, and message_part must then occur in the
	// error text.
	struct Case
	{
		const char* what;
		std::function<void()> plant;
		std::string message_part;
	};
	// The UIDs 901 to 905 are far above those of this small scene, so no node has them. The
	// lambdas reach the nodes through the fixture, and so change the scene of the latest build().
	const Case cases[] = {
		{ "sphere material", [&] { sphere->material_uid = SceneNodeUID(901); }, "Failed to find material node with UID 901" },
		{ "sphere material, with the sphere", [&] { sphere->material_uid = SceneNodeUID(901); },
			"' refers to it in its <material_uid>; give it the <uid> of a <material> of the scene" },
		{ "scatter target", [&] { scatter->target_object_uid = SceneNodeUID(902); }, "Failed to find target object for UID 902" },
		{ "prototype", [&] { scatter->proto_object_groups[0].prototype_object_uid = SceneNodeUID(903); }, "Failed to find prototype object for UID 903" },
		{ "geometry", [&] { scatter->proto_object_groups[1].geometry_uid = SceneNodeUID(904); }, "Failed to find geometry for UID 904" },
		{ "group material", [&] { scatter->proto_object_groups[1].material_uids[1] = SceneNodeUID(905); }, "Failed to find material node with UID 905" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Without a new scene, the bad UID of the case before would still be there and could fail
		// first.
		build();
		c.plant();
		const std::string message = errorOf<VeltraException>([&] { root->resolvePaths("/nowhere/scene.vls"); });
		EXPECT_NE(std::string::npos, message.find(c.message_part)) << message;
		// A failed resolve must not leave the root marked as finalised.
		EXPECT_FALSE(root->isFinalised());
	}
}


TEST_F(ReferencingScene, UIDOffsetMovesEveryStoredUID)
{
	SceneNodeSectionPlane plane;
	plane.object_list.push_back(SceneNodeUID(3));
	plane.object_list.push_back(SceneNodeUID());
	// The plane is not added to the root, so it needs a UID set by hand.
	plane.setUID(SceneNodeUID(8));
	// This reference is a plain integer, unlike the others, and is normally filled in by binding;
	// it too must move, from 6 to 1006.
	scatter->material_uid = 6;
	scatter->proto_object_groups[1].material_uids.push_back(SceneNodeUID()); // stays unassigned
	SceneNodeSphere unassigned;

	// Kept from before the visit, which shifts the UIDs of the visited nodes themselves.
	const SceneNodeUID sphere_uid = sphere->getUID(), scatter_uid = scatter->getUID();
	SceneNodeVisitContext offset(SceneNodeVisitContext::Kind_UIDOffset);
	offset.uid_offset = 1000;
	// The nodes are visited one by one, not traversed, so the materials, models and mesh they
	// refer to keep their UIDs. The checks below can therefore use red->getUID() and the like as
	// the values from before.
	for(SceneNode* n : { (SceneNode*)sphere.getPointer(), (SceneNode*)scatter.getPointer(), (SceneNode*)&plane, (SceneNode*)&unassigned })
		n->visit(offset);

	auto moved = [](SceneNodeUID before) { return SceneNodeUID(before.value() + 1000); };
	EXPECT_EQ(moved(sphere_uid), sphere->getUID());
	EXPECT_EQ(moved(red->getUID()), sphere->material_uid);
	EXPECT_EQ(moved(scatter_uid), scatter->getUID());
	EXPECT_EQ(moved(target->getUID()), scatter->target_object_uid);
	EXPECT_EQ(1006, scatter->material_uid);
	const ScatterObjectGroup& by_model = scatter->proto_object_groups[0];
	const ScatterObjectGroup& by_geometry = scatter->proto_object_groups[1];
	EXPECT_EQ(moved(prototype->getUID()), by_model.prototype_object_uid);
	EXPECT_FALSE(by_model.geometry_uid.valid());
	EXPECT_EQ(moved(mesh->getUID()), by_geometry.geometry_uid);
	EXPECT_FALSE(by_geometry.prototype_object_uid.valid());
	ASSERT_EQ(3u, by_geometry.material_uids.size());
	EXPECT_EQ(moved(red->getUID()), by_geometry.material_uids[0]);
	EXPECT_EQ(moved(green->getUID()), by_geometry.material_uids[1]);
	// An unassigned UID must be skipped: adding 1000 to 4294967295 would wrap round to 999 and
	// look like a real UID.
	EXPECT_FALSE(by_geometry.material_uids[2].valid());
	EXPECT_EQ(1008u, plane.getUID().value());
	EXPECT_EQ(1003u, plane.object_list[0].value());
	EXPECT_FALSE(plane.object_list[1].valid());
	EXPECT_FALSE(unassigned.getUID().valid());
	EXPECT_FALSE(unassigned.material_uid.valid());
}


TEST_F(ReferencingScene, RegisteringABoundScatterRegistersWhatItUses)
{
	// Gives the nodes the pointers that the second root follows: from green to the scatter, and
	// from there to the target, prototype, mesh and red.
	bind();
	Reference<SceneNodeRoot> other = new SceneNodeRoot();
	// Registration follows the bound references, through the material that lists the scatter.
	other->addNode(green);
	// The nodes are found in the second root under the UIDs they already had.
	for(const SceneNode* n : { (SceneNode*)scatter.getPointer(), (SceneNode*)target.getPointer(), (SceneNode*)prototype.getPointer(),
		(SceneNode*)mesh.getPointer(), (SceneNode*)red.getPointer() })
		EXPECT_EQ(n, other->getNodeForUID(n->getUID()));
}


TEST_F(ReferencingScene, SphereRebindsAndCopiesEveryField)
{
	// Binding first gives the sphere a material pointer, so that the copy's pointer can be checked
	// as well as its UID.
	bind();
	sphere->radius = 2.5;
	KeyFrame k;
	k.pos[1] = 4;
	sphere->keyframes.push_back(k);
	sphere->setName("Ball");

	SceneNodeRef copy_ref = sphere->clone();
	ASSERT_TRUE(copy_ref.nonNull());
	const SceneNodeSphere& copy = static_cast<const SceneNodeSphere&>(*copy_ref);
	EXPECT_EQ(2.5, copy.radius);
	ASSERT_EQ(1u, copy.keyframes.size());
	EXPECT_TRUE(copy.keyframes[0] == k);
	// The copy shares the material node instead of copying it.
	EXPECT_EQ(red.getPointer(), copy.material.getPointer());
	EXPECT_EQ(sphere->material_uid, copy.material_uid);
	EXPECT_EQ(String("Ball"), copy.getName());
	EXPECT_TRUE(copy.isEqual(*sphere));

	// A replaced material node is picked up through the table.
	SceneNodeMaterialRef replacement = new SceneNodeMaterial(new DiffuseMaterial());
	// The table is searched by UID, so the replacement must carry the UID that the sphere has
	// stored.
	replacement->setUID(red->getUID());
	SceneNodeUIDTable table;
	table.insert(red->getUID(), replacement);
	sphere->updateNodeReferences(table);
	EXPECT_EQ(replacement.getPointer(), sphere->material.getPointer());
}


// For each field: a copy equals the node, and the copy with that field changed does not.
TEST(SceneNodeKinds, CopiesAndComparisonCoverEveryField)
{
	// Alters one field of a copy, which it gets as the base type.
	typedef std::function<void(SceneNode&)> Change;
	// These casts are unchecked, so a row must pair tm with the tonemapping maker and sp with the
	// plane maker.
	auto tm = [](SceneNode& n) -> SceneNodeTonemapping& { return static_cast<SceneNodeTonemapping&>(n); };
	auto sp = [](SceneNode& n) -> SceneNodeSectionPlane& { return static_cast<SceneNodeSectionPlane&>(n); };
	struct Case { const char* what; std::function<SceneNodeRef()> make; Change change; };

	// Each field set here differs from the value its row below gives it, such as scale 2 against
	// 1; with equal values the change would alter nothing and the row would fail.
	auto tonemapping = [] {
		Reference<SceneNodeTonemapping> t = new SceneNodeTonemapping();
		t->tonemap_type = SceneNodeTonemapping::TonemapType_Camera;
		t->scale = 2;
		t->pre_scale = 3;
		t->post_scale = 4;
		t->burn = 5;
		t->response_function_path = "curves/film.txt";
		t->film_iso = 100;
		t->ev_adjust = -2;
		return SceneNodeRef(t);
	};
	// cull_geometry keeps its constructor value, which has to be true for the row that sets it to
	// false to make a difference.
	auto plane = [] {
		Reference<SceneNodeSectionPlane> p = new SceneNodeSectionPlane();
		p->point[1] = 2;
		p->normal[2] = 1;
		p->enabled = false;
		p->object_list_type = SceneNodeSectionPlane::ObjectListType_Include;
		p->object_list.push_back(SceneNodeUID(4));
		return SceneNodeRef(p);
	};
	// A field added to either node needs a row here, and a value in its maker if the default
	// equals the changed one.
	const Case cases[] = {
		{ "uid", tonemapping, [](SceneNode& n) { n.setUID(SceneNodeUID(77)); } },
		{ "name", tonemapping, [](SceneNode& n) { n.setName("other"); } },
		{ "method", tonemapping, [&](SceneNode& n) { tm(n).tonemap_type = SceneNodeTonemapping::TonemapType_Reinhard; } },
		{ "scale", tonemapping, [&](SceneNode& n) { tm(n).scale = 1; } },
		{ "pre_scale", tonemapping, [&](SceneNode& n) { tm(n).pre_scale = 1; } },
		{ "post_scale", tonemapping, [&](SceneNode& n) { tm(n).post_scale = 1; } },
		{ "burn", tonemapping, [&](SceneNode& n) { tm(n).burn = 1; } },
		{ "response path", tonemapping, [&](SceneNode& n) { tm(n).response_function_path = "curves/other.txt"; } },
		{ "film_iso", tonemapping, [&](SceneNode& n) { tm(n).film_iso = 1; } },
		{ "ev_adjust", tonemapping, [&](SceneNode& n) { tm(n).ev_adjust = 1; } },
		{ "plane name", plane, [](SceneNode& n) { n.setName("other"); } },
		{ "point", plane, [&](SceneNode& n) { sp(n).point[0] = 1; } },
		{ "normal", plane, [&](SceneNode& n) { sp(n).normal[1] = 1; } },
		{ "enabled", plane, [&](SceneNode& n) { sp(n).enabled = true; } },
		{ "cull_geometry", plane, [&](SceneNode& n) { sp(n).cull_geometry = false; } },
		{ "object_list_type", plane, [&](SceneNode& n) { sp(n).object_list_type = SceneNodeSectionPlane::ObjectListType_Exclude; } },
		{ "object_list", plane, [&](SceneNode& n) { sp(n).object_list.push_back(SceneNodeUID(5)); } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		SceneNodeRef node = c.make();
		SceneNodeRef copy = node->clone();
		ASSERT_TRUE(copy.nonNull());
		// Compared from both sides, since isEqual is a method of one node and could treat the two
		// unequally.
		EXPECT_TRUE(copy->isEqual(*node));
		EXPECT_TRUE(node->isEqual(*copy));
		// Changes the copy alone. If the copy shared the field with the node, both would change
		// and still compare equal.
		c.change(*copy);
		EXPECT_FALSE(copy->isEqual(*node));
		EXPECT_FALSE(node->isEqual(*copy));
	}
	// Nodes of another kind never compare equal.
	SceneNodeTonemapping t;
	SceneNodeSectionPlane p;
	// With the same name, and neither node given a UID, the kind is what is left to tell them
	// apart.
	p.setName(t.getName());
	EXPECT_FALSE(t.isEqual(p));
}
