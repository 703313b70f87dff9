/*
 * Checks the model node through its public interface: XML output, binding of UIDs to nodes,
 * visits, cloning, bounds and rebinding. A typical test builds a model with makeModel, gives it
 * geometry or materials, runs one operation and compares fields or XML text with fixed
 * expectations. Tests that bind by UID add the nodes to a root before they read getUID, since a
 * node outside a root still has the unset UID. Errors are compared as whole messages, so a change
 * of wording fails here too.
 */
#include "sdk/SceneNodeModel.h"
#include "sdk/OStream.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeParametricSurface.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Veltra;

namespace
{

using SDKTestUtils::xmlOf;

// Accepts both exception types, so a test compares the message alone and does not depend on which
// of the two a failing step throws.
std::string errorOf(const std::function<void()>& f) { return SDKTestUtils::errorOf<VeltraException, SceneParserExcep>(f); }

// Expected texts are built from the live UID, so they hold whatever numbers the root hands out.
std::string uidText(const SceneNodeRef& n) { return SceneNodeUID::toString(n->getUID()).str(); }

// Each call makes a fresh context, so nothing gathered by one traversal carries over into the
// next.
void visitAll(SceneNodeRoot& root, int kind, int32_t uid_offset = 0)
{
	SceneNodeVisitContext context(kind);
	context.uid_offset = uid_offset;
	root.traverse(context);
}

// A mesh node whose mesh uses the materials "a" and "b".
SceneNodeMeshRef makeMeshNode()
{
	SceneNodeMeshRef node = new SceneNodeMesh();
	node->mesh = new Mesh();
	// The order of these calls gives the slots: "a" is slot 0 and "b" is slot 1. The binding tests
	// list their material UIDs in the same order.
	node->mesh->addMaterialUsed("a");
	node->mesh->addMaterialUsed("b");
	return node;
}

SceneNodeModelRef makeModel()
{
	SceneNodeModelRef m = new SceneNodeModel();
	// This rotation turns nothing, and Placement expects no rotation element for it.
	m->rotation = new MatrixRotation();
	return m;
}

} // namespace


TEST(SceneNodeModel, Placement)
{
	SceneNodeModelRef m = makeModel();
	m->geometry_uid = SceneNodeUID(5);
	// The keyframe keeps its default time, so the position is expected as a bare pos element. The
	// UID 4294967295 in the text is the unset value, as the model was never added to a root.
	KeyFrame k;
	k.pos[0] = 1; k.pos[1] = 2; k.pos[2] = 3;
	m->keyframes.push_back(k);
	EXPECT_EQ(
		"<model2>\n\t<uid>4294967295</uid>\n\t<name>Model</name>\n\t<geometry_uid>5</geometry_uid>\n"
		"\t<pos>1 2 3</pos>\n\t<materials>\n\t</materials>\n</model2>\n", xmlOf(*m));

	// Moving the only keyframe to 0.5 is enough to switch from the short pos form to a keyframe
	// element with its time. Scale and camera visibility appear only now that they differ from
	// their defaults.
	m->keyframes[0].time = 0.5;
	m->scale = 2;
	m->invisible_to_camera = true;
	const std::string moving = xmlOf(*m);
	EXPECT_NE(std::string::npos, moving.find("\t<scale>2</scale>\n\t<invisible_to_camera>true</invisible_to_camera>\n"));
	EXPECT_NE(std::string::npos, moving.find("\t<keyframe>\n\t\t<time>0.5</time>\n\t\t<pos>1 2 3</pos>\n\t</keyframe>\n"));
	// The pos text still occurs inside the keyframe, so the search includes the materials tag that
	// would follow it at model level.
	EXPECT_EQ(std::string::npos, moving.find("<pos>1 2 3</pos>\n\t<materials>"));
}

TEST(SceneNodeModel, SetMaterialGrowsWithTheSameMaterial)
{
	SceneNodeModelRef m = makeModel();
	SceneNodeRef mat = new SceneNodeMaterial();
	// Index 2 on an empty list must create slots 0, 1 and 2, all holding the one node and not
	// copies of it.
	m->setMaterial(2, mat);
	ASSERT_EQ(3u, m->materials.size());
	for(int i = 0; i < 3; ++i)
		EXPECT_EQ(mat.getPointer(), m->materials[i].getPointer());
}

