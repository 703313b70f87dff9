/*
 * Tests the building of OpenCL material programs: the external functions and entry points they are
 * given, the cache keys and texts, the macro block, the kernel template, and the finished programs
 * on a device. Small factories make materials whose parameters are constants, textures or shader
 * code, and specialisationOf derives the table that a specialised build needs. The text tests
 * compare strings and count emitter calls without a device. The device tests compile each material
 * kind, then run a kernel and compare its numbers with the CPU material. Shader parameters need
 * initShaderCompilation first, so the tests that make them call it at their start.
 */
#include "opencl/MaterialKernelSource.h"

#include "opencl/MaterialProgramTestUtils.h"
#include "opencl/OpenCLExternalFunctions.h"
#include "render/materials/ArchGlass.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/Coating.h"
#include "render/materials/Diffuse.h"
#include "render/materials/DiffuseTransmitter.h"
#include "render/materials/DoubleSidedThinMaterial.h"
#include "render/materials/FabricMaterial.h"
#include "render/materials/MaterialTestParams.h"
#include "render/materials/NullMaterial.h"
#include "render/materials/OrenNayar.h"
#include "render/materials/Phong.h"
#include "render/materials/Specular.h"
#include "render/materials/Translucent.h"
#include "render/shading/ShaderMatParameters.h"
#include "render/shading/TextureMatParameters.h"
#include "render/shading/VSLExternalFunctions.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/SpectrumKinds.h"
#include "render/spectral/TexCoordGenerator.h"
#include "render/spectral/TextureSampler.h"
#include "graphics/ImageMap.h"
#include "graphics/PerlinNoise.h"
#include "sorvel/BaseException.h"
#include "sorvel/NameMangling.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/BufferOutStream.h"
#include "core/LookupTable2D.h"
#include "render/geometry/FullHitInfo.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/WavelengthInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using MaterialProgramTest::OpenCLDeviceTest;

namespace
{

using MaterialProgramTest::flatTable;
using MaterialProgramTest::initShaderCompilation;

// BASE_DIR is where the builder finds its stored shader code, while DATA_DIR is handed to the
// shader parameters made below. Tests that expect a missing file pass "/nonexistent" in place of
// BASE_DIR.
const std::string BASE_DIR = VELTRA_STORED_CODE_BASE_DIR;
const std::string DATA_DIR = std::string(VELTRA_SOURCE_DIR) + "/data";
const MaterialSharedSettings SETTINGS;

// ---------------------------------------------------------------- materials with parameters of one kind

enum class ParamKind { Constant, Texture, Shader };
const char* kindName(ParamKind k) { return k == ParamKind::Constant ? "constant" : (k == ParamKind::Texture ? "texture" : "shader"); }

// Fills 48 bytes with 17 * i cut to eight bits: i = 15 gives 255 and i = 16 wraps from 272 to 16.
// Neighbouring texels and channels therefore differ.
TextureSampler testSampler()
{
	Reference<ImageMapUInt8> map = new ImageMapUInt8(4, 4, 3);
	for(size_t i = 0; i < 4 * 4 * 3; ++i)
		map->getData()[i] = (uint8_t)(17 * i);
	return TextureSampler(map, new UVTexCoordGenerator(1, 0, 0, 1, 0, 0), 0, 1, 0, 0, 1.f);
}

// Makes a spectrum parameter of the wanted kind. The value v is the whole constant, the colour
// given to the texture parameter, or just the second component of the shader's result.
Reference<SpectrumMatParameter> spectrum(ParamKind k, float v)
{
	if(k == ParamKind::Constant)
		return MaterialTest::uniform(v);
	if(k == ParamKind::Texture)
		return new TextureSpectrumMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(2, 0, 0, 2, 0, 0), testSampler(), Colour4f(v, v, v, 1.f));
	// std::to_string writes six decimals, so 0.5 goes into the code as 0.500000 and a whole number
	// such as 2 still reads as a real literal. The first component depends on the position, so the
	// result can't be folded to one constant.
	return new ShaderSpectrumMatParameter(nullptr, "def eval(vec3 pos) vec3 : vec3(x(pos) * 0.5, " + std::to_string(v) + ", 0.25)", DATA_DIR, {}, "", "");
}

// Makes a scalar parameter of the wanted kind. The value v counts for constants alone: the texture
// and shader kinds ignore it, so a test that depends on the number must ask for
// ParamKind::Constant.
Reference<ScalarMatParameter> scalar(ParamKind k, float v)
{
	if(k == ParamKind::Constant)
		return MaterialTest::scalar(v);
	if(k == ParamKind::Texture)
		return new TextureScalarMatParameter<UVTexCoordGenerator>(UVTexCoordGenerator(1, 0, 0, 1, 0, 0), testSampler());
	return new ShaderScalarMatParameter(nullptr, "def eval(vec3 pos) real : 0.25 + 0.5 * y(pos)", DATA_DIR, {}, "", "");
}

SharedDataCache& testCache()
{
	// A function-local static is built on the first call and lives until the program ends, so it
	// outlasts the materials given a reference to it. The directory does not exist, so nothing
	// here can rest on data files.
	static SharedDataCache cache("/nonexistent_data_dir");
	return cache;
}

