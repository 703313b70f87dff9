// The spectrum map: its block and shape, the SDK spectrum of each type over a table of values
// on a material's colour slot written and read back, the parameter kinds it answers, the
// previews against the wavelength ranges and Planck's law, and the rollup's labels and
// controls for each type.

#include "exporters/max/source/maps/VM_Spectrum.h"

#include "exporters/max/fakehost/AutoParamDlg.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/HostColour.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/materials/VM_Material.h"
#include "exporters/max/source/testsupport/MaterialTestSupport.h"

#include "core/TestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>

using namespace VeltraMax;
using namespace MaxSDK;
using MaterialTesting::fieldsOf;
using MaterialTesting::spectrumOf;

namespace
{

struct MapDeleter
{
	void operator()(VM_Spectrum* m) const { m->DeleteThis(); }
};
typedef std::unique_ptr<VM_Spectrum, MapDeleter> SpectrumPtr;

VM_Spectrum* newSpectrum() { return static_cast<VM_Spectrum*>(static_cast<ReferenceTarget*>(classDescriptor(SPECTRUM_CLASS_INDEX)->Create(FALSE))); }



class SpectrumTest : public MaterialTesting::MapSlotTest
{
protected:
	TestUtils::TempDir tmp{ "veltramax_spectrum" };
};

// Where a colour word's channels differ from the expected colour by more than tolerance steps.
void expectColourNear(const Color& got, const Color& want, float steps, const std::string& what)
{
	EXPECT_NEAR(got.r, want.r, steps / 255.f) << what;
	EXPECT_NEAR(got.g, want.g, steps / 255.f) << what;
	EXPECT_NEAR(got.b, want.b, steps / 255.f) << what;
}

} // namespace

// A new map: block version 2 with the documented defaults, class and name, the preview colour
// until the first update replaces it, the validity emptied by changes, and a peak spectrum of
// start 575, width 50, value 1 and base 0.
TEST_F(SpectrumTest, NewMapsHoldTheDefaultsAndExportAPeak)
{
	SpectrumPtr map(newSpectrum());
	ASSERT_NE(map->pblock, nullptr);
	IParamBlock2& pb = *map->pblock;
	EXPECT_EQ(pb.GetDesc()->version, 2);
	EXPECT_STREQ(pb.GetDesc()->int_name.data(), "Parameters");
	ASSERT_EQ(pb.GetDesc()->rollouts.size(), 1u);
	EXPECT_EQ(pb.GetDesc()->rollouts[0].dialog_id, SPECTRUM_DIALOG);
	EXPECT_EQ(pb.GetInt(spec_type), SPECTRUM_PEAK);
	EXPECT_EQ(pb.GetColor(spec_rgb_color), Color(0.6f, 0.5f, 0.4f));
	EXPECT_EQ(pb.GetFloat(spec_peak_middle), 600.f);
	EXPECT_EQ(pb.GetFloat(spec_peak_width), 50.f);
	EXPECT_EQ(pb.GetFloat(spec_blackbody_temperature), 5500.f);
	EXPECT_EQ(pb.GetFloat(spec_uniform_value), 0.5f);
	EXPECT_EQ(pb.GetDesc()->GetParamDef(spec_peak_start)->flags & P_TRANSIENT, P_TRANSIENT);
	// The declaration order is the table's.
	std::vector<ParamID> order;
	for(const ParamDef& d : pb.GetDesc()->params)
		order.push_back(d.id);
	EXPECT_EQ(order, (std::vector<ParamID>{ 0, 2, 3, 15, 7, 6, 8, 9, 10, 4, 5, 11, 1 }));
	EXPECT_EQ(map->ClassID(), VM_SPECTRUM_CLASS_ID);
	MSTR name;
	map->GetClassName(name);
	EXPECT_EQ(name.str(), "Veltra Spectrum");
	EXPECT_EQ(map->GetInterface((ULONG)VM_TEXMAP_INTERFACE_ID), static_cast<VM_Texmap_Interface*>(map.get()));

	ShadeContext sc;
	EXPECT_EQ(map->EvalColor(sc), AColor(0.6f, 0.5f, 0.4f, 1.f));
	Interval valid = FOREVER;
	map->Update(160, valid);
	EXPECT_EQ(map->updateTime, 160);
	EXPECT_EQ(map->ivalid, FOREVER);
	EXPECT_FALSE(map->EvalColor(sc) == AColor(0.6f, 0.5f, 0.4f, 1.f));
	pb.SetValue(spec_type, 0, SPECTRUM_UNIFORM);
	EXPECT_TRUE(map->ivalid.Empty());
	EXPECT_EQ(map->Validity(0), FOREVER);
	EXPECT_EQ(map->EvalColor(sc), AColor(0.5f, 0.5f, 0.5f, 1.f));
	PartID part = PART_ALL;
	EXPECT_EQ(map->NotifyRefChanged(FOREVER, map->pblock, part, REFMSG_TARGET_DELETED, TRUE), REF_DONTCARE);
	EXPECT_EQ(map->NotifyRefChanged(FOREVER, map->pblock, part, REFMSG_CHANGE, TRUE), REF_SUCCEED);

	SpectrumPtr fresh(newSpectrum());
	EXPECT_EQ(fieldsOf(fresh->getSpectrum(scene).getPointer()), (std::vector<double>{ 0, 575, 50, 1, 0 }));
}

