/*
 * Describes materials in memory, loads them through SceneLoader and compares the render materials,
 * error texts and reported missing files with what was put in. described() fills the common slots
 * and expectCommonSlots() looks for the same values in the result, so the two must change
 * together. MaterialFixture registers a medium and supplies the private-data key and salt before a
 * test loads anything. kindCases() lists, for the kinds it covers, the slots in the order the
 * loader reads them, and the slot test breaks them singly and in neighbouring pairs. Further tests
 * cover private tables, confined paths, an example scene, exit portals and KTX textures.
 */
#include "render/loader/SceneLoaderMaterials.h"

#include "render/loader/LoaderTestUtils.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/FabricMaterial.h"
#include "render/materials/MeasuredBRDFMaterial.h"
#include "render/materials/MeasuredBRDFTables.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/OrenNayar.h"
#include "render/materials/Phong.h"
#include "render/materials/Specular.h"
#include "render/materials/Translucent.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/WavelengthInfo.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SpectrumKinds.h"
#include "scene_io/SceneParser.h"
#include "sdk/Medium.h"
#include "sdk/Rotation.h"
#include "sdk/SceneNodeMedium.h"
#include "sdk/ShaderInfo.h"
#include "sdk/ShaderParam.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/VeltraException.h"
#include "core/AESTestUtils.h"
#include "core/BufferOutStream.h"
#include "core/LookupTable2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

using namespace LoaderTest;
using Veltra::SceneLoaderExcep;

namespace
{

// Used on both sides: the tests encrypt with it and MaterialFixture puts it in the environment for
// the loader, so decryption succeeds only while both take it from here.
const std::string TEST_KEY = "material key of the loader tests";
const std::string TEST_SALT = "8bytesal";
// The same eight bytes as TEST_SALT in hex. Encryption takes the raw bytes and the environment
// variable takes the hex, so the two constants must be changed together.
const char* const TEST_SALT_HEX = "386279746573616c";
// Planted inside private data before encryption. A load error that contains it would have quoted
// the decrypted text, and the private-data test rejects that.
const std::string MARKER = "PLAINTEXTMARKER";

// The one UID that the fixture registers in media_by_uid. Nodes made with this number plus 1 or
// plus 2 miss that entry, which the medium tests depend on.
const uint32_t MEDIUM_UID = 70;

// Every common slot set: a textured normal map and constants elsewhere.
void setCommonSlots(Veltra::Material& m)
{
	// The slot values all differ, so a loader that swapped emission with base emission, or
	// displacement with bump, would fail the comparison in expectCommonSlots.
	m.normal_map = new Veltra::TextureVec3Param(uvTexture("normal_map.png"));
	m.emission = rgbParam(0.1, 0.2, 0.3);
	m.base_emission = rgbParam(0.4, 0.5, 0.6);
	// 0.25 and 0.125 are exact in binary, so they can be compared for equality even after a
	// conversion between double and float.
	m.displacement = new Veltra::ConstantDisplacementParam(0.25);
	m.bump = new Veltra::ConstantDisplacementParam(0.125);
	m.layer = 2;
	m.backface_emit = true;
	m.delta_emission = true;
	// 0.3 has no exact binary form, so the double and its float differ. The check against
	// (float)0.3 therefore also pins the narrowing.
	m.emission_sampling_factor = 0.3;
}

// Wraps a plain number as a constant parameter, the form that sigma, roughness, sheen weight,
// fresnel scale and exponent take in these tests.
Veltra::WavelengthIndependentParamRef scalarParam(double v) { return new Veltra::ConstantWavelengthIndependentParam(v); }

// Starts from a usable UV texture and swaps just the coordinate generator, so a failure that
// follows comes from the generator. A null generator is a valid argument here and is how the slots
// provoke their first error.
Veltra::Texture textureWith(const std::string& path, const Veltra::TexCoordGeneratorRef& gen)
{
	Veltra::Texture t = uvTexture(path);
	t.tex_coord_generation = gen;
	return t;
}

// A complete spherical generator, rotation included, so the scalar, vec3 and displacement loaders
// refuse it for its type and not for a missing part.
Veltra::TexCoordGeneratorRef spherical() { return new Veltra::SphericalTexCoordGenerator(new Veltra::MatrixRotation()); }

// Null or textured parameters give -1 in each channel, a value none of the tests expects, so a
// wrong parameter shows up as a failed comparison instead of a null dereference.
Colour4f rgbOf(const Reference<SpectrumMatParameter>& p)
{
	return p.nonNull() && p->isConstant() ? p->getConstantRGB() : Colour4f(-1.f, -1.f, -1.f, -1.f);
}

float scalarOf(const Reference<ScalarMatParameter>& p) { return p.nonNull() && p->isConstant() ? p->getConstantValue() : -1.f; }

double displacementOf(const Reference<DisplaceMatParameter>& p)
{
	// The cast gives null both for a null parameter and for one of another class, so either case
	// ends in -1.0 and fails the comparison.
	const ConstantDisplaceMatParameter* c = dynamic_cast<const ConstantDisplaceMatParameter*>(p.getPointer());
	return c ? c->value : -1.0;
}

// Compares to within float rounding. The fourth component is ignored, so callers may leave it at
// 0. The text in what tells apart the many calls made from one test.
void expectRGB(const Colour4f& c, float r, float g, float b, const std::string& what)
{
	EXPECT_FLOAT_EQ(c[0], r) << what;
	EXPECT_FLOAT_EQ(c[1], g) << what;
	EXPECT_FLOAT_EQ(c[2], b) << what;
}

// The values setCommonSlots gave, found in the material's own fields.
template <class M>
void expectCommonSlots(const M& m)
{
	// The generator is part of the parameter's type, so this one cast checks that the slot became
	// a texture and that it reads UV coordinates. M must expose its slots as public fields, which
	// is why the fabric test reads its values another way.
	EXPECT_NE(dynamic_cast<const TextureVec3MatParameter<UVTexCoordGenerator>*>(m.normal_map.getPointer()), nullptr);
	expectRGB(rgbOf(m.emission), 0.1f, 0.2f, 0.3f, "emission");
	expectRGB(rgbOf(m.base_emission), 0.4f, 0.5f, 0.6f, "base emission");
	EXPECT_EQ(displacementOf(m.displacement), 0.25);
	EXPECT_EQ(displacementOf(m.bump), 0.125);
	EXPECT_EQ(m.layer_index, 2);
	EXPECT_TRUE(m.backface_emit);
	EXPECT_TRUE(m.delta_emission);
	EXPECT_FALSE(m.shadow_catcher);
	EXPECT_EQ(m.emission_sampling_factor, (float)0.3);
}

// Each call builds a new node and a new BasicMedium. Two results with different UIDs thus have
// equal descriptions but no shared object, which the test of sharing by hash needs.
Reference<Veltra::SceneNodeMedium> mediumNode(uint32_t uid)
{
	Reference<Veltra::SceneNodeMedium> node = new Veltra::SceneNodeMedium(new Veltra::BasicMedium());
	node->setName("glass");
	node->setUID(uid);
	return node;
}

// A medium node of a kind the loader refuses.
Reference<Veltra::SceneNodeMedium> dermisNode(uint32_t uid)
{
	Reference<Veltra::SceneNodeMedium> node = new Veltra::SceneNodeMedium(new Veltra::Dermis(0.5));
	node->setName("glass");
	node->setUID(uid);
	return node;
}

// A volume parameter that is 0 at all wavelengths, used for the fixture's medium, whose optical
// values do not matter to these tests.
Reference<VolumeParameter> clear() { return new ConstantVolumeParameter(new UniformSpectrum(0.f)); }

// A loader whose media map holds a stand-in medium for the node of MEDIUM_UID.
struct MaterialFixture : Fixture
{
	// The members are built in the order they are declared, after the base Fixture that holds the
	// loader and the context. The key is passed as text and the salt as hex, and both are in place
	// before the first load.
	MaterialFixture()
	:	medium(new BasicMedium("glass", 3, 1.5f, 0.f, clear(), nullptr, clear(), 0.f, false, nullptr)),
		medium_node(mediumNode(MEDIUM_UID)),
		key("VELTRA_MATERIAL_DATA_KEY", TEST_KEY.c_str()),
		salt("VELTRA_MATERIAL_DATA_SALT", TEST_SALT_HEX)
	{
		// A material that names medium_node now gets this very object from the loader, so tests
		// can compare pointers to see that the right medium arrived.
		loader.media_by_uid[MEDIUM_UID] = medium;
	}

