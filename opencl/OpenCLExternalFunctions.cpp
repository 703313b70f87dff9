/*
 * Builds the table of functions that generated OpenCL C may call, so that the Sorvel compiler can
 * type-check those calls without having a host body for them. openCLDeclaration turns one name,
 * parameter list and result type into a declaration; addOpenCLExternalFunctions feeds it a local
 * table and adds the signatures of the generated entry points. makeOpenCLVMArgs sets the
 * single-precision options and then fills in those declarations. The microfacet lookups are a
 * separate step, which makeOpenCLVMArgs does not take. All types come from the caller's
 * MaterialShaderTypes, so signatures compare against the same type objects as the material code.
 */
#include "opencl/OpenCLExternalFunctions.h"

#include "render/shading/VSLExternalFunctions.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/NameMangling.h"

#include <algorithm>
#include <string>
#include <vector>

using Sorvel::TypeRef;

namespace
{

// Plain registers a name as it is written, Mangled registers what NameMangling makes of it; the
// registered name has to be the one the OpenCL code defines, or the emitted call finds no
// function.
enum class Naming { Plain, Mangled };

// A function with no native body, no interpreter form and no known cost: only OpenCL output
// calls it.
Sorvel::ExternalFunctionRef openCLDeclaration(const std::string& name, Naming naming, const std::vector<TypeRef>& params, const TypeRef& result)
{
	// Only the name goes into the mangling here, not the parameter types, so two mangled
	// declarations of one name would differ in their signatures alone.
	const std::string registered = naming == Naming::Mangled ? NameMangling::mangledFunctionName(name) : name;
	return new Sorvel::ExternalFunction(nullptr, nullptr, Sorvel::FunctionSignature(registered, params), result,
		Sorvel::ExternalFunction::NO_BOUND, Sorvel::ExternalFunction::NO_BOUND, Sorvel::ExternalFunction::NO_BOUND);
}

} // namespace


const std::vector<std::string>& cpuOnlyShaderFunctionNames()
{
	// Built once, on the first call, and kept until the program ends, so callers may hold the
	// returned reference.
	static const std::vector<std::string> names = { "noise", "noise01", "noise3Valued", "noise4Valued", "fbm", "fbm01", "fbm3Valued",
		"fbm4Valued", "gridNoise", "multifractal", "voronoi", "voronoi3d", "voronoiDist", "randomCellShade", "normalWS", "objectId",
		"intrinsicCoords", "getUVCoords", "numShaderTextures", "quasiRand", "rotationMatrix", "print", "minCosTheta", "maxCosTheta",
		"sample2DTextureVec3ForST", "sampleMaterial2DTextureVec3ForST" };
	return names;
}


bool isCPUOnlyShaderFunction(const std::string& name)
{
	// A linear search for the exact, case-sensitive name. The list holds unmangled names, so a
	// mangled one is not found.
	const std::vector<std::string>& names = cpuOnlyShaderFunctionNames();
	return std::find(names.begin(), names.end(), name) != names.end();
}


TypeRef makeSampleArrayType(const MaterialShaderTypes& t)
{
	// Each call makes a new array type. The address space is set on this instance alone, so
	// another array of the same element type and length does not become global through it.
	TypeRef samples = new Sorvel::ArrayType(t.uint_type, 28);
	samples->address_space = "__global";
	return samples;
}