// Serves both as a kind of its own and as the layer inside the blend, coating and double-sided
// kinds, which pass their k on. A nested material thus has the same kind of parameters as the
// outer one.
Reference<Material> diffuse(ParamKind k) { return new Diffuse(spectrum(k, 0.5f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, SETTINGS); }
Reference<Material> phong(ParamKind k)
{
	return new Phong(spectrum(k, 0.4f), nullptr, nullptr, nullptr, scalar(k, 0.3f), nullptr, nullptr, nullptr, 0, "", nullptr, 1.5f, testCache(), SETTINGS);
}

// One material of each kind that has GPU code, its parameters of kind k.
const struct MaterialKind
{
	// The macro test finds entries by this text, so a renamed kind must be renamed in that test's
	// table too, or its lookup ends in a null pointer and the test stops.
	const char* name;
	// Builds a new material on each call, so a test may change its fields without touching another
	// test. Calls with ParamKind::Shader need initShaderCompilation to have run.
	std::function<Reference<Material>(ParamKind)> make;
} material_kinds[] = {
	{ "diffuse", diffuse },
	{ "phong", phong },
	{ "fabric", [](ParamKind k) -> Reference<Material> {
		return new FabricMaterial(spectrum(k, 0.5f), spectrum(k, 0.8f), scalar(k, 0.4f), scalar(k, 0.5f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, SETTINGS); } },
	{ "oren-nayar", [](ParamKind k) -> Reference<Material> {
		return new OrenNayar(spectrum(k, 0.5f), scalar(k, 0.3f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, SETTINGS); } },
	{ "diffuse transmitter", [](ParamKind k) -> Reference<Material> {
		return new DiffuseTransmitter(spectrum(k, 0.5f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, SETTINGS); } },
	{ "null", [](ParamKind k) -> Reference<Material> { return new NullMaterial(MaterialTest::uniform(1.f), spectrum(k, 2.f), 0, SETTINGS); } },
	{ "specular", [](ParamKind k) -> Reference<Material> {
		return new Specular(true, new MaterialTest::AbsorbingMedium(1.5f), spectrum(k, 0.9f), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
			flatTable(0.04f), flatTable(0.1f), flatTable(0.9f), SETTINGS); } },
	{ "arch glass", [](ParamKind k) -> Reference<Material> {
		return new ArchGlass(new MaterialTest::AbsorbingMedium(1.5f), spectrum(k, 0.9f), nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, SETTINGS); } },
	{ "translucent", [](ParamKind k) -> Reference<Material> {
		return new Translucent(scalar(k, 0.3f), new MaterialTest::AbsorbingMedium(1.5f), spectrum(k, 0.9f), nullptr, nullptr, nullptr, nullptr, nullptr, 0,
			SETTINGS); } },
	{ "blend", [](ParamKind k) -> Reference<Material> {
		// The blend factor is a constant whatever k is; k reaches the program through the two
		// layered materials.
		return new BlendMaterial(diffuse(k), phong(k), nullptr, nullptr, nullptr, nullptr, nullptr, new ConstantDisplaceMatParameter(0.4), false, 0,
			SETTINGS); } },
	{ "coating", [](ParamKind k) -> Reference<Material> {
		return new Coating(spectrum(k, 0.2f), scalar(k, 0.1f), nullptr, nullptr, scalar(k, 0.3f), nullptr, nullptr, nullptr, 0, nullptr, 1.5f,
			diffuse(k), false, SETTINGS); } },
	{ "double-sided thin", [](ParamKind k) -> Reference<Material> {
		// The two layers are separate objects made by two calls, not one material used twice.
		return new DoubleSidedThinMaterial(nullptr, nullptr, nullptr, nullptr, nullptr, diffuse(k), diffuse(k), scalar(k, 0.5f), spectrum(k, 0.6f),
			scalar(k, 0.3f), scalar(k, 0.3f), scalar(k, 1.f), scalar(k, 1.f), 1.5f, 0, SETTINGS); } },
};

// Collects what a specialised build may assume about a single material: its parameter table and
// five flags. The material is taken as non-const because registerSorvelParams is a non-const
// method.
MaterialSpecialisationInfo specialisationOf(Material& m)
{
	MaterialSpecialisationInfo info;
	// The builder looks parameters up under the prefix getSorvelCodeKey() as well. Registered
	// under another key, the entries would not be found and a specialised build would throw.
	m.registerSorvelParams(info.param_infos, m.getSorvelCodeKey());
	info.emission = m.is_emitter;
	info.bump = m.has_bump;
	info.normal_mapping = m.has_normal_map;
	info.dispersion = m.is_dispersive;
	info.has_internal_medium = m.internal_medium != nullptr;
	return info;
}

} // namespace


// ---------------------------------------------------------------- external functions

TEST(OpenCLExternalFunctions, StandardExternalsThenThe38DeclarationsAndTheEightEntryPoints)
{
	// Fills a plain list with the standard externals as a baseline, then checks that
	// addOpenCLExternalFunctions gives that list first, the GPU declarations behind it, and the
	// entry points in their own list.
	const MaterialShaderTypes t;
	std::vector<Sorvel::ExternalFunctionRef> standard;
	addVSLExternalFunctionsWithOpaqueEnv(standard);
	// The CPU-only functions stay (calls with constant arguments fold away); a call the GPU code
	// keeps is refused when the material's code is built.
	for(const char* name : { "voronoi", "voronoi3d", "noise", "fbm", "normalWS", "objectId" })
	{
		// Two things are checked for each name: that it is classed as CPU-only, and that it is
		// registered all the same. The builder relies on both, since it goes through the
		// registered externals and refuses a remaining call to one that is CPU-only.
		EXPECT_TRUE(isCPUOnlyShaderFunction(name)) << name;
		EXPECT_TRUE(std::any_of(standard.begin(), standard.end(), [&](const Sorvel::ExternalFunctionRef& f) { return f->sig.name == name; }))
			<< name;
	}

	Sorvel::VMArgs args;
	// An entry point put in beforehand shows that the call appends. It must still be at index 0
	// afterwards, with the eight new ones behind it.
	args.entry_point_sigs.push_back(Sorvel::FunctionSignature("kept", {}));
	addOpenCLExternalFunctions(args, t);
	// An ASSERT rather than an EXPECT, because the loops below index the list up to
	// standard.size() + 37 and would run past its end if it were shorter.
	ASSERT_EQ(args.external_functions.size(), standard.size() + 38);
	for(size_t i = 0; i < standard.size(); ++i)
		EXPECT_EQ(args.external_functions[i]->sig.toString(), standard[i]->sig.toString()) << i;

	// Shortens the mangling call. The entries below that go through h are expected under their
	// mangled names, while those without it, such as posOS and sunDir, keep their plain ones.
	auto h = [](const std::string& name) { return NameMangling::mangledFunctionName(name); };
	// Registered name, parameter types and result of each declaration, in order.
	const std::vector<std::string> expected = {
		h("getTexCoords") + "(int, FullHitInfo) vec2",
		"sample2DTextureVec3(int, vec2, FullHitInfo, BasicMaterialData, int) vec3",
		"posOS(FullHitInfo) vec3", "normalOS(FullHitInfo) vec3", "meanCurvature(FullHitInfo) float", "worldTime(FullHitInfo) float",
		"sunDir(FullHitInfo) vec3", "camPos(FullHitInfo) vec3", "camForwardsDir(FullHitInfo) vec3", "camRightDir(FullHitInfo) vec3",
		"camUpDir(FullHitInfo) vec3",
		h("evalG") + "(float, float) float", h("evalAvSpecAlbedo") + "(float, float) float", h("evalFabricAvSpecAlbedo") + "(float) float",
		h("evalSpecularAlbedo") + "(float, float, float) float", h("evalFabricSpecularAlbedo") + "(float, float) float",
		h("sampleVisMicrofacetNormal") + "(float, vec4, vec4, vec2, float) vec4",
		h("getNAndKForWavelength") + "(BasicMaterialData, int, float) vec2",
		h("getSample") + "(int, int, int, __global array<uint, 28>) float", h("getSamplePair") + "(int, int, int, __global array<uint, 28>) vec2",
		h("getWorldToObMatrix") + "(FullHitInfo) tuple<vec4, vec4, vec4>", h("getObToWorldMatrixRows") + "(FullHitInfo) tuple<vec4, vec4, vec4>",
		h("spectralReflectanceForSorvel") + "(Colour3, float) SpectralVector",
		h("evalBasicScalarMatParameter") + "(FullHitInfo, BasicMaterialData, int) float",
		h("evalBasicScalarMatParameterConstOnly") + "(FullHitInfo, BasicMaterialData, int) float",
		h("evalBasicSpectrumMatParameter") + "(FullHitInfo, vec4, vec4, float, BasicMaterialData, int) SpectralVector",
		h("evalRGBBasicSpectrumMatParameter") + "(FullHitInfo, vec4, vec4, BasicMaterialData, int) vec4",
		h("evalBasicSpectrumMatParameterConstOnly") + "(FullHitInfo, vec4, vec4, float, BasicMaterialData, int) SpectralVector",
		h("evalRGBBasicSpectrumMatParameterConstOnly") + "(FullHitInfo, vec4, vec4, BasicMaterialData, int) vec4",
		h("evalBasicDisplaceMatParameter") + "(FullHitInfo, BasicMaterialData, int) float",
		h("evalBasicDisplaceMatParameterConstOnly") + "(FullHitInfo, BasicMaterialData, int) float",
		h("evalBasicPartialDerivs") + "(FullHitInfo, BasicMaterialData, int) vec2",
		h("evalBasicNormalMappedNormal") + "(FullHitInfo, vec4, BasicMaterialData, int) vec4",
		h("evalBasicIntData") + "(BasicMaterialData, int) int", h("evalBasicBoolData") + "(BasicMaterialData, int) bool",
		h("evalBasicFloatData") + "(BasicMaterialData, int) float", h("getMatSceneNodeUID") + "(BasicMaterialData, int) uint",
		h("conductorFresnelReflectance") + "(BasicMaterialData, int, float, float) SpectralVector",
	};
	ASSERT_EQ(expected.size(), 38u);
	for(size_t i = 0; i < 38; ++i)
	{
		const Sorvel::ExternalFunction& f = *args.external_functions[standard.size() + i];
		// Signature and return type are joined to one string, as in "posOS(FullHitInfo) vec3", so
		// a wrong name, parameter or result shows up in a single comparison.
		EXPECT_EQ(f.sig.toString() + " " + f.return_type->toString(), expected[i]) << i;
		// These are declarations with no CPU body, neither native nor interpreted. The bounds
		// below are accordingly left as NO_BOUND.
		EXPECT_EQ(f.func, nullptr);
		EXPECT_EQ(f.interpreted_func, nullptr);
		EXPECT_FALSE(f.has_side_effects || f.is_allocation_function);
		EXPECT_EQ(f.time_bound, (uint64_t)Sorvel::ExternalFunction::NO_BOUND);
		EXPECT_EQ(f.stack_size_bound, (uint64_t)Sorvel::ExternalFunction::NO_BOUND);
		EXPECT_EQ(f.heap_size_bound, (uint64_t)Sorvel::ExternalFunction::NO_BOUND);
	}
	// The sample array lies in the global address space.
	const Sorvel::ExternalFunction& get_sample = *args.external_functions[standard.size() + 18];
	// Offset 18, counted from zero in the list above, is getSample, and parameter 3 is its sample
	// array. A declaration added before it moves this index.
	EXPECT_EQ(get_sample.sig.param_types[3]->address_space, "__global");

	const std::vector<std::string> entry_points = {
		h("evaluateBSDF_0") + "(EvaluateBSDFArgs, FullHitInfo, vec4, vec4, float, BasicMaterialData)",
		h("scatter_0") + "(ScatterArgs, FullHitInfo, float, vec4, bool, __global array<uint, 28>, int, BasicMaterialData)",
		h("computeShadingNormal_0") + "(FullHitInfo, vec4, BasicMaterialData)",
		h("evalTransmittance_0") + "(FullHitInfo, float, vec4, float, BasicMaterialData)",
		h("getMaterialIDColour_0") + "(FullHitInfo, BasicMaterialData)",
		h("getAlbedoRGB_0") + "(FullHitInfo, vec4, vec4, BasicMaterialData)",
		h("getMaterialMaskIndex_0") + "(FullHitInfo, BasicMaterialData)",
		h("evalEmission_0") + "(FullHitInfo, float, vec4, BasicMaterialData)",
	};
	// One entry point was there before and eight are added. The "_0" in their names is the
	// material kernel index, which the instantiated template uses in its calls, so both sides must
	// agree on it.
	ASSERT_EQ(args.entry_point_sigs.size(), 1 + entry_points.size());
	EXPECT_EQ(args.entry_point_sigs[0].name, "kept");
	for(size_t i = 0; i < entry_points.size(); ++i)
		EXPECT_EQ(args.entry_point_sigs[1 + i].toString(), entry_points[i]) << i;
	// Index 2 is scatter, since "kept" takes index 0 and evaluateBSDF index 1. Its parameter 5 is
	// the sample array.
	EXPECT_EQ(args.entry_point_sigs[2].param_types[5]->address_space, "__global");

	// A second call appends everything again.
	addOpenCLExternalFunctions(args, t);
	// The function does not look for entries that are already there, so each VMArgs should go
	// through it once. The second half of the list must repeat the first in the same order,
	// standard externals included.
	ASSERT_EQ(args.external_functions.size(), 2 * (standard.size() + 38));
	ASSERT_EQ(args.entry_point_sigs.size(), 1 + 2 * entry_points.size());
	for(size_t i = 0; i < standard.size() + 38; ++i)
		EXPECT_EQ(args.external_functions[standard.size() + 38 + i]->sig.toString(), args.external_functions[i]->sig.toString()) << i;
	EXPECT_EQ(args.entry_point_sigs.back().toString(), entry_points.back());
}


// ---------------------------------------------------------------- keys, cache and macros

namespace
{

// A material that forwards everything to another and counts the calls of its GPU code emitter.
class CountingMaterial : public Material
{
public:
	// Passing the inner type_id to the base keeps the checks by type working on the wrapper: a
	// wrapped lens still gets the empty source, and the macros that depend on the type keep their
	// values.
	explicit CountingMaterial(const Reference<Material>& inner_) : Material(inner_->type_id), inner(inner_)
	{
		// These four are plain fields that the macro block reads straight from the material, so
		// forwarding virtual calls would not reach them and they have to be copied. They are
		// copied once: a later change to the inner material is not seen here.
		edge_transmittance = inner->edge_transmittance;
		delta_bsdf_only = inner->delta_bsdf_only;
		do_russian_roulette = inner->do_russian_roulette;
		uses_object_space_functions = inner->uses_object_space_functions;
	}
	void evaluateBSDF(const EvaluateBSDFArgs& a, const FullHitInfo& h, const Vec4f& x, const Vec4f& y, const WavelengthInfo& wl, bool r,
		EvalBSDFResults& out) const override { inner->evaluateBSDF(a, h, x, y, wl, r, out); }
	bool scatter(const ScatterArgs& a, PathSampler& s, const FullHitInfo& h, const WavelengthInfo& wl, const Vec4f& d, bool adj, bool r,
		ScatterResults& out) const override { return inner->scatter(a, s, h, wl, d, adj, r, out); }
	std::string getName() const override { return inner->getName(); }
	bool hasNonDeltaComponent(const FullHitInfo& h) const override { return inner->hasNonDeltaComponent(h); }
	float nullProbability(const FullHitInfo& h) const override { return inner->nullProbability(h); }
	float nullProbabilityAtUV(const Vec2f& uv) const override { return inner->nullProbabilityAtUV(uv); }
	void evalBumpPartialDerivs(const DisplaceEvalContext& c, float& a, float& b) const override { inner->evalBumpPartialDerivs(c, a, b); }
	float evaluateDisplacement(const DisplaceEvalContext& c) const override { return inner->evaluateDisplacement(c); }
	bool displacementVariesOverPolygon(const PolygonDisplaceContext& c) const override { return inner->displacementVariesOverPolygon(c); }
	void evalEmission(const FullHitInfo& h, const Vec4f& d, const WavelengthInfo& wl, SpectralVector& e, int32_t& l) const override
	{
		inner->evalEmission(h, d, wl, e, l);
	}
	bool getConstantEmittedPower(float& p) const override { return inner->getConstantEmittedPower(p); }
	Reference<SpectrumMatParameter> getAlbedoParam() const override { return inner->getAlbedoParam(); }
	Reference<SpectrumMatParameter> getBaseEmissionParam() const override { return inner->getBaseEmissionParam(); }
	Reference<SpectrumMatParameter> getEmissionParam() const override { return inner->getEmissionParam(); }
	Vec4f computeNormalMappedNormal(const NormalMapContext& c) const override { return inner->computeNormalMappedNormal(c); }
	Colour4f getAlbedoRGB(const FullHitInfo& h) const override { return inner->getAlbedoRGB(h); }
	// Forwards the key unchanged, so a wrapped diffuse material has the cache keys of a bare one,
	// such as "diffuse_generic".
	std::string getSorvelCodeKey() const override { return inner->getSorvelCodeKey(); }
	SorvelCodePieces emitSorvelCode(const SorvelEmitContext& ctx, const std::string& suffix) const override
	{
		// A build calls the emitter once and a cache hit does not call it, so this count tells the
		// two apart. The count goes up before the inner call, so an emitter that throws is counted
		// as well.
		++emit_calls;
		return inner->emitSorvelCode(ctx, suffix);
	}
	int32_t getMaterialDataSize() const override { return inner->getMaterialDataSize(); }
	void writeMaterialData(MaterialDataWriter& w) const override { inner->writeMaterialData(w); }
	void registerSorvelParams(SorvelParamInfos& p, const std::string& k) override { inner->registerSorvelParams(p, k); }
	bool needsEmissionKernel() const override { return inner->needsEmissionKernel(); }

	// A counted reference that keeps the wrapped material alive as long as the wrapper, even when
	// the caller passes a temporary.
	Reference<Material> inner;
	// Mutable because emitSorvelCode is const.
	mutable int emit_calls = 0;
};

} // namespace


// Pins the exact text of the key's specialised part. Two tables with the same text share one
// cached source, so whatever sets programs apart has to show up in it.
TEST(MaterialKernelSource, SpecialisationTextOfEntriesAndFlags)
{
	MaterialSpecialisationInfo info;
	EXPECT_EQ(materialSpecialisationText(info), "");

	// A parameter registered without a value still has its entry.
	info.param_infos["diffuse::bump"];
	// With no values the name is followed by the three "!" alone: one closes the kinds, one the
	// scalars and one the integers. Colours come last and have no closing mark.
	EXPECT_EQ(materialSpecialisationText(info), "|diffuse::bump!!!");

	// The first kind follows the name without a separator, so this entry reads
	// "diffuse::albedo0,". Its empty scalars and integers leave "!!!" before the colour.
	info.param_infos["diffuse::albedo"].kinds = { 0 };
	info.param_infos["diffuse::albedo"].colour_constants = { { 0.8f, 0.8f, 0.8f } };
	info.param_infos["diffuse::layer_index"].int_values = { 3, -1 };
	info.param_infos["diffuse::roughness"].kinds = { 2, 0, 1 };
	info.param_infos["diffuse::roughness"].scalar_constants = { 0.5f, 0.25f };
	// Kinds 2, 0, 1 come out as 0,1,2 and the integers 3, -1 as -1,3, and the entries themselves
	// are sorted by name. The order of registration thus leaves the key unchanged.
	EXPECT_EQ(materialSpecialisationText(info),
		"|diffuse::albedo0,!!!(0.8,0.8,0.8),|diffuse::bump!!!|diffuse::layer_index!!-1,3,!|diffuse::roughness0,1,2,!0.25,0.5,!!");

	// The flags follow the entries in their own order, whatever their field order: every subset.
	const char* const flag_texts[] = { "|bump", "|normal_mapping", "|emission", "|dispersion", "|has_internal_medium" };
	// Bit f of the set stands for flag_texts[f]. Set 5, binary 101, has bump and emission and must
	// give "|k::a!!!|bump|emission". Thirty-two sets cover the five flags in full.
	for(int set = 0; set < 32; ++set)
	{
		MaterialSpecialisationInfo flags;
		flags.param_infos["k::a"];
		flags.has_internal_medium = (set & 16) != 0;
		flags.dispersion = (set & 8) != 0;
		flags.emission = (set & 4) != 0;
		flags.normal_mapping = (set & 2) != 0;
		flags.bump = (set & 1) != 0;
		std::string expected = "|k::a!!!";
		for(int f = 0; f < 5; ++f)
			if(set & (1 << f))
				expected += flag_texts[f];
		EXPECT_EQ(materialSpecialisationText(flags), expected) << set;
	}

	// The keys: generic is the code key and "_generic" alone; specialised adds the text, empty
	// for an empty table without flags.
	Reference<Material> m = diffuse(ParamKind::Constant);
	// The table is filled at this point, yet the generic key shows nothing of it: materials with
	// equal code keys share one generic program whatever their parameter values.
	EXPECT_EQ(materialKernelSourceKey(*m, info, false), "diffuse_generic");
	EXPECT_EQ(materialKernelSourceKey(*m, MaterialSpecialisationInfo(), true), "diffuse_specialised_");
	EXPECT_EQ(materialKernelSourceKey(*m, info, true), "diffuse_specialised_" + materialSpecialisationText(info));
}

// Follows the cache through a miss, a hit, two specialised builds and two failures, telling them
// apart by the emitter's call count and by what happens to the source buffers.
TEST(MaterialKernelSource, KeysAndCachedTexts)
{
	const MaterialShaderTypes t;
	const NameMangling mangling;
	Reference<CountingMaterial> m = new CountingMaterial(diffuse(ParamKind::Constant));
	Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
	MaterialKernelSourceCache cache;

	const std::string generic = getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false);
	EXPECT_EQ(m->emit_calls, 1);
	ASSERT_EQ(cache.size(), 1u);
	EXPECT_EQ(cache.begin()->first, "diffuse_generic");
	EXPECT_EQ(cache.begin()->second, generic);
	EXPECT_FALSE(args.source_buffers.empty()); // the buffers of the build stay

	// Asked again: the stored text, without emitting or building (the buffers stay as set).
	args.source_buffers = { new Sorvel::SourceBuffer("sentinel", "") };
	// A build would have replaced the source buffers with the library set. That the sentinel is
	// still the sole entry afterwards proves the text came from the cache, as does the unchanged
	// count.
	EXPECT_EQ(getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false), generic);
	EXPECT_EQ(m->emit_calls, 1);
	ASSERT_EQ(args.source_buffers.size(), 1u);
	EXPECT_EQ(args.source_buffers[0]->name, "sentinel");

	// Specialised: the key adds the table's text, the source differs.
	MaterialSpecialisationInfo info = specialisationOf(*m);
	// This call needs the filled table: an empty one makes a specialised build of this material
	// throw, as is checked further down.
	const std::string specialised = getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, info, true);
	EXPECT_EQ(m->emit_calls, 2);
	const std::string key = "diffuse_specialised_" + materialSpecialisationText(info);
	EXPECT_EQ(cache.count(key), 1u);
	// The albedo entry has kind 0, no scalars or integers, and the colour 0.5 in each channel. The
	// "|" at the end of the search text shows that another entry follows it.
	EXPECT_NE(key.find("|diffuse::albedo0,!!!(0.5,0.5,0.5),|"), std::string::npos) << key;
	EXPECT_NE(specialised, generic);
	EXPECT_EQ(getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, info, true), specialised);
	EXPECT_EQ(m->emit_calls, 2);

	// One flag more is another key.
	info.emission = true;
	getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, info, true);
	// The new key is the old one with "|emission" added at the end. That holds because the flags
	// written after it, dispersion and the internal medium, are off at this point.
	EXPECT_EQ(cache.count(key + "|emission"), 1u);
	EXPECT_EQ(m->emit_calls, 3);

	// A failed build leaves the cache as it was.
	info.dispersion = true;
	// The dispersion flag set above makes a key that is not stored yet. Without it the call would
	// hit the cache, return the text and not notice the missing directory.
	EXPECT_THROW(getMaterialKernelSource(cache, *m, args, "/nonexistent", mangling, t, info, true), Veltra::Exception);
	// With specialisation on, every parameter of the material must be in the table.
	EXPECT_THROW(getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), true), Veltra::Exception);
	// The generic text and two specialised ones. A source is stored after its build has returned,
	// so the two builds that threw left no entry behind.
	EXPECT_EQ(cache.size(), 3u);
}

