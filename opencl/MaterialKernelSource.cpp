#include "opencl/MaterialKernelSource.h"

#include "opencl/OpenCLExternalFunctions.h"
#include "render/materials/BlendMaterial.h"
#include "render/materials/Material.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/SorvelParamCode.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/Vec3f.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace
{

const char* const PLACEHOLDER = "MICRO_KERNEL_MATERIAL_INDEX";

// The program's sections are set apart by twelve line feeds.
const std::string SECTION_BREAK(12, '\n');

const char* const macro_features[] = { "_EMISSION", "_EDGE_TRANSMITTANCE", "_NEED_EMISSION_KERNEL", "_BSDF_HAS_NON_DELTA_COMPONENT", "_DO_RR",
	"_BUMP_OR_NORMAL_MAP_SUPPORT", "_DISPERSION_SUPPORT", "_INTERNAL_MEDIUM_SUPPORT", "_USES_OBJECT_SPACE_FUNCTIONS", "_IS_ARCH_GLASS" };

// The eight material functions and the argument types under which the kernels call them.
const struct { const char* name; const char* suffix; } material_functions[] = {
	{ "evaluateBSDF", "_EvaluateBSDFArgs__FullHitInfo__vec4__vec4__float____global_BasicMaterialData_" },
	{ "scatter", "_ScatterArgs__FullHitInfo__float__vec4__bool____global_array_uint__28___int____global_BasicMaterialData_" },
	{ "computeShadingNormal", "_FullHitInfo__vec4____global_BasicMaterialData_" },
	{ "evalTransmittance", "_FullHitInfo__float__vec4__float____global_BasicMaterialData_" },
	{ "getMaterialIDColour", "_FullHitInfo____global_BasicMaterialData_" },
	{ "getAlbedoRGB", "_FullHitInfo__vec4__vec4____global_BasicMaterialData_" },
	{ "getMaterialMaskIndex", "_FullHitInfo____global_BasicMaterialData_" },
	{ "evalEmission", "_FullHitInfo__float__vec4____global_BasicMaterialData_" },
};

const char* const kernel_names[] = { "materialScatterKernel", "evalMaterialTransmittanceKernel", "evalMaterialEmissionKernel" };

// A stored shader-language file as a source buffer under its own name. Stored files are the
// program's own code: only they may skip the bounds proofs.
Sorvel::SourceBufferRef storedBuffer(const std::string& name, const std::string& text)
{
	Sorvel::SourceBufferRef buffer = new Sorvel::SourceBuffer(name, text);
	buffer->shipped_with_program = true;
	return buffer;
}

} // namespace


std::vector<Sorvel::SourceBufferRef> standardLibrarySourceBuffers(const std::string& base_dir, const MaterialShaderTypes& types)
{
	return {
		storedBuffer("VSL_stdlib.txt", rewriteVSLStdLibForOpenCL(types, NameMangling::loadStoredShaderCode(base_dir, "VSL_stdlib.txt"))),
		storedBuffer("material.svl", NameMangling::loadStoredShaderCode(base_dir, "material.svl")),
		storedBuffer("VSL_stdlib_extra.txt", rewriteVSLStdLibForOpenCL(types, NameMangling::loadStoredShaderCode(base_dir, "VSL_stdlib_extra.txt"))),
	};
}


Sorvel::TypeRef matrixRowsTupleType(const MaterialShaderTypes& types)
{
	return new Sorvel::TupleType({ types.vec4_type, types.vec4_type, types.vec4_type });
}


std::string supportCodeDeclarations(const std::string& base_dir)
{
	return NameMangling::fixUpOpenCLFunctionNames(NameMangling::loadStoredShaderCode(base_dir, "sorvel_opencl_support_code_declarations.cl"));
}


