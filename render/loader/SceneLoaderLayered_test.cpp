/*
 * Loads small hand-built descriptions through the scene loader and inspects the render materials
 * that come out. The helpers build complete descriptions, which tests then load as they are, alter
 * or nest, and the expectations compare parameters, pointers in the loader's UID map and exact
 * error texts. Sharing is checked by pointer identity, so the UIDs given to nodes matter, and so
 * does the order of loads within one fixture. A new fixture starts with an empty loader, which is
 * why cases that must not influence each other each create their own.
 */
#include "render/loader/LoaderTestUtils.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/Coating.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/DoubleSidedThinMaterial.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/SumMaterial.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/VolumeParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

Veltra::WavelengthIndependentParamRef scalar(double v) { return new Veltra::ConstantWavelengthIndependentParam(v); }
Veltra::DisplacementParamRef displace(double v) { return new Veltra::ConstantDisplacementParam(v); }

// Returns the node it was given so that it can wrap a diffuseNode call in one expression. Fixed
// UIDs let a test look up the built material by number, as in materials_by_uid.at(7).
Reference<Veltra::SceneNodeMaterial> withUID(const Reference<Veltra::SceneNodeMaterial>& node, uint32_t uid)
{
	node->setUID(uid);
	return node;
}

// Makes a description usable as a sub-material of another. The cycle test expects the name given
// here in its message, not the "varnish" set by coatingOver.
Reference<Veltra::SceneNodeMaterial> materialNode(const Reference<Veltra::Material>& m, const std::string& name, uint32_t uid)
{
	Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(m);
	node->setName(name);
	return withUID(node, uid);
}

// Sets the parameters the loader requires, thickness and roughness, so a test that clears one
// field sees that failure alone. The scalars all differ (0.2, 0.05, 0.9), which makes a mixed-up
// constructor argument show.
Reference<Veltra::CoatingMaterial> coatingOver(const Veltra::SceneNodeRef& substrate)
{
	Reference<Veltra::CoatingMaterial> c = new Veltra::CoatingMaterial();
	c->name = "varnish";
	c->substrate_material = substrate;
	c->thickness = scalar(0.2);
	c->roughness = scalar(0.05);
	c->fresnel_scale = scalar(0.9);
	c->absorption = rgbParam(0.1, 0.2, 0.3);
	c->ior = 1.45;
	c->interference = true;
	c->layer = 2;
	return c;
}

// Complete in the same way: all the required parameters are present, and front and back get
// different values. The name "leaf" is part of the expected error texts.
Reference<Veltra::DoubleSidedThinMaterial> thinOver(const Veltra::SceneNodeRef& front, const Veltra::SceneNodeRef& back)
{
	Reference<Veltra::DoubleSidedThinMaterial> d = new Veltra::DoubleSidedThinMaterial();
	d->name = "leaf";
	d->front_material = front;
	d->back_material = back;
	d->r_f = scalar(0.3);
	d->transmittance = rgbParam(0.5, 0.6, 0.7);
	d->front_roughness = scalar(0.1);
	d->back_roughness = scalar(0.2);
	d->front_fresnel_scale = scalar(0.8);
	d->back_fresnel_scale = scalar(0.7);
	d->ior = 1.4;
	return d;
}

Reference<Veltra::BlendMaterial> blendOf(const Veltra::SceneNodeRef& a, const Veltra::SceneNodeRef& b)
{
	Reference<Veltra::BlendMaterial> m = new Veltra::BlendMaterial();
	m->name = "mix";
	m->a_mat = a;
	m->b_mat = b;
	m->blend = displace(0.25);
	m->step_blend = true;
	return m;
}

// The two lists may differ in length, which the failure cases use to provoke the constructor's
// refusal.
Reference<Veltra::SumMaterial> sumOf(const std::vector<Veltra::SceneNodeRef>& mats, const std::vector<double>& weights)
{
	Reference<Veltra::SumMaterial> m = new Veltra::SumMaterial();
	m->name = "total";
	for(const auto& n : mats)
		m->mats.push_back(n);
	for(double w : weights)
		m->weights.push_back(displace(w));
	return m;
}

