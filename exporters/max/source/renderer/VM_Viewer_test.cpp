// The viewer map: its block and shape, colour pass-through or black, no export interface, its
// rollup's code and output-type texts for each kind of input (filled when it opens only), a
// noise map reading it as a host map, save, load, clone and reset.

#include "exporters/max/source/renderer/VM_Viewer.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/maps/VM_Noise.h"
#include "exporters/max/source/maps/VM_Spectrum.h"
#include "exporters/max/source/maps/VM_Texture.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "sdk/ShaderInfo.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

using namespace VeltraMax;
using namespace MaxSDK;

namespace
{

template <class T> T* newMap(int index) { return static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))); }

// A plug-in map that generates no shader but names an output type.
class TypedMap : public MaterialTesting::TestMap
{
public:
	int getShaderOutputType() override { return SHADER_OUTPUT_VEC3; }
};

// A map of the host's own, of one colour.
class HostMap : public MaterialTesting::TestMap
{
public:
	void* GetInterface(ULONG) override { return nullptr; }
	AColor EvalColor(ShadeContext&) override { return AColor(0.25f, 0.5f, 0.75f, 0.5f); }
};

class ViewerTest : public MaterialTesting::MapSlotTest
{
protected:
	VM_Viewer* viewer() { return keeper.keep(newMap<VM_Viewer>(VIEWER_CLASS_INDEX)); }
	VM_Noise* noise(int type)
	{
		VM_Noise* n = keeper.keep(newMap<VM_Noise>(NOISE_CLASS_INDEX));
		n->pblock->SetValue(noise_type, 0, type);
		return n;
	}

	// The code and type texts the viewer's rollup shows when it opens.
	std::pair<std::string, std::string> opened(VM_Viewer& v)
	{
		IMtlParams params;
		ParamDlg* dialog = v.CreateParamDlg(nullptr, &params);
		EXPECT_NE(dialog, nullptr);
		EXPECT_EQ(materialEditorRollouts().size(), 1u);
		if(!dialog || materialEditorRollouts().empty())
			return {};
		IParamMap2* rollup = materialEditorRollouts()[0];
		EXPECT_EQ(rollup->GetDialogID(), VIEWER_DIALOG);
		const UIControl* code = rollup->control(IDC_VIEWER_CODE);
		const UIControl* type = rollup->control(IDC_VIEWER_TYPE);
		std::pair<std::string, std::string> texts(code ? code->text : "(no control)", type ? type->text : "(no control)");
		dialog->DeleteThis();
		return texts;
	}

	TestUtils::TempDir tmp{ "veltramax_viewer" };
	MaterialTesting::Keeper keeper;
};

} // namespace

TEST_F(ViewerTest, BlockShapeAndColour)
{
	VM_Viewer* v = viewer();
	ASSERT_NE(v->pblock, nullptr);
	EXPECT_EQ(v->pblock->GetDesc()->version, 2);
	ASSERT_EQ(v->pblock->GetDesc()->rollouts.size(), 1u);
	EXPECT_EQ(v->pblock->GetDesc()->rollouts[0].dialog_id, VIEWER_DIALOG);
	EXPECT_EQ(MaterialTesting::blockValues(*v->pblock), (std::vector<std::string>{ "0=none" }));
	EXPECT_EQ(v->GetInterface(VM_TEXMAP_INTERFACE_ID), nullptr);
	EXPECT_EQ(v->NumSubTexmaps(), 1);
	EXPECT_EQ(v->GetSubTexmapSlotName(0).str(), "Input");
	EXPECT_EQ(v->cachedInput, nullptr);

	// Without input, black; with one, its colour after the update, the caller's interval
	// untouched and the viewer valid forever.
	ShadeContext sc;
	Interval valid(0, 10);
	v->Update(0, valid);
	EXPECT_EQ(v->EvalColor(sc), AColor(0.f, 0.f, 0.f, 1.f));
	HostMap host;
	v->SetSubTexmap(3, &host);
	EXPECT_EQ(v->pblock->GetTexmap(viewer_input, 0), &host);
	v->Update(5, valid);
	EXPECT_EQ(v->cachedInput, &host);
	EXPECT_EQ(v->EvalColor(sc), AColor(0.25f, 0.5f, 0.75f, 0.5f));
	EXPECT_EQ(valid, Interval(0, 10));
	EXPECT_EQ(v->Validity(5), FOREVER);
	PartID part = PART_ALL;
	EXPECT_EQ(v->NotifyRefChanged(FOREVER, v->pblock, part, REFMSG_CHANGE, TRUE), REF_DONTCARE);

	// An input let go of before the next update is not evaluated: the cache follows the block.
	VM_Noise* green = keeper.keep(newMap<VM_Noise>(NOISE_CLASS_INDEX));
	v->SetSubTexmap(0, green);
	EXPECT_EQ(v->EvalColor(sc), AColor(0.1f, 0.8f, 0.1f, 1.f));
	v->SetSubTexmap(0, nullptr);
	EXPECT_EQ(v->EvalColor(sc), AColor(0.f, 0.f, 0.f, 1.f));
}