std::string materialSpecialisationText(const MaterialSpecialisationInfo& info)
{
	std::string s;
	for(const auto& [name, param] : info.param_infos)
	{
		s += "|" + name;
		for(int32_t kind : param.kinds)
			s += StringUtils::toString(kind) + ",";
		s += "!";
		for(float x : param.scalar_constants)
			s += StringUtils::floatToString(x) + ",";
		s += "!";
		for(int32_t x : param.int_values)
			s += StringUtils::toString(x) + ",";
		s += "!";
		for(const std::array<float, 3>& c : param.colour_constants)
			s += Vec3f(c[0], c[1], c[2]).toString() + ",";
	}
	if(info.bump)
		s += "|bump";
	if(info.normal_mapping)
		s += "|normal_mapping";
	if(info.emission)
		s += "|emission";
	if(info.dispersion)
		s += "|dispersion";
	if(info.has_internal_medium)
		s += "|has_internal_medium";
	return s;
}


std::string materialKernelSourceKey(const Material& material, const MaterialSpecialisationInfo& info, bool specialise)
{
	return material.getSorvelCodeKey() + (specialise ? "_specialised_" + materialSpecialisationText(info) : std::string("_generic"));
}


std::string getMaterialKernelSource(MaterialKernelSourceCache& cache, const Material& material, Sorvel::VMArgs& vm_args,
	const std::string& base_dir, const NameMangling& name_mangler, const MaterialShaderTypes& types, const MaterialSpecialisationInfo& info,
	bool specialise)
{
	const std::string key = materialKernelSourceKey(material, info, specialise);
	const auto found = cache.find(key);
	if(found != cache.end())
		return found->second;
	const std::string source = buildMaterialKernelSource(material, vm_args, base_dir, name_mangler, types, info, specialise);
	cache.emplace(key, source);
	return source;
}


std::string materialKernelMacroBlock(const Material& m, const MaterialSpecialisationInfo& info, bool specialise)
{
	const uint32_t id = m.type_id;
	const bool values[] = {
		specialise ? info.emission : true,
		m.edge_transmittance,
		m.needsEmissionKernel(),
		!m.delta_bsdf_only,
		m.do_russian_roulette,
		specialise ? (info.bump || info.normal_mapping) : true,
		specialise ? info.dispersion : id == Material::SpecularType,
		specialise ? info.has_internal_medium
			: (id == Material::ArchGlassType || id == Material::BlendMaterialType || id == Material::CoatingType ||
				id == Material::DiffuseTransmitterType || id == Material::SpecularType || id == Material::TranslucentType),
		m.uses_object_space_functions,
		id == Material::ArchGlassType,
	};
	std::string block;
	for(size_t i = 0; i < std::size(macro_features); ++i)
		block += "#define " + NameMangling::mangledFunctionName(std::string("MAT_KERNEL_0") + macro_features[i]) + (values[i] ? " 1\n" : " 0\n");
	return block;
}


namespace
{

// Whether code calls the function of the given OpenCL name (a whole word followed by "(")
// without defining it (as the machine's own support code defines print).
bool callsUndefinedOpenCLFunction(const std::string& code, const std::string& name)
{
	bool called = false;
	for(size_t at = code.find(name + "("); at != std::string::npos; at = code.find(name + "(", at + 1))
	{
		if(at > 0 && (std::isalnum((unsigned char)code[at - 1]) || code[at - 1] == '_'))
			continue;
		// A definition: only its result type (and qualifiers) before the name on its line.
		const size_t line = code.rfind('\n', at);
		const std::string before = StringUtils::stripWhitespace(code.substr(line == std::string::npos ? 0 : line + 1,
			at - (line == std::string::npos ? 0 : line + 1)));
		const bool definition = !before.empty() && before.find_first_of("(),=;{}?:") == std::string::npos &&
			before != "return" && before.compare(0, 7, "return ") != 0;
		if(definition)
			return false;
		called = true;
	}
	return called;
}

} // namespace


