#include "render/loader/LoaderTestUtils.h"
#include "render/materials/AtmosphereMedium.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/PhaseFunction.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/VoxelVolumeParameter.h"
#include "sdk/Medium.h"
#include "sdk/PhaseFunction.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderInfo.h"
#include "sdk/VolumeParam.h"
#include "core/AESTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

const std::string TEST_KEY = "medium key of the loader tests";
const std::string TEST_SALT = "8bytesal";
const char* const TEST_SALT_HEX = "386279746573616c";
const std::string MARKER = "PLAINTEXTMARKER";

Reference<Veltra::BasicMedium> basicDescription(const std::string& name)
{
	Reference<Veltra::BasicMedium> m = new Veltra::BasicMedium();
	m->name = name;
	m->precedence = 7;
	m->ior = 1.33;
	m->max_extinction_coeff = 12.0;
	m->fast_sss = true;
	m->absorption_coefficient = new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(0.25));
	return m;
}

Reference<Veltra::SceneNodeMedium> node(const Reference<Veltra::Medium>& description, uint32_t uid)
{
	Reference<Veltra::SceneNodeMedium> n = new Veltra::SceneNodeMedium(description);
	n->setName(description->name);
	n->setUID(uid);
	return n;
}

Reference<Veltra::SubsurfaceScattering> scattering(double value, const Veltra::PhaseFunctionRef& phase)
{
	return new Veltra::SubsurfaceScattering(new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(value)), phase);
}

float valueOf(const VolumeParameter& p)
{
	const ConstantVolumeParameter* c = dynamic_cast<const ConstantVolumeParameter*>(&p);
	EXPECT_NE(c, nullptr);
	return c ? c->spectrum->value(550.f) : -1.f;
}

struct MediumFixture : Fixture
{
	MediumFixture()
	:	key("VELTRA_MATERIAL_DATA_KEY", TEST_KEY.c_str()),
		salt("VELTRA_MATERIAL_DATA_SALT", TEST_SALT_HEX)
	{}

	const BasicMedium& load(const Reference<Veltra::Medium>& description, uint32_t uid = 3)
	{
		media.push_back(loader.getOrLoadMedium(node(description, uid).getPointer(), context));
		const BasicMedium* b = dynamic_cast<const BasicMedium*>(media.back().getPointer());
		EXPECT_NE(b, nullptr);
		return *b;
	}
	std::string loadError(const Reference<Veltra::Medium>& description)
	{
		return TestUtils::messageOf<SceneLoaderExcep>([&] { load(description); });
	}

	std::vector<Reference<Medium>> media;
	TestUtils::ScopedEnv key;
	TestUtils::ScopedEnv salt;
};

Veltra::String encrypted(const std::string& plain) { return Veltra::String(AESTestUtils::encryptToBase64(plain, TEST_KEY, TEST_SALT)); }

std::string regularXML(const std::string& element, const std::string& values, int count)
{
	return "<" + element + "><regular_tabulated><start_wavelength>400e-9</start_wavelength><end_wavelength>700e-9</end_wavelength><num_values>" +
		std::to_string(count) + "</num_values><values>" + values + "</values></regular_tabulated></" + element + ">";
}

} // namespace


TEST(SceneLoaderMedia, BasicMediumTakesTheDescriptionsValues)
{
	MediumFixture f;
	Reference<Veltra::BasicMedium> d = basicDescription("water");
	d->cauchy_b_coeff = 0.004;
	const BasicMedium& m = f.load(d);
	EXPECT_EQ(m.name, "water");
	EXPECT_EQ(m.precedence, 7);
	EXPECT_FLOAT_EQ(m.ior, 1.33f);
	EXPECT_FLOAT_EQ(m.cauchy_b_coeff, 0.004f);
	EXPECT_FLOAT_EQ(m.max_extinction_coeff, 12.f);
	EXPECT_TRUE(m.fast_sss);
	EXPECT_FLOAT_EQ(valueOf(*m.absorption), 0.25f);
	// Without subsurface scattering: zero scattering and no phase function.
	EXPECT_FLOAT_EQ(valueOf(*m.scattering), 0.f);
	EXPECT_EQ(m.phase_function, nullptr);
	EXPECT_TRUE(m.dispersive);
	EXPECT_EQ(f.loader.media_by_uid.at(3).getPointer(), &m);
}