	// Loads go under UID 5 unless a test says otherwise. Repeated loads with the default share one
	// registry entry, which the checks on the size of materials_by_uid rely on.
	Reference<Material> load(const Reference<Veltra::Material>& m, uint32_t uid = 5) { return loader.loadMaterial(m, context, uid, true); }
	std::string loadError(const Reference<Veltra::Material>& m)
	{
		// Gives the text of the SceneLoaderExcep that the load throws. A load that succeeds gives
		// TestUtils::no_exception instead, so a test can tell the two apart.
		return TestUtils::messageOf<SceneLoaderExcep>([&] { load(m); });
	}

	Reference<Medium> medium;
	Reference<Veltra::SceneNodeMedium> medium_node;
	TestUtils::ScopedEnv key;
	TestUtils::ScopedEnv salt;
};

// Makes a description of the given kind with its name and common slots set. Fields that belong to
// the kind alone keep their defaults, and the caller fills in those its test needs.
template <class Kind>
Reference<Kind> described(const std::string& name)
{
	Reference<Kind> m = new Kind();
	m->name = name;
	setCommonSlots(*m);
	return m;
}

// A table of rows x columns with value 10 r + c + offset at (r, c), over 400 to 700 nm.
Reference<Veltra::TabulatedSpectralData> table(int32_t rows, int32_t columns, double offset)
{
	// The value names its own place: with offset 100, row 2 and column 3 hold 10 * 2 + 3 + 100 =
	// 123. This stays unambiguous while there are at most ten columns.
	Reference<Veltra::TabulatedSpectralData> t = new Veltra::TabulatedSpectralData();
	t->start_wavelength = 0.4e-6;
	t->end_wavelength = 0.7e-6;
	t->num_rows = rows;
	t->num_columns = columns;
	// Rows form the outer loop because the values are stored row by row. With the loops exchanged,
	// a table that is not square would still have the right count but its values in the wrong
	// cells.
	for(int32_t r = 0; r < rows; ++r)
		for(int32_t c = 0; c < columns; ++c)
			t->values.push_back(10.0 * r + c + offset);
	return t;
}

// Builds a 2 x 3 table as XML over 380 to 720 nm. Its shape and range differ from the 3 x 4 tables
// over 400 to 700 nm in specular(), so a test can tell which source a loaded table came from.
std::string tableXML(const std::string& element, double offset, const std::string& extra_value = "")
{
	std::string values;
	for(int r = 0; r < 2; ++r)
		for(int c = 0; c < 3; ++c)
			values += std::to_string(10.0 * r + c + offset) + " ";
	// The trailing space after the last number keeps extra_value a separate, seventh entry in the
	// value list, where six are declared.
	return "<" + element + "><start_wavelength>0.38e-6</start_wavelength><end_wavelength>0.72e-6</end_wavelength><num_rows>2</num_rows>"
		"<num_columns>3</num_columns><values>" + values + extra_value + "</values></" + element + ">";
}

// The offsets 0, 100 and 200 keep the three tables apart: the same cell reads 23, 123 and 223, so
// exchanging any two of them is noticed.
Reference<Veltra::SpecularMaterial> specular(const std::string& name, const Veltra::SceneNodeRef& medium)
{
	Reference<Veltra::SpecularMaterial> m = described<Veltra::SpecularMaterial>(name);
	m->internal_medium = medium;
	m->transparent = false;
	m->absorption_layer_transmittance = rgbParam(0.9, 0.8, 0.7);
	m->tabulated_external_reflection_coefficient = table(3, 4, 0.0);
	m->tabulated_internal_reflection_coefficient = table(3, 4, 100.0);
	m->tabulated_transmission_coefficient = table(3, 4, 200.0);
	return m;
}

// Spectral reflectance file of our own "brdf" form with every value 0.2.
std::string writeBRDFFile(const std::string& path)
{
	// The length is given so that exactly four bytes go in, without a terminating zero that would
	// shift all the fields after them.
	std::string s("FDRB", 4);
	// Each field is four bytes wide, integer or float, and is copied in the byte order of the
	// machine running the test.
	auto put = [&](const void* p) { s.append((const char*)p, 4); };
	// The last three numbers are the table's dimensions and must agree with the value loop below.
	// The 5 comes back as n_phi in the loaded material.
	const int32_t header[5] = { 1, 1, 3, 4, 5 };
	for(int32_t v : header)
		put(&v);
	const float lambda[2] = { 400.f, 700.f };
	put(&lambda[0]);
	put(&lambda[1]);
	const int32_t n_lambda = 4;
	put(&n_lambda);
	const float value = 0.2f;
	// 3 x 4 x 5 cells with 4 wavelengths each make 240 floats, or 960 bytes. With 4 bytes of tag,
	// 20 of header, 8 of wavelength range and 4 of wavelength count the file has 996 bytes.
	for(int i = 0; i < 3 * 4 * 5 * 4; ++i)
		put(&value);
	FileUtils::writeEntireFile(path, s.data(), s.size());
	return path;
}

} // namespace


