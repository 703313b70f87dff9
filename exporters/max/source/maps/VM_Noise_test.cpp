// The noise map: the programs it generates over a table of types, output kinds and inputs;
// the output type; the shader parameters it answers; its rollup's enabling per type; save,
// load, clone and reset. The programs in the four slots of a material render through the
// console program without a shader error, on the CPU and with the GPU path tracer, and survive
// the scene writer and parser.

#include "exporters/max/source/maps/VM_Noise.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/objects/VM_Light.h"
#include "exporters/max/source/materials/VM_Material.h"
#include "exporters/max/source/sessions/VM_Session.h"
#include "exporters/max/source/maps/VM_Spectrum.h"
#include "exporters/max/source/maps/VM_Texture.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"
#include "exporters/max/source/testsupport/PluginTestSetup.h"
#include "exporters/max/source/testsupport/RoomScene.h"
#include "exporters/max/source/testsupport/SessionRender.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/ShaderInfo.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

template <class T> T* newMap(int index) { return static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))); }
VM_Noise* newNoise() { return newMap<VM_Noise>(NOISE_CLASS_INDEX); }

std::string shaderText(VM_Noise& map, int kind)
{
	const Reference<Veltra::ShaderInfo> info = map.getShader(kind);
	return info.isNull() ? std::string("(null)") : info->shader.str();
}

// A map of the host's own: it does not answer the plug-in's map interface.
class HostMap : public MaterialTesting::TestMap
{
public:
	void* GetInterface(ULONG) override { return nullptr; }
};

class NoiseTest : public MaterialTesting::MapSlotTest
{
protected:
	TestUtils::TempDir tmp{ "veltramax_noise" };
	// Maps live while the test does or while another map holds them.
	MaterialTesting::Keeper keeper;
};

} // namespace

TEST_F(NoiseTest, BlockAndShape)
{
	VM_Noise* map = keeper.keep(newNoise());
	ASSERT_NE(map->pblock, nullptr);
	IParamBlock2& pb = *map->pblock;
	EXPECT_EQ(pb.GetDesc()->version, 2);
	ASSERT_EQ(pb.GetDesc()->rollouts.size(), 1u);
	EXPECT_EQ(pb.GetDesc()->rollouts[0].dialog_id, NOISE_DIALOG);
	EXPECT_EQ(MaterialTesting::blockValues(pb), (std::vector<std::string>{ "0=0", "2=0", "1=none", "3=8", "4=0.1" }));
	EXPECT_NE(map->GetInterface(VM_TEXMAP_INTERFACE_ID), nullptr);
	ShadeContext sc;
	EXPECT_EQ(map->EvalColor(sc), AColor(0.1f, 0.8f, 0.1f, 1.f));
	EXPECT_EQ(map->NumSubTexmaps(), 1);
	EXPECT_EQ(map->GetSubTexmapSlotName(0).str(), "Input");
	EXPECT_EQ(map->SubTexmapOn(0), 1);
	// Every slot number reads and writes "input".
	VM_Noise* input = keeper.keep(newNoise());
	map->SetSubTexmap(5, input);
	EXPECT_EQ(pb.GetTexmap(noise_input, 0), input);
	EXPECT_EQ(map->GetSubTexmap(0), input);
	map->SetSubTexmap(0, nullptr);
}