// Checks the finished text from its start to its names, then what the build leaves in the caller's
// arguments.
TEST(MaterialKernelSource, ProgramLayoutNamesAndShippedBuffers)
{
	const MaterialShaderTypes t;
	const NameMangling mangling;
	Reference<Material> m = diffuse(ParamKind::Constant);
	Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
	const std::string source = buildMaterialKernelSource(*m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false);

	// Twelve line feeds, the macro block, twenty-four line feeds, the type definitions.
	const std::string macros = materialKernelMacroBlock(*m, MaterialSpecialisationInfo(), false);
	// The builder puts one break of twelve line feeds before the macros and two behind them, which
	// gives the 12 and the 24. The macro block is made again with the same arguments for the
	// comparison.
	ASSERT_EQ(source.substr(0, 12 + macros.size() + 24), std::string(12, '\n') + macros + std::string(24, '\n'));
	for(const char* k : { "materialScatterKernel", "evalMaterialTransmittanceKernel", "evalMaterialEmissionKernel" })
		EXPECT_NE(source.find("__kernel void " + materialKernelName(k) + "("), std::string::npos) << k;
	// Every name made for the index placeholder is instantiated; no plain name of the stored
	// code is left.
	EXPECT_EQ(source.find("MICRO_KERNEL_MATERIAL_INDEX"), std::string::npos);
	// The search for the plain placeholder above can't find a name that was hashed as a whole, so
	// the hashed forms are looked for too. One sample each stands for the kernels, the macros and
	// the material functions.
	for(const char* name : { "materialScatterKernel_MICRO_KERNEL_MATERIAL_INDEX", "MAT_KERNEL_MICRO_KERNEL_MATERIAL_INDEX_DO_RR",
		"evalEmission_MICRO_KERNEL_MATERIAL_INDEX_FullHitInfo__float__vec4____global_BasicMaterialData_" })
		EXPECT_EQ(source.find(NameMangling::mangledFunctionName(name)), std::string::npos) << name;
	// These names have to appear in their mangled form. A plain one left in the text would not
	// match the declarations and calls around it, which were renamed.
	for(const char* plain : { "evalBasicIntData", "getNAndKForWavelength", "microfacetLookup64A", "geometric_normal", "texture_descriptors",
		"materialScatterKernel", "conductorFresnelReflectance" })
		EXPECT_EQ(source.find(plain), std::string::npos) << plain;

	// The stored library set, then the material's buffers: only the stored files are shipped code.
	const char* const stored[] = { "VSL_stdlib.txt", "material.svl", "VSL_stdlib_extra.txt", "material record offsets" };
	// Demands at least one buffer from the material behind the four stored ones. Otherwise the
	// loop would pass without having looked at any material code.
	ASSERT_GT(args.source_buffers.size(), std::size(stored));
	for(size_t i = 0; i < args.source_buffers.size(); ++i)
	{
		if(i < std::size(stored))
		{
			EXPECT_EQ(args.source_buffers[i]->name, stored[i]);
		}
		// Compares the flag with the position, so it checks both directions: true for the first
		// four, false from there on. The second half matters because material code may come from a
		// scene and must not skip the bounds proofs.
		EXPECT_EQ(args.source_buffers[i]->shipped_with_program, i < std::size(stored)) << args.source_buffers[i]->name;
	}
	// The caller's externals are not touched by the build.
	EXPECT_EQ(args.external_functions.size(), MaterialProgramTest::openCLVMArgs(t).external_functions.size());
}

