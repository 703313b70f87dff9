// The plug-in's mesh object: its viewport proxies by display mode and thinning step, in the
// scene's system units; file errors in the host log; picking; the rollout's file box; and the
// export of the file's mesh as one model of the node.

#include "exporters/max/source/objects/VM_Mesh.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/MeshDrawing.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "sdk/Mesh.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/VeltraException.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

// A mesh of v vertices on a parabola (no three of them in a line), t triangles and q quads
// over consecutive vertices, material indices alternating 0 and 1.
Veltra::MeshRef parabolaMesh(int v, int t, int q)
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	mesh->num_uv_mappings = 0;
	mesh->addMaterialUsed("a");
	mesh->addMaterialUsed("b");
	for(int i = 0; i < v; ++i)
		mesh->addVertex({ 0.5f * (float)i - 1.f, 0.01f * (float)(i * i), 0.25f + 0.1f * (float)(i % 3) }, { 0.f, 0.f, 1.f });
	const uint32_t uv[4] = { 0, 0, 0, 0 };
	for(int i = 0; i < t; ++i)
	{
		const uint32_t idx[3] = { (uint32_t)(i % v), (uint32_t)((i + 1) % v), (uint32_t)((i + 2) % v) };
		mesh->addTriangle(idx, uv, (uint32_t)(i % 2));
	}
	for(int i = 0; i < q; ++i)
	{
		const uint32_t idx[4] = { (uint32_t)(i % v), (uint32_t)((i + 1) % v), (uint32_t)((i + 2) % v), (uint32_t)((i + 3) % v) };
		mesh->addQuad(idx, uv, (uint32_t)((i + 1) % 2));
	}
	mesh->validate();
	return mesh;
}

class MeshObjectTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		MaxSDK::state().masterScale = 1.0; // metres as system units
	}

	std::string write(const std::string& name, const Veltra::Mesh& mesh)
	{
		const std::string path = tmp.file(name);
		Veltra::Mesh::writeToFile(Veltra::String(path.c_str()), mesh, false);
		return path;
	}

	// The reader's own message for the file.
	static std::string readerError(const std::string& path)
	{
		Veltra::Mesh mesh;
		try
		{
			Veltra::Mesh::readFromFile(Veltra::String(path.c_str()), mesh);
		}
		catch(Veltra::Exception& e)
		{
			return e.what();
		}
		return std::string();
	}

	TestUtils::TempDir tmp{ "veltramax_mesh" };
};

std::unique_ptr<VM_Mesh> meshObject(const std::string& file, int mode, int step)
{
	std::unique_ptr<VM_Mesh> object(static_cast<VM_Mesh*>(classDescriptor(17)->Create(FALSE)));
	object->pblock->SetValue(mesh_file, 0, file.c_str());
	object->pblock->SetValue(mesh_display_mode, 0, mode);
	object->pblock->SetValue(mesh_degradation_on, 0, step > 1 ? 1 : 0);
	object->pblock->SetValue(mesh_degradation_level, 0, step);
	return object;
}

int roundUp(int n, int step) { return (n + step - 1) / step; }

} // namespace

