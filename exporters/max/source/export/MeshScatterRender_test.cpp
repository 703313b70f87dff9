// Renders through the console program of the room fixture furnished by a mesh object reading a
// mesh file and by copies the outside scatter module places (its stand-in): the objects show
// where they stand, and the room looks as it does with the same box and copies made as ordinary
// nodes.

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/ScatterProxies.h"
#include "exporters/max/source/objects/VM_Mesh.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Modules.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Objects.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/fakehost/scatter/FakeScatter.h"

#include "sdk/Mesh.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <dlfcn.h>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

constexpr int SIZE = 48;

// An object of the scatter module's class.
class ScatterObject : public GeomObject
{
public:
	Class_ID ClassID() override { return SCATTER_CLASS_ID; }
};

// A cube of half size s centred at c: its node transform and its place for the picture.
struct Cube
{
	Point3 c;
	float s;
	Matrix3 tm() const
	{
		Matrix3 m = translationMatrix(c.x, c.y, c.z);
		for(int i = 0; i < 3; ++i)
		{
			Point3 axis(0.f, 0.f, 0.f);
			axis[i] = s;
			m.SetRow(i, axis);
		}
		return m;
	}
	// The pixels of the face towards the camera, less a pixel all round: inside the cube's
	// outline. The camera at the origin looks along +y with +z up; the half width of its view is
	// half the distance.
	void inner(int& x0, int& x1, int& y0, int& y1) const
	{
		const float d = 0.5f * (c.y - s), half = 0.5f * SIZE;
		x0 = (int)std::ceil(half * (1.f + (c.x - s) / d)) + 1;
		x1 = (int)std::floor(half * (1.f + (c.x + s) / d)) - 1;
		y0 = (int)std::ceil(half * (1.f - (c.z + s) / d)) + 1;
		y1 = (int)std::floor(half * (1.f - (c.z - s) / d)) - 1;
	}
};

// The box of the fixture (TriObject of makeBox: +-1, six quads) as a mesh file's mesh of quads.
Veltra::MeshRef boxMesh()
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	mesh->num_uv_mappings = 0;
	mesh->addMaterialUsed("box");
	for(int i = 0; i < 8; ++i)
		mesh->addVertex({ (i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f }, { 0.f, 0.f, 1.f });
	const uint32_t quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	const uint32_t uv[4] = { 0, 0, 0, 0 };
	for(const auto& q : quads)
		mesh->addQuad(q, uv, 0);
	mesh->validate();
	return mesh;
}

class MeshScatterRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
		state().masterScale = room->masterScale;
		ASSERT_TRUE(hostModules().load(std::string(VELTRA_BIN_DIR) + "/fakescatter/MultiScatter.so"));
		setRecords = reinterpret_cast<void (*)(const FakeScatterRecord*, int)>(::dlsym(hostModules()[0].GetHandle(), "fakeScatterSetRecords"));
		ASSERT_NE(setRecords, nullptr);
	}
	void TearDown() override
	{
		room.reset();
		hostModules().clear();
	}

	TestUtils::TempDir tmp{ "veltramax_mesh_scatter_render" };
	std::unique_ptr<HostScene> room;
	void (*setRecords)(const FakeScatterRecord*, int) = nullptr;
};

} // namespace

