/*
 * Compiles user-written shader code into material parameters for spectra, scalars, vectors,
 * displacement and volumes, and evaluates them at hits. Each constructor goes through
 * compileShaderParam, which builds a virtual machine and yields raw entry pointers; the eval
 * methods fill a ShaderEnv on the stack and call such a pointer through a cast that must match the
 * compiled signature. The compiled member keeps the machine, the textures and the source text
 * together, so it has to live as long as the entry pointers are used. For the GPU, the emit
 * methods rewrite the same source and add a wrapper function that calls it under a suffixed name.
 * The wrappers repeat the arithmetic of the CPU methods, so a change to one side needs the same
 * change on the other.
 */
#include "render/shading/ShaderMatParameters.h"

#include "render/shading/ShaderLimits.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/shading/ShaderEnv.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/shading/VSLExternalFunctions.h"
#include "render/geometry/DisplaceContext.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Geometry.h"
#include "render/spectral/MaterialDataWriter.h"
#include "render/spectral/MaterialShaderTypes.h"
#include "render/spectral/SorvelParamCode.h"
#include "render/spectral/Spectrum.h"
#include "render/spectral/WavelengthInfo.h"
#include "sorvel/BaseException.h"
#include "sorvel/NameMangling.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/ConPrint.h"
#include "core/Matrix4f.h"
#include "core/Quatf.h"
#include "core/SpectralVector.h"
#include "core/StringUtils.h"
#include "core/TransformPath.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>

using namespace Sorvel;

namespace
{

// Calling conventions of the compiled entries. A vec3 result is written through the first pointer,
// for which the callers supply four floats aligned to 16 bytes; a scalar is returned directly.
// Positions are passed as the address of a vector's x component.
typedef void (*Vec3Entry)(float* out, const float* pos, const ShaderEnv* env);
typedef float (*ScalarEntry)(const float* pos, const ShaderEnv* env);
typedef float (*SpectralEntry)(float wavelen, const float* pos, const ShaderEnv* env);

// Types are only ordered, so two of them count as the same when neither is less than the other.
bool resultTypesDiffer(const Type& a, const Type& b) { return a.lessThan(b) || b.lessThan(a); }

// An entry function to find: its signature, the result it must have, and what a missing one means.
struct EntrySpec
{
	FunctionSignature sig;
	TypeRef required;
	const char* required_name; // "real" or "vec3"
};

// Builds the machine for code and the given entries; entries_out gets each entry's pointer
// (null when missing). Language errors become E with the positioned message; a wrong result
// type becomes E with "<sig>  must return <type>.".
template <class E>
ShaderParamCompilation compileShaderParam(const std::string* shared_code, const std::string& code, const std::string& data_dir,
	const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text,
	const std::vector<EntrySpec>& entries, std::vector<void*>& entries_out, bool volume = false)
{
	// The textures are copied into the result and their gamma tables built on the copies, because
	// these are the samplers that the environment points at during evaluation.
	ShaderParamCompilation c;
	c.textures = textures;
	for(TextureSampler& t : c.textures)
		t.buildGammaTable();

	VMArgs args;
	setSceneShaderLimits(args);
	// VSL's real is single precision, and so are its unsuffixed literals.
	args.real_is_double = false;
	args.floating_point_literals_default_to_double = false;
	// The entry signatures end in an opaque type, but users may write eval without it. The
	// rewriter adds the argument to definitions and calls, so both styles match.
	args.function_rewriters.push_back(new AddEnvArgFunctionRewriter());
	addVSLExternalFunctions(args.external_functions, new OpaqueType());
	for(const EntrySpec& e : entries)
		args.entry_point_sigs.push_back(e.sig);
	try
	{
		addVSLStdLibSourceBuffers(args.source_buffers, data_dir);
		// Volumes use neither shared code nor shared parameters, and their combined code text
		// stays empty.
		if(!volume)
		{
			if(!shared_param_text.empty())
				args.source_buffers.push_back(new SourceBuffer("shared parameters", shared_param_text));
			if(shared_code)
				args.source_buffers.push_back(new SourceBuffer("shared source", *shared_code));
		}
		if(!param_text.empty())
			args.source_buffers.push_back(new SourceBuffer("parameters", param_text));
		args.source_buffers.push_back(new SourceBuffer("buffer", code));
		// The combined text follows the order of the source buffers, without the standard library.
		// It is the input of both the GPU rewriting and the code hash, so a changed parameter
		// value or shared function shows up in both.
		if(!volume)
			c.code = shared_param_text + "\n" + (shared_code ? *shared_code : std::string()) + "\n" + param_text + "\n" + code;
		// Kept apart from the combined text so that the GPU buffer can refer to just what the user
		// wrote for this parameter.
		c.own_code = code;

		c.vm = std::make_unique<VirtualMachine>(args);
	}
	catch(BaseException& e)
	{
		throw E(e.messageWithPosition());
	}

	// One slot is pushed for each entry, in the same order, so callers can index the result by the
	// position of their entry even when a function is missing.
	entries_out.clear();
	for(const EntrySpec& e : entries)
	{
		const FunctionDefinitionRef def = c.vm->findMatchingFunction(e.sig);
		// A missing function is no error here, because a spectrum accepts either of two entries.
		// The constructors decide whether a null pointer is acceptable.
		if(def.isNull())
		{
			entries_out.push_back(nullptr);
			continue;
		}
		// Functions are looked up by name and argument types only, so a wrong result type would
		// get this far. It has to be refused before the pointer is cast: calling a function that
		// returns a float as one that writes a vec3 would be undefined.
		if(resultTypesDiffer(*def->returnType(), *e.required))
			throw E(def->sig.toString() + "  must return " + e.required_name + ".");
		try
		{
			entries_out.push_back(c.vm->getNativeFunctionPointer(e.sig));
		}
		catch(BaseException& ex)
		{
			throw E(ex.messageWithPosition());
		}
	}
	return c;
}

std::vector<EntrySpec> vec3Entry(const TypeRef& env)
{
	const TypeRef vec3 = makeVec3Type();
	return { { FunctionSignature("eval", { vec3, env }), vec3, "vec3" } };
}

std::vector<EntrySpec> scalarEntry(const TypeRef& env)
{
	return { { FunctionSignature("eval", { makeVec3Type(), env }), new Float(), "real" } };
}

// Two answers in one call: the return value says whether object-space data is used at all, while
// uses_normal_os is set only for normalOS. A shader that calls just posOS gives true and false,
// and so avoids the cost of computing the normal.
bool objectSpaceUsed(const VirtualMachine& vm, bool& uses_normal_os)
{
	uses_normal_os = vm.isFunctionCalled("normalOS");
	return uses_normal_os || vm.isFunctionCalled("posOS");
}

void hashCode(const std::string& code, XXH64_state_t* hash_state)
{
	if(!code.empty())
		XXH64_update(hash_state, code.data(), code.size());
}

int32_t appendTextures(MaterialDataWriter& writer, const std::vector<TextureSampler>& textures)
{
	// The index is taken before anything is added. With 5 textures already in the writer and 2 to
	// add, the result is 5 and the new ones sit at 5 and 6. With no textures it is simply the
	// current size.
	const int32_t first = (int32_t)writer.textures.size();
	for(const TextureSampler& t : textures)
		writer.textures.push_back(t);
	return first;
}

} // namespace

