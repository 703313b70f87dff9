// The material types' converters as the renderer meets them: random settings of every type
// converted, written by the scene writer and read back by the parser.
#include "exporters/cveltra/source/shader/MaterialConversion.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/shader/ChannelConversion.h"
#include "exporters/cveltra/source/shader/MediumConversion.h"
#include "exporters/cveltra/source/testsupport/ShaderHostFixture.h"
#include "scene_io/SceneParser.h"
#include "sdk/Medium.h"
#include "sdk/SceneNodeMedium.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <random>

using fakehost::Vector;

namespace
{

// The base fixture supplies the host side and its material; the temporary folder holds the scene
// files, and each round of a test writes over the one before.
class MaterialConvertersTest : public ShaderHostTest
{
protected:
	TestUtils::TempDir dir;
};

// Returns -1 both for a null parameter and for one that isn't a constant. The settings drawn below
// are positive, so -1 can't pass for an expected value.
double constant(const Veltra::WavelengthIndependentParamRef& p)
{
	auto* c = dynamic_cast<const Veltra::ConstantWavelengthIndependentParam*>(p.getPointer());
	return c ? c->value : -1;
}

// The expected values come from the settings and the actual ones from the parsed file, so a field
// lost in the converter, the writer or the parser fails alike. The seed is fixed, which makes a
// failing round repeatable.
TEST_F(MaterialConvertersTest, RandomSettingsOfEveryTypeReadBackAsConverted)
{
	std::mt19937 random(220);
	std::uniform_real_distribution<double> unit(0.05, 0.95);
	// Nine types in four rounds make 36 cases. The fast subsurface type isn't among them and has
	// its own test below.
	const int32_t types[] = { MATERIAL_DIFFUSE, MATERIAL_OREN_NAYAR, MATERIAL_DIFFUSE_TRANSMITTER, MATERIAL_SPECULAR, MATERIAL_BLEND,
		MATERIAL_GLOSSY_TRANSPARENT, MATERIAL_NULL, MATERIAL_COATING, MATERIAL_DOUBLE_SIDED_THIN };
	fakehost::Container settings;
	settings.set(RS_LIGHT_LAYER_COUNT, (int64_t)8);
	for(int round = 0; round < 4; ++round)
		for(int32_t type : types)
		{
			SCOPED_TRACE(std::to_string(type) + " round " + std::to_string(round));
			fakehost::Document doc;
			fakehost::Material* m = doc.createMaterial(VELTRA_MATERIAL_ID, "M" + std::to_string(type));
			fakehost::Material* sub = doc.createMaterial(VELTRA_MATERIAL_ID, "Sub");
			ASSERT_TRUE(m && sub);
			fakehost::Container& d = m->data;
			d.set(MATERIAL_TYPE_ID, (int64_t)type);
			// The type has to be in the container first, as this call gets nothing else to choose
			// the toggles by. The loop after it must follow, or its switched-off toggles would be
			// overwritten. With them off, a forced channel that still reads back proves the
			// forcing.
			setChannelTogglesForType(d);
			// Forced channels stay off; the rest of the settings at random.
			for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_COATING_ABSORPTION, CHANNEL_TRANSMITTANCE, CHANNEL_BLEND, CHANNEL_EMISSION })
				d.setBool(channelEnableId(base), false);
			for(int32_t base : { CHANNEL_ALBEDO, CHANNEL_COATING_ABSORPTION, CHANNEL_TRANSMITTANCE, CHANNEL_ABSORPTION_LAYER })
			{
				const ChannelParamIds ids = spectralChannelIds(base);
				d.set(ids.spectrumKindId, (int64_t)SPECTRUM_RGB);
				// The braces fix the order of the three draws from left to right; as function
				// arguments their order would be open and the colour could differ between
				// compilers.
				d.set(ids.rgbColourId, Vector{ unit(random), unit(random), unit(random) });
			}
			for(int32_t base : { CHANNEL_SIGMA, CHANNEL_COATING_THICKNESS, CHANNEL_ROUGHNESS, CHANNEL_BACK_ROUGHNESS, CHANNEL_FRESNEL_SCALE,
					CHANNEL_BACK_FRESNEL_SCALE, CHANNEL_R_F, CHANNEL_EXPONENT, CHANNEL_BLEND })
				d.set(scalarChannelIds(base).valueId, unit(random));
			const bool base_on = random() % 2, roughness = random() % 2, arch = random() % 2, single = random() % 2, backface = random() % 2;
			// The links follow the round and not chance, so that each case surely occurs: none in
			// rounds 0 and 2, only the first in round 1, both in round 3.
			const bool link_a = round % 2 == 1, link_b = round == 3;
			d.setBool(channelEnableId(CHANNEL_BASE_EMISSION), base_on);
			// Gives 1 to 6 and so never 7, the layer that is mapped first below. A clash would
			// give the material index 0, which is also what an unmapped layer reads.
			d.set(MATERIAL_LIGHT_LAYER, (int64_t)(1 + random() % 6));
			// Lies between 1.05 and 1.95, so it can't be confused with the default of 1.0 if the
			// setting weren't read.
			d.set(MATERIAL_EMISSION_SAMPLING_FACTOR, 1 + unit(random));
			d.setBool(MATERIAL_BACKFACE_EMIT, backface);
			d.setBool(MATERIAL_USE_ROUGHNESS_ID, roughness);
			const bool has_medium = random() % 2;
			d.setBool(MATERIAL_HAS_MEDIUM, has_medium);
			d.setBool(MATERIAL_SPECULAR_TRANSPARENT, random() % 2);
			d.setBool(MATERIAL_ARCH_GLASS, arch);
			d.setBool(MATERIAL_SINGLE_FACE, single);
			d.set(MATERIAL_PRIVATE_DATA, std::string("p") + std::to_string(round));
			d.set(MATERIAL_COATING_IOR, 1 + unit(random));
			d.set(MATERIAL_THIN_IOR, 1 + unit(random));
			d.setBool(MATERIAL_COATING_INTERFERENCE, random() % 2);
			d.setBool(MATERIAL_STEP_BLEND, random() % 2);
			for(int32_t link : { MATERIAL_BLEND_A_LINK, MATERIAL_COATING_SUBSTRATE, MATERIAL_THIN_FRONT })
				d.set(link, link_a ? fakehost::Link{ sub->marker } : fakehost::Link());
			for(int32_t link : { MATERIAL_BLEND_B_LINK, MATERIAL_THIN_BACK })
				d.set(link, link_b ? fakehost::Link{ sub->marker } : fakehost::Link());

