// The general material: its export over every definition (SDK classes and fields, read back by
// the parser), the medium of the transparent models, emission, the map slots, the fallbacks
// through the material entry; the editor dialog's rollouts, the complex-IOR list and the
// albedo views through saving and loading; viewport colours and the viewport texture.

#include "exporters/max/source/materials/VM_Material.h"

#include "exporters/max/fakehost/Materials.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/renderer/VM_LogWindow.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>

using namespace VeltraMax;
using namespace MaxSDK;
using namespace VeltraMax::MaterialTesting;

namespace
{

// Each test gets an empty scene with its fallback material in place and builds materials into it
// through make and built. The members are destroyed in reverse order, so the materials in owned go
// before the maps their parameter blocks point to, and those before the scene. Keep owned declared
// after the maps.
class MaterialTest : public testing::Test
{
protected:
	void SetUp() override
	{
		// The host state and the log window outlive a single test, so both are put back before the
		// scene is filled.
		state().reset();
		VM_LogWindow::close();
		scene.root = new Veltra::SceneNodeRoot();
		scene.gamma = 1.0;
		// The scene needs its shared fallback node before any export, and giving it a name lets a
		// test check that a failed material did not take it over.
		scene.invalidMaterial = new Veltra::SceneNodeMaterial();
		scene.invalidMaterial->setName("Invalid_Material");
		scene.root->addNode(scene.invalidMaterial);
	}

	VM_Material* make(const char* name)
	{
		// Creation goes through the class descriptor, as the host does it, so the parameter block
		// is set up with its defaults. Descriptor 3 is the one that makes VM_Material, which is
		// what allows the static_cast.
		VM_Material* m = static_cast<VM_Material*>(classDescriptor(3)->Create(FALSE));
		m->SetName(name);
		owned.emplace_back(m);
		return m;
	}
	// A node of the root filled by the material, and whether the build succeeded.
	Veltra::SceneNodeMaterialRef build(VM_Material* m, bool& ok)
	{
		// A new node is made at each call and handed straight to buildMaterial. This skips the
		// scene's material entry, so a test sees the bare result of the build and not the fallback
		// put in its place.
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		scene.root->addNode(node);
		ok = m->buildMaterial(node, scene);
		return node;
	}
	Veltra::SceneNodeMaterialRef built(VM_Material* m)
	{
		bool ok = false;
		Veltra::SceneNodeMaterialRef node = build(m, ok);
		// EXPECT is used because the ASSERT macros return without a value and cannot stand in a
		// function that returns a node. The material's name in the message tells which build
		// failed.
		EXPECT_TRUE(ok) << m->GetName().str();
		return node;
	}

	Scene scene;
	// The first two maps export normally. The one made with false makes the parameter builders
	// fail, which is how the tests reach the error returns.
	TestMap map, second, refusing{ false };
	std::vector<std::unique_ptr<VM_Material>> owned;
	TestUtils::TempDir tmp{ "veltramax_material" };
};

} // namespace

// A new material holds the documented defaults, and refl_diffuse and fastsss_albedo read
// diff_albedo.
TEST_F(MaterialTest, NewMaterialsHoldTheDefaults)
{
	VM_Material* m = make("Default");
	IParamBlock2* pb = m->getParamBlock();
	ASSERT_NE(pb, nullptr);
	EXPECT_EQ(pb->GetInt(mtl_definition), 0);
	EXPECT_EQ(pb->GetColor(mtl_diff_albedo), Color(0.7f, 0.7f, 0.7f));
	EXPECT_EQ(pb->GetColor(mtl_refl_diffuse), Color(0.7f, 0.7f, 0.7f));
	EXPECT_EQ(pb->GetColor(mtl_fastsss_albedo), Color(0.7f, 0.7f, 0.7f));
	EXPECT_FLOAT_EQ(pb->GetFloat(mtl_refl_ior), 1.6f);
	EXPECT_EQ(pb->GetInt(mtl_refr_precedence), 16);
	EXPECT_FLOAT_EQ(pb->GetFloat(mtl_emission_exposure), 25.f);
	// Each slot uses three parameter ids: the map itself at the slot number, then its switch and
	// its amount at fixed offsets from it. Bump is the one slot whose amount starts at 30 instead
	// of 100.
	for(int slot = 0; slot < MATERIAL_MAP_SLOTS; ++slot)
	{
		EXPECT_EQ(pb->GetInt((ParamID)(slot + MAP_ON_OFFSET)), 1) << slot;
		EXPECT_FLOAT_EQ(pb->GetFloat((ParamID)(slot + MAP_AMOUNT_OFFSET)), slot == map_bump ? 30.f : 100.f) << slot;
	}
	// The block's declaration order: definition first, the map trios last, absorption layer's amount the end.
	const auto& params = pb->GetDesc()->params;
	EXPECT_EQ(params.front().id, mtl_definition);
	EXPECT_EQ(params.back().id, map_absorption_layer + MAP_AMOUNT_OFFSET);
	// There are 32 plain parameters plus a map, a switch and an amount per slot. With 14 slots
	// that is 32 + 42 = 74, so adding a parameter means changing this count.
	EXPECT_EQ(params.size(), 32u + 3u * MATERIAL_MAP_SLOTS);

	const Veltra::SceneNodeMaterialRef node = built(m);
	// The exact class matters: a sigma default above 0 would have produced Oren-Nayar and made
	// this cast null.
	const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
	ASSERT_NE(diffuse, nullptr);
	expectRGB(rgbOf(diffuse->albedo), 0.7, 0.7, 0.7);
	EXPECT_FALSE(diffuse->random_triangle_colours);
	// Emission is off and no geometry map is set, so finishMaterial must leave all five of these
	// null instead of writing zero constants.
	EXPECT_TRUE(diffuse->emission.isNull());
	EXPECT_TRUE(diffuse->base_emission.isNull());
	EXPECT_TRUE(diffuse->bump.isNull());
	EXPECT_TRUE(diffuse->normal_map.isNull());
	EXPECT_TRUE(diffuse->displacement.isNull());
	EXPECT_EQ(diffuse->mask_name.str(), "");
	EXPECT_FALSE(m->isEmitter());
}