// A scene file may leave out the absorption coefficient (the reader then gives none): the
// medium is clear rather than a crash.
TEST(SceneLoaderMedia, MissingAbsorptionIsNone)
{
	MediumFixture f;
	Reference<Veltra::BasicMedium> d = basicDescription("clear glass");
	d->absorption_coefficient = nullptr;
	const BasicMedium& m = f.load(d);
	ASSERT_TRUE(m.absorption.nonNull());
	EXPECT_FLOAT_EQ(valueOf(*m.absorption), 0.f);
}


TEST(SceneLoaderMedia, EqualDescriptionsShareOneMediumAndAnyHashedChangeGivesTwo)
{
	const std::vector<std::pair<std::string, std::function<void(Veltra::BasicMedium&)>>> changes = {
		{ "name", [](Veltra::BasicMedium& m) { m.name = "other"; } },
		{ "precedence", [](Veltra::BasicMedium& m) { m.precedence = 8; } },
		{ "ior", [](Veltra::BasicMedium& m) { m.ior = 1.5; } },
		{ "absorption", [](Veltra::BasicMedium& m) { m.absorption_coefficient = new Veltra::ConstantVolumeParam(new Veltra::UniformSpectrum(0.5)); } },
		{ "fast_sss", [](Veltra::BasicMedium& m) { m.fast_sss = false; } },
	};
	for(const auto& change : changes)
	{
		SCOPED_TRACE(change.first);
		MediumFixture f;
		const BasicMedium& a = f.load(basicDescription("water"), 3);
		EXPECT_EQ(&f.load(basicDescription("water"), 4), &a);
		Reference<Veltra::BasicMedium> changed = basicDescription("water");
		change.second(*changed);
		EXPECT_NE(&f.load(changed, 5), &a);
		EXPECT_EQ(f.loader.media_by_hash.size(), 2u);
	}

	// A node already loaded is found by UID even when its description changed since.
	MediumFixture f;
	Reference<Veltra::BasicMedium> d = basicDescription("water");
	Reference<Veltra::SceneNodeMedium> n = node(d, 9);
	const Reference<Medium> first = f.loader.getOrLoadMedium(n.getPointer(), f.context);
	d->precedence = 1;
	EXPECT_EQ(f.loader.getOrLoadMedium(n.getPointer(), f.context).getPointer(), first.getPointer());
}


TEST(SceneLoaderMedia, PhaseFunctionsOfEachKind)
{
	MediumFixture f;
	Reference<Veltra::BasicMedium> d = basicDescription("fog");
	d->subsurface_scattering = scattering(3.0, new Veltra::UniformPhaseFunction());
	const BasicMedium& uniform = f.load(d, 1);
	EXPECT_NE(dynamic_cast<const UniformPhaseFunction*>(uniform.phase_function), nullptr);
	EXPECT_FLOAT_EQ(valueOf(*uniform.scattering), 3.f);

	d = basicDescription("fog");
	d->subsurface_scattering = scattering(3.0, new Veltra::HenyeyGreensteinPhaseFunction(new Veltra::UniformSpectrum(0.6)));
	const HenyeyGreensteinPhaseFunction* hg = dynamic_cast<const HenyeyGreensteinPhaseFunction*>(f.load(d, 2).phase_function);
	ASSERT_NE(hg, nullptr);
	EXPECT_FLOAT_EQ(hg->clampedG(500.f), 0.6f);
	EXPECT_FALSE(hg->wavelength_dependent);

	// g varying with wavelength makes a scattering event keep one wavelength.
	d = basicDescription("fog");
	d->subsurface_scattering = scattering(3.0, new Veltra::HenyeyGreensteinPhaseFunction(new Veltra::RGBSpectrum(0.1, 0.5, 0.9, 1.0)));
	const BasicMedium& varying = f.load(d, 3);
	EXPECT_TRUE(dynamic_cast<const HenyeyGreensteinPhaseFunction*>(varying.phase_function)->wavelength_dependent);

	d = basicDescription("cloud");
	d->subsurface_scattering = scattering(3.0, new Veltra::MieCumulusPhaseFunction());
	EXPECT_NE(dynamic_cast<const MieCumulusPhaseFunction*>(f.load(d, 4).phase_function), nullptr);
}


