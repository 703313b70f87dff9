// Renders through the console program of scenes exported from the room fixture: walls in the
// host's standard material against the plain materials of the same colours, and a room
// furnished by an instancing object against the same copies made as ordinary nodes.

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Instancer.h"
#include "exporters/max/fakehost/StandardMaterial.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

constexpr int SIZE = 32;

class TestStdMat : public StdMat2
{
public:
	void MaybeAutoDelete() override {}
};

class RoomRenderTest : public testing::Test
{
protected:
	void SetUp() override { preparePluginEnvironment(tmp); }

	// The mean colours of the room's picture over a 4 x 4 grid.
	CellMeans render(INode& root, const std::string& name) { return renderHostScene(root, tmp, name, SIZE).cellMeans(4); }

	TestUtils::TempDir tmp{ "veltramax_room_render" };
};

} // namespace

// Walls in standard materials of the room's colours with specular level 0 render as the plain
// materials do.
TEST_F(RoomRenderTest, StandardMaterialWallsMatchPlainOnes)
{
	std::unique_ptr<HostScene> room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
	state().masterScale = room->masterScale;
	const auto plain = render(room->root, "plain");
	// The walls' colours differ left to right.
	EXPECT_GT(plain[4][0], 1.5 * plain[4][1]);
	EXPECT_GT(plain[7][1], 1.5 * plain[7][0]);

	Shader shader;
	shader.glossiness = 0.3f;
	shader.specularLevel = 0.f;
	std::vector<std::unique_ptr<TestStdMat>> standard;
	for(const char* name : { "Left", "Right", "Floor", "Ceiling", "Back", "Front" })
	{
		INode* wall = room->find(name);
		ASSERT_NE(wall, nullptr) << name;
		standard.push_back(std::make_unique<TestStdMat>());
		standard.back()->SetName(wall->GetMtl()->GetName());
		standard.back()->diffuse = wall->GetMtl()->GetDiffuse(0, FALSE);
		standard.back()->shader = &shader;
		wall->SetMtl(standard.back().get());
	}
	expectCellsWithinNoise(render(room->root, "standard"), plain);
	for(const char* name : { "Left", "Right", "Floor", "Ceiling", "Back", "Front" })
		room->find(name)->SetMtl(nullptr);
}

// A room furnished by an instancer shows its copies where the instancer put them, as the same
// copies made as ordinary nodes do.
TEST_F(RoomRenderTest, InstancedFurnitureMatchesOrdinaryNodes)
{
	std::unique_ptr<HostScene> room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
	state().masterScale = room->masterScale;
	Mtl* red = room->material("Red");
	Mtl* green = room->material("Green");
	ASSERT_TRUE(red && green);
	// A small box source in a corner out of view, copied twice into the picture.
	INode* source = room->root.CreateChild("BoxSource");
	TriObject* box = makeBox();
	source->SetObjectRef(box);
	source->SetMtl(green);
	source->SetNodeTM(0, translationMatrix(0.f, -0.5f, -1.5f));
	Matrix3 scale;
	scale.SetScale(Point3(0.4f, 0.4f, 0.4f));
	const Matrix3 copies[2] = { scale * translationMatrix(-1.f, 3.f, -0.5f), scale * translationMatrix(1.f, 3.f, 0.5f) };
	Mtl* materials[2] = { red, nullptr };

	INode* instancer_node = room->root.CreateChild("Instancer");
	InstancerObject* instancer = new InstancerObject();
	instancer_node->SetObjectRef(instancer);
	instancer_node->SetNodeTM(0, translationMatrix(0.f, 0.5f, 0.f));
	for(int i = 0; i < 2; ++i)
		instancer->copies.push_back({ copies[i], source, materials[i] });
	const auto instanced = render(room->root, "instanced");
	delete instancer_node;

	for(int i = 0; i < 2; ++i)
	{
		INode* n = room->root.CreateChild("Copy");
		n->SetObjectRef(box);
		n->SetNodeTM(0, copies[i] * translationMatrix(0.f, 0.5f, 0.f));
		if(materials[i])
			n->SetMtl(materials[i]);
		else
			n->SetWireColor(0xCCCCCC);
	}
	const auto ordinary = render(room->root, "ordinary");
	expectCellsWithinNoise(instanced, ordinary);

	// The copies are in the picture: without them the regions they cover differ.
	for(int i = room->root.NumberOfChildren() - 1; i >= 0; --i)
		if(std::string(room->root.GetChildNode(i)->GetName()) == "Copy")
		{
			delete room->root.GetChildNode(i);
		}
	const auto empty = render(room->root, "empty");
	double difference = 0;
	for(int r = 0; r < 16; ++r)
		for(int c = 0; c < 3; ++c)
			difference += std::abs(empty[r][c] - instanced[r][c]);
	EXPECT_GT(difference, 0.2);
}