// Every definition with defaults and with changed values, maps on and off: the node holds the
// right SDK class and fields, and the scene written and parsed back holds the same kinds.
TEST_F(MaterialTest, ExportTableOverTheDefinitions)
{
	const std::string measured = tmp.file("metal.brdf");
	// buildMaterial only asks whether the path is a regular file, so the text written here need
	// not be real measured data.
	std::ofstream(measured) << "measured";
	// One row per variant. The check runs twice, on the material just built and on the one parsed
	// back from the file, so it may test only what the scene file keeps. A null check means that
	// the class name is enough.
	struct Case
	{
		const char* name;
		std::function<void(IParamBlock2&)> set;
		const char* typeName; // element name of the SDK material
		std::function<void(const Veltra::Material&)> check;
	};
	const Case cases[] = {
		{ "Diffuse", [](IParamBlock2& pb) { pb.SetValue(mtl_diff_albedo, 0, Color(0.2f, 0.4f, 0.6f)); }, "diffuse",
			[](const Veltra::Material& m) { expectRGB(rgbOf(static_cast<const Veltra::DiffuseMaterial&>(m).albedo), 0.2, 0.4, 0.6); } },
		{ "AlbedoMap", [&](IParamBlock2& pb) { pb.SetValue(map_diff_albedo, 0, &map); }, "diffuse",
			[](const Veltra::Material& m) { EXPECT_TRUE(isTexture(static_cast<const Veltra::DiffuseMaterial&>(m).albedo)); } },
		{ "AlbedoMapOff",
			[&](IParamBlock2& pb) {
				// The map stays in its slot and only the switch goes off, so getMapIfOn must hide
				// it and the default colour of 0.7 must come through.
				pb.SetValue(map_diff_albedo, 0, &map);
				pb.SetValue(map_diff_albedo + MAP_ON_OFFSET, 0, 0);
			},
			"diffuse", [](const Veltra::Material& m) { expectRGB(rgbOf(static_cast<const Veltra::DiffuseMaterial&>(m).albedo), 0.7, 0.7, 0.7); } },
		{ "OrenNayar", [](IParamBlock2& pb) { pb.SetValue(mtl_diff_sigma, 0, 0.1f); }, "oren_nayar",
			[](const Veltra::Material& m) { EXPECT_NEAR(constantOf(static_cast<const Veltra::OrenNayarMaterial&>(m).sigma), 0.1, 1e-6); } },
		{ "SigmaMap", [&](IParamBlock2& pb) { pb.SetValue(map_diff_sigma, 0, &map); }, "oren_nayar",
			[](const Veltra::Material& m) { EXPECT_TRUE(isTexture(static_cast<const Veltra::OrenNayarMaterial&>(m).sigma)); } },
		{ "SigmaMapOff",
			[&](IParamBlock2& pb) {
				pb.SetValue(map_diff_sigma, 0, &map);
				// With the map hidden and sigma at its default, neither condition for Oren-Nayar
				// holds and the plain diffuse class comes back.
				pb.SetValue(map_diff_sigma + MAP_ON_OFFSET, 0, 0);
			},
			"diffuse", nullptr },
		{ "Transmitter", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, 1); }, "diffuse_transmitter",
			[](const Veltra::Material& m) { expectRGB(rgbOf(static_cast<const Veltra::DiffuseTransmitter&>(m).albedo), 0.7, 0.7, 0.7); } },
		{ "Phong",
			[](IParamBlock2& pb) {
				// refl_use_diffuse is left at its default, which sends the colour to
				// diffuse_albedo and leaves specular_reflectivity null. PhongSpecular below turns
				// it off and expects the reverse.
				pb.SetValue(mtl_definition, 0, 2);
				pb.SetValue(mtl_refl_diffuse, 0, Color(0.1f, 0.2f, 0.3f));
				pb.SetValue(mtl_refl_exponent, 0, 0.25f);
				pb.SetValue(mtl_refl_fresnel_scale, 0, 2.f);
				pb.SetValue(mtl_refl_ior, 0, 2.5f);
			},
			"phong",
			[](const Veltra::Material& m) {
				const auto& p = static_cast<const Veltra::PhongMaterial&>(m);
				expectRGB(rgbOf(p.diffuse_albedo), 0.1, 0.2, 0.3);
				EXPECT_TRUE(p.specular_reflectivity.isNull());
				EXPECT_NEAR(constantOf(p.roughness), 0.25, 1e-6);
				EXPECT_NEAR(constantOf(p.fresnel_scale), 2.0, 1e-6);
				EXPECT_NEAR(p.ior, 2.5, 1e-6);
				EXPECT_EQ(p.nk_data.str(), "");
			} },
		{ "PhongSpecular",
			[&](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 2);
				pb.SetValue(mtl_refl_use_diffuse, 0, 0);
				pb.SetValue(map_roughness, 0, &map);
			},
			"phong",
			[](const Veltra::Material& m) {
				const auto& p = static_cast<const Veltra::PhongMaterial&>(m);
				EXPECT_TRUE(p.diffuse_albedo.isNull());
				expectRGB(rgbOf(p.specular_reflectivity), 0.7, 0.7, 0.7);
				EXPECT_TRUE(isTexture(p.roughness));
			} },
		{ "PhongMetal",
			[](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 2);
				// The name is one the nkdata folder holds, so the file is used and the colour is
				// written to neither albedo parameter.
				pb.SetValue(mtl_refl_complex_ior, 0, "gold");
			},
			"phong",
			[](const Veltra::Material& m) {
				const auto& p = static_cast<const Veltra::PhongMaterial&>(m);
				EXPECT_EQ(p.nk_data.str(), "nkdata/gold.nk");
				EXPECT_TRUE(p.diffuse_albedo.isNull());
				EXPECT_TRUE(p.specular_reflectivity.isNull());
			} },
		{ "Glossy", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, 3); }, "glossy_transparent",
			[](const Veltra::Material& m) {
				const auto& g = static_cast<const Veltra::GlossyTransparent&>(m);
				// The default roughness of 0.3 is above 0, which is what selects the glossy class
				// here.
				EXPECT_NEAR(constantOf(g.roughness), 0.3, 1e-6);
				EXPECT_TRUE(g.absorption_layer_transmittance.isNull());
				EXPECT_TRUE(hasMedium(g));
			} },
		{ "GlossySmooth",
			[&](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 3);
				// Roughness 0 without a roughness map turns definition 3 into the specular class.
				// The layer map is there to show that this branch exports it too.
				pb.SetValue(mtl_roughness, 0, 0.f);
				pb.SetValue(map_absorption_layer, 0, &map);
			},
			"specular",
			[](const Veltra::Material& m) {
				const auto& s = static_cast<const Veltra::SpecularMaterial&>(m);
				EXPECT_TRUE(s.transparent);
				EXPECT_TRUE(isTexture(s.absorption_layer_transmittance));
				EXPECT_TRUE(hasMedium(s));
			} },
		{ "GlossyRoughMap",
			[&](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 3);
				// The constant is 0 again, but the map alone must keep the glossy class.
				pb.SetValue(mtl_roughness, 0, 0.f);
				pb.SetValue(map_roughness, 0, &map);
			},
			"glossy_transparent", [](const Veltra::Material& m) { EXPECT_TRUE(isTexture(static_cast<const Veltra::GlossyTransparent&>(m).roughness)); } },
		{ "Specular",
			[](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 4);
				pb.SetValue(mtl_arch_glass, 0, 1);
			},
			"specular",
			[](const Veltra::Material& m) {
				const auto& s = static_cast<const Veltra::SpecularMaterial&>(m);
				EXPECT_TRUE(s.arch_glass);
				EXPECT_FALSE(s.single_face);
				EXPECT_TRUE(s.absorption_layer_transmittance.isNull());
			} },
		{ "FastSSS",
			[](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 5);
				pb.SetValue(mtl_fastsss_albedo, 0, Color(0.3f, 0.5f, 0.9f));
				pb.SetValue(mtl_fastsss_fresnel_scale, 0, 0.5f);
			},
			"fast_sss",
			[](const Veltra::Material& m) {
				const auto& f = static_cast<const Veltra::FastSSSMaterial&>(m);
				expectRGB(rgbOf(f.albedo), 0.3, 0.5, 0.9);
				EXPECT_NEAR(constantOf(f.fresnel_scale), 0.5, 1e-6);
				// The roughness of 0.3 comes from mtl_roughness, the parameter that the glossy
				// definition also reads.
				EXPECT_NEAR(constantOf(f.roughness), 0.3, 1e-6);
				EXPECT_TRUE(hasMedium(f));
			} },
		{ "Measured",
			[&](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 6);
				pb.SetValue(mtl_measured_filename, 0, measured.c_str());
			},
			"measured", [&](const Veltra::Material& m) { EXPECT_EQ(static_cast<const Veltra::MeasuredMaterial&>(m).path.str(), measured); } },
		{ "Null", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, 7); }, "null_material", nullptr },
	};
	std::map<std::string, std::string> expected;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_Material* m = make(c.name);
		c.set(*m->getParamBlock());
		const Veltra::SceneNodeMaterialRef node = built(m);
		// build leaves its nodes unnamed, so the name is set here. It is the key by which the node
		// is found again after parsing.
		node->setName(c.name);
		ASSERT_FALSE(node->material.isNull());
		EXPECT_EQ(node->material->getTypeName().str(), c.typeName);
		if(c.check)
			c.check(*node->material);
		expected[c.name] = c.typeName;
	}
	const std::string path = tmp.file("materials.vls");
	scene.root->writeToXMLFile(path, false, nullptr);
	Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), path);
	ASSERT_FALSE(back.isNull());
	std::map<std::string, std::string> read;
	// The table holds every kind of node, so the cast picks out the material nodes and the name
	// filter drops those that are not in the table of cases, such as Invalid_Material.
	for(const auto& entry : back->getUIDTable())
		if(auto* node = dynamic_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer()); node && expected.count(node->getName().str()))
		{
			read[node->getName().str()] = node->material->getTypeName().str();
			// The fields read back are those exported.
			for(const Case& c : cases)
				if(c.check && node->getName().str() == c.name && node->material->getTypeName().str() == c.typeName)
				{
					SCOPED_TRACE(std::string("read back: ") + c.name);
					c.check(*node->material);
				}
		}
	// Comparing whole maps also catches a material that was lost on the way, which the loop above
	// would pass over in silence.
	EXPECT_EQ(read, expected);
	// One medium per transparent material, under the material's name.
	int media = 0;
	for(const auto& entry : back->getUIDTable())
		if(auto* node = dynamic_cast<Veltra::SceneNodeMedium*>(entry.second.getPointer()))
		{
			++media;
			const std::string name = node->getName().str();
			// "_Medium" has 7 characters. The size must be checked first, because size() - 7 on a
			// shorter name would wrap round to a huge unsigned number.
			ASSERT_GT(name.size(), 7u);
			EXPECT_EQ(name.substr(name.size() - 7), "_Medium");
			EXPECT_TRUE(expected.count(name.substr(0, name.size() - 7))) << name;
		}
	// The five are Glossy, GlossySmooth, GlossyRoughMap, Specular and FastSSS. A new case with a
	// transparent definition raises this count.
	EXPECT_EQ(media, 5);
}

