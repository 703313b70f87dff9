/*
 * Compiles a scatter's VSL text once, in the constructor, and keeps untyped pointers to the native
 * code of evalScale and evalCreate. The two methods cast those pointers back to C function types
 * and pass the address of env, so a caller tests the pointer for null, fills env, then calls.
 */
#include "render/world/ScatterShaderEvaluator.h"

#include "render/shading/ShaderLimits.h"
#include "render/shading/ShaderCodeRewriting.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/shading/VSLExternalFunctions.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/Exception.h"

using namespace Sorvel;

namespace
{

// The casts below are unchecked, so these types must agree with the constructor's signatures and
// return types: environment last, vec3 by address.
typedef float (*EvalScaleEntry)(int32_t n, const ShaderEnv* env);
typedef bool (*EvalCreateEntry)(int32_t n, const float* pos, const ShaderEnv* env);

} // namespace


ScatterShaderEvaluator::ScatterShaderEvaluator(const std::string& shader, const std::string& data_dir, const std::string& params_text)
:	evalScaleFunc(nullptr), evalCreateFunc(nullptr)
{
	try
	{
		const TypeRef env_type = new OpaqueType();
		const TypeRef int_type = new Int(32);
		const TypeRef vec3 = makeVec3Type();
		// Lookup uses the parameter list after rewriting: a user's evalScale(int) is found as
		// evalScale(int, opaque).
		const FunctionSignature scale_sig("evalScale", { int_type, env_type });
		const FunctionSignature transform_sig("evalTransform", { int_type, env_type });
		const FunctionSignature create_sig("evalCreate", { int_type, vec3, env_type });

		VMArgs args;
		setSceneShaderLimits(args);
		// VSL: real is single precision, unsuffixed literals too, and ints are not widened to
		// double first.
		args.floating_point_literals_default_to_double = false;
		args.try_coerce_int_to_double_first = false;
		args.real_is_double = false;
		addVSLExternalFunctions(args.external_functions, env_type);
		addVSLStdLibSourceBuffers(args.source_buffers, data_dir);
		if(!params_text.empty())
			args.source_buffers.push_back(new SourceBuffer("parameters", params_text));
		args.source_buffers.push_back(new SourceBuffer("buffer", shader));
		// The user writes evalScale(int) and evalCreate(int, vec3); the environment comes last.
		args.function_rewriters.push_back(new AddEnvArgFunctionRewriter());
		args.entry_point_sigs.push_back(scale_sig);
		args.entry_point_sigs.push_back(transform_sig);
		args.entry_point_sigs.push_back(create_sig);
		vm = std::make_unique<VirtualMachine>(args);

		// func is a reference to the member, so the loop's assignment sets it directly; a skipped
		// entry keeps the null from the initialiser list.
		const struct { const FunctionSignature& sig; TypeRef type; const char* type_name; void*& func; } entries[] = {
			{ scale_sig, new Float(), "float", evalScaleFunc },
			{ create_sig, new Bool(), "bool", evalCreateFunc },
		};
		for(const auto& e : entries)
		{
			const FunctionDefinitionRef def = vm->findMatchingFunction(e.sig);
			if(def.isNull())
				continue; // allowed: the copy is then not scaled / not vetoed
			// The signature holds no return type, so an evalScale returning bool is still found
			// and would be called as a float function without this test.
			if(def->returnType()->differsFrom(*e.type))
				throw Veltra::Exception(e.sig.toString() + "  must return " + e.type_name + ".");
			e.func = vm->getNativeFunctionPointer(e.sig);
		}
	}
	catch(BaseException& e)
	{
		// Scatter::scatter catches Veltra::Exception, so language errors are converted to that
		// type, position included.
		throw Veltra::Exception(e.messageWithPosition());
	}
}


ScatterShaderEvaluator::~ScatterShaderEvaluator() {}


float ScatterShaderEvaluator::evalScale(int32_t n) const
{
	return reinterpret_cast<EvalScaleEntry>(evalScaleFunc)(n, &env);
}


bool ScatterShaderEvaluator::evalCreate(int32_t n, const Vec4f& pos) const
{
	// w is always passed as 0, whatever pos.w holds; the array lives only for this call.
	alignas(16) const float p[4] = { pos.x, pos.y, pos.z, 0 };
	return reinterpret_cast<EvalCreateEntry>(evalCreateFunc)(n, p, &env);
}