// Gives the shading normal in object space with length 1, for a normal that is not zero. It works
// from the registered queries, so it needs no current world; with no queries or no path, object
// space is taken to equal world space.
Vec4f objectSpaceNormal(const FullHitInfo& hit)
{
	const ShaderHitObjectQueries* queries = getShaderHitObjectQueries();
	const TransformPath* path = queries ? queries->getTransformPath(hit) : nullptr;
	const Vec4f& N = hit.shading_normal;
	Vec4f n;
	if(!path)
		n = Vec4f(N.x, N.y, N.z, 0.f);
	else if(path->isStatic)
	{
		// Rows of the object-to-world matrix: the transpose carries world normals of rigid
		// and scaled objects into object space up to length.
		const Matrix4f& m = path->objectToWorld;
		// Combines the elements of one row of m with N. For a matrix that doubles all lengths, N =
		// (0, 0, 1) gives (0, 0, 2), which the final normalisation brings back to (0, 0, 1).
		const auto row = [&](int r) { return m.elem(r, 0) * N.x + m.elem(r, 1) * N.y + m.elem(r, 2) * N.z; };
		n = Vec4f(row(0), row(1), row(2), 0.f);
	}
	else
	{
		Quatf q;
		Vec4f translation;
		Matrix4f M;
		// A moving object has no single matrix, so its pose is taken at the time of this hit: a
		// rotation, a translation and the matrix M.
		path->interpolate(hit.time, q, translation, M);
		// The conjugate of a unit quaternion is its inverse, so this undoes the object's rotation
		// before M is applied. The translation is not used, as a direction does not move.
		const Vec4f v = q.conjugate().rotateVector(N);
		const auto row = [&](int r) { return M.elem(r, 0) * v.x + M.elem(r, 1) * v.y + M.elem(r, 2) * v.z + M.elem(r, 3) * v.w; };
		n = Vec4f(row(0), row(1), row(2), row(3));
	}
	return n * (1.f / std::sqrt(dot(n, n)));
}

DisplaceEvalContext displaceContextAtHit(const FullHitInfo& hit, const DisplaceMatParameter& param)
{
	DisplaceEvalContext context;
	context.hitinfo = &hit.hitinfo;
	context.uvcoord_evaluator = hit.geometry;
	context.N_ws = hit.shading_normal;
	// The object-space normal costs a path lookup and perhaps an interpolation, so it is computed
	// only when the shader asks for object-space data.
	context.N_os = param.uses_object_space_functions ? objectSpaceNormal(hit) : Vec4f(0.f);
	context.mean_curvature = 0.f;
	if(param.uses_mean_curvature)
	{
		const ShaderHitObjectQueries* queries = getShaderHitObjectQueries();
		// The registered queries come first because they know the object's class. Without them the
		// geometry's own curvature is used, and without a geometry 0.
		context.mean_curvature = queries ? queries->getMeanCurvature(hit) : (hit.geometry ? hit.geometry->getCurvature(hit.hitinfo) : 0.f);
	}
	context.time = 0.f;
	return context;
}