// A complex-IOR name the plug-in's nkdata folder does not hold (case differs, misspelt, or
// reaching out of the folder) exports the Phong material with its index of refraction and its
// colour, with one warning naming the material and the name; a name the folder holds is exported
// as its file, silently.
TEST_F(MaterialTest, ComplexIORNamesStayInTheTablesFolder)
{
	struct Case
	{
		const char* name;
		const char* nk_data; // written, or empty for the fallback
	};
	const Case cases[] = {
		{ "Au", "nkdata/Au.nk" },
		{ "gold", "nkdata/gold.nk" },
		{ "au", "" },
		{ "glod", "" },
		{ "../nkdata/Au", "" },
		{ "../../../../etc/passwd", "" },
		{ "/tmp/Au", "" },
		{ "./Au", "" },
	};
	// SetUp closed the window, and the list box that collects the messages has to exist before the
	// first export.
	VM_LogWindow::show(true);
	ASSERT_NE(VM_LogWindow::listBox, nullptr);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Emptied for each name, so that the count of one warning below belongs to this case
		// alone.
		VM_LogWindow::listBox->lines.clear();
		VM_Material* m = make("Metal");
		IParamBlock2& pb = *m->getParamBlock();
		pb.SetValue(mtl_definition, 0, 2);
		pb.SetValue(mtl_refl_complex_ior, 0, c.name);
		pb.SetValue(mtl_refl_diffuse, 0, Color(0.1f, 0.2f, 0.3f));
		// Definition and colour are the same for every name, and 2.5 is exact in floating point,
		// so the "%g" in the warning prints it as "2.5".
		pb.SetValue(mtl_refl_ior, 0, 2.5f);
		const Veltra::SceneNodeMaterialRef node = built(m);
		// Definition 2 installs a Phong material whether or not the name is accepted, so the
		// static_cast holds for both outcomes.
		const auto& p = static_cast<const Veltra::PhongMaterial&>(*node->material);
		EXPECT_EQ(p.nk_data.str(), c.nk_data);
		EXPECT_NEAR(p.ior, 2.5, 1e-6);
		const std::vector<std::string> lines = VM_LogWindow::listBox->lines;
		// The first character is zero for an empty string, which marks the rows that expect the
		// fallback.
		if(*c.nk_data)
		{
			EXPECT_TRUE(p.diffuse_albedo.isNull());
			EXPECT_TRUE(lines.empty());
		}
		else
		{
			expectRGB(rgbOf(p.diffuse_albedo), 0.1, 0.2, 0.3);
			ASSERT_EQ(lines.size(), 1u);
			EXPECT_EQ(lines[0], std::string("WARNING: Material Metal: the complex IOR '") + c.name +
				"' is not one of the plug-in's nkdata files; it renders with its index of refraction 2.5 instead.");
		}
	}
	VM_LogWindow::close();
}

// An out-of-range definition, a missing measured file and a failing builder answer false;
// through the material entry the node then holds the magenta fallback of its own.
TEST_F(MaterialTest, FailuresLeaveTheFallback)
{
	struct Case
	{
		const char* name;
		std::function<void(IParamBlock2&)> set;
	};
	const Case cases[] = {
		{ "OutOfRange", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, 8); } },
		{ "Negative", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, -1); } },
		{ "NoFile",
			[&](IParamBlock2& pb) {
				pb.SetValue(mtl_definition, 0, 6);
				// tmp.file only yields a path here. Nothing is written to it, so the lookup finds
				// no file.
				pb.SetValue(mtl_measured_filename, 0, tmp.file("moved.brdf").c_str());
			} },
		{ "EmptyFile", [](IParamBlock2& pb) { pb.SetValue(mtl_definition, 0, 6); } },
		{ "NormalMap", [&](IParamBlock2& pb) { pb.SetValue(map_normal, 0, &refusing); } },
		{ "GSpectrum",
			[&](IParamBlock2& pb) {
				// This failure lies deepest: scattering on and phase function 1 are both needed
				// before buildMedium reads the g map. The false then has to travel from there
				// through the specular case.
				pb.SetValue(mtl_definition, 0, 4);
				pb.SetValue(mtl_sss_on, 0, 1);
				pb.SetValue(mtl_sss_phase_function, 0, 1);
				pb.SetValue(map_sss_g_spectrum, 0, &refusing);
			} },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_Material* m = make(c.name);
		c.set(*m->getParamBlock());
		// Starting at true means that build itself has to write the false.
		bool ok = true;
		build(m, ok);
		EXPECT_FALSE(ok);
		// getMaterial is the scene's own entry and runs the export again. It supplies the magenta
		// material when buildMaterial answers false, on a node that carries this material's name.
		const Veltra::SceneNodeMaterialRef node = scene.getMaterial(m);
		ASSERT_FALSE(node.isNull());
		EXPECT_EQ(node->getName().str(), c.name);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(node->material.getPointer());
		ASSERT_NE(diffuse, nullptr);
		expectRGB(rgbOf(diffuse->albedo), 1.0, 0.0, 1.0);
	}
	// The shared fallback node must not have been renamed or reused for one of the failed
	// materials.
	EXPECT_EQ(scene.getInvalidMaterial()->getName().str(), "Invalid_Material");
}