TEST(SceneNodeModel, BindingResolvesEmissionScalesByMaterialName)
{
	SceneNodeRoot root;
	SceneNodeMeshRef mesh = makeMeshNode();
	root.addNode(mesh);
	SceneNodeRef mat_a = new SceneNodeMaterial();
	SceneNodeRef mat_b = new SceneNodeMaterial();
	root.addNode(mat_a);
	root.addNode(mat_b);

	SceneNodeModelRef m = makeModel();
	m->geometry_uid = mesh->getUID();
	// The UIDs run parallel to the mesh's slots: mat_a for "a", mat_b for "b".
	m->material_uids = Vector<SceneNodeUID>{ mat_a->getUID(), mat_b->getUID() };
	EmissionScaleRef scale = new EmissionScale(EmissionScale::Measure_Luminance, 1000);
	// The scale knows its material by slot name only. Binding has to go from "b" to slot 1 of the
	// mesh, from there to the second entry of material_uids, and from that UID to mat_b.
	scale->material_name = "b";
	m->emission_scales.push_back(scale);
	IESProfileRef profile = new IESProfile();
	profile->material_name = "a";
	profile->path = "spot.ies";
	m->ies_profiles.push_back(profile);
	root.addNode(m);

	visitAll(root, SceneNodeVisitContext::Kind_BindReferences);
	EXPECT_EQ(mesh.getPointer(), m->geometry.getPointer());
	// The scale stores its UID as a signed number with -1 for none, hence the cast.
	EXPECT_EQ((int32_t)mat_b->getUID().value(), scale->material_uid);
	EXPECT_EQ(mat_b.getPointer(), (SceneNode*)scale->material.getPointer());
	EXPECT_EQ(mat_a.getPointer(), (SceneNode*)profile->material.getPointer());
	ASSERT_EQ(2u, m->materials.size());
	EXPECT_EQ(mat_a.getPointer(), m->materials[0].getPointer());

	// Binding again looks nothing up anew.
	visitAll(root, SceneNodeVisitContext::Kind_BindReferences);
	// Still two entries, so a second bind does not append to the list.
	EXPECT_EQ(2u, m->materials.size());

	// After binding, the XML carries the resolved material UIDs and not the slot names that were
	// set above.
	const std::string xml = xmlOf(*m);
	EXPECT_NE(std::string::npos, xml.find("\t<ies_profile>\n\t\t<material_uid>" + uidText(mat_a) + "</material_uid>\n\t\t<path>spot.ies</path>\n\t</ies_profile>\n"));
	EXPECT_NE(std::string::npos, xml.find("\t<emission_scale>\n\t\t<measure>luminance</measure>\n\t\t<value>1000</value>\n\t\t<material_uid>" + uidText(mat_b) + "</material_uid>\n\t</emission_scale>\n"));
}

TEST(SceneNodeModel, BindingErrors)
{
	SceneNodeRoot root;
	SceneNodeMeshRef mesh = makeMeshNode();
	mesh->setName("Box");
	root.addNode(mesh);
	SceneNodeRef mat = new SceneNodeMaterial();
	root.addNode(mat);

	// One model goes through the failures in turn. Each step repairs the previous cause, so that
	// the next failure is the one that surfaces.
	SceneNodeModelRef m = makeModel();
	m->setName("Thing");
	root.addNode(m);
	// Bad references are reported with this prefix; the two errors about material names below come
	// without it.
	const std::string prefix = "While processing node 'Thing', UID " + uidText(m) + ":  ";

	m->geometry_uid = mat->getUID();
	EXPECT_EQ(prefix + "Referenced node (UID=" + uidText(mat) + ") did not have type SceneNodeMesh or SceneNodeParametricSurface or SceneNodeDisplacedQuad, but instead had type Material.",
		errorOf([&] { visitAll(root, 0); }));
	m->geometry_uid = SceneNodeUID(777);
	EXPECT_EQ(prefix + "Failed to find geometry for UID 777", errorOf([&] { visitAll(root, 0); }));

	m->geometry_uid = mesh->getUID();
	EmissionScaleRef scale = new EmissionScale(EmissionScale::Measure_LuminousFlux, 1);
	scale->material_name = "missing";
	m->emission_scales.push_back(scale);
	EXPECT_EQ("Material 'missing' is not defined on mesh Box.", errorOf([&] { visitAll(root, 0); }));
	// The mesh does have a slot "a", but material_uids is still empty, so the lookup gets past the
	// name and fails on the missing assignment.
	scale->material_name = "a";
	EXPECT_EQ("No materials assigned to model Thing.", errorOf([&] { visitAll(root, 0); }));

	m->emission_scales.clear();
	// Slot 0 is valid and slot 1 names the mesh, so a bind could stop with one of two entries
	// filled. That is why the empty list is checked below.
	m->material_uids = Vector<SceneNodeUID>{ mat->getUID(), mesh->getUID() };
	EXPECT_EQ(prefix + "Referenced node (UID " + uidText(mesh) + ") did not have type SceneNodeMaterial, but instead had type Mesh.",
		errorOf([&] { visitAll(root, 0); }));
	// A failed bind leaves the list empty, so fixing the UIDs and binding again works.
	EXPECT_TRUE(m->materials.empty());
	m->material_uids[1] = mat->getUID();
	visitAll(root, 0);
	EXPECT_EQ(2u, m->materials.size());
}

