#pragma once

// Stand-in parameters, hits and the GPU code link check shared by the material tests (test
// programs only).

#include "render/materials/HashedIdentifier.h"
#include "render/materials/Material.h"
#include "render/geometry/FullHitInfo.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/ConstantMatParameters.h"
#include "render/spectral/GpuInterfaceTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/SpectrumKinds.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/FileUtils.h"
#include "core/PCG32.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <string>
#include <vector>

namespace MaterialTestFixtures
{

inline const float PI = 3.14159265f;
inline const float INV_PI = 0.31830987f;

inline Vec4f normalised(float x, float y, float z)
{
	const float r = 1.f / std::sqrt(x * x + y * y + z * z);
	return Vec4f(x * r, y * r, z * r, 0.f);
}

// A spectrum parameter with fixed lanes, kind, record and code.
class FixedSpectrumParam : public SpectrumMatParameter
{
public:
	FixedSpectrumParam(const SpectralVector& v, int32_t kind_ = ConstantKind, const std::string& code_ = "")
	:	SpectrumMatParameter(kind_), value(v), code(code_), record{ 7, 1, 0.25f, 0.5f, 0.75f } {}

	void eval(const FullHitInfo&, const Vec4f&, const Vec4f&, const WavelengthInfo&, SpectralVector& out) const override { out = value; }
	Colour4f evalRGB(const FullHitInfo&, const Vec4f&, const Vec4f&) const override { return Colour4f(-0.5f, 0.25f, 1.5f, 0.f); }
	bool isZero() const override { return value == SpectralVector(0.f); }
	bool isConstant() const override { return kind == ConstantKind; }
	Colour4f getConstantRGB() const override { return Colour4f(0.f); }
	float luminance() const override { return 1.f; }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }

	SpectralVector value;
	std::string code;
	BasicSpectrumParamData record;
};

class FixedDisplaceParam : public DisplaceMatParameter
{
public:
	explicit FixedDisplaceParam(int32_t kind_, const std::string& code_ = "") : DisplaceMatParameter(kind_), code(code_), record{ 3, 2, 1, 0.125f } {}
	float eval(const DisplaceEvalContext&) const override { return 0.f; }
	float evalAtUV(const Vec2f&) const override { return 0.f; }
	void evalPartialDerivs(const DisplaceEvalContext&, float& a, float& b) const override { a = b = 0.f; }
	bool variesOverPolygon(const PolygonDisplaceContext&) const override { return false; }
	bool isZero() const override { return false; }
	bool isConstant() const override { return kind == ConstantKind; }
	float getConstantValue() const override { return 0.f; }
	int getUVSetIndex() const override { return 0; }
	BasicScalarParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	std::string code;
	BasicScalarParamData record;
};

class FixedVec3Param : public Vec3MatParameter
{
public:
	explicit FixedVec3Param(int32_t kind_, const std::string& code_ = "") : Vec3MatParameter(kind_), code(code_), record{ 4, 1, 0.f, 0.f, 0.f } {}
	Vec4f eval(const HitInfo&, const UVCoordEvaluator&, const Vec4f&, const Vec4f&, const Vec4f&, const Vec4f&) const override { return Vec4f(0, 0, 1, 0); }
	BasicSpectrumParamData getBasicMaterialData(MaterialDataWriter&) const override { return record; }
	SorvelCodePieces emitSorvelCode(const SorvelParamEmitContext&, const std::string&, const std::string&) const override { return SorvelCodePieces(); }
	void addToCodeHash(XXH64_state_t* state) const override { XXH64_update(state, code.data(), code.size()); }
	std::string code;
	BasicSpectrumParamData record;
};

inline Reference<SpectrumMatParameter> uniformAlbedo(float v) { return new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(v)); }

inline FullHitInfo flatHit(const Vec4f& N)
{
	FullHitInfo hit{};
	hit.geometric_normal = N;
	hit.shading_normal = N;
	hit.pre_bump_normal = N;
	hit.hitpos = Vec4f(0, 0, 0, 1);
	return hit;
}

// A direction uniform over the sphere.
inline Vec4f uniformSphere(PCG32& rng)
{
	const float z = 1.f - 2.f * rng.unitRandom();
	const float phi = 2.f * PI * rng.unitRandom();
	const float r = std::sqrt(std::max(0.f, 1.f - z * z));
	return Vec4f(r * std::cos(phi), r * std::sin(phi), z, 0.f);
}

inline void expectLanesNear(const SpectralVector& v, const SpectralVector& expected, float tol)
{
	for(int i = 0; i < 8; ++i)
		EXPECT_NEAR(v[i], expected[i], tol) << "lane " << i;
}

inline const EvaluateBSDFArgs FLAT_ARGS = { 0.f, false, true };

#ifdef VELTRA_STORED_CODE_BASE_DIR