// Without input: the header by kind (none for another kind), the body by type ("0.0" for another
// type) and the closing line.
TEST_F(NoiseTest, GeneratedTextsByTypeAndKind)
{
	struct Case
	{
		int type, octaves, kind;
		const char* text;
	};
	const Case cases[] = {
		{ 0, 8, 0, "def eval(vec3 pos) real : (\nnoise( 0.0, 0.0 )\n)" },
		{ 1, 8, 0, "def eval(vec3 pos) real : (\nfbm( 0.0, 0.0, 8 )\n)" },
		{ 1, 1, 0, "def eval(vec3 pos) real : (\nfbm( 0.0, 0.0, 1 )\n)" },
		{ 1, 64, 0, "def eval(vec3 pos) real : (\nfbm( 0.0, 0.0, 64 )\n)" },
		{ 2, 8, 0, "def eval(vec3 pos) real : (\ngridNoise( 0.0, 0.0, 0.0, 0.0 )\n)" },
		{ 3, 8, 0, "def eval(vec3 pos) real : (\nx( voronoi( vec2( 0.0, 0.0 ), 0.0 ) )\n)" },
		{ 7, 8, 0, "def eval(vec3 pos) real : (\n0.0\n)" },
		{ 0, 8, 1, "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, noise( 0.0, 0.0 )\n)" },
		{ 1, 12, 1, "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, fbm( 0.0, 0.0, 12 )\n)" },
		{ 3, 8, 1, "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, x( voronoi( vec2( 0.0, 0.0 ), 0.0 ) )\n)" },
		{ 7, 8, 1, "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, 0.0\n)" },
		{ 0, 8, 2, "def eval(vec3 pos) vec3 : (\nvec3( noise( 0.0, 0.0 ) )\n)" },
		{ 2, 8, 2, "def eval(vec3 pos) vec3 : (\nvec3( gridNoise( 0.0, 0.0, 0.0, 0.0 ) )\n)" },
		{ 7, 8, 2, "def eval(vec3 pos) vec3 : (\nvec3( 0.0 )\n)" },
		{ 0, 8, 4, "def eval() real : (\nnoise( 0.0, 0.0 )\n)" },
		{ 1, 3, 4, "def eval() real : (\nfbm( 0.0, 0.0, 3 )\n)" },
		{ 3, 8, 4, "def eval() real : (\nx( voronoi( vec2( 0.0, 0.0 ), 0.0 ) )\n)" },
		{ 7, 8, 4, "def eval() real : (\n0.0\n)" },
		{ 0, 8, 3, "noise( 0.0, 0.0 )\n)" },
		{ 1, 5, 9, "fbm( 0.0, 0.0, 5 )\n)" },
	};
	VM_Noise* map = keeper.keep(newNoise());
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.type << " octaves " << c.octaves << " kind " << c.kind);
		map->pblock->SetValue(noise_type, 0, c.type);
		map->pblock->SetValue(noise_octaves, 0, c.octaves);
		EXPECT_EQ(shaderText(*map, c.kind), c.text);
		const Reference<Veltra::ShaderInfo> info = map->getShader(c.kind);
		EXPECT_TRUE(info->params.empty() && info->includes.empty() && info->textures.empty());
		// The output type follows "type" whatever the kind.
		EXPECT_EQ(map->getShaderOutputType(), c.type == NOISE_VORONOI ? SHADER_OUTPUT_VEC2 : SHADER_OUTPUT_REAL);
	}
	// Neither the input type nor the irregularity enters the text.
	map->pblock->SetValue(noise_type, 0, 3);
	const std::string before = shaderText(*map, 0);
	map->pblock->SetValue(noise_input_type, 0, 2);
	map->pblock->SetValue(noise_irregularity, 0, 0.9f);
	EXPECT_EQ(shaderText(*map, 0), before);
}