// A lens is turned away before anything is emitted or read, so a default VMArgs and a directory
// that does not exist are enough here.
TEST(MaterialKernelSource, LensGivesEmptyTextWithoutReadingFiles)
{
	const MaterialShaderTypes t;
	const NameMangling mangling;
	Reference<Material> lens = new CountingMaterial(new LensMaterial());
	Sorvel::VMArgs args;
	MaterialKernelSourceCache cache;
	EXPECT_EQ(getMaterialKernelSource(cache, *lens, args, "/nonexistent", mangling, t, MaterialSpecialisationInfo(), false), "");
	// The empty text is stored like any other, under the lens's generic key, so a found entry does
	// not mean that there is a kernel to compile.
	EXPECT_EQ(cache.size(), 1u);
	EXPECT_EQ(cache.begin()->second, "");
	// Calls the builder directly, with specialisation on and an empty table. The lens check comes
	// before both the table and the files.
	EXPECT_EQ(buildMaterialKernelSource(*lens, args, "/nonexistent", mangling, t, MaterialSpecialisationInfo(), true), "");
	EXPECT_TRUE(args.source_buffers.empty());
}

// Checks the ten macro values of each material kind as a string of digits, first generic, then
// specialised with the flags off, on, and with bump alone.
TEST(MaterialKernelSource, MacroValuesPerKindInBothModes)
{
	const char* const names[] = { "EMISSION", "EDGE_TRANSMITTANCE", "NEED_EMISSION_KERNEL", "BSDF_HAS_NON_DELTA_COMPONENT", "DO_RR",
		"BUMP_OR_NORMAL_MAP_SUPPORT", "DISPERSION_SUPPORT", "INTERNAL_MEDIUM_SUPPORT", "USES_OBJECT_SPACE_FUNCTIONS", "IS_ARCH_GLASS" };
	// The values as a string of ten digits, in macro order.
	auto values = [&](const Material& m, const MaterialSpecialisationInfo& info, bool specialise) {
		// Walks the block line by line: each line must start at pos with the expected define,
		// followed by one digit and a line feed. The checks are EXPECTs because ASSERT macros
		// return void and can't stand in a lambda that returns a string.
		const std::string block = materialKernelMacroBlock(m, info, specialise);
		std::string digits;
		size_t pos = 0;
		for(const char* name : names)
		{
			const std::string line = "#define " + NameMangling::mangledFunctionName(std::string("MAT_KERNEL_0_") + name) + " ";
			EXPECT_EQ(block.compare(pos, line.size(), line), 0) << name;
			pos += line.size();
			digits += block[pos];
			EXPECT_EQ(block[pos + 1], '\n');
			pos += 2;
		}
		// Ending exactly at the block's size shows that no further line follows the ten.
		EXPECT_EQ(pos, block.size());
		return digits;
	};

	// Generic programs: emission and bump support always on; dispersion for the specular kind;
	// interior media for the kinds that can have one; arch glass for arch glass only.
	const struct { const char* kind; const char* generic; } cases[] = {
		{ "diffuse", "1001110000" },
		{ "phong", "1001110000" },
		{ "fabric", "1001110000" },
		{ "oren-nayar", "1001110000" },
		{ "diffuse transmitter", "1001110100" },
		{ "null", "1100010000" },
		{ "specular", "1000011100" },
		{ "arch glass", "1100010101" },
		{ "translucent", "1001010100" },
		{ "blend", "1001110100" },
		{ "coating", "1001110100" },
		{ "double-sided thin", "1001110000" },
	};
	for(const auto& c : cases)
	{
		const MaterialKind* kind = nullptr;
		for(const MaterialKind& k : material_kinds)
			if(std::string(k.name) == c.kind)
				kind = &k;
		ASSERT_NE(kind, nullptr);
		Reference<Material> m = kind->make(ParamKind::Constant);
		EXPECT_EQ(values(*m, MaterialSpecialisationInfo(), false), c.generic) << c.kind;

		// Specialised: the five features from the info alone, the rest from the material.
		std::string spec = c.generic;
		// Digits 0, 5, 6 and 7 follow the info when specialising. That is four digits for five
		// flags, since bump and normal mapping share digit 5. Arch glass goes from 1100010101 to
		// 0100000001.
		spec[0] = '0';
		spec[5] = spec[6] = spec[7] = '0';
		EXPECT_EQ(values(*m, MaterialSpecialisationInfo(), true), spec) << c.kind;
		MaterialSpecialisationInfo all;
		// Bump is left out on purpose: normal mapping alone has to turn digit 5 on. The bump_only
		// case below checks the other half of that condition.
		all.emission = all.normal_mapping = all.dispersion = all.has_internal_medium = true;
		spec[0] = spec[5] = spec[6] = spec[7] = '1';
		EXPECT_EQ(values(*m, all, true), spec) << c.kind;
		MaterialSpecialisationInfo bump_only;
		bump_only.bump = true;
		EXPECT_EQ(values(*m, bump_only, true)[5], '1') << c.kind;
	}

	// A material whose emission is shader code needs the emission kernel.
	initShaderCompilation();
	// Differs from the diffuse entry of the table by its emission parameters, one constant and one
	// shader, so the change of digit 2 from 0 to 1 comes from them.
	Reference<Material> shader_emitter = new Diffuse(MaterialTest::uniform(0.5f), nullptr, nullptr, MaterialTest::uniform(1.f),
		spectrum(ParamKind::Shader, 2.f), nullptr, 0, false, SETTINGS);
	EXPECT_EQ(values(*shader_emitter, MaterialSpecialisationInfo(), false)[2], '1');
}

