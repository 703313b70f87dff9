// Materials of every kind, with every field off its default and linked to real nodes of a
// scene, are read into UI materials and built again: the scene writer writes them as they were,
// except for what the UI material does not carry (delta emission; the common fields of a sum
// and an exit portal). Links are taken only from nodes of the right type.

#include "qt/nodemodel/UIMaterial.h"

#include "qt/nodemodel/IlluminantD65.h"
#include "qt/testsupport/NodeModelTestUtils.h"
#include "sdk/Material.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMedium.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace Veltra;
using namespace GuiTest;

namespace
{

// The kinds are numbered 0 to 15, and sourceOfType() has a case for each. A new kind needs a case
// there before this count is raised, because a number without one leaves a null result that is
// then dereferenced. The first number past the end, 16, serves as an unknown kind in the last
// test.
const int NUM_MATERIAL_TYPES = 16;

// The SDK materials hold a link twice, as a node reference and as a signed 32-bit integer. This
// gives the integer form, so the two can be set side by side from one node.
int32_t uidOf(const SceneNodeRef& node)
{
	return (int32_t)node->getUID().value();
}

WavelengthDependentParamRef uniform(double v)
{
	return new ConstantWavelengthDependentParam(new UniformSpectrum(v));
}

WavelengthIndependentParamRef scalar(double v)
{
	return new ConstantWavelengthIndependentParam(v);
}

// Six values, to match 2 rows by 3 columns, rising from the first in steps of 0.05: table(0.1)
// holds about 0.1, 0.15, 0.2, 0.25, 0.3 and 0.35. Different first values keep several tables of
// one material apart, so a mix-up between them shows in the written text.
Reference<TabulatedSpectralData> table(double first)
{
	Reference<TabulatedSpectralData> t = new TabulatedSpectralData();
	t->start_wavelength = 350e-9;
	t->end_wavelength = 820e-9;
	t->num_rows = 2;
	t->num_columns = 3;
	for(int i = 0; i < 6; ++i)
		t->values.push_back(first + 0.05 * i);
	return t;
}

// The material as a material node of a fixed UID writes it.
std::string xmlOf(const MaterialRef& material)
{
	// A fresh node is wrapped around the material on each call. Giving them the same UID leaves
	// the material as the thing that can make two texts differ.
	Reference<SceneNodeMaterial> node = new SceneNodeMaterial(material);
	node->setUID(SceneNodeUID(90));
	return writtenXML(node);
}

// Turns the exception into text that a test can compare. A build that goes through gives "(no
// error)", so a missing exception fails the comparison with a readable message. Exceptions of
// other types pass through to the test framework.
std::string buildError(const UIMaterial& ui, const SceneNodeRef& root)
{
	try
	{
		ui.buildMaterial(root);
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "(no error)";
}

// The scene that the links point into. googletest constructs the fixture anew for each test, so
// nodes added or removed by one test do not reach the next.
class UIMaterialTest : public testing::Test
{
protected:
	// Three material nodes let links of one material point to different nodes, so that swapped
	// links are noticed. The medium is the valid target for medium links, and the camera is a
	// valid target for neither sort.
	UIMaterialTest() : root(new SceneNodeRoot())
	{
		material_a = addMaterial("A");
		material_b = addMaterial("B");
		material_c = addMaterial("C");
		Reference<BasicMedium> water = new BasicMedium();
		water->name = "Water";
		medium = new SceneNodeMedium(water);
		root->addNode(medium);
		camera = new SceneNodeCamera();
		root->addNode(camera);
	}

	// Returns the base reference type, which can be assigned directly to the link fields of the
	// SDK materials. The node is already in the scene when it is returned, so a lookup by its UID
	// through the root can find it.
	SceneNodeRef addMaterial(const char* name)
	{
		Reference<DiffuseMaterial> m = new DiffuseMaterial();
		m->name = name;
		SceneNodeRef node = new SceneNodeMaterial(m);
		root->addNode(node);
		return node;
	}

	// Every common field off its default.
	static void setCommonFields(Material& m)
	{
		// The angle brackets and the ampersand have to be escaped in XML, so the name also tests
		// that special characters come through reading and building unchanged.
		m.name = "Under <test> & edit";
		m.layer = 3;
		m.shadow_catcher = true;
		m.backface_emit = true;
		// Set although a build does not carry it; dropWhatIsNotCarried() clears it from the source
		// before the texts are compared.
		m.delta_emission = true;
		m.emission_sampling_factor = 2.5;
		m.mask_name = "mask one";
		m.shared_shader_info = makeTestShader();
		// Bump and displacement get different kinds of parameter, shader and texture, so
		// exchanging the two channels would change the written text. The two emissions below
		// differ in the same way, constant against texture.
		m.bump = new ShaderDisplacementParam(makeTestShader());
		m.displacement = new TextureDisplacementParam(makeTestTexture(new UVTexCoordGenerator(test_uv_matrix, test_uv_translation)));
		m.base_emission = new ConstantWavelengthDependentParam(new BlackBodySpectrum(3200, 2.5));
		m.emission = new TextureWavelengthDependentParam(makeTestTexture(new SphericalTexCoordGenerator(new AxisRotation(0, 1, 0, 0.5))),
			new RGBSpectrum(0.5, 0.25, 1, 2.2));
		m.normal_map = new TextureVec3Param(makeTestTexture(new UVTexCoordGenerator()));
	}

	// A material of the kind with every field it has off its default, linked to the nodes.
	MaterialRef sourceOfType(int type) const
	{
		// Stays null for a number without a case, and the switch has no default. Callers must pass
		// 0 to 15, since the common fields are set through this reference at the end.
		MaterialRef result;
		switch(type)
		{
		case 0:
		{
			Reference<BlendMaterial> m = new BlendMaterial();
			m->a_mat = material_a;
			// Both forms of the link are filled in. Reading takes the UID from the referenced
			// node; the integer matters for the source's own written text, which the built
			// material has to reproduce.
			m->a_mat_uid = uidOf(material_a);
			m->b_mat = material_b;
			m->b_mat_uid = uidOf(material_b);
			m->blend = new TextureDisplacementParam(makeTestTexture(new UVTexCoordGenerator()));
			m->step_blend = true;
			result = m;
			break;
		}
		case 1:
		{
			Reference<DiffuseMaterial> m = new DiffuseMaterial();
			m->albedo = new ShaderWavelengthDependentParam(makeTestShader());
			m->random_triangle_colours = true;
			result = m;
			break;
		}
		case 2:
		{
			Reference<DiffuseTransmitter> m = new DiffuseTransmitter();
			m->albedo = uniform(0.3);
			m->internal_medium = medium;
			m->internal_medium_uid = uidOf(medium);
			result = m;
			break;
		}
		case 3: result = new NullMaterial(); break;
		case 4:
		{
			Reference<OrenNayarMaterial> m = new OrenNayarMaterial();
			m->albedo = new ConstantWavelengthDependentParam(new RGBSpectrum(0.3, 0.6, 0.9, 2.2));
			m->sigma = new TextureWavelengthIndependentParam(makeTestTexture(new UVTexCoordGenerator()));
			result = m;
			break;
		}
		case 5:
		{
			Reference<FabricMaterial> m = new FabricMaterial();
			m->albedo = uniform(0.2);
			m->sheen_colour = new ConstantWavelengthDependentParam(new PeakSpectrum(450, 30, 2, 0.1));
			m->roughness = scalar(0.125);
			m->sheen_weight = new ShaderWavelengthIndependentParam(makeTestShader());
			result = m;
			break;
		}
		case 6:
		{
			Reference<PhongMaterial> m = new PhongMaterial();
			m->diffuse_albedo = uniform(0.2);
			// Two components lie above 1, so clamping the colour on its way through the UI
			// material would show up as a difference.
			m->specular_reflectivity = new ConstantWavelengthDependentParam(new RGBSpectrum(2.5, 0.9, 1.7, 1.0));
			// Cleared whatever the constructor put there. Reading a material that has both keeps
			// only the roughness, so an exponent left here would be in the source's text and not
			// in the built one.
			m->exponent = WavelengthIndependentParamRef();
			m->roughness = scalar(0.2);
			m->fresnel_scale = scalar(0.75);
			m->ior = 2.25;
			m->nk_data = "nk/Au.nk";
			result = m;
			break;
		}
		case 7:
		{
			Reference<SpecularMaterial> m = new SpecularMaterial();
			m->internal_medium = medium;
			m->internal_medium_uid = uidOf(medium);
			m->transparent = false;
			m->arch_glass = true;
			m->single_face = true;
			m->absorption_layer_transmittance = uniform(0.9);
			// The three tables start at 0.1, 0.2 and 0.3, so a table that ends up in the wrong
			// slot changes the text.
			m->tabulated_external_reflection_coefficient = table(0.1);
			m->tabulated_internal_reflection_coefficient = table(0.2);
			m->tabulated_transmission_coefficient = table(0.3);
			// Opaque text that the UI material has to hand on unchanged.
			m->private_data = "c29tZSBjaXBoZXJ0ZXh0";
			result = m;
			break;
		}
		case 8:
		{
			Reference<GlossyTransparent> m = new GlossyTransparent();
			m->internal_medium = medium;
			m->internal_medium_uid = uidOf(medium);
			m->absorption_layer_transmittance = uniform(0.8);
			m->exponent = WavelengthIndependentParamRef();
			m->roughness = new TextureWavelengthIndependentParam(makeTestTexture(new UVTexCoordGenerator()));
			result = m;
			break;
		}
		// Has no fields of its own set here. It still gets the common fields below, which shows
		// that reading and building leave them out for this kind.
		case 9: result = new ExitPortalMaterial(); break;
		case 10:
		{
			Reference<SumMaterial> m = new SumMaterial();
			// The node list and the UID list run in parallel: entry i of both belongs to the same
			// input, so they are filled in one step.
			for(const SceneNodeRef& node : { material_a, material_b, material_c })
			{
				m->mats.push_back(node);
				m->mat_uids.push_back(uidOf(node));
			}
			// One weight of each kind, constant, texture and shader, in this order. A changed
			// order would show, and the reading test relies on the weight at index 1 being the
			// texture.
			m->weights.push_back(new ConstantDisplacementParam(0.25));
			m->weights.push_back(new TextureDisplacementParam(makeTestTexture(new UVTexCoordGenerator())));
			m->weights.push_back(new ShaderDisplacementParam(makeTestShader()));
			result = m;
			break;
		}
		case 11:
		{
			Reference<SunSkyMaterial> m = new SunSkyMaterial();
			// A direction of unit length: 0.09 + 0.16 + 0.75 = 1.
			m->sundir[0] = 0.3;
			m->sundir[1] = 0.4;
			m->sundir[2] = std::sqrt(0.75);
			m->turbidity = 3.5;
			m->extra_atmospheric = true;
			m->enable_sky = false;
			m->sun_layer = 1;
			m->sky_layer = 2;
			m->model = "clear-sky";
			result = m;
			break;
		}
		case 12:
		{
			Reference<CoatingMaterial> m = new CoatingMaterial();
			m->absorption = uniform(0.125);
			m->thickness = scalar(2e-6);
			m->roughness = new ShaderWavelengthIndependentParam(makeTestShader());
			m->fresnel_scale = scalar(0.5);
			m->ior = 1.75;
			m->interference = true;
			m->substrate_material = material_c;
			m->substrate_material_uid = uidOf(material_c);
			result = m;
			break;
		}
		case 13:
		{
			Reference<DoubleSidedThinMaterial> m = new DoubleSidedThinMaterial();
			// Front and back get different nodes, and different roughnesses and Fresnel scales, so
			// that exchanging the two sides cannot go unnoticed.
			m->front_material = material_a;
			m->front_material_uid = uidOf(material_a);
			m->back_material = material_b;
			m->back_material_uid = uidOf(material_b);
			m->r_f = scalar(0.625);
			m->transmittance = new ConstantWavelengthDependentParam(new RGBSpectrum(0.1, 0.2, 0.3, 1.0));
			m->front_roughness = scalar(0.05);
			m->back_roughness = new TextureWavelengthIndependentParam(makeTestTexture(new UVTexCoordGenerator()));
			m->front_fresnel_scale = scalar(0.9);
			m->back_fresnel_scale = scalar(0.8);
			m->ior = 1.33;
			result = m;
			break;
		}
		case 14:
		{
			Reference<MeasuredMaterial> m = new MeasuredMaterial();
			m->path = "measured/velvet.brdf";
			result = m;
			break;
		}
		case 15:
		{
			Reference<FastSSSMaterial> m = new FastSSSMaterial();
			m->albedo = uniform(0.7);
			m->roughness = scalar(0.4);
			m->fresnel_scale = scalar(0.6);
			m->internal_medium = medium;
			m->internal_medium_uid = uidOf(medium);
			result = m;
			break;
		}
		}
		// Done last and for all kinds, including those that do not carry these fields.
		setCommonFields(*result);
		return result;
	}

	// What a build does not carry, taken out of the source by hand.
	static void dropWhatIsNotCarried(Material& m)
	{
		// Changes the material in place, so it must be called after the UI material has read it.
		// Called earlier, it would hide the very values whose loss is being tested.
		m.delta_emission = false;
		// The name is left alone here: a sum and an exit portal do carry it, and it stays part of
		// the comparison.
		if(m.getType() == Material::MaterialType_Sum || m.getType() == Material::MaterialType_ExitPortal)
		{
			m.layer = 0;
			m.shadow_catcher = false;
			m.backface_emit = false;
			m.emission_sampling_factor = 1.0;
			m.mask_name = String();
			m.shared_shader_info = ShaderInfoRef();
			m.bump = m.displacement = DisplacementParamRef();
			m.base_emission = m.emission = WavelengthDependentParamRef();
			m.normal_map = Vec3ParamRef();
		}
	}

	// Passed to buildMaterial() as the place where UIDs are looked up. It also keeps the nodes
	// alive while a test runs.
	Reference<SceneNodeRoot> root;
	SceneNodeRef material_a, material_b, material_c, medium, camera;
};

} // namespace


// Runs 16 kinds times 2 background flags. The flag must make no difference for a material that is
// read from an existing one, so both runs expect the same text.
TEST_F(UIMaterialTest, EveryKindIsBuiltBackAsItWasReadAndSurvivesASwitchOfKind)
{
	for(int type = 0; type < NUM_MATERIAL_TYPES; ++type)
		for(bool background : { false, true })
		{
			SCOPED_TRACE("type " + std::to_string(type) + (background ? ", background" : ""));
			const MaterialRef source = sourceOfType(type);
			UIMaterial ui(source, background);
			// Not the kind of the material: getType() gives 0 for all the kinds read here, while
			// the field named type holds the kind.
			EXPECT_EQ(ui.getType(), 0);
			EXPECT_EQ(ui.type, type);
			const MaterialRef built = ui.buildMaterial(root);
			// Has to be a new object, because the source is changed next. If the two were one
			// object, the comparison would be of a material with itself.
			ASSERT_NE(built.getPointer(), source.getPointer());

			dropWhatIsNotCarried(*source);
			// Kept as text, so that the same expectation serves again after the switches of kind
			// below.
			const std::string expected = xmlOf(source);
			EXPECT_EQ(xmlOf(built), expected);

			// Away to every other kind and back: nothing of this kind is lost.
			for(int other = 0; other < NUM_MATERIAL_TYPES; ++other)
			{
				// The UI material holds the fields of all kinds side by side, and type merely
				// selects which are built. Changing it must therefore not reset the others.
				ui.type = other;
				EXPECT_EQ(ui.buildMaterial(root)->getType(), other);
			}
			ui.type = type;
			EXPECT_EQ(xmlOf(ui.buildMaterial(root)), expected);
		}
}


TEST_F(UIMaterialTest, ReadingTakesTheLinkedNodesUIDsAndEnablesTheChannelsPresent)
{
	UIMaterial blend(sourceOfType(0), false);
	EXPECT_EQ(blend.materialAUID, material_a->getUID());
	EXPECT_EQ(blend.materialBUID, material_b->getUID());
	// A channel that the source has is switched on by reading; one it lacks stays off, as the
	// colour does further down.
	EXPECT_TRUE(blend.blend->enabled);
	EXPECT_TRUE(blend.emission->enabled);
	EXPECT_TRUE(blend.normalMap->enabled);
	EXPECT_EQ(blend.name, "Under <test> & edit");
	EXPECT_FALSE(blend.colour->enabled) << "a blend has no colour";

	UIMaterial glass(sourceOfType(7), false);
	EXPECT_EQ(glass.internalMediumUID, medium->getUID());
	EXPECT_TRUE(glass.useTabulatedExternal && glass.useTabulatedInternal && glass.useTabulatedTransmission);

	UIMaterial sum(sourceOfType(10), false);
	// The source's layer was set to 3, but the common fields of a sum are not read, so the default
	// remains.
	EXPECT_EQ(sum.layer, 0);
	ASSERT_EQ(sum.sumMaterialUIDs.size(), 3u);
	EXPECT_EQ(sum.sumMaterialUIDs[2], material_c->getUID());
	ASSERT_EQ(sum.sumWeights.size(), 3u);
	EXPECT_EQ(sum.sumWeights[1]->channelType, ChannelSumWeight);
	EXPECT_EQ(sum.sumWeights[1]->kind, TextureParamType);

	// A sum input without a node takes the stored UID; reading again resizes both lists.
	Reference<SumMaterial> unbound = new SumMaterial();
	unbound->mats.push_back(material_b);
	unbound->mats.push_back(SceneNodeRef());
	unbound->mat_uids.push_back(uidOf(material_b));
	unbound->mat_uids.push_back(1234);
	unbound->weights.push_back(new ConstantDisplacementParam(0.5));
	// No scene is passed to the constructor, so UID 1234 is taken as it stands, without a check
	// that such a node exists.
	UIMaterial partly(MaterialRef(unbound), false);
	ASSERT_EQ(partly.sumMaterialUIDs.size(), 2u);
	EXPECT_EQ(partly.sumMaterialUIDs[0], material_b->getUID());
	EXPECT_EQ(partly.sumMaterialUIDs[1], SceneNodeUID(1234));
	// The number of weights follows the source's own list, not the number of inputs: two inputs
	// with one weight stay that way.
	EXPECT_EQ(partly.sumWeights.size(), 1u);

	// A link without a referenced node stays unset.
	Reference<CoatingMaterial> coating = new CoatingMaterial();
	// Unlike a sum input, this link does not fall back on the stored integer when its node
	// reference is null.
	coating->substrate_material_uid = uidOf(material_a);
	EXPECT_FALSE(UIMaterial(MaterialRef(coating), false).substrateMaterialUID.valid());
}


TEST_F(UIMaterialTest, LinksAreTakenOnlyFromExistingNodesOfTheExpectedType)
{
	Reference<SceneNodeMaterial> removed = new SceneNodeMaterial();
	root->addNode(removed);
	// Copied while the node is still held, since the last reference here is let go below. It then
	// stands for a UID that did belong to a scene node but no longer leads to one.
	const SceneNodeUID removed_uid = removed->getUID();
	root->removeNode(removed.getPointer());
	removed = Reference<SceneNodeMaterial>();

	// One link to test: how to reach its UID in the UI material, and how to reach the resulting
	// node reference in the built one.
	struct Link
	{
		const char* name;
		int type;
		// Returns a reference so that the test can write the UID as well as read it. The lambdas
		// state their return type for this reason; a deduced one would be a copy.
		std::function<SceneNodeUID&(UIMaterial&)> field;
		// The casts inside are unchecked, so the kind given in type must be the one the lambda
		// casts to.
		std::function<SceneNodeRef(const Material&)> built;
		// True if the link expects a medium node, false if it expects a material node.
		bool medium;
	};
	// The sum entry uses index 1, which exists because sourceOfType(10) gives three inputs.
	const Link links[] = {
		{ "blend a", 0, [](UIMaterial& u) -> SceneNodeUID& { return u.materialAUID; }, [](const Material& m) { return static_cast<const BlendMaterial&>(m).a_mat; }, false },
		{ "blend b", 0, [](UIMaterial& u) -> SceneNodeUID& { return u.materialBUID; }, [](const Material& m) { return static_cast<const BlendMaterial&>(m).b_mat; }, false },
		{ "transmitter medium", 2, [](UIMaterial& u) -> SceneNodeUID& { return u.internalMediumUID; }, [](const Material& m) { return static_cast<const DiffuseTransmitter&>(m).internal_medium; }, true },
		{ "specular medium", 7, [](UIMaterial& u) -> SceneNodeUID& { return u.internalMediumUID; }, [](const Material& m) { return static_cast<const SpecularMaterial&>(m).internal_medium; }, true },
		{ "glossy medium", 8, [](UIMaterial& u) -> SceneNodeUID& { return u.internalMediumUID; }, [](const Material& m) { return static_cast<const GlossyTransparent&>(m).internal_medium; }, true },
		{ "sum input", 10, [](UIMaterial& u) -> SceneNodeUID& { return u.sumMaterialUIDs[1]; }, [](const Material& m) { return static_cast<const SumMaterial&>(m).mats[1]; }, false },
		{ "substrate", 12, [](UIMaterial& u) -> SceneNodeUID& { return u.substrateMaterialUID; }, [](const Material& m) { return static_cast<const CoatingMaterial&>(m).substrate_material; }, false },
		{ "front", 13, [](UIMaterial& u) -> SceneNodeUID& { return u.frontMaterialUID; }, [](const Material& m) { return static_cast<const DoubleSidedThinMaterial&>(m).front_material; }, false },
		{ "back", 13, [](UIMaterial& u) -> SceneNodeUID& { return u.backMaterialUID; }, [](const Material& m) { return static_cast<const DoubleSidedThinMaterial&>(m).back_material; }, false },
		{ "fast SSS medium", 15, [](UIMaterial& u) -> SceneNodeUID& { return u.internalMediumUID; }, [](const Material& m) { return static_cast<const FastSSSMaterial&>(m).internal_medium; }, true },
	};
	for(const Link& link : links)
	{
		SCOPED_TRACE(link.name);
		UIMaterial ui(sourceOfType(link.type), false);
		// For "blend a", "front" and "substrate" this is not the node the source was linked to, so
		// a match shows that the edited UID is looked up at build time, not the node from reading.
		const SceneNodeRef right = link.medium ? medium : material_b;
		const SceneNodeRef wrong = link.medium ? material_b : medium;

		link.field(ui) = right->getUID();
		EXPECT_EQ(link.built(*ui.buildMaterial(root)).getPointer(), right.getPointer());

		// Five ways to miss: a node of the other linkable type, a node of neither type, a removed
		// node, an unset UID, and the root itself, which is in the scene but is no material or
		// medium. The build gives a null link and does not throw.
		for(const SceneNodeUID uid : { wrong->getUID(), camera->getUID(), removed_uid, SceneNodeUID(), root->getUID() })
		{
			link.field(ui) = uid;
			EXPECT_TRUE(link.built(*ui.buildMaterial(root)).isNull()) << "UID " << uid.value();
			// A build only reads the UID. Clearing one that finds no node would lose the user's
			// link.
			EXPECT_EQ(link.field(ui), uid) << "the field keeps its UID";
		}

		// Without a scene nothing is found.
		link.field(ui) = right->getUID();
		// A null scene is accepted too: the material is still built, with its link null.
		EXPECT_TRUE(link.built(*ui.buildMaterial(SceneNodeRef())).isNull());
	}
}


// Covers the two kinds that have both fields, Phong (6) and glossy transparent (8). An exponent
// that was read takes precedence over the roughness until it is set to null.
TEST_F(UIMaterialTest, AnExponentIsBuiltUntilItIsDroppedThenTheRoughness)
{
	for(int type : { 6, 8 })
	{
		SCOPED_TRACE("type " + std::to_string(type));
		MaterialRef source = sourceOfType(type);
		// References into the source itself, so that the same lines can edit either kind. Edits
		// made through them reach the UI material only if they come before it is constructed.
		WavelengthIndependentParamRef& sdk_exponent = type == 6 ? static_cast<PhongMaterial&>(*source).exponent : static_cast<GlossyTransparent&>(*source).exponent;
		WavelengthIndependentParamRef& sdk_roughness = type == 6 ? static_cast<PhongMaterial&>(*source).roughness : static_cast<GlossyTransparent&>(*source).roughness;
		sdk_exponent = scalar(100);
		sdk_roughness = WavelengthIndependentParamRef();

		UIMaterial ui(source, false);
		ASSERT_TRUE(ui.exponent.nonNull());
		EXPECT_EQ(ui.exponent->channelType, ChannelExponent);
		EXPECT_NEAR(ui.roughness->constant->value, 0.519, 0.001);
		// The roughness shown for an exponent n is (2 / (n + 2)) to the power 1/6. For n = 100
		// that is (2 / 102)^(1/6), about 0.519. The comparison is exact, so the formula has to be
		// computed in the same way.
		EXPECT_EQ(ui.roughness->constant->value, std::pow(2.0 / 102.0, 1.0 / 6.0));

		// Unchanged, or with an edited roughness, the exponent is what is built.
		dropWhatIsNotCarried(*source);
		EXPECT_EQ(xmlOf(ui.buildMaterial(root)), xmlOf(source));
		// Editing the roughness does not drop the exponent by itself. Whoever wants the new value
		// built must also null the exponent, as is done next.
		ui.roughness->constant->value = 0.25;
		EXPECT_EQ(xmlOf(ui.buildMaterial(root)), xmlOf(source));

		// Once the exponent is dropped the roughness is.
		ui.exponent = UIWavelengthIndependentParamRef();
		sdk_exponent = WavelengthIndependentParamRef();
		// The 0.25 entered earlier was kept all along and now takes effect.
		sdk_roughness = scalar(0.25);
		EXPECT_EQ(xmlOf(ui.buildMaterial(root)), xmlOf(source));
	}

	// A material with both keeps only the roughness.
	Reference<PhongMaterial> both = new PhongMaterial();
	both->exponent = scalar(10);
	both->roughness = scalar(0.5);
	UIMaterial ui(MaterialRef(both), false);
	EXPECT_TRUE(ui.exponent.isNull());
	// An exponent of 10 would have given (2 / 12)^(1/6), about 0.74, so 0.5 can only be the
	// material's own roughness.
	EXPECT_EQ(ui.roughness->constant->value, 0.5);
}


TEST_F(UIMaterialTest, ChannelsMarkedIfEnabledAreLeftOutWhileDisabled)
{
	UIMaterial ui(sourceOfType(6), false);
	// The list holds copies of the references, but they point to the same records, so switching
	// one off here switches it off in the UI material.
	for(const auto& record : { ui.colour, ui.specularReflectivity, ui.emission, ui.baseEmission })
		record->enabled = false;
	ui.bump->enabled = ui.displacement->enabled = false;
	ui.normalMap->enabled = false;
	// Held in a variable because the reference on the next line points into it.
	const MaterialRef built = ui.buildMaterial(root);
	const PhongMaterial& phong = static_cast<const PhongMaterial&>(*built);
	EXPECT_TRUE(phong.diffuse_albedo.isNull());
	EXPECT_TRUE(phong.specular_reflectivity.isNull());
	EXPECT_TRUE(phong.emission.isNull() && phong.base_emission.isNull());
	EXPECT_TRUE(phong.bump.isNull() && phong.displacement.isNull() && phong.normal_map.isNull());
	EXPECT_TRUE(phong.fresnel_scale.nonNull()) << "the Fresnel scale is written whenever it exists";

	// Nk data only while in use; the IOR always.
	ui.useNKData = false;
	EXPECT_TRUE(static_cast<const PhongMaterial&>(*ui.buildMaterial(root)).nk_data.empty());
	EXPECT_EQ(static_cast<const PhongMaterial&>(*ui.buildMaterial(root)).ior, 2.25);

	// The blend weight, the absorption layer and the tables the same way.
	UIMaterial blend(sourceOfType(0), false);
	// A disabled channel is skipped, not written as null. The blend therefore keeps the 0.5 its
	// constructor gives, while the absorption layer below ends up null.
	blend.blend->enabled = false;
	const MaterialRef built_blend = blend.buildMaterial(root);
	EXPECT_EQ(writtenXML(static_cast<const BlendMaterial&>(*built_blend).blend), writtenXML(DisplacementParamRef(new ConstantDisplacementParam(0.5))))
		<< "a disabled channel leaves the material's own default";
	UIMaterial glass(sourceOfType(7), false);
	glass.absorptionLayer->enabled = false;
	// A table can be left out in two ways: by its flag, as here, or by having no table while its
	// flag is still on, as on the next line. The external table is left untouched to show that the
	// others do not affect it.
	glass.useTabulatedInternal = false;
	glass.tabulatedTransmission = Reference<TabulatedSpectralData>();
	const MaterialRef built_glass = glass.buildMaterial(root);
	const SpecularMaterial& s = static_cast<const SpecularMaterial&>(*built_glass);
	EXPECT_TRUE(s.absorption_layer_transmittance.isNull());
	EXPECT_TRUE(s.tabulated_external_reflection_coefficient.nonNull());
	EXPECT_TRUE(s.tabulated_internal_reflection_coefficient.isNull());
	EXPECT_TRUE(s.tabulated_transmission_coefficient.isNull());

	// A built table is a copy: changing it, or the source's, changes nothing else.
	const MaterialRef source = sourceOfType(7);
	UIMaterial tables(source, false);
	const MaterialRef first = tables.buildMaterial(root);
	// The built table is changed at index 0 and the source's at index 1. A 9 found later at either
	// index then tells which of the two was shared with the UI material.
	static_cast<SpecularMaterial&>(*first).tabulated_external_reflection_coefficient->values[0] = 9;
	static_cast<SpecularMaterial&>(*source).tabulated_external_reflection_coefficient->values[1] = 9;
	EXPECT_EQ(static_cast<const SpecularMaterial&>(*tables.buildMaterial(root)).tabulated_external_reflection_coefficient->values[0], 0.1);
	EXPECT_EQ(static_cast<const SpecularMaterial&>(*tables.buildMaterial(root)).tabulated_external_reflection_coefficient->values[1], table(0.1)->values[1]);
}


TEST_F(UIMaterialTest, ANewMaterialBuildsTheEditorsDefaults)
{
	// The argument is the background flag; false gives an ordinary material.
	const UIMaterial ui(false);
	EXPECT_EQ(ui.name, "New Material");
	EXPECT_EQ(ui.type, 1);
	EXPECT_EQ(ui.dirtyFlags, 0u);
	// Disabled is the starting state, but some kinds build certain channels regardless of it, as
	// the expected materials below show. The dependent and independent channels need separate
	// loops because an initializer list holds one type.
	for(const auto& r : { ui.colour, ui.absorptionLayer, ui.specularReflectivity, ui.baseEmission, ui.emission, ui.transmittance, ui.absorption, ui.sheenColour })
		EXPECT_FALSE(r->enabled || r->required) << getChannelTypeName(r->channelType);
	for(const auto& r : { ui.roughness, ui.sigma, ui.fresnelScale, ui.rF, ui.frontRoughness, ui.backRoughness, ui.frontFresnelScale, ui.backFresnelScale, ui.thickness, ui.sheenWeight })
		EXPECT_FALSE(r->enabled || r->required) << getChannelTypeName(r->channelType);
	EXPECT_TRUE(ui.exponent.isNull());
	EXPECT_FALSE(ui.bump->variantAllowed);
	EXPECT_FALSE(ui.baseEmission->variantAllowed);
	EXPECT_EQ(ui.bump->texture->b, 0.001);
	EXPECT_EQ(ui.displacement->texture->b, 0.001);
	EXPECT_EQ(ui.roughness->texture->b, 1.0);
	EXPECT_EQ(ui.frontRoughness->texture->c, 0.0);
	EXPECT_EQ(ui.backRoughness->texture->c, 1.0);
	EXPECT_EQ(ui.backRoughness->channelType, ChannelRoughnessBack);
	EXPECT_EQ(ui.backFresnelScale->channelType, ChannelFresnelScaleBack);
	EXPECT_EQ(ui.normalMap->kind, 2);
	EXPECT_EQ(ui.normalMap->texture->exponent, 1.0);
	EXPECT_EQ(ui.tabulatedExternal->values.size(), 0u);
	EXPECT_TRUE(ui.sharedShader->code.empty() && ui.sharedShader->params.empty());
	EXPECT_FALSE(ui.noMaterial);

	// Each kind built from the defaults, against the same kind made by hand.
	const WavelengthDependentParamRef grey = new ConstantWavelengthDependentParam(new RGBSpectrum(0.8, 0.8, 0.8, 2.2));
	// The kind is taken from each material's getType(), so the order of this list does not matter.
	std::vector<MaterialRef> expected;
	{
		Reference<DiffuseMaterial> m = new DiffuseMaterial(); // no albedo: the colour is not enabled
		expected.push_back(m);
	}
	{
		Reference<BlendMaterial> m = new BlendMaterial();
		m->blend = new ConstantDisplacementParam(0.5);
		expected.push_back(m);
	}
	{
		Reference<OrenNayarMaterial> m = new OrenNayarMaterial();
		// The colour channel is off by default, yet this kind, fabric and fast SSS are built with
		// it. Diffuse leaves it out.
		m->albedo = grey;
		m->sigma = scalar(0.3);
		expected.push_back(m);
	}
	{
		Reference<FabricMaterial> m = new FabricMaterial();
		m->albedo = grey;
		m->sheen_colour = grey;
		m->roughness = scalar(0.3);
		m->sheen_weight = scalar(0.5);
		expected.push_back(m);
	}
	{
		Reference<PhongMaterial> m = new PhongMaterial();
		// A new UI material has no exponent, so its roughness is what gets built.
		m->exponent = WavelengthIndependentParamRef();
		m->roughness = scalar(0.3);
		m->fresnel_scale = scalar(1.0);
		m->ior = 1.5;
		expected.push_back(m);
	}
	{
		Reference<SpecularMaterial> m = new SpecularMaterial();
		m->transparent = true;
		expected.push_back(m);
	}
	{
		Reference<SunSkyMaterial> m = new SunSkyMaterial();
		// The default direction is (1, 1, 1), which is not of unit length, and it is built as it
		// stands.
		for(int i = 0; i < 3; ++i)
			m->sundir[i] = 1;
		m->turbidity = 2.4;
		m->enable_sky = true;
		m->model = "captured-simulation";
		expected.push_back(m);
	}
	{
		Reference<CoatingMaterial> m = new CoatingMaterial();
		m->absorption = uniform(0.0);
		m->thickness = scalar(0.001);
		m->roughness = scalar(0.3);
		m->fresnel_scale = scalar(1.0);
		m->ior = 1.5;
		expected.push_back(m);
	}
	{
		// No index of refraction is set here, unlike for Phong and coating, so the class's own
		// default has to agree with what is built.
		Reference<DoubleSidedThinMaterial> m = new DoubleSidedThinMaterial();
		m->r_f = scalar(0.5);
		m->transmittance = uniform(0.5);
		m->front_roughness = m->back_roughness = scalar(0.3);
		m->front_fresnel_scale = m->back_fresnel_scale = scalar(1.0);
		expected.push_back(m);
	}
	{
		Reference<FastSSSMaterial> m = new FastSSSMaterial();
		m->albedo = grey;
		m->roughness = scalar(0.3);
		m->fresnel_scale = scalar(1.0);
		expected.push_back(m);
	}
	for(const MaterialRef& m : expected)
	{
		// The built material takes the editor's default name, so the expected one needs it too or
		// the texts would differ.
		m->name = "New Material";
		UIMaterial of_type(false);
		// The UI's kind number and the SDK's getType() are the same numbering, so one can be
		// assigned to the other.
		of_type.type = m->getType();
		EXPECT_EQ(xmlOf(of_type.buildMaterial(root)), xmlOf(m)) << "type " << m->getType();
	}
}


TEST_F(UIMaterialTest, ABackgroundMaterialStartsWithDaylightAndASphericalEmissionMap)
{
	UIMaterial ui(true);
	EXPECT_EQ(ui.type, 1);
	ASSERT_TRUE(ui.baseEmission->enabled);
	EXPECT_EQ(ui.emission->kind, TextureParamType);
	EXPECT_EQ(ui.emission->texture->texCoordGenerator->kind, TexCoordGenerator::SphericalTexCoordGeneratorType);
	EXPECT_EQ(ui.emission->texture->texCoordGenerator->sphericalRotation->kind, Rotation::AxisRotationType);
	// The spherical mapping is prepared but switched off, so the first build below has the
	// daylight base emission and no emission map.
	EXPECT_FALSE(ui.emission->enabled);

	const MaterialRef built = ui.buildMaterial(root);
	ASSERT_EQ(built->getType(), Material::MaterialType_Diffuse);
	EXPECT_TRUE(built->emission.isNull());
	EXPECT_TRUE(static_cast<const DiffuseMaterial&>(*built).albedo.isNull());
	ASSERT_TRUE(built->base_emission.nonNull());
	// The casts that follow are unchecked; these assertions stop the test before a wrong type is
	// cast.
	ASSERT_EQ(built->base_emission->getType(), ConstantParamType);
	const Spectrum& spectrum = *static_cast<const ConstantWavelengthDependentParam&>(*built->base_emission).spectrum;
	ASSERT_EQ(spectrum.getType(), Spectrum::RegularSpectrumType);
	const RegularSpectrum& d65 = static_cast<const RegularSpectrum&>(spectrum);
	EXPECT_EQ(d65.start_wavelength, 380e-9);
	EXPECT_EQ(d65.end_wavelength, 780e-9);
	// From 380 to 780 nm in steps of 5 nm, both ends included: 400 / 5 + 1 = 81.
	ASSERT_EQ(d65.values.size(), 81u);
	// Samples of the standard's table: its ends, its peak and its normalisation point.
	const std::pair<int, double> samples[] = { { 380, 49.9755 }, { 460, 117.812 }, { 560, 100.0 }, { 685, 74.0027 }, { 760, 46.4182 }, { 780, 63.3828 } };
	// The index is the number of 5 nm steps from 380: 560 nm is entry 36 and 780 nm is entry 80,
	// the last.
	for(const auto& [nm, value] : samples)
		EXPECT_EQ(d65.values[(nm - 380) / 5], value) << nm << " nm";

	// Given a picture, the emission is a spherically mapped texture.
	ui.emission->enabled = true;
	ui.emission->texture->path = "sky.exr";
	const MaterialRef with_map = ui.buildMaterial(root);
	ASSERT_EQ(with_map->emission->getType(), TextureParamType);
	const Texture& t = static_cast<const TextureWavelengthDependentParam&>(*with_map->emission).texture;
	EXPECT_EQ(t.tex_coord_generation->getType(), TexCoordGenerator::SphericalTexCoordGeneratorType);

	// A background of kind "none" builds nothing; an unknown kind is refused.
	ui.noMaterial = true;
	EXPECT_TRUE(ui.buildMaterial(root).isNull());
	// The "none" flag is looked at before the kind, so even an unknown kind gives null here and no
	// exception. With the flag cleared, the same number throws.
	ui.type = 16;
	EXPECT_TRUE(ui.buildMaterial(root).isNull());
	ui.noMaterial = false;
	// One below the range, the first number above it, and one far above it.
	for(int type : { -1, 16, 100 })
	{
		ui.type = type;
		EXPECT_EQ(buildError(ui, root), "Unknown material type.") << type;
	}
}