// Loads one description per kind and casts the result to the class expected for it, which proves
// the dispatch. It then reads back the inputs, each given a value that is easy to recognise.
TEST(SceneLoaderMaterials, EveryKindBuildsItsClassWithEachInputInPlace)
{
	MaterialFixture f;
	TestUtils::TempDir dir;

	{
		Reference<Veltra::DiffuseMaterial> d = described<Veltra::DiffuseMaterial>("d");
		d->albedo = rgbParam(0.7, 0.6, 0.5);
		d->random_triangle_colours = true;
		const Reference<Material> m = f.load(d);
		const Diffuse* r = dynamic_cast<const Diffuse*>(m.getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		expectRGB(rgbOf(r->albedo), 0.7f, 0.6f, 0.5f, "diffuse albedo");
		EXPECT_TRUE(r->random_triangle_colours);
	}
	{
		Reference<Veltra::OrenNayarMaterial> d = described<Veltra::OrenNayarMaterial>("on");
		d->sigma = scalarParam(0.3);
		d->albedo = rgbParam(0.7, 0.6, 0.5);
		const OrenNayar* r = dynamic_cast<const OrenNayar*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		EXPECT_EQ(scalarOf(r->sigma), 0.3f);
		expectRGB(rgbOf(r->albedo), 0.7f, 0.6f, 0.5f, "oren_nayar albedo");
	}
	{
		Reference<Veltra::FabricMaterial> d = described<Veltra::FabricMaterial>("cloth");
		d->sheen_colour = rgbParam(0.9, 0.8, 0.7);
		d->sheen_weight = scalarParam(0.25);
		d->roughness = scalarParam(0.75);
		d->albedo = rgbParam(0.3, 0.2, 0.1);
		const Reference<Material> m = f.load(d);
		ASSERT_NE(dynamic_cast<const FabricMaterial*>(m.getPointer()), nullptr);
		// The kind keeps its parameters to itself: read them from its data record (albedo red
		// at word 24, sheen colour red at 29, roughness at 35, sheen weight at 39).
		BufferOutStream stream;
		// The writer puts the record into the stream's memory buffer, from which the words are
		// then read.
		MaterialDataWriter writer(stream);
		m->writeMaterialData(writer);
		// Word 39 is the last one read and ends at byte 160, so a shorter record stops the test
		// here before the reads run past the buffer.
		ASSERT_GE(stream.buf.size(), 160u);
		// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing
		// trouble. Word 24, for example, starts at byte 96.
		auto word = [&](int i) { float x; std::memcpy(&x, stream.buf.data() + 4 * i, 4); return x; };
		EXPECT_FLOAT_EQ(word(24), 0.3f);
		EXPECT_FLOAT_EQ(word(29), 0.9f);
		EXPECT_FLOAT_EQ(word(35), 0.75f);
		EXPECT_FLOAT_EQ(word(39), 0.25f);
		expectRGB(rgbOf(m->getEmissionParam()), 0.1f, 0.2f, 0.3f, "fabric emission");
		expectRGB(rgbOf(m->getBaseEmissionParam()), 0.4f, 0.5f, 0.6f, "fabric base emission");
		// Takes the place of expectCommonSlots for this kind: bump, normal map and displacement
		// are seen just as present, not by their values.
		EXPECT_TRUE(m->has_bump && m->has_normal_map && m->has_displacement);
		EXPECT_EQ(m->getLayerIndex(), 2);
		EXPECT_TRUE(m->backface_emit && m->delta_emission);
	}
	{
		Reference<Veltra::PhongMaterial> d = described<Veltra::PhongMaterial>("shiny");
		d->roughness = scalarParam(0.35);
		d->fresnel_scale = scalarParam(0.8);
		d->ior = 1.7;
		d->specular_reflectivity = rgbParam(0.9, 0.9, 0.8);
		d->diffuse_albedo = rgbParam(0.2, 0.3, 0.4);
		const Phong* r = dynamic_cast<const Phong*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		EXPECT_EQ(scalarOf(r->roughness), 0.35f);
		EXPECT_EQ(scalarOf(r->fresnel_scale), 0.8f);
		// The description holds a double and the material a float, so the expected value is
		// narrowed in the same way before the exact comparison.
		EXPECT_EQ(r->ior, (float)1.7);
		expectRGB(rgbOf(r->specular_reflectivity), 0.9f, 0.9f, 0.8f, "phong specular reflectivity");
		expectRGB(rgbOf(r->albedo), 0.2f, 0.3f, 0.4f, "phong diffuse albedo");
		EXPECT_EQ(r->nk_data_path, "");
	}
	{
		Reference<Veltra::GlossyTransparent> d = described<Veltra::GlossyTransparent>("frosted");
		d->internal_medium = f.medium_node;
		d->roughness = scalarParam(0.4);
		d->absorption_layer_transmittance = rgbParam(0.9, 0.8, 0.7);
		const Translucent* r = dynamic_cast<const Translucent*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		// Pointer equality shows that the medium came from the loader's map and was not built a
		// second time from the node.
		EXPECT_EQ(r->medium.getPointer(), f.medium.getPointer());
		EXPECT_EQ(scalarOf(r->roughness), 0.4f);
		expectRGB(rgbOf(r->absorption_layer_transmittance), 0.9f, 0.8f, 0.7f, "glossy_transparent absorption layer");
	}
	{
		Reference<Veltra::DiffuseTransmitter> d = described<Veltra::DiffuseTransmitter>("paper");
		d->internal_medium = f.medium_node;
		d->albedo = rgbParam(0.6, 0.6, 0.6);
		const DiffuseTransmitter* r = dynamic_cast<const DiffuseTransmitter*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		EXPECT_EQ(r->internal_medium, f.medium.getPointer());
		expectRGB(rgbOf(r->albedo), 0.6f, 0.6f, 0.6f, "diffuse_transmitter albedo");

		// The medium is optional.
		d->internal_medium = Veltra::SceneNodeRef();
		const Reference<Material> without = f.load(d);
		ASSERT_NE(dynamic_cast<const DiffuseTransmitter*>(without.getPointer()), nullptr);
		EXPECT_EQ(without->internal_medium, nullptr);
	}
	{
		Reference<Veltra::NullMaterial> d = described<Veltra::NullMaterial>("hole");
		// expectCommonSlots is not used here: the description carries a normal map, displacement
		// and bump, but for this kind just the emission inputs, the layer and the emission flags
		// are checked.
		const NullMaterial* r = dynamic_cast<const NullMaterial*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectRGB(rgbOf(r->emission), 0.1f, 0.2f, 0.3f, "null emission");
		expectRGB(rgbOf(r->base_emission), 0.4f, 0.5f, 0.6f, "null base emission");
		EXPECT_EQ(r->layer_index, 2);
		EXPECT_TRUE(r->backface_emit && r->delta_emission);
		EXPECT_EQ(r->emission_sampling_factor, (float)0.3);
	}
	{
		Reference<Veltra::MeasuredMaterial> d = described<Veltra::MeasuredMaterial>("velvet");
		d->path = writeBRDFFile(dir.file("velvet.brdf"));
		const MeasuredBRDFMaterial* r = dynamic_cast<const MeasuredBRDFMaterial*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		ASSERT_NE(r->spectral_table, nullptr);
		// 5 is the last number of the header that writeBRDFFile wrote, so the dimensions were read
		// from the file in the right order.
		EXPECT_EQ(r->spectral_table->n_phi, 5);
	}
	{
		const Specular* r = dynamic_cast<const Specular*>(f.load(specular("mirror", f.medium_node)).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		EXPECT_FALSE(r->transparent);
		EXPECT_EQ(r->internal_medium, f.medium.getPointer());
		expectRGB(rgbOf(r->absorption_layer_transmittance), 0.9f, 0.8f, 0.7f, "specular absorption layer");
		ASSERT_NE(r->external_reflection_table, nullptr);
		ASSERT_NE(r->internal_reflection_table, nullptr);
		ASSERT_NE(r->transmission_table, nullptr);
		// The first index is the row (wavelength) and the second the column (angle). The last cell
		// of a 3 x 4 table holds 10 * 2 + 3 = 23 plus the offset of its table, and a transposed
		// table would not have this cell.
		EXPECT_EQ(r->external_reflection_table->getGrid().elem(2, 3), 23.f);
		EXPECT_EQ(r->internal_reflection_table->getGrid().elem(2, 3), 123.f);
		EXPECT_EQ(r->transmission_table->getGrid().elem(2, 3), 223.f);
	}
	{
		// Architectural glass: no tables, and "transparent" does not matter.
		Reference<Veltra::SpecularMaterial> d = specular("pane", f.medium_node);
		d->arch_glass = true;
		d->single_face = true;
		const ArchGlass* r = dynamic_cast<const ArchGlass*>(f.load(d).getPointer());
		ASSERT_NE(r, nullptr);
		expectCommonSlots(*r);
		EXPECT_TRUE(r->single_face);
		EXPECT_EQ(r->glass_medium.getPointer(), f.medium.getPointer());
		expectRGB(rgbOf(r->absorption_layer_transmittance), 0.9f, 0.8f, 0.7f, "arch glass absorption layer");
		d->transparent = true;
		d->tabulated_transmission_coefficient = Reference<Veltra::TabulatedSpectralData>();
		EXPECT_NE(dynamic_cast<const ArchGlass*>(f.load(d).getPointer()), nullptr);
	}
	// The material's UID and registration come from the loading entry.
	EXPECT_EQ(f.loader.materials_by_uid.count(5), 1u);
}


namespace
{

// One parameter slot of a kind, in the kind's loading order, with two ways to make it fail
// that give different messages (variants 0 and 1) and, for a textured slot, a texture of the
// given file (variant 2).
struct Slot
{
	// Labels failures and also goes into the name of the slot's missing file, so names within one
	// kind must differ.
	std::string name;
	// The Material passed in must be of the kind the slot was made for, because the setters
	// downcast without a check. Slots without a texture ignore the path.
	std::function<void(Veltra::Material&, int variant, const std::string& path)> set;
	// Indexed by variant, without the wrapper's prefix and closing period. The two texts must
	// differ, or the ordering test could not tell which slot has spoken.
	std::string messages[2];
	// False for a medium or private data, which have no variant 2. The missing-file check skips
	// such slots.
	bool textured = true;

	// For variants 0 and 1 only. The file name is a filler, since the expected messages are about
	// the generator and not the file.
	void breakSlot(Veltra::Material& m, int variant) const { set(m, variant, "x.png"); }
};

// Variant 0 has no generator, variant 1 the one the caller calls unsuitable, and variant 2 is a
// good UV texture whose file can then be missing.
Veltra::Texture slotTexture(int variant, const std::string& path, const Veltra::TexCoordGeneratorRef& unsuitable)
{
	return variant == 2 ? uvTexture(path) : textureWith(path, variant == 0 ? Veltra::TexCoordGeneratorRef() : unsuitable);
}

// Turns a pointer to a member into a function on the base class, so slots of different kinds fit
// in one list. It returns a reference, through which the setters replace the parameter in the
// description itself.
template <class Kind, class ParamRef>
std::function<ParamRef&(Veltra::Material&)> field(ParamRef Kind::* member)
{
	return [member](Veltra::Material& m) -> ParamRef& { return static_cast<Kind&>(m).*member; };
}

// Ends in a period of its own, so the wrapped message that the tests expect ends in two.
const std::string NO_GENERATOR = "Texture tex_coord_generation was null.";

// The second failure is an environment generator created without its rotation, so the error is
// about a missing part and not about the generator's type as for the other slots.
template <class Kind>
Slot spectrumSlot(const std::string& name, Veltra::WavelengthDependentParamRef Kind::* member)
{
	// The setter captures this accessor by value because the Slot outlives the call that creates
	// it.
	auto f = field(member);
	return Slot{ name, [f](Veltra::Material& m, int v, const std::string& path) {
		f(m) = new Veltra::TextureWavelengthDependentParam(slotTexture(v, path, new Veltra::SphericalEnvTexCoordGenerator())); },
		{ NO_GENERATOR, "SphericalEnvTexCoordGenerator world_to_texture_matrix (rotation) was null." } };
}

// Both variants fail on the generator: absent for variant 0, of a type not allowed for scalars for
// variant 1.
template <class Kind>
Slot scalarSlot(const std::string& name, Veltra::WavelengthIndependentParamRef Kind::* member)
{
	auto f = field(member);
	return Slot{ name, [f](Veltra::Material& m, int v, const std::string& path) {
		f(m) = new Veltra::TextureWavelengthIndependentParam(slotTexture(v, path, spherical())); },
		{ NO_GENERATOR, "Invalid tex coord generation type for scalar param" } };
}

// The order here is part of the expectation: the slot test breaks neighbours together and expects
// the earlier one's message. If the loader reads these slots in another order, this list has to
// follow.
std::vector<Slot> commonSlots()
{
	return {
		Slot{ "normal_map", [](Veltra::Material& m, int v, const std::string& path) {
			m.normal_map = new Veltra::TextureVec3Param(slotTexture(v, path, spherical())); },
			{ NO_GENERATOR, "Invalid tex coord generation type for vec3 param" } },
		spectrumSlot("emission", &Veltra::Material::emission),
		spectrumSlot("base_emission", &Veltra::Material::base_emission),
		Slot{ "displacement", [](Veltra::Material& m, int v, const std::string& path) {
			m.displacement = new Veltra::TextureDisplacementParam(slotTexture(v, path, spherical())); },
			{ NO_GENERATOR, "Invalid tex coord generation type for displacement param" } },
		Slot{ "bump", [](Veltra::Material& m, int v, const std::string& path) {
			m.bump = new Veltra::TextureDisplacementParam(slotTexture(v, path, spherical())); },
			{ NO_GENERATOR, "Invalid tex coord generation type for displacement param" } },
	};
}

// The internal medium: none, or a node the loader cannot load.
template <class Kind>
Slot mediumSlot(const std::string& missing_message)
{
	// Variant 1 uses a UID that is not in media_by_uid. With MEDIUM_UID itself the loader could
	// take the registered medium and would not meet the unsupported kind.
	return Slot{ "medium", [](Veltra::Material& m, int v, const std::string&) {
		static_cast<Kind&>(m).internal_medium = v == 0 ? Veltra::SceneNodeRef() : Veltra::SceneNodeRef(dermisNode(MEDIUM_UID + 1)); },
		{ missing_message, "Dermis not currently supported." }, false };
}

template <class Kind>
Slot roughnessRuleSlot()
{
	// Roughness can also come from the exponent, so the exponent is cleared first. Variant 0 then
	// has neither source, and variant 1 has just a roughness whose texture is refused. Glossy
	// transparent materials give the same text, Phong's name included.
	return Slot{ "roughness", [](Veltra::Material& m, int v, const std::string& path) {
		Kind& k = static_cast<Kind&>(m);
		k.exponent = Veltra::WavelengthIndependentParamRef();
		k.roughness = v == 0 ? Veltra::WavelengthIndependentParamRef()
			: Veltra::WavelengthIndependentParamRef(new Veltra::TextureWavelengthIndependentParam(slotTexture(v, path, spherical()))); },
		{ "Phong must have either exponent or roughness param defined.", "Invalid tex coord generation type for scalar param" } };
}

// The first list is taken by value and extended, so the arguments of the caller stay as they were.
std::vector<Slot> concat(std::vector<Slot> a, const std::vector<Slot>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// One material kind for the slot test: the word its error messages use, a way to make a good
// description, and the slots that can be broken in it.
struct KindCase
{
	std::string word;
	// Makes a new description on each call, so a slot broken in one round does not affect the
	// next. The fixture is passed in because some kinds need its registered medium.
	std::function<Reference<Veltra::Material>(MaterialFixture&)> make; // loads as it is
	std::vector<Slot> slots; // in loading order
};

// The common slots sit at a different place in each kind's order: diffuse reads its albedo before
// them, oren_nayar reads sigma and albedo after them, and fabric has its sheen colour before and
// the rest after.
std::vector<KindCase> kindCases()
{
	std::vector<KindCase> cases;
	cases.push_back({ "diffuse", [](MaterialFixture&) {
		Reference<Veltra::DiffuseMaterial> d = described<Veltra::DiffuseMaterial>("k");
		d->albedo = rgbParam(0.5, 0.5, 0.5);
		return Reference<Veltra::Material>(d); },
		concat({ spectrumSlot("albedo", &Veltra::DiffuseMaterial::albedo) }, commonSlots()) });
	cases.push_back({ "oren_nayar", [](MaterialFixture&) {
		Reference<Veltra::OrenNayarMaterial> d = described<Veltra::OrenNayarMaterial>("k");
		d->sigma = scalarParam(0.2);
		return Reference<Veltra::Material>(d); },
		concat(commonSlots(), { scalarSlot("sigma", &Veltra::OrenNayarMaterial::sigma), spectrumSlot("albedo", &Veltra::OrenNayarMaterial::albedo) }) });
	cases.push_back({ "fabric", [](MaterialFixture&) {
		Reference<Veltra::FabricMaterial> d = described<Veltra::FabricMaterial>("k");
		d->sheen_colour = rgbParam(1, 1, 1);
		d->sheen_weight = scalarParam(0.5);
		d->roughness = scalarParam(0.5);
		return Reference<Veltra::Material>(d); },
		concat(concat({ spectrumSlot("sheen_colour", &Veltra::FabricMaterial::sheen_colour) }, commonSlots()),
			{ scalarSlot("sheen_weight", &Veltra::FabricMaterial::sheen_weight), scalarSlot("roughness", &Veltra::FabricMaterial::roughness),
				spectrumSlot("albedo", &Veltra::FabricMaterial::albedo) }) });
	cases.push_back({ "phong", [](MaterialFixture&) {
		Reference<Veltra::PhongMaterial> d = described<Veltra::PhongMaterial>("k");
		d->roughness = scalarParam(0.3);
		return Reference<Veltra::Material>(d); },
		concat(concat({ roughnessRuleSlot<Veltra::PhongMaterial>(), scalarSlot("fresnel_scale", &Veltra::PhongMaterial::fresnel_scale) }, commonSlots()),
			{ spectrumSlot("specular_reflectivity", &Veltra::PhongMaterial::specular_reflectivity),
				spectrumSlot("diffuse_albedo", &Veltra::PhongMaterial::diffuse_albedo) }) });
	cases.push_back({ "glossy_transparent", [](MaterialFixture& f) {
		Reference<Veltra::GlossyTransparent> d = described<Veltra::GlossyTransparent>("k");
		d->internal_medium = f.medium_node;
		d->roughness = scalarParam(0.3);
		return Reference<Veltra::Material>(d); },
		concat(concat({ mediumSlot<Veltra::GlossyTransparent>("Error while loading glossy transparent: Material has no medium."),
			roughnessRuleSlot<Veltra::GlossyTransparent>() }, commonSlots()),
			{ spectrumSlot("absorption_layer_transmittance", &Veltra::GlossyTransparent::absorption_layer_transmittance) }) });
	// The medium is not listed as a slot because this kind also loads without one, so leaving it
	// out gives no error to check.
	cases.push_back({ "diffuse_transmitter", [](MaterialFixture& f) {
		Reference<Veltra::DiffuseTransmitter> d = described<Veltra::DiffuseTransmitter>("k");
		d->internal_medium = f.medium_node;
		return Reference<Veltra::Material>(d); },
		concat(commonSlots(), { spectrumSlot("albedo", &Veltra::DiffuseTransmitter::albedo) }) });
	// Just the two emission slots are listed. The description still names a normal map, and the
	// missing-file count in the slot test shows that it is not reported for this kind.
	cases.push_back({ "null", [](MaterialFixture&) { return Reference<Veltra::Material>(described<Veltra::NullMaterial>("k")); },
		{ spectrumSlot("emission", &Veltra::Material::emission), spectrumSlot("base_emission", &Veltra::Material::base_emission) } });
	cases.push_back({ "specular", [](MaterialFixture& f) { return Reference<Veltra::Material>(specular("k", f.medium_node)); },
		concat(concat({ mediumSlot<Veltra::SpecularMaterial>("Error while loading specular: Material 'k' has no medium."),
			Slot{ "private_data", [](Veltra::Material& m, int v, const std::string&) {
				// Variant 0 fails before decryption because the text is not base64. Variant 1 is
				// encrypted with the right key and salt, so it decrypts and then fails as XML.
				static_cast<Veltra::SpecularMaterial&>(m).private_data =
					v == 0 ? Veltra::String("not base64!") : Veltra::String(AESTestUtils::encryptToBase64("no xml here", TEST_KEY, TEST_SALT)); },
				{ "Invalid material private data: Invalid material data.", "Error while parsing material private data." }, false } },
			commonSlots()),
			{ spectrumSlot("absorption_layer_transmittance", &Veltra::SpecularMaterial::absorption_layer_transmittance) }) });
	return cases;
}

} // namespace


// Checks for each listed kind that a broken slot gives its own wrapped message, that slots are
// read in the listed order, and that each missing texture is reported.
TEST(SceneLoaderMaterials, SlotsFailWrappedInLoadingOrderAndReportTheirMissingFiles)
{
	for(const KindCase& kind : kindCases())
	{
		// A new fixture per kind starts with an empty registry and no missing-file messages, so
		// the counts below belong to this kind alone.
		MaterialFixture f;
		// The unbroken description has to load first. Otherwise the failures that follow could
		// have a cause other than the slot under test.
		ASSERT_TRUE(f.load(kind.make(f)).nonNull()) << kind.word;
		// Adds the closing period that the loader's wrapper adds. An inner text with its own
		// period gives two, as in "Error while loading diffuse material 'k': Texture
		// tex_coord_generation was null..".
		const auto wrapped = [&](const std::string& inner) { return "Error while loading " + kind.word + " material 'k': " + inner + "."; };

		for(const Slot& slot : kind.slots)
			for(int v = 0; v < 2; ++v)
			{
				Reference<Veltra::Material> d = kind.make(f);
				slot.breakSlot(*d, v);
				EXPECT_EQ(f.loadError(d), wrapped(slot.messages[v])) << kind.word << " " << slot.name;
			}

		// Of two failing slots the earlier one speaks, whichever of its failures it has.
		for(size_t i = 0; i + 1 < kind.slots.size(); ++i)
			for(int v = 0; v < 2; ++v)
			{
				Reference<Veltra::Material> d = kind.make(f);
				kind.slots[i].breakSlot(*d, v);
				// The neighbour gets the other variant because many slots share their texts.
				// Emission and base emission fail alike in the same variant, and only with
				// opposite variants does the message show which was read first.
				kind.slots[i + 1].breakSlot(*d, 1 - v);
				EXPECT_EQ(f.loadError(d), wrapped(kind.slots[i].messages[v])) << kind.word << " " << kind.slots[i].name << " before " << kind.slots[i + 1].name;
			}
		EXPECT_EQ(f.loader.materials_by_uid.size(), 1u) << kind.word; // only the first, good load

		// Every textured slot naming its own missing file: each is reported (a textured base
		// emission then makes the constructor refuse, after every slot was loaded).
		f.context.missing_asset_messages.clear();
		Reference<Veltra::Material> d = kind.make(f);
		std::vector<std::string> files;
		for(const Slot& slot : kind.slots)
			if(slot.textured)
			{
				// Kind and slot together make the name unique, for example phong_bump.png, so each
				// message can be traced to one slot.
				files.push_back(kind.word + "_" + slot.name + ".png");
				slot.set(*d, 2, files.back());
			}
		// The load is expected to fail and its text is not needed here. What counts are the
		// messages left in the context.
		f.loadError(d);
		for(const std::string& file : files)
			EXPECT_EQ(f.context.missing_asset_messages.count("Failed to find texture '" + file + "', used by material 'k'."), 1u) << file;
		// Equal counts show that nothing besides the listed files was reported. The normal_map.png
		// given by described() does not appear, as it was either replaced above or not read.
		EXPECT_EQ(f.context.missing_asset_messages.size(), files.size()) << kind.word;
	}
}


TEST(SceneLoaderMaterials, RequiredSlotsEmptyDescriptionsAndForeignExceptions)
{
	MaterialFixture f;
	// The inner text ends in a parenthesis, so here the wrapper's period is the single one at the
	// end. The two spaces before the parenthesis are part of the expected text.
	const auto required = [](const std::string& kind, const std::string& name) {
		return "Error while loading " + kind + " material 'k': Parameter '" + name + "' must be non-null: add a <" + name + "> element.  (In material 'k').";
	};

	Reference<Veltra::OrenNayarMaterial> on = described<Veltra::OrenNayarMaterial>("k");
	on->sigma = Veltra::WavelengthIndependentParamRef();
	EXPECT_EQ(f.loadError(on), required("oren_nayar", "sigma"));

	// Each round fills all three inputs and then removes one, so the message must name exactly the
	// one that is absent.
	for(const char* name : { "sheen_colour", "sheen_weight", "roughness" })
	{
		Reference<Veltra::FabricMaterial> fabric = described<Veltra::FabricMaterial>("k");
		fabric->sheen_colour = rgbParam(1, 1, 1);
		fabric->sheen_weight = scalarParam(0.5);
		fabric->roughness = scalarParam(0.5);
		if(std::string(name) == "sheen_colour")
			fabric->sheen_colour = Veltra::WavelengthDependentParamRef();
		else if(std::string(name) == "sheen_weight")
			fabric->sheen_weight = Veltra::WavelengthIndependentParamRef();
		else
			fabric->roughness = Veltra::WavelengthIndependentParamRef();
		EXPECT_EQ(f.loadError(fabric), required("fabric", name));
	}

	// An empty description is refused before anything is wrapped.
	using Loader = Reference<Material> (SceneLoader::*)(const Reference<Veltra::Material>&, SceneLoadContext&);
	// Calls the kind loaders directly through member pointers, since loadMaterial would have no
	// kind to choose by in a null description. The exact text shows that no wrapper was added.
	for(Loader loader : { &SceneLoader::loadDiffuseMaterial, &SceneLoader::loadOrenNayarMaterial, &SceneLoader::loadFabricMaterial,
			&SceneLoader::loadPhongMaterial, &SceneLoader::loadGlossyTransparentMaterial, &SceneLoader::loadDiffuseTransmitterMaterial,
			&SceneLoader::loadNullMaterial, &SceneLoader::loadMeasuredMaterial, &SceneLoader::loadSpecularMaterial })
		EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { (f.loader.*loader)(Reference<Veltra::Material>(), f.context); }), "Invalid material.");

	// A constructor's refusal arrives wrapped: a textured base emission has no emitted power.
	Reference<Veltra::NullMaterial> textured = described<Veltra::NullMaterial>("k");
	textured->base_emission = new Veltra::TextureWavelengthDependentParam(uvTexture("glow.png"));
	const std::string refused = f.loadError(textured);
	// rfind with position 0 tests for a prefix. Just the wrapper is fixed here, and the
	// constructor's own wording may change without breaking the test.
	EXPECT_EQ(refused.rfind("Error while loading null material 'k': ", 0), 0u) << refused;
	EXPECT_EQ(refused.back(), '.');

	Reference<Veltra::PhongMaterial> nk = described<Veltra::PhongMaterial>("k");
	nk->roughness = scalarParam(0.3);
	// The loader has to deal with a data file that does not exist, and that failure also arrives
	// under the phong prefix.
	nk->nk_data = "no_such_metal.nk";
	const std::string nk_error = f.loadError(nk);
	EXPECT_EQ(nk_error.rfind("Error while loading phong material 'k': ", 0), 0u) << nk_error;

	// A bad shader parameter name is not a load failure of this material: it passes unchanged.
	Reference<Veltra::OrenNayarMaterial> shaded = described<Veltra::OrenNayarMaterial>("k");
	// Sigma gets a valid shader of its own, while the description's shared shader info carries the
	// parameter with the bad name. The hyphen in 'bad-name' is the character refused.
	Reference<Veltra::ShaderInfo> own = new Veltra::ShaderInfo();
	own->shader = "def eval(vec3 pos) real : 0.5f\n";
	shaded->sigma = new Veltra::ShaderWavelengthIndependentParam(own);
	shaded->shared_shader_info = new Veltra::ShaderInfo();
	shaded->shared_shader_info->params.push_back(new Veltra::RealShaderParam("bad-name", "", 0, 1, 0.5));
	EXPECT_EQ(TestUtils::messageOf<Veltra::VeltraException>([&] { f.load(shaded); }),
		"Invalid character in shader parameter name: Only alphanumeric and underscore allowed: 'bad-name'");

	// An inner text that ends in a period ends in two after wrapping. The next check holds the
	// overloads for std::string and Veltra::String to the same result.
	EXPECT_EQ(materialLoadErrorMessage(Veltra::String("k"), "measured", "x."), "Error while loading measured material 'k': x..");
	EXPECT_EQ(materialLoadErrorMessage(std::string("k"), "measured", "x."), materialLoadErrorMessage(Veltra::String("k"), "measured", "x."));
}


// Covers the four combinations of the two inputs for both kinds that share the rule, so phong and
// glossy_transparent cannot drift apart.
TEST(SceneLoaderMaterials, RoughnessOrExponent)
{
	struct Case
	{
		bool roughness, exponent;
		float expected; // -1: the load fails
	};
	// With both given the expected value is 0.3 and not the 0.5 that the exponent stands for, so
	// roughness takes precedence.
	const Case cases[] = { { true, false, 0.3f }, { false, true, 0.5f }, { true, true, 0.3f }, { false, false, -1.f } };
	MaterialFixture f;
	for(const Case& c : cases)
	{
		Reference<Veltra::PhongMaterial> phong = described<Veltra::PhongMaterial>("k");
		Reference<Veltra::GlossyTransparent> glossy = described<Veltra::GlossyTransparent>("k");
		glossy->internal_medium = f.medium_node;
		// An exponent of 126 is the roughness (2/128)^(1/6) = 0.5.
		phong->roughness = glossy->roughness = c.roughness ? scalarParam(0.3) : Veltra::WavelengthIndependentParamRef();
		phong->exponent = glossy->exponent = c.exponent ? scalarParam(126.0) : Veltra::WavelengthIndependentParamRef();
		if(c.expected < 0.f)
		{
			EXPECT_EQ(f.loadError(phong), "Error while loading phong material 'k': Phong must have either exponent or roughness param defined..");
			EXPECT_EQ(f.loadError(glossy),
				"Error while loading glossy_transparent material 'k': Phong must have either exponent or roughness param defined..");
			continue;
		}
		// Separate UIDs give the two materials separate registry entries, so the second load does
		// not meet the entry of the first.
		const Reference<Material> phong_material = f.load(phong, 1), glossy_material = f.load(glossy, 2);
		const Phong* p = dynamic_cast<const Phong*>(phong_material.getPointer());
		const Translucent* t = dynamic_cast<const Translucent*>(glossy_material.getPointer());
		ASSERT_TRUE(p && t);
		// Compared with a tolerance because a roughness taken from the exponent goes through a
		// sixth root and may be off in the last digits.
		EXPECT_NEAR(scalarOf(p->roughness), c.expected, 1e-6f) << c.roughness << c.exponent;
		EXPECT_NEAR(scalarOf(t->roughness), c.expected, 1e-6f) << c.roughness << c.exponent;
	}
}


TEST(SceneLoaderMaterials, TheShadowCatcherIsGreyButItsTextureIsLoaded)
{
	MaterialFixture f;
	// A shadow catcher reflects a uniform 0.5, but its albedo texture is still loaded.
	Reference<Veltra::DiffuseMaterial> catcher = described<Veltra::DiffuseMaterial>("catcher");
	catcher->albedo = new Veltra::TextureWavelengthDependentParam(uvTexture("catcher.png"));
	catcher->shadow_catcher = true;
	const Diffuse* r = dynamic_cast<const Diffuse*>(f.load(catcher).getPointer());
	ASSERT_NE(r, nullptr);
	EXPECT_TRUE(r->shadow_catcher);
	const Spectrum* s = r->albedo->getConstantSpectrum();
	// The description gave a texture, so finding a uniform spectrum here proves that the albedo
	// was replaced and not merely tinted.
	ASSERT_NE(dynamic_cast<const UniformSpectrum*>(s), nullptr);
	EXPECT_EQ(s->value(550.f), 0.5f);
	// The texture no longer affects the result, but its missing file is still reported to the
	// user, which is why the loader reads the slot before replacing it.
	EXPECT_EQ(f.context.missing_asset_messages.count("Failed to find texture 'catcher.png', used by material 'catcher'."), 1u);
}


TEST(SceneLoaderMaterials, TabulatedCoefficientsConvertRowByRow)
{
	EXPECT_EQ(convertTabulatedCoefficient(Reference<Veltra::TabulatedSpectralData>()), nullptr);

	// One square table, one wider and one taller, so exchanged rows and columns are noticed. Both
	// sizes must be at least 2, because the positions below divide by size minus 1.
	for(const auto& size : { std::pair<int, int>(2, 2), std::pair<int, int>(3, 5), std::pair<int, int>(7, 2) })
	{
		const std::unique_ptr<LookupTable2D> t = convertTabulatedCoefficient(table(size.first, size.second, 0.5));
		ASSERT_NE(t, nullptr);
		EXPECT_EQ(t->getXStart(), 400.f);
		EXPECT_EQ(t->getXEnd(), 700.f);
		EXPECT_EQ(t->getYEnd(), 1.5707964f);
		for(int r = 0; r < size.first; ++r)
			for(int c = 0; c < size.second; ++c)
			{
				// The first row lies at 400 nm and the last at 700 nm. With 7 rows, row 1 is at
				// 400 + 300 / 6 = 450 nm.
				const float lambda = 400.f + 300.f * r / (size.first - 1);
				// Columns spread over 0 to pi/2 in the same way: with 5 of them, column 2 is at
				// pi/4.
				const float angle = 1.5707964f * c / (size.second - 1);
				// These positions fall on the samples themselves, so interpolation should return
				// the stored value and the tolerance has just rounding to absorb.
				EXPECT_NEAR(t->evaluate(lambda, angle), 10.f * r + c + 0.5f, 1e-3f) << r << " " << c;
			}
	}

	Reference<Veltra::TabulatedSpectralData> short_table = table(2, 3, 0.0);
	// Leaves 5 values where 2 x 3 declares 6. The message must give both numbers.
	short_table->values.pop_back();
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { convertTabulatedCoefficient(short_table); }),
		"Invalid tabulated coefficient table: 2 rows and 3 columns need 6 values, the table has 5.");
}