// A null or non-constant parameter reads as -1, a value no test expects, so it shows up as a
// failed comparison and not as a null dereference. rgbOf and displacementOf follow the same
// convention.
float scalarOf(const Reference<ScalarMatParameter>& p) { return p.nonNull() && p->isConstant() ? p->getConstantValue() : -1.f; }
Colour4f rgbOf(const Reference<SpectrumMatParameter>& p) { return p.nonNull() && p->isConstant() ? p->getConstantRGB() : Colour4f(-1.f, -1.f, -1.f, -1.f); }
double displacementOf(const Reference<DisplaceMatParameter>& p)
{
	// dynamic_cast passes a null pointer through, so an absent parameter and one of another kind
	// both end in the -1.
	const ConstantDisplaceMatParameter* c = dynamic_cast<const ConstantDisplaceMatParameter*>(p.getPointer());
	return c ? c->value : -1.0;
}

// The reference points into the object m holds. Many callers pass a temporary from load(), so the
// object outlives the call only because the loader's map also holds it; keep the fixture alive
// while using the result.
template <class T> const T& as(const Reference<Material>& m)
{
	const T* t = dynamic_cast<const T*>(m.getPointer());
	// An exception is used because GoogleTest's fatal assertions return void and cannot appear in
	// a function that returns a value.
	if(!t) // ends the test with a failure
		throw std::runtime_error("unexpected material " + (m.nonNull() ? m->getName() : std::string("null")));
	return *t;
}

struct LayeredFixture : Fixture
{
	// Loads as a top-level material, with the cut-out allowed. Tests that load several materials
	// pass distinct UIDs; the failure cases keep the default 100 and later check that nothing was
	// registered under it.
	Reference<Material> load(const Reference<Veltra::Material>& m, uint32_t uid = 100) { return loader.loadMaterial(m, context, uid, true); }
	std::string loadError(const Reference<Veltra::Material>& m) { return TestUtils::messageOf<SceneLoaderExcep>([&] { load(m); }); }

	// A diffuse node whose albedo texture is half transparent everywhere.
	Reference<Veltra::SceneNodeMaterial> transparentDiffuse(uint32_t uid)
	{
		// The UID is part of the file name, so two such nodes in one fixture would not overwrite
		// each other's texture.
		const std::string png = dir.file("cutout" + std::to_string(uid) + ".png");
		writePNG(png, 2, 2, { 200, 100, 50, 128 });
		return withUID(diffuseNode("cut", new Veltra::TextureWavelengthDependentParam(uvTexture(png))), uid);
	}

	TestUtils::TempDir dir;
};

// A blend of a null material and the material, driven by the last channel of a texture.
const Material& expectCutout(const Reference<Material>& m)
{
	// Returns the material behind the cut-out so that the caller can check its kind. The null
	// material has to be input a and the real one input b.
	const BlendMaterial& blend = as<BlendMaterial>(m);
	EXPECT_NE(dynamic_cast<const NullMaterial*>(blend.a.getPointer()), nullptr);
	const auto* alpha = dynamic_cast<const TextureDisplaceMatParameter<UVTexCoordGenerator>*>(blend.blend.getPointer());
	EXPECT_NE(alpha, nullptr);
	// EXPECT_NE does not stop the function, so the pointer still needs its own check before use.
	if(alpha)
	{
		EXPECT_EQ(alpha->channel, 3);
		// The stored alpha of 128 is about 0.502, and the expected value is that raised to 2.2,
		// about 0.22. A lookup that skipped the power would give 0.502, far outside the 0.02
		// tolerance.
		EXPECT_NEAR(alpha->evalAtUV(Vec2f(0.5f, 0.5f)), std::pow(128.f / 255.f, 2.2f), 2e-2f);
	}
	return *blend.b;
}

} // namespace


TEST(SceneLoaderLayered, CoatingBuildsOverItsSharedSubstrate)
{
	LayeredFixture f;
	Reference<Veltra::SceneNodeMaterial> base = withUID(diffuseNode("base", rgbParam(0.5, 0.5, 0.5)), 7);
	const Reference<Material> first = f.load(coatingOver(base), 1);
	const Coating& c = as<Coating>(first);
	// The substrate must be the very object registered under the node's UID, not an equal copy.
	EXPECT_EQ(c.substrate.getPointer(), f.loader.materials_by_uid.at(7).getPointer());
	EXPECT_NE(dynamic_cast<const Diffuse*>(c.substrate.getPointer()), nullptr);
	EXPECT_FLOAT_EQ(scalarOf(c.thickness), 0.2f);
	EXPECT_FLOAT_EQ(scalarOf(c.roughness), 0.05f);
	EXPECT_FLOAT_EQ(scalarOf(c.fresnel_scale), 0.9f);
	EXPECT_NEAR(rgbOf(c.absorption)[2], 0.3f, 1e-4f);
	EXPECT_FLOAT_EQ(c.ior, 1.45f);
	EXPECT_TRUE(c.interference);
	EXPECT_EQ(c.layer_index, 2);
	EXPECT_EQ(f.loader.materials_by_uid.at(1).getPointer(), first.getPointer());

	// A second coating over the same node shares the substrate, built once.
	const Material* substrate = c.substrate.getPointer();
	EXPECT_EQ(as<Coating>(f.load(coatingOver(base), 2)).substrate.getPointer(), substrate);
	// The entries are the substrate under 7 and the two coatings under 1 and 2. A fourth would
	// mean the substrate had been registered a second time.
	EXPECT_EQ(f.loader.materials_by_uid.size(), 3u);
}