// The input: a noise map's real-valued expression becomes the coordinate, for every kind; a
// spectrum map, an image texture (neither generates a shader) and a host map give "0.0".
TEST_F(NoiseTest, InputsGiveTheCoordinate)
{
	VM_Noise* map = keeper.keep(newNoise());
	map->pblock->SetValue(noise_type, 0, NOISE_GRID);
	VM_Noise* inner = keeper.keep(newNoise());
	inner->pblock->SetValue(noise_type, 0, NOISE_FBM);
	inner->pblock->SetValue(noise_octaves, 0, 3);
	VM_Spectrum* spectrum = keeper.keep(newMap<VM_Spectrum>(SPECTRUM_CLASS_INDEX));
	VM_Texture* texture = keeper.keep(newMap<VM_Texture>(TEXTURE_CLASS_INDEX));
	HostMap host;

	struct Case
	{
		const char* name;
		Texmap* input;
		const char* coordinate;
	};
	const Case cases[] = {
		{ "none", nullptr, "0.0" },
		{ "noise map", inner, "(\nfbm( 0.0, 0.0, 3 )\n)" },
		{ "spectrum map", spectrum, "0.0" },
		{ "image texture", texture, "0.0" },
		{ "host map", &host, "0.0" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		map->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(c.input));
		const std::string call = std::string("gridNoise( ") + c.coordinate + ", 0.0, 0.0, 0.0 )";
		EXPECT_EQ(shaderText(*map, 0), "def eval(vec3 pos) real : (\n" + call + "\n)");
		EXPECT_EQ(shaderText(*map, 1), "def eval(vec3 pos) vec3 : \nvec3( 1.0, 1.0, " + call + "\n)");
		EXPECT_EQ(shaderText(*map, 2), "def eval(vec3 pos) vec3 : (\nvec3( " + call + " )\n)");
		EXPECT_EQ(shaderText(*map, 4), "def eval() real : (\n" + call + "\n)");
	}
	// Two levels deep: the inner map's own input shows in its expression.
	VM_Noise* innermost = keeper.keep(newNoise());
	inner->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(innermost));
	map->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(inner));
	EXPECT_EQ(shaderText(*map, 4), "def eval() real : (\ngridNoise( (\nfbm( (\nnoise( 0.0, 0.0 )\n), 0.0, 3 )\n), 0.0, 0.0, 0.0 )\n)");
	map->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(nullptr));
	inner->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(nullptr));
}

// Each parameter operation wraps one new description of its kind in its class.
TEST_F(NoiseTest, ParameterOperationsWrapTheShaderOfTheirKind)
{
	VM_Noise* map = keeper.keep(newNoise());
	map->pblock->SetValue(noise_type, 0, NOISE_FBM);
	Veltra::MaterialRef owner;
	const Veltra::WavelengthIndependentParamRef real_param = map->makeWavelengthIndependentParam(owner, scene);
	const Veltra::WavelengthDependentParamRef spectral_param = map->makeWavelengthDependentParam(owner, scene);
	const Veltra::Vec3ParamRef vec3_param = map->makeVec3Param(owner, scene);
	const Veltra::DisplacementParamRef displacement_param = map->makeDisplacementParam(owner, scene);
	const auto* real = dynamic_cast<const Veltra::ShaderWavelengthIndependentParam*>(real_param.getPointer());
	const auto* spectral = dynamic_cast<const Veltra::ShaderWavelengthDependentParam*>(spectral_param.getPointer());
	const auto* vec3 = dynamic_cast<const Veltra::ShaderVec3Param*>(vec3_param.getPointer());
	const auto* displacement = dynamic_cast<const Veltra::ShaderDisplacementParam*>(displacement_param.getPointer());
	ASSERT_TRUE(real && spectral && vec3 && displacement);
	ASSERT_TRUE(real->shader.nonNull() && spectral->shader.nonNull() && vec3->shader.nonNull() && displacement->shader.nonNull());
	EXPECT_EQ(real->shader->shader.str(), shaderText(*map, 0));
	EXPECT_EQ(spectral->shader->shader.str(), shaderText(*map, 1));
	EXPECT_EQ(vec3->shader->shader.str(), shaderText(*map, 2));
	EXPECT_EQ(displacement->shader->shader.str(), shaderText(*map, 4));
	// The map gives no spectrum, volume, file name nor background.
	EXPECT_TRUE(map->getSpectrum(scene).isNull());
	EXPECT_TRUE(map->makeVolumeParam(scene).isNull());
	EXPECT_TRUE(map->getFileName().empty());
}

