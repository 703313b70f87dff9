/*
 * Checks that background settings nodes become the right emitter in the world and that unsupported
 * ones fail with their exact messages. The free helpers build material descriptions, and
 * Background passes them through loadBackgroundSettings and gives access to the world that
 * results. Because the loader writes into the fixture's world, cases use a fresh Background each;
 * where one is loaded several times, what carries over between loads is the thing under test.
 * Emitters are recognised by dynamic_cast and then compared field by field.
 */
#include "render/loader/SceneLoader.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/MapEnvEmitter.h"
#include "render/camera/SkyDataTestUtils.h"
#include "render/camera/SkyLight.h"
#include "render/camera/SkyModel2.h"
#include "render/camera/SunSkyMapSumEnvEmitter.h"
#include "render/spectral/SpectrumKinds.h"
#include "sdk/EmissionScale.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/ShaderInfo.h"
#include "sdk/TexCoordGenerator.h"

#include <gtest/gtest.h>

#include <functional>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// The same value at every wavelength, which makes products and weights easy to work out by hand.
Veltra::WavelengthDependentParamRef uniform(double v)
{
	return new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(v));
}

// E(lambda) = lambda / 100 (lambda in nm), linear between its two samples.
Veltra::WavelengthDependentParamRef ramp()
{
	// 3 at 300 nm and 8 at 800 nm, so 550 nm gives 5.5. A spectrum that varies shows whether the
	// loader evaluates it at the right wavelengths and converts metres to nanometres; a uniform
	// one would hide both.
	Veltra::Vector<double> values;
	values.push_back(3.0);
	values.push_back(8.0);
	return new Veltra::ConstantWavelengthDependentParam(new Veltra::RegularSpectrum(300e-9, 800e-9, values)); // metres
}

// A null reference for either parameter stands for one that is absent. The fixed name "sky" turns
// up in the expected message for a sum whose diffuse child has no base emission.
Reference<Veltra::DiffuseMaterial> diffuse(const Veltra::WavelengthDependentParamRef& base, const Veltra::WavelengthDependentParamRef& emission,
	int32_t layer = 0)
{
	Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
	m->name = "sky";
	m->base_emission = base;
	m->emission = emission;
	m->layer = layer;
	return m;
}

// Directions and layers keep the material's defaults; tests that depend on them set them on the
// result.
Reference<Veltra::SunSkyMaterial> sunSky(const std::string& model)
{
	Reference<Veltra::SunSkyMaterial> m = new Veltra::SunSkyMaterial();
	m->name = "sun";
	m->model = model;
	return m;
}

// The loader refuses shader parameters by their type, so what the program computes has no bearing
// on the tests.
Veltra::ShaderInfoRef shaderInfo()
{
	return new Veltra::ShaderInfo(Veltra::Vector<Veltra::ShaderParamRef>(), Veltra::Vector<Veltra::String>(), Veltra::Vector<Veltra::Texture>(),
		"def eval(vec3 pos) vec3 : vec3(1.0)\n");
}

// With spherical false the texture keeps its default coordinate generation, which the loader
// reports as UV. That case needs no image on disk: a missing one is recorded in the context and
// not thrown, so the generator check is still reached.
Veltra::WavelengthDependentParamRef textureParam(bool spherical, const std::string& path = "sky.png")
{
	Veltra::Texture t{ Veltra::String(path) };
	if(spherical)
		t.tex_coord_generation = new Veltra::SphericalTexCoordGenerator(new Veltra::MatrixRotation());
	return new Veltra::TextureWavelengthDependentParam(t);
}

// Each child is wrapped in a SceneNodeMaterial, the node kind the loader looks into. Weights are
// appended as given, so a test can pass one that is not constant.
Reference<Veltra::SumMaterial> sum(const std::vector<Reference<Veltra::Material>>& children, const std::vector<Veltra::DisplacementParamRef>& weights)
{
	Reference<Veltra::SumMaterial> m = new Veltra::SumMaterial();
	m->name = "mix";
	for(const Reference<Veltra::Material>& c : children)
	{
		Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(c);
		m->mats.push_back(node);
	}
	for(const Veltra::DisplacementParamRef& w : weights)
		m->weights.push_back(w);
	return m;
}