// A measured file not at the path given is looked up as the host finds its assets: beside the
// open scene file, then in the external-file search paths, by the name given (when relative) and
// by its file name alone; '\\' reads as '/'.
TEST_F(MaterialTest, MeasuredFilesAreFoundBeyondTheExactPath)
{
	const std::string scenes = tmp.file("scenes"), library = tmp.file("library");
	// This creates both the scenes folder and data inside it, so the streams below have somewhere
	// to write.
	std::filesystem::create_directories(scenes + "/data");
	std::filesystem::create_directories(library);
	std::ofstream(scenes + "/data/beside.brdf") << "measured";
	std::ofstream(library + "/searched.brdf") << "measured";
	// Only the folder part of this path counts for the lookup. No room.max is ever written.
	state().sceneFilePath = scenes + "/room.max";
	externalFileSearchPaths() = { library };
	struct Case
	{
		std::string given, found;
	};
	// The first two rows are relative and resolve against the scene's folder. The last two name
	// folders that do not hold the file, so only "searched.brdf" is left to look for in the
	// library.
	const Case cases[] = {
		{ "data/beside.brdf", scenes + "/data/beside.brdf" },
		{ "data\\beside.brdf", scenes + "/data/beside.brdf" },
		{ "/moved/away/searched.brdf", library + "/searched.brdf" },
		{ "C:\\materials\\searched.brdf", library + "/searched.brdf" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.given);
		VM_Material* m = make("Measured");
		m->getParamBlock()->SetValue(mtl_definition, 0, 6);
		m->getParamBlock()->SetValue(mtl_measured_filename, 0, c.given.c_str());
		const Veltra::SceneNodeMaterialRef node = built(m);
		const auto* measured = dynamic_cast<const Veltra::MeasuredMaterial*>(node->material.getPointer());
		ASSERT_NE(measured, nullptr);
		EXPECT_EQ(measured->path.str(), c.found);
	}
	// The search paths and the scene path are global to the process, so they are emptied for the
	// tests that follow.
	externalFileSearchPaths().clear();
	state().sceneFilePath.clear();
}

// The transparent definitions' medium: one node per material reused across exports, named after
// it; absorption (1 - T) s per channel; precedence, Cauchy coefficient and IOR; scattering on and
// off with each phase function.
TEST_F(MaterialTest, TransparentDefinitionsEncloseTheirMedium)
{
	// Transmittance T and scale s go in, and the expected coefficient per channel comes out.
	struct Absorption
	{
		Color T;
		float s;
		double r, g, b;
	};
	// Worked out for the third row: (1 - 0.25) * 4 = 3, (1 - 0.5) * 4 = 2 and (1 - 1) * 4 = 0. The
	// first row shows that full transmittance absorbs nothing even at scale 7.
	const Absorption table[] = {
		{ Color(1.f, 1.f, 1.f), 7.f, 0.0, 0.0, 0.0 },
		{ Color(0.5f, 0.5f, 0.5f), 2.f, 1.0, 1.0, 1.0 },
		{ Color(0.25f, 0.5f, 1.f), 4.f, 3.0, 2.0, 0.0 },
		{ Color(0.9f, 0.1f, 0.f), 0.5f, 0.05, 0.45, 0.5 },
	};
	// These are the three definitions that call buildMedium. Each gets its own material and so its
	// own medium node.
	for(int definition : { 3, 4, 5 })
	{
		VM_Material* m = make(definition == 3 ? "Glossy" : definition == 4 ? "Glass" : "Skin");
		IParamBlock2& pb = *m->getParamBlock();
		pb.SetValue(mtl_definition, 0, definition);
		pb.SetValue(mtl_refr_ior, 0, 1.33f);
		pb.SetValue(mtl_refr_dispersion, 0, 0.004f);
		pb.SetValue(mtl_refr_precedence, 0, 40);
		// Remembers the node of the first export, against which the later ones are compared.
		Veltra::SceneNode* first = nullptr;
		for(const Absorption& a : table)
		{
			pb.SetValue(mtl_refr_transmittance, 0, a.T);
			pb.SetValue(mtl_refr_absorption_scale, 0, a.s);
			const Veltra::SceneNodeMaterialRef node = built(m);
			const Veltra::SceneNodeMediumRef medium_node = scene.getMedium(static_cast<Mtl*>(m));
			if(!first)
				first = medium_node.getPointer();
			EXPECT_EQ(medium_node.getPointer(), first); // reused
			// The node is reused but the medium inside it is made anew at each build, so it has to
			// be fetched again after every change.
			const auto* medium = dynamic_cast<const Veltra::BasicMedium*>(medium_node->medium.getPointer());
			ASSERT_NE(medium, nullptr);
			EXPECT_EQ(medium->name.str(), m->GetName().str() + "_Medium");
			EXPECT_NEAR(medium->ior, 1.33, 1e-6);
			EXPECT_NEAR(medium->cauchy_b_coeff, 0.004, 1e-7);
			EXPECT_EQ(medium->precedence, 40);
			expectRGB(rgbOf(medium->absorption_coefficient), a.r, a.g, a.b);
			EXPECT_TRUE(medium->subsurface_scattering.isNull());
			// Each of the three classes declares its own internal_medium, so the class has to be
			// found before the node can be read.
			Veltra::SceneNodeRef internal;
			if(auto* g = dynamic_cast<Veltra::GlossyTransparent*>(node->material.getPointer()))
				internal = g->internal_medium;
			else if(auto* s = dynamic_cast<Veltra::SpecularMaterial*>(node->material.getPointer()))
				internal = s->internal_medium;
			else if(auto* f = dynamic_cast<Veltra::FastSSSMaterial*>(node->material.getPointer()))
				internal = f->internal_medium;
			EXPECT_EQ(internal.getPointer(), first);
		}
		// An absorption map replaces the colour.
		pb.SetValue(map_absorption_spectrum, 0, &map);
		built(m);
		const auto* with_map = dynamic_cast<const Veltra::BasicMedium*>(scene.getMedium(static_cast<Mtl*>(m))->medium.getPointer());
		// rgbOf gives null for a parameter that is not a constant colour, which shows that the map
		// was exported in place of the (1 - T) s value.
		EXPECT_EQ(rgbOf(with_map->absorption_coefficient), nullptr);
	}

	// Scattering: strength times spectrum, or the map; the phase functions.
	VM_Material* m = make("Milk");
	IParamBlock2& pb = *m->getParamBlock();
	pb.SetValue(mtl_definition, 0, 4);
	pb.SetValue(mtl_sss_on, 0, 1);
	pb.SetValue(mtl_sss_strength, 0, 3.f);
	pb.SetValue(mtl_sss_spectrum, 0, Color(0.5f, 1.f, 0.25f));
	pb.SetValue(mtl_sss_g_spectrum, 0, 0.4f);
	pb.SetValue(map_sss_spectrum, 0, &map);
	// The map is placed but switched off, so the first loop sees the constants. Switching it on
	// later is then the only change needed to bring it in.
	pb.SetValue(map_sss_spectrum + MAP_ON_OFFSET, 0, 0);
	// 0 and 1 are the two phase functions buildMedium knows. 2 is neither, and must leave the
	// phase function null without failing the build.
	for(int phase : { 0, 1, 2 })
	{
		SCOPED_TRACE(phase);
		pb.SetValue(mtl_sss_phase_function, 0, phase);
		built(m);
		const auto* medium = dynamic_cast<const Veltra::BasicMedium*>(scene.getMedium(static_cast<Mtl*>(m))->medium.getPointer());
		ASSERT_FALSE(medium->subsurface_scattering.isNull());
		// Strength 3 times the spectrum (0.5, 1, 0.25) gives (1.5, 3, 0.75), the same for each
		// phase function.
		expectRGB(rgbOf(medium->subsurface_scattering->scattering_coefficient), 1.5, 3.0, 0.75);
		const Veltra::PhaseFunction* f = medium->subsurface_scattering->phase_function.getPointer();
		if(phase == 0)
			EXPECT_NE(dynamic_cast<const Veltra::UniformPhaseFunction*>(f), nullptr);
		else if(phase == 1)
		{
			const auto* hg = dynamic_cast<const Veltra::HenyeyGreensteinPhaseFunction*>(f);
			ASSERT_NE(hg, nullptr);
			const auto* g = dynamic_cast<const Veltra::UniformSpectrum*>(hg->g_spectrum.getPointer());
			ASSERT_NE(g, nullptr);
			EXPECT_NEAR(g->value, 0.4, 1e-6);
		}
		else
			EXPECT_EQ(f, nullptr);
	}
	pb.SetValue(map_sss_spectrum + MAP_ON_OFFSET, 0, 1);
	pb.SetValue(mtl_sss_phase_function, 0, 1);
	pb.SetValue(map_sss_g_spectrum, 0, &map);
	built(m);
	const auto* mapped = dynamic_cast<const Veltra::BasicMedium*>(scene.getMedium(static_cast<Mtl*>(m))->medium.getPointer());
	EXPECT_EQ(rgbOf(mapped->subsurface_scattering->scattering_coefficient), nullptr);
	const auto* hg = static_cast<const Veltra::HenyeyGreensteinPhaseFunction*>(mapped->subsurface_scattering->phase_function.getPointer());
	// A mapped g is still exported as one uniform number. For the test map it is 0.6, clearly
	// apart from the constant 0.4 set above.
	EXPECT_NEAR(static_cast<const Veltra::UniformSpectrum*>(hg->g_spectrum.getPointer())->value, 0.6, 1e-9);
	// Scattering from the earlier exports must not linger: the new medium simply never gets a
	// scattering object.
	pb.SetValue(mtl_sss_on, 0, 0);
	built(m);
	EXPECT_TRUE(dynamic_cast<const Veltra::BasicMedium*>(scene.getMedium(static_cast<Mtl*>(m))->medium.getPointer())->subsurface_scattering.isNull());
}