// For each thinning step and count (multiples of the step and not) in metre, centimetre and
// inch scenes: "Points" holds every step-th vertex, "Mesh" every vertex and every step-th
// triangle and quad (a quad as two faces with the shared diagonal hidden), and "Box" the
// mesh's bounds, all in system units.
TEST_F(MeshObjectTest, ProxiesHoldEveryStepthElementInSystemUnits)
{
	struct Case { int step, v, t, q; };
	const Case cases[] = { { 1, 10, 9, 5 }, { 4, 10, 9, 5 }, { 4, 12, 8, 4 }, { 3, 7, 0, 7 }, { 5, 5, 6, 0 }, { 100, 30, 20, 10 } };
	for(const double scale : { 1.0, 0.01, 0.0254 })
		for(const Case& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "scale " << scale << " step " << c.step << " V " << c.v << " T " << c.t << " Q " << c.q);
			state().masterScale = scale;
			const Veltra::MeshRef sdk = parabolaMesh(c.v, c.t, c.q);
			ASSERT_EQ((int)sdk->triangles.size(), c.t);
			ASSERT_EQ((int)sdk->quads.size(), c.q);
			const std::string path = write("proxy.vlmesh", *sdk);
			const float k = (float)(1.0 / scale);
			auto near = [&](const Point3& p, const Veltra::Mesh::Vec3f& q) {
				const float tol = 1e-5f * k;
				return std::fabs(p.x - q.x * k) <= tol && std::fabs(p.y - q.y * k) <= tol && std::fabs(p.z - q.z * k) <= tol;
			};

			auto points = meshObject(path, MESH_DISPLAY_POINTS, c.step);
			points->Eval(0);
			ASSERT_EQ(points->displayMesh.getNumVerts(), roundUp(c.v, c.step));
			EXPECT_EQ(points->displayMesh.getNumFaces(), 0);
			for(int j = 0; j < points->displayMesh.getNumVerts(); ++j)
				EXPECT_TRUE(near(points->displayMesh.getVert(j), sdk->vert_positions[j * c.step])) << j;

			auto mesh = meshObject(path, MESH_DISPLAY_MESH, c.step);
			mesh->Eval(0);
			const Mesh& shown = mesh->displayMesh;
			ASSERT_EQ(shown.getNumVerts(), c.v);
			ASSERT_EQ(shown.getNumFaces(), roundUp(c.t, c.step) + 2 * roundUp(c.q, c.step));
			int f = 0;
			for(int i = 0; i < c.t; i += c.step, ++f)
			{
				const Veltra::Triangle& tri = sdk->triangles[i];
				for(int corner = 0; corner < 3; ++corner)
				{
					EXPECT_EQ(shown.faces[f].v[corner], tri.vertex_indices[corner]);
					EXPECT_EQ(shown.faces[f].getEdgeVis(corner), 1);
				}
				EXPECT_EQ(shown.faces[f].getMatID(), tri.material_index);
			}
			for(int i = 0; i < c.q; i += c.step, f += 2)
			{
				const uint32_t* v = sdk->quads[i].vertex_indices;
				const Face& first = shown.faces[f];
				const Face& second = shown.faces[f + 1];
				EXPECT_EQ(std::vector<DWORD>(first.v, first.v + 3), (std::vector<DWORD>{ v[0], v[1], v[2] }));
				EXPECT_EQ(std::vector<DWORD>(second.v, second.v + 3), (std::vector<DWORD>{ v[0], v[2], v[3] }));
				// Edges a-b, b-c shown and c-a hidden; a-c hidden, c-d and d-a shown.
				EXPECT_EQ(std::vector<int>({ first.getEdgeVis(0), first.getEdgeVis(1), first.getEdgeVis(2) }), (std::vector<int>{ 1, 1, 0 }));
				EXPECT_EQ(std::vector<int>({ second.getEdgeVis(0), second.getEdgeVis(1), second.getEdgeVis(2) }), (std::vector<int>{ 0, 1, 1 }));
				EXPECT_EQ(first.getMatID(), sdk->quads[i].material_index);
				EXPECT_EQ(second.getMatID(), sdk->quads[i].material_index);
			}
			for(int i = 0; i < c.v; ++i)
				EXPECT_TRUE(near(mesh->displayMesh.getVert(i), sdk->vert_positions[i])) << i;

			auto box = meshObject(path, MESH_DISPLAY_BOX, c.step);
			box->Eval(0);
			Box3 b;
			box->GetLocalBoundBox(0, nullptr, nullptr, b);
			ASSERT_FALSE(b.IsEmpty());
			EXPECT_TRUE(near(b.pmin, { sdk->aabb[0], sdk->aabb[1], sdk->aabb[2] }));
			EXPECT_TRUE(near(b.pmax, { sdk->aabb[3], sdk->aabb[4], sdk->aabb[5] }));
			EXPECT_EQ(box->displayMesh.getNumVerts(), 0);
			// Every mode's box is the same.
			Box3 pb;
			points->GetLocalBoundBox(0, nullptr, nullptr, pb);
			EXPECT_EQ(pb.pmin, b.pmin);
			EXPECT_EQ(pb.pmax, b.pmax);
		}
}

