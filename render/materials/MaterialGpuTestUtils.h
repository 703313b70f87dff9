#pragma once

// Test support: links a material's emitted GPU code in a Sorvel virtual machine with the
// standard library (OpenCL form), the interface structures and stub GPU support functions, and
// reports the result type of each material entry point of suffix 5.

#include "render/materials/BlendMaterial.h"
#include "render/materials/HashedIdentifier.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/GpuInterfaceTestUtils.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/SorvelParamCode.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/FileUtils.h"

#include <string>
#include <vector>

namespace MaterialGpuTest
{

// Stand-ins for the OpenCL built-ins the standard library and the stored code call that the
// virtual machine does not provide.
inline const std::string built_in_stubs = gpuTestLines({
	"def elem(vector<float, 2> v, int i) float : 0.0",
	"def elem(vector<float, 4> v, int i) float : 0.0",
	"def elem(vector<float, 8> v, int i) float : 0.0",
	"def sqrt(float x) float : x",
	"def abs(float x) float : x",
	"def max(float x, float y) float : x",
	"def min(float x, float y) float : x",
	"def min(int x, int y) int : x",
	"def pow(float x, float y) float : x",
	"def sin(float x) float : x",
	"def cos(float x) float : x",
	"def acos(float x) float : x",
	"def tan(float x) float : x",
	"def exp(float x) float : x",
	"def floor(float x) float : x",
	"def truncateToInt(float x) int : 0",
	"def toFloat(int x) float : 0.0",
	"def toFloat(uint x) float : 0.0" });

// Kernel support functions beyond the shared stubs: sample access, scene-node ids and the
// microfacet table lookups.
inline const std::string more_support_stubs = gpuTestLines({
	"def getSamplePair(int a, int b, int c, __global array<uint, 28> samples) vec2 : vec2([0.5, 0.5]v)",
	"def getMatSceneNodeUID(BasicMaterialData basic_data, int basic_data_offset) uint : 0u",
	// What the renderer's external functions become in a GPU program (user shader code calls them).
	"def getWavelength(int lane, float wavelen_sample) float : 500.0",
	"def normalOS(FullHitInfo hitinfo) vec3 : vec3(0.0, 0.0, 1.0)",
	"def Colour3(vec3 c) Colour3 : Colour3(c.v)",
	"def microfacetLookup64A(float x, float y) float : 1.0",
	"def microfacetLookup64B(float x, float y) float : 1.0",
	"def microfacetLookup32(float x, float y) float : 0.5",
	"def microfacetLookup3D(float x, float y, float z) float : 0.5",
	"def microfacetLookupSheen(float x, float y) float : 0.5" });

// The emit context of a material test: code key as parameter prefix, the stored code, shading
// normals recomputed, the record at start_offset, the parameters of infos.
inline SorvelEmitContext materialEmitContext(const std::string& code_key, const NameMangling& mangling, const SorvelParamInfos& infos,
	int32_t start_offset)
{
	SorvelEmitContext ctx;
	ctx.param_key_prefix = code_key;
	ctx.data_dir = VELTRA_STORED_CODE_BASE_DIR;
	ctx.name_mangler = &mangling;
	ctx.recompute_shading_normal = true;
	ctx.material_start_offset = start_offset;
	ctx.param_infos = &infos;
	return ctx;
}

inline std::string readStdLib(const std::string& name)
{
	return FileUtils::readEntireFile(std::string(VELTRA_SOURCE_DIR) + "/data/" + name);
}

// "name:type" of each of the eight material entry points (suffix 5), or the machine's error.
inline std::string linkMaterialCode(const NameMangling& mangling, const SorvelCodePieces& pieces)
{
	struct EntryPoint
	{
		std::string name;
		std::vector<Sorvel::TypeRef> arg_types;
	};
	const MaterialShaderTypes t;
	Sorvel::TypeRef samples = new Sorvel::ArrayType(t.uint_type, 28);
	samples->address_space = "__global";
	const std::vector<EntryPoint> entries = {
		{ "evaluateBSDF_5", { t.evaluate_bsdf_args_type, t.full_hit_info_type, t.vec4_type, t.vec4_type, t.float_type, t.basic_material_data_type } },
		{ "scatter_5", { t.scatter_args_type, t.full_hit_info_type, t.float_type, t.vec4_type, t.bool_type, samples, t.int_type, t.basic_material_data_type } },
		{ "computeShadingNormal_5", { t.full_hit_info_type, t.vec4_type, t.basic_material_data_type } },
		{ "evalTransmittance_5", { t.full_hit_info_type, t.float_type, t.vec4_type, t.float_type, t.basic_material_data_type } },
		{ "getMaterialIDColour_5", { t.full_hit_info_type, t.basic_material_data_type } },
		{ "getAlbedoRGB_5", { t.full_hit_info_type, t.vec4_type, t.vec4_type, t.basic_material_data_type } },
		{ "getMaterialMaskIndex_5", { t.full_hit_info_type, t.basic_material_data_type } },
		{ "evalEmission_5", { t.full_hit_info_type, t.float_type, t.vec4_type, t.basic_material_data_type } },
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
		mangling.mangleFunctionNames(interfaceStructureDefinitions(t, false) + gpu_support_function_stubs + more_support_stubs +
			BlendMaterial::gpuRecordOffsetConstants())));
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

inline const std::string all_entry_points = "evaluateBSDF_5:EvalBSDFResults scatter_5:ScatterResults computeShadingNormal_5:vec4 "
	"evalTransmittance_5:SpectralVector getMaterialIDColour_5:vec4 getAlbedoRGB_5:vec4 getMaterialMaskIndex_5:int evalEmission_5:SpectralVector";

} // namespace MaterialGpuTest