// Runs the renaming on a short made-up text, which needs no stored files and makes each
// replacement visible.
TEST(MaterialKernelSource, TemplateInstantiationRenamesFunctionsKernelsAndMacros)
{
	auto h = [](const std::string& name) { return NameMangling::mangledFunctionName(name); };
	const std::string P = "_MICRO_KERNEL_MATERIAL_INDEX";
	// In the template the hash covers name, placeholder and suffix together. Afterwards it covers
	// the name and index alone, with the suffix appended in plain text, so the expected names
	// below have the suffix outside h().
	const std::string eval_suffix = "_EvaluateBSDFArgs__FullHitInfo__vec4__vec4__float____global_BasicMaterialData_";
	const std::string emission_suffix = "_FullHitInfo__float__vec4____global_BasicMaterialData_";
	// DO_RR stands twice without a space between, to check that each occurrence is replaced. The
	// last evaluateBSDF has no argument suffix, so it matches no name in the list and has to stay
	// as it is.
	const std::string text = h("evaluateBSDF" + P + eval_suffix) + "(x); " + h("evalEmission" + P + emission_suffix) + " " +
		h("materialScatterKernel" + P) + " " + h("evalMaterialEmissionKernel" + P) + " " + h("MAT_KERNEL" + P + "_IS_ARCH_GLASS") + " " +
		h("MAT_KERNEL" + P + "_DO_RR") + h("MAT_KERNEL" + P + "_DO_RR") + " " + h("evaluateBSDF" + P) + " plain";
	EXPECT_EQ(instantiateMaterialKernelTemplate(text, 0),
		h("evaluateBSDF_0") + eval_suffix + "(x); " + h("evalEmission_0") + emission_suffix + " " + h("materialScatterKernel_0") + " " +
		h("evalMaterialEmissionKernel_0") + " " + h("MAT_KERNEL_0_IS_ARCH_GLASS") + " " + h("MAT_KERNEL_0_DO_RR") + h("MAT_KERNEL_0_DO_RR") + " " +
		h("evaluateBSDF" + P) + " plain");
	// An index of two digits goes into the name as decimal text before hashing.
	EXPECT_EQ(instantiateMaterialKernelTemplate(h("materialScatterKernel" + P), 12), h("materialScatterKernel_12"));
	EXPECT_EQ(materialKernelName("evalMaterialTransmittanceKernel"), h("evalMaterialTransmittanceKernel_0"));
}