std::string buildMaterialKernelSource(const Material& material, Sorvel::VMArgs& vm_args, const std::string& base_dir,
	const NameMangling& name_mangler, const MaterialShaderTypes& types, const MaterialSpecialisationInfo& info, bool specialise)
{
	if(material.type_id == Material::LensMaterialType)
		return std::string();

	SorvelEmitContext ctx;
	ctx.param_key_prefix = material.getSorvelCodeKey();
	ctx.data_dir = base_dir;
	ctx.name_mangler = &name_mangler;
	// The material code recomputes the shading normal (bump, normal map) unless the
	// specialisation shows that no material of the type has either.
	ctx.recompute_shading_normal = true;
	ctx.material_start_offset = 0;
	ctx.param_infos = &info.param_infos;
	ctx.specialise = specialise;
	ctx.emission = info.emission;
	ctx.bump = info.bump;
	ctx.normal_mapping = info.normal_mapping;
	ctx.dispersion = info.dispersion;
	ctx.has_internal_medium = info.has_internal_medium;
	const SorvelCodePieces material_code = material.emitSorvelCode(ctx, "0");

	const std::string declarations = supportCodeDeclarations(base_dir);

	vm_args.source_buffers = standardLibrarySourceBuffers(base_dir, types);
	// The record positions that the blend's code reads, defined once per program.
	vm_args.source_buffers.push_back(storedBuffer("material record offsets", name_mangler.mangleFunctionNames(BlendMaterial::gpuRecordOffsetConstants())));
	// The material's code may come from a scene's shader parameters: its buffers stay outside
	// code, whose array reads the machine proves or clamps.
	vm_args.source_buffers.insert(vm_args.source_buffers.end(), material_code.begin(), material_code.end());

	// The microfacet lookups the stored material code calls are support functions too; they
	// are declared to this machine only, so the caller's externals stay as they were made.
	Sorvel::VMArgs args = vm_args;
	addMicrofacetLookupFunctions(args.external_functions, types);

	Sorvel::OpenCLProgramText program;
	{
		const Sorvel::VirtualMachine vm(args);
		program = vm.buildOpenCLCode({ matrixRowsTupleType(types) });
	}
	// A call of a CPU-only function that constant folding did not take away has no GPU body:
	// refused here, naming the function, rather than in the device's compiler.
	for(const Sorvel::ExternalFunctionRef& f : args.external_functions)
		if(isCPUOnlyShaderFunction(f->sig.name) && callsUndefinedOpenCLFunction(program.code_text, Sorvel::makeOpenCLFunctionName(f->sig)))
			throw Sorvel::BaseException("Failed to find function '" + f->sig.toString() + "' in the GPU renderer's shader functions.");

	const std::string kernel_support = NameMangling::readStoredFile(FileUtils::join(base_dir, "data/MSMKS"));
	const std::string kernel_template = instantiateMaterialKernelTemplate(NameMangling::readStoredFile(FileUtils::join(base_dir, "data/MSMK")), 0);
	const std::string support_code =
		NameMangling::fixUpOpenCLFunctionNames(NameMangling::loadStoredShaderCode(base_dir, "sorvel_opencl_support_code.cl"));

	// The support code goes before the kernels, whose shared parts read its tables.
	return SECTION_BREAK + materialKernelMacroBlock(material, info, specialise) + SECTION_BREAK +
		SECTION_BREAK + program.type_defs_text + SECTION_BREAK + declarations + SECTION_BREAK + program.code_text + SECTION_BREAK +
		support_code + kernel_support + kernel_template;
}


std::string instantiateMaterialKernelTemplate(const std::string& template_text, int material_kernel_index)
{
	const std::string N = StringUtils::toString((int32_t)material_kernel_index);
	const std::string placeholder = std::string("_") + PLACEHOLDER;
	std::string s = template_text;
	for(const auto& f : material_functions)
		s = StringUtils::replaceAll(s, NameMangling::mangledFunctionName(f.name + placeholder + f.suffix),
			NameMangling::mangledFunctionName(f.name + ("_" + N)) + f.suffix);
	for(const char* kernel : kernel_names)
		s = StringUtils::replaceAll(s, NameMangling::mangledFunctionName(kernel + placeholder), NameMangling::mangledFunctionName(kernel + ("_" + N)));
	for(const char* feature : macro_features)
		s = StringUtils::replaceAll(s, NameMangling::mangledFunctionName(std::string("MAT_KERNEL_") + PLACEHOLDER + feature),
			NameMangling::mangledFunctionName("MAT_KERNEL_" + N + feature));
	return s;
}