// A mesh object of a box's mesh file and three scatter copies of a box (one under a node with a
// material, two of the proxies' colour): each shows inside its outline, and the picture matches
// the room with the box and the copies made as ordinary nodes.
TEST_F(MeshScatterRenderTest, MeshObjectAndScatterCopiesMatchOrdinaryNodes)
{
	Mtl* red = room->material("Red");
	Mtl* green = room->material("Green");
	ASSERT_TRUE(red && green);
	const ConsolePicture empty = renderHostScene(room->root, tmp, "empty", SIZE);

	const Cube fixture{ Point3(-0.8f, 3.2f, -0.5f), 0.35f };
	const Cube copies[3] = { { Point3(0.7f, 3.f, 0.6f), 0.25f }, { Point3(0.9f, 3.5f, -0.8f), 0.25f }, { Point3(0.1f, 3.8f, 0.3f), 0.25f } };
	// Blue: dark in two channels where the white walls behind are not.
	const float colour[3] = { 0.2f, 0.2f, 1.f };
	const DWORD packed = 51 | (51 << 8) | (255 << 16); // the colour's components x 255, rounded

	const std::string file = tmp.file("box.vlmesh");
	Veltra::Mesh::writeToFile(Veltra::String(file.c_str()), *boxMesh(), false);
	INode* mesh_node = room->root.CreateChild("MeshFixture");
	VM_Mesh* mesh_object = static_cast<VM_Mesh*>(classDescriptor(17)->Create(FALSE));
	mesh_object->pblock->SetValue(mesh_file, 0, file.c_str());
	mesh_object->pblock->SetValue(mesh_normal_smoothing, 0, 0);
	mesh_node->SetObjectRef(mesh_object);
	mesh_node->SetMtl(red);
	mesh_node->SetNodeTM(0, fixture.tm());

	// The copies' source and the proxies' nodes are hidden: only the copies render.
	TriObject* box = makeBox();
	INode* source = room->root.CreateChild("BoxSource");
	source->SetObjectRef(box);
	source->Hide(TRUE);
	INode* leaf = room->root.CreateChild("Leaf");
	leaf->SetMtl(green);
	leaf->Hide(TRUE);
	INode* pebble = room->root.CreateChild("Pebble");
	pebble->Hide(TRUE);
	INode* scatter = room->root.CreateChild("Scatter");
	scatter->SetObjectRef(new ScatterObject());
	FakeScatterRecord records[3];
	for(int i = 0; i < 3; ++i)
	{
		const Matrix3 m = copies[i].tm();
		for(int r = 0; r < 4; ++r)
			for(int k = 0; k < 3; ++k)
				records[i].tm[r * 3 + k] = m.GetRow(r)[k];
		records[i].node = i == 0 ? static_cast<void*>(leaf) : static_cast<void*>(pebble);
		records[i].object = static_cast<Object*>(box);
		std::copy(colour, colour + 3, records[i].colour);
	}
	setRecords(records, 3);
	const ConsolePicture furnished = renderHostScene(room->root, tmp, "furnished", SIZE);
	ASSERT_FALSE(empty.empty());
	ASSERT_FALSE(furnished.empty());

	// Each object shows inside its outline.
	for(const Cube* cube : { &fixture, &copies[0], &copies[1], &copies[2] })
	{
		int x0, x1, y0, y1;
		cube->inner(x0, x1, y0, y1);
		ASSERT_TRUE(x0 < x1 && y0 < y1 && x0 >= 0 && y0 >= 0 && x1 <= SIZE && y1 <= SIZE) << x0 << " " << x1 << " " << y0 << " " << y1;
		double difference = 0;
		for(int c = 0; c < 3; ++c)
			difference += std::fabs(furnished.mean(x0, x1, y0, y1, c) - empty.mean(x0, x1, y0, y1, c));
		EXPECT_GT(difference, 0.15) << "the cube at " << cube->c.x << " " << cube->c.y << " " << cube->c.z;
	}

	// The same box and copies as ordinary nodes (the module, bound, lists nothing now).
	delete mesh_node;
	delete scatter;
	setRecords(nullptr, 0);
	INode* ordinary_box = room->root.CreateChild("OrdinaryBox");
	ordinary_box->SetObjectRef(box);
	ordinary_box->SetMtl(red);
	ordinary_box->SetNodeTM(0, fixture.tm());
	for(int i = 0; i < 3; ++i)
	{
		INode* n = room->root.CreateChild("Copy");
		n->SetObjectRef(box);
		n->SetNodeTM(0, copies[i].tm());
		if(i == 0)
			n->SetMtl(green);
		else
			n->SetWireColor(packed);
	}
	const ConsolePicture ordinary = renderHostScene(room->root, tmp, "ordinary", SIZE);
	ASSERT_FALSE(ordinary.empty());
	expectCellsWithinNoise(furnished.cellMeans(6), ordinary.cellMeans(6));
}