// ---------------------------------------------------------------- the programs build

class MaterialProgramBuild : public OpenCLDeviceTest {};

// Compiles twelve kinds with three kinds of parameters in two modes, 72 programs in all. Failures
// are recorded and the loop goes on, so one broken combination does not hide the others.
TEST_F(MaterialProgramBuild, EveryKindBuildsGenericAndSpecialisedWithItsThreeKernels)
{
	initShaderCompilation();
	const MaterialShaderTypes t;
	const NameMangling mangling;
	// One set of arguments serves the whole loop. Each build replaces the source buffers and adds
	// its extra externals to a copy, so nothing collects from one program to the next.
	Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
	for(const MaterialKind& kind : material_kinds)
		for(ParamKind pk : { ParamKind::Constant, ParamKind::Texture, ParamKind::Shader })
		{
			SCOPED_TRACE(std::string(kind.name) + ", " + kindName(pk) + " parameters");
			Reference<Material> m;
			// Making a material can already fail, since shader parameters compile their code in
			// the constructor's course. The continue then skips both modes, as there is no
			// material to build.
			try { m = kind.make(pk); }
			catch(Veltra::Exception& e) { ADD_FAILURE() << e.what(); continue; }
			const MaterialSpecialisationInfo info = specialisationOf(*m);
			for(bool specialise : { false, true })
			{
				std::string source;
				try
				{
					// A new cache for each program makes sure that the source is built here.
					// Materials of one kind share the generic key, so a common cache would hand
					// the constant material's text to the textured one.
					MaterialKernelSourceCache cache;
					source = getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, info, specialise);
				}
				catch(Sorvel::BaseException& e) { ADD_FAILURE() << e.messageWithPosition(); continue; }
				catch(Veltra::Exception& e) { ADD_FAILURE() << e.what(); continue; }
				ASSERT_EQ(source.substr(0, 12), std::string(12, '\n'));
				Reference<OpenCLProgram> program = build(source);
				// Without a program there are no kernels to look up, so the loop moves on to the
				// next mode.
				if(program.isNull())
					continue;
				for(const char* k : { "materialScatterKernel", "evalMaterialTransmittanceKernel", "evalMaterialEmissionKernel" })
					EXPECT_NO_THROW(kernel(program, materialKernelName(k))) << k;
			}
		}
}