std::string materialKernelName(const std::string& kernel)
{
	return NameMangling::mangledFunctionName(kernel + "_0");
}


std::string gpuShaderFailureText(const std::string& message)
{
	std::string text = message;
	std::string named;
	for(const std::string& name : cpuOnlyShaderFunctionNames())
	{
		// A user's function is named by its GPU form; the renderer's own (noise, voronoi, ...) keep
		// their plain names, which the build quotes with their parameter types.
		const std::string mangled = NameMangling::mangledFunctionName(name);
		const bool renamed = text.find(mangled) != std::string::npos;
		if(!renamed && text.find("'" + name + "(") == std::string::npos)
			continue;
		if(renamed)
			text = StringUtils::replaceAll(text, mangled, name);
		named += std::string(named.empty() ? "" : ", ") + name;
	}
	if(!named.empty())
		text += "\nThe GPU renderer has no " + named + ": that is a function of the CPU renderer's shaders only; render the scene on the CPU "
			"(gpu false) or write the shader without it.";
	return text;
}


namespace
{

bool isNameChar(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Where in the user's code the name at the failure stands: the first word whose GPU form
// (the mangled name, maybe with a type suffix) is that name. npos when none is.
size_t userPositionOf(const std::string& user_code, const std::string& gpu_name, size_t& length_out)
{
	for(size_t i = 0; i < user_code.size();)
	{
		if(!isNameChar(user_code[i]) || std::isdigit((unsigned char)user_code[i]))
		{
			// Past a number's digits and letters too (1e5f is no name).
			const bool number = std::isdigit((unsigned char)user_code[i]);
			++i;
			while(number && i < user_code.size() && isNameChar(user_code[i]))
				++i;
			continue;
		}
		size_t end = i;
		while(end < user_code.size() && isNameChar(user_code[end]))
			++end;
		const std::string word = user_code.substr(i, end - i);
		const std::string mangled = NameMangling::mangledFunctionName(word);
		if(gpu_name == word || gpu_name == mangled || gpu_name.rfind(mangled + "_", 0) == 0)
		{
			length_out = word.size();
			return i;
		}
		i = end;
	}
	return std::string::npos;
}

} // namespace


std::string gpuShaderFailureText(const Sorvel::BaseException& failure)
{
	const Sorvel::ExceptionWithPosition* positioned = dynamic_cast<const Sorvel::ExceptionWithPosition*>(&failure);
	if(positioned && positioned->location.buffer.nonNull() && !positioned->location.buffer->user_source.empty())
	{
		const Sorvel::SourceBuffer& generated = *positioned->location.buffer;
		const std::string& text = generated.source;
		size_t begin = std::min<size_t>(positioned->location.pos, text.size()), end = begin;
		while(begin > 0 && isNameChar(text[begin - 1]))
			--begin;
		while(end < text.size() && isNameChar(text[end]))
			++end;
		size_t length = 0;
		const size_t at = begin < end ? userPositionOf(generated.user_source, text.substr(begin, end - begin), length) : std::string::npos;
		if(at != std::string::npos)
		{
			// Named and counted as the CPU's build of the same shader quotes it.
			const Sorvel::SourceBufferRef user = new Sorvel::SourceBuffer("buffer", generated.user_source);
			return gpuShaderFailureText(failure.what() + Sorvel::errorContext(Sorvel::BufferPosition(user, at, length)));
		}
	}
	return gpuShaderFailureText(failure.messageWithPosition());
}