// Private data is an encrypted XML text with tables that take precedence over those in the
// description. The test covers one replaced table, a table that is nested too deep, and several
// kinds of bad data.
TEST(SceneLoaderMaterials, SpecularPrivateDataReplacesTheTablesItHolds)
{
	MaterialFixture f;
	Reference<Veltra::SpecularMaterial> d = specular("k", f.medium_node);
	const auto encrypted = [](const std::string& plain) { return Veltra::String(AESTestUtils::encryptToBase64(plain, TEST_KEY, TEST_SALT)); };

	// Holds one of the three tables, so the other two must still come from the description.
	d->private_data = encrypted(tableXML("tabulated_transmission_coefficient", 500.0));
	const Specular* s = dynamic_cast<const Specular*>(f.load(d).getPointer());
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->external_reflection_table->getGrid().getWidth(), 3u); // the description's own
	// From the description: 10 * 1 + 1 + 100 = 111.
	EXPECT_EQ(s->internal_reflection_table->getGrid().elem(1, 1), 111.f);
	ASSERT_EQ(s->transmission_table->getGrid().getWidth(), 2u); // from the private data
	EXPECT_EQ(s->transmission_table->getGrid().getHeight(), 3u);
	// From the private data: 10 * 1 + 2 + 500 = 512.
	EXPECT_EQ(s->transmission_table->getGrid().elem(1, 2), 512.f);
	// 0.38e-6 m becomes 380 nm. The tolerance allows for the unit conversion, as the number has no
	// exact binary form.
	EXPECT_NEAR(s->transmission_table->getXStart(), 380.f, 1e-3f);

	// All three in one document, besides other elements.
	d->private_data = encrypted("<data>" + tableXML("tabulated_external_reflection_coefficient", 600.0) + "</data>");
	// The table sits inside another element and is ignored, so the first cell is the description's
	// 0 and not 600.
	EXPECT_EQ(dynamic_cast<const Specular*>(f.load(d).getPointer())->external_reflection_table->getGrid().elem(0, 0), 0.f); // not top level

	const auto wrapped = [](const std::string& inner) { return "Error while loading specular material 'k': " + inner + "."; };
	// Encrypted below with another key, so this text should not be readable by the loader and must
	// not show up in its message either.
	const std::string planted = "<tabulated_transmission_coefficient>" + MARKER;
	struct Bad
	{
		// The expected beginning of the message. Entries whose inner text is left open still end
		// in the period that wrapped() adds, so the comparison drops the last character.
		Veltra::String private_data;
		std::string message_start;
	};
	// The marker appears as text that is not XML, as a seventh value in a table of six, as a row
	// count, and in data encrypted with a different key.
	const Bad bad[] = {
		{ encrypted(MARKER + " <not xml"), wrapped("Error while parsing material private data.") },
		{ encrypted(tableXML("tabulated_external_reflection_coefficient", 0.0, MARKER)), wrapped("Invalid material private data: ") },
		{ encrypted("<tabulated_internal_reflection_coefficient><start_wavelength>0.4e-6</start_wavelength><end_wavelength>0.7e-6</end_wavelength>"
			"<num_rows>" + MARKER + "</num_rows><num_columns>2</num_columns><values>1 2 3 4</values></tabulated_internal_reflection_coefficient>"),
			wrapped("Invalid material private data: ") },
		{ Veltra::String(AESTestUtils::encryptToBase64(planted, "another key", TEST_SALT)), wrapped("Invalid material private data: EVP_DecryptFinal_ex failed.") },
	};
	for(const Bad& b : bad)
	{
		d->private_data = b.private_data;
		const std::string message = f.loadError(d);
		EXPECT_EQ(message.substr(0, b.message_start.size() - 1), b.message_start.substr(0, b.message_start.size() - 1)) << message;
		// The user may see load errors, so they say what went wrong without quoting the decrypted
		// text.
		EXPECT_EQ(message.find(MARKER), std::string::npos) << message;
		// Architectural glass does not use the tables but still checks them.
		d->arch_glass = true;
		// The same message for architectural glass shows that the private data is decrypted and
		// parsed before the choice between the two classes has any effect.
		EXPECT_EQ(f.loadError(d), message);
		// Put back so that the next entry is tried as an ordinary specular material first.
		d->arch_glass = false;
	}
}