// The stand-in kernel template runs a material's functions on a flat hit; they agree with the
// CPU material reading the record it writes for the GPU. The blend's generic program reads its
// factor, and the second material its albedo, from the record behind the first material's, in
// 32-bit words: a blend of two diffuse materials samples the cosine lobe and weighs it by the
// blended albedo.
TEST_F(MaterialProgramBuild, MaterialKernelsAgreeWithTheCPUMaterials)
{
	const MaterialShaderTypes t;
	const NameMangling mangling;
	const auto diffuseOf = [](float r, float g, float b) {
		return Reference<Material>(new Diffuse(new ConstantSpectrumMatParameter<RGBSpectrum>(RGBSpectrum(r, g, b)), nullptr, nullptr, nullptr,
			nullptr, nullptr, 0, false, SETTINGS));
	};
	// The two albedos differ in each channel, so layers that were swapped or read from the wrong
	// record would change the result.
	const Reference<Material> red = diffuseOf(0.8f, 0.5f, 0.2f), blue = diffuseOf(0.1f, 0.3f, 0.7f);
	struct Case
	{
		const char* name;
		Reference<Material> material;
		// The shares add up to 1. With a blend factor of 0.7 the first material has 0.3 and the
		// second 0.7, so the red channel of the blended albedo is 0.3 * 0.8 + 0.7 * 0.1 = 0.31.
		std::vector<std::pair<Reference<Material>, float>> albedo_parts; // the sample weight: sum of albedo x share
		int sample_index_after; // the scatter's next sample index
		// Bit i stands for the macro at place i of the macro block. The diffuse sum is 57, which
		// is the generic digits 1001110000 read from the lowest bit up; the blend adds bit 7 and
		// reaches 185.
		int flags; // emission, non-delta, Russian roulette, bump support (+ internal medium for a blend)
	};
	const Case cases[] = {
		{ "diffuse", red, { { red, 1.f } }, 2, 1 + 8 + 16 + 32 },
		{ "blend of two diffuse", new BlendMaterial(red, blue, nullptr, nullptr, nullptr, nullptr, nullptr, new ConstantDisplaceMatParameter(0.7),
			false, 0, SETTINGS), { { red, 0.3f }, { blue, 0.7f } }, 4, 1 + 8 + 16 + 32 + 128 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
		const Reference<Material>& m = c.material;
		// Both fields are set before the record is written, so that the GPU's data and the CPU
		// material hold the same values. The mask index is read back at the end of the checks.
		m->uid = 4242;
		m->material_mask_index = 3;
		BufferOutStream record;
		MaterialDataWriter writer(record);
		m->writeMaterialData(writer);
		// The written bytes must match the announced size. In a blend the second material's record
		// lies behind the first, so a size that is off would shift what is read there.
		ASSERT_EQ((int32_t)record.buf.size(), m->getMaterialDataSize());

		Reference<OpenCLProgram> program;
		try
		{
			MaterialKernelSourceCache cache;
			program = build(getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false));
		}
		catch(Sorvel::BaseException& e) { FAIL() << e.messageWithPosition(); }
		ASSERT_TRUE(program.nonNull());

		// Per work item: uv, wavelength sample, unused, incoming direction; 28 samples.
		std::vector<float> in;
		std::vector<uint32_t> samples;
		// A fixed seed gives the same samples on each run, so a failure can be repeated.
		PCG32 rng(11);
		const Vec4f dirs[] = { Vec4f(0.3f, -0.2f, -0.93f, 0), Vec4f(0, 0, -1, 0), Vec4f(-0.8f, 0.1f, -0.2f, 0) };
		// Twelve items use each of the three directions four times: slanted, straight down and
		// near grazing. The wavelength sample runs from 0.05 to 0.93 and so stays inside the unit
		// interval.
		for(int i = 0; i < 12; ++i)
		{
			const Vec4f d = normalise(dirs[i % 3]);
			in.insert(in.end(), { 0.3f, 0.6f, 0.05f + 0.08f * (float)i, 0.f, d[0], d[1], d[2], 0.f });
			// Each item has its own run of 28 words, the length of the sample array in the scatter
			// function's signature.
			for(int j = 0; j < 28; ++j)
				samples.push_back(rng.nextUInt());
		}
		const size_t n = in.size() / 8;
		// A kernel of the template for tests, apart from the three material kernels. Its name has
		// no kernel index, so it is hashed as it stands.
		Reference<OpenCLKernel> k = kernel(program, NameMangling::mangledFunctionName("materialFunctionsScatterTestKernel"));
		k->use_local_work_size = false;
		OpenCLBuffer in_buf, sample_buf, record_buf, dummy, out_buf;
		in_buf.allocFrom(context, in.data(), in.size() * 4);
		sample_buf.allocFrom(context, samples.data(), samples.size() * 4);
		// The record is followed by words a reader past its end would take as a texture index or
		// a factor of 1, as a neighbouring record might hold.
		std::vector<uint8_t> padded = record.buf;
		const std::vector<float> tail(512, 1.f);
		padded.insert(padded.end(), (const uint8_t*)tail.data(), (const uint8_t*)(tail.data() + tail.size()));
		// Uploads the record with its tail, so reading past the end gives ones instead of leaving
		// the buffer, and wrong values show up in the comparisons.
		record_buf.allocFrom(context, padded.data(), padded.size());
		std::vector<float> zeros(64, 0.f);
		dummy.allocFrom(context, zeros.data(), zeros.size() * 4);
		// Forty floats of four bytes for each item, 1920 bytes for the twelve. The host copy below
		// has the same size.
		out_buf.alloc(context, 40 * n * 4, CL_MEM_READ_WRITE);
		// The place in this array is the kernel's argument index: input, samples and record are 0
		// to 2, the zero-filled buffer takes 3 to 6, and the output is 7.
		const cl_mem buffers[] = { in_buf.mem, sample_buf.mem, record_buf.mem, dummy.mem, dummy.mem, dummy.mem, dummy.mem, out_buf.mem };
		for(size_t i = 0; i < std::size(buffers); ++i)
			k->setKernelArgBuffer(i, buffers[i]);
		k->launchKernel1D(queue->opencl_command_queue, n);
		std::vector<float> out(40 * n);
		out_buf.copyFromDevice(*queue, out.data(), out.size() * 4);

		const FullHitInfo hit = MaterialTest::flatHit(Vec4f(0, 0, 1, 0));
		const EvaluateBSDFArgs eval_args = { 0.f, true, true };
		for(size_t i = 0; i < n; ++i)
		{
			SCOPED_TRACE("item " + std::to_string(i));
			// The item's output: 0 to 7 sample weight, 8 to 10 sampled direction, 12 density, 13
			// next sample index, 16 to 23 BSDF, 24 its density, 25 to 27 shading normal, 29 to 31
			// albedo, 33 to 35 ID colour, 37 mask index, 38 flags.
			const float* o = &out[40 * i];
			// Built from the same wavelength sample the item was given, so that the eight lanes
			// stand for the same wavelengths on both sides.
			const WavelengthInfo wl(in[8 * i + 2]);
			const Vec4f dir_in(in[8 * i + 4], in[8 * i + 5], in[8 * i + 6], 0.f);
			const Vec4f sampled(o[8], o[9], o[10], 0.f);
			// A cosine-distributed direction above the surface, its density cos / pi.
			EXPECT_NEAR(dot(sampled, sampled), 1.f, 1e-5f);
			EXPECT_GT(sampled[2], 0.f);
			// The sampled z component is the cosine to the surface normal, so a direction straight
			// up has the density 1 / pi, about 0.318.
			EXPECT_NEAR(o[12], sampled[2] / 3.14159265f, 1e-5f);
			EXPECT_EQ(o[13], (float)c.sample_index_after);
			// The sample weight of a flat diffuse surface is its albedo.
			SpectralVector weight;
			for(int l = 0; l < 8; ++l)
				weight[l] = 0.f;
			for(const auto& part : c.albedo_parts)
			{
				SpectralVector albedo;
				// The incoming direction points at the surface, so it is negated to point away
				// from it, as in the BSDF evaluation below.
				part.first->getAlbedoParam()->eval(hit, sampled, -dir_in, wl, albedo);
				for(int l = 0; l < 8; ++l)
					weight[l] += part.second * albedo[l];
			}
			// A diffuse BSDF is albedo / pi. Times the cosine and divided by the density cos / pi,
			// both the cosine and pi cancel and the albedo is left, whatever direction was
			// sampled.
			for(int l = 0; l < 8; ++l)
				EXPECT_NEAR(o[l], weight[l], 1e-5f) << "lane " << l;

			EvalBSDFResults cpu;
			// Evaluates the CPU material for the direction the GPU sampled, so that both sides
			// answer for the same pair of directions and no second sampler has to match.
			m->evaluateBSDF(eval_args, hit, sampled, -dir_in, wl, true, cpu);
			for(int l = 0; l < 8; ++l)
				EXPECT_NEAR(o[16 + l], cpu.bsdfs[l], 1e-5f) << "lane " << l;
			EXPECT_NEAR(o[24], cpu.p_a_given_b, 1e-5f);

			EXPECT_NEAR(o[25], 0.f, 1e-6f); // shading normal
			EXPECT_NEAR(o[27], 1.f, 1e-6f);
			const Colour4f rgb = m->getAlbedoRGB(hit);
			for(int j = 0; j < 3; ++j)
				EXPECT_NEAR(o[29 + j], rgb.x[j], 1e-6f);
			const Colour4f id = m->getMaterialIDColour(hit);
			for(int j = 0; j < 3; ++j)
				EXPECT_NEAR(o[33 + j], id.x[j], 1e-3f);
			// Mask index and flags are small whole numbers, which a float holds exactly, so they
			// are compared without a tolerance.
			EXPECT_EQ(o[37], 3.f);
			EXPECT_EQ(o[38], (float)c.flags);
		}
	}
}