// The rollup enables the octaves for Brownian motion only and the irregularity for the Voronoi
// site only; another selection changes nothing.
TEST_F(NoiseTest, RollupEnablesTheSettingsOfTheType)
{
	VM_Noise* map = keeper.keep(newNoise());
	map->pblock->SetValue(noise_type, 0, NOISE_FBM);
	IMtlParams params;
	ParamDlg* dialog = map->CreateParamDlg(nullptr, &params);
	ASSERT_NE(dialog, nullptr);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	EXPECT_EQ(rollup->GetDialogID(), NOISE_DIALOG);
	EXPECT_EQ(rollup->GetTitle(), "Parameters");
	UIControl* combo = rollup->control(IDC_NOISE_TYPE);
	ASSERT_NE(combo, nullptr);
	EXPECT_EQ(combo->items, (std::vector<std::string>{ "Perlin noise", "Fractional Brownian motion", "grid noise", "Nearest Voronoi site" }));
	ASSERT_NE(rollup->control(IDC_NOISE_INPUT_TYPE), nullptr);
	EXPECT_EQ(rollup->control(IDC_NOISE_INPUT_TYPE)->items, (std::vector<std::string>{ "automatic", "real", "vector 2", "vector 3" }));
	const auto check = [&](bool octaves, bool irregularity) {
		for(int id : { IDC_NOISE_OCTAVES_LABEL, 1104, 1105 })
		{
			ASSERT_NE(rollup->control(id), nullptr) << id;
			EXPECT_EQ(rollup->control(id)->enabled, octaves) << id;
		}
		for(int id : { IDC_NOISE_IRREGULARITY_LABEL, 1106, 1107 })
		{
			ASSERT_NE(rollup->control(id), nullptr) << id;
			EXPECT_EQ(rollup->control(id)->enabled, irregularity) << id;
		}
	};
	{
		SCOPED_TRACE("opened on Brownian motion");
		check(true, false);
	}
	const bool table[4][2] = { { false, false }, { true, false }, { false, false }, { false, true } };
	for(int selection : { 3, 0, 1, 2, 3 })
	{
		SCOPED_TRACE(selection);
		combo->selection = selection;
		sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_NOISE_TYPE, CBN_SELCHANGE), 0);
		check(table[selection][0], table[selection][1]);
	}
	combo->selection = 7;
	sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_NOISE_TYPE, CBN_SELCHANGE), 0);
	check(false, true);
	dialog->DeleteThis();
}

// Saved and loaded, cloned and reset, the map keeps or restores every parameter.
TEST_F(NoiseTest, SaveLoadCloneAndReset)
{
	VM_Noise* map = keeper.keep(newNoise());
	map->SetName("Noisy");
	VM_Noise* input = keeper.keep(newNoise());
	input->SetName("Inner");
	MaterialTesting::setEveryParam(*map->pblock, nullptr, input);
	const std::vector<std::string> set = MaterialTesting::blockValues(*map->pblock);

	registerClass(classDescriptor(NOISE_CLASS_INDEX));
	const std::string file = tmp.file("noise.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(file, { map }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(file, roots, error)) << error;
	ASSERT_EQ(roots.size(), 1u);
	VM_Noise* loaded = keeper.keep(dynamic_cast<VM_Noise*>(roots[0]));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName().str(), "Noisy");
	ASSERT_NE(loaded->pblock, nullptr);
	EXPECT_EQ(MaterialTesting::blockValues(*loaded->pblock), set);
	EXPECT_EQ(shaderText(*loaded, 0), shaderText(*map, 0));

	VM_Noise* copy = keeper.keep(dynamic_cast<VM_Noise*>(CloneRefHierarchy(map)));
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy->pblock, map->pblock);
	EXPECT_EQ(MaterialTesting::blockValues(*copy->pblock), set);
	copy->pblock->SetValue(noise_octaves, 0, 2);
	EXPECT_EQ(MaterialTesting::blockValues(*map->pblock), set);

	map->Reset();
	EXPECT_EQ(MaterialTesting::blockValues(*map->pblock), (std::vector<std::string>{ "0=0", "2=0", "1=none", "3=8", "4=0.1" }));
	EXPECT_TRUE(map->ivalid.Empty());
}