namespace
{

// The environment at a surface hit.
void fillHitEnv(ShaderEnv& env, const FullHitInfo& hit, const std::vector<TextureSampler>& textures, bool uses_normal_os)
{
	// When normalOS is not called, normal_os keeps its zero default, which nothing in the shader
	// reads.
	if(uses_normal_os)
		env.normal_os = objectSpaceNormal(hit);
	env.normal_ws = hit.shading_normal;
	// The environment only borrows: the textures, the hit and its geometry must stay alive until
	// the compiled function returns. The size goes along so that a texture index can be checked
	// against it.
	env.textures = textures.data();
	env.num_textures = (unsigned int)textures.size();
	env.hit_info = &hit.hitinfo;
	env.uv_evaluator = hit.geometry;
	env.full_hit = &hit;
}

// The user's eval takes a vec3, so the wrappers drop the fourth component of the hit position.
const char* const POS_EXPR = "vec3(hitinfo.hitpos.x, hitinfo.hitpos.y, hitinfo.hitpos.z)";

// The two GPU buffers: the user code in GPU form, and the wrapper behind its header line.
SorvelCodePieces emitShaderParamCode(const SorvelParamEmitContext& ctx, const ShaderParamCompilation& compiled, const std::string& class_name,
	const std::string& name, const std::string& suffix, const std::string& wrapper)
{
	// The suffix that ties the two buffers together: the user's eval becomes eval_ followed by S,
	// and the wrapper text calls it by that name. The callers build S from name and suffix in the
	// same way.
	const std::string S = name + "_" + suffix;
	const MaterialShaderTypes types;
	const std::string combined = combineVSLShaderCode(types, compiled.code, S);
	// The mangler, when there is one, has to run over both the user code and the wrapper, or the
	// wrapper's calls would no longer find their functions.
	const auto renamed = [&](const std::string& text) { return ctx.name_mangler ? ctx.name_mangler->mangleFunctionNames(text) : text; };
	SourceBufferRef user = new SourceBuffer(class_name + " user shader code", renamed(combined));
	user->user_source = compiled.own_code;
	return {
		user,
		new SourceBuffer(class_name + " JITing code", "#################### " + class_name + " ####################\n" + renamed(wrapper)),
	};
}

} // namespace


ShaderParamCompilation::~ShaderParamCompilation() {}


// ---------------------------------------------------------------- spectrum

ShaderSpectrumMatParameter::ShaderSpectrumMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
	const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text)
:	SpectrumMatParameter(ShaderKind), rgb_entry(nullptr), spectral_entry(nullptr), uses_normal_os(false)
{
	const TypeRef env = new OpaqueType();
	const TypeRef vec3 = makeVec3Type();
	// The order fixes the slots read below: 0 is the version called per wavelength, 1 the one that
	// returns a colour.
	const std::vector<EntrySpec> entries = {
		{ FunctionSignature("eval", { new Float(), vec3, env }), new Float(), "real" },
		{ FunctionSignature("eval", { vec3, env }), vec3, "vec3" },
	};
	std::vector<void*> ptrs;
	compiled = compileShaderParam<SpectrumMatParameterExcep>(shared_code, code, data_dir, textures, shared_param_text, param_text, entries, ptrs);
	spectral_entry = ptrs[0];
	rgb_entry = ptrs[1];
	// One of the two is enough. If the user defines both, eval and emitSorvelCode use the colour
	// version and ignore the other.
	if(!spectral_entry && !rgb_entry)
		throw SpectrumMatParameterExcep("Couldn't find function " + entries[0].sig.toString() + " or " + entries[1].sig.toString());
	// Tells whether the result depends on the directions, through either of the two cosine
	// functions.
	uses_min_max_cos_theta = compiled.vm->isFunctionCalled("minCosTheta") || compiled.vm->isFunctionCalled("maxCosTheta");
	uses_object_space_functions = objectSpaceUsed(*compiled.vm, uses_normal_os);
}

ShaderSpectrumMatParameter::~ShaderSpectrumMatParameter() {}

void ShaderSpectrumMatParameter::eval(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b, const WavelengthInfo& wl, SpectralVector& out) const
{
	ShaderEnv env;
	fillHitEnv(env, hit, compiled.textures, uses_normal_os);
	env.dir_a = &dir_a;
	env.dir_b = &dir_b;
	// A colour shader runs once and its result is spread over the wavelengths of wl. A spectral
	// shader runs eight times, once for each wavelength, with the same position and environment.
	if(rgb_entry)
	{
		alignas(16) float c[4];
		reinterpret_cast<Vec3Entry>(rgb_entry)(c, &hit.hitpos.x, &env);
		rgbToSpectral(Colour3f(c[0], c[1], c[2]), wl, out); // not clamped
	}
	else
	{
		for(int j = 0; j < 8; ++j)
			out[j] = reinterpret_cast<SpectralEntry>(spectral_entry)(wl.wavelengths[j], &hit.hitpos.x, &env);
	}
}