TEST(SceneLoaderMaterials, FailingMaterialsAreNotRegisteredButTheirMediaStay)
{
	MaterialFixture f;
	Reference<Veltra::GlossyTransparent> d = described<Veltra::GlossyTransparent>("k");
	d->internal_medium = f.medium_node;
	// Roughness was not set either, so clearing the exponent leaves the material without a source
	// for it.
	d->exponent = Veltra::WavelengthIndependentParamRef();
	EXPECT_NE(f.loadError(d), TestUtils::no_exception); // neither roughness nor exponent
	EXPECT_TRUE(f.loader.materials_by_uid.empty());
	// The medium was registered before the failed load, and the failure must not remove it, as
	// other materials may refer to it.
	EXPECT_EQ(f.loader.media_by_uid.count(MEDIUM_UID), 1u);

	// Equal medium descriptions share the medium already built for either.
	Reference<Veltra::SceneNodeMedium> twin = mediumNode(MEDIUM_UID + 2);
	// The fixture fills just the map by UID, so the hash entry is added by hand. The twin's UID is
	// unknown to the loader, which leaves the hash as the way to find the medium.
	f.loader.media_by_hash[twin->medium->getHash()] = f.medium;
	EXPECT_EQ(f.loader.getOrLoadMedium(twin.getPointer(), f.context).getPointer(), f.medium.getPointer());
	EXPECT_EQ(TestUtils::messageOf<SceneLoaderExcep>([&] { f.loader.getOrLoadMedium(nullptr, f.context); }), "Invalid medium node.");
}