Veltra::DisplacementParamRef weight(double w) { return new Veltra::ConstantDisplacementParam(w); }

// One loader with its own world, context and settings node. Anything set on the node or context,
// such as an emission scale or the base directory, has to be in place before load.
struct Background
{
	Fixture f;
	Reference<Veltra::SceneNodeBackgroundSettings> node = new Veltra::SceneNodeBackgroundSettings();

	// Replaces only the material; the node's emission scale and the world's contents stay from one
	// call to the next.
	void load(const Reference<Veltra::Material>& m)
	{
		node->background_material = m;
		f.loader.loadBackgroundSettings(node.getPointer(), f.context);
	}
	std::string failure(const Reference<Veltra::Material>& m)
	{
		return TestUtils::messageOf<SceneLoaderExcep>([&] { load(m); });
	}
	// Null when the background is absent as well as when it is of another kind.
	const IsotropicEnvEmitter* isotropic() const { return dynamic_cast<const IsotropicEnvEmitter*>(f.world.background_emitter.getPointer()); }
};

} // namespace


TEST(SceneLoaderBackground, BaseEmissionAloneGivesAnIsotropicEmitterOfThatSpectrum)
{
	Background b;
	b.load(diffuse(ramp(), Veltra::WavelengthDependentParamRef(), 2));
	const IsotropicEnvEmitter* env = b.isotropic();
	ASSERT_NE(env, nullptr);
	EXPECT_EQ(env->layer, 2);
	// The expected values are 3.9, 5.125 and 7; 512.5 nm lies between whole wavelengths, so
	// interpolation is covered too.
	for(float wl : { 390.f, 512.5f, 700.f })
		EXPECT_NEAR(env->spectrum->value(wl), wl / 100, 1e-4f) << wl;
	// The node has no emission scale, which gives the pair (0, 0.0).
	EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { 0, 0.0 } }));
}


// With constant emission the radiance is the product B E tabulated at 32 points from 389 to
// 701 nm.
TEST(SceneLoaderBackground, ConstantEmissionGivesAGraphOfTheProducts)
{
	Background b;
	// A base of 2 times the ramp gives 2 * wl / 100 at each sample.
	b.load(diffuse(uniform(2.0), ramp(), 1));
	const IsotropicEnvEmitter* env = b.isotropic();
	ASSERT_NE(env, nullptr);
	EXPECT_EQ(env->layer, 1);
	// The cast shows that the product was tabulated; neither input spectrum is a graph of this
	// kind.
	const SpectrumGraph* graph = dynamic_cast<const SpectrumGraph*>(env->spectrum.getPointer());
	ASSERT_NE(graph, nullptr);
	EXPECT_EQ(graph->start, 389.f);
	EXPECT_EQ(graph->end, 701.f);
	ASSERT_EQ(graph->n, 32);
	ASSERT_EQ(graph->values.size(), 32u);
	for(int i = 0; i < 32; ++i)
	{
		// The loader's sampling grid worked out in double: i = 0 gives 389 and i = 31 gives 701.
		const double wl = 389.0 + 312.0 * i / 31.0;
		EXPECT_NEAR(graph->values[i], 2.0 * wl / 100, 1e-4) << i;
	}
	// 2 * 3.89 at the start of the range and 2 * 7.01 at its end.
	EXPECT_NEAR(graph->values[0], 7.78f, 1e-4f);
	EXPECT_NEAR(graph->values[31], 14.02f, 1e-4f);
}