// Each type over a table of values on the albedo slot of a material: a constant parameter over
// the type's spectrum, as the scene file writes and the parser reads it back. The peak's start
// is formed in single precision; the RGB gain multiplies the colour (gamma passes); a type
// outside the list exports RGB (10, 0, 0) with the map's gamma.
TEST_F(SpectrumTest, EachTypeExportsItsSpectrumAndReadsBack)
{
	struct Case
	{
		const char* name;
		int type;
		float a, b, c, d; // peak: middle, width, value, base; black body: T, gain; uniform: value
		Color rgb;
		float gamma, gain;
		std::vector<double> want;
	};
	const float odd_middle = 600.1f, odd_width = 33.3f;
	const double odd_start = (double)(float)(odd_middle - odd_width * 0.5f);
	ASSERT_NE(odd_start, (double)odd_middle - (double)odd_width * 0.5); // the case tells single from double precision
	const Case cases[] = {
		{ "Peak", 0, 600.f, 50.f, 1.f, 0.f, {}, 1.f, 1.f, { 0, 575, 50, 1, 0 } },
		{ "PeakOdd", 0, odd_middle, odd_width, 2.5f, 0.25f, {}, 1.f, 1.f, { 0, odd_start, (double)odd_width, 2.5, 0.25 } },
		{ "PeakWide", 0, 380.f, 400.f, 0.f, 3.f, {}, 1.f, 1.f, { 0, 180, 400, 0, 3 } },
		{ "BlackBody", 1, 6500.f, 2.f, 0, 0, {}, 1.f, 1.f, { 1, 6500, 2 } },
		{ "BlackBodyLow", 1, 1200.f, 0.125f, 0, 0, {}, 1.f, 1.f, { 1, 1200, 0.125 } },
		{ "Rgb", 2, 0, 0, 0, 0, Color(0.5f, 0.25f, 0.f), 1.8f, 2.f, { 2, 1, 0.5, 0, (double)1.8f } },
		{ "RgbThird", 2, 0, 0, 0, 0, Color(0.3f, 0.6f, 0.9f), 2.2f, 3.f, { 2, (double)(3.f * 0.3f), (double)(3.f * 0.6f), (double)(3.f * 0.9f), (double)2.2f } },
		{ "Uniform", 3, 0.75f, 0, 0, 0, {}, 1.f, 1.f, { 3, 0.75 } },
		{ "OutOfRange", 7, 0, 0, 0, 0, Color(0.1f, 0.2f, 0.3f), 1.5f, 4.f, { 2, 10, 0, 0, 1.5 } },
	};
	std::map<std::string, const Case*> byName;
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		byName[c.name] = &c;
		VM_Spectrum* map = newSpectrum();
		IParamBlock2& pb = *map->pblock;
		pb.SetValue(spec_type, 0, c.type);
		pb.SetValue(spec_rgb_color, 0, c.rgb);
		pb.SetValue(spec_rgb_gamma, 0, c.gamma);
		pb.SetValue(spec_rgb_gain, 0, c.gain);
		if(c.type == 0)
		{
			pb.SetValue(spec_peak_middle, 0, c.a);
			pb.SetValue(spec_peak_width, 0, c.b);
			pb.SetValue(spec_peak_value, 0, c.c);
			pb.SetValue(spec_peak_base, 0, c.d);
		}
		else if(c.type == 1)
		{
			pb.SetValue(spec_blackbody_temperature, 0, c.a);
			pb.SetValue(spec_blackbody_gain, 0, c.b);
		}
		else if(c.type == 3)
			pb.SetValue(spec_uniform_value, 0, c.a);
		VM_Material* m = material(c.name);
		m->getParamBlock()->SetValue(map_diff_albedo, 0, static_cast<ReferenceTarget*>(map));
		EXPECT_EQ(fieldsOf(map->getSpectrum(scene).getPointer()), c.want);
		EXPECT_EQ(fieldsOf(spectrumOf(exportedAlbedo(m))), c.want);
		Veltra::SpectrumRef colour, scalar;
		EXPECT_TRUE(scene.makeColourSpectrum(colour, map, Color(0.f, 0.f, 0.f)));
		EXPECT_TRUE(scene.makeScalarSpectrum(scalar, map, 0.f));
		EXPECT_EQ(fieldsOf(colour.getPointer()), c.want);
		EXPECT_EQ(fieldsOf(scalar.getPointer()), c.want);
	}
	Reference<Veltra::SceneNodeRoot> back;
	const std::map<std::string, const Veltra::Material*> parsed = MaterialTesting::writeAndParse(scene, tmp.path(), tmp.file("spectra.vls"), back);
	ASSERT_FALSE(back.isNull());
	std::set<std::string> read;
	for(const auto& [name, material] : parsed)
	{
		if(!byName.count(name))
			continue;
		const Case& c = *byName[name];
		SCOPED_TRACE(std::string("read back: ") + c.name);
		const auto* diffuse = dynamic_cast<const Veltra::DiffuseMaterial*>(material);
		ASSERT_NE(diffuse, nullptr);
		const std::vector<double> got = fieldsOf(spectrumOf(diffuse->albedo));
		ASSERT_EQ(got.size(), c.want.size());
		for(size_t i = 0; i < got.size(); ++i)
			EXPECT_NEAR(got[i], c.want[i], 1e-6 * std::max(1.0, std::fabs(c.want[i]))) << i;
		read.insert(c.name);
	}
	EXPECT_EQ(read.size(), byName.size());
}

