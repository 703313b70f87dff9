// Composite materials in renders by the console program: the room fixture's back wall in a
// blend of a red and a green general material renders between the two (at amount 0 and 1 as
// the first and the second within noise), a coating over the red material keeps it red, and a
// double-sided sheet shows the material of the side the camera sees.

#include "exporters/max/source/materials/VM_Blend.h"
#include "exporters/max/source/materials/VM_Coating.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

using namespace VeltraMax;
using namespace MaxSDK;
using namespace VeltraMax::MaterialTesting;

namespace
{

class CompositeRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		room = loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
		state().masterScale = room->masterScale;
		back = room->find("Back");
		ASSERT_NE(back, nullptr);
		red = diffuse("Red wall", Color(0.8f, 0.05f, 0.05f));
		green = diffuse("Green wall", Color(0.05f, 0.8f, 0.05f));
	}
	void TearDown() override
	{
		if(back)
			back->SetMtl(nullptr);
	}

	template <class T> T* make(int index, const char* name)
	{
		T* m = keeper.keep(static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))));
		m->SetName(name);
		return m;
	}
	VM_Material* diffuse(const char* name, const Color& albedo)
	{
		VM_Material* m = make<VM_Material>(3, name);
		m->pblock->SetValue(mtl_diff_albedo, 0, albedo);
		return m;
	}

	// The mean colour of the back wall's middle: its picture spans columns and rows 9.6 to 22.4
	// of 32 (2 m either side at 5 m, in a field of view of 90 degrees).
	std::array<double, 3> backWall(Mtl* material, const std::string& name)
	{
		back->SetMtl(material);
		const ConsolePicture picture = renderHostScene(room->root, tmp, name, 32);
		std::array<double, 3> mean{};
		if(!picture.empty())
			for(int c = 0; c < 3; ++c)
				mean[c] = picture.mean(10, 22, 10, 22, c);
		return mean;
	}

	static void expectWithinNoise(const std::array<double, 3>& a, const std::array<double, 3>& b) { expectCellsWithinNoise({ a }, { b }); }

	TestUtils::TempDir tmp{ "veltramax_composite_render" };
	std::unique_ptr<HostScene> room;
	Keeper keeper;
	INode* back = nullptr;
	VM_Material* red = nullptr;
	VM_Material* green = nullptr;
};

} // namespace

TEST_F(CompositeRenderTest, BlendRendersBetweenItsMaterials)
{
	const auto r = backWall(red, "red");
	const auto g = backWall(green, "green");
	ASSERT_GT(r[0], 2 * r[1]) << "the red wall is red";
	ASSERT_GT(g[1], 2 * g[0]) << "the green wall is green";

	VM_Blend* blend = make<VM_Blend>(1, "Blend");
	blend->SetSubMtl(0, red);
	blend->SetSubMtl(1, green);
	blend->pblock->SetValue(blend_amount, 0, 0.5f);
	const auto half = backWall(blend, "half");
	// Between the two pictures, channel by channel, and red and green alike.
	for(int c = 0; c < 2; ++c)
	{
		EXPECT_GT(half[c], std::min(r[c], g[c])) << c;
		EXPECT_LT(half[c], std::max(r[c], g[c])) << c;
	}
	EXPECT_NEAR(half[0], half[1], 0.2 * std::max(half[0], half[1])) << half[0] << " " << half[1];

	blend->pblock->SetValue(blend_amount, 0, 0.f);
	expectWithinNoise(backWall(blend, "first"), r);
	blend->pblock->SetValue(blend_amount, 0, 1.f);
	expectWithinNoise(backWall(blend, "second"), g);
}

TEST_F(CompositeRenderTest, CoatingKeepsTheSubstrateRed)
{
	VM_Coating* coating = make<VM_Coating>(2, "Coating");
	coating->SetSubMtl(0, red);
	const auto coated = backWall(coating, "coated");
	EXPECT_GT(coated[0], 1.5 * coated[1]) << coated[0] << " " << coated[1];
	EXPECT_GT(coated[0], 1.5 * coated[2]) << coated[0] << " " << coated[2];
}

// The back wall faces the camera: a double-sided sheet shows its front material, and with the
// sides exchanged its back one.
TEST_F(CompositeRenderTest, DoubleSidedFacesDifferBySide)
{
	VM_DoubleSided* sheet = make<VM_DoubleSided>(5, "Sheet");
	sheet->SetSubMtl(0, red);
	sheet->SetSubMtl(1, green);
	const auto front_red = backWall(sheet, "front_red");
	sheet->SetSubMtl(0, green);
	sheet->SetSubMtl(1, red);
	const auto front_green = backWall(sheet, "front_green");
	EXPECT_GT(front_red[0], 2 * front_red[1]) << front_red[0] << " " << front_red[1];
	EXPECT_GT(front_green[1], 2 * front_green[0]) << front_green[0] << " " << front_green[1];
}
