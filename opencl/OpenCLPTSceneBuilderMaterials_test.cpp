// The GPU scene's material side: records, references, kernel numbering, media, texture units
// and data, IES grids written out by hand for tiny worlds; the standard library and the material
// sources built on the OpenCL device; the device readers of the tables; the errors.

#include "opencl/OpenCLPTSceneBuilder.h"

#include "opencl/GPUSceneTestUtils.h"
#include "opencl/MaterialProgramTestUtils.h"
#include "render/camera/IESDatum.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/BasicMedium.h"
#include "render/materials/Diffuse.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/PhaseFunction.h"
#include "render/materials/Specular.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/shading/TextureMatParameters.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "render/world/World.h"
#include "render/world/WorldBuildTestUtils.h"
#include "graphics/DXTImageMap.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/BaseException.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/BufferOutStream.h"
#include "core/LookupTable2D.h"
#include "core/ShouldCancelCallback.h"
#include "core/SobolDirectionNumbers.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GPUSceneTest;
using WorldBuildTestUtils::pose;

namespace
{

using MaterialProgramTest::flatTable;
using MaterialProgramTest::initShaderCompilation;

// At file scope so that it outlives the materials built in the tests, whether or not they keep a
// reference to it.
const MaterialSharedSettings SETTINGS;

// mats and ies are indexed by material slot, and a null ies entry means that slot has no profile.
// The profiles go in as raw pointers that the square does not own, so a test has to keep them
// alive for as long as the world that holds the object. x moves squares apart when a world has
// several.
RenderObjectRef placedSquare(const std::vector<Reference<Material>>& mats, int32_t uid, float x = 0,
	const std::vector<const IESDatum*>& ies = {})
{
	const TransformKeyframe key = pose(Vec4f(x, 0, 0, 0));
	RenderObjectRef ob = new RenderObject(square(), &key, 1, Matrix3f::identity(), mats, {}, ies, false);
	ob->uid = uid;
	return ob;
}

// Sets the uid on the material itself and hands back the same reference, so it can be used inside
// a constructor's argument list. The builder files records under this number, so two different
// materials in one world need different uids.
Reference<Material> withUID(const Reference<Material>& m, uint32_t uid)
{
	m->uid = uid;
	return m;
}

// An 8-bit RGB image whose bytes count up from first.
Reference<ImageMapUInt8> countingImage(size_t w, size_t h, uint8_t first)
{
	// The cast wraps past 255. A 3 by 2 image from 10 holds 18 bytes, 10 to 27, so a copy that is
	// shifted, truncated or taken from another image shows up in a byte comparison.
	Reference<ImageMapUInt8> map = new ImageMapUInt8(w, h, 3);
	for(size_t i = 0; i < w * h * 3; ++i)
		map->getData()[i] = (uint8_t)(first + i);
	return map;
}

TextureSampler sampler(const Reference<Map2D>& map, const Reference<TexCoordGenerator>& gen, int32_t uv_set = 0, float exponent = 1.f)
{
	// The three constants differ from each other so that a unit with its value map entries swapped
	// cannot pass.
	TextureSampler s(map, gen, 0.25f, 0.5f, 0.125f, uv_set, exponent);
	// The table has to be built before the sampler is handed on: the texture units carry the
	// polynomial coefficients that the sampler holds, and the tests compare them byte for byte.
	s.buildGammaTable();
	return s;
}

// The parameter gets an identity generator of its own, apart from the one inside the sampler. The
// emission test gives the sampler a different matrix and expects that one in the unit, which shows
// which of the two the builder reads.
Reference<SpectrumMatParameter> textureSpectrum(const TextureSampler& s, const Colour4f& tint = Colour4f(1, 1, 1, 1))
{
	return new TextureSpectrumMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(1, 0, 0, 1, 0, 0), s, tint);
}

Reference<Material> diffuseWith(const Reference<SpectrumMatParameter>& albedo, const Reference<SpectrumMatParameter>& base_emission = nullptr,
	const Reference<SpectrumMatParameter>& emission = nullptr)
{
	return new Diffuse(albedo, nullptr, nullptr, base_emission, emission, nullptr, 0, false, SETTINGS);
}

Reference<Material> glass(const Reference<Medium>& medium)
{
	return new Specular(true, medium, MaterialTest::uniform(0.9f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, flatTable(0.04f), flatTable(0.1f),
		flatTable(0.9f), SETTINGS);
}

// The header a material record starts with, as written by hand.
GPUMaterialHeader plainHeader()
{
	// Zeroed first because records are compared as raw bytes. Zero is already right for a plain
	// material's medium, since index 0 is the vacuum, but texture unit 0 is a real unit, so having
	// none needs -1.
	GPUMaterialHeader h{};
	h.emissionTextureUnit = -1;
	return h;
}

// The material's own data, as its writer writes it alone, after the given texture units.
std::vector<unsigned char> ownData(const Material& m, const std::vector<TextureSampler>& textures_before = {})
{
	BufferOutStream out;
	MaterialDataWriter writer(out);
	// A texture that the material registers while writing is numbered after those already in the
	// list. With one sampler placed here first, the material's own emission texture becomes unit
	// 1, as it does in the builder once the header has taken unit 0.
	writer.textures = textures_before;
	m.writeMaterialData(writer);
	return out.buf;
}

std::vector<unsigned char> bytesOf(const void* p, size_t n)
{
	return std::vector<unsigned char>((const unsigned char*)p, (const unsigned char*)p + n);
}

// Checks one record, which is the header followed directly by the material's own bytes, at the
// place its slot names. textures_before must list the units registered before the material wrote
// its data, or the unit numbers in the expected bytes come out too low. A failed ASSERT leaves
// this helper but not the test that called it.
void expectRecord(const OpenCLPTSceneBuilder& b, uint32_t uid, const GPUMaterialHeader& header, const Material& m,
	const std::vector<TextureSampler>& textures_before = {})
{
	ASSERT_EQ(1u, b.materialSlots.count(uid)) << uid;
	const MaterialSlot& slot = b.materialSlots.at(uid);
	std::vector<unsigned char> expected = bytesOf(&header, sizeof(header));
	const std::vector<unsigned char> own = ownData(m, textures_before);
	expected.insert(expected.end(), own.begin(), own.end());
	ASSERT_EQ(expected.size(), slot.dataSize);
	// Stops here if the slot reaches past the buffer, because the next line builds iterators from
	// the slot's offset and size.
	ASSERT_LE(slot.dataOffset + slot.dataSize, b.materialData.buf.size());
	const std::vector<unsigned char> actual(b.materialData.buf.begin() + slot.dataOffset, b.materialData.buf.begin() + slot.dataOffset + slot.dataSize);
	// The header is 18 words of 4 bytes, 72 in all: eight emission values and ten integers.
	// Comparing it by word first makes a failure name the wrong field, where the whole comparison
	// below would only dump two byte lists.
	for(size_t w = 0; w < 18; ++w)
		EXPECT_EQ(0, std::memcmp(&expected[4 * w], &actual[4 * w], 4)) << "header word " << w << " of material " << uid;
	EXPECT_EQ(expected, actual) << "material " << uid;
}

// The defaults describe a slot with a scatter kernel and nothing more: -1 stands for no
// transmittance kernel, no emission kernel and no IES grid, because 0 is a valid number for each.
// The grid's two counts stay zero.
GPUMaterialRef ref(uint32_t offset, int32_t type, int32_t transparent = -1, int32_t emission = -1, float scale = 1.f)
{
	GPUMaterialRef r{};
	r.dataOffset = offset;
	r.emitterScale = scale;
	r.typeIndex = type;
	r.transparentKernel = transparent;
	r.emissionKernel = emission;
	r.iesOffset = -1;
	return r;
}

void expectRefs(const std::vector<GPUMaterialRef>& expected, const OpenCLPTSceneBuilder& b)
{
	ASSERT_EQ(expected.size(), b.materialRefs.size());
	// The comparison is bitwise over the whole reference, so fields the message does not print,
	// such as the emitter scale and the IES counts, are checked too.
	for(size_t i = 0; i < expected.size(); ++i)
		EXPECT_EQ(0, std::memcmp(&expected[i], &b.materialRefs[i], sizeof(GPUMaterialRef)))
			<< "reference " << i << ": offset " << b.materialRefs[i].dataOffset << " type " << b.materialRefs[i].typeIndex << " kernels "
			<< b.materialRefs[i].transparentKernel << ", " << b.materialRefs[i].emissionKernel;
}

// Fixture for both kinds of test here: those that build a scene and inspect its tables in host
// memory, and those that also compile or run OpenCL code. The shared state is set up once for the
// suite, while the settings, print log and statistics are new for each test.
class MaterialSceneTest : public MaterialProgramTest::OpenCLDeviceTest
{
protected:
	MaterialSceneTest() : tasks(2) {}

	static void SetUpTestSuite()
	{
		// The base class goes first here and last in the teardown, so whatever the suite adds is
		// released before the device state under it.
		MaterialProgramTest::OpenCLDeviceTest::SetUpTestSuite();
		// Loaded from the working directory, so the tests have to be started where that data can
		// be found.
		SobolDirectionNumbers::loadGlobal(".");
		initShaderCompilation();
	}
	static void TearDownTestSuite()
	{
		SobolDirectionNumbers::freeGlobal();
		MaterialProgramTest::OpenCLDeviceTest::TearDownTestSuite();
	}
	// The scene tables need no device; the device tests check for one themselves.
	void SetUp() override {}

	void requireDevice()
	{
		if(context.isNull())
			GTEST_SKIP() << "no usable OpenCL device on this machine";
	}

	// The builder receives the addresses of the world and of the fixture's settings, so the world
	// must live as long as the result is used; the tests declare it first. Exceptions from build()
	// pass straight through, which the broken shader test depends on.
	std::unique_ptr<OpenCLPTSceneBuilder> buildScene(World& world)
	{
		std::unique_ptr<OpenCLPTSceneBuilder> b(new OpenCLPTSceneBuilder(&world, &settings, storedCodeBaseDir(), "log", "cache"));
		DontCancelCallback cancel;
		b->build(tasks, world.objects, cancel, print, stats);
		return b;
	}

	// Builds the source on the device, with the stored support code after it where asked.
	void expectBuilds(const std::string& what, const std::string& source)
	{
		// Failures carry the given name. An assertion that fails here returns to the caller, so a
		// loop over several sources still tries the remaining ones.
		SCOPED_TRACE(what);
		ASSERT_FALSE(source.empty());
		EXPECT_TRUE(OpenCLDeviceTest::build(source).nonNull());
	}

	Veltra::TaskManager tasks;
	RendererSettings settings;
	// Keeps the printed lines in order, so a test can compare the whole log and notice an extra
	// warning as well as a missing one.
	RecordingPrint print;
	// Filled by build() with a text summary of the scene.
	std::string stats;
};

} // namespace