TEST(SceneLoaderLayered, CutoutsOfTransparentAlbedos)
{
	// The substrate of a coating is built without a cut-out; the coating takes it.
	{
		LayeredFixture f;
		Reference<Veltra::SceneNodeMaterial> cut = f.transparentDiffuse(7);
		// The cut-out blend is outermost and the coating is its second input, so the transparency
		// of the substrate's albedo removes the varnish too.
		const Material& inner = expectCutout(f.load(coatingOver(cut), 1));
		const Coating* coating = dynamic_cast<const Coating*>(&inner);
		ASSERT_NE(coating, nullptr);
		EXPECT_EQ(coating->substrate.getPointer(), f.loader.materials_by_uid.at(7).getPointer());
		// The substrate itself stays a plain Diffuse, because the coating asked for it without a
		// cut-out.
		EXPECT_NE(dynamic_cast<const Diffuse*>(f.loader.materials_by_uid.at(7).getPointer()), nullptr);
	}
	// Loaded first through a blend, the node keeps its cut-out, and a coating shares it.
	{
		LayeredFixture f;
		Reference<Veltra::SceneNodeMaterial> cut = f.transparentDiffuse(7);
		Reference<Veltra::SceneNodeMaterial> other = withUID(diffuseNode("other", rgbParam(0.2, 0.2, 0.2)), 8);
		// This load has to come first: the blend requests node 7 with a cut-out, and that choice
		// is what the map then holds.
		f.load(blendOf(cut, other), 1);
		const Reference<Material> shared = f.loader.materials_by_uid.at(7);
		expectCutout(shared);
		const Reference<Material> coating = f.load(coatingOver(cut), 2);
		// The cast also proves that the coating was not wrapped again, since a cut-out around it
		// would be a BlendMaterial and as() would throw.
		EXPECT_EQ(as<Coating>(coating).substrate.getPointer(), shared.getPointer());
	}
	// Double-sided thin: the front's transparency, else the back's.
	{
		LayeredFixture f;
		Reference<Veltra::SceneNodeMaterial> opaque = withUID(diffuseNode("opaque", rgbParam(0.2, 0.2, 0.2)), 8);
		Reference<Veltra::SceneNodeMaterial> cut = f.transparentDiffuse(7);
		const Material& by_back = expectCutout(f.load(thinOver(opaque, cut), 1));
		EXPECT_NE(dynamic_cast<const DoubleSidedThinMaterial*>(&by_back), nullptr);
		// Nodes 7 and 8 are already loaded here and only change sides, so the same two
		// sub-materials serve both checks.
		const Material& by_front = expectCutout(f.load(thinOver(cut, opaque), 2));
		EXPECT_NE(dynamic_cast<const DoubleSidedThinMaterial*>(&by_front), nullptr);
		// With neither side transparent the result is the thin material itself, with no blend
		// around it.
		EXPECT_NE(dynamic_cast<const DoubleSidedThinMaterial*>(f.load(thinOver(opaque, opaque), 3).getPointer()), nullptr);
	}
	// A top-level material with a transparent albedo is cut out itself, once.
	{
		LayeredFixture f;
		Reference<Veltra::SceneNodeMaterial> cut = f.transparentDiffuse(7);
		const Reference<Material> m = f.load(cut->material, 7);
		expectCutout(m);
		// Wrapping an already cut-out material by itself gives back the same pointer, so a second
		// pass adds no further blend.
		EXPECT_EQ(f.loader.wrapWithAlphaCutout(m, m).getPointer(), m.getPointer());
	}
}


