// The texture-sampling map: its block (the spectrum map's without the RGB gain, gamma 2.2), the
// spectra and previews of each type against a spectrum map's, the slots it answers and the
// fallback of a medium's absorption slot, its rollup with every control showing, save, load,
// clone and reset.

#include "exporters/max/source/maps/VM_Texture_Sampling.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/SceneFile.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/materials/VM_Material.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"

#include <gtest/gtest.h>

using namespace VeltraMax;
using namespace MaxSDK;
using MaterialTesting::fieldsOf;
using MaterialTesting::spectrumOf;

namespace
{

template <class T> T* newMap(int index) { return static_cast<T*>(static_cast<ReferenceTarget*>(classDescriptor(index)->Create(FALSE))); }

class TextureSamplingTest : public MaterialTesting::MapSlotTest
{
protected:
	VM_Texture_Sampling* sampling() { return keeper.keep(newMap<VM_Texture_Sampling>(TEXTURE_SAMPLING_CLASS_INDEX)); }
	VM_Spectrum* spectrum() { return keeper.keep(newMap<VM_Spectrum>(SPECTRUM_CLASS_INDEX)); }

	TestUtils::TempDir tmp{ "veltramax_texture_sampling" };
	MaterialTesting::Keeper keeper;
};

} // namespace

TEST_F(TextureSamplingTest, BlockIsTheSpectrumMapsWithoutGain)
{
	VM_Texture_Sampling* map = sampling();
	ASSERT_NE(map->pblock, nullptr);
	IParamBlock2& pb = *map->pblock;
	EXPECT_EQ(pb.GetDesc()->version, 2);
	EXPECT_STREQ(pb.GetDesc()->int_name.data(), "Parameters");
	ASSERT_EQ(pb.GetDesc()->rollouts.size(), 1u);
	EXPECT_EQ(pb.GetDesc()->rollouts[0].dialog_id, SPECTRUM_DIALOG);
	std::vector<ParamID> order;
	for(const ParamDef& d : pb.GetDesc()->params)
		order.push_back(d.id);
	EXPECT_EQ(order, (std::vector<ParamID>{ 0, 2, 3, 7, 6, 8, 9, 10, 4, 5, 11, 1 }));
	EXPECT_EQ(pb.GetDesc()->GetParamDef(spec_rgb_gain), nullptr);
	EXPECT_FLOAT_EQ(pb.GetFloat(spec_rgb_gamma), 2.2f);
	EXPECT_EQ(MaterialTesting::blockValues(pb),
		(std::vector<std::string>{ "0=0", "2=0.6,0.5,0.4", "3=2.2", "7=600", "6=0", "8=50", "9=1", "10=0", "4=5500", "5=1", "11=0.5", "1=0" }));
	MSTR name;
	map->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Texture Sampling");
	EXPECT_EQ(map->GetInterface((ULONG)VM_TEXMAP_INTERFACE_ID), static_cast<VM_Texmap_Interface*>(map));
	// The spectrum map's block keeps its gain and gamma 1.
	EXPECT_NE(spectrum()->pblock->GetDesc()->GetParamDef(spec_rgb_gain), nullptr);
}