// ---------------------------------------------------------------- records of tiny worlds

TEST_F(MaterialSceneTest, OneConstantDiffuseMaterial)
{
	World world;
	const Reference<Material> m = gpuMaterial(5);
	world.addObject(placedSquare({ m, m }, 1));
	const auto b = buildScene(world);

	ASSERT_EQ(1u, b->materialTypes.size());
	EXPECT_EQ("diffuse", b->materialTypes[0]->name);
	EXPECT_EQ(0, b->materialTypes[0]->index);
	EXPECT_FALSE(b->materialTypes[0]->transparent);
	EXPECT_FALSE(b->materialTypes[0]->needsEmissionKernel);
	EXPECT_FALSE(b->materialTypes[0]->genericSource.empty());
	// build() produces just the generic source; the specialised one stays empty until
	// generateSpecialisedMaterialSources() is called.
	EXPECT_TRUE(b->materialTypes[0]->specialisedSource.empty());
	EXPECT_EQ(0, b->numTransparentMaterialTypes());
	// The count is two more than the kernels numbered by material type: one scatter kernel plus
	// two gives 3. The larger scene further down has 4 scatter, 2 transmittance and 1 emission
	// kernels, plus the same two, which is 9.
	EXPECT_EQ(3, b->numMaterialKernels());
	EXPECT_TRUE(b->transparentKernelIndices.empty());
	EXPECT_TRUE(b->emissionKernelIndices.empty());

	expectRecord(*b, 5, plainHeader(), *m);
	// Both slots hold the same material, so the buffer is exactly one record long, with no second
	// copy and no padding at the end.
	EXPECT_EQ(b->materialSlots.at(5).dataSize, b->materialData.buf.size());
	expectRefs({ ref(0, 0), ref(0, 0) }, *b);

	// Only the vacuum, with the world's void medium's index and precedence.
	ASSERT_EQ(1u, b->media.size());
	// Zeroed because the comparison covers the whole struct: no absorption, no scattering, no
	// asymmetry and no flags. The precedence is the lowest an int32 can hold, so no other medium
	// can rank below it.
	GPUMedium vacuum{};
	vacuum.ior = 1.f;
	vacuum.precedence = std::numeric_limits<int32_t>::min();
	EXPECT_EQ(0, std::memcmp(&vacuum, &b->media[0], sizeof(GPUMedium)));
	EXPECT_TRUE(b->textureUnits.empty());
	EXPECT_FALSE(b->iesSupport || b->texturedEmitterSupport || b->singleWavelengthSupport || b->mediumScatteringSupport);
	EXPECT_NE(std::string::npos, stats.find("num material types:  1\nnum transparent mat types: 0\n")) << stats;
}


TEST_F(MaterialSceneTest, EmitterWithATexturedEmission)
{
	World world;
	const Reference<ImageMapUInt8> image = countingImage(3, 2, 10);
	// The four matrix numbers all differ and the UV set is not the default, so a transposed matrix
	// or an ignored set would be caught.
	const TextureSampler emission_texture = sampler(image, new UVTexCoordGenerator(2, 0.5, -1, 3, 0.25, 0.75), /*uv_set=*/1);
	const Reference<Material> m = withUID(
		diffuseWith(MaterialTest::uniform(0.5f), new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(2.f)),
			textureSpectrum(emission_texture, Colour4f(0.5f, 0.25f, 2.f, 1.f))), 9);
	world.addObject(placedSquare({ m, gpuMaterial(3) }, 1));
	const auto b = buildScene(world);

	// The header is written before the material's own data, so its emission texture is registered
	// first and becomes unit 0. The material then registers the same sampler again while writing.
	GPUMaterialHeader h = plainHeader();
	for(float& e : h.emission)
		e = 2.f; // the base emission; a textured emission leaves it for the kernels
	h.emits = 1;
	h.emissionTextureUnit = 0;
	h.emissionUVSet = 1;
	expectRecord(*b, 9, h, *m, { emission_texture }); // its own emission record names unit 1
	EXPECT_TRUE(b->texturedEmitterSupport);

	// The header's unit, then the one the material's own emission record registered: both on the
	// one copy of the image. The header's carries the emission's tint, the other none (1, 1, 1:
	// the material's record has the tint).
	ASSERT_EQ(2u, b->textureUnits.size());
	ASSERT_EQ(1u, b->textures.size());
	// 3 by 2 pixels of 3 bytes make 18. Two units share the image, and its bytes are counted once.
	EXPECT_EQ(18u, b->textureDataSize);
	GPUTextureUnit u{};
	// The unit stores the generator's second and third numbers swapped: (2, 0.5, -1, 3) becomes 2,
	// -1, 0.5, 3.
	const float matrix[4] = { 2, -1, 0.5f, 3 }, translation[2] = { 0.25f, 0.75f };
	std::memcpy(u.uvMatrix, matrix, sizeof(matrix));
	std::memcpy(u.uvTranslation, translation, sizeof(translation));
	u.width = 3;
	u.height = 2;
	u.numChannels = 3;
	u.uvSetIndex = 1;
	u.exponent = 1;
	u.valueMap[0] = 0.25f;
	u.valueMap[1] = 0.5f;
	u.valueMap[2] = 0.125f;
	// An exponent of 1 gives the polynomial coefficients 0, 0, 0, 1; the first three are left at
	// zero by the initialisation above.
	u.exponentPoly[3] = 1;
	// The same expected struct serves both units, and only the tint is rewritten between them. The
	// data offset stays 0 in both, since they read the same copy.
	for(size_t i = 0; i < 2; ++i)
	{
		const float tint[3] = { i == 0 ? 0.5f : 1.f, i == 0 ? 0.25f : 1.f, i == 0 ? 2.f : 1.f };
		std::memcpy(u.tint, tint, sizeof(tint));
		EXPECT_EQ(0, std::memcmp(&u, &b->textureUnits[i], sizeof(GPUTextureUnit))) << "unit " << i;
	}
	std::vector<uint8_t> data;
	b->writeTextureData(data);
	EXPECT_EQ(std::vector<uint8_t>(image->getData(), image->getData() + 18), data);
}