TEST(SceneLoaderLayered, DoubleSidedThinBlendAndSumTakeTheirInputs)
{
	LayeredFixture f;
	Reference<Veltra::SceneNodeMaterial> a = withUID(diffuseNode("a", rgbParam(0.2, 0.2, 0.2)), 7);
	Reference<Veltra::SceneNodeMaterial> b = withUID(diffuseNode("b", rgbParam(0.8, 0.8, 0.8)), 8);

	const DoubleSidedThinMaterial& thin = as<DoubleSidedThinMaterial>(f.load(thinOver(a, b), 1));
	EXPECT_EQ(thin.front_material.getPointer(), f.loader.materials_by_uid.at(7).getPointer());
	EXPECT_EQ(thin.back_material.getPointer(), f.loader.materials_by_uid.at(8).getPointer());
	EXPECT_FLOAT_EQ(scalarOf(thin.r_f), 0.3f);
	EXPECT_NEAR(rgbOf(thin.transmittance)[1], 0.6f, 1e-4f);
	EXPECT_FLOAT_EQ(thin.ior, 1.4f);

	// The blend reuses nodes 7 and 8 after the thin material built them, so its inputs can be
	// compared by pointer with the thin material's sides.
	const BlendMaterial& blend = as<BlendMaterial>(f.load(blendOf(a, b), 2));
	EXPECT_EQ(blend.a.getPointer(), thin.front_material.getPointer());
	EXPECT_EQ(blend.b.getPointer(), thin.back_material.getPointer());
	EXPECT_EQ(displacementOf(blend.blend), 0.25);
	EXPECT_TRUE(blend.step_blend);

	// Nested: a sum of the blend node, a coating node and a plain node.
	Reference<Veltra::SceneNodeMaterial> blend_node = materialNode(blendOf(a, b), "mix", 9);
	Reference<Veltra::SceneNodeMaterial> coat_node = materialNode(coatingOver(b), "varnish", 10);
	// Nodes 9 and 10 are loaded only through the sum, so this covers a parent that builds other
	// layered materials on the way.
	const SumMaterial& sum = as<SumMaterial>(f.load(sumOf({ blend_node, coat_node, a }, { 0.5, 0.3, 0.2 }), 3));
	// Fatal, because the lines below index into the vector.
	ASSERT_EQ(sum.sub_materials.size(), 3u);
	EXPECT_NE(dynamic_cast<const BlendMaterial*>(sum.sub_materials[0].getPointer()), nullptr);
	EXPECT_EQ(as<Coating>(sum.sub_materials[1]).substrate.getPointer(), thin.back_material.getPointer());
	EXPECT_EQ(sum.sub_materials[2].getPointer(), thin.front_material.getPointer());
	// 0.3 has no exact float form, so this exact comparison holds only while the weight is carried
	// as a double.
	EXPECT_EQ(displacementOf(sum.weights[1]), 0.3);
}


TEST(SceneLoaderLayered, FastSSSIsACoatingOverAWhiteTransmitter)
{
	// The description leaves albedo unset, which exercises the constant 1 fallback.
	LayeredFixture f;
	Reference<Veltra::BasicMedium> medium = new Veltra::BasicMedium();
	medium->name = "skin";
	medium->ior = 1.38;
	Reference<Veltra::SceneNodeMedium> medium_node = new Veltra::SceneNodeMedium(medium);
	medium_node->setUID(40);

	Reference<Veltra::FastSSSMaterial> d = new Veltra::FastSSSMaterial();
	d->name = "wax";
	d->internal_medium = medium_node;
	d->roughness = scalar(0.4);
	// Switched on so that the coating and the inner transmitter can be told apart: the flag must
	// reach the first and not the second.
	d->backface_emit = true;
	const Coating& c = as<Coating>(f.load(d, 1));
	EXPECT_FLOAT_EQ(scalarOf(c.thickness), 0.1f);
	EXPECT_FLOAT_EQ(scalarOf(c.roughness), 0.4f);
	EXPECT_FLOAT_EQ(c.ior, 1.38f);
	EXPECT_TRUE(c.absorption.isNull());
	EXPECT_FALSE(c.interference);
	EXPECT_TRUE(c.backface_emit);
	const DiffuseTransmitter& inner = as<DiffuseTransmitter>(c.substrate);
	// The transmitter holds a plain pointer, which must be the medium registered under the medium
	// node's UID.
	EXPECT_EQ(inner.internal_medium, f.loader.media_by_uid.at(40).getPointer());
	const Colour4f white = rgbOf(inner.getAlbedoParam());
	EXPECT_NEAR(white[0], 1.f, 1e-4f);
	EXPECT_NEAR(white[2], 1.f, 1e-4f);
	EXPECT_FALSE(inner.backface_emit);
	EXPECT_EQ(inner.emission_sampling_factor, 1.f);
	EXPECT_EQ(f.loader.materials_by_uid.size(), 1u); // the transmitter is not registered
}