// Base emission p = intensity 2^exposure over a table; emission maps; isEmitter false at
// intensity 0; the light layer.
TEST_F(MaterialTest, EmissionFollowsIntensityAndExposure)
{
	struct Case
	{
		float intensity, exposure;
		double p;
	};
	// 1 * 2^25 = 33554432, 2 * 2^-1 = 1 and 0.5 * 2^10 = 512. The factors are small numbers and
	// powers of two, so the products are exact in float. The second row has intensity 0, which no
	// exposure can raise.
	const Case cases[] = { { 1.f, 25.f, 33554432.0 }, { 0.f, 25.f, 0.0 }, { 3.f, 0.f, 3.0 }, { 2.f, -1.f, 1.0 }, { 0.5f, 10.f, 512.0 } };
	VM_Material* m = make("Panel");
	IParamBlock2& pb = *m->getParamBlock();
	// A material whose emission was never switched on exports neither a base emission nor a layer
	// number.
	const Veltra::SceneNodeMaterialRef off = built(m);
	EXPECT_TRUE(off->material->base_emission.isNull());
	EXPECT_EQ(off->material->layer, 0);
	pb.SetValue(mtl_emission_on, 0, 1);
	pb.SetValue(mtl_emission_color, 0, Color(1.f, 0.5f, 0.25f));
	pb.SetValue(mtl_light_layer, 0, 3);
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.intensity);
		pb.SetValue(mtl_emission_intensity, 0, c.intensity);
		pb.SetValue(mtl_emission_exposure, 0, c.exposure);
		const Veltra::SceneNodeMaterialRef node = built(m);
		expectRGB(rgbOf(node->material->base_emission), c.p, c.p, c.p);
		// The colour must stay the same in every row, since strength and colour go to separate
		// parameters.
		expectRGB(rgbOf(node->material->emission), 1.0, 0.5, 0.25);
		EXPECT_EQ(node->material->layer, 3);
		// At intensity 0 the base emission above is still written, as zero, while isEmitter
		// already answers false.
		EXPECT_EQ(m->isEmitter(), c.intensity > 0.f);
	}
	pb.SetValue(map_emission, 0, &map);
	pb.SetValue(map_base_emission, 0, &map);
	const Veltra::SceneNodeMaterialRef mapped = built(m);
	EXPECT_TRUE(isTexture(mapped->material->emission));
	EXPECT_TRUE(isTexture(mapped->material->base_emission));
	// The intensity left from the last row is still 0.5, so the switch alone must be enough to
	// make isEmitter false.
	pb.SetValue(mtl_emission_on, 0, 0);
	EXPECT_FALSE(m->isEmitter());
}

// Only the bump, normal and displacement amounts reach the export; a slot whose on flag is off
// exports the constant (or nothing).
TEST_F(MaterialTest, OnlyTheGeometryAmountsReachTheExport)
{
	// Notes the amount that each builder is given and then passes the call on unchanged, so the
	// export still runs for real. Displacement and normal maps are left out here because they do
	// take their slot's amount.
	struct Recorder : Scene
	{
		std::vector<float> amounts;
		bool makeWavelengthDependentParam(Veltra::MaterialRef& o, Veltra::WavelengthDependentParamRef& p, Texmap* m, const Color& c, float a) override
		{
			amounts.push_back(a);
			return Scene::makeWavelengthDependentParam(o, p, m, c, a);
		}
		bool makeWavelengthIndependentParam(Veltra::MaterialRef& o, Veltra::WavelengthIndependentParamRef& p, Texmap* m, float v, float a) override
		{
			amounts.push_back(a);
			return Scene::makeWavelengthIndependentParam(o, p, m, v, a);
		}
		bool makeVolumeParam(Veltra::VolumeParamRef& p, Texmap* m, const Color& c, float a) override
		{
			amounts.push_back(a);
			return Scene::makeVolumeParam(p, m, c, a);
		}
	} recorder;
	// The recorder is a scene of its own and did not go through SetUp, so it borrows the root and
	// the fallback node.
	recorder.root = scene.root;
	recorder.invalidMaterial = scene.invalidMaterial;
	VM_Material* m = make("Amounts");
	IParamBlock2& pb = *m->getParamBlock();
	// Every slot gets a map and an amount of its own, from 17 upwards. None of them is 1, so an
	// amount that slipped into a builder would show up at once, and its value would name the slot.
	for(int slot = 0; slot < MATERIAL_MAP_SLOTS; ++slot)
	{
		pb.SetValue((ParamID)slot, 0, &map);
		pb.SetValue((ParamID)(slot + MAP_AMOUNT_OFFSET), 0, 17.f + slot);
	}
	// Between them these reach the Oren-Nayar, Phong, glossy and fast subsurface branches. With
	// emission and scattering on, the shared maps and the medium are built as well.
	for(int definition : { 0, 2, 3, 5 })
	{
		pb.SetValue(mtl_definition, 0, definition);
		pb.SetValue(mtl_emission_on, 0, 1);
		pb.SetValue(mtl_sss_on, 0, 1);
		Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
		recorder.root->addNode(node);
		// Emptied per definition, so that the number printed on a failure names the definition
		// that caused it.
		recorder.amounts.clear();
		ASSERT_TRUE(m->buildMaterial(node, recorder));
		for(float a : recorder.amounts)
			EXPECT_EQ(a, 1.f) << definition;
		const auto* bump = dynamic_cast<const Veltra::TextureDisplacementParam*>(node->material->bump.getPointer());
		const auto* displacement = dynamic_cast<const Veltra::TextureDisplacementParam*>(node->material->displacement.getPointer());
		EXPECT_NE(bump, nullptr);
		EXPECT_NE(displacement, nullptr);
		EXPECT_FALSE(node->material->normal_map.isNull());
	}
	// Bitmaps take the amount as their scale: the geometry slots pass theirs.
	struct Amounts : Scene
	{
		// A vector is used because two slots go through the same builder, and the order of the
		// calls tells them apart.
		std::vector<float> displacements; // bump, then displacement
		float normal = 0.f;
		bool makeDisplacementParam(Veltra::MaterialRef& o, Veltra::DisplacementParamRef& p, Texmap* m, float v, float a) override
		{
			displacements.push_back(a);
			return Scene::makeDisplacementParam(o, p, m, v, a);
		}
		bool makeVec3Param(Veltra::MaterialRef& o, Veltra::Vec3ParamRef& p, Texmap* m, float a) override
		{
			normal = a;
			return Scene::makeVec3Param(o, p, m, a);
		}
	} amounts;
	amounts.root = scene.root;
	amounts.invalidMaterial = scene.invalidMaterial;
	Veltra::SceneNodeMaterialRef node = new Veltra::SceneNodeMaterial();
	amounts.root->addNode(node);
	// The material still has the last definition of the loop and all its maps. The geometry slots
	// do not depend on the definition, so any of them would serve.
	ASSERT_TRUE(m->buildMaterial(node, amounts));
	// finishMaterial builds bump before displacement, and this comparison relies on that order.
	EXPECT_EQ(amounts.displacements, (std::vector<float>{ 17.f + (float)map_bump, 17.f + (float)map_displacement }));
	EXPECT_EQ(amounts.normal, 17.f + (float)map_normal);

	// Every slot off: constants, and no geometry maps.
	for(int slot = 0; slot < MATERIAL_MAP_SLOTS; ++slot)
		pb.SetValue((ParamID)(slot + MAP_ON_OFFSET), 0, 0);
	// With the sigma map off and sigma at its default, definition 0 falls back to the plain
	// diffuse class, so the type name below also shows that the sigma switch was obeyed.
	pb.SetValue(mtl_definition, 0, 0);
	const Veltra::SceneNodeMaterialRef plain = built(m);
	EXPECT_EQ(plain->material->getTypeName().str(), "diffuse");
	EXPECT_NE(rgbOf(static_cast<Veltra::DiffuseMaterial*>(plain->material.getPointer())->albedo), nullptr);
	// Emission is still switched on from the loop, so a constant is expected here and not null.
	EXPECT_NE(rgbOf(plain->material->base_emission), nullptr);
	EXPECT_TRUE(plain->material->bump.isNull());
	EXPECT_TRUE(plain->material->normal_map.isNull());
	EXPECT_TRUE(plain->material->displacement.isNull());
}