// In a medium's absorption slot the map is a constant volume parameter over its spectrum; in a
// scalar slot (wavelength-independent or displacement) it answers only when uniform.
TEST_F(SpectrumTest, SlotsGetTheParameterKindTheyAskFor)
{
	for(int type = 0; type < 4; ++type)
	{
		SCOPED_TRACE(spectrumTypeNames[type]);
		SpectrumPtr map(newSpectrum());
		map->pblock->SetValue(spec_type, 0, type);
		map->pblock->SetValue(spec_uniform_value, 0, 0.375f);
		const std::vector<double> want = fieldsOf(map->getSpectrum(scene).getPointer());
		Veltra::VolumeParamRef volume;
		ASSERT_TRUE(scene.makeVolumeParam(volume, map.get(), Color(0.1f, 0.2f, 0.3f), 1.f));
		const auto* constant = dynamic_cast<const Veltra::ConstantVolumeParam*>(volume.getPointer());
		ASSERT_NE(constant, nullptr);
		EXPECT_EQ(fieldsOf(constant->spectrum.getPointer()), want);

		MaterialTesting::expectScalarsOnlyWhenUniform(*map, scene, type == SPECTRUM_UNIFORM, 0.375);
	}
}

// The peak preview follows the wavelength ranges and intensity factors at and on both sides of
// every boundary: with width 400 and base 255 the saturation handed back is 255, which a colour
// with one channel at zero already has, so the preview is the quantised wavelength colour.
TEST_F(SpectrumTest, PeakPreviewsFollowTheWavelengthRanges)
{
	// The colour of the Part's table, written out here range by range.
	const auto expected = [](double w) {
		const double f = w < 420 ? 0.3 + (w - 380) * 0.0175 : w <= 700 ? 1.0 : 0.3 + (780 - w) * 0.00875;
		double r, g, b;
		if(w <= 440)
			r = (440 - w) / 60, g = 0, b = 1;
		else if(w <= 490)
			r = 0, g = (w - 440) / 50, b = 1;
		else if(w <= 510)
			r = 0, g = 1, b = (510 - w) / 20;
		else if(w <= 580)
			r = (w - 510) / 70, g = 1, b = 0;
		else if(w <= 645)
			r = 1, g = (645 - w) / 65, b = 0;
		else
			r = 1, g = 0, b = 0;
		return Color(std::floor(r * f * 255 + 0.5) / 255, std::floor(g * f * 255 + 0.5) / 255, std::floor(b * f * 255 + 0.5) / 255);
	};
	Spectrum_Values v;
	v.peakWidth = 400.f;
	v.peakBase = 255.f;
	for(float boundary : { 380.f, 420.f, 440.f, 490.f, 510.f, 580.f, 645.f, 700.f, 780.f })
		for(float w : { boundary - 0.5f, boundary, boundary + 0.5f })
		{
			if(w < 380.f || w > 780.f)
				continue;
			v.peakMiddle = w;
			// The host's integer hue (256 steps a turn) moves the middle channel by up to 3 steps.
			expectColourNear(spectrumPreviewColour(v), expected(w), 4.f, "wavelength " + std::to_string(w));
		}
	// The intensity factor: 1 at 700 (the third range starts above it), 0.3 at 780 and 380.
	v.peakMiddle = 700.f;
	EXPECT_NEAR(spectrumPreviewColour(v).r, 1.f, 0.5f / 255);
	v.peakMiddle = 780.f;
	EXPECT_NEAR(spectrumPreviewColour(v).r, 77.f / 255, 1.5f / 255);
	v.peakMiddle = 380.f;
	EXPECT_NEAR(spectrumPreviewColour(v).b, 77.f / 255, 1.5f / 255);
}