TEST(SceneLoaderMaterials, ConfinedScenesReadMeasuredDataOnlyFromTheirFolders)
{
	MaterialFixture f;
	TestUtils::TempDir scene_dir, elsewhere;
	Reference<Veltra::MeasuredMaterial> d = described<Veltra::MeasuredMaterial>("k");
	// A well-formed file, so the refusal below can come only from where it lies. The same contents
	// load from the scene folder at the end.
	d->path = writeBRDFFile(elsewhere.file("outside.brdf"));
	// Confinement is switched on in the context, with the scene's own folder set as its scene_dir.
	// The second temporary folder lies outside it.
	f.context.path_rules.confined = true;
	f.context.path_rules.scene_dir = scene_dir.path();
	const std::string message = f.loadError(d);
	// The path after the opening quote varies from run to run, so just the beginning is compared.
	EXPECT_EQ(message.rfind("Error while loading measured material 'k': Error while loading BRDF: Refusing to read '", 0), 0u) << message;

	d->path = writeBRDFFile(scene_dir.file("inside.brdf"));
	EXPECT_NE(dynamic_cast<const MeasuredBRDFMaterial*>(f.load(d).getPointer()), nullptr);
}


// An end-to-end check: parses an example scene from the source tree, loads its materials and
// compares them with the colours and the light temperature expected of them.
TEST(SceneLoaderMaterials, TheExampleScenesMaterialsEvaluateAsTheirSpectra)
{
	MaterialFixture f;
	const std::string path = std::string(VELTRA_SOURCE_DIR) + "/examples/cornell_box.vls";
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> root = parser.parseSceneFile(path, std::vector<std::string>{ FileUtils::getDirectory(path) }, "");
	// Relative paths in the scene are resolved against the scene file before its materials are
	// loaded.
	root->resolvePaths(path);

	// The references keep the materials alive through the checks below. Two materials with the
	// same name would fall together here and fail the count of four.
	std::map<std::string, Reference<Material>> loaded;
	for(auto it = root->childBegin(); it != root->childEnd(); ++it)
		if(it->second->getNodeType() == Veltra::SceneNodeType_Material)
		{
			// The downcast is unchecked and relies on the node type test just above it.
			const Veltra::SceneNodeMaterial& node = static_cast<const Veltra::SceneNodeMaterial&>(*it->second);
			loaded[node.getName().str()] = f.load(node.material, node.getUID().value());
		}
	ASSERT_EQ(loaded.size(), 4u);

	const std::pair<const char*, Colour4f> albedos[] = { { "White", Colour4f(0.73f, 0.73f, 0.73f, 0) },
		{ "Red", Colour4f(0.63f, 0.065f, 0.05f, 0) }, { "Green", Colour4f(0.14f, 0.45f, 0.091f, 0) }, { "Light", Colour4f(0.78f, 0.78f, 0.78f, 0) } };
	for(const auto& a : albedos)
	{
		const Diffuse* d = dynamic_cast<const Diffuse*>(loaded[a.first].getPointer());
		ASSERT_NE(d, nullptr) << a.first;
		expectRGB(rgbOf(d->albedo), a.second[0], a.second[1], a.second[2], a.first);
		// Light has an albedo like the others, but it alone must count as an emitter.
		EXPECT_EQ(d->is_emitter, std::string(a.first) == "Light") << a.first;
	}

	// Planck's law for 6500 K with gain 1, in W / (m^2 sr m). The renderer's second radiation
	// constant (0.0143843 m K) is a little below today's 0.014387769, hence the tolerance.
	const Spectrum* emission = static_cast<const Diffuse&>(*loaded["Light"]).base_emission->getConstantSpectrum();
	// Null here would mean that the base emission is not constant, and the reads below would have
	// nothing to evaluate.
	ASSERT_NE(emission, nullptr);
	const double h = 6.62607015e-34, c = 299792458.0, k = 1.380649e-23;
	for(double nm : { 400.0, 550.0, 700.0 })
	{
		// The formula needs metres. Its result is per metre of wavelength too, about 4.3e13 at 550
		// nm, which is why the ratio is tested and not the difference.
		const double l = nm * 1e-9;
		const double planck = 2 * h * c * c / std::pow(l, 5) / (std::exp(h * c / (l * k * 6500.0)) - 1);
		// The smaller constant matters most at 400 nm: the exponent there is about 5.53, so a
		// difference of 0.024 percent grows to roughly 0.13 percent, still inside the 0.3 percent
		// allowed.
		EXPECT_NEAR(emission->value((float)nm) / planck, 1.0, 3e-3) << nm;
	}
}