TEST(SceneLoaderMedia, VolumeParametersOfEachKind)
{
	MediumFixture f;
	TestUtils::TempDir dir;

	// A 2 x 1 x 1 grid: header then the values, x fastest.
	const std::string voxel_path = dir.file("density.bin");
	{
		std::string bytes;
		for(int32_t v : { 2, 1, 1, 1 })
			bytes.append((const char*)&v, 4);
		for(float v : { 0.5f, 1.5f })
			bytes.append((const char*)&v, 4);
		FileUtils::writeEntireFile(voxel_path, bytes);
	}
	Reference<Veltra::BasicMedium> d = basicDescription("smoke");
	d->absorption_coefficient = new Veltra::VoxelVolumeParam(voxel_path, true);
	d->subsurface_scattering = new Veltra::SubsurfaceScattering(
		new Veltra::ShaderVolumeParam(new Veltra::ShaderInfo({}, {}, {}, "def eval(vec3 pos) vec3 : vec3(0.75)"), false),
		new Veltra::UniformPhaseFunction());
	const BasicMedium& m = f.load(d);

	const VoxelVolumeParameter* voxel = dynamic_cast<const VoxelVolumeParameter*>(m.absorption.getPointer());
	ASSERT_NE(voxel, nullptr);
	EXPECT_TRUE(voxel->wavelength_dependent);
	EXPECT_EQ(voxel->data->res_x, 2);
	EXPECT_EQ(voxel->data->values, std::vector<float>({ 0.5f, 1.5f }));

	const ShaderVolumeParameter* shader = dynamic_cast<const ShaderVolumeParameter*>(m.scattering.getPointer());
	ASSERT_NE(shader, nullptr);
	EXPECT_FALSE(shader->wavelength_dependent);
	EXPECT_FALSE(m.homogeneous);
}