TEST(SceneLoaderBackground, UnsupportedBackgroundsFailNamingWhatIsWrong)
{
	struct Case
	{
		const char* name;
		// A function, so that the material is built when its case runs.
		std::function<Reference<Veltra::Material>()> make;
		std::string message;
	};
	// Each sum differs from a supported one in a single respect where possible, so that the
	// intended check is the one that fires: the shader weight, for example, comes with a valid
	// pair of children. In the last case the diffuse child has emission but no base emission;
	// alone it would simply give no background, but inside a sum it is an error.
	const std::vector<Case> cases = {
		{ "textured base emission", [] { return diffuse(textureParam(true), Veltra::WavelengthDependentParamRef()); },
			"Background diffuse material base emission must be constant." },
		{ "UV emission texture", [] { return diffuse(uniform(1), textureParam(false)); },
			"Invalid texture coordinate generator for background: UV coord generator." },
		{ "shader emission", [] { return diffuse(uniform(1), new Veltra::ShaderWavelengthDependentParam(shaderInfo())); },
			"Only constant or texture emission parameter supported for background material currently." },
		{ "three children", [] { return sum({ sunSky("original"), diffuse(uniform(1), {}), diffuse(uniform(1), {}) }, { weight(1), weight(1), weight(1) }); },
			"only Sum material with 2 child materials supported currently." },
		{ "shader weight", [] { return sum({ sunSky("original"), diffuse(uniform(1), {}) }, { weight(1), new Veltra::ShaderDisplacementParam(shaderInfo()) }); },
			"only constant weights for background material supported currently." },
		{ "two diffuse children", [] { return sum({ diffuse(uniform(1), {}), diffuse(uniform(1), {}) }, { weight(1), weight(1) }); },
			"only Sum material with one sun/sky child and one diffuse child supported currently." },
		{ "two sun/sky children", [] { return sum({ sunSky("original"), sunSky("original") }, { weight(0.5), weight(0.5) }); },
			"only Sum material with one sun/sky child and one diffuse child supported currently." },
		{ "model in other case", [] { return sunSky("Original"); }, "Invalid sun sky model type: 'Original'" },
		{ "unknown model", [] { return sunSky("captured"); }, "Invalid sun sky model type: 'captured'" },
		{ "phong", [] { return Reference<Veltra::Material>(new Veltra::PhongMaterial()); }, "Unhandled background material type." },
		{ "sum without base emission", [] { return sum({ sunSky("original"), diffuse({}, uniform(1)) }, { weight(0.3), weight(0.7) }); },
			"Background material 'mix': its diffuse child 'sky' has no base emission." },
	};
	for(const Case& c : cases)
	{
		// A new world per case, so the null emitter expected below shows that the failing load
		// installed nothing.
		Background b;
		EXPECT_EQ(b.failure(c.make()), c.message) << c.name;
		EXPECT_TRUE(b.f.world.background_emitter.isNull()) << c.name;
	}

	// A null node is refused before any material is looked at, so this calls the loader directly.
	Background b;
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { b.f.loader.loadBackgroundSettings(nullptr, b.f.context); }),
		"Invalid background settings node.");
}


// The emission-scale pair of a non-sun/sky background is the node's scale; no background
// material leaves the world as it was; no base emission leaves no background.
TEST(SceneLoaderBackground, EmissionScalePairAndAbsentBackgrounds)
{
	// measure is the value in the scene description, code the byte the world is expected to store
	// for it.
	struct Case
	{
		int32_t measure;
		uint8_t code;
	};
	// Measure_None has code 0 but still keeps its value of 7.5, which sets it apart from the (0,
	// 0.0) pair of a node without any scale.
	const Case cases[] = {
		{ Veltra::EmissionScale::Measure_LuminousFlux, 1 },
		{ Veltra::EmissionScale::Measure_LuminousIntensity, 2 },
		{ Veltra::EmissionScale::Measure_Luminance, 3 },
		{ Veltra::EmissionScale::Measure_LuminousEmittance, 4 },
		{ Veltra::EmissionScale::Measure_None, 0 },
	};
	for(const Case& c : cases)
	{
		Background b;
		// Set before load, because the scale is converted in the same call that installs the
		// emitter.
		b.node->emission_scale = new Veltra::EmissionScale(c.measure, 7.5);
		b.load(diffuse(uniform(1), {}));
		EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { c.code, 7.5 } })) << c.measure;
	}

	{
		Background b;
		b.load(diffuse(uniform(4), {}));
		const Reference<EnvEmitter> before = b.f.world.background_emitter;
		ASSERT_TRUE(before.nonNull());
		// A pair the load above did not produce, so finding it afterwards proves that the next
		// load returned early and did not write the same values again.
		b.f.world.background_emission_scales = { { 2, 9.0 } };
		b.load(Reference<Veltra::Material>());
		// Compares addresses: the emitter must be the very same object, not an equal one built
		// anew.
		EXPECT_EQ(b.f.world.background_emitter.getPointer(), before.getPointer());
		EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { 2, 9.0 } }));

		// A diffuse description without base emission removes the background.
		b.load(diffuse(Veltra::WavelengthDependentParamRef(), uniform(1)));
		EXPECT_TRUE(b.f.world.background_emitter.isNull());
		// Without an emitter the world's sun direction points along +z.
		EXPECT_EQ(b.f.world.sun_dir[2], 1.f);
		// The scales are rewritten even when the emitter is null, so the planted (2, 9.0) is gone.
		EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { 0, 0.0 } }));
	}
}