// An exit portal shows the load's world environment: its emission is the background's radiance
// seen through it, and nothing without a background.
TEST(SceneLoaderMaterials, ExitPortalsShowTheWorldsBackground)
{
	MaterialFixture f;
	// Loaded before a background exists. The later change in its emission shows that the portal
	// looks up the world's background when it is evaluated and does not copy it at load time.
	const Reference<Material> portal = f.load(described<Veltra::ExitPortalMaterial>("window"));
	ASSERT_TRUE(portal.nonNull());
	EXPECT_EQ(portal->type_id, Material::ExitPortalMaterialType);

	FullHitInfo hit;
	// Clears the whole record first so that no field is read uninitialised. The normal has to be
	// set after this, or it would be wiped.
	std::memset((void*)&hit, 0, sizeof(hit));
	hit.geometric_normal = Vec4f(0, 0, 1, 0);
	const WavelengthInfo wl(0.5f);
	SpectralVector L;
	// Starts at a value that is no valid result here, so the layer seen at the end must have been
	// written by the portal.
	int32_t layer = -1;
	portal->evalEmission(hit, Vec4f(0, 0, 1, 0), wl, L, layer);
	EXPECT_EQ(L[0], 0.f);

	// The second argument is the emitter's layer, chosen to differ from the material's layer 2.
	f.world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(2.5f), 1));
	portal->evalEmission(hit, Vec4f(0, 0, 1, 0), wl, L, layer);
	for(int i = 0; i < 8; ++i)
		EXPECT_FLOAT_EQ(L[i], 2.5f);
	// 1 is the background's layer and not the 2 that described() gave the portal, so the light is
	// filed under its emitter.
	EXPECT_EQ(layer, 1);
}