TEST_F(MaterialSceneTest, GlassWithAnInteriorMedium)
{
	// Absorption 0.25; scattering 3 over 450-550 nm, else 1 (it varies: one wavelength per
	// scattering event); asymmetry 1.5 over 500-600 nm, else -2 (both clamped).
	const Reference<PhaseFunction> hg = new HenyeyGreensteinPhaseFunction(new PeakSpectrum(500, 600, 1.5f, -2.f));
	const Reference<Medium> medium = new BasicMedium("inside", 7, 1.5f, 0.f, new ConstantVolumeParameter(new UniformSpectrum(0.25f)), hg,
		new ConstantVolumeParameter(new PeakSpectrum(450, 550, 3.f, 1.f)), 10.f, /*fast_sss=*/true, nullptr);
	const Reference<Material> g = withUID(glass(medium), 4);
	World world;
	// Both objects share the glass, so its medium is met twice during the build. The count of two
	// media below is the vacuum plus this one.
	world.addObject(placedSquare({ g, gpuMaterial(1) }, 1));
	world.addObject(placedSquare({ g, gpuMaterial(1) }, 2, 2.f));
	const auto b = buildScene(world);

	GPUMaterialHeader h = plainHeader();
	h.mediumIndex = 1;
	expectRecord(*b, 4, h, *g);
	ASSERT_EQ(2u, b->media.size()); // one record for the medium, however many objects use it

	GPUMedium expected{};
	// Entry i is sampled at the middle of one of 64 equal bins from 390 to 700 nm, at 390 + (i +
	// 0.5) * 4.84375. Bin 11 lies at 445.70 and bin 33 at 552.27, both outside 450 to 550, so the
	// scattering peak covers 12 to 32. The asymmetries 1.5 and -2 are clamped to 0.999 and -0.999.
	for(int i = 0; i < 64; ++i)
	{
		expected.absorption[i] = 0.25f;
		expected.scattering[i] = i >= 12 && i <= 32 ? 3.f : 1.f; // 450.55 to 547.42 nm
		expected.g[i] = i >= 23 && i <= 42 ? 0.999f : -0.999f; // 503.83 to 595.86 nm
	}
	expected.ior = 1.5f;
	expected.precedence = 7;
	expected.phaseKind = 1;
	// All four bits are expected here, while the uniformly scattering medium of the next test
	// keeps just the first.
	expected.flags = 1 | 2 | 4 | 8;
	// The two varying tables are compared entry by entry first, so that a wrong bin is reported by
	// its number; the byte comparison after them covers the rest of the record.
	for(int i = 0; i < 64; ++i)
	{
		EXPECT_EQ(expected.scattering[i], b->media[1].scattering[i]) << i;
		EXPECT_EQ(expected.g[i], b->media[1].g[i]) << i;
	}
	EXPECT_EQ(0, std::memcmp(&expected, &b->media[1], sizeof(GPUMedium)));
	EXPECT_TRUE(b->mediumScatteringSupport);
	EXPECT_TRUE(b->singleWavelengthSupport);
	EXPECT_EQ(std::vector<std::string>{ "Building OpenCL scene data." }, print.lines);
}


// An unsupported phase function does not stop the build. The medium falls back to phase kind 0
// with zero asymmetry and keeps its scattering, and the user is told through the print log.
TEST_F(MaterialSceneTest, UnsupportedPhaseFunctionScattersUniformlyWithAWarning)
{
	const Reference<Medium> medium = new BasicMedium("air", 2, 1.2f, 0.f, new ConstantVolumeParameter(new UniformSpectrum(0.f)),
		new RayleighPhaseFunction(), new ConstantVolumeParameter(new UniformSpectrum(0.5f)), 1.f, false, nullptr);
	World world;
	world.addObject(placedSquare({ withUID(glass(medium), 4), gpuMaterial(1) }, 1));
	const auto b = buildScene(world);
	ASSERT_EQ(2u, b->media.size());
	EXPECT_EQ(0u, b->media[1].phaseKind);
	EXPECT_EQ(1u, b->media[1].flags); // scatters; uniform in space and wavelength
	EXPECT_EQ(0.5f, b->media[1].scattering[63]);
	EXPECT_EQ(0.f, b->media[1].g[0]);
	EXPECT_TRUE(b->mediumScatteringSupport);
	// Scattering of 0.5 at every wavelength gives no reason to follow a single wavelength, unlike
	// the peaked spectrum of the test above.
	EXPECT_FALSE(b->singleWavelengthSupport);
	EXPECT_EQ((std::vector<std::string>{ "Building OpenCL scene data.",
		"Warning: Phase function of type rayleigh not supported on OpenCL/GPU currently.  Using uniform phase function instead." }), print.lines);
}


TEST_F(MaterialSceneTest, ObjectsSharingAMaterialShareItsRecord)
{
	World world;
	// The two materials differ in albedo alone, so they share one type and one kernel but need a
	// record each.
	const Reference<Material> a = gpuMaterial(1), c = gpuMaterial(2, false, 0.25f);
	world.addObject(placedSquare({ a, c }, 1));
	world.addObject(placedSquare({ c, a }, 2, 3.f));
	const auto b = buildScene(world);

	ASSERT_EQ(2u, b->materialSlots.size());
	ASSERT_EQ(1u, b->materialTypes.size());
	const uint32_t size = b->materialSlots.at(1).dataSize;
	// Both records have the same length and lie back to back. The material with uid 1 is met first
	// and takes offset 0, and the one with uid 2 starts at size.
	EXPECT_EQ(2 * size, b->materialData.buf.size());
	expectRecord(*b, 1, plainHeader(), *a);
	expectRecord(*b, 2, plainHeader(), *c);
	// References follow the records' order: each object's first reference is its record's.
	std::vector<GPUMaterialRef> expected;
	// The expected list is built in the order of the mesh records, so the test does not depend on
	// that order matching the world's. Before an object's references are added, the length of the
	// list is where its first one must be.
	for(const GPUMeshObject& rec : b->meshObjects)
	{
		EXPECT_EQ(expected.size(), rec.firstMaterialRef);
		if(rec.uid == 1)
			expected.insert(expected.end(), { ref(0, 0), ref(size, 0) });
		else
			expected.insert(expected.end(), { ref(size, 0), ref(0, 0) });
	}
	expectRefs(expected, *b);
}