// A spherical emission texture gives a map emitter over the loaded image with the base
// emission and the layer; a missing image is recorded and the grey map stands in.
TEST(SceneLoaderBackground, SphericalEmissionTextureGivesAMapEmitter)
{
	TestUtils::TempDir dir;
	writePNG(dir.file("sky.png"), 16, 8, { 200, 100, 50 });
	for(bool present : { true, false })
	{
		Background b;
		// The missing file is named inside the same existing directory, so only the file itself is
		// absent.
		const std::string path = present ? dir.file("sky.png") : dir.file("missing.png");
		b.load(diffuse(uniform(3.0), textureParam(true, path), 4));
		const MapEnvEmitter* env = dynamic_cast<const MapEnvEmitter*>(b.f.world.background_emitter.getPointer());
		ASSERT_NE(env, nullptr) << present;
		EXPECT_EQ(env->layer, 4);
		// The base emission stays a separate spectrum beside the map; it is not multiplied into
		// the texels.
		EXPECT_FLOAT_EQ(env->base_emission->value(550.f), 3.f);
		ASSERT_TRUE(env->texture.map.nonNull());
		EXPECT_EQ(env->texture.map->mapWidth(), present ? 16u : 1u);
		// A message is recorded exactly when the image is missing; the load itself succeeds both
		// times.
		EXPECT_EQ(b.f.context.missing_asset_messages.empty(), present);
	}
}


// The "original" model is the analytic sun and sky along the normalised sun direction, which
// the world takes as its sun direction; its emission-scale pair is always (0, 0).
TEST(SceneLoaderBackground, OriginalSunSkyGivesTheAnalyticSkyAndTheSunDirection)
{
	Background b;
	Reference<Veltra::SunSkyMaterial> m = sunSky("original");
	// Length 5, so normalising gives 0.6 and 0.8 and an unnormalised direction would be noticed.
	m->sundir[0] = 0;
	m->sundir[1] = 3;
	m->sundir[2] = 4;
	m->sky_layer = 1;
	m->sun_layer = 2;
	// A real scale on the node, there to be ignored: the pair expected at the end is (0, 0.0).
	b.node->emission_scale = new Veltra::EmissionScale(Veltra::EmissionScale::Measure_Luminance, 5.0);
	b.load(m);
	const SkyLight* sky = dynamic_cast<const SkyLight*>(b.f.world.background_emitter.getPointer());
	ASSERT_NE(sky, nullptr);
	EXPECT_EQ(sky->getSunLayerIndex(), 2);
	// The larger of sky layer 1 and sun layer 2.
	EXPECT_EQ(sky->getMaxLayerIndex(), 2);
	EXPECT_NEAR(b.f.world.sun_dir[0], 0.f, 1e-7f);
	EXPECT_NEAR(b.f.world.sun_dir[1], 0.6f, 1e-7f);
	EXPECT_NEAR(b.f.world.sun_dir[2], 0.8f, 1e-7f);
	// The fourth component is 0, as for a direction and not a point.
	EXPECT_EQ(b.f.world.sun_dir[3], 0.f);
	EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { 0, 0.0 } }));
}