// A KTX texture (kept compressed for a graphics device, every lookup 0) is named once, with the
// material, however many of the material's inputs read it; a PNG beside it is not.
TEST(SceneLoaderMaterials, KTXTextureIsNamedOnceWithItsMaterial)
{
	TestUtils::TempDir dir;
	// An 8 x 4 DXT1 texture of one level: 12 header words after the identifier and byte order.
	std::vector<uint8_t> ktx = { 0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A };
	// Writes the lowest byte first whatever the machine, so the byte order word 0x04030201 goes
	// into the file as 01 02 03 04.
	const auto put = [&](uint32_t v) { for(int i = 0; i < 4; ++i) ktx.push_back((uint8_t)(v >> (8 * i))); };
	// After the byte order mark and the twelve header words comes the size of the level: 8 x 4
	// pixels are two blocks of 4 x 4 at 8 bytes each, so 16 bytes.
	for(uint32_t v : { 0x04030201u, 0u, 1u, 0u, 0x83F1u, 0x1907u, 8u, 4u, 0u, 0u, 1u, 1u, 0u, 16u })
		put(v);
	// Exactly the 16 bytes announced. Their contents do not matter, since the texture is not
	// decoded for lookups.
	ktx.insert(ktx.end(), 16, 0xA1);
	const std::string ktx_path = dir.file("paint.ktx"), png_path = dir.file("paint.png");
	FileUtils::writeEntireFile(ktx_path, ktx);
	writePNG(png_path, 4, 4, { 100, 100, 100 });

	MaterialFixture f;
	const std::string line = "The texture '" + ktx_path + "' used by material 'k' is block-compressed KTX data, which is kept for a graphics "
		"device and cannot be looked up in a render: it renders as black.";
	Reference<Veltra::DiffuseMaterial> d = described<Veltra::DiffuseMaterial>("k");
	// The normal map from setCommonSlots names a file that is not there and would add a message of
	// its own, which the exact comparison below does not allow.
	d->normal_map = Veltra::Vec3ParamRef();
	// Albedo and emission read the same file. Base emission stays constant because a textured one
	// would make the load fail.
	d->albedo = new Veltra::TextureWavelengthDependentParam(uvTexture(ktx_path));
	d->emission = new Veltra::TextureWavelengthDependentParam(uvTexture(ktx_path));
	ASSERT_TRUE(f.load(d).nonNull());
	// Compares the whole set, so a second line for the second use of the file, or any other
	// message, would fail.
	EXPECT_EQ(f.context.missing_asset_messages, std::set<std::string>({ line }));

	f.context.missing_asset_messages.clear();
	d->albedo = new Veltra::TextureWavelengthDependentParam(uvTexture(png_path));
	d->emission = rgbParam(0.1, 0.2, 0.3);
	// A new UID keeps this load separate from the material already registered under 5, and the
	// cleared messages can then come from this load alone.
	ASSERT_TRUE(f.load(d, 6).nonNull());
	EXPECT_TRUE(f.context.missing_asset_messages.empty());
}