Colour4f ShaderSpectrumMatParameter::evalRGB(const FullHitInfo& hit, const Vec4f& dir_a, const Vec4f& dir_b) const
{
	// A shader that works per wavelength has no colour to give, so the result is black. The GPU
	// wrapper returns vec4(0.f) in the same case.
	if(!rgb_entry)
		return Colour4f(0.f);
	ShaderEnv env;
	fillHitEnv(env, hit, compiled.textures, uses_normal_os);
	env.dir_a = &dir_a;
	env.dir_b = &dir_b;
	alignas(16) float c[4];
	reinterpret_cast<Vec3Entry>(rgb_entry)(c, &hit.hitpos.x, &env);
	return Colour4f(c[0], c[1], c[2], c[3]);
}

Colour4f ShaderSpectrumMatParameter::getConstantRGB() const { return Colour4f(0.f); }

// Must not be called: the value depends on the hit, so no single luminance exists. There is no
// return statement, which relies on fatalError not coming back.
float ShaderSpectrumMatParameter::luminance() const { fatalError("ShaderSpectrumMatParameter::luminance()"); }

BasicSpectrumParamData ShaderSpectrumMatParameter::getBasicMaterialData(MaterialDataWriter& writer) const
{
	const int32_t count = (int32_t)compiled.textures.size();
	// The first two values locate this parameter's textures in the writer's list, as start index
	// and count. The remaining fields are zero, since the value comes from the shader.
	return { appendTextures(writer, compiled.textures), count, 0.f, 0.f, 0.f };
}

SorvelCodePieces ShaderSpectrumMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	// S and PM hold the same text: S completes the name of the user's function and PM the names of
	// the wrappers.
	const std::string S = name + "_" + suffix, PM = name + "_" + suffix;
	std::string w;
	// The choice has to match the one in eval(), because only the version that exists in the user
	// code can be called from the wrapper.
	if(rgb_entry)
	{
		w = "def evalSpectrumMatParam_" + PM + "(FullHitInfo hitinfo, vec4 invec, vec4 outvec, float wavelen_sample, __global BasicMaterialData basic_data, int basic_data_offset) SpectralVector : "
			"let rgb_col = eval_" + S + "(" + POS_EXPR + ", hitinfo, basic_data, basic_data_offset, invec, outvec) in spectralReflectanceForSorvel(Colour3(rgb_col), wavelen_sample)\n"
			"def evalRGBSpectrumMatParam_" + PM + "(FullHitInfo hitinfo, vec4 invec, vec4 outvec, __global BasicMaterialData basic_data, int basic_data_offset) vec4 : "
			"let rgb_col = eval_" + S + "(" + POS_EXPR + ", hitinfo, basic_data, basic_data_offset, invec, outvec) in vec4(rgb_col.v)\n";
	}
	else
	{
		// Builds eight calls separated by commas, the first without a leading one:
		// eval_S(getWavelength(0, ...), ...), eval_S(getWavelength(1, ...), ...) and so on. They
		// become the lanes of one vector literal, like the loop over j in eval().
		std::string lanes;
		for(int i = 0; i < 8; ++i)
			lanes += std::string(i ? ", " : "") + "eval_" + S + "(getWavelength(" + std::to_string(i) + ", wavelen_sample), " + POS_EXPR +
				", hitinfo, basic_data, basic_data_offset, invec, outvec)";
		w = "def evalSpectrumMatParam_" + PM + "(FullHitInfo hitinfo, vec4 invec, vec4 outvec, float wavelen_sample, __global BasicMaterialData basic_data, int basic_data_offset) SpectralVector : "
			"SpectralVector([" + lanes + "]v)\n"
			"def evalRGBSpectrumMatParam_" + PM + "(FullHitInfo hitinfo, vec4 invec, vec4 outvec, __global BasicMaterialData basic_data, int basic_data_offset) vec4 : vec4(0.f)\n";
	}
	return emitShaderParamCode(ctx, compiled, "ShaderSpectrumMatParameter", name, suffix, w);
}

// The hash covers shared source, parameter text and own code. An empty text adds nothing to the
// state.
void ShaderSpectrumMatParameter::addToCodeHash(XXH64_state_t* hash_state) const { hashCode(compiled.code, hash_state); }


// ---------------------------------------------------------------- scalar

ShaderScalarMatParameter::ShaderScalarMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
	const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text)
:	ScalarMatParameter(ShaderKind), entry(nullptr), uses_normal_os(false)
{
	const std::vector<EntrySpec> entries = scalarEntry(new OpaqueType());
	std::vector<void*> ptrs;
	compiled = compileShaderParam<SpectrumMatParameterExcep>(shared_code, code, data_dir, textures, shared_param_text, param_text, entries, ptrs);
	// Unlike a spectrum, a scalar has only one acceptable entry, so a missing one is an error at
	// once.
	if(!ptrs[0])
		throw SpectrumMatParameterExcep("Failed to find function '" + entries[0].sig.toString() + "'");
	entry = ptrs[0];
	uses_object_space_functions = objectSpaceUsed(*compiled.vm, uses_normal_os);
}

ShaderScalarMatParameter::~ShaderScalarMatParameter() {}

float ShaderScalarMatParameter::eval(const FullHitInfo& hit) const
{
	ShaderEnv env;
	fillHitEnv(env, hit, compiled.textures, uses_normal_os); // no directions: min/maxCosTheta give 0
	return reinterpret_cast<ScalarEntry>(entry)(&hit.hitpos.x, &env);
}