// The rollup's texts by input: a noise map's real-valued program and output type; "none"
// twice for an image texture (no shader, output type none), a host map and no input; "none"
// as code and the type's name for a plug-in map with a type but no shader.
TEST_F(ViewerTest, RollupShowsTheInputsCodeAndType)
{
	VM_Noise* voronoi = noise(NOISE_VORONOI);
	VM_Noise* fbm = noise(NOISE_FBM);
	VM_Texture* texture = keeper.keep(newMap<VM_Texture>(TEXTURE_CLASS_INDEX));
	VM_Spectrum* spectrum = keeper.keep(newMap<VM_Spectrum>(SPECTRUM_CLASS_INDEX));
	HostMap host;
	TypedMap typed;
	struct Case
	{
		const char* name;
		Texmap* input;
		std::string code, type;
	};
	const Case cases[] = {
		{ "Voronoi noise", voronoi, "def eval(vec3 pos) real : (\nx( voronoi( vec2( 0.0, 0.0 ), 0.0 ) )\n)", "vec2" },
		{ "Brownian noise", fbm, "def eval(vec3 pos) real : (\nfbm( 0.0, 0.0, 8 )\n)", "real" },
		{ "image texture", texture, "none", "none" },
		{ "spectrum map", spectrum, "none", "none" },
		{ "host map", &host, "none", "none" },
		{ "no shader, a type", &typed, "none", "vec3" },
		{ "no input", nullptr, "none", "none" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		VM_Viewer* v = viewer();
		v->SetSubTexmap(0, c.input);
		EXPECT_EQ(opened(*v), std::make_pair(c.code, c.type));
	}
	// The names of the output-type codes; another code leaves the dialog's text.
	const char* names[] = { "none", "real", "int", "bool", "vec2", "vec3", "mat2x2", "mat3x3" };
	for(int i = 0; i < 8; ++i)
		EXPECT_STREQ(shaderOutputTypeName(i), names[i]);
	EXPECT_EQ(shaderOutputTypeName(8), nullptr);
	EXPECT_EQ(shaderOutputTypeName(-1), nullptr);
}

// The texts are filled when the rollup opens and stay while it is open.
TEST_F(ViewerTest, RollupTextsAreNotRefreshedWhileOpen)
{
	VM_Viewer* v = viewer();
	v->SetSubTexmap(0, noise(NOISE_VORONOI));
	IMtlParams params;
	ParamDlg* dialog = v->CreateParamDlg(nullptr, &params);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	ASSERT_NE(rollup->control(IDC_VIEWER_TYPE), nullptr);
	EXPECT_EQ(rollup->control(IDC_VIEWER_TYPE)->text, "vec2");
	const std::string code = rollup->control(IDC_VIEWER_CODE)->text;
	v->SetSubTexmap(0, noise(NOISE_PERLIN));
	sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_VIEWER_INPUT, 0), 0);
	EXPECT_EQ(rollup->control(IDC_VIEWER_TYPE)->text, "vec2");
	EXPECT_EQ(rollup->control(IDC_VIEWER_CODE)->text, code);
	dialog->DeleteThis();
	EXPECT_EQ(opened(*v), std::make_pair(std::string("def eval(vec3 pos) real : (\nnoise( 0.0, 0.0 )\n)"), std::string("real")));
}