// A missing or unreadable file gives one error entry, shown as a dialog, with the reader's
// own text (a "%s" in it shown as it stands); an empty path gives an empty proxy whose box
// mode draws one type-5 marker and whose points draw nothing.
TEST_F(MeshObjectTest, FileErrorsReachTheLogAndEmptyPathsDrawTheMarker)
{
	const std::string garbage = tmp.file("broken %s %n.vlmesh");
	std::ofstream(garbage) << "not a mesh at all";
	for(const std::string& path : { tmp.file("missing %s.vlmesh"), garbage })
	{
		SCOPED_TRACE(path);
		state().log.clear();
		auto object = meshObject(path, MESH_DISPLAY_MESH, 1);
		object->Eval(0);
		ASSERT_EQ(state().log.size(), 1u);
		EXPECT_EQ(state().log[0].type, SYSLOG_ERROR);
		EXPECT_TRUE(state().log[0].dialogue);
		EXPECT_EQ(state().log[0].title, "Error loading mesh");
		const std::string reader = readerError(path);
		ASSERT_FALSE(reader.empty());
		EXPECT_EQ(state().log[0].text, reader);
		EXPECT_EQ(object->displayMesh.getNumFaces(), 0);
		// Evaluated again with nothing changed, the file is not read again.
		object->Eval(10);
		EXPECT_EQ(state().log.size(), 1u);
	}

	state().log.clear();
	auto empty = meshObject("", MESH_DISPLAY_BOX, 1);
	empty->Eval(0);
	EXPECT_TRUE(state().log.empty());
	Box3 b;
	empty->GetLocalBoundBox(0, nullptr, nullptr, b);
	EXPECT_TRUE(b.IsEmpty());
	INode node;
	GraphicsWindow gw;
	ViewExp vpt;
	vpt.gw = &gw;
	empty->Display(0, &node, &vpt, 0);
	ASSERT_EQ(gw.drawn.size(), 1u);
	EXPECT_TRUE(gw.drawn[0].marker);
	EXPECT_EQ(gw.drawn[0].markerType, 5);
	empty->pblock->SetValue(mesh_display_mode, 0, (int)MESH_DISPLAY_POINTS);
	empty->Eval(0);
	gw.drawn.clear();
	empty->Display(0, &node, &vpt, 0);
	EXPECT_TRUE(gw.drawn.empty());
}

// Any parameter change empties the validity interval: the next evaluation reads the file
// anew (here rewritten with more vertices); an evaluation without a change keeps the proxy.
TEST_F(MeshObjectTest, ParameterChangesRebuildAtTheNextEval)
{
	state().masterScale = 1.0;
	const std::string path = write("changing.vlmesh", *parabolaMesh(10, 4, 2));
	auto object = meshObject(path, MESH_DISPLAY_POINTS, 1);
	object->Eval(0);
	EXPECT_EQ(object->displayMesh.getNumVerts(), 10);
	write("changing.vlmesh", *parabolaMesh(20, 4, 2));
	object->Eval(5);
	EXPECT_EQ(object->displayMesh.getNumVerts(), 10);
	// To "Marker" and back: read again.
	object->pblock->SetValue(mesh_display_mode, 0, (int)MESH_DISPLAY_MARKER);
	object->Eval(5);
	object->pblock->SetValue(mesh_display_mode, 0, (int)MESH_DISPLAY_POINTS);
	object->Eval(5);
	EXPECT_EQ(object->displayMesh.getNumVerts(), 20);
	object->pblock->SetValue(mesh_degradation_level, 0, 4);
	for(const auto& [id, value] : std::vector<std::pair<ParamID, int>>{ { mesh_degradation_on, 1 }, { mesh_normal_smoothing, 0 } })
	{
		write("changing.vlmesh", *parabolaMesh(id == mesh_degradation_on ? 12 : 8, 4, 2));
		object->pblock->SetValue(id, 0, value);
		object->Eval(5);
		EXPECT_EQ(object->displayMesh.getNumVerts(), id == mesh_degradation_on ? 3 : 2) << id; // step 4
	}
	// A clone has its own block and builds its proxy at its first evaluation.
	RemapDir remap;
	std::unique_ptr<VM_Mesh> copy(static_cast<VM_Mesh*>(object->Clone(remap)));
	ASSERT_NE(copy->pblock, nullptr);
	EXPECT_NE(copy->pblock, object->pblock);
	EXPECT_EQ(std::string(copy->pblock->GetStr(mesh_file)), path);
	EXPECT_EQ(copy->displayMesh.getNumVerts(), 0);
	copy->Eval(0);
	EXPECT_EQ(copy->displayMesh.getNumVerts(), 2);
}