TEST(SceneLoaderLayered, FailureTextsBareOrWrapped)
{
	// These nodes are shared by all the cases below. That works because each case has its own
	// loader, so nothing built from them carries over.
	const Reference<Veltra::SceneNodeMaterial> good = withUID(diffuseNode("good", rgbParam(0.5, 0.5, 0.5)), 7);
	const Reference<Veltra::SceneNodeMaterial> empty = withUID(new Veltra::SceneNodeMaterial(), 8);
	empty->material = nullptr; // a node holding no material description
	// A texture without a coordinate generator gives a sub-material that fails while its
	// parameters load, as opposed to a reference that is missing.
	Veltra::Texture no_generator = uvTexture("x.png");
	no_generator.tex_coord_generation = Veltra::TexCoordGeneratorRef();
	const Reference<Veltra::SceneNodeMaterial> broken = withUID(diffuseNode("broken", new Veltra::TextureWavelengthDependentParam(no_generator)), 9);
	// The doubled full stop is expected: the inner message ends with one and the wrapper adds
	// another. A parent's wrapper adds a third.
	const std::string broken_text = "Error while loading diffuse material 'broken': Texture tex_coord_generation was null..";
	const auto coating = [](const std::string& inner) { return "Error while loading coating material 'varnish': " + inner + "."; };
	const auto thin = [](const std::string& inner) { return "Error while loading double-sided thin material 'leaf': " + inner + "."; };

	// An empty message marks a refusal by the render constructor, for which only the prefix is
	// compared. The description is a function, so a case alters a fresh object and leaves the
	// others as they were.
	struct Case
	{
		const char* what;
		std::function<Reference<Veltra::Material>()> description;
		std::string message;
	};
	// The transmittance case clears r_f as well, so its text also pins the load order. Blend and
	// sum rows expect bare texts where the loader's own checks fail, while coating and thin rows
	// expect the parent's prefix.
	const std::vector<Case> cases = {
		{ "coating without substrate", [&] { return coatingOver(Veltra::SceneNodeRef()); }, coating("Substrate material is not set to a valid material.") },
		{ "coating over an empty node", [&] { return coatingOver(empty); }, coating("Substrate material is not set to a valid material.") },
		{ "coating without thickness", [&] { auto c = coatingOver(good); c->thickness = nullptr; return c; },
			coating("Parameter 'thickness' must be non-null: add a <thickness> element.  (In material 'varnish')") },
		{ "coating without roughness", [&] { auto c = coatingOver(good); c->roughness = nullptr; return c; },
			coating("Parameter 'roughness' must be non-null: add a <roughness> element.  (In material 'varnish')") },
		{ "coating of ior below 1", [&] { auto c = coatingOver(good); c->ior = 0.5; return c; }, "" },
		{ "coating over a failing substrate", [&] { return coatingOver(broken); }, coating(broken_text) },
		{ "thin without front", [&] { return thinOver(Veltra::SceneNodeRef(), good); }, thin("front material is not set to a valid material.") },
		{ "thin without back", [&] { return thinOver(good, Veltra::SceneNodeRef()); }, thin("back material is not set to a valid material.") },
		{ "thin without either: front first", [&] { return thinOver(Veltra::SceneNodeRef(), Veltra::SceneNodeRef()); },
			thin("front material is not set to a valid material.") },
		{ "thin without back roughness", [&] { auto d = thinOver(good, good); d->back_roughness = nullptr; return d; },
			thin("Parameter 'back_roughness_param' must be non-null: add a <back_roughness> element.  (In material 'leaf')") },
		{ "thin without transmittance", [&] { auto d = thinOver(good, good); d->transmittance = nullptr; d->r_f = nullptr; return d; },
			thin("Parameter 'transmittance' must be non-null: add a <transmittance> element.  (In material 'leaf')") },
		{ "thin over a failing front", [&] { return thinOver(broken, good); }, thin(broken_text) },
		{ "blend without A", [&] { return blendOf(Veltra::SceneNodeRef(), good); }, "Material A is not set to a valid material." },
		{ "blend without B", [&] { return blendOf(good, empty); }, "Material B is not set to a valid material." },
		{ "blend without parameter", [&] { auto m = blendOf(good, good); m->blend = nullptr; return m; },
			"Parameter 'blend' must be non-null: add a <blend> element.  (In material 'mix')" },
		{ "blend over a failing material", [&] { return blendOf(good, broken); }, broken_text },
		{ "sum with an empty entry", [&] { return sumOf({ good, Veltra::SceneNodeRef() }, { 0.5, 0.5 }); }, "Error while loading SumMaterial." },
		{ "sum with an empty node", [&] { return sumOf({ empty }, { 0.5 }); }, "Error while loading SumMaterial." },
		{ "sum of three with two weights", [&] { return sumOf({ good, good, good }, { 0.5, 0.5 }); }, "" },
		{ "fast_sss without medium", [&] { auto d = new Veltra::FastSSSMaterial(); d->name = "wax"; return Reference<Veltra::Material>(d); },
			"Error while loading fast_sss material 'wax': Error while loading fast_sss: Material has no medium.." },
	};
	for(const Case& c : cases)
	{
		// Adds the case's label to any failure inside the loop, which otherwise would not say
		// which row it came from.
		SCOPED_TRACE(c.what);
		LayeredFixture f;
		const std::string message = f.loadError(c.description());
		if(!c.message.empty())
			EXPECT_EQ(message, c.message);
		else // the render constructor's refusal, wrapped
			EXPECT_TRUE(message.rfind("Error while loading coating material 'varnish': ", 0) == 0 ||
				message.rfind("Error while loading sum material 'total': ", 0) == 0) << message;
		// A parent that failed must not be found under its UID, or a later reference would pick it
		// up as loaded.
		EXPECT_EQ(f.loader.materials_by_uid.count(100), 0u);
	}

	// A failing parent leaves the sub-materials it loaded registered.
	LayeredFixture f;
	// The front loads and the back fails, so UID 7 must remain while UID 9 never appears.
	auto d = thinOver(good, broken);
	EXPECT_EQ(f.loadError(d), thin(broken_text));
	EXPECT_EQ(f.loader.materials_by_uid.count(7), 1u);
	EXPECT_EQ(f.loader.materials_by_uid.count(9), 0u);
}