// Sub-textures: slot i is map parameter i, its on flag i + 40; slots of 14 or more change nothing.
TEST_F(MaterialTest, SubTexturesAreTheMapSlots)
{
	VM_Material* m = make("Slots");
	EXPECT_EQ(m->NumSubTexmaps(), 14);
	// Slot 3 and the parameter map_roughness are the same number, so a map set through the host's
	// interface is read back from the block directly.
	m->SetSubTexmap(3, &map);
	EXPECT_EQ(m->getParamBlock()->GetTexmap(map_roughness), &map);
	EXPECT_EQ(m->GetSubTexmap(3), &map);
	// Only slot 3 is switched off. Slot 4, which holds no map, still reports its switch as on.
	m->getParamBlock()->SetValue(map_roughness + MAP_ON_OFFSET, 0, 0);
	EXPECT_EQ(m->SubTexmapOn(3), 0);
	EXPECT_EQ(m->SubTexmapOn(4), 1);
	// 14 is one past the last slot. The loop below confirms that the call neither wrote into a
	// neighbour nor disturbed slot 3.
	m->SetSubTexmap(14, &map);
	for(int i = 0; i < 14; ++i)
		EXPECT_EQ(m->GetSubTexmap(i), i == 3 ? &map : nullptr) << i;
	EXPECT_EQ(m->GetSubTexmapSlotName(3).str(), "Roughness Map");
	EXPECT_EQ(m->GetSubTexmapSlotName(0).str(), "Albedo map");
	EXPECT_NE(m->GetInterface(VM_MATERIAL_INTERFACE_ID), nullptr);
	EXPECT_NE(m->GetInterface(ITEXTURE_DISPLAY_INTERFACE_ID), nullptr);
}