// The saturation is the base plus (400 - width) x 0.64: 0 for width 400 and base 0 (a grey of
// the colour's value), 224 for width 50; beyond 255 the host's conversion takes it as 255.
TEST_F(SpectrumTest, PeakWidthAndBaseSetTheSaturation)
{
	Spectrum_Values v;
	v.peakMiddle = 600.f;
	const auto hsv = [](const Color& c) {
		int h = 0, s = 0, value = 0;
		RGBtoHSV(RGB((int)std::lround(c.r * 255), (int)std::lround(c.g * 255), (int)std::lround(c.b * 255)), &h, &s, &value);
		return std::array<int, 3>{ h, s, value };
	};
	v.peakWidth = 400.f;
	const Color grey = spectrumPreviewColour(v);
	EXPECT_EQ(grey.r, grey.g);
	EXPECT_EQ(grey.g, grey.b);
	EXPECT_EQ(grey.r, 1.f); // the value of the wavelength colour (red 1 at 600 nm)
	v.peakWidth = 50.f;
	EXPECT_NEAR(hsv(spectrumPreviewColour(v))[1], 224, 2);
	v.peakWidth = 0.f;
	v.peakBase = 100.f;
	const Color beyond = spectrumPreviewColour(v);
	v.peakBase = 0.f;
	v.peakWidth = 1.f; // saturation 255.36, whose integer part is 255
	EXPECT_EQ(beyond, spectrumPreviewColour(v));
	EXPECT_EQ(hsv(beyond)[1], 255);
}