TEST(SceneLoaderLayered, ReferenceCyclesFailAtOnce)
{
	LayeredFixture f;
	// The coatings start without a substrate because each needs the node of the next one, which
	// does not exist yet. The links are closed once all three nodes are made.
	Reference<Veltra::CoatingMaterial> ca = coatingOver(Veltra::SceneNodeRef());
	Reference<Veltra::CoatingMaterial> cb = coatingOver(Veltra::SceneNodeRef());
	Reference<Veltra::CoatingMaterial> cc = coatingOver(Veltra::SceneNodeRef());
	Reference<Veltra::SceneNodeMaterial> a = materialNode(ca, "a", 1), b = materialNode(cb, "b", 2), c = materialNode(cc, "c", 3);
	ca->substrate_material = b;
	cb->substrate_material = c;
	cc->substrate_material = a;
	// The UID passed for ca is the one its node carries, so the way a to b to c and back to a
	// arrives at a UID that is still loading.
	const std::string message = TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMaterial(ca, f.context, 1, true); });
	// Searched for, not compared whole, because the coatings on the way put their own prefixes in
	// front.
	EXPECT_NE(message.find("Material 'a' refers back to itself through its sub-materials."), std::string::npos) << message;
	// None of the three finished, so none may be left behind in the map.
	EXPECT_TRUE(f.loader.materials_by_uid.empty());

	// Blends report the cycle bare.
	Reference<Veltra::BlendMaterial> self = blendOf(Veltra::SceneNodeRef(), Veltra::SceneNodeRef());
	Reference<Veltra::SceneNodeMaterial> self_node = materialNode(self, "mix", 4);
	self->a_mat = self_node;
	self->b_mat = self_node;
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.loadMaterial(self, f.context, 4, true); }),
		"Material 'mix' refers back to itself through its sub-materials.");
	// The nodes hold each other; break the cycles so they are freed.
	ca->substrate_material = nullptr;
	// One cleared link opens the ring of three. The blend reaches its own node through two links,
	// and either one left in place would keep both alive.
	self->a_mat = nullptr;
	self->b_mat = nullptr;
}