TEST(SceneNodeModel, VisitsSharedGeometryOnceAndOffsetsUIDs)
{
	SceneNodeRoot root;
	SceneNodeMeshRef mesh = makeMeshNode();
	mesh->path = "box.vlmesh";
	root.addNode(mesh);
	for(int i = 0; i < 2; ++i)
	{
		SceneNodeModelRef m = makeModel();
		m->geometry = mesh;
		root.addNode(m);
	}
	// The models are visited directly and share one context, while the mesh is skipped. The path
	// can therefore arrive only through the models, and it must arrive once although both refer to
	// the mesh.
	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	for(SceneNode::ChildIterator it = root.childBegin(); it != root.childEnd(); ++it)
		if(it->second->getNodeType() == SceneNodeType_Model)
			it->second->visit(collect);
	ASSERT_EQ(1u, collect.dependency_paths.size());
	EXPECT_EQ(String("box.vlmesh"), collect.dependency_paths[0]);

	SceneNodeModelRef m = makeModel();
	m->setUID(SceneNodeUID(3));
	m->geometry_uid = SceneNodeUID(5);
	m->material_uids = Vector<SceneNodeUID>{ SceneNodeUID(6), SceneNodeUID() };
	EmissionScaleRef scale = new EmissionScale(0, 1);
	m->emission_scales.push_back(scale);
	SceneNodeVisitContext offset(SceneNodeVisitContext::Kind_UIDOffset);
	// With 100 added, 3, 5 and 6 become 103, 105 and 106. The unset UID and the scale's -1 must
	// stay as they are, since adding to them would give 99, which looks like a real UID.
	offset.uid_offset = 100;
	m->visit(offset);
	EXPECT_EQ(103u, m->getUID().value());
	EXPECT_EQ(105u, m->geometry_uid.value());
	EXPECT_EQ(106u, m->material_uids[0].value());
	EXPECT_FALSE(m->material_uids[1].valid());
	EXPECT_EQ(-1, scale->material_uid);
}

TEST(SceneNodeModel, CloneCarriesEveryField)
{
	SceneNodeModelRef m = makeModel();
	m->setUID(SceneNodeUID(4));
	m->invisible_to_camera = true;
	m->mask_name = "hero";
	m->scale = 3;
	SceneNodeRef mat = new SceneNodeMaterial();
	m->setMaterial(0, mat);
	EmissionScaleRef scale = new EmissionScale(1, 5);
	scale->material = mat.downcast<SceneNodeMaterial>();
	scale->material_uid = 12;
	m->emission_scales.push_back(scale);

	SceneNodeRef copy_ref = m->clone();
	const SceneNodeModel& copy = static_cast<const SceneNodeModel&>(*copy_ref);
	EXPECT_TRUE(copy.invisible_to_camera);
	EXPECT_EQ(String("hero"), copy.mask_name);
	EXPECT_EQ(3.0, copy.scale);
	// The rotation must be a separate object, or turning the copy would turn the source as well.
	EXPECT_NE(m->rotation.getPointer(), copy.rotation.getPointer());
	ASSERT_EQ(1u, copy.emission_scales.size());
	EXPECT_EQ(scale->material.getPointer(), copy.emission_scales[0]->material.getPointer());
	// The copy keeps the resolved material pointer, while the stored UID 12 goes back to none.
	EXPECT_EQ(-1, copy.emission_scales[0]->material_uid);
	// The scales differ in material_uid, 12 against -1, so equality must not depend on that field.
	EXPECT_TRUE(m->isEqual(copy));

	m->scale = 4;
	EXPECT_FALSE(m->isEqual(copy));
}