TEST_F(MaterialSceneTest, TransparentAndEmissionKernelsFollowTheScatterKernels)
{
	const Reference<SpectrumMatParameter> shader_emission = new ShaderSpectrumMatParameter(nullptr,
		"def eval(vec3 pos) vec3 : vec3(0.5, 0.25, 0.125)", std::string(VELTRA_SOURCE_DIR) + "/data", {}, "", "");
	// Five materials give four types: the two null materials share one. The shader emitter cannot
	// share the plain diffuse type, because its emission has to be evaluated by generated code.
	const Reference<Material> plain = gpuMaterial(1);
	const Reference<Material> null_a = gpuMaterial(2, /*passable=*/true);
	const Reference<Material> shader_emitter = withUID(
		diffuseWith(MaterialTest::uniform(0.5f), new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(1.f)), shader_emission), 3);
	const Reference<Material> arch = withUID(new ArchGlass(new MaterialTest::AbsorbingMedium(1.5f), MaterialTest::uniform(0.9f), nullptr, nullptr,
		nullptr, nullptr, nullptr, 0, false, SETTINGS), 4);
	const Reference<Material> null_b = gpuMaterial(5, /*passable=*/true);
	World world;
	world.addObject(placedSquare({ plain, null_a }, 1));
	world.addObject(placedSquare({ shader_emitter, arch }, 2, 2.f));
	world.addObject(placedSquare({ null_b, plain }, 3, 4.f));
	const auto b = buildScene(world);

	// Types in order of first appearance; transmittance kernels 4 and 5, the emission kernel 6.
	ASSERT_EQ(4u, b->materialTypes.size());
	EXPECT_EQ("diffuse", b->materialTypes[0]->name);
	EXPECT_EQ("null", b->materialTypes[1]->name);
	// Only the start of the name is checked, since the rest of it is not fixed here.
	EXPECT_EQ(0u, b->materialTypes[2]->name.rfind("diffuse_nonbasic_", 0)) << b->materialTypes[2]->name;
	EXPECT_EQ("arch_glass", b->materialTypes[3]->name);
	EXPECT_TRUE(b->materialTypes[1]->transparent && b->materialTypes[3]->transparent);
	EXPECT_TRUE(b->materialTypes[2]->needsEmissionKernel);
	// Both maps go from type index to kernel number. Scatter kernels take 0 to 3, one for each
	// type; the transparent types 1 and 3 then take 4 and 5 in index order, and the emission
	// kernel of type 2 comes after them as 6.
	EXPECT_EQ((std::map<int32_t, int32_t>{ { 1, 4 }, { 3, 5 } }), b->transparentKernelIndices);
	EXPECT_EQ((std::map<int32_t, int32_t>{ { 2, 6 } }), b->emissionKernelIndices);
	EXPECT_EQ(2, b->numTransparentMaterialTypes());
	EXPECT_EQ(9, b->numMaterialKernels());

	std::map<uint32_t, GPUMaterialRef> by_uid;
	by_uid[1] = ref(b->materialSlots.at(1).dataOffset, 0);
	by_uid[2] = ref(b->materialSlots.at(2).dataOffset, 1, 4);
	by_uid[3] = ref(b->materialSlots.at(3).dataOffset, 2, -1, 6);
	by_uid[4] = ref(b->materialSlots.at(4).dataOffset, 3, 5);
	// The second null material has its own record, yet the same type 1 and transmittance kernel 4
	// as the first.
	by_uid[5] = ref(b->materialSlots.at(5).dataOffset, 1, 4);
	std::vector<GPUMaterialRef> expected;
	for(const GPUMeshObject& rec : b->meshObjects)
	{
		// worldObjectIndex leads from a mesh record back to its object, so the expected references
		// follow the builder's order whatever it is.
		const RenderObject& ob = *world.objects[rec.worldObjectIndex];
		for(size_t i = 0; i < 2; ++i)
			expected.push_back(by_uid.at(ob.getMaterial(i)->uid));
	}
	expectRefs(expected, *b);

	// The shader emitter's header: its base emission, no texture.
	GPUMaterialHeader h = plainHeader();
	for(float& e : h.emission)
		e = 1.f;
	h.emits = 1;
	expectRecord(*b, 3, h, *shader_emitter);
	GPUMaterialHeader a = plainHeader();
	a.isArchGlass = 1;
	// Index 0 is the vacuum, and the arch glass brings the one other medium of this scene.
	a.mediumIndex = 1;
	expectRecord(*b, 4, a, *arch);
}


TEST_F(MaterialSceneTest, LensSlotHasNoKernelAndNoRecord)
{
	World world;
	const Reference<Material> lens = withUID(new LensMaterial(), 8);
	world.addObject(placedSquare({ gpuMaterial(1), lens }, 1));
	world.addObject(placedSquare({ lens, lens }, 2, 2.f));
	const auto b = buildScene(world);

	EXPECT_EQ(1u, b->materialTypes.size());
	EXPECT_EQ(0u, b->materialSlots.count(8));
	EXPECT_EQ(b->materialSlots.at(1).dataSize, b->materialData.buf.size());
	// A type index of -1 marks a slot that ends the path. The offset 0 beside it does not point to
	// a record of the lens: here it is where the other material's record lies, so a reader must
	// test the type before following the offset.
	const GPUMaterialRef none = ref(0, -1);
	std::vector<GPUMaterialRef> expected;
	for(const GPUMeshObject& rec : b->meshObjects)
		if(rec.uid == 1)
			expected.insert(expected.end(), { ref(0, 0), none });
		else
			expected.insert(expected.end(), { none, none });
	expectRefs(expected, *b);

	// The specialised sources skip it too.
	b->generateSpecialisedMaterialSources(world.objects, print);
	EXPECT_FALSE(b->materialTypes[0]->specialisedSource.empty());
}


// ---------------------------------------------------------------- textures

TEST_F(MaterialSceneTest, DescriptionsOfOneImageShareOneCopyAtAlignedOffsets)
{
	// The texture methods are called directly here, with no scene built, so the builder gets no
	// world.
	OpenCLPTSceneBuilder b(nullptr, &settings, storedCodeBaseDir(), "log", "cache");
	const Reference<ImageMapUInt8> first = countingImage(3, 1, 1); // 9 bytes
	const Reference<ImageMapUInt8> second = countingImage(2, 2, 100);
	// Blocks cover 4 by 4 pixels, so a width of 5 needs two across and a height of 4 needs one
	// down. That is 32 bytes, or four 64-bit words, each given a different value below.
	const Reference<DXTImageMap> dxt = new DXTImageMap(5, 4, 4); // 2 blocks of 16 bytes
	for(size_t i = 0; i < dxt->data.size(); ++i)
		dxt->data[i] = 0x0102030405060708ull * (i + 1);
	b.addTextureUnit(sampler(first, nullptr), nullptr);
	b.addTextureUnit(sampler(second, nullptr, 2, 2.2f), nullptr);
	// A different coordinate generator makes this a new unit, but the data is shared by image, so
	// it points back to offset 0 and adds nothing to the total.
	b.addTextureUnit(sampler(first, new UVTexCoordGenerator(1, 0, 0, 1, 0, 0)), nullptr); // the first image again
	b.addTextureUnit(sampler(dxt, nullptr), nullptr);

	ASSERT_EQ(4u, b.textureUnits.size());
	ASSERT_EQ(3u, b.textures.size());
	EXPECT_EQ(0u, b.textureUnits[0].dataOffset);
	EXPECT_EQ(16u, b.textureUnits[1].dataOffset); // 9 rounded up to 16
	EXPECT_EQ(0u, b.textureUnits[2].dataOffset);
	EXPECT_EQ(32u, b.textureUnits[3].dataOffset); // 16 + 12 rounded up
	// The compressed image starts at 32 and is 32 bytes long.
	EXPECT_EQ(64u, b.textureDataSize);
	EXPECT_EQ(first.getPointer(), b.textures[0].first.getPointer());
	EXPECT_EQ(2, b.textureUnits[1].uvSetIndex);
	EXPECT_EQ(2.2f, b.textureUnits[1].exponent);
	const TextureSampler s = sampler(second, nullptr, 2, 2.2f);
	// The sixteen bytes are the four coefficients for an exponent of 2.2, taken from a second
	// sampler built with the same arguments.
	EXPECT_EQ(0, std::memcmp(s.gpu_gamma_coeffs, b.textureUnits[1].exponentPoly, 16));
	EXPECT_EQ(1u, b.textureUnits[3].isDXT);
	EXPECT_EQ(5u, b.textureUnits[3].dxtFormat);
	EXPECT_EQ(4u, b.textureUnits[3].numChannels);
	// A sampler without a coordinate generator gets the identity matrix.
	const float identity[4] = { 1, 0, 0, 1 };
	EXPECT_EQ(0, std::memcmp(identity, b.textureUnits[0].uvMatrix, 16));

	std::vector<uint8_t> data;
	b.writeTextureData(data);
	ASSERT_EQ(64u, data.size());
	EXPECT_EQ(0, std::memcmp(first->getData(), &data[0], 9));
	EXPECT_EQ(0, std::memcmp(second->getData(), &data[16], 12));
	EXPECT_EQ(0, std::memcmp(dxt->data.data(), &data[32], 32));
	// The gaps left by the alignment, bytes 9 to 15 and 28 to 31, must be zero and not leftover
	// memory; both ends of each gap are sampled.
	for(size_t i : { 9, 10, 15, 28, 31 })
		EXPECT_EQ(0, data[i]) << i;
}