// Each change of the definition leaves one type rollout between "Main" and "Emission"; the
// complex-IOR list writes the chosen name; the albedo views land in diff_albedo and survive
// saving and loading.
TEST_F(MaterialTest, DialogFollowsTheDefinition)
{
	VM_Material* m = make("Edited");
	MaterialEditor editor;
	editor.show(m);
	ASSERT_NE(editor.dialog, nullptr);
	EXPECT_EQ(m->dialog, editor.dialog);
	// Indexed by definition. The null at 7 stands for a definition that has no rollout of its own,
	// so the list then goes straight from "Main" to "Emission".
	const char* const types[NUM_DEFINITIONS] = { "Diffuse", "Transmitter diffuse", "Phong", "Glossy transparent", "Specular transparent",
		"Fast SSS transparent", "Measured", nullptr };
	const auto titles = [] {
		std::vector<std::string> list;
		for(IParamMap2* map : materialEditorRollouts())
			list.push_back(map->GetTitle());
		return list;
	};
	// Every definition from 0 to 7 appears, in mixed order, and the run ends on 2. The Phong
	// rollout is thus left open for the checks that follow.
	for(int definition : { 2, 0, 7, 5, 1, 6, 3, 4, 2 })
	{
		SCOPED_TRACE(definition);
		m->getParamBlock()->SetValue(mtl_definition, 0, definition);
		// The cached value has to follow the parameter at once, without a call to Update.
		EXPECT_EQ(m->cachedDefinition, definition);
		std::vector<std::string> expected{ "Main" };
		if(types[definition])
			expected.push_back(types[definition]);
		expected.push_back("Emission");
		expected.push_back("Maps");
		EXPECT_EQ(titles(), expected);
	}
	// The Phong rollout's complex-IOR list.
	VM_Material_Dialog* dialog = m->dialog;
	IParamMap2* phong = dialog->maps[MTL_MAP_PHONG];
	ASSERT_NE(phong, nullptr);
	UIControl* combo = phong->control(IDC_COMPLEX_IOR);
	ASSERT_NE(combo, nullptr);
	// "none", then the files of the plug-in folder's nkdata (generated at build time) in name order.
	const std::vector<std::string> items = combo->items;
	// Five is "none" plus the four metals checked below. The folder may hold more, so only a
	// minimum is required.
	ASSERT_GE(items.size(), 5u);
	EXPECT_EQ(items[0], "none");
	// The search for order starts after "none", which stays in front whatever the alphabet says.
	EXPECT_TRUE(std::is_sorted(items.begin() + 1, items.end()));
	// A name that is not in the list gives items.size(), which is why the metals are checked to be
	// below that number.
	const auto itemIndex = [&](const std::string& name) { return (int)(std::find(items.begin(), items.end(), name) - items.begin()); };
	for(const char* metal : { "aluminium", "copper", "gold", "silver" })
		EXPECT_LT(itemIndex(metal), (int)items.size()) << metal;
	EXPECT_EQ(combo->selection, 0);
	// Setting the selection alone changes nothing in the material. The selection-change message on
	// the next line makes the dialog store the name.
	combo->selection = itemIndex("gold");
	sendRolloutMessage(phong, WM_COMMAND, MAKEWPARAM(IDC_COMPLEX_IOR, CBN_SELCHANGE), 0);
	EXPECT_STREQ(m->getParamBlock()->GetStr(mtl_refl_complex_ior), "gold");
	// Other messages write nothing.
	combo->selection = 1;
	// The same control with another notification code. Item 1 is selected by now, so a dialog that
	// ignored the code would store a different name.
	sendRolloutMessage(phong, WM_COMMAND, MAKEWPARAM(IDC_COMPLEX_IOR, 4), 0);
	EXPECT_STREQ(m->getParamBlock()->GetStr(mtl_refl_complex_ior), "gold");
	// Rebuilt, the rollout selects the stored name with the combo's own search (case ignored).
	m->getParamBlock()->SetValue(mtl_refl_complex_ior, 0, "SIL");
	// Reloading replaces the rollout, so the combo pointer taken earlier must not be used again.
	// It is fetched anew on the next line.
	m->dialog->ReloadDialog();
	combo = m->dialog->maps[MTL_MAP_PHONG]->control(IDC_COMPLEX_IOR);
	// The search matches the start of an item and ignores case, so "SIL" finds "silver". The
	// export is stricter and compares the whole name exactly.
	EXPECT_EQ(combo->selection, itemIndex("silver"));
	combo->selection = 0;
	sendRolloutMessage(m->dialog->maps[MTL_MAP_PHONG], WM_COMMAND, MAKEWPARAM(IDC_COMPLEX_IOR, CBN_SELCHANGE), 0);
	// Item 0, "none", is stored as an empty string and not as the word. buildMaterial takes empty
	// as "no nk file" and so gives no warning.
	EXPECT_STREQ(m->getParamBlock()->GetStr(mtl_refl_complex_ior), "");
	// The "Diffuse"/"Specular" text follows refl_use_diffuse.
	m->getParamBlock()->SetValue(mtl_refl_use_diffuse, 0, 0);
	EXPECT_EQ(m->dialog->maps[MTL_MAP_PHONG]->control(IDC_USE_DIFFUSE_TEXT)->text, "Specular");

	// Switching the editor to another material of the class moves the dialog.
	VM_Material* other = make("Other");
	// One dialog serves both materials: the first must let go of its pointer when the second takes
	// it over, or both would claim the same dialog.
	editor.show(other);
	EXPECT_EQ(m->dialog, nullptr);
	EXPECT_EQ(other->dialog, editor.dialog);
	// The new material has definition 0, so the rollouts must be rebuilt for it and not stay on
	// Phong.
	EXPECT_EQ(titles(), (std::vector<std::string>{ "Main", "Diffuse", "Emission", "Maps" }));
	editor.close();
	EXPECT_EQ(other->dialog, nullptr);
	EXPECT_TRUE(materialEditorRollouts().empty());

	// The two views of diff_albedo through saving and loading.
	m->getParamBlock()->SetValue(mtl_refl_diffuse, 0, Color(0.1f, 0.2f, 0.3f));
	// refl_diffuse has no value of its own: writing it changes diff_albedo. The second material
	// checks the same through fastsss_albedo.
	EXPECT_EQ(m->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.1f, 0.2f, 0.3f));
	other->getParamBlock()->SetValue(mtl_fastsss_albedo, 0, Color(0.9f, 0.8f, 0.7f));
	EXPECT_EQ(other->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.9f, 0.8f, 0.7f));
	// A value other than the default is needed, so that the cached definition checked after
	// loading cannot be right by chance.
	other->getParamBlock()->SetValue(mtl_definition, 0, 5);
	// The loader has to find the class in order to create the objects named in the file.
	registerClass(classDescriptor(3));
	const std::string path = tmp.file("materials.max");
	std::string error;
	ASSERT_TRUE(saveSceneFile(path, { m, other }, error)) << error;
	std::vector<ReferenceTarget*> loaded;
	ASSERT_TRUE(loadSceneFile(path, loaded, error)) << error;
	// Asserted before indexing. The order is that of the list given to saveSceneFile, so the first
	// is "Edited".
	ASSERT_EQ(loaded.size(), 2u);
	auto* a = dynamic_cast<VM_Material*>(loaded[0]);
	auto* b = dynamic_cast<VM_Material*>(loaded[1]);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	// Loading hands back plain pointers, and the fixture takes them over here so that they are
	// deleted with the others.
	owned.emplace_back(a);
	owned.emplace_back(b);
	EXPECT_EQ(a->GetName().str(), "Edited");
	EXPECT_EQ(a->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.1f, 0.2f, 0.3f));
	EXPECT_EQ(a->getParamBlock()->GetColor(mtl_refl_diffuse), Color(0.1f, 0.2f, 0.3f));
	EXPECT_EQ(b->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.9f, 0.8f, 0.7f));
	EXPECT_EQ(b->getParamBlock()->GetColor(mtl_fastsss_albedo), Color(0.9f, 0.8f, 0.7f));
	// Loading has to refresh the cache as well, although nobody set the definition through the
	// block here.
	EXPECT_EQ(b->cachedDefinition, 5);

	// A clone keeps every value; a reset restores the defaults.
	RemapDir remap;
	auto* copy = static_cast<VM_Material*>(b->Clone(remap));
	owned.emplace_back(copy);
	EXPECT_EQ(copy->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.9f, 0.8f, 0.7f));
	EXPECT_EQ(copy->getParamBlock()->GetInt(mtl_definition), 5);
	// The copy's block belongs to the copy: its views of diff_albedo read and write the copy's.
	EXPECT_EQ(copy->getParamBlock()->GetOwner(), copy);
	EXPECT_EQ(copy->getParamBlock()->GetColor(mtl_fastsss_albedo), Color(0.9f, 0.8f, 0.7f));
	// Writing through a view of the copy is the real test. If the view still led to the original,
	// the change would appear in b and not in the copy.
	copy->getParamBlock()->SetValue(mtl_refl_diffuse, 0, Color(0.6f, 0.5f, 0.4f));
	EXPECT_EQ(copy->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.6f, 0.5f, 0.4f));
	EXPECT_EQ(b->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.9f, 0.8f, 0.7f));
	EXPECT_NE(copy->getParamBlock(), b->getParamBlock());
	copy->Reset();
	EXPECT_EQ(copy->getParamBlock()->GetColor(mtl_diff_albedo), Color(0.7f, 0.7f, 0.7f));
	// Reset must bring the cached definition back along with the block. It was 5 until here.
	EXPECT_EQ(copy->cachedDefinition, 0);
}

// The subsurface and emission switches enable their controls in the editor: off, the controls
// they drive are disabled; on, enabled.
TEST_F(MaterialTest, SubsurfaceAndEmissionSwitchesEnableTheirControls)
{
	VM_Material* m = make("Switches");
	// The subsurface controls sit in the transparent rollout, which exists only while a
	// transparent definition is chosen.
	m->getParamBlock()->SetValue(mtl_definition, 0, 3);
	MaterialEditor editor;
	editor.show(m);
	ASSERT_NE(m->dialog, nullptr);
	IParamMap2* transparent = m->dialog->maps[MTL_MAP_TRANSPARENT];
	IParamMap2* emission = m->dialog->maps[MTL_MAP_EMISSION];
	ASSERT_NE(transparent, nullptr);
	ASSERT_NE(emission, nullptr);
	const std::vector<int> sss_controls{ 899, 898, 884, 889, 882, 883 }, emission_controls{ 621, 624, 625, 622, 623, 731, 732 };
	// Checks a whole group of controls at once. ASSERT inside the lambda leaves only the lambda,
	// so a missing control ends that group's check and the test goes on.
	const auto enabled = [](IParamMap2* map, const std::vector<int>& ids, bool on) {
		for(int id : ids)
		{
			ASSERT_NE(map->control(id), nullptr) << id;
			EXPECT_EQ(map->control(id)->enabled, on) << id;
		}
	};
	// Both switches are off by default, so the controls must start disabled without any change
	// having been made.
	enabled(transparent, sss_controls, false);
	enabled(emission, emission_controls, false);
	m->getParamBlock()->SetValue(mtl_sss_on, 0, 1);
	m->getParamBlock()->SetValue(mtl_emission_on, 0, 1);
	enabled(transparent, sss_controls, true);
	enabled(emission, emission_controls, true);
	// Switched back off, to show that the controls follow the switch in both directions and are
	// not merely enabled once.
	m->getParamBlock()->SetValue(mtl_emission_on, 0, 0);
	enabled(emission, emission_controls, false);
	editor.close();
}