// A shader that calls a function of the CPU's shaders only (fbm01) fails the GPU build; the
// text the user reads names the function, not its mangled form, and says to render on the CPU.
TEST(MaterialKernelSource, CPUOnlyShaderFunctionsAreNamedWhenTheGPUBuildFails)
{
	initShaderCompilation();
	const MaterialShaderTypes t;
	const NameMangling mangling;
	Sorvel::VMArgs args = MaterialProgramTest::openCLVMArgs(t);
	MaterialKernelSourceCache cache;
	// Compiled for the CPU, where fbm01 exists.
	const Reference<SpectrumMatParameter> albedo = new ShaderSpectrumMatParameter(nullptr,
		"def eval(vec3 pos) vec3 : vec3(fbm01(pos * 3.0, 4))", VELTRA_SOURCE_DIR "/data", {}, "", "");
	// Making the material has to succeed, as the CPU's compiler knows fbm01. The failure under
	// test comes from the GPU build in the try block.
	const Reference<Material> m = new Diffuse(albedo, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, SETTINGS);
	// Both stay empty unless the build throws. The ASSERT after the catch uses this to report a
	// build that wrongly succeeded.
	std::string message, user_text;
	try
	{
		getMaterialKernelSource(cache, *m, args, BASE_DIR, mangling, t, MaterialSpecialisationInfo(), false);
	}
	catch(Sorvel::BaseException& e)
	{
		message = e.messageWithPosition();
		// Takes the exception itself, which still has the position and the user's code. The string
		// overload, tried on the message further down, can put names back but can't find the
		// user's line.
		user_text = gpuShaderFailureText(e);
	}
	ASSERT_FALSE(message.empty()) << "the GPU build of fbm01 succeeded";
	EXPECT_EQ(message.find("fbm01("), std::string::npos) << "the raw message is mangled: " << message;
	const std::string text = gpuShaderFailureText(message);
	EXPECT_NE(text.find("fbm01("), std::string::npos) << text;
	EXPECT_EQ(text.find(NameMangling::mangledFunctionName("fbm01")), std::string::npos) << text;
	EXPECT_NE(text.find("The GPU renderer has no fbm01"), std::string::npos) << text;
	EXPECT_NE(text.find("render the scene on the CPU"), std::string::npos) << text;
	// A message that names no CPU-only function comes back unchanged, without the advice to render
	// on the CPU.
	EXPECT_EQ(gpuShaderFailureText("Failed to find function 'f(float)'"), "Failed to find function 'f(float)'");

	// From the failure itself: the user's own line is quoted, the caret under the call, not
	// the line of its GPU form.
	EXPECT_EQ(user_text.rfind("Failed to find function 'fbm01(vec3, int)'.\nbuffer, line 1:\n"
		"def eval(vec3 pos) vec3 : vec3(fbm01(pos * 3.0, 4))\n"
		"                               ^~~~~\n", 0), 0u) << user_text;
	EXPECT_EQ(user_text.find(NameMangling::mangledFunctionName("fbm01")), std::string::npos) << user_text;
	// The advice is added behind the quoted line, so the comparison of the beginning above does
	// not cover it.
	EXPECT_NE(user_text.find("render the scene on the CPU"), std::string::npos) << user_text;
}