TEST_F(MaterialSceneTest, SixteenBitAndFloatImagesAreReducedToEightBits)
{
	struct Case
	{
		float value;
		uint8_t byte;
	};
	// Values are clamped to 0 to 1, multiplied by 255 and truncated, not rounded: 0.5 gives 127.5
	// and so 127, and 0.999 gives 254.745 and so 254. Infinity ends at 255 and NaN at 0, which
	// must be handled before the cast because converting NaN to an integer is undefined in C++.
	const Case float_cases[] = { { 1.5f, 255 }, { -0.2f, 0 }, { 0.5f, 127 }, { 1.f, 255 }, { 0.f, 0 }, { 0.999f, 254 }, { 0.00393f, 1 },
		{ std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 255 } };
	// Sixteen-bit samples keep their high byte: 0xABCD becomes 0xAB, and 255 is still below the
	// first step and becomes 0.
	const struct { uint16_t value; uint8_t byte; } short_cases[] = { { 0, 0 }, { 255, 0 }, { 256, 1 }, { 0x7FFF, 0x7F }, { 0xABCD, 0xAB }, { 0xFFFF, 0xFF } };

	const size_t nf = std::size(float_cases), ns = std::size(short_cases);
	Reference<ImageMapFloat> f = new ImageMapFloat(nf, 1, 1);
	for(size_t i = 0; i < nf; ++i)
		f->getData()[i] = float_cases[i].value;
	Reference<ImageMapUInt16> s = new ImageMapUInt16(ns, 1, 1);
	for(size_t i = 0; i < ns; ++i)
		s->getData()[i] = short_cases[i].value;

	OpenCLPTSceneBuilder b(nullptr, &settings, storedCodeBaseDir(), "log", "cache");
	b.addTextureUnit(sampler(f, nullptr), nullptr);
	b.addTextureUnit(sampler(s, nullptr), nullptr);
	std::vector<uint8_t> data;
	b.writeTextureData(data);
	ASSERT_EQ(2u, b.textureUnits.size());
	EXPECT_EQ(nf, b.textureUnits[0].width);
	EXPECT_EQ(1u, b.textureUnits[0].numChannels);
	const uint32_t second = b.textureUnits[1].dataOffset;
	// The float image takes one byte per sample after the reduction, so its 9 pixels fill 9 bytes
	// and the next image starts at 16. Sized by its original four-byte samples it would have taken
	// 36.
	EXPECT_EQ(16u, second);
	ASSERT_EQ(16 + ns, data.size());
	for(size_t i = 0; i < nf; ++i)
		EXPECT_EQ(float_cases[i].byte, data[i]) << "float " << float_cases[i].value;
	for(size_t i = 0; i < ns; ++i)
		EXPECT_EQ(short_cases[i].byte, data[second + i]) << "16-bit " << short_cases[i].value;
}


// Half floats are two bytes wide like the 16-bit integers that are accepted, so width alone cannot
// tell them apart. Read as an integer, a half of 0.5 is 0x3800 and would be reduced to 56 where
// the float path gives 127.
TEST_F(MaterialSceneTest, HalfFloatImagesAreRefused)
{
	OpenCLPTSceneBuilder b(nullptr, &settings, storedCodeBaseDir(), "log", "cache");
	Reference<ImageMapHalf> halves = new ImageMapHalf(2, 2, 3);
	for(size_t i = 0; i < 12; ++i)
		halves->getData()[i] = half(0.5f);
	EXPECT_EQ("OpenCL rendering: unsupported image format: bytes per channel: 2 (num channels: 3)",
		TestUtils::messageOf<Veltra::Exception>([&] { b.addTextureUnit(sampler(halves, nullptr), nullptr); }));
	// The refusal has to come before anything is registered, so the builder is left as it was.
	EXPECT_TRUE(b.textureUnits.empty());
	EXPECT_EQ(0u, b.textureDataSize);
}


TEST_F(MaterialSceneTest, ImagesWhoseDataFallsShortOfTheirSizeAreRefused)
{
	// Copies are sized from each map's own dimensions; data shorter than that is never read past.
	OpenCLPTSceneBuilder b(nullptr, &settings, storedCodeBaseDir(), "log", "cache");
	Reference<ImageMapUInt16> wide = new ImageMapUInt16(4, 4, 3);
	// A 4 by 4 image with 3 channels needs 48 samples, and 10 are left. Sixteen-bit data is
	// refused as soon as its unit is added.
	wide->data.resize(10);
	EXPECT_EQ("OpenCL rendering: texture data smaller than its size",
		TestUtils::messageOf<Veltra::Exception>([&] { b.addTextureUnit(sampler(wide, nullptr), nullptr); }));

	const Reference<ImageMapUInt8> bytes = countingImage(4, 4, 0);
	b.addTextureUnit(sampler(bytes, nullptr), nullptr);
	EXPECT_EQ(48u, b.textureDataSize);
	// Shrunk after its unit was accepted, so the recorded size of 48 no longer matches the map.
	// For 8-bit images the length has to be checked when the bytes are copied out.
	bytes->data.resize(10);
	std::vector<uint8_t> data;
	EXPECT_EQ("OpenCL rendering: texture data smaller than its size", TestUtils::messageOf<Veltra::Exception>([&] { b.writeTextureData(data); }));

	// An image claiming 6 GB (its data is never read here): a unit after it cannot hold its
	// offset in 32 bits, so it is refused rather than made to read the wrong image.
	OpenCLPTSceneBuilder c(nullptr, &settings, storedCodeBaseDir(), "log", "cache");
	const Reference<ImageMapUInt8> huge = countingImage(1, 1, 0);
	// 2^31 pixels of 3 bytes make 6442450944 bytes, more than the 4294967296 that 32 bits can
	// count. This image itself starts at offset 0 and is accepted; the trouble begins with
	// whatever follows it.
	huge->width = (size_t)1 << 31;
	c.addTextureUnit(sampler(huge, nullptr), nullptr);
	EXPECT_EQ("OpenCL rendering: texture data larger than 4 GB",
		TestUtils::messageOf<Veltra::Exception>([&] { c.addTextureUnit(sampler(countingImage(1, 1, 0), nullptr), nullptr); }));
	// The refused image leaves neither a unit nor a texture entry behind.
	EXPECT_EQ(1u, c.textureUnits.size());
	EXPECT_EQ(1u, c.textures.size());
}