			ExportFrame frame(&doc, dir.file("scene.vls"), 0, 0, 8, 8, -1.0, false, false);
			// The frame keeps a pointer, so the settings are declared outside the loops and
			// outlive every frame.
			frame.settings = &settings;
			// Has to precede getMaterialNode: the materials named nullMat and default, expected
			// below for empty links, are the frame's fallbacks.
			makeDefaultMaterials(frame);
			frame.mapLightLayer(7); // takes index 0, so that the material's layer has another
			Veltra::SceneNodeMaterialRef node = getMaterialNode(m, frame);
			ASSERT_TRUE(node.nonNull());
			// Refers into the node, which stays in scope to the end of the round. Only the type
			// name and the unusable blend are checked on it; the rest is checked on the parsed
			// copy.
			const Veltra::Material& converted = *node->material;

			const std::string path = dir.file("scene.vls");
			frame.sceneRoot->writeToXMLFile(path, false, nullptr);
			SceneParser parser;
			Reference<Veltra::SceneNodeRoot> read;
			try
			{
				read = parser.parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
			}
			catch(const std::exception& e)
			{
				// The file's text goes into the message because the temporary folder won't outlast
				// the test. FAIL returns from the test, so the remaining types and rounds don't
				// run.
				FAIL() << e.what() << "\n" << FileUtils::readEntireFile(path);
			}
			ASSERT_TRUE(read.nonNull());
			// The file holds further material nodes, such as the fallbacks, so the right one is
			// found by its UID, which has to survive writing and reading. The pointer is valid as
			// long as read is.
			const Veltra::SceneNodeMaterial* back = nullptr;
			for(auto& entry : read->getUIDTable())
				if(auto* n = dynamic_cast<const Veltra::SceneNodeMaterial*>(entry.second.getPointer()))
					if(n->getUID() == node->getUID())
						back = n;
			ASSERT_TRUE(back && back->material.nonNull());
			const Veltra::Material& r = *back->material;
			// A sub-material arrives as the UID of its node.
			auto sameNode = [&](int32_t uid, const std::string& name) {
				// Stays "(none)" when no node has the UID. A test can therefore expect "(none)" to
				// check that a link is absent, as the transmitter without a medium does.
				std::string found = "(none)";
				for(auto& entry : read->getUIDTable())
					if((int64_t)entry.second->getUID().value() == uid)
						found = entry.second->getName().toStdString();
				EXPECT_EQ(found, name);
			};