namespace
{

// The room with a 0.6 m square light for the lamp, and a floor whose material holds a noise map
// in its roughness, albedo, normal-map and displacement slots.
class NoiseRenderTest : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(preparePluginEnvironment(tmp));
		room = loadRoomWithQuadLight(4.f);
		ASSERT_NE(room, nullptr);
		floorMaterial = static_cast<VM_Material*>(classDescriptor(3)->Create(FALSE));
		floorMaterial->SetName("Noise floor");
		floorMaterial->getParamBlock()->SetValue(mtl_definition, 0, DEF_PHONG);
		floorMaterial->getParamBlock()->SetValue(mtl_refl_use_diffuse, 0, 1);
		INode* floor = room->find("Floor");
		ASSERT_NE(floor, nullptr);
		floor->SetMtl(floorMaterial);
	}

	// The slots hold maps of the type, each with a noise input of inner_type (or none for -1).
	void useNoise(int type, int octaves, int inner_type)
	{
		for(int slot : { map_roughness, map_diff_albedo, map_normal, map_displacement })
		{
			VM_Noise* map = newNoise();
			map->pblock->SetValue(noise_type, 0, type);
			map->pblock->SetValue(noise_octaves, 0, octaves);
			if(inner_type >= 0)
			{
				VM_Noise* inner = newNoise();
				inner->pblock->SetValue(noise_type, 0, inner_type);
				map->pblock->SetValue(noise_input, 0, static_cast<ReferenceTarget*>(inner));
			}
			floorMaterial->getParamBlock()->SetValue(slot, 0, static_cast<ReferenceTarget*>(map));
		}
	}

	// Renders the room through the console program (16 x 16 pixels) and answers its output.
	std::string render(const std::string& name, bool gpu, std::vector<std::string>* shaders = nullptr)
	{
		RenderOnlySession session;
		prepareSession(session, room->root, 16, 4);
		session.scene.camera.setCameraNode(room->find("Camera"));
		session.scene.exportScene(&room->root);
		session.scene.update();
		session.scene.camera.update(session.scene);
		readyCameraAndToneMapping(session.scene);
		if(gpu)
			for(const auto& entry : session.scene.getRootNode()->getUIDTable())
				if(auto* settings = dynamic_cast<Veltra::SceneNodeRenderSettings*>(entry.second.getPointer()))
					settings->gpu.set(true);
		if(shaders)
			*shaders = shadersOf(*session.scene.getRootNode());
		const bool ran = runConsole(*session.scene.getRootNode(), tmp, name, "");
		session.end();
		std::ifstream in(tmp.file(name + ".txt"));
		const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_TRUE(ran) << text;
		return text;
	}

	// The shader texts of the floor's material under root: roughness, albedo, normal map,
	// displacement.
	static std::vector<std::string> shadersOf(Veltra::SceneNodeRoot& root)
	{
		std::vector<std::string> out;
		for(const auto& entry : root.getUIDTable())
		{
			auto* node = dynamic_cast<Veltra::SceneNodeMaterial*>(entry.second.getPointer());
			if(!node || node->getName().str() != "Noise floor" || node->material.isNull())
				continue;
			const Veltra::Material& m = *node->material;
			const auto* phong = dynamic_cast<const Veltra::PhongMaterial*>(&m);
			if(!phong)
				continue;
			if(const auto* p = dynamic_cast<const Veltra::ShaderWavelengthIndependentParam*>(phong->roughness.getPointer()))
				out.push_back(p->shader->shader.str());
			if(const auto* p = dynamic_cast<const Veltra::ShaderWavelengthDependentParam*>(phong->diffuse_albedo.getPointer()))
				out.push_back(p->shader->shader.str());
			if(const auto* p = dynamic_cast<const Veltra::ShaderVec3Param*>(m.normal_map.getPointer()))
				out.push_back(p->shader->shader.str());
			if(const auto* p = dynamic_cast<const Veltra::ShaderDisplacementParam*>(m.displacement.getPointer()))
				out.push_back(p->shader->shader.str());
		}
		return out;
	}

	TestUtils::TempDir tmp{ "veltramax_noise_render" };
	std::unique_ptr<HostScene> room;
	VM_Material* floorMaterial = nullptr;
};

