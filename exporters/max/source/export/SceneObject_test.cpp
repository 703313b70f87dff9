// Host meshes into SDK meshes: the polygon and triangle roads, smoothing groups, map channels,
// units and faulty host data; the export record of instanced and modified objects; the quad and
// sphere meshes and the naming of mesh models. The scene runs on a root of its own: none of this
// needs the SDK library.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Objects.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace VeltraMax;
using namespace MaxSDK;
using Vec3f = Veltra::Mesh::Vec3f;

namespace
{

Vec3f sub(const Vec3f& a, const Vec3f& b) { return Vec3f{ a.x - b.x, a.y - b.y, a.z - b.z }; }
Vec3f cross(const Vec3f& a, const Vec3f& b) { return Vec3f{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
double dot(const Vec3f& a, const Vec3f& b) { return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z; }
double length(const Vec3f& a) { return std::sqrt(dot(a, a)); }

double triangleArea(const Veltra::Mesh& m, uint32_t a, uint32_t b, uint32_t c)
{
	return length(cross(sub(m.vert_positions[b], m.vert_positions[a]), sub(m.vert_positions[c], m.vert_positions[a]))) / 2;
}

double area(const Veltra::Mesh& m)
{
	double sum = 0;
	for(const Veltra::Triangle& t : m.triangles)
		sum += triangleArea(m, t.vertex_indices[0], t.vertex_indices[1], t.vertex_indices[2]);
	for(const Veltra::Quad& q : m.quads)
		sum += triangleArea(m, q.vertex_indices[0], q.vertex_indices[1], q.vertex_indices[2]) +
			triangleArea(m, q.vertex_indices[0], q.vertex_indices[2], q.vertex_indices[3]);
	return sum;
}

// The unit box of side 2 about the origin as six quads, outward, with the given smoothing words
// and material ids 0 to 5.
MNMesh polyBox(const std::vector<DWORD>& groups)
{
	MNMesh mm;
	for(int i = 0; i < 8; ++i)
		mm.NewVert(Point3((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f));
	const int quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	for(int f = 0; f < 6; ++f)
		mm.NewFace(4, quads[f], groups[f], (MtlID)f);
	return mm;
}

// Map channel mp with one vertex per mesh corner (u, v from the corner's position) on the first
// num_faces faces; a corner count per face below the face's degree gives short map faces.
void addChannel(MNMesh& mm, int mp, int num_faces, int map_degree = 0)
{
	mm.SetMapNum(mp, true);
	MNMap* map = mm.M(mp);
	for(int f = 0; f < num_faces; ++f)
	{
		const MNFace& face = *mm.F(f);
		MNMapFace mf;
		mf.SetSize(map_degree > 0 ? std::min(map_degree, face.deg) : face.deg);
		for(int c = 0; c < mf.deg; ++c)
		{
			const Point3 p = mm.P(face.vtx[c]);
			mf.tv[c] = map->VNum();
			map->v.push_back(UVVert(p.x * 0.25f + 0.5f + mp, p.y * 0.25f + 0.5f, 0.f));
		}
		map->f.push_back(mf);
	}
}

class MeshTest : public testing::Test
{
protected:
	void SetUp() override
	{
		state().reset();
		scene.root = new Veltra::SceneNodeRoot();
		scene.unitScale = 1.0;
	}

	// Checks what every conversion promises: the SDK's own check, finite values, UV indices that
	// run 0, 1, 2... face by face with one block of pairs each, unit normals, and a .vlmesh file
	// that reads back equal.
	void checkMesh(const Veltra::Mesh& m)
	{
		Veltra::Mesh copy = m;
		EXPECT_NO_THROW(copy.validate());
		EXPECT_NO_THROW(m.checkIndices());
		for(const Vec3f& p : m.vert_positions)
			EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
		for(const Vec3f& n : m.vert_normals)
			EXPECT_NEAR(length(n), 1.0, 1e-5);
		for(const Veltra::Mesh::Vec2f& uv : m.uv_pairs)
			EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
		std::set<uint32_t> uv_indices;
		for(const Veltra::Triangle& t : m.triangles)
			for(int i = 0; i < 3; ++i)
			{
				EXPECT_TRUE(uv_indices.insert(t.uv_indices[i]).second);
				EXPECT_EQ(t.uv_indices[i], t.uv_indices[0] + i);
			}
		for(const Veltra::Quad& q : m.quads)
			for(int i = 0; i < 4; ++i)
			{
				EXPECT_TRUE(uv_indices.insert(q.uv_indices[i]).second);
				EXPECT_EQ(q.uv_indices[i], q.uv_indices[0] + i);
			}
		const size_t corners = m.triangles.size() * 3 + m.quads.size() * 4;
		ASSERT_EQ(uv_indices.size(), corners);
		if(corners)
		{
			EXPECT_EQ(*uv_indices.rbegin(), corners - 1);
		}
		EXPECT_EQ(m.uv_pairs.size(), corners * m.num_uv_mappings);

		const std::string path = tmp.file("mesh.vlmesh");
		Veltra::Mesh::writeToFile(path, m, false);
		Veltra::Mesh back;
		Veltra::Mesh::readFromFile(path, back);
		EXPECT_EQ(back.num_uv_mappings, m.num_uv_mappings);
		EXPECT_TRUE(back.vert_positions == m.vert_positions);
		EXPECT_TRUE(back.vert_normals == m.vert_normals);
		EXPECT_TRUE(back.uv_pairs == m.uv_pairs);
		ASSERT_EQ(back.triangles.size(), m.triangles.size());
		ASSERT_EQ(back.quads.size(), m.quads.size());
		EXPECT_EQ(std::memcmp(back.triangles.data(), m.triangles.data(), m.triangles.size() * sizeof(Veltra::Triangle)), 0);
		EXPECT_EQ(std::memcmp(back.quads.data(), m.quads.data(), m.quads.size() * sizeof(Veltra::Quad)), 0);
	}

	Scene scene;
	TestUtils::TempDir tmp{ "veltramax_meshes" };
};

// Records the modifier calls it sees.
struct ModifierLog
{
	std::vector<std::string> calls;
};

class OptionsModifier : public Modifier, public VM_Modifier_Interface
{
public:
	OptionsModifier(ModifierLog& log, std::string name) : log(log), name(std::move(name)) {}
	void* GetInterface(ULONG id) override { return id == VM_MODIFIER_INTERFACE_ID ? static_cast<VM_Modifier_Interface*>(this) : nullptr; }
	void beginModify(VM_Scene_Interface&) override { log.calls.push_back(name + " begin"); }
	void modifyNode(Veltra::SceneNodeRef& node, VM_Scene_Interface&) override { log.calls.push_back(name + " " + node->name.str()); }
	void endModify(VM_Scene_Interface&) override { log.calls.push_back(name + " end"); }

	ModifierLog& log;
	std::string name;
};

class CameraObject : public Object
{
public:
	SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
	int CanConvertToType(Class_ID) override { return 1; }
};

} // namespace

struct PolyCase
{
	const char* name;
	std::vector<DWORD> groups;
	size_t vertices; // 0: the host's 8
	bool normals;
	bool smoothing;
};

// The six faces of a box with the smoothing words of each case: one group smooths without
// normals, no group gives flat faces without normals, two changes or more give one vertex per
// normal with explicit normals, all pointing out of the box.
TEST_F(MeshTest, PolygonBoxesFollowTheirSmoothingGroups)
{
	const PolyCase cases[] = {
		{ "one group", { 1, 1, 1, 1, 1, 1 }, 8, false, true },
		{ "no group", { 0, 0, 0, 0, 0, 0 }, 8, false, false },
		{ "six groups", { 1, 2, 4, 8, 16, 32 }, 24, true, true },
		{ "0 0 1 1: one change", { 0, 0, 1, 1, 1, 1 }, 8, false, true },
		{ "1 1 0 0: two changes", { 1, 1, 0, 0, 0, 0 }, 0, true, true },
		{ "words differ, bits shared", { 3, 1, 3, 1, 3, 1 }, 8, true, true },
	};
	for(const PolyCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		MNMesh mm = polyBox(c.groups);
		bool smoothing = !c.smoothing;
		Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
		ASSERT_FALSE(mesh.isNull());
		EXPECT_EQ(smoothing, c.smoothing);
		EXPECT_EQ(mesh->vert_normals.empty(), !c.normals);
		if(c.vertices)
		{
			EXPECT_EQ(mesh->vert_positions.size(), c.vertices);
		}
		EXPECT_EQ(mesh->quads.size(), 6u);
		EXPECT_TRUE(mesh->triangles.empty());
		for(size_t i = 0; i < mesh->quads.size(); ++i)
			EXPECT_EQ(mesh->quads[i].material_index, i);
		for(size_t i = 0; i < mesh->vert_normals.size(); ++i)
			EXPECT_GT(dot(mesh->vert_normals[i], mesh->vert_positions[i]), 0.0) << i;
		EXPECT_NEAR(area(*mesh), 24.0, 1e-5);
		for(int k = 0; k < 3; ++k)
		{
			EXPECT_EQ(mesh->aabb[k], -1.f);
			EXPECT_EQ(mesh->aabb[k + 3], 1.f);
		}
		// The temporary normals record is gone again.
		EXPECT_EQ(mm.GetSpecifiedNormals(), nullptr);
		checkMesh(*mesh);
	}
}

// A pentagon becomes three triangles over nine running UV indices, a hexagon four, a quad stays
// one quad; on both roads, with and without explicit normals.
TEST_F(MeshTest, PolygonsOfMoreThanFourCornersAreTriangulated)
{
	for(DWORD second_group : { 1u, 2u })
	{
		MNMesh mm;
		const float pi = 3.14159265f;
		int pentagon[5], hexagon[6], quad[4];
		for(int i = 0; i < 5; ++i)
			pentagon[i] = mm.NewVert(Point3(std::cos(2 * pi * i / 5), std::sin(2 * pi * i / 5), 0.f));
		for(int i = 0; i < 6; ++i)
			hexagon[i] = mm.NewVert(Point3(3.f + std::cos(2 * pi * i / 6), std::sin(2 * pi * i / 6), 0.f));
		for(int i = 0; i < 4; ++i)
			quad[i] = mm.NewVert(Point3(6.f + (i == 1 || i == 2), (float)(i >= 2), 0.f));
		mm.NewFace(5, pentagon, 1, 2);
		mm.NewFace(6, hexagon, second_group, 3);
		mm.NewFace(4, quad, 1, 4);
		addChannel(mm, 1, 3);
		bool smoothing = false;
		Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
		EXPECT_EQ(mesh->vert_normals.empty(), second_group == 1);
		ASSERT_EQ(mesh->triangles.size(), 7u);
		ASSERT_EQ(mesh->quads.size(), 1u);
		for(size_t i = 0; i < 7; ++i)
		{
			EXPECT_EQ(mesh->triangles[i].uv_indices[0], 3 * i);
			EXPECT_EQ(mesh->triangles[i].material_index, i < 3 ? 2u : 3u);
		}
		EXPECT_EQ(mesh->quads[0].uv_indices[0], 21u);
		EXPECT_EQ(mesh->quads[0].material_index, 4u);
		const double expected = 2.5 * std::sin(2 * pi / 5) + 3 * std::sin(2 * pi / 6) + 1;
		EXPECT_NEAR(area(*mesh), expected, 1e-5);
		for(const Vec3f& n : mesh->vert_normals)
			EXPECT_NEAR(n.z, 1.f, 1e-6);
		checkMesh(*mesh);
	}
}

// Mapping k comes from channel k + 1, up to the highest usable channel: with channels 1 and 3 and
// a channel 2 of fewer faces than the mesh, there are three mappings and the second is all zero.
// A map face of fewer corners than its face gives (0, 0) for the corners it lacks.
TEST_F(MeshTest, MapChannelsBecomeMappingsByNumber)
{
	MNMesh mm = polyBox({ 1, 1, 1, 1, 1, 1 });
	addChannel(mm, 1, 6);
	addChannel(mm, 2, 5);
	addChannel(mm, 3, 6, 3);
	bool smoothing = false;
	Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
	ASSERT_EQ(mesh->num_uv_mappings, 3u);
	ASSERT_EQ(mesh->uv_pairs.size(), 24u * 3);
	for(size_t corner = 0; corner < 24; ++corner)
	{
		const Veltra::Mesh::Vec2f* pairs = &mesh->uv_pairs[corner * 3];
		EXPECT_GE(pairs[0].x, 1.f) << corner; // channel 1 gives u in 1.25 to 1.75
		EXPECT_LE(pairs[0].x, 2.f) << corner;
		EXPECT_TRUE(pairs[1] == (Veltra::Mesh::Vec2f{ 0.f, 0.f })) << corner;
		if(corner % 4 == 3)
			EXPECT_TRUE(pairs[2] == (Veltra::Mesh::Vec2f{ 0.f, 0.f })) << corner;
		else
			EXPECT_GE(pairs[2].x, 3.f) << corner;
	}
	checkMesh(*mesh);

	// Without channels there are no pairs, and the UV indices still run.
	MNMesh bare = polyBox({ 1, 1, 1, 1, 1, 1 });
	mesh = Scene_Object::convertPolyMesh(scene, bare, smoothing);
	EXPECT_EQ(mesh->num_uv_mappings, 0u);
	EXPECT_TRUE(mesh->uv_pairs.empty());
	EXPECT_EQ(mesh->quads[5].uv_indices[3], 23u);
	checkMesh(*mesh);
}

// A normals record of another face count than the mesh's is not used: no normals, no smoothing.
TEST_F(MeshTest, ANormalsRecordOfAnotherFaceCountIsIgnored)
{
	MNMesh mm = polyBox({ 1, 2, 4, 8, 16, 32 });
	mm.SpecifyNormals();
	mm.GetSpecifiedNormals()->SetNumFaces(5);
	bool smoothing = true;
	Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
	EXPECT_FALSE(smoothing);
	EXPECT_TRUE(mesh->vert_normals.empty());
	EXPECT_EQ(mesh->vert_positions.size(), 8u);
	checkMesh(*mesh);
}

// Positions are scaled to metres, normals are not; a system unit of one inch gives 0.0254.
TEST_F(MeshTest, PositionsAreScaledByTheUnit)
{
	scene.unitScale = 0.0254;
	MNMesh mm = polyBox({ 1, 2, 4, 8, 16, 32 });
	bool smoothing = false;
	Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
	EXPECT_NEAR(area(*mesh), 24.0 * 0.0254 * 0.0254, 1e-9);
	EXPECT_FLOAT_EQ(mesh->aabb[0], -0.0254f);
	EXPECT_FLOAT_EQ(mesh->aabb[5], 0.0254f);
	checkMesh(*mesh);
}

// Faces of no area, a host normal that is zero or not finite and UVs that are not finite still
// give a mesh of finite values: the normal of the face ((0, 0, 1) without area), UV (0, 0).
TEST_F(MeshTest, FaultyHostValuesBecomeFinite)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	MNMesh mm = polyBox({ 1, 2, 4, 8, 16, 32 });
	const int v = mm.NewVert(Point3(5.f, 5.f, 5.f));
	const int degenerate[3] = { v, v, v };
	mm.NewFace(3, degenerate, 64, 6);
	addChannel(mm, 1, 7);
	mm.M(1)->V(0) = UVVert(nan, 0.5f, 0.f);
	// An explicit normal that is NaN on the first face's first corner.
	mm.SpecifyNormals();
	MNNormalSpec* spec = mm.GetSpecifiedNormals();
	spec->SetNumFaces(7);
	spec->SetNumNormals(1);
	spec->Normal(0) = Point3(nan, 0.f, 0.f);
	spec->Face(0).SetDegree(4);
	spec->Face(0).SetNormalID(0, 0);
	spec->Face(0).SetSpecified(0);
	bool smoothing = false;
	Veltra::MeshRef mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
	ASSERT_FALSE(mesh->vert_normals.empty());
	// The first corner's UV vertex (NaN, 0.5) is written as (0, 0).
	EXPECT_TRUE(mesh->uv_pairs[0] == (Veltra::Mesh::Vec2f{ 0.f, 0.f }));
	// The degenerate face's corners face +Z.
	const Vec3f up = mesh->vert_normals[mesh->triangles[0].vertex_indices[0]];
	EXPECT_TRUE(up == (Vec3f{ 0.f, 0.f, 1.f }));
	// The first quad's first corner has the face's own normal (the -Z side).
	const Vec3f n = mesh->vert_normals[mesh->quads[0].vertex_indices[0]];
	EXPECT_NEAR(n.z, -1.f, 1e-6);
	checkMesh(*mesh);

	// The same faults on the triangle road.
	Mesh tri;
	mm.ClearSpecifiedNormals();
	mm.OutToTri(tri);
	Veltra::MeshRef tri_mesh = scene.makeHostMesh(tri);
	ASSERT_FALSE(tri_mesh.isNull());
	checkMesh(*tri_mesh);
}

// One closed box gives the same surface on the polygon road and, triangulated, on the triangle
// road: area, bounds and outward normals agree; the triangle road keeps material ids.
TEST_F(MeshTest, PolygonAndTriangleRoadsAgree)
{
	for(const std::vector<DWORD>& groups : { std::vector<DWORD>{ 1, 1, 1, 1, 1, 1 }, std::vector<DWORD>{ 1, 2, 4, 8, 16, 32 } })
	{
		MNMesh mm = polyBox(groups);
		addChannel(mm, 1, 6);
		Mesh tri;
		mm.OutToTri(tri);
		bool smoothing = false;
		Veltra::MeshRef poly_mesh = Scene_Object::convertPolyMesh(scene, mm, smoothing);
		Veltra::MeshRef tri_mesh = scene.makeHostMesh(tri);
		ASSERT_FALSE(tri_mesh.isNull());
		EXPECT_EQ(tri_mesh->triangles.size(), 12u);
		EXPECT_EQ(tri_mesh->num_uv_mappings, 1u);
		EXPECT_NEAR(area(*poly_mesh), area(*tri_mesh), 1e-5);
		for(int k = 0; k < 6; ++k)
			EXPECT_EQ(poly_mesh->aabb[k], tri_mesh->aabb[k]);
		EXPECT_EQ(poly_mesh->vert_normals.size(), tri_mesh->vert_normals.size());
		for(size_t i = 0; i < tri_mesh->vert_normals.size(); ++i)
			EXPECT_GT(dot(tri_mesh->vert_normals[i], tri_mesh->vert_positions[i]), 0.0);
		for(size_t i = 0; i < 12; ++i)
			EXPECT_EQ(tri_mesh->triangles[i].material_index, i / 2);
		checkMesh(*tri_mesh);
	}
	// A mesh without faces gives no mesh.
	Mesh empty;
	empty.setNumVerts(3);
	EXPECT_TRUE(scene.makeHostMesh(empty).isNull());
}

// Nodes instancing one object share one record and one mesh; the modifiers of the node's stack
// that answer the mesh-options interface each see begin, every model, end, in stack order.
TEST_F(MeshTest, InstancesShareOneRecordAndModifiersSeeItsModels)
{
	ModifierLog log;
	PolyObject* box = new PolyObject();
	box->mm = polyBox({ 1, 1, 1, 1, 1, 1 });
	IDerivedObject* derived = CreateDerivedObject(box);
	derived->AddModifier(new OptionsModifier(log, "top"));
	derived->AddModifier(new Modifier());
	derived->AddModifier(new OptionsModifier(log, "bottom"));
	INode a, b;
	a.SetName("Box01");
	b.SetName("Box02");
	a.SetObjectRef(derived);
	b.SetObjectRef(derived);

	Reference<Scene_Object> record = scene.getSceneObject(&a);
	ASSERT_FALSE(record.isNull());
	EXPECT_EQ(scene.getSceneObject(&b).getPointer(), record.getPointer());
	EXPECT_FALSE(record->isCurrent(scene.time));
	const size_t before = scene.root->getUIDTable().size();
	record->update(scene);
	ASSERT_EQ(record->models.size(), 1u);
	EXPECT_TRUE(record->models[0].followsNodeTransform);
	EXPECT_TRUE(record->models[0].usesNodeMaterial);
	EXPECT_EQ(scene.root->getUIDTable().size(), before + 2); // one model, one mesh
	Veltra::SceneNodeMesh* mesh_node = dynamic_cast<Veltra::SceneNodeMesh*>(record->models[0].model->geometry.getPointer());
	ASSERT_NE(mesh_node, nullptr);
	EXPECT_EQ(mesh_node->name.str(), "Box01_mesh");
	EXPECT_TRUE(mesh_node->normal_smoothing);
	EXPECT_EQ(log.calls, (std::vector<std::string>{ "top begin", "top Box01_model", "top end", "bottom begin", "bottom Box01_model", "bottom end" }));

	// Current once settled; a second update converts nothing again.
	record->markSettled();
	EXPECT_TRUE(record->isCurrent(scene.time));
	record->update(scene);
	EXPECT_EQ(log.calls.size(), 6u);

	// Clearing removes the mesh node from the root and empties the record.
	record->clear(scene);
	EXPECT_TRUE(record->models.empty());
	EXPECT_EQ(scene.root->getUIDTable().size(), before + 1);
	EXPECT_FALSE(record->isCurrent(scene.time));
}

// A camera, an object of no known kind and a node that is gone leave the record empty; the
// triangle road leaves normal smoothing off.
TEST_F(MeshTest, RecordsOfOtherObjects)
{
	INode camera_node;
	camera_node.SetObjectRef(new CameraObject());
	Reference<Scene_Object> record = scene.getSceneObject(&camera_node);
	record->update(scene);
	EXPECT_TRUE(record->models.empty());

	Reference<Scene_Object> gone = new Scene_Object(0);
	gone->update(scene);
	EXPECT_TRUE(gone->models.empty());

	INode tri_node;
	tri_node.SetName("Tri");
	TriObject* tri = new TriObject();
	polyBox({ 1, 2, 4, 8, 16, 32 }).OutToTri(tri->mesh);
	tri_node.SetObjectRef(tri);
	record = scene.getSceneObject(&tri_node);
	record->update(scene);
	ASSERT_EQ(record->models.size(), 1u);
	Veltra::SceneNodeMesh* mesh_node = dynamic_cast<Veltra::SceneNodeMesh*>(record->models[0].model->geometry.getPointer());
	EXPECT_FALSE(mesh_node->normal_smoothing);
	EXPECT_EQ(mesh_node->mesh->vert_normals.size(), 24u);

	// makeNodeMesh converts the same node; without an object it gives null.
	Veltra::MeshRef node_mesh = scene.makeNodeMesh(&tri_node);
	ASSERT_FALSE(node_mesh.isNull());
	EXPECT_TRUE(node_mesh->vert_positions == mesh_node->mesh->vert_positions);
	INode empty_node;
	EXPECT_TRUE(scene.makeNodeMesh(&empty_node).isNull());
	EXPECT_TRUE(scene.makeNodeMesh(nullptr).isNull());
}

// Covering: the shutter-open time, and with motion samples also the close time.
TEST_F(MeshTest, ValidityCoversTheShutter)
{
	Scene_Time time;
	time.reset();
	time.shutterLength = 0.5f;
	time.setFrameTime(320);
	EXPECT_EQ(time.shutterOpen, 320);
	EXPECT_EQ(time.shutterClose, 320 + 80);
	EXPECT_TRUE(time.coveredBy(Interval(320, 320)));
	time.sampleStep = 40;
	EXPECT_FALSE(time.coveredBy(Interval(320, 320)));
	EXPECT_TRUE(time.coveredBy(Interval(0, 400)));
	Interval v(320, 320);
	time.widen(v);
	EXPECT_TRUE(v == Interval(320, 400));
	Interval never;
	time.widen(never);
	EXPECT_TRUE(never == Interval(320, 400));
}

// The renderer's motion-blur parameters, as the time record reads them.
MaxSDK::ParamBlockDesc2 motion_blur_block(0, "Parameters", 0, nullptr, 0,
	50, "use_motion_blur", TYPE_BOOL, 0, 0, p_default, FALSE, p_end,
	51, "motion_blur_samples", TYPE_INT, 0, 0, p_default, 0, p_end,
	52, "use_motion_blur_duration", TYPE_BOOL, 0, 0, p_default, TRUE, p_end,
	53, "motion_blur_duration", TYPE_FLOAT, 0, 0, p_default, 0.5f, p_end,
	54, "motion_blur_offset", TYPE_FLOAT, 0, 0, p_default, -0.25f, p_end,
	p_end);

struct MotionBlurCase
{
	bool on;
	int samples;
	float duration;
	MaxSDK::TimeValue step, offset, length;
	int count;
};

// Motion blur on with a duration gives the sample step and shutter offset in ticks (160 a
// frame); off, or of no duration, gives one instant; one sample or none gives step 0.
TEST_F(MeshTest, TimeRecordReadsTheMotionBlurParameters)
{
	const MotionBlurCase cases[] = {
		{ true, 5, 0.5f, 40, -40, 80, 5 },
		{ true, 1, 0.5f, 0, -40, 80, 1 },
		{ true, 0, 0.5f, 0, -40, 80, 1 },
		{ true, 256 + 3, 1.f, 80, -40, 160, 3 }, // the count is 8-bit
		{ false, 5, 0.5f, 0, 0, 0, 1 },
		{ true, 5, 0.f, 0, 0, 0, 1 },
	};
	IParamBlock2* block = CreateParameterBlock2(&motion_blur_block, nullptr);
	for(const MotionBlurCase& c : cases)
	{
		SCOPED_TRACE(c.samples);
		block->SetValue(50, 0, c.on ? 1 : 0);
		block->SetValue(51, 0, c.samples);
		block->SetValue(53, 0, c.duration);
		Scene_Time time;
		time.reset();
		time.setFrameTime(800);
		time.readRendererSettings(block);
		EXPECT_EQ(time.sampleStep, c.step);
		EXPECT_EQ(time.shutterOffset, c.offset);
		EXPECT_EQ(time.sampleCount, c.on && c.duration > 0 ? c.count : 1);
		EXPECT_EQ(time.shutterOpen, 800 + c.offset);
		EXPECT_EQ(time.shutterClose, 800 + c.offset + c.length);
		// One sample: current at the shutter-open time alone.
		EXPECT_EQ(time.coveredBy(Interval(time.shutterOpen, time.shutterOpen)), c.step == 0);
		time.setFrameTime(1600);
		EXPECT_EQ(time.shutterOpen, 1600 + c.offset);
	}
	block->DeleteThis();
}

// Spheres: every vertex on the radius, 20 * 4^n triangles, the area approaching 4 pi r^2.
TEST_F(MeshTest, SpheresSubdivideTheIcosahedron)
{
	const float radius = 2.f;
	double previous = 0;
	for(int n = 0; n <= 3; ++n)
	{
		Veltra::MeshRef mesh = scene.makeSphereMesh(radius, n);
		const size_t triangles = 20u << (2 * n);
		EXPECT_EQ(mesh->triangles.size(), triangles);
		EXPECT_EQ(mesh->vert_positions.size(), 3 * triangles);
		EXPECT_TRUE(mesh->vert_normals.empty());
		EXPECT_EQ(mesh->num_uv_mappings, 0u);
		for(const Vec3f& p : mesh->vert_positions)
			EXPECT_NEAR(length(p), radius, 1e-5);
		// Outward: the stored order a, c, b of each face.
		for(const Veltra::Triangle& t : mesh->triangles)
		{
			const Vec3f& a = mesh->vert_positions[t.vertex_indices[0]];
			const Vec3f n = cross(sub(mesh->vert_positions[t.vertex_indices[1]], a), sub(mesh->vert_positions[t.vertex_indices[2]], a));
			EXPECT_GT(dot(n, a), 0.0);
		}
		const double a = area(*mesh);
		EXPECT_GT(a, previous);
		EXPECT_LT(a, 4 * M_PI * radius * radius);
		previous = a;
	}
	EXPECT_GT(previous, 0.99 * 4 * M_PI * radius * radius);
}

// Quads span -w/2 to w/2 and -h/2 to h/2 at z = 0, facing +Z, with UVs over the unit square
// counter-clockwise from (0, 0).
TEST_F(MeshTest, QuadsSpanTheirSize)
{
	const std::pair<float, float> sizes[] = { { 2.f, 1.f }, { 1.f, 1.f }, { 0.25f, 4.f } };
	for(const auto& [w, h] : sizes)
	{
		Veltra::MeshRef mesh = scene.makeQuadMesh(w, h);
		ASSERT_EQ(mesh->quads.size(), 1u);
		EXPECT_EQ(mesh->num_uv_mappings, 1u);
		EXPECT_EQ(mesh->aabb[0], -w / 2);
		EXPECT_EQ(mesh->aabb[3], w / 2);
		EXPECT_EQ(mesh->aabb[1], -h / 2);
		EXPECT_EQ(mesh->aabb[4], h / 2);
		EXPECT_EQ(mesh->aabb[2], 0.f);
		EXPECT_EQ(mesh->aabb[5], 0.f);
		const Veltra::Mesh::Vec2f uvs[4] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
		for(int i = 0; i < 4; ++i)
		{
			EXPECT_TRUE(mesh->uv_pairs[mesh->quads[0].uv_indices[i]] == uvs[i]);
			const Vec3f& p = mesh->vert_positions[mesh->quads[0].vertex_indices[i]];
			EXPECT_EQ(p.x, (i == 1 || i == 2) ? w / 2 : -w / 2);
			EXPECT_EQ(p.y, i >= 2 ? h / 2 : -h / 2);
			EXPECT_TRUE(mesh->vert_normals[i] == (Vec3f{ 0, 0, 1 }));
		}
		EXPECT_NEAR(area(*mesh), w * h, 1e-6);
		checkMesh(*mesh);
	}
}

// Mesh models are named after the node (index 0 and below without a number); a new geometry
// for a model takes the old mesh node out of the root.
TEST_F(MeshTest, MeshModelsAreNamedAndReplaceTheirGeometry)
{
	INode node;
	node.SetName("Box01");
	const std::pair<int, const char*> names[] = { { 0, "" }, { -3, "" }, { 7, "_0007" }, { 12345, "_12345" } };
	for(const auto& [index, suffix] : names)
	{
		Veltra::SceneNodeMeshRef mesh_node;
		Veltra::SceneNodeModelRef model;
		scene.makeMeshModel(mesh_node, model, scene.makeQuadMesh(1, 1), &node, index);
		EXPECT_EQ(mesh_node->name.str(), std::string("Box01_mesh") + suffix);
		EXPECT_EQ(model->name.str(), std::string("Box01_model") + suffix);
		EXPECT_EQ(model->geometry.getPointer(), mesh_node.getPointer());
		EXPECT_FALSE(model->rotation.isNull());
	}

	Veltra::SceneNodeMeshRef first, second;
	Veltra::SceneNodeModelRef model;
	scene.makeMeshModel(first, model, scene.makeQuadMesh(1, 1), nullptr, 0);
	Veltra::SceneNodeModel* made = model.getPointer();
	const Veltra::SceneNodeUID first_uid = first->uid;
	EXPECT_EQ(scene.root->getNodeForUID(first_uid), first.getPointer());
	Veltra::SceneNodeMeshRef& answer = scene.makeMeshModel(second, model, scene.makeSphereMesh(1, 0), nullptr, 0);
	EXPECT_EQ(&answer, &second);
	EXPECT_EQ(model.getPointer(), made);
	EXPECT_EQ(model->geometry.getPointer(), second.getPointer());
	EXPECT_EQ(scene.root->getNodeForUID(first_uid), nullptr);
	EXPECT_EQ(scene.root->getNodeForUID(second->uid), second.getPointer());
}