// The black-body preview is Planck's law at 564, 533 and 437 nm relative to the largest of the
// three, for a table of temperatures (the gain does not enter); at 5500 K green leads, red
// is just below it and blue is the smallest.
TEST_F(SpectrumTest, BlackBodyPreviewsAreThePlanckRatios)
{
	const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23;
	const auto planck = [&](double lambda, double T) { return 2 * h * c * c / std::pow(lambda, 5) / (std::exp(h * c / (lambda * k * T)) - 1); };
	for(float T : { 800.f, 2000.f, 3200.f, 5500.f, 6500.f, 10000.f, 40000.f })
	{
		SCOPED_TRACE(T);
		Spectrum_Values v;
		v.type = SPECTRUM_BLACKBODY;
		v.temperature = T;
		v.blackBodyGain = 7.f;
		const double p[3] = { planck(5.64e-7, T), planck(5.33e-7, T), planck(4.37e-7, T) };
		const double top = std::max({ p[0], p[1], p[2] });
		const Color got = spectrumPreviewColour(v);
		EXPECT_NEAR(got.r, p[0] / top, 2e-3 * p[0] / top);
		EXPECT_NEAR(got.g, p[1] / top, 2e-3 * p[1] / top);
		EXPECT_NEAR(got.b, p[2] / top, 2e-3 * p[2] / top);
		EXPECT_EQ(std::max({ got.r, got.g, got.b }), 1.f);
	}
	Spectrum_Values v;
	v.type = SPECTRUM_BLACKBODY;
	const Color sun = spectrumPreviewColour(v);
	EXPECT_EQ(sun.g, 1.f);
	EXPECT_LT(sun.r, 1.f);
	EXPECT_GT(sun.r, 0.95f);
	EXPECT_LT(sun.b, sun.r);
}

// RGB previews show the colour as it stands (neither gain nor gamma), uniform a grey of the
// value, an unknown type black; the map's own preview is the update's.
TEST_F(SpectrumTest, RgbUniformAndUnknownPreviews)
{
	SpectrumPtr map(newSpectrum());
	IParamBlock2& pb = *map->pblock;
	pb.SetValue(spec_type, 0, SPECTRUM_RGB);
	pb.SetValue(spec_rgb_color, 0, Color(0.5f, 0.25f, 0.f));
	pb.SetValue(spec_rgb_gain, 0, 2.f);
	pb.SetValue(spec_rgb_gamma, 0, 2.2f);
	ShadeContext sc;
	Interval valid = FOREVER;
	map->Update(0, valid);
	EXPECT_EQ(map->EvalColor(sc), AColor(0.5f, 0.25f, 0.f, 1.f));
	EXPECT_EQ(fieldsOf(map->getSpectrum(scene).getPointer()), (std::vector<double>{ 2, 1, 0.5, 0, (double)2.2f }));
	pb.SetValue(spec_type, 0, SPECTRUM_UNIFORM);
	pb.SetValue(spec_uniform_value, 0, 0.8f);
	map->Update(0, valid);
	EXPECT_EQ(map->EvalColor(sc), AColor(0.8f, 0.8f, 0.8f, 1.f));
	pb.SetValue(spec_type, 0, 9);
	map->Update(0, valid);
	EXPECT_EQ(map->EvalColor(sc), AColor(0.f, 0.f, 0.f, 1.f));
}