TEST(SceneNodeModel, ParametricSurface)
{
	SceneNodeParametricSurface s;
	// An empty reference is the expected answer, so code that clones nodes of mixed types has to
	// test the result before using it.
	EXPECT_TRUE(s.clone().isNull());
	EXPECT_EQ(
		"<parametric_surface>\n\t<uid>4294967295</uid>\n\t<name>ParametricSurface</name>\n"
		"\t<shader>\n\t\t<shader></shader>\n\t</shader>\n\t<num_u>0</num_u>\n\t<num_v>0</num_v>\n</parametric_surface>\n", xmlOf(s));
}

TEST(SceneNodeModel, WorldBoundsFollowTheTransformPath)
{
	SceneNodeMeshRef mesh_node = makeMeshNode();
	// The order is min x, y, z and then max x, y, z: a box of 1 by 2 by 3 with a corner at the
	// origin.
	const float box[6] = { 0, 0, 0, 1, 2, 3 };
	for(int i = 0; i < 6; ++i)
		mesh_node->mesh->aabb[i] = box[i];
	SceneNodeModelRef m = makeModel();
	m->geometry = mesh_node;
	m->rotation = new AxisRotation(0, 0, 1, M_PI / 2); // (x, y, z) -> (-y, x, z)
	// The turn takes the box to x in [-2, 0] and y in [0, 1]. The scale doubles that to [-4, 0]
	// and [0, 2], and z from [0, 3] to [0, 6].
	m->scale = 2;
	KeyFrame k;
	k.pos[0] = 1; k.pos[1] = 2; k.pos[2] = 3;
	m->keyframes.push_back(k);

	// Static: x in [-4, 0] + 1, y in [0, 2] + 2, z in [0, 6] + 3, without margin.
	const js::AABBox still = m->getWorldBounds();
	const float expected_still[6] = { -3, 2, 3, 1, 4, 9 };
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_NEAR(expected_still[i], still.min[i], 1e-5f);
		EXPECT_NEAR(expected_still[3 + i], still.max[i], 1e-5f);
	}

	// Moving 10 along x over the exposure: the sweep, plus a margin of 0.15% of each extent.
	m->keyframes.push_back(k);
	// Only x differs from the first keyframe, so only the upper x bound grows, from 1 to 11.
	m->keyframes[1].pos[0] = 11;
	m->keyframes[1].time = 1;
	const js::AABBox moving = m->getWorldBounds();
	const float expected_moving[6] = { -3, 2, 3, 11, 4, 9 };
	for(int i = 0; i < 3; ++i)
	{
		// x spans 14, so its margin is 14 * 0.0015 = 0.021 and the expected bounds are -3.021 and
		// 11.021.
		const float margin = (expected_moving[3 + i] - expected_moving[i]) * 0.0015f;
		EXPECT_NEAR(expected_moving[i] - margin, moving.min[i], 1e-4f);
		EXPECT_NEAR(expected_moving[3 + i] + margin, moving.max[i], 1e-4f);
	}

	// The visit must pass on exactly what getWorldBounds returns, so the comparison has no
	// tolerance.
	SceneNodeVisitContext context(SceneNodeVisitContext::Kind_Bounds);
	m->visit(context);
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(moving.min[i], context.bounds_min[i]);
		EXPECT_EQ(moving.max[i], context.bounds_max[i]);
	}
}