TEST_F(MaterialSceneTest, ReferenceToAMaterialWithoutARecordIsAnError)
{
	World world;
	world.addObject(placedSquare({ gpuMaterial(1), gpuMaterial(2) }, 1));
	const auto b = buildScene(world);
	// Removes one slot from a finished scene and builds the references again. A missing record
	// must raise an error, since a default offset of 0 would silently give the object the other
	// material's data.
	b->materialSlots.erase(2);
	EXPECT_EQ("Couldn't find referenced material in global material list",
		TestUtils::messageOf<Veltra::Exception>([&] { b->buildMaterialRefs(world.objects); }));
}


// ---------------------------------------------------------------- IES grids

namespace
{

std::string joined(const std::vector<float>& v)
{
	std::string s;
	for(float x : v)
		s += (s.empty() ? "" : " ") + StringUtils::floatToString(x);
	return s;
}

// A profile whose candela at (horizontal h, vertical v) is 100 + 10 h + v.
std::unique_ptr<IESDatum> profile(const std::vector<float>& vertical, const std::vector<float>& horizontal)
{
	// The two angle counts come before the angle lists and have to equal their lengths, because
	// the reader of this plain number format uses them to tell where one list ends and the next
	// begins.
	std::string s = "IESNA:LM-63-2002\n[TEST] grid\nTILT=NONE\n1 -1 1.0 " + std::to_string(vertical.size()) + " " + std::to_string(horizontal.size()) +
		" 1 2 0.5 0.6 0.2\n1.0 1.0 120\n" + joined(vertical) + "\n" + joined(horizontal) + "\n";
	// One row of candela values for each horizontal angle. h and v are positions in the lists and
	// not degrees, so the third horizontal and fourth vertical angle give 100 + 20 + 3 = 123.
	for(size_t h = 0; h < horizontal.size(); ++h)
	{
		std::vector<float> row;
		for(size_t v = 0; v < vertical.size(); ++v)
			row.push_back(100.f + 10.f * h + v);
		s += joined(row) + "\n";
	}
	return IESDatum::fromText(s);
}

// n must be at least 2, because the step divides by n - 1. For example, 5 values up to 180 are 0,
// 45, 90, 135 and 180.
std::vector<float> evenly(size_t n, float last)
{
	std::vector<float> v;
	for(size_t j = 0; j < n; ++j)
		v.push_back(last * (float)j / (float)(n - 1));
	return v;
}

} // namespace