BasicScalarParamData ShaderScalarMatParameter::getBasicMaterialData(MaterialDataWriter& writer) const
{
	const int32_t count = (int32_t)compiled.textures.size();
	return { appendTextures(writer, compiled.textures), count, 0, 0.f };
}

SorvelCodePieces ShaderScalarMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	const std::string S = name + "_" + suffix;
	// A scalar has no directions to pass on, so two zero vectors fill the slots that the rewritten
	// eval expects after the material data.
	const std::string w = "def evalScalarMatParam_" + S + "(FullHitInfo hitinfo, __global BasicMaterialData basic_data, int basic_data_offset) float : "
		"eval_" + S + "(" + POS_EXPR + ", hitinfo, basic_data, basic_data_offset, vec4(0.0), vec4(0.0))\n";
	return emitShaderParamCode(ctx, compiled, "ShaderScalarMatParameter", name, suffix, w);
}

void ShaderScalarMatParameter::addToCodeHash(XXH64_state_t* hash_state) const { hashCode(compiled.code, hash_state); }


// Maps an exponent to the sixth root of 2 / (e + 2). An exponent of 0 gives 1, and 126 gives (2 /
// 128)^(1/6) = 0.5, so larger exponents give smaller results. Negative exponents are raised to 0,
// which keeps the base between 0 and 1.
float ShaderExponentScalarMatParameter::eval(const FullHitInfo& hit) const
{
	const float e = ShaderScalarMatParameter::eval(hit);
	return std::pow(2.f / (std::max(e, 0.f) + 2.f), 0.16666667f);
}

SorvelCodePieces ShaderExponentScalarMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	const std::string S = name + "_" + suffix;
	// Repeats the formula of eval() in shader code, including the clamp of negative exponents and
	// the same rounded power, so that CPU and GPU agree.
	const std::string w = "def evalScalarMatParam_" + S + "(FullHitInfo hitinfo, __global BasicMaterialData basic_data, int basic_data_offset) float : "
		"let e = eval_" + S + "(" + POS_EXPR + ", hitinfo, basic_data, basic_data_offset, vec4(0.0), vec4(0.0)) in "
		"pow(2.0 / ((if e > 0.0 then e else 0.0) + 2.0), 0.16666667)\n";
	return emitShaderParamCode(ctx, compiled, "ShaderScalarMatParameter", name, suffix, w);
}


// ---------------------------------------------------------------- vec3

ShaderVec3MatParameter::ShaderVec3MatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
	const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text)
:	Vec3MatParameter(ShaderKind), entry(nullptr)
{
	const std::vector<EntrySpec> entries = vec3Entry(new OpaqueType());
	std::vector<void*> ptrs;
	compiled = compileShaderParam<Veltra::Exception>(shared_code, code, data_dir, textures, shared_param_text, param_text, entries, ptrs);
	if(!ptrs[0])
		throw Veltra::Exception("Couldn't find function " + entries[0].sig.toString() + ".");
	entry = ptrs[0];
	// Needed only as an output argument: eval() passes on the normal it is given whether or not
	// the shader reads it, so nothing is kept.
	bool uses_normal_os;
	uses_object_space_functions = objectSpaceUsed(*compiled.vm, uses_normal_os);
}

ShaderVec3MatParameter::~ShaderVec3MatParameter() {}

Vec4f ShaderVec3MatParameter::eval(const HitInfo& hitinfo, const UVCoordEvaluator& evaluator, const Vec4f& pos,
	const Vec4f& /*dir_a*/, const Vec4f& /*dir_b*/, const Vec4f& normal) const
{
	// No hit record and no directions: minCosTheta and maxCosTheta give 0, meanCurvature 0.
	ShaderEnv env;
	// The caller's normal is taken as the object-space one, while the world-space normal is a
	// fixed vector along z.
	env.normal_os = normal;
	env.normal_ws = Vec4f(0, 0, 1, 1);
	env.textures = compiled.textures.data();
	env.num_textures = (unsigned int)compiled.textures.size();
	env.hit_info = &hitinfo;
	env.uv_evaluator = &evaluator;
	alignas(16) float r[4];
	reinterpret_cast<Vec3Entry>(entry)(r, &pos.x, &env);
	// Only three components belong to the result; the fourth is set to 0 so that it can be used as
	// a direction.
	return Vec4f(r[0], r[1], r[2], 0.f);
}

void ShaderVec3MatParameter::addToCodeHash(XXH64_state_t* hash_state) const { hashCode(compiled.code, hash_state); }

BasicSpectrumParamData ShaderVec3MatParameter::getBasicMaterialData(MaterialDataWriter& writer) const
{
	const int32_t count = (int32_t)compiled.textures.size();
	return { appendTextures(writer, compiled.textures), count, 0.f, 0.f, 0.f };
}

SorvelCodePieces ShaderVec3MatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	const std::string S = name + "_" + suffix;
	const std::string w = "def evalVec3MatParam_" + S + "(FullHitInfo hitinfo, __global BasicMaterialData basic_data, int basic_data_offset) vec3 : "
		"let val = eval_" + S + "(" + POS_EXPR + ", hitinfo, basic_data, basic_data_offset, vec4(0.0), vec4(0.0)) in val\n";
	return emitShaderParamCode(ctx, compiled, "ShaderVec3MatParameter", name, suffix, w);
}