// The "captured-simulation" model is the captured sky from the sky data files under the base
// directory, along the normalised sun direction and with the material's layers; without the
// files the load fails with the reader's text and leaves no background.
TEST(SceneLoaderBackground, CapturedSimulationGivesTheCapturedSky)
{
	TestUtils::TempDir dir;
	SkyDataTest::writeSkyFiles(dir.path(), { 20, 21 }); // a sun at acos(0.8) lies between them
	// Shared by both blocks below, so the only difference between success and failure is the base
	// directory.
	Reference<Veltra::SunSkyMaterial> m = sunSky("captured-simulation");
	m->sundir[0] = 0;
	m->sundir[1] = 3;
	m->sundir[2] = 4;
	m->sky_layer = 1;
	m->sun_layer = 2;
	{
		Background b;
		// The sky files are found through the context, so the directory must be set before the
		// load.
		b.f.context.base_dir = dir.path();
		b.load(m);
		const SkyModel2* sky = dynamic_cast<const SkyModel2*>(b.f.world.background_emitter.getPointer());
		ASSERT_NE(sky, nullptr);
		EXPECT_EQ(sky->getSkyLayerIndex(), 1);
		EXPECT_EQ(sky->getSunLayerIndex(), 2);
		EXPECT_NEAR(sky->getSunDir().y, 0.6f, 1e-7f);
		EXPECT_NEAR(sky->getSunDir().z, 0.8f, 1e-7f);
		EXPECT_EQ(sky->getSunDir().w, 0.f);
		EXPECT_EQ(b.f.world.background_emission_scales, (std::vector<std::pair<uint8_t, double>>{ { 0, 0.0 } }));
	}
	{
		TestUtils::TempDir empty;
		Background b;
		b.f.context.base_dir = empty.path();
		// The reader's message comes through the loader's catch and rethrow unaltered, and it
		// names the file it could not read.
		EXPECT_EQ(b.failure(m), "Error while loading sky data: Failed to read file '" + empty.path() + "/data/skydata/skydata_20.sky'");
		EXPECT_TRUE(b.f.world.background_emitter.isNull());
	}
}


// A sum of a sun-and-sky and a diffuse child, in either order, gives the sum emitter over the
// two children's emitters with the sun-and-sky child's weight first.
TEST(SceneLoaderBackground, SumOfSunSkyAndDiffuseGivesTheSumEmitter)
{
	const std::vector<Reference<Veltra::Material>> orders[] = {
		{ diffuse(uniform(1), {}), sunSky("original") },
		{ sunSky("original"), diffuse(uniform(1), {}) },
	};
	for(int order = 0; order < 2; ++order)
	{
		// Index of the sun/sky child: order 0 lists the diffuse child first, so s is 1 there.
		const int s = order == 0 ? 1 : 0;
		std::vector<Veltra::DisplacementParamRef> weights(2);
		// The weights move with the children, so 0.7 belongs to the sun and sky in both orders. A
		// loader that passed weights by position would swap them in order 0.
		weights[s] = weight(0.7);
		weights[1 - s] = weight(0.3);
		Background b;
		b.load(sum(orders[order], weights));
		const SunSkyMapSumEnvEmitter* env = dynamic_cast<const SunSkyMapSumEnvEmitter*>(b.f.world.background_emitter.getPointer());
		ASSERT_NE(env, nullptr) << order;
		// The two casts show which child ended up on which side of the sum.
		EXPECT_NE(dynamic_cast<const SkyLight*>(env->sun_sky.getPointer()), nullptr) << order;
		EXPECT_NE(dynamic_cast<const IsotropicEnvEmitter*>(env->other.getPointer()), nullptr) << order;
		// The loader narrows the double 0.7 to float, so exact comparison with 0.7f holds.
		EXPECT_EQ(env->sun_sky_weight, 0.7f) << order;
		EXPECT_EQ(env->other_weight, 0.3f) << order;
	}
}