TEST_F(MaterialSceneTest, IESGridsAndSamples)
{
	std::vector<float> uneven = evenly(10, 90);
	// Moves the angle at 30 degrees to 30.5, which is enough to break the even spacing and force
	// the fallback of 512 rows.
	uneven[3] += 0.5f;
	std::vector<float> tiny_steps = evenly(600, 90); // even, but finer than the grid allows
	// n and m are the grid sizes expected. Evenly spaced vertical angles keep their own count.
	// Horizontal angles up to 90 are repeated for four quadrants (7 give 28), up to 180 for two
	// halves (5 give 10), and a full circle is kept (13). Uneven angles, a range starting at 90
	// and steps that are too fine fall back to 512.
	const struct
	{
		const char* what;
		std::vector<float> vertical, horizontal;
		int32_t n, m;
	} cases[] = {
		{ "even vertical, one horizontal", evenly(10, 90), { 0 }, 10, 1 },
		{ "uneven vertical", uneven, { 0 }, 512, 1 },
		{ "a single vertical angle", { 0 }, { 0 }, 1, 1 },
		{ "quadrant symmetric", evenly(10, 90), evenly(7, 90), 10, 28 },
		{ "half symmetric", evenly(5, 180), evenly(5, 180), 5, 10 },
		{ "full circle", evenly(3, 180), evenly(13, 360), 3, 13 },
		{ "uneven horizontal", evenly(3, 90), { 0, 10, 45, 90 }, 3, 512 },
		{ "horizontal from 90", evenly(3, 90), { 90, 180, 270 }, 3, 512 },
		{ "too fine", tiny_steps, evenly(3, 0.5f), 512, 512 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::unique_ptr<IESDatum> p = profile(c.vertical, c.horizontal);
		World world;
		const Reference<Material> m = gpuMaterial(1);
		world.addObject(placedSquare({ m, gpuMaterial(2) }, 1, 0, { nullptr, p.get() }));
		// Set before the build, which copies the factor into the slot's reference. The other slot
		// keeps 1, so the two slots cannot be mixed up unnoticed.
		world.objects[0]->getEmitterInfo()->emitter_params[1].emission_scale_factor = 2.5f;
		const auto b = buildScene(world);

		ASSERT_EQ(2u, b->materialRefs.size());
		const GPUMaterialRef& plain = b->materialRefs[0];
		EXPECT_EQ(-1, plain.iesOffset);
		EXPECT_EQ(1.f, plain.emitterScale);
		const GPUMaterialRef& lit = b->materialRefs[1];
		EXPECT_EQ(0, lit.iesOffset);
		EXPECT_EQ(c.n, lit.iesNumVertical);
		EXPECT_EQ(c.m, lit.iesNumHorizontal);
		EXPECT_EQ(2.5f, lit.emitterScale);
		EXPECT_TRUE(b->iesSupport);
		ASSERT_EQ((size_t)(c.n * c.m), b->iesData.size());
		// The grid is stored by rows, one for each vertical step, so sample (j, k) is at j * m +
		// k. The comparison is exact, so the angles must be computed with the same float
		// operations as in the builder. A single row or column is taken at angle 0, which also
		// avoids dividing zero by zero.
		for(int32_t j = 0; j < c.n; ++j)
			for(int32_t k = 0; k < c.m; ++k)
			{
				// The angle runs from 0 to just under half pi, and phi below to just under two pi,
				// whatever range the profile itself covers.
				const float theta = c.n == 1 ? 0.f : (float)j / (float)(c.n - 1) * 1.5707806f;
				const float phi = c.m == 1 ? 0.f : (float)k / (float)(c.m - 1) * 6.2831225f;
				ASSERT_EQ(p->getIntensity(theta, phi), b->iesData[j * c.m + k]) << j << ", " << k;
			}
	}
}


TEST_F(MaterialSceneTest, OneProfileUsedByTwoSlotsIsSampledOnce)
{
	const std::unique_ptr<IESDatum> p = profile(evenly(4, 90), { 0 });
	const std::unique_ptr<IESDatum> q = profile(evenly(3, 90), evenly(3, 90));
	World world;
	world.addObject(placedSquare({ gpuMaterial(1), gpuMaterial(2) }, 1, 0, { p.get(), q.get() }));
	world.addObject(placedSquare({ gpuMaterial(1), gpuMaterial(2) }, 2, 2, { p.get(), nullptr }));
	const auto b = buildScene(world);
	// The first profile has 4 vertical angles and one horizontal, so 4 samples. The second has 3
	// vertical and 3 horizontal over a quadrant, so 3 rows of 12. Sampling the first once per slot
	// would give 44 instead of 40.
	EXPECT_EQ(4u + 3u * 12u, b->iesData.size());
	std::set<int32_t> p_offsets;
	// A vertical count of 4 picks out the first profile: the second has 3, and a slot without a
	// profile has 0.
	for(const GPUMaterialRef& r : b->materialRefs)
		if(r.iesNumVertical == 4)
			p_offsets.insert(r.iesOffset);
	EXPECT_EQ(1u, p_offsets.size());
	EXPECT_EQ(2u, b->iesOffsets.size());
}


// ---------------------------------------------------------------- programs on the device

TEST_F(MaterialSceneTest, StandardLibraryAndEveryMaterialSourceBuild)
{
	requireDevice();
	const Reference<Medium> medium = new BasicMedium("inside", 7, 1.5f, 0.f, new ConstantVolumeParameter(new UniformSpectrum(0.25f)),
		new HenyeyGreensteinPhaseFunction(new UniformSpectrum(0.5f)), new ConstantVolumeParameter(new UniformSpectrum(1.f)), 10.f, false, nullptr);
	const TextureSampler texture = sampler(countingImage(4, 4, 3), new UVTexCoordGenerator(1, 0, 0, 1, 0, 0));
	World world;
	world.addObject(placedSquare({ gpuMaterial(1), gpuMaterial(2, /*passable=*/true) }, 1));
	world.addObject(placedSquare({ withUID(diffuseWith(textureSpectrum(texture), MaterialTest::uniform(1.f), textureSpectrum(texture)), 3),
		withUID(glass(medium), 4) }, 2, 2.f));
	world.addObject(placedSquare({ withUID(new LensMaterial(), 5), gpuMaterial(6, false, 0.75f) }, 3, 4.f));
	const auto b = buildScene(world);
	// Has to follow build(), which creates the types whose specialised sources are filled in here.
	b->generateSpecialisedMaterialSources(world.objects, print);

	const std::string support =
		NameMangling::fixUpOpenCLFunctionNames(NameMangling::loadStoredShaderCode(storedCodeBaseDir(), "sorvel_opencl_support_code.cl"));
	expectBuilds("standard library", b->standardLibraryCode + std::string(12, '\n') + support);
	// Diffuse, null and specular: the textured emitter falls under the plain diffuse type, and the
	// lens has no type at all.
	ASSERT_EQ(3u, b->materialTypes.size());
	for(const Reference<MaterialKernelInfo>& t : b->materialTypes)
	{
		expectBuilds(t->name + " generic", t->genericSource);
		expectBuilds(t->name + " specialised", t->specialisedSource);
		EXPECT_NE(t->genericSource, t->specialisedSource) << t->name;
	}
}


TEST_F(MaterialSceneTest, SpecialisationFoldsInOnlyAnAlbedoAllMaterialsShare)
{
	// The constant-only reader of a spectrum parameter: what a specialised program calls for a
	// parameter that is constant in every material of its type but not the same; the support
	// code after the material's code defines it either way.
	const std::string const_only = NameMangling::mangledFunctionName("evalBasicSpectrumMatParameterConstOnly");
	// Index 0 counts the calls with different albedos and index 1 those with equal ones.
	size_t uses[2] = { 0, 0 };
	for(const bool equal : { false, true })
	{
		SCOPED_TRACE(equal ? "equal albedos" : "different albedos");
		World world;
		world.addObject(placedSquare({ gpuMaterial(1, false, 0.5f), gpuMaterial(2, false, equal ? 0.5f : 0.25f) }, 1));
		const auto b = buildScene(world);
		b->generateSpecialisedMaterialSources(world.objects, print);
		ASSERT_EQ(1u, b->materialTypes.size());
		// A copy, because the original is cleared below to show that a second run fills it with
		// the same text.
		const std::string source = b->materialTypes[0]->specialisedSource;
		for(size_t pos = source.find(const_only); pos != std::string::npos; pos = source.find(const_only, pos + 1))
			++uses[equal ? 1 : 0];
		// Each run replaces the sources.
		b->materialTypes[0]->specialisedSource.clear();
		b->generateSpecialisedMaterialSources(world.objects, print);
		EXPECT_EQ(source, b->materialTypes[0]->specialisedSource);
		if(context.nonNull())
			expectBuilds("specialised", source);
	}
	// The support code mentions the function in both sources, so neither count need be zero and
	// only their order is tested. With equal albedos the value is folded into the source as a
	// constant, which leaves fewer calls.
	EXPECT_GT(uses[0], uses[1]) << "the differing albedo is not read from the record";
}


// Runs the device's own reading functions over the tables of a small scene and compares the result
// with the host's copies, so a field that the two sides lay out differently shows up as a
// mismatch.
TEST_F(MaterialSceneTest, DeviceReadersReturnTheWrittenTables)
{
	requireDevice();
	const Reference<Medium> medium = new BasicMedium("inside", 7, 1.5f, 0.f, new ConstantVolumeParameter(new PeakSpectrum(400, 500, 2.f, 0.5f)),
		new HenyeyGreensteinPhaseFunction(new PeakSpectrum(600, 700, 0.25f, -0.5f)), new ConstantVolumeParameter(new UniformSpectrum(1.f)), 10.f,
		false, nullptr);
	const std::unique_ptr<IESDatum> p = profile(evenly(4, 90), evenly(3, 90));
	World world;
	world.addObject(placedSquare({ withUID(diffuseWith(MaterialTest::uniform(0.5f), new ConstantSpectrumMatParameter<PeakSpectrum>(
		PeakSpectrum(500, 600, 3.f, 1.f))), 1), withUID(glass(medium), 2) }, 1, 0, { p.get(), nullptr }));
	world.addObject(placedSquare({ withUID(new LensMaterial(), 3), gpuMaterial(4, true) }, 2, 2.f));
	const auto b = buildScene(world);
	ASSERT_EQ(4u, b->materialRefs.size());

	// Each reference owns a block of 64 floats in the output. Integers are sent as floats, which
	// is exact for the small numbers here and also for the vacuum's precedence of -2^31, a power
	// of two. A reference that ends the path returns after its ninth value, before any record is
	// read.
	const char* const probe = R"(
// Per reference: its 8 words, ends-path, then the header's 18 words, then at 8 wavelengths the
// emission, the medium's absorption, scattering and asymmetry, then the IES sample at (0, 0).
__kernel void probeMaterialTables(__global const GPUMaterialRef* refs, __global const uchar* material_data, __global const GPUMedium* media,
	__global const float* ies_data, __global float* out)
{
	const int i = get_global_id(0);
	__global float* o = out + 64 * i;
	__global const GPUMaterialRef* ref = sceneMaterialRef(refs, 0, i);
	o[0] = (float)ref->data_offset;
	o[1] = ref->emitter_scale;
	o[2] = (float)ref->type_index;
	o[3] = (float)ref->transparent_kernel;
	o[4] = (float)ref->emission_kernel;
	o[5] = (float)ref->ies_offset;
	o[6] = (float)ref->ies_num_vertical;
	o[7] = (float)ref->ies_num_horizontal;
	o[8] = materialRefEndsPath(ref) ? 1.0f : 0.0f;
	if(materialRefEndsPath(ref))
		return;
	__global const GPUMaterialHeader* h = materialRecordHeader(material_data, ref);
	for(int w = 0; w < 8; ++w)
		o[9 + w] = h->emission[w];
	o[17] = (float)h->emits;
	o[18] = (float)h->emission_texture_unit;
	o[19] = (float)h->emission_uv_set;
	o[20] = (float)h->medium_index;
	o[21] = (float)h->thin_transmission;
	o[22] = (float)h->bump_or_normal_map;
	o[23] = (float)h->is_arch_glass;
	o[24] = (float)h->dispersive;
	o[25] = (float)h->backface_emit;
	o[26] = (float)h->layer_index;
	o[27] = (float)(materialRecordData(material_data, ref) - material_data);
	__global const GPUMedium* m = sceneMedium(media, h->medium_index);
	for(int k = 0; k < 8; ++k)
	{
		const float wavelength = 395.0f + 38.75f * (float)k;
		o[28 + k] = materialHeaderEmission(h, ref, wavelength);
		o[36 + k] = mediumAbsorption(m, wavelength);
		o[44 + k] = mediumScattering(m, wavelength);
		o[52 + k] = mediumAsymmetry(m, wavelength);
	}
	o[60] = m->ior;
	o[61] = (float)m->precedence;
	o[62] = (float)m->flags;
	o[63] = materialRefIESSample(ies_data, ref, 0.0f, 0.0f);
}
)";
	// The stored source must come first, since the probe uses the types and functions it defines.
	const std::string source = NameMangling::loadStoredShaderCode(storedCodeBaseDir(), "gpu_scene_materials.cl") + probe;
	const Reference<OpenCLProgram> program = OpenCLDeviceTest::build(source);
	ASSERT_TRUE(program.nonNull());
	const Reference<OpenCLKernel> k = kernel(program, "probeMaterialTables");

	const size_t n = b->materialRefs.size();
	OpenCLBuffer refs, data, media, ies, out_buffer;
	refs.allocFrom(context, b->materialRefs.data(), n * sizeof(GPUMaterialRef));
	data.allocFrom(context, b->materialData.buf.data(), b->materialData.buf.size());
	media.allocFrom(context, b->media.data(), b->media.size() * sizeof(GPUMedium));
	ies.allocFrom(context, b->iesData.data(), b->iesData.size() * sizeof(float));
	// The fill value is copied to the device too, so an output that the kernel never wrote keeps
	// -12345 and fails its comparison.
	std::vector<float> out(64 * n, -12345.f);
	out_buffer.alloc(context, out.size() * sizeof(float), CL_MEM_READ_WRITE);
	out_buffer.copyToDeviceAtOffset(*queue, 0, out.data(), out.size() * sizeof(float), true);
	k->setKernelArgBuffer(0, refs.mem);
	k->setKernelArgBuffer(1, data.mem);
	k->setKernelArgBuffer(2, media.mem);
	k->setKernelArgBuffer(3, ies.mem);
	k->setKernelArgBuffer(4, out_buffer.mem);
	k->launchKernel1D(queue->opencl_command_queue, n);
	out_buffer.copyFromDevice(*queue, out.data(), out.size() * sizeof(float));

	for(size_t i = 0; i < n; ++i)
	{
		SCOPED_TRACE(i);
		const GPUMaterialRef& r = b->materialRefs[i];
		const float* o = &out[64 * i];
		EXPECT_EQ((float)r.dataOffset, o[0]);
		EXPECT_EQ(r.emitterScale, o[1]);
		EXPECT_EQ((float)r.typeIndex, o[2]);
		EXPECT_EQ((float)r.transparentKernel, o[3]);
		EXPECT_EQ((float)r.emissionKernel, o[4]);
		EXPECT_EQ((float)r.iesOffset, o[5]);
		EXPECT_EQ((float)r.iesNumVertical, o[6]);
		EXPECT_EQ((float)r.iesNumHorizontal, o[7]);
		EXPECT_EQ(r.typeIndex < 0 ? 1.f : 0.f, o[8]);
		// The kernel stopped here as well, so the rest of this block still holds the fill value.
		if(r.typeIndex < 0)
			continue;
		GPUMaterialHeader h;
		// Copied out of the byte buffer, so nothing depends on how a record happens to be aligned
		// in it.
		std::memcpy(&h, &b->materialData.buf[r.dataOffset], sizeof(h));
		for(int w = 0; w < 8; ++w)
			EXPECT_EQ(h.emission[w], o[9 + w]);
		// In the order the fields have in the header, words 8 to 17, after the eight emission
		// values.
		const int32_t words[10] = { (int32_t)h.emits, h.emissionTextureUnit, h.emissionUVSet, h.mediumIndex, (int32_t)h.thinTransmission,
			(int32_t)h.bumpOrNormalMap, (int32_t)h.isArchGlass, (int32_t)h.dispersive, (int32_t)h.backfaceEmit, h.layerIndex };
		for(int w = 0; w < 10; ++w)
			EXPECT_EQ((float)words[w], o[17 + w]) << "header word " << 8 + w;
		// The material's own data starts right after the 18 header words, 72 bytes into the
		// record.
		EXPECT_EQ((float)(r.dataOffset + 72), o[27]);
		const GPUMedium& m = b->media[(size_t)h.mediumIndex];
		// Each wavelength lies 5 nm into an emission bin, counted from 390 nm. A medium bin is
		// 4.84375 nm wide, so those 5 nm reach its second bin, and eight medium bins fit in one
		// emission bin. For k = 3 the wavelength is 511.25 nm, in emission bin 3 and medium bin
		// 25.
		for(int k8 = 0; k8 < 8; ++k8)
		{
			// 395 + 38.75 k nm lies in emission bin k and medium bin 8 k + 1.
			EXPECT_EQ(h.emission[k8] * r.emitterScale, o[28 + k8]);
			EXPECT_EQ(m.absorption[8 * k8 + 1], o[36 + k8]);
			EXPECT_EQ(m.scattering[8 * k8 + 1], o[44 + k8]);
			// Without a phase function of kind 1 the reader returns 0 and ignores the table.
			EXPECT_EQ(m.phaseKind == 1 ? m.g[8 * k8 + 1] : 0.f, o[52 + k8]);
		}
		EXPECT_EQ(m.ior, o[60]);
		EXPECT_EQ((float)m.precedence, o[61]);
		EXPECT_EQ((float)m.flags, o[62]);
		// A slot without a profile reads 1, which leaves the emission unchanged when multiplied
		// in. With one, angles (0, 0) give the first sample of its grid.
		EXPECT_EQ(r.iesOffset < 0 ? 1.f : b->iesData[(size_t)r.iesOffset], o[63]);
	}
	// The values themselves: the diffuse's peak emission, the glass's medium.
	EXPECT_EQ(3.f, out[28 + 3]); // 511.25 nm
	EXPECT_EQ(1.f, out[28 + 0]);
	EXPECT_EQ(2.f, out[64 + 36 + 1]); // 433.75 nm: absorption peak
	EXPECT_EQ(0.25f, out[64 + 52 + 6]); // 627.5 nm: asymmetry peak
	EXPECT_EQ(1.f, out[64 * 2 + 8]); // the lens ends its path
}