// ---------------------------------------------------------------- displacement

namespace
{

// A displacement shader gets no position argument. It learns where it is from the environment,
// through the hit record and the coordinate evaluator.
typedef float (*DisplaceEntry)(const ShaderEnv* env);

// The step for the derivatives in sub-element coordinates. The CPU code and the emitted GPU code
// both take it from here, so they stay in line.
const float SHADER_DISP_DELTA = 5e-4f;

} // namespace

ShaderDisplaceMatParameter::ShaderDisplaceMatParameter(const std::string* shared_code, const std::string& code, const std::string& data_dir,
	const std::vector<TextureSampler>& textures, const std::string& shared_param_text, const std::string& param_text)
:	DisplaceMatParameter(ShaderKind), entry(nullptr)
{
	const std::vector<EntrySpec> entries = { { FunctionSignature("eval", { new OpaqueType() }), new Float(), "real" } };
	std::vector<void*> ptrs;
	compiled = compileShaderParam<DisplaceMatParameterExcep>(shared_code, code, data_dir, textures, shared_param_text, param_text, entries, ptrs);
	if(!ptrs[0])
		throw DisplaceMatParameterExcep("Failed to find function '" + entries[0].sig.toString() + "'");
	entry = ptrs[0];
	// displaceContextAtHit reads this flag and works out the curvature only when it is set.
	uses_mean_curvature = compiled.vm->isFunctionCalled("meanCurvature");
	bool uses_normal_os;
	uses_object_space_functions = objectSpaceUsed(*compiled.vm, uses_normal_os);
}

ShaderDisplaceMatParameter::~ShaderDisplaceMatParameter() {}

namespace
{

// Leaves full_hit and the directions null, as a displacement is evaluated without a full hit
// record. The curvature therefore travels as a fallback number in the environment.
void fillDisplaceEnv(ShaderEnv& env, const DisplaceEvalContext& ctx, const std::vector<TextureSampler>& textures)
{
	env.normal_os = ctx.N_os;
	env.normal_ws = ctx.N_ws;
	env.textures = textures.data();
	env.num_textures = (unsigned int)textures.size();
	env.hit_info = ctx.hitinfo;
	env.uv_evaluator = ctx.uvcoord_evaluator;
	env.mean_curvature_fallback = ctx.mean_curvature;
	env.time = ctx.time;
}

} // namespace

float ShaderDisplaceMatParameter::eval(const DisplaceEvalContext& context) const
{
	ShaderEnv env;
	fillDisplaceEnv(env, context, compiled.textures);
	return reinterpret_cast<DisplaceEntry>(entry)(&env);
}

// Estimates the slopes with forward differences: one evaluation at the point and one a small step
// along each coordinate. If f0 is 0.1 and f1 is 0.101, d_dalpha is about 0.001 * 2000 = 2. The
// context must carry a hit record, which is copied.
void ShaderDisplaceMatParameter::evalPartialDerivs(const DisplaceEvalContext& context, float& d_dalpha, float& d_dbeta) const
{
	HitInfo h = *context.hitinfo;
	ShaderEnv env;
	fillDisplaceEnv(env, context, compiled.textures);
	// Has to follow fillDisplaceEnv, which sets the pointer to the caller's record. Pointing at
	// the local copy lets the coordinates be shifted between calls without touching the caller's
	// data.
	env.hit_info = &h;
	// Replaces the time from the context, so the slopes are those at time 0 whatever the context
	// holds.
	env.time = 0.f;
	const DisplaceEntry f = reinterpret_cast<DisplaceEntry>(entry);
	const float alpha = h.sub_elem_coords[0], beta = h.sub_elem_coords[1];
	const float f0 = f(&env);
	h.sub_elem_coords[0] = alpha + SHADER_DISP_DELTA;
	const float f1 = f(&env);
	// Alpha goes back to its start before beta is shifted; otherwise f2 would mix the change along
	// both directions.
	h.sub_elem_coords[0] = alpha;
	h.sub_elem_coords[1] = beta + SHADER_DISP_DELTA;
	const float f2 = f(&env);
	const float K = 1.f / SHADER_DISP_DELTA; // 1999.9999 in single precision
	d_dalpha = (f1 - f0) * K;
	d_dbeta = (f2 - f0) * K;
}