// Stand-ins for the OpenCL built-ins the standard library and the stored code call that the
// virtual machine does not provide (loaded first), and for two more GPU support functions.
inline const std::string built_in_stubs = gpuTestLines({
	"def elem(vector<float, 2> v, int i) float : 0.0",
	"def elem(vector<float, 4> v, int i) float : 0.0",
	"def elem(vector<float, 8> v, int i) float : 0.0",
	"def sqrt(float x) float : x",
	"def abs(float x) float : x",
	"def max(float x, float y) float : x",
	"def min(float x, float y) float : x",
	"def pow(float x, float y) float : x",
	"def sin(float x) float : x",
	"def cos(float x) float : x",
	"def acos(float x) float : x",
	"def tan(float x) float : x",
	"def toFloat(uint x) float : 0.0" });

inline const std::string more_support_stubs = gpuTestLines({
	"def getSamplePair(int a, int b, int c, __global array<uint, 28> samples) vec2 : vec2([0.5, 0.5]v)",
	"def getMatSceneNodeUID(BasicMaterialData basic_data, int basic_data_offset) uint : 0u" });

inline std::string readStdLib(const std::string& name)
{
	return FileUtils::readEntireFile(std::string(VELTRA_SOURCE_DIR) + "/data/" + name);
}

struct EntryPoint
{
	std::string name;
	std::vector<Sorvel::TypeRef> arg_types;
	std::string result_type;
};

// Loads the interface structures with the stubs, the standard library in its OpenCL form and
// the emitted pieces, keeping the material's functions of suffix 5. Returns name:type of each
// (or the machine's error).
inline std::string linkMaterialCode(const NameMangling& mangling, const SorvelCodePieces& pieces)
{
	const MaterialShaderTypes t;
	Sorvel::TypeRef samples = new Sorvel::ArrayType(t.uint_type, 28);
	samples->address_space = "__global";
	const std::vector<EntryPoint> entries = {
		{ "evaluateBSDF_5", { t.evaluate_bsdf_args_type, t.full_hit_info_type, t.vec4_type, t.vec4_type, t.float_type, t.basic_material_data_type }, "EvalBSDFResults" },
		{ "scatter_5", { t.scatter_args_type, t.full_hit_info_type, t.float_type, t.vec4_type, t.bool_type, samples, t.int_type, t.basic_material_data_type }, "ScatterResults" },
		{ "computeShadingNormal_5", { t.full_hit_info_type, t.vec4_type, t.basic_material_data_type }, "vec4" },
		{ "evalTransmittance_5", { t.full_hit_info_type, t.float_type, t.vec4_type, t.float_type, t.basic_material_data_type }, "SpectralVector" },
		{ "getMaterialIDColour_5", { t.full_hit_info_type, t.basic_material_data_type }, "vec4" },
		{ "getAlbedoRGB_5", { t.full_hit_info_type, t.vec4_type, t.vec4_type, t.basic_material_data_type }, "vec4" },
		{ "getMaterialMaskIndex_5", { t.full_hit_info_type, t.basic_material_data_type }, "int" },
		{ "evalEmission_5", { t.full_hit_info_type, t.float_type, t.vec4_type, t.basic_material_data_type }, "SpectralVector" },
	};

	Sorvel::VMArgs args;
	args.build_llvm_code = false;
	args.floating_point_literals_default_to_double = false;
	args.real_is_double = false;
	args.source_buffers.push_back(new Sorvel::SourceBuffer("built-ins", mangling.mangleFunctionNames(built_in_stubs)));
	// The standard library's vector types come before the interface structures that use them.
	args.source_buffers.push_back(new Sorvel::SourceBuffer("VSL_stdlib.txt",
		rewriteVSLStdLibForOpenCL(t, mangling.mangleFunctionNames(readStdLib("VSL_stdlib.txt")))));
	args.source_buffers.push_back(new Sorvel::SourceBuffer("GPU support",
		mangling.mangleFunctionNames(interfaceStructureDefinitions(t, false) + gpu_support_function_stubs + more_support_stubs)));
	args.source_buffers.push_back(new Sorvel::SourceBuffer("VSL_stdlib_extra.txt",
		rewriteVSLStdLibForOpenCL(t, mangling.mangleFunctionNames(readStdLib("VSL_stdlib_extra.txt")))));
	for(const Reference<Sorvel::SourceBuffer>& piece : pieces)
		args.source_buffers.push_back(piece);
	for(const EntryPoint& e : entries)
		args.entry_point_sigs.push_back(Sorvel::FunctionSignature(makeHashedIdentifier(e.name), e.arg_types));
	try
	{
		Sorvel::VirtualMachine vm(args);
		std::string result;
		for(size_t i = 0; i < entries.size(); ++i)
		{
			const Sorvel::FunctionDefinitionRef def = vm.findMatchingFunction(args.entry_point_sigs[i]);
			result += (result.empty() ? "" : " ") + entries[i].name + ":" +
				(def.isNull() || def->body.isNull() ? std::string("missing") : def->returnType()->toString());
		}
		return result;
	}
	catch(Sorvel::BaseException& e)
	{
		return "error: " + e.messageWithPosition();
	}
}

#endif

} // namespace MaterialTestFixtures