// ---------------------------------------------------------------- errors

TEST_F(MaterialSceneTest, BrokenShaderCodeNamesTheMaterial)
{
	World world;
	// Named as in the scene: the message names it so, not by its kind ('Diffuse').
	const Reference<Material> broken = withUID(diffuseWith(new BrokenShaderAlbedo()), 42);
	broken->scene_name = "Brick wall";
	world.addObject(placedSquare({ gpuMaterial(1), broken }, 1));
	std::string message;
	try
	{
		buildScene(world);
		ADD_FAILURE() << "no error";
	}
	catch(Sorvel::BaseException& e)
	{
		// The shader compiler's own exception gets a handler of its own, so that an error which
		// escaped without the material's name is reported as that and not as a wrong message.
		ADD_FAILURE() << "the shader error passed unwrapped: " << e.what();
	}
	catch(Veltra::Exception& e)
	{
		message = e.what();
	}
	const std::string prefix = "Error while processing material 'Brick wall' (UID 42): \n";
	ASSERT_EQ(0u, message.rfind(prefix, 0)) << message;
	// The progress line and then the error, which is also printed and not just thrown.
	ASSERT_EQ(2u, print.lines.size());
	const std::string jit = "Error while JITTing materials: ";
	ASSERT_EQ(0u, print.lines[1].rfind(jit, 0)) << print.lines[1];
	// The thrown text is the full one: the printed message and its position.
	EXPECT_EQ(0u, message.rfind(prefix + print.lines[1].substr(jit.size()), 0)) << message;
	// The message also has to say which of the material's parameters held the broken code.
	EXPECT_NE(std::string::npos, message.find("albedo shader")) << message;
}