TEST(SceneLoaderMedia, FailuresGiveTheirTexts)
{
	const std::string missing_voxels = "/nonexistent/voxels.bin";
	struct Case
	{
		const char* what;
		std::function<Reference<Veltra::Medium>()> description;
		std::string message;
	};
	const std::vector<Case> cases = {
		{ "dermis", [] { return Reference<Veltra::Medium>(new Veltra::Dermis(0.1)); }, "Dermis not currently supported." },
		{ "epidermis", [] { return Reference<Veltra::Medium>(new Veltra::Epidermis(0.1, 0.2)); }, "Epidermis not currently supported." },
		{ "scattering without phase function", [] {
			Reference<Veltra::BasicMedium> d = basicDescription("m");
			d->subsurface_scattering = scattering(1.0, Veltra::PhaseFunctionRef());
			return Reference<Veltra::Medium>(d); }, "No phase function defined for medium." },
		{ "scattering without coefficient", [] {
			Reference<Veltra::BasicMedium> d = basicDescription("m");
			d->subsurface_scattering = new Veltra::SubsurfaceScattering(Veltra::VolumeParamRef(), new Veltra::UniformPhaseFunction());
			return Reference<Veltra::Medium>(d); }, "Invalid volume parameter." },
		{ "Henyey-Greenstein without g", [] {
			Reference<Veltra::BasicMedium> d = basicDescription("m");
			d->subsurface_scattering = scattering(1.0, new Veltra::HenyeyGreensteinPhaseFunction(Veltra::SpectrumRef()));
			return Reference<Veltra::Medium>(d); }, "Invalid phase function: its <henyey_greenstein> has no <g_spectrum>; add one, for example "
			"<g_spectrum><uniform><value>0.5</value></uniform></g_spectrum> (g from -1, all backwards, to 1, all forwards)." },
		{ "one-value ior table", [] {
			Reference<Veltra::BasicMedium> d = basicDescription("m");
			d->ior_table = new Veltra::RegularSpectrum(400e-9, 700e-9, Veltra::Vector<double>(1, 1.5));
			return Reference<Veltra::Medium>(d); }, "Invalid ior_table of medium 'm': a tabulated index of refraction needs at least 2 values (has 1)." },
		{ "missing voxel file", [&] {
			Reference<Veltra::BasicMedium> d = basicDescription("m");
			d->absorption_coefficient = new Veltra::VoxelVolumeParam(missing_voxels, false);
			return Reference<Veltra::Medium>(d); }, "" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		MediumFixture f;
		const std::string message = f.loadError(c.description());
		if(c.message.empty())
			EXPECT_NE(message.find(missing_voxels), std::string::npos) << message; // the voxel reader's text, unwrapped
		else
			EXPECT_EQ(message, c.message);
		EXPECT_TRUE(f.loader.media_by_uid.empty());
	}

	MediumFixture f;
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.getOrLoadMedium(nullptr, f.context); }), "Invalid medium node.");
	Reference<Veltra::SceneNodeMaterial> not_medium = diffuseNode("paint", rgbParam(0.5, 0.5, 0.5));
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMedium(not_medium.getPointer(), f.context); }), "Invalid medium node.");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadBasicMedium(nullptr, 0, f.context); }), "Invalid medium.");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadPhaseFunction(nullptr); }), "Invalid phase function.");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadConstantVolumeParam(nullptr, f.context); }),
		"Invalid constant volume parameter.");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadShaderVolumeParam(nullptr, f.context); }), "Invalid shader volume parameter.");
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadVoxelVolumeParam(nullptr, f.context); }), "Invalid voxel volume parameter.");
}


TEST(SceneLoaderMedia, AtmosphereTakesItsCentreAndTurbidity)
{
	MediumFixture f;
	const double centre[3] = { 1.0, 2.0, -6.4e6 };
	Reference<Veltra::Medium> d = new Veltra::Atmosphere(centre, 2.5);
	d->name = "sky";
	d->precedence = 4;
	Reference<Veltra::SceneNodeMedium> n = node(d, 12);
	const Reference<Medium> m = f.loader.getOrLoadMedium(n.getPointer(), f.context);
	const AtmosphereMedium* a = dynamic_cast<const AtmosphereMedium*>(m.getPointer());
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->name, "sky");
	EXPECT_EQ(a->precedence, 4);
	EXPECT_EQ(a->turbidity, 2.5);
	EXPECT_EQ(a->centre.x, 1.f);
	EXPECT_EQ(a->centre.y, 2.f);
	EXPECT_EQ(a->centre.z, -6.4e6f);
	EXPECT_EQ(a->centre.w, 1.f);
	EXPECT_EQ(f.loader.media_by_hash.at(d->getHash()).getPointer(), m.getPointer());
	Reference<Veltra::Medium> twin = new Veltra::Atmosphere(centre, 2.5);
	twin->name = "sky";
	twin->precedence = 4;
	EXPECT_EQ(f.loader.getOrLoadMedium(node(twin, 13).getPointer(), f.context).getPointer(), m.getPointer());
}