// A noise map whose input is a viewer reads it as a host map: the coordinate is "0.0", even
// when the viewer looks at another noise map; a material slot holding the viewer gets what a
// host map gives.
TEST_F(ViewerTest, NoiseMapOverAViewerUsesTheDefaultInput)
{
	VM_Viewer* v = viewer();
	v->SetSubTexmap(0, noise(NOISE_FBM));
	VM_Noise* outer = noise(NOISE_PERLIN);
	outer->SetSubTexmap(0, v);
	const Reference<Veltra::ShaderInfo> info = outer->getShader(SHADER_KIND_REAL);
	ASSERT_TRUE(info.nonNull());
	EXPECT_EQ(info->shader.str(), "def eval(vec3 pos) real : (\nnoise( 0.0, 0.0 )\n)");
}

// Saved and loaded, cloned and reset, the viewer keeps or restores its input.
TEST_F(ViewerTest, SaveLoadCloneAndReset)
{
	VM_Viewer* v = viewer();
	v->SetName("Look");
	VM_Noise* input = noise(NOISE_GRID);
	input->SetName("Grid");
	v->SetSubTexmap(0, input);
	registerClass(classDescriptor(VIEWER_CLASS_INDEX));
	registerClass(classDescriptor(NOISE_CLASS_INDEX));
	const std::string file = tmp.file("viewer.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(file, { v }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(file, roots, error)) << error;
	ASSERT_EQ(roots.size(), 1u);
	VM_Viewer* loaded = keeper.keep(dynamic_cast<VM_Viewer*>(roots[0]));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName().str(), "Look");
	EXPECT_EQ(MaterialTesting::blockValues(*loaded->pblock), (std::vector<std::string>{ "0=Veltra Noise:Grid" }));
	auto* loaded_input = dynamic_cast<VM_Noise*>(loaded->GetSubTexmap(0));
	ASSERT_NE(loaded_input, nullptr);
	EXPECT_EQ(loaded_input->pblock->GetInt(noise_type), NOISE_GRID);

	VM_Viewer* copy = keeper.keep(dynamic_cast<VM_Viewer*>(CloneRefHierarchy(v)));
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy->pblock, v->pblock);
	EXPECT_EQ(MaterialTesting::blockValues(*copy->pblock), (std::vector<std::string>{ "0=Veltra Noise:Grid" }));

	v->Reset();
	EXPECT_EQ(MaterialTesting::blockValues(*v->pblock), (std::vector<std::string>{ "0=none" }));
	Interval valid = FOREVER;
	v->Update(0, valid);
	ShadeContext sc;
	EXPECT_EQ(v->EvalColor(sc), AColor(0.f, 0.f, 0.f, 1.f));
}

// Through the runner, the built plug-in's viewer is a map of one block that answers no export
// interface.
TEST(ViewerRunnerTest, RunnerMakesThePluginsViewer)
{
	const CommandResult r = runCommand(std::string("'") + VELTRA_BIN_DIR + "/maxsim' --describe-map 'Veltra Viewer' '" + VELTRA_BIN_DIR +
		"/plugins/VeltraMax.so' 2>&1");
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("Map \"Veltra Viewer\": 1 reference(s), export interface no"), std::string::npos) << r.text;
	EXPECT_NE(r.text.find("block \"Parameters\" version 2: input/13"), std::string::npos) << r.text;
}