// For every type, a new sampling map and a new spectrum map given the same values export the
// same spectrum and preview, but for the RGB type's gain (the sampling map has none) and gamma
// (2.2 against 1 by default).
TEST_F(TextureSamplingTest, SpectraAndPreviewsAreTheSpectrumMapsButForGainAndGamma)
{
	for(int type : { 0, 1, 2, 3, 7 })
	{
		SCOPED_TRACE(type);
		VM_Texture_Sampling* a = sampling();
		VM_Spectrum* b = spectrum();
		for(IParamBlock2* pb : { a->pblock, b->pblock })
		{
			pb->SetValue(spec_type, 0, type);
			pb->SetValue(spec_rgb_color, 0, Color(0.3f, 0.6f, 0.9f));
			pb->SetValue(spec_peak_middle, 0, 520.f);
			pb->SetValue(spec_peak_width, 0, 30.f);
			pb->SetValue(spec_blackbody_temperature, 0, 3200.f);
			pb->SetValue(spec_uniform_value, 0, 0.25f);
		}
		std::vector<double> want = fieldsOf(b->getSpectrum(scene).getPointer());
		if(type == SPECTRUM_RGB || type == 7)
			want.back() = (double)2.2f; // the gamma
		EXPECT_EQ(fieldsOf(a->getSpectrum(scene).getPointer()), want);
		VM_Material* m = material("Sampled " + std::to_string(type));
		m->getParamBlock()->SetValue(map_diff_albedo, 0, static_cast<ReferenceTarget*>(a));
		EXPECT_EQ(fieldsOf(spectrumOf(exportedAlbedo(m))), want);
		// With the same gamma, the spectrum map's gain is all that differs.
		b->pblock->SetValue(spec_rgb_gamma, 0, 2.2f);
		b->pblock->SetValue(spec_rgb_gain, 0, 3.f);
		a->pblock->SetValue(spec_rgb_gain, 0, 3.f); // no such parameter: nothing changes
		std::vector<double> gained = fieldsOf(b->getSpectrum(scene).getPointer());
		if(type == SPECTRUM_RGB)
			for(int i = 1; i <= 3; ++i)
				gained[i] /= 3.0;
		const std::vector<double> got = fieldsOf(a->getSpectrum(scene).getPointer());
		ASSERT_EQ(got.size(), gained.size());
		for(size_t i = 0; i < got.size(); ++i)
			EXPECT_NEAR(got[i], gained[i], 1e-6) << i;

		Interval valid = FOREVER;
		a->Update(0, valid);
		b->Update(0, valid);
		ShadeContext sc;
		EXPECT_EQ(a->EvalColor(sc), b->EvalColor(sc));
	}
	// New maps: the same peak; switched to "rgb", the colour with gamma 2.2 against 1.
	VM_Texture_Sampling* a = sampling();
	VM_Spectrum* b = spectrum();
	EXPECT_EQ(fieldsOf(a->getSpectrum(scene).getPointer()), (std::vector<double>{ 0, 575, 50, 1, 0 }));
	EXPECT_EQ(fieldsOf(a->getSpectrum(scene).getPointer()), fieldsOf(b->getSpectrum(scene).getPointer()));
	a->pblock->SetValue(spec_type, 0, SPECTRUM_RGB);
	b->pblock->SetValue(spec_type, 0, SPECTRUM_RGB);
	EXPECT_EQ(fieldsOf(a->getSpectrum(scene).getPointer()), (std::vector<double>{ 2, (double)0.6f, (double)0.5f, (double)0.4f, (double)2.2f }));
	EXPECT_EQ(fieldsOf(b->getSpectrum(scene).getPointer()), (std::vector<double>{ 2, (double)0.6f, (double)0.5f, (double)0.4f, 1.0 }));
}

// Scalar slots answer only when uniform; no vector; no volume, so a medium's absorption slot
// falls back to the slot's colour.
TEST_F(TextureSamplingTest, SlotsAndTheAbsorptionFallback)
{
	for(int type = 0; type < 4; ++type)
	{
		SCOPED_TRACE(type);
		VM_Texture_Sampling* map = sampling();
		map->pblock->SetValue(spec_type, 0, type);
		map->pblock->SetValue(spec_uniform_value, 0, 0.375f);
		EXPECT_TRUE(map->makeVolumeParam(scene).isNull());
		Veltra::VolumeParamRef volume;
		ASSERT_TRUE(scene.makeVolumeParam(volume, map, Color(0.1f, 0.2f, 0.3f), 1.f));
		const auto* constant = dynamic_cast<const Veltra::ConstantVolumeParam*>(volume.getPointer());
		ASSERT_NE(constant, nullptr);
		EXPECT_EQ(fieldsOf(constant->spectrum.getPointer()), (std::vector<double>{ 2, (double)0.1f, (double)0.2f, (double)0.3f, 1.0 }));
		MaterialTesting::expectScalarsOnlyWhenUniform(*map, scene, type == SPECTRUM_UNIFORM, 0.375);
	}
}