// The rollup: the type's combo box lists the four types; for each selection the four labels
// read the type's texts (or hide) and only the type's controls show.
TEST_F(SpectrumTest, RollupShowsTheLabelsAndControlsOfTheType)
{
	SpectrumPtr map(newSpectrum());
	IMtlParams params;
	ParamDlg* dialog = map->CreateParamDlg(nullptr, &params);
	ASSERT_NE(dialog, nullptr);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	IParamMap2* rollup = materialEditorRollouts()[0];
	EXPECT_EQ(rollup->GetDialogID(), SPECTRUM_DIALOG);
	EXPECT_EQ(rollup->GetTitle(), "Parameters");
	UIControl* combo = rollup->control(IDC_SPECTRUM_TYPE);
	ASSERT_NE(combo, nullptr);
	EXPECT_EQ(combo->items, (std::vector<std::string>{ "peak", "blackbody", "rgb", "uniform" }));

	// Controls by the parameter they belong to.
	const std::map<ParamID, std::vector<int>> controls = { { spec_peak_middle, { 772, 773 } }, { spec_peak_width, { 776, 777 } },
		{ spec_peak_value, { 774, 775 } }, { spec_peak_base, { 770, 771 } }, { spec_rgb_color, { 817 } }, { spec_rgb_gamma, { 818, 819 } },
		{ spec_rgb_gain, { 1117, 1118 } }, { spec_blackbody_temperature, { 570, 571 } }, { spec_blackbody_gain, { 568, 569 } },
		{ spec_uniform_value, { 960, 961 } } };
	struct Layout
	{
		std::vector<std::string> labels; // "" for a hidden label
		std::set<ParamID> shown;
	};
	const Layout layouts[4] = {
		{ { "Peak middle", "Peak width", "Peak value", "Base value" }, { 7, 8, 9, 10 } },
		{ { "Temperature", "Gain", "", "" }, { 4, 5 } },
		{ { "Color", "Gamma", "Gain", "" }, { 2, 3, 15 } },
		{ { "Value", "", "", "" }, { 11 } },
	};
	const auto check = [&](const Layout& want) {
		const int labels[4] = { 868, 869, 870, 871 };
		for(int i = 0; i < 4; ++i)
		{
			const UIControl* label = rollup->control(labels[i]);
			ASSERT_NE(label, nullptr) << labels[i];
			EXPECT_EQ(label->visible, !want.labels[i].empty()) << labels[i];
			if(label->visible)
			{
				EXPECT_EQ(label->text, want.labels[i]) << labels[i];
			}
		}
		for(const auto& [param, ids] : controls)
			for(int id : ids)
			{
				const UIControl* c = rollup->control(id);
				ASSERT_NE(c, nullptr) << id;
				EXPECT_EQ(c->visible, want.shown.count(param) == 1) << "control " << id;
			}
	};
	{
		SCOPED_TRACE("opened on a peak");
		check(layouts[0]);
	}
	for(int selection : { 3, 1, 2, 0, 3 })
	{
		SCOPED_TRACE(selection);
		combo->selection = selection;
		sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_SPECTRUM_TYPE, CBN_SELCHANGE), 0);
		check(layouts[selection]);
	}
	// Any other selection changes nothing.
	combo->selection = -1;
	sendRolloutMessage(rollup, WM_COMMAND, MAKEWPARAM(IDC_SPECTRUM_TYPE, CBN_SELCHANGE), 0);
	check(layouts[3]);
	dialog->DeleteThis();
	EXPECT_TRUE(materialEditorRollouts().empty());

	// A map opened on "blackbody" starts with its layout, under a fresh procedure.
	map->pblock->SetValue(spec_type, 0, SPECTRUM_BLACKBODY);
	dialog = map->CreateParamDlg(nullptr, &params);
	ASSERT_EQ(materialEditorRollouts().size(), 1u);
	rollup = materialEditorRollouts()[0];
	check(layouts[1]);
	dialog->DeleteThis();
}