			// Happens in rounds 0 and 2. The rest of the round is skipped, since the name check
			// below would fail on a material without a name.
			if(type == MATERIAL_BLEND && !link_a && !link_b)
			{
				// Unusable: a nameless default diffuse.
				ASSERT_EQ(r.getTypeName().toStdString(), "diffuse");
				EXPECT_TRUE(converted.name.empty());
				// Tells the plain SDK material from one made by convertDiffuse, whose albedo is
				// forced and so never null.
				EXPECT_TRUE(dynamic_cast<const Veltra::DiffuseMaterial&>(converted).albedo.isNull());
				continue;
			}
			EXPECT_EQ(r.getTypeName().toStdString(), converted.getTypeName().toStdString());
			EXPECT_EQ(r.name.toStdString(), m->name);
			// The emission set: no emission (off), the base emission and its layer only with 6347.
			EXPECT_TRUE(r.emission.isNull());
			EXPECT_EQ(r.base_emission.nonNull(), base_on);
			// A blend is left out because its converter doesn't set these three fields.
			if(type != MATERIAL_BLEND)
			{
				// Layer 7 holds index 0, so the material's layer gets 1, whichever of 1 to 6 was
				// drawn. With the base emission off no layer is mapped and the field reads 0.
				EXPECT_EQ(r.layer, base_on ? 1 : 0);
				EXPECT_DOUBLE_EQ(r.emission_sampling_factor, d.getReal(MATERIAL_EMISSION_SAMPLING_FACTOR));
				EXPECT_EQ(r.backface_emit, backface);
			}
			EXPECT_TRUE(r.bump.isNull());
			EXPECT_TRUE(r.normal_map.isNull());
			auto value = [&](int32_t base) { return d.getReal(scalarChannelIds(base).valueId); };
			const std::string sub_name = "Sub";
			switch(type)
			{
			case MATERIAL_DIFFUSE:
				EXPECT_TRUE(dynamic_cast<const Veltra::DiffuseMaterial&>(r).albedo.nonNull()); // forced
				break;
			case MATERIAL_OREN_NAYAR:
			{
				const auto& o = dynamic_cast<const Veltra::OrenNayarMaterial&>(r);
				EXPECT_TRUE(o.albedo.nonNull());
				EXPECT_NEAR(constant(o.sigma), value(CHANNEL_SIGMA), 1e-12);
				break;
			}
			case MATERIAL_DIFFUSE_TRANSMITTER:
				EXPECT_TRUE(dynamic_cast<const Veltra::DiffuseTransmitter&>(r).albedo.nonNull());
				// A medium made for a material is named "Med" plus the material's name, for
				// example "MedM" followed by the type number.
				sameNode(dynamic_cast<const Veltra::DiffuseTransmitter&>(r).internal_medium_uid, has_medium ? "Med" + m->name : "(none)");
				break;
			case MATERIAL_SPECULAR:
			{
				const auto& s = dynamic_cast<const Veltra::SpecularMaterial&>(r);
				EXPECT_EQ(s.transparent, d.getBool(MATERIAL_SPECULAR_TRANSPARENT));
				EXPECT_EQ(s.arch_glass, arch);
				// With arch off and single on the expected value is false, as the converter then
				// doesn't read the single-face setting.
				EXPECT_EQ(s.single_face, arch && single);
				EXPECT_TRUE(s.absorption_layer_transmittance.isNull()); // its toggle is off
				EXPECT_EQ(s.private_data.toStdString(), d.getString(MATERIAL_PRIVATE_DATA));
				sameNode(s.internal_medium_uid, "Med" + m->name);
				break;
			}
			case MATERIAL_BLEND:
			{
				const auto& b = dynamic_cast<const Veltra::BlendMaterial&>(r);
				// In round 1 this gives Sub for A and nullMat for B; in round 3 both sides share
				// the one Sub node.
				sameNode(b.a_mat_uid, link_a ? sub_name : "nullMat");
				sameNode(b.b_mat_uid, link_b ? sub_name : "nullMat");
				EXPECT_EQ(b.step_blend, d.getBool(MATERIAL_STEP_BLEND));
				auto* blend = dynamic_cast<const Veltra::ConstantDisplacementParam*>(b.blend.getPointer());
				ASSERT_TRUE(blend); // forced
				EXPECT_NEAR(blend->value, value(CHANNEL_BLEND), 1e-12);
				break;
			}
			case MATERIAL_GLOSSY_TRANSPARENT:
			{
				const auto& g = dynamic_cast<const Veltra::GlossyTransparent&>(r);
				if(roughness)
				{
					EXPECT_NEAR(constant(g.roughness), value(CHANNEL_ROUGHNESS), 1e-12);
					EXPECT_EQ(constant(g.exponent), 5000.0); // the SDK default stays
				}
				else
				{
					// The reverse case: the exponent replaces the SDK's 5000 and the roughness is
					// left null.
					EXPECT_NEAR(constant(g.exponent), value(CHANNEL_EXPONENT), 1e-12);
					EXPECT_TRUE(g.roughness.isNull());
				}
				EXPECT_TRUE(g.absorption_layer_transmittance.isNull());
				sameNode(g.internal_medium_uid, "Med" + m->name);
				break;
			}
			case MATERIAL_NULL:
				break;
			case MATERIAL_COATING:
			{
				const auto& c = dynamic_cast<const Veltra::CoatingMaterial&>(r);
				sameNode(c.substrate_material_uid, link_a ? sub_name : "default");
				EXPECT_DOUBLE_EQ(c.ior, d.getReal(MATERIAL_COATING_IOR));
				EXPECT_EQ(c.interference, d.getBool(MATERIAL_COATING_INTERFERENCE));
				EXPECT_TRUE(c.absorption.nonNull()); // forced
				EXPECT_NEAR(constant(c.fresnel_scale), value(CHANNEL_FRESNEL_SCALE), 1e-12);
				EXPECT_NEAR(constant(c.roughness), value(CHANNEL_ROUGHNESS), 1e-12);
				// The setting is scaled by 1e-6 on conversion, so 0.4 is expected as 4e-7. The
				// tolerance is tighter than elsewhere because the values are that much smaller.
				EXPECT_NEAR(constant(c.thickness), value(CHANNEL_COATING_THICKNESS) * 1e-6, 1e-15);
				break;
			}
			case MATERIAL_DOUBLE_SIDED_THIN:
			{
				const auto& t = dynamic_cast<const Veltra::DoubleSidedThinMaterial&>(r);
				// Round 1 tells the sides apart: the front is Sub while the back is the default
				// material. Swapped fields would fail there, but not in round 3, where both are
				// Sub.
				sameNode(t.front_material_uid, link_a ? sub_name : "default");
				sameNode(t.back_material_uid, link_b ? sub_name : "default");
				EXPECT_DOUBLE_EQ(t.ior, d.getReal(MATERIAL_THIN_IOR));
				EXPECT_TRUE(t.transmittance.nonNull()); // forced
				EXPECT_NEAR(constant(t.front_fresnel_scale), value(CHANNEL_FRESNEL_SCALE), 1e-12);
				EXPECT_NEAR(constant(t.back_fresnel_scale), value(CHANNEL_BACK_FRESNEL_SCALE), 1e-12);
				EXPECT_NEAR(constant(t.front_roughness), value(CHANNEL_ROUGHNESS), 1e-12);
				EXPECT_NEAR(constant(t.back_roughness), value(CHANNEL_BACK_ROUGHNESS), 1e-12);
				EXPECT_NEAR(constant(t.r_f), value(CHANNEL_R_F), 1e-12);
				break;
			}
			}
		}
}

} // namespace