// Window selection always hits; point and crossing selection hit only where the proxy is
// drawn: on an edge of the box, not in the middle of its top face nor far away.
TEST_F(MeshObjectTest, SelectionHitsWhereTheProxyIsDrawn)
{
	state().masterScale = 1.0;
	Veltra::MeshRef square = parabolaMesh(0, 0, 0);
	square->addVertex({ 0.f, 0.f, 0.f }, { 0.f, 0.f, 1.f });
	square->addVertex({ 2.f, 0.f, 0.f }, { 0.f, 0.f, 1.f });
	square->addVertex({ 2.f, 2.f, 0.f }, { 0.f, 0.f, 1.f });
	square->addVertex({ 0.f, 2.f, 0.f }, { 0.f, 0.f, 1.f });
	const uint32_t idx[4] = { 0, 1, 2, 3 }, uv[4] = {};
	square->addQuad(idx, uv, 0);
	square->validate();
	const std::string path = write("square.vlmesh", *square);
	INode node;
	node.SetNodeTM(0, translationMatrix(10.f, 0.f, 0.f));
	GraphicsWindow gw;
	ViewExp vpt;
	vpt.gw = &gw;
	for(const int mode : { MESH_DISPLAY_BOX, MESH_DISPLAY_MESH })
	{
		SCOPED_TRACE(mode);
		auto object = meshObject(path, mode, 1);
		object->Eval(0);
		struct Pick { Point3 at; int type, crossing, hit; };
		const Pick picks[] = {
			{ Point3(11.f, 0.f, 0.f), 1, 0, 1 }, // on the edge y = 0
			{ Point3(11.f, 2.f, 0.f), 2, 1, 1 }, // crossing an edge
			{ Point3(11.f, 1.f, 0.f), 1, 0, 0 }, // the diagonal is hidden in the mesh and no edge of the box
			{ Point3(50.f, 50.f, 0.f), 1, 0, 0 },
			{ Point3(50.f, 50.f, 0.f), 2, 1, 0 },
			{ Point3(50.f, 50.f, 0.f), 2, 0, 1 }, // a window
		};
		for(const Pick& p : picks)
		{
			HitRegion region;
			region.at = p.at;
			region.radius = 0.1f;
			EXPECT_EQ(object->HitTest(0, &node, p.type, p.crossing, 0, &region, &vpt), p.hit) << p.at.x << " " << p.at.y << " type " << p.type;
		}
	}
}

// The rollout shows "<none>" until a file is set, then the file; a write through the block
// reaches the file dialog's initial file and the open rollout.
TEST_F(MeshObjectTest, RolloutShowsTheFileOrNone)
{
	auto object = meshObject("", MESH_DISPLAY_BOX, 1);
	object->BeginEditParams(GetCOREInterface(), 0, nullptr);
	ASSERT_NE(object->rollout(), nullptr);
	ASSERT_NE(object->rollout()->control(MESH_FILE_EDIT), nullptr);
	EXPECT_EQ(object->rollout()->control(MESH_FILE_EDIT)->text, "<none>");
	EXPECT_FALSE(object->rollout()->control(MESH_FILE_EDIT)->enabled);
	object->pblock->SetValue(mesh_file, 0, "/meshes/chair.vlmesh");
	EXPECT_EQ(object->rollout()->control(MESH_FILE_EDIT)->text, "/meshes/chair.vlmesh");
	EXPECT_EQ(meshFileAccessor().initialFile, "/meshes/chair.vlmesh");
	object->EndEditParams(GetCOREInterface(), 0, nullptr);
	EXPECT_EQ(object->rollout(), nullptr);
	// One click: every message but abort stops the creation at once.
	Matrix3 tm;
	CreateMouseCallBack* create = object->GetCreateMouseCallBack();
	EXPECT_EQ(create->proc(nullptr, MOUSE_POINT, 0, 0, IPoint2(3, 4), tm), CREATE_STOP);
	EXPECT_EQ(create->proc(nullptr, MOUSE_ABORT, 0, 0, IPoint2(3, 4), tm), CREATE_ABORT);
}