bool mentionsShaderError(const std::string& text)
{
	return text.find("rror") != std::string::npos || text.find("Failed to find function") != std::string::npos;
}

} // namespace

// Every type (and one out of range), alone and with a noise input, in all four slots: the
// console program renders without a shader error, and the written scene parses back to the
// same texts.
TEST_F(NoiseRenderTest, EveryProgramRendersInItsSlotAndSurvivesTheSceneFile)
{
	struct Case
	{
		int type, octaves, inner;
	};
	const Case cases[] = { { 0, 8, -1 }, { 1, 8, -1 }, { 1, 2, 3 }, { 2, 8, 1 }, { 3, 8, -1 }, { 3, 8, 0 }, { 7, 8, 2 } };
	int n = 0;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "type " << c.type << " octaves " << c.octaves << " input " << c.inner);
		useNoise(c.type, c.octaves, c.inner);
		const std::string name = "noise" + std::to_string(n++);
		std::vector<std::string> shaders;
		const std::string output = render(name, false, &shaders);
		EXPECT_FALSE(mentionsShaderError(output)) << output;
		ASSERT_EQ(shaders.size(), 4u);
		Reference<Veltra::SceneNodeRoot> back = SceneParser().parseSceneFile(tmp.path(), tmp.file(name + ".vls"));
		ASSERT_TRUE(back.nonNull());
		EXPECT_EQ(shadersOf(*back), shaders);
	}
}

// A scene holding all four kinds renders with the GPU path tracer on the machine's OpenCL device.
TEST_F(NoiseRenderTest, AllFourKindsRenderOnTheGPU)
{
	const CommandResult info = runCommand(std::string("'") + VELTRA_BIN_DIR + "/veltra_console' --gpu_info 2>&1");
	if(info.status != 0 || info.text.find("Device 0 ") == std::string::npos)
		GTEST_SKIP() << "no OpenCL device reported: " << info.text;
	const int types[2][2] = { { NOISE_FBM, NOISE_PERLIN }, { NOISE_VORONOI, NOISE_GRID } };
	for(const auto& t : types)
	{
		SCOPED_TRACE(testing::Message() << "type " << t[0] << " input " << t[1]);
		useNoise(t[0], 4, t[1]);
		const std::string output = render("gpu" + std::to_string(t[0]), true);
		EXPECT_FALSE(mentionsShaderError(output)) << output;
		EXPECT_NE(output.find("OpenCL path tracer"), std::string::npos) << output;
	}
}

// Through the runner, the built plug-in's noise map is a map of one block of version 2 that
// answers the export interface.
TEST(NoiseRunnerTest, RunnerMakesThePluginsNoiseMap)
{
	const CommandResult r = runCommand(std::string("'") + VELTRA_BIN_DIR + "/maxsim' --describe-map 'Veltra Noise' '" + VELTRA_BIN_DIR +
		"/plugins/VeltraMax.so' 2>&1");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("Map \"Veltra Noise\": 1 reference(s), export interface yes"), std::string::npos) << r.text;
	EXPECT_NE(r.text.find("block \"Parameters\" version 2: type/1 input_type/1 input/13 octaves/1 irregularity/0"), std::string::npos) << r.text;
}