void addOpenCLExternalFunctions(Sorvel::VMArgs& args, const MaterialShaderTypes& t)
{
	// These go in before the OpenCL declarations, so the order of the list is: what args already
	// held, the standard externals, then the table below.
	addVSLExternalFunctions(args.external_functions, new Sorvel::OpaqueType());

	// One type object serves getSample, getSamplePair and the scatter_0 entry point, which keeps
	// the samples argument the same when scatter code passes it on.
	const TypeRef samples = makeSampleArrayType(t);
	const TypeRef matrix_rows = new Sorvel::TupleType({ t.vec4_type, t.vec4_type, t.vec4_type });

	// The short names stand for types, not values: in the table, { i, hit } means an int followed
	// by the full hit information.
	const TypeRef i = t.int_type, u = t.uint_type, f = t.float_type, b = t.bool_type;
	const TypeRef v2 = t.vec2_type, v3 = t.vec3_type, v4 = t.vec4_type, hit = t.full_hit_info_type, data = t.basic_material_data_type;
	const TypeRef spectrum = t.spectral_vector_type;
	const Naming P = Naming::Plain, M = Naming::Mangled;

	// Each row reads name, naming, parameters, result. For example getSample takes three ints and
	// the global sample array and gives a float, while getSamplePair takes the same arguments and
	// gives a vec2. A row must agree with the OpenCL C definition in order and type, since nothing
	// on the host runs the function and would show a mismatch.
	const struct { const char* name; Naming naming; std::vector<TypeRef> params; TypeRef result; } declarations[] = {
		{ "getTexCoords", M, { i, hit }, v2 },
		{ "sample2DTextureVec3", P, { i, v2, hit, data, i }, v3 },
		{ "posOS", P, { hit }, v3 },
		{ "normalOS", P, { hit }, v3 },
		{ "meanCurvature", P, { hit }, f },
		{ "worldTime", P, { hit }, f },
		{ "sunDir", P, { hit }, v3 },
		{ "camPos", P, { hit }, v3 },
		{ "camForwardsDir", P, { hit }, v3 },
		{ "camRightDir", P, { hit }, v3 },
		{ "camUpDir", P, { hit }, v3 },
		{ "evalG", M, { f, f }, f },
		{ "evalAvSpecAlbedo", M, { f, f }, f },
		{ "evalFabricAvSpecAlbedo", M, { f }, f },
		{ "evalSpecularAlbedo", M, { f, f, f }, f },
		{ "evalFabricSpecularAlbedo", M, { f, f }, f },
		{ "sampleVisMicrofacetNormal", M, { f, v4, v4, v2, f }, v4 },
		{ "getNAndKForWavelength", M, { data, i, f }, v2 },
		{ "getSample", M, { i, i, i, samples }, f },
		{ "getSamplePair", M, { i, i, i, samples }, v2 },
		{ "getWorldToObMatrix", M, { hit }, matrix_rows },
		{ "getObToWorldMatrixRows", M, { hit }, matrix_rows },
		{ "spectralReflectanceForSorvel", M, { t.colour3_type, f }, spectrum },
		{ "evalBasicScalarMatParameter", M, { hit, data, i }, f },
		{ "evalBasicScalarMatParameterConstOnly", M, { hit, data, i }, f },
		{ "evalBasicSpectrumMatParameter", M, { hit, v4, v4, f, data, i }, spectrum },
		{ "evalRGBBasicSpectrumMatParameter", M, { hit, v4, v4, data, i }, v4 },
		{ "evalBasicSpectrumMatParameterConstOnly", M, { hit, v4, v4, f, data, i }, spectrum },
		{ "evalRGBBasicSpectrumMatParameterConstOnly", M, { hit, v4, v4, data, i }, v4 },
		{ "evalBasicDisplaceMatParameter", M, { hit, data, i }, f },
		{ "evalBasicDisplaceMatParameterConstOnly", M, { hit, data, i }, f },
		{ "evalBasicPartialDerivs", M, { hit, data, i }, v2 },
		{ "evalBasicNormalMappedNormal", M, { hit, v4, data, i }, v4 },
		{ "evalBasicIntData", M, { data, i }, i },
		{ "evalBasicBoolData", M, { data, i }, b },
		{ "evalBasicFloatData", M, { data, i }, f },
		{ "getMatSceneNodeUID", M, { data, i }, u },
		{ "conductorFresnelReflectance", M, { data, i, f, f }, spectrum },
	};
	for(const auto& d : declarations)
		args.external_functions.push_back(openCLDeclaration(d.name, d.naming, d.params, d.result));

	// Entry points are functions the generated code provides, not ones it calls, so only their
	// signatures are listed, with no result type. Their names are always mangled.
	const struct { const char* name; std::vector<TypeRef> params; } entry_points[] = {
		{ "evaluateBSDF_0", { t.evaluate_bsdf_args_type, hit, v4, v4, f, data } },
		{ "scatter_0", { t.scatter_args_type, hit, f, v4, b, samples, i, data } },
		{ "computeShadingNormal_0", { hit, v4, data } },
		{ "evalTransmittance_0", { hit, f, v4, f, data } },
		{ "getMaterialIDColour_0", { hit, data } },
		{ "getAlbedoRGB_0", { hit, v4, v4, data } },
		{ "getMaterialMaskIndex_0", { hit, data } },
		{ "evalEmission_0", { hit, f, v4, data } },
	};
	for(const auto& e : entry_points)
		args.entry_point_sigs.push_back(Sorvel::FunctionSignature(NameMangling::mangledFunctionName(e.name), e.params));
}


Sorvel::VMArgs makeOpenCLVMArgs(const MaterialShaderTypes& types)
{
	Sorvel::VMArgs args;
	// The declarations have no native body, so native code generation stays off. The precision
	// options belong together: with double support off, real numbers and unsuffixed literals must
	// both be single precision, or the output would contain types the target is told not to use.
	args.build_llvm_code = false;
	args.opencl_target = true;
	args.real_is_double = false;
	args.floating_point_literals_default_to_double = false;
	args.try_coerce_int_to_double_first = false;
	args.opencl_double_support = false;
	args.emit_opencl_printf_calls = false;
	args.emit_comments = false;
	addOpenCLExternalFunctions(args, types);
	return args;
}


// Kept apart from addOpenCLExternalFunctions, so a caller whose code uses these tables has to add
// them itself. The 3D lookup takes three coordinates, the other four take two.
void addMicrofacetLookupFunctions(std::vector<Sorvel::ExternalFunctionRef>& external_functions, const MaterialShaderTypes& t)
{
	const TypeRef f = t.float_type;
	external_functions.push_back(openCLDeclaration("microfacetLookup64A", Naming::Mangled, { f, f }, f));
	external_functions.push_back(openCLDeclaration("microfacetLookup64B", Naming::Mangled, { f, f }, f));
	external_functions.push_back(openCLDeclaration("microfacetLookup32", Naming::Mangled, { f, f }, f));
	external_functions.push_back(openCLDeclaration("microfacetLookup3D", Naming::Mangled, { f, f, f }, f));
	external_functions.push_back(openCLDeclaration("microfacetLookupSheen", Naming::Mangled, { f, f }, f));
}