TEST(SceneLoaderMedia, IORTableRepeatsTheEndValuesOneStepBeyond)
{
	// 3 values over 400..700 nm: 5 entries from 250 to 850 nm.
	const TabulatedFunction t = makeIORTable(Veltra::RegularSpectrum(400e-9, 700e-9, Veltra::Vector<double>({ 1.6, 1.5, 1.4 })), "glass");
	EXPECT_EQ(t.values, std::vector<float>({ 1.6f, 1.6f, 1.5f, 1.4f, 1.4f }));
	EXPECT_EQ(t.num_values, 5);
	EXPECT_NEAR(t.start, 250.f, 1e-3f);
	EXPECT_NEAR(t.end, 850.f, 1e-3f);
	EXPECT_NEAR(t.inv_step, 4.f / 600.f, 1e-7f);

	std::mt19937 rng(78);
	std::uniform_real_distribution<double> value(1.0, 2.5);
	for(int trial = 0; trial < 20; ++trial)
	{
		const int n = 2 + trial % 9;
		const double start = 300e-9 + 10e-9 * trial, end = start + (100e-9 + 20e-9 * trial);
		Veltra::Vector<double> values;
		for(int i = 0; i < n; ++i)
			values.push_back(value(rng));
		const TabulatedFunction r = makeIORTable(Veltra::RegularSpectrum(start, end, values), "m");
		const double step_nm = (end - start) * 1e9 / (n - 1);
		for(int i = 0; i < n; ++i)
			EXPECT_NEAR(r.eval((float)(start * 1e9 + i * step_nm)), values[i], 1e-3) << trial << " " << i;
		EXPECT_NEAR(r.eval((float)(start * 1e9 - step_nm)), values[0], 1e-4);
		EXPECT_NEAR(r.eval((float)(end * 1e9 + step_nm * 0.999)), values[n - 1], 1e-4);
	}
}


TEST(SceneLoaderMedia, PrivateDataOverridesWhatItHoldsInOrder)
{
	MediumFixture f;
	Reference<Veltra::BasicMedium> d = basicDescription("secret");
	d->ior_table = new Veltra::RegularSpectrum(400e-9, 700e-9, Veltra::Vector<double>({ 1.2, 1.2 }));
	// Only the table: the absorption stays the description's.
	d->private_data = encrypted(regularXML("ior_table", "1.7 1.6 1.5", 3));
	const BasicMedium& table_only = f.load(d, 1);
	EXPECT_EQ(table_only.ior_table.values, std::vector<float>({ 1.7f, 1.7f, 1.6f, 1.5f, 1.5f }));
	EXPECT_FLOAT_EQ(valueOf(*table_only.absorption), 0.25f);

	// Both absorption elements: the later one in the reading order wins.
	d = basicDescription("secret");
	d->private_data = encrypted("<absorption_coefficient><constant><uniform><value>4</value></uniform></constant></absorption_coefficient>"
		"<absorption_coefficient_spectrum><uniform><value>2</value></uniform></absorption_coefficient_spectrum>");
	const BasicMedium& both = f.load(d, 2);
	EXPECT_FLOAT_EQ(valueOf(*both.absorption), 4.f);
	EXPECT_TRUE(both.ior_table.empty());

	d = basicDescription("secret");
	d->private_data = encrypted("<absorption_coefficient_spectrum><uniform><value>2</value></uniform></absorption_coefficient_spectrum>");
	EXPECT_FLOAT_EQ(valueOf(*f.load(d, 3).absorption), 2.f);
}


TEST(SceneLoaderMedia, MalformedPrivateDataNeverQuotesThePlainText)
{
	const std::string prefix = "Invalid medium private data: ";
	const std::vector<std::pair<std::string, std::string>> cases = {
		{ MARKER + " <not xml", prefix + "Error while parsing material private data." },
		{ "<ior_table><uniform><value>1.5</value></uniform></ior_table><!--" + MARKER + "-->",
			prefix + "ior_table spectrum type must be regular_tabulated." },
		{ "<ior_table><" + MARKER + "/></ior_table>", prefix + "Spectrum: invalid child: ior_table" },
		{ regularXML("ior_table", MARKER, 3), "" },
		{ "<absorption_coefficient><bogus>" + MARKER + "</bogus></absorption_coefficient>", "" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.first);
		MediumFixture f;
		Reference<Veltra::BasicMedium> d = basicDescription("secret");
		d->private_data = encrypted(c.first);
		const std::string message = f.loadError(d);
		EXPECT_EQ(message.find(MARKER), std::string::npos) << message;
		if(c.second.empty())
			EXPECT_EQ(message.compare(0, prefix.size(), prefix), 0) << message;
		else
			EXPECT_EQ(message, c.second);
	}
}