// The rollup is the automatic one alone: every parameter's control shows whatever the type,
// and the gain's controls are bound to nothing.
TEST_F(TextureSamplingTest, RollupShowsEveryControl)
{
	VM_Texture_Sampling* map = sampling();
	map->pblock->SetValue(spec_type, 0, SPECTRUM_BLACKBODY);
	IMtlParams params;
	ParamDlg* dialog = map->CreateParamDlg(nullptr, &params);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(textureSamplingParamBlockDesc()->rollouts[0].proc, nullptr);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	EXPECT_EQ(rollup->GetDialogID(), SPECTRUM_DIALOG);
	EXPECT_EQ(rollup->GetTitle(), "Parameters");
	const int controls[] = { 737, 817, 818, 819, 772, 773, 776, 777, 774, 775, 770, 771, 570, 571, 568, 569, 960, 961 };
	const auto check = [&] {
		for(int id : controls)
		{
			const UIControl* c = rollup->control(id);
			ASSERT_NE(c, nullptr) << id;
			EXPECT_TRUE(c->visible && c->enabled) << id;
		}
		for(int id : { 1117, 1118 })
			if(const UIControl* c = rollup->control(id))
			{
				EXPECT_EQ(c->param, -1) << id;
			}
	};
	check();
	// With no procedure, the dialog's four labels keep the texts the dialog starts with.
	const std::pair<int, const char*> labels[] = { { 868, "Peak middle" }, { 869, "Peak width" }, { 870, "Peak value" }, { 871, "Base value" } };
	for(const auto& [id, text] : labels)
	{
		const UIControl* c = rollup->control(id);
		ASSERT_NE(c, nullptr) << id;
		EXPECT_EQ(c->text, text) << id;
		EXPECT_TRUE(c->visible) << id;
	}
	if(UIControl* combo = rollup->control(IDC_SPECTRUM_TYPE))
	{
		combo->selection = SPECTRUM_UNIFORM;
		sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_SPECTRUM_TYPE, CBN_SELCHANGE), 0);
	}
	check();
	dialog->DeleteThis();
}

// Saved and loaded, cloned and reset, the map keeps or restores every parameter.
TEST_F(TextureSamplingTest, SaveLoadCloneAndReset)
{
	VM_Texture_Sampling* map = sampling();
	map->SetName("Sampled");
	MaterialTesting::setEveryParam(*map->pblock, nullptr, nullptr);
	map->pblock->SetValue(spec_peak_start, 0, 0.f); // transient: never saved
	const std::vector<std::string> set = MaterialTesting::blockValues(*map->pblock);
	const std::vector<double> spectrum_set = fieldsOf(map->getSpectrum(scene).getPointer());

	registerClass(classDescriptor(TEXTURE_SAMPLING_CLASS_INDEX));
	const std::string file = tmp.file("sampling.vmx");
	std::string error;
	ASSERT_TRUE(saveSceneFile(file, { map }, error)) << error;
	std::vector<ReferenceTarget*> roots;
	ASSERT_TRUE(loadSceneFile(file, roots, error)) << error;
	ASSERT_EQ(roots.size(), 1u);
	VM_Texture_Sampling* loaded = keeper.keep(dynamic_cast<VM_Texture_Sampling*>(roots[0]));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetName().str(), "Sampled");
	EXPECT_EQ(MaterialTesting::blockValues(*loaded->pblock), set);
	EXPECT_EQ(fieldsOf(loaded->getSpectrum(scene).getPointer()), spectrum_set);

	VM_Texture_Sampling* copy = keeper.keep(dynamic_cast<VM_Texture_Sampling*>(CloneRefHierarchy(map)));
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy->pblock, map->pblock);
	EXPECT_EQ(MaterialTesting::blockValues(*copy->pblock), set);

	map->Reset();
	EXPECT_EQ(MaterialTesting::blockValues(*map->pblock), MaterialTesting::blockValues(*sampling()->pblock));
	EXPECT_TRUE(map->ivalid.Empty());
}

// Through the runner, the built plug-in's sampling map has the block without the gain and
// previews the new map's peak as the spectrum map does.
TEST(TextureSamplingRunnerTest, RunnerMakesThePluginsSamplingMap)
{
	const std::string plugin = std::string(" '") + VELTRA_BIN_DIR + "/plugins/VeltraMax.so' 2>&1";
	const std::string runner = std::string("'") + VELTRA_BIN_DIR + "/maxsim' --describe-map ";
	const CommandResult r = runCommand(runner + "'Veltra Texture Sampling'" + plugin);
	ASSERT_EQ(r.status, 0) << r.text;
	EXPECT_NE(r.text.find("block \"Parameters\" version 2: type/1 rgb_color/2 rgb_gamma/0 peak_middle/0 peak_start/0 peak_width/0 "
						  "peak_value/0 peak_base/0 blackbody_temperature/0 blackbody_gain/0 uniform_value/0 preset/1"),
		std::string::npos)
		<< r.text;
	const CommandResult s = runCommand(runner + "'Veltra Spectrum'" + plugin);
	ASSERT_EQ(s.status, 0) << s.text;
	const auto colourLine = [](const std::string& text) {
		const size_t at = text.find("  colour ");
		return at == std::string::npos ? std::string("(none)") : text.substr(at, text.find('\n', at) - at);
	};
	EXPECT_EQ(colourLine(r.text), colourLine(s.text));
	EXPECT_NE(colourLine(r.text), "(none)");
}