// Tells whether the displacement strays from plain interpolation of its corner values somewhere on
// a grid over the polygon. It stops at the first sample that is off by the threshold or more. For
// each sample it writes the position and texture coordinates into ctx.evaluator and then calls
// eval_sample, which takes no arguments and so must read them from that same evaluator.
bool displacementDeviatesOverPolygon(const PolygonDisplaceContext& ctx, const std::function<float()>& eval_sample)
{
	const bool triangle = ctx.num_verts == 3;
	// A triangle needs N >= 1; a quad N >= 1 as well (N = 0 would sample at step 1/0).
	if(ctx.N <= 0)
		return false;

	DisplaceUVCoordEvaluator& ev = *ctx.evaluator;
	// One entry per UV set is needed before sampling starts, because the lambda below assigns by
	// index.
	ev.texcoords.resize(ctx.num_uv_sets);
	const int nv = triangle ? 3 : 4;

	const auto deviates = [&](const float* w)
	{
		float expected = 0;
		Vec4f pos(0.f);
		for(int k = 0; k < nv; ++k)
		{
			// Corner displacements and positions are blended with the same weights. Corner values
			// of 0, 0 and 3 at weights of 0.5, 0.25 and 0.25 give an expected 0.75.
			expected += w[k] * ctx.vert_displacements[k];
			pos = pos + ctx.vert_pos_os[k] * w[k];
		}
		for(unsigned int set = 0; set < ctx.num_uv_sets; ++set)
		{
			Vec2f uv(0, 0);
			for(int k = 0; k < nv; ++k)
			{
				const Vec2f t = ctx.vertexTexCoords(set, k);
				uv = Vec2f(uv.x + w[k] * t.x, uv.y + w[k] * t.y);
			}
			ev.texcoords[set] = uv;
		}
		// Position and coordinates must both be in place before eval_sample runs, or the shader
		// would be evaluated at the previous sample.
		ev.pos_os = pos;
		// A difference equal to the threshold counts as a deviation, so with a threshold of 0 even
		// a perfectly flat displacement returns true at its first sample.
		return std::fabs(expected - eval_sample()) >= ctx.error_threshold;
	};

	const float step = 1.f / (float)ctx.N;
	if(triangle)
	{
		// With N = 2 the weights (c, a, b) visited are (1, 0, 0), (0.5, 0, 0.5) and (0.5, 0.5, 0).
		// With N = 1 only the first corner is tested.
		for(int i = 0; i < ctx.N; ++i)
		{
			const float a = (float)i * step;
			for(int j = 0; j < ctx.N - i; ++j)
			{
				const float b = (float)j * step;
				// The loop bound already keeps i + j below N, which makes c positive in exact
				// arithmetic; the test below also drops samples where rounding leaves c at 0 or
				// less.
				const float c = (1.f - a) - b;
				if(!(c > 0))
					continue; // the edge between the second and third vertex is not sampled
				const float w[4] = { c, a, b, 0 };
				if(deviates(w))
					return true;
			}
		}
	}
	else
	{
		// Both loops include their end, so a quad gets (N + 1) * (N + 1) samples, edges and
		// corners among them: 9 for N = 2.
		for(int i = 0; i <= ctx.N; ++i)
		{
			const float s = (float)i * step;
			for(int j = 0; j <= ctx.N; ++j)
			{
				const float t = (float)j * step;
				// Bilinear weights that add up to 1. The corners are taken in order around the
				// quad: (s, t) = (1, 0) is vertex 1, (1, 1) vertex 2 and (0, 1) vertex 3.
				const float w[4] = { (1 - s) * (1 - t), s * (1 - t), s * t, (1 - s) * t };
				if(deviates(w))
					return true;
			}
		}
	}
	return false;
}

bool ShaderDisplaceMatParameter::variesOverPolygon(const PolygonDisplaceContext& ctx) const
{
	// There is no hit while a polygon is being tested, so this record only fills the pointer. The
	// location comes from ctx.evaluator, which is refilled for each sample.
	const HitInfo no_hit(4294967295u, -666.f, -666.f);
	ShaderEnv env;
	env.normal_ws = Vec4f(0, 0, 1, 1);
	env.textures = compiled.textures.data();
	env.num_textures = (unsigned int)compiled.textures.size();
	env.hit_info = &no_hit;
	env.uv_evaluator = ctx.evaluator;
	const DisplaceEntry f = reinterpret_cast<DisplaceEntry>(entry);
	// The same environment serves every sample: only the contents of the evaluator change between
	// calls, not the pointer to it.
	return displacementDeviatesOverPolygon(ctx, [&]() { return f(&env); });
}

BasicScalarParamData ShaderDisplaceMatParameter::getBasicMaterialData(MaterialDataWriter& writer) const
{
	const int32_t count = (int32_t)compiled.textures.size();
	return { appendTextures(writer, compiled.textures), count, 0, 0.f };
}