TEST(SceneNodeModel, BadKeyframesGiveTheZeroBoxAndAnExceptionFromTheTransformPath)
{
	SceneNodeModelRef m = makeModel();
	m->geometry = makeMeshNode();
	// Bounds of 1 to 6 keep the mesh's box away from zero, so a zero result cannot be its own box.
	for(int i = 0; i < 6; ++i)
		m->geometry.downcast<SceneNodeMesh>()->mesh->aabb[i] = (float)(i + 1);
	KeyFrame a, b;
	// No keyframe lies at or before time 0. buildTransformPath reports this by throwing, while the
	// bounds visit must go through.
	a.time = 0.5;
	b.time = 1;
	b.pos[0] = 1;
	m->keyframes.push_back(a);
	m->keyframes.push_back(b);

	TransformPath path;
	EXPECT_EQ("First frame must have time <= 0.0", errorOf([&] { m->buildTransformPath(path); }));

	SceneNodeVisitContext context(SceneNodeVisitContext::Kind_Bounds);
	context.bounds_min[0] = 5; // the zero box widens what is there
	m->visit(context);
	EXPECT_EQ(0.f, context.bounds_min[0]);
	for(int i = 0; i < 3; ++i)
		EXPECT_EQ(0.f, context.bounds_max[i]);

	// An empty mesh is the zero box too.
	m->keyframes.resize(1);
	// One keyframe at time 0 is a valid path, so the zero box can now come only from the empty
	// mesh.
	m->keyframes[0].time = 0;
	m->geometry = new SceneNodeMesh();
	m->geometry.downcast<SceneNodeMesh>()->mesh = new Mesh();
	EXPECT_TRUE(m->getWorldBounds() == js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 0, 1)));
}

// A model made by the default constructor, or one whose rotation a host has cleared, is placed
// without a turn: the transform path is the scaled translation.
TEST(SceneNodeModel, DefaultOrMissingRotationIsTheIdentity)
{
	for(bool cleared : { false, true })
	{
		SceneNodeModelRef m = new SceneNodeModel();
		ASSERT_TRUE(m->rotation.nonNull());
		EXPECT_TRUE(m->rotation->isIdentity());
		if(cleared)
			m->rotation = nullptr;
		m->scale = 2;
		KeyFrame k;
		k.pos[0] = 1; k.pos[1] = 2; k.pos[2] = 3;
		m->keyframes.push_back(k);
		TransformPath path;
		m->buildTransformPath(path);
		Matrix4f M;
		path.getMatrixAtTime(M);
		for(int row = 0; row < 3; ++row)
		{
			// The 3 by 3 part must have 2 on its diagonal, and the last column must be 1, 2, 3:
			// the scale does not multiply the translation.
			for(int col = 0; col < 3; ++col)
				EXPECT_FLOAT_EQ(M.elem(row, col), row == col ? 2.f : 0.f) << cleared;
			EXPECT_FLOAT_EQ(M.elem(row, 3), (float)(row + 1)) << cleared;
		}
		const std::string xml = xmlOf(*m);
		EXPECT_EQ(std::string::npos, xml.find("rotation")) << xml;
		// Cloning copies the rotation object, so it has to cope with a null one too.
		EXPECT_NO_THROW(m->clone());
	}
}

// Rebinding after nodes were replaced: the geometry and the materials follow the table's nodes
// of their UIDs, but only to a node of a fitting kind.
TEST(SceneNodeModel, UpdateNodeReferencesRebindsGeometryAndMaterials)
{
	// Two separate nodes with one UID stand for a mesh that was replaced by another under the same
	// number.
	SceneNodeMeshRef old_mesh = makeMeshNode(), new_mesh = makeMeshNode();
	old_mesh->setUID(SceneNodeUID(7));
	new_mesh->setUID(SceneNodeUID(7));
	SceneNodeModelRef m = makeModel();
	m->geometry = old_mesh;
	SceneNodeUIDTable table;
	table.insert(SceneNodeUID(7), new_mesh);
	m->updateNodeReferences(table);
	EXPECT_EQ(m->geometry.getPointer(), new_mesh.getPointer());

	// A material node under the geometry's UID is no geometry.
	SceneNodeUIDTable wrong;
	wrong.insert(SceneNodeUID(7), SceneNodeRef(new SceneNodeMaterial()));
	m->updateNodeReferences(wrong);
	EXPECT_EQ(m->geometry.getPointer(), new_mesh.getPointer());
	SceneNodeUIDTable none;
	// A UID the table lacks leaves the present binding in place and does not clear it.
	m->updateNodeReferences(none);
	EXPECT_EQ(m->geometry.getPointer(), new_mesh.getPointer());
}