// Viewport colours per definition; the viewport texture is rebuilt only after definition,
// diff_albedo_map or diff_albedo_map_on change, and shown for definitions 0, 1, 2 and 5.
TEST_F(MaterialTest, ViewportColoursAndTexture)
{
	VM_Material* m = make("Viewport");
	IParamBlock2& pb = *m->getParamBlock();
	// The blue of 1.5 is out of range on purpose: the diffuse viewport colour is expected cut to
	// 1, while the Phong specular colour keeps 1.5.
	pb.SetValue(mtl_diff_albedo, 0, Color(0.2f, 0.4f, 1.5f));
	pb.SetValue(mtl_refr_viewport_hue, 0, Color(0.5f, 1.f, 1.f));
	pb.SetValue(mtl_refr_transmittance, 0, Color(1.f, 0.5f, 0.2f));
	pb.SetValue(mtl_refl_exponent, 0, 0.25f);
	pb.SetValue(mtl_roughness, 0, 0.1f);
	struct Case
	{
		int definition;
		Color diffuse, specular;
		float shininess, strength, transparency;
	};
	const Color black(0.f, 0.f, 0.f);
	// Phong shininess is 1 - 0.25 = 0.75 and glossy is 1 - 0.1 = 0.9. The transparent diffuse
	// colour is hue times transmittance per channel: (0.5 * 1, 1 * 0.5, 1 * 0.2) = (0.5, 0.5,
	// 0.2). Definitions 5 to 7 show black.
	const Case cases[] = {
		{ 0, Color(0.2f, 0.4f, 1.f), black, 0.f, 0.f, 0.f },
		{ 1, Color(0.2f, 0.4f, 1.f), black, 0.f, 0.f, 0.f },
		{ 2, Color(0.2f, 0.4f, 1.f), Color(0.2f, 0.4f, 1.5f), 0.75f, 4.f, 0.f },
		{ 3, Color(0.5f, 0.5f, 0.2f), Color(0.5f, 1.f, 1.f), 0.9f, 4.f, 0.9f },
		{ 4, Color(0.5f, 0.5f, 0.2f), Color(0.5f, 1.f, 1.f), 0.f, 0.f, 0.9f },
		{ 5, black, black, 0.f, 0.f, 0.f },
		{ 6, black, black, 0.f, 0.f, 0.f },
		{ 7, black, black, 0.f, 0.f, 0.f },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.definition);
		pb.SetValue(mtl_definition, 0, c.definition);
		EXPECT_EQ(m->GetDiffuse(), c.diffuse);
		EXPECT_EQ(m->GetSpecular(), c.specular);
		EXPECT_FLOAT_EQ(m->GetShininess(), c.shininess);
		EXPECT_FLOAT_EQ(m->GetShinStr(), c.strength);
		EXPECT_FLOAT_EQ(m->GetXParency(), c.transparency);
		EXPECT_EQ(m->GetAmbient(), black);
		ShadeContext sc;
		m->Shade(sc);
		// The host's own shading is expected to return the flat diffuse viewport colour.
		EXPECT_EQ(sc.out.c, c.diffuse);
	}
	EXPECT_FALSE(m->GetSelfIllumColorOn());
	EXPECT_EQ(m->GetSelfIllumColor(), black);
	pb.SetValue(mtl_emission_on, 0, 1);
	pb.SetValue(mtl_emission_intensity, 0, 2.f);
	pb.SetValue(mtl_emission_color, 0, Color(0.5f, 0.25f, 1.f));
	EXPECT_TRUE(m->GetSelfIllumColorOn());
	// Colour times intensity 2, so 1 becomes 2 with no upper limit. The exposure, 25 by default,
	// takes no part, or the values would be millions of times larger.
	EXPECT_EQ(m->GetSelfIllumColor(), Color(1.f, 0.5f, 2.f));

	// The texture.
	TestMap& other = second;
	DisplayTextureHelper updater;
	ISimpleMaterial* simple = simpleMaterialOf(m);
	pb.SetValue(mtl_definition, 0, 5);
	m->SetupTextures(0, updater);
	// The definition shows a texture, but the slot is still empty, so no handle may be made.
	EXPECT_EQ(updater.handlesMade, 0);
	EXPECT_TRUE(simple->textures.empty());
	pb.SetValue(map_diff_albedo, 0, &map);
	m->SetupTextures(0, updater);
	EXPECT_EQ(updater.handlesMade, 1);
	ASSERT_EQ(simple->textures.count(ISimpleMaterial::UsageDiffuse), 1u);
	// The handle has to come from the map in the albedo slot. Identity is compared, not just
	// presence.
	EXPECT_EQ(simple->textures[ISimpleMaterial::UsageDiffuse]->source, &map);
	// Other parameters leave the texture alone.
	pb.SetValue(mtl_diff_albedo, 0, Color(0.3f, 0.3f, 0.3f));
	pb.SetValue(mtl_roughness, 0, 0.5f);
	pb.SetValue(map_roughness, 0, &map);
	m->SetupTextures(0, updater);
	// The roughness map set above is a map change too, but not of the albedo slot, so the count
	// stays at 1.
	EXPECT_EQ(updater.handlesMade, 1);
	// Each of the three rebuilds it.
	pb.SetValue(map_diff_albedo + MAP_ON_OFFSET, 0, 1);
	// The switch was already 1. Writing the same value still counts as a change and makes a new
	// handle.
	m->SetupTextures(0, updater);
	EXPECT_EQ(updater.handlesMade, 2);
	pb.SetValue(map_diff_albedo, 0, &other);
	m->SetupTextures(0, updater);
	EXPECT_EQ(updater.handlesMade, 3);
	// These definitions show no texture, so the one in place must be removed although the albedo
	// map is still set.
	for(int definition : { 3, 4, 6, 7 })
	{
		pb.SetValue(mtl_definition, 0, definition);
		m->SetupTextures(0, updater);
		EXPECT_TRUE(simple->textures.empty()) << definition;
	}
	pb.SetValue(mtl_definition, 0, 2);
	m->SetupTextures(0, updater);
	// Up from 3 by one only: the four definitions in the loop made no handles, and coming back to
	// Phong makes a single new one.
	EXPECT_EQ(updater.handlesMade, 4);
	EXPECT_EQ(simple->textures.size(), 1u);
	m->ActivateTexDisplay(FALSE);
	EXPECT_EQ(m->texHandle, nullptr);
}

// Update caches the definition and a validity that every change of the block empties; a change
// sets the host's material flag; other messages are of no interest.
TEST_F(MaterialTest, UpdateAndNotifications)
{
	VM_Material* m = make("Cached");
	// Nothing has been evaluated yet, so a new material reports that it is valid at no time.
	EXPECT_TRUE(m->Validity(0).Empty());
	m->getParamBlock()->SetValue(mtl_definition, 0, 4);
	EXPECT_EQ(m->cachedDefinition, 4);
	EXPECT_NE(m->TestMtlFlag(MTL_CHANGED_FLAG), 0);
	// Update narrows the interval it is given. Starting from FOREVER makes sure that time 10 is
	// inside unless the material itself excludes it.
	Interval valid = FOREVER;
	m->Update(10, valid);
	EXPECT_TRUE(m->Validity(0).InInterval(10));
	EXPECT_TRUE(valid.InInterval(10));
	m->getParamBlock()->SetValue(mtl_refr_ior, 0, 1.7f);
	// A single changed parameter throws away the validity gained above, so the host knows that it
	// has to call Update again.
	EXPECT_TRUE(m->Validity(0).Empty());
	PartID part = 0;
	// Any message other than a change gets "don't care" even when it comes from the material's own
	// block. The next line sends a real change from a map and expects it to be handled.
	EXPECT_EQ(m->NotifyRefChanged(FOREVER, m->getParamBlock(), part, REFMSG_CHANGE + 1, TRUE), REF_DONTCARE);
	EXPECT_EQ(m->NotifyRefChanged(FOREVER, &map, part, REFMSG_CHANGE, TRUE), REF_SUCCEED);
	// The flag is still set from the earlier changes. It is cleared first, so that finding it set
	// again can only come from the change to sigma.
	m->SetMtlFlag(MTL_CHANGED_FLAG, FALSE);
	m->getParamBlock()->SetValue(mtl_diff_sigma, 0, 0.5f);
	EXPECT_NE(m->TestMtlFlag(MTL_CHANGED_FLAG), 0);
}