namespace
{

TEST_F(MaterialConvertersTest, FastSubsurfaceScatteringReadsBackWithItsChannelsAndMedium)
{
	fakehost::Container settings;
	settings.set(RS_LIGHT_LAYER_COUNT, (int64_t)8);
	for(int round = 0; round < 4; ++round)
	{
		// The rounds cover all four pairs of albedo and medium link: on and unlinked, off and
		// linked, on and linked, off and unlinked. The base emission is on in rounds 2 and 3.
		const bool albedo_on = round % 2 == 0, base_on = round >= 2, linked = round == 1 || round == 2;
		SCOPED_TRACE(round);
		fakehost::Document doc;
		fakehost::Material* m = doc.createMaterial(VELTRA_MATERIAL_ID, "Wax" + std::to_string(round));
		fakehost::Material* glass = doc.createMaterial(VELTRA_MATERIAL_ID, "Glass");
		ASSERT_TRUE(m && glass);
		// The link's target is made specular because that type converts an internal medium without
		// any switch, so there is a medium to share.
		glass->data.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_SPECULAR);
		fakehost::Container& d = m->data;
		d.set(MATERIAL_TYPE_ID, (int64_t)MATERIAL_FAST_SSS);
		setChannelTogglesForType(d);
		// Set after the type's own toggles, which would otherwise decide both channels.
		d.setBool(channelEnableId(CHANNEL_ALBEDO), albedo_on);
		d.setBool(channelEnableId(CHANNEL_BASE_EMISSION), base_on);
		d.set(MATERIAL_LIGHT_LAYER, (int64_t)3);
		d.set(MATERIAL_EMISSION_SAMPLING_FACTOR, 2.5);
		d.setBool(MATERIAL_BACKFACE_EMIT, round == 3);
		// This value, like 0.75 and 2.5, is exact in binary, so a difference on reading back can't
		// come from rounding the setting.
		d.set(scalarChannelIds(CHANNEL_ROUGHNESS).valueId, 0.125);
		d.set(scalarChannelIds(CHANNEL_FRESNEL_SCALE).valueId, 0.75);
		d.set(MEDIUM_LINK, linked ? fakehost::Link{ glass->marker } : fakehost::Link());

		ExportFrame frame(&doc, dir.file("sss.vls"), 0, 0, 8, 8, -1.0, false, false);
		frame.settings = &settings;
		makeDefaultMaterials(frame);
		frame.mapLightLayer(7); // index 0, so that the material's layer takes 1
		Veltra::SceneNodeMaterialRef node = getMaterialNode(m, frame);
		ASSERT_TRUE(node.nonNull());
		const std::string path = dir.file("sss.vls");
		frame.sceneRoot->writeToXMLFile(path, false, nullptr);
		Reference<Veltra::SceneNodeRoot> read;
		try
		{
			read = SceneParser().parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
		}
		catch(const std::exception& e)
		{
			FAIL() << e.what() << "\n" << FileUtils::readEntireFile(path);
		}
		const Veltra::FastSSSMaterial* sss = nullptr;
		std::string medium_name = "(none)";
		// The cast leaves sss null if the node is found but holds another class, so the assertion
		// after the loop checks both the UID and the type.
		for(auto& entry : read->getUIDTable())
			if(auto* n = dynamic_cast<const Veltra::SceneNodeMaterial*>(entry.second.getPointer()); n && n->getUID() == node->getUID())
				sss = dynamic_cast<const Veltra::FastSSSMaterial*>(n->material.getPointer());
		ASSERT_TRUE(sss);
		// A second pass is needed, because the medium's UID is known only once the material has
		// been found, and the medium's node may come earlier in the table.
		for(auto& entry : read->getUIDTable())
			if((int64_t)entry.second->getUID().value() == sss->internal_medium_uid)
				medium_name = entry.second->getName().toStdString();
		EXPECT_EQ(sss->name.toStdString(), m->name);
		// In rounds 1 and 2 the material uses the medium of Glass and not one named after itself.
		EXPECT_EQ(medium_name, linked ? "MedGlass" : "Med" + m->name);
		// The albedo isn't forced for this type, so it has to follow its toggle; the types with a
		// forced albedo would have one in every round.
		EXPECT_EQ(sss->albedo.nonNull(), albedo_on);
		EXPECT_NEAR(constant(sss->roughness), 0.125, 1e-12);
		EXPECT_NEAR(constant(sss->fresnel_scale), 0.75, 1e-12);
		EXPECT_EQ(sss->base_emission.nonNull(), base_on);
		EXPECT_TRUE(sss->emission.isNull());
		EXPECT_EQ(sss->layer, base_on ? 1 : 0);
		EXPECT_DOUBLE_EQ(sss->emission_sampling_factor, 2.5);
		EXPECT_EQ(sss->backface_emit, round == 3);
		EXPECT_TRUE(sss->bump.isNull());
		EXPECT_TRUE(sss->displacement.isNull());
		EXPECT_TRUE(sss->normal_map.isNull());
	}
	fakehost::Document doc;
	ExportFrame frame(&doc, dir.file("none.vls"), 0, 0, 8, 8, -1.0, false, false);
	// The converter is called directly, as getMaterialNode would start from a real material. The
	// cast to a reference throws if the fixture's object is of another class, which fails the test
	// and leaves no null to call through.
	CustomVeltraMaterial& object = dynamic_cast<CustomVeltraMaterial&>(*material->object);
	EXPECT_TRUE(object.convertFastSSS("Wax", nullptr, frame).isNull());
}

} // namespace