SorvelCodePieces ShaderDisplaceMatParameter::emitSorvelCode(const SorvelParamEmitContext& ctx, const std::string& name, const std::string& suffix) const
{
	const std::string S = name + "_" + suffix;
	const std::string eval_name = "evalDisplaceMatParam_" + S;
	// Writes out a copy of the hit record h in which the position, the first UV pair and the
	// sub-element coordinates are replaced and all else is carried over. The arguments are
	// positional, so their order must follow the fields of the GPU's FullHitInfo.
	const auto tempHit = [&](const std::string& hitpos, const std::string& uv0, const std::string& offset)
	{
		return "FullHitInfo(h.geometric_normal, h.shading_normal, h.pre_bump_shading_normal, h.pre_bump_Ns_os_unnormed, " + hitpos +
			", h.dp_dalpha, h.dp_dbeta, " + uv0 + ", h.uv_1, h.duv_dalphabeta_0, HitInfo(h.hitinfo.sub_elem_coords + " + offset +
			", h.hitinfo.sub_elem_index), h.texture_descriptors, h.texture_data, h.kernel_consts, h.to_ob_T_matrix, h.to_ws_T_matrix, "
			"h.external_medium_IOR, h.bump_scale, h.object_id)";
	};
	// The second function mirrors evalPartialDerivs. On the CPU shifting the sub-element
	// coordinates is enough, because the evaluator derives the rest; here the hit position and
	// uv_0 are stored values and must be moved along by hand, using their derivatives. The
	// position is in world space, so dp_dalpha and dp_dbeta first go through the rows of the
	// object-to-world matrix.
	const std::string w =
		"def " + eval_name + "(FullHitInfo hitinfo, __global BasicMaterialData basic_data, int basic_data_offset) float : "
		"eval_" + S + "(hitinfo, basic_data, basic_data_offset, vec4(0.0), vec4(0.0))\n"
		"def getPartialDerivs_" + S + "(FullHitInfo h, __global BasicMaterialData basic_data, int basic_data_offset) vec2 :\n"
		"let\n"
		"	SHADER_DISP_DELTA = " + StringUtils::floatLiteralString(SHADER_DISP_DELTA) + "\n"
		"	f_ab = " + eval_name + "(h, basic_data, basic_data_offset)\n"
		"	uv_0_1 = h.uv_0 + vec2(h.duv_dalphabeta_0.v[0], h.duv_dalphabeta_0.v[2]) * SHADER_DISP_DELTA\n"
		"	uv_0_2 = h.uv_0 + vec2(h.duv_dalphabeta_0.v[1], h.duv_dalphabeta_0.v[3]) * SHADER_DISP_DELTA\n"
		"	ob_to_world_row0, ob_to_world_row1, ob_to_world_row2 = getObToWorldMatrixRows(h)\n"
		"	dp_dalpha_ws = vec4(dot(ob_to_world_row0, h.dp_dalpha), dot(ob_to_world_row1, h.dp_dalpha), dot(ob_to_world_row2, h.dp_dalpha), 0.0)\n"
		"	dp_dbeta_ws = vec4(dot(ob_to_world_row0, h.dp_dbeta), dot(ob_to_world_row1, h.dp_dbeta), dot(ob_to_world_row2, h.dp_dbeta), 0.0)\n"
		"	hitpos1 = h.hitpos + dp_dalpha_ws * SHADER_DISP_DELTA\n"
		"	hitpos2 = h.hitpos + dp_dbeta_ws * SHADER_DISP_DELTA\n"
		"	temphitinfo1 = " + tempHit("hitpos1", "uv_0_1", "vec2(SHADER_DISP_DELTA, 0.0)") + "\n"
		"	f_a_da_b = " + eval_name + "(temphitinfo1, basic_data, basic_data_offset)\n"
		"	temphitinfo2 = " + tempHit("hitpos2", "uv_0_2", "vec2(0.0, SHADER_DISP_DELTA)") + "\n"
		"	f_a_b_db = " + eval_name + "(temphitinfo2, basic_data, basic_data_offset)\n"
		"	df_da = (f_a_da_b - f_ab) * (1.0 / SHADER_DISP_DELTA)\n"
		"	df_db = (f_a_b_db - f_ab) * (1.0 / SHADER_DISP_DELTA)\n"
		"in\n"
		"	vec2(df_da, df_db)\n";
	return emitShaderParamCode(ctx, compiled, "ShaderDisplaceMatParameter", name, suffix, w);
}

void ShaderDisplaceMatParameter::addToCodeHash(XXH64_state_t* hash_state) const { hashCode(compiled.code, hash_state); }


// ---------------------------------------------------------------- volume

ShaderVolumeParameter::ShaderVolumeParameter(const std::string& code, const std::string& data_dir, bool wavelength_dependent_,
	const std::vector<TextureSampler>& textures, const std::string& param_text)
:	entry(nullptr), wavelength_dependent(wavelength_dependent_)
{
	const std::vector<EntrySpec> entries = vec3Entry(new OpaqueType());
	std::vector<void*> ptrs;
	// The null shared code and the empty shared parameter text match the volume flag, so only the
	// volume's own parameters and code join the standard library.
	compiled = compileShaderParam<Veltra::Exception>(nullptr, code, data_dir, textures, "", param_text, entries, ptrs, /*volume=*/true);
	if(!ptrs[0])
		throw Veltra::Exception("Failed to find function '" + entries[0].sig.toString() + "'");
	entry = ptrs[0];
}

ShaderVolumeParameter::~ShaderVolumeParameter() {}

void ShaderVolumeParameter::eval(const Vec4f& pos, const WavelengthInfo& wl, SpectralVector& out) const
{
	// No normals, hit or evaluator: those queries give 0.
	ShaderEnv env;
	env.textures = compiled.textures.data();
	env.num_textures = (unsigned int)compiled.textures.size();
	alignas(16) float c[4];
	reinterpret_cast<Vec3Entry>(entry)(c, &pos.x, &env);
	// Negative components are raised to 0 before the conversion, unlike in the spectrum parameter,
	// whose colours pass through unclamped.
	const float r = std::max(c[0], 0.f), g = std::max(c[1], 0.f), b = std::max(c[2], 0.f);
	// Without wavelength dependence the mean of the three clamped components fills all lanes:
	// (0.2, 0.4, 0.6) gives 0.4 everywhere, and (-1, 0.3, 0.6) gives 0.3.
	if(wavelength_dependent)
		rgbToSpectral(Colour3f(r, g, b), wl, out);
	else
		out = SpectralVector((r + g + b) * 0.33333334f);
}