// Exported by the scene walk, the node's model uses the file's mesh with "normal_smoothing" as
// set, the node's material and its transform; an unreadable file exports nothing; each export
// builds its own model and the object holds none afterwards.
TEST_F(MeshObjectTest, ExportMakesOneModelOfTheFile)
{
	state().masterScale = 1.0;
	const Veltra::MeshRef sdk = parabolaMesh(10, 9, 5);
	const std::string path = write("export.vlmesh", *sdk);
	INode root;
	HostMtl red("Red", Color(0.8f, 0.1f, 0.1f));
	INode* node = root.CreateChild("Fixture");
	VM_Mesh* object = static_cast<VM_Mesh*>(classDescriptor(17)->Create(FALSE));
	object->pblock->SetValue(mesh_file, 0, path.c_str());
	object->pblock->SetValue(mesh_normal_smoothing, 0, 0);
	node->SetObjectRef(object);
	node->SetMtl(&red);
	node->SetNodeTM(0, translationMatrix(1.f, 2.f, 3.f));
	INode* broken = root.CreateChild("Broken");
	VM_Mesh* broken_object = static_cast<VM_Mesh*>(classDescriptor(17)->Create(FALSE));
	broken_object->pblock->SetValue(mesh_file, 0, tmp.file("absent.vlmesh").c_str());
	broken->SetObjectRef(broken_object);

	Scene scene;
	scene.begin();
	scene.setExportMode(EXPORT_SCENE_FILE);
	scene.exportScene(&root);
	scene.update();
	std::map<std::string, Veltra::SceneNodeModel*> found;
	for(auto it = scene.getRootNode()->getUIDTable().begin(); it != scene.getRootNode()->getUIDTable().end(); ++it)
		if(it->second->getNodeType() == Veltra::SceneNodeType_Model)
			found[it->second->getName().str()] = static_cast<Veltra::SceneNodeModel*>(it->second.getPointer());
	ASSERT_EQ(found.size(), 1u);
	Veltra::SceneNodeModel* model = found.begin()->second;
	EXPECT_EQ(found.begin()->first, "Fixture"); // the node entry names the model after its node
	ASSERT_FALSE(model->geometry.isNull());
	const Veltra::SceneNodeMesh* mesh_node = static_cast<const Veltra::SceneNodeMesh*>(model->geometry.getPointer());
	EXPECT_FALSE(mesh_node->normal_smoothing);
	EXPECT_EQ(mesh_node->mesh->vert_positions.size(), sdk->vert_positions.size());
	EXPECT_EQ(mesh_node->mesh->triangles.size(), sdk->triangles.size());
	EXPECT_EQ(mesh_node->mesh->quads.size(), sdk->quads.size());
	ASSERT_EQ(model->materials.size(), 1u);
	EXPECT_EQ(model->materials[0].getPointer(), scene.materialMap.at(red.GetHandle()).node.getPointer());
	ASSERT_FALSE(model->keyframes.empty());
	EXPECT_NEAR(model->keyframes[0].pos[0], 1.0, 1e-6);
	EXPECT_NEAR(model->keyframes[0].pos[1], 2.0, 1e-6);
	EXPECT_NEAR(model->keyframes[0].pos[2], 3.0, 1e-6);
	EXPECT_TRUE(object->model.isNull());
	EXPECT_TRUE(broken_object->model.isNull());
	scene.end();

	// Two exports in a row through the object interface: two models, none kept.
	Scene direct;
	direct.begin();
	Veltra::SceneNodeRef first, second;
	object->beginExport(direct, node);
	EXPECT_TRUE(object->getNode(direct, 0, first));
	Veltra::SceneNodeRef untouched;
	EXPECT_FALSE(object->getNode(direct, 1, untouched));
	EXPECT_TRUE(untouched.isNull());
	object->endExport(direct);
	EXPECT_TRUE(object->model.isNull());
	object->pblock->SetValue(mesh_normal_smoothing, 0, 1);
	object->beginExport(direct, node);
	EXPECT_TRUE(object->getNode(direct, 0, second));
	object->endExport(direct);
	ASSERT_FALSE(first.isNull());
	ASSERT_FALSE(second.isNull());
	EXPECT_NE(first.getPointer(), second.getPointer());
	EXPECT_TRUE(static_cast<const Veltra::SceneNodeMesh*>(static_cast<Veltra::SceneNodeModel*>(second.getPointer())->geometry.getPointer())->normal_smoothing);
	Veltra::SceneNodeRef none;
	broken_object->beginExport(direct, broken);
	EXPECT_FALSE(broken_object->getNode(direct, 0, none));
	broken_object->endExport(direct);
	direct.end();
}
