/*
 * Rewrites shader source by parsing it, changing the syntax tree and printing it again, or changes
 * already parsed definitions in place for the CPU. The string operations share one parse, visit
 * and print routine and differ in their visitor and in what they prepare between parsing and
 * traversal. Definitions and calls are rewritten by the same visitor and have to agree: a call
 * passes on the arguments that its enclosing function received, so a definition must be visited
 * before the calls in its body. Names the visitor needs from the whole buffer are gathered before
 * the first definition is changed.
 */
#include "render/shading/ShaderCodeRewriting.h"

#include "render/spectral/MaterialShaderTypes.h"
#include "sorvel/ASTNode.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/LangParser.h"
#include "sorvel/NameMangling.h"
#include "sorvel/Lexer.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/Variable.h"
#include "core/Exception.h"

#include <unordered_set>

using namespace Sorvel;

namespace
{

// Calls of these never get the environment or the GPU arguments.
const char* const BUILT_IN_NAMES[] = {
	"floor", "ceil", "sqrt", "sin", "cos", "exp", "log", "abs", "truncateToInt", "toFloat", "toReal", "map", "elem", "inBounds", "shuffle",
	"min", "max", "pow", "dot", "if", "vec2", "op_add", "op_sub", "op_mul", "op_eq", "vec3", "vec4", "x", "y", "z", "w", "mat2x2",
	"mul", "mat3x3", "mat4x4", "col0", "col1", "col2", "col3", "or", "and", "not", "xor", "add", "sub", "div", "lt", "lte", "gt",
	"gte", "eq", "neq", "doti", "dotj", "dotk", "fract", "floorToInt", "ceilToInt", "lerp", "step", "get_t", "smoothstep",
	"smootherstep", "pulse", "smoothPulse", "clamp", "cross", "length", "dist", "neg", "recip", "normalise", "real", "pi", "noise",
	"noise3Valued", "fbm", "fbm3Valued", "noise01", "fbm01", "gridNoise", "voronoiDist", "randomCellShade", "transpose", "print",
	"rotationMatrix", "fbm4Valued", "multifractal", "noise4Valued", "voronoi", "voronoi3d", "tan", "asin", "acos", "atan", "atan2",
	"fastPow", "mod", "inverse"
};

// Renderer functions that read no material data: their GPU calls get no "_basic_mat_data" pair.
const char* const NO_MATERIAL_DATA_NAMES[] = {
	"getTexCoords", "posOS", "normalOS", "normalWS", "intrinsicCoords", "meanCurvature", "minCosTheta", "maxCosTheta", "objectId",
	"worldTime", "sunDir", "camPos", "camForwardsDir", "camRightDir", "camUpDir"
};

// Renderer functions that read no directions: their GPU calls get no "_invec", "_outvec".
const char* const NO_DIRECTION_NAMES[] = {
	"getTexCoords", "sample2DTextureVec3", "posOS", "normalOS", "normalWS", "intrinsicCoords", "meanCurvature", "objectId",
	"worldTime", "sunDir", "camPos", "camForwardsDir", "camRightDir", "camUpDir"
};

// The static set belongs to the template instance, so there is one per array length N, filled from
// the first array passed with that length. Arrays given to this function therefore need distinct
// lengths. The two renderer lists have 15 and 14 entries; adding or removing one must not make
// them equal.
template <size_t N>
const std::unordered_set<std::string>& nameSet(const char* const (&names)[N])
{
	static const std::unordered_set<std::string> set(names, names + N);
	return set;
}

// The order matches the type array built in CombineShaderCodeASTNodeVisitor::visit, entry by
// entry, and is the order in which a call passes these arguments on.
const char* const GPU_ARG_NAMES[] = { "_fullhitinfo", "_basic_mat_data", "_basic_mat_data_index", "_invec", "_outvec" };

bool isOpaque(const TypeRef& t) { return t.nonNull() && t->type_id == Type::OpaqueTypeType; }

// Arguments are held twice, in args and in the signature's param_types. Both grow together so that
// the signature still describes the definition.
void appendArg(FunctionDefinition& def, const TypeRef& type, const std::string& name)
{
	def.args.push_back(FunctionArg(type, name));
	def.sig.param_types.push_back(type);
}

// Needs a definition with at least one argument, since pop_back on an empty vector is undefined;
// the caller tests this first. Only the signature's list is checked here.
void removeLastArg(FunctionDefinition& def)
{
	def.args.pop_back();
	if(!def.sig.param_types.empty())
		def.sig.param_types.pop_back();
}

// The inserted variable has no text in the source buffer, hence the invalid location.
ASTNodeRef unlocatedVariable(const std::string& name) { return new Variable(name, SrcLocation::invalidLocation()); }

bool isVariableNamed(const ASTNodeRef& node, const std::string& name)
{
	return node.nonNull() && node->node_type_id == ASTNode::VariableASTNodeType && node.downcastToPtr<Variable>()->name == name;
}

// Null when the callee is absent or is an expression other than a plain variable, in which case
// the call has no callee name to read or change.
Variable* calleeVariable(FunctionExpression& call)
{
	if(call.get_func_expr.nonNull() && call.get_func_expr->node_type_id == ASTNode::VariableASTNodeType)
		return call.get_func_expr.downcastToPtr<Variable>();
	return nullptr;
}

// The name the call refers to: the callee variable's, else the function name. Before binding
// the parser keeps a call's name in its callee variable.
std::string calledName(FunctionExpression& call)
{
	const Variable* callee = calleeVariable(call);
	return callee ? callee->name : call.static_function_name;
}

// Sets the called name: the function name, or the callee variable's when there is no function name.
void setCalledName(FunctionExpression& call, const std::string& name)
{
	Variable* callee = calleeVariable(call);
	if(call.static_function_name.empty() && callee)
		callee->name = name;
	else
		call.static_function_name = name;
}

// Compares types and ignores names, so a definition whose author wrote the five GPU parameters
// under other names also counts. A null argument type counts as a mismatch.
bool endsWithGPUArgs(const std::vector<FunctionArg>& args, const TypeRef* const types[5])
{
	if(args.size() < 5)
		return false;
	const size_t first = args.size() - 5;
	for(size_t i = 0; i < 5; ++i)
		if(args[first + i].type.isNull() || typesDiffer(*args[first + i].type, **types[i]))
			return false;
	return true;
}

// Parse, visit every top-level definition, print: structure definitions, then definitions.
// init sees the root before the traversal.
template <class Init>
std::string parseVisitPrint(const std::string& source, const ASTNodeVisitorRef& visitor, Init init)
{
	// The init callback runs inside the try block too, so a BaseException from any stage leaves
	// here as the renderer's exception type.
	try
	{
		SourceBufferRef buffer = new SourceBuffer("source", source);
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);

		// With both flags false, plain literals and "real" are single precision.
		LangParser parser(/*floating_point_literals_default_to_double=*/false, /*real_is_double=*/false);
		std::map<std::string, StructureTypeRef> structure_types;
		std::vector<StructureTypeRef> new_structure_types;
		int order_num = 0;
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, /*check_structures_exist=*/false, structure_types, new_structure_types, order_num);
		// Has to come before the traversal: the visitors rename definitions in place, and the
		// original names could no longer be collected afterwards.
		init(*root);

		TraversalContext context(nullptr, TraversalOp_CustomVisitor);
		context.visitor = visitor;
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			std::vector<ASTNode*> stack;
			def->traverse(context, stack);
		}

		std::string out;
		// Structures are printed first so that the definitions after them can use their types.
		for(const StructureTypeRef& t : new_structure_types)
			if(t->type_id == Type::StructureTypeType)
				out += t->definitionString() + "\n";
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			// The constructors and accessors the parser generates for structures have no body;
			// the structure definitions above stand for them.
			if(def->node_type_id == ASTNode::FunctionDefinitionType && def.downcastToPtr<FunctionDefinition>()->body.isNull())
				continue;
			out += def->toSourceString(0) + "\n\n";
		}
		return out;
	}
	catch(BaseException& e)
	{
		throw Veltra::Exception(e.messageWithPosition());
	}
}

// A definition without a source buffer counts as user code.
bool fromStdLib(const FunctionDefinition& def)
{
	return def.location.source_buffer && isVSLStdLibBufferName(def.location.source_buffer->name);
}

} // namespace


// Compares only the end of the name, so a buffer named by its full path, such as
// "data/VSL_stdlib.txt", matches as well.
bool isVSLStdLibBufferName(const std::string& name)
{
	const auto ends_with = [&](const std::string& tail) { return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0; };
	return ends_with("VSL_stdlib.txt") || ends_with("VSL_stdlib_extra.txt") || ends_with("VSL_stdlib_noise.txt");
}


bool callTakesExtraArgs(const std::string& func_name)
{
	if(func_name.empty())
		return false;
	// Only the second character is tested: "e0" and "e12" are element accesses, while "eval" goes
	// on to the name list.
	if(func_name.size() >= 2 && func_name[0] == 'e' && func_name[1] >= '0' && func_name[1] <= '9')
		return false;
	return nameSet(BUILT_IN_NAMES).count(func_name) == 0;
}


//------------------------------------------------------------------------------ CPU form

void AddEnvArgASTNodeVisitor::visit(ASTNode& node, TraversalContext& context)
{
	if(node.node_type_id == ASTNode::FunctionDefinitionType)
	{
		FunctionDefinition& def = static_cast<FunctionDefinition&>(node);
		if(fromStdLib(def) || def.built_in_func_impl.nonNull() || def.external_function.nonNull())
			return;
		// The author's own trailing opaque argument is kept under its own name. This also makes a
		// second visit harmless, as "env" is not appended twice.
		if(!def.args.empty() && isOpaque(def.args.back().type))
			return;
		appendArg(def, new OpaqueType(), "env");
	}
	else if(node.node_type_id == ASTNode::FunctionExpressionType)
	{
		FunctionExpression& call = static_cast<FunctionExpression&>(node);
		// An empty function stack means the call is outside any function, for instance in a
		// constant's value, where there is no environment to pass.
		if(!callTakesExtraArgs(calledName(call)) || context.function_stack.empty())
			return;
		const FunctionDefinition& enclosing = *context.function_stack.back();
		if(fromStdLib(enclosing) || enclosing.args.empty())
			return;
		if(!call.argument_expressions.empty() && isVariableNamed(call.argument_expressions.back(), "env"))
			return;
		// Passes the enclosing function's last argument by its actual name, which may differ from
		// "env" when the author declared it. If the definition had not been extended yet, this
		// would pass an ordinary argument.
		call.argument_expressions.push_back(unlocatedVariable(enclosing.args.back().name));
	}
}


void AddEnvArgFunctionRewriter::rewrite(std::vector<Reference<FunctionDefinition> >& func_defs, const SourceBufferRef& buffer)
{
	if(!(buffer.nonNull() && isVSLStdLibBufferName(buffer->name)))
	{
		// The author wrote the environment: some definition takes it and every "eval" ends with it.
		bool any_opaque = false;
		// Stays true when the buffer defines no "eval". One opaque parameter in any position is
		// then enough to leave the buffer alone, as with evalDisplacement(opaque env, vec2 uv).
		bool evals_end_with_opaque = true;
		for(const Reference<FunctionDefinition>& def : func_defs)
		{
			for(const TypeRef& t : def->sig.param_types)
				any_opaque = any_opaque || isOpaque(t);
			if(def->sig.name == "eval" && (def->sig.param_types.empty() || !isOpaque(def->sig.param_types.back())))
				evals_end_with_opaque = false;
		}
		if(any_opaque && evals_end_with_opaque)
			return;
	}

	TraversalContext context(nullptr, TraversalOp_CustomVisitor);
	context.visitor = new AddEnvArgASTNodeVisitor();
	for(const Reference<FunctionDefinition>& def : func_defs)
		if(!def->is_anon_func)
		{
			std::vector<ASTNode*> stack;
			def->traverse(context, stack);
		}
}


//------------------------------------------------------------------------------ GPU forms

CombineShaderCodeASTNodeVisitor::CombineShaderCodeASTNodeVisitor(const MaterialShaderTypes& types, const std::string& suffix_)
:	vec4_type(types.vec4_type), full_hit_info_type(types.full_hit_info_type), basic_material_data_type(types.basic_material_data_type),
	int_type(types.int_type), suffix(suffix_)
{}


void CombineShaderCodeASTNodeVisitor::visit(ASTNode& node, TraversalContext& context)
{
	const TypeRef* const gpu_types[5] = { &full_hit_info_type, &basic_material_data_type, &int_type, &vec4_type, &vec4_type };

	if(node.node_type_id == ASTNode::FunctionDefinitionType)
	{
		FunctionDefinition& def = static_cast<FunctionDefinition&>(node);
		// The suffix is added before the early return, so built-in and external definitions get it
		// too. Calls to them are suffixed through function_names, and the two must stay in step.
		def.sig.name += "_" + suffix;
		if(def.built_in_func_impl.nonNull() || def.external_function.nonNull())
			return;
		// The environment goes first so that the five arguments take its place: with suffix "s",
		// eval(vec2 uv, opaque env) becomes eval_s with uv followed by the five, six arguments in
		// all.
		if(!def.args.empty() && isOpaque(def.args.back().type))
			removeLastArg(def);
		if(!endsWithGPUArgs(def.args, gpu_types))
			for(int i = 0; i < 5; ++i)
				appendArg(def, *gpu_types[i], GPU_ARG_NAMES[i]);
	}
	else if(node.node_type_id == ASTNode::FunctionExpressionType)
	{
		FunctionExpression& call = static_cast<FunctionExpression&>(node);
		// Keeps the unsuffixed name, which the renderer name lists below are searched for.
		const std::string called = calledName(call);
		if(function_names.count(called))
			setCalledName(call, called + "_" + suffix);

		// Tests the name after suffixing. A buffer's own function called "noise" is by now
		// "noise_s", no longer matches the built-in name, and gets the arguments its definition
		// received.
		if(!callTakesExtraArgs(calledName(call)) || context.function_stack.empty())
			return;
		std::vector<ASTNodeRef>& args = call.argument_expressions;
		if(args.size() >= 5)
		{
			bool has_gpu_args = true;
			for(int i = 0; i < 5; ++i)
				has_gpu_args = has_gpu_args && isVariableNamed(args[args.size() - 5 + i], GPU_ARG_NAMES[i]);
			if(has_gpu_args)
				return;
		}
		// Without the five arguments in the enclosing function, the names pushed below would refer
		// to nothing.
		if(!endsWithGPUArgs(context.function_stack.back()->args, gpu_types))
			return;

		if(!args.empty() && isVariableNamed(args.back(), "env"))
			args.pop_back();
		args.push_back(unlocatedVariable("_fullhitinfo"));
		// The two lists act independently. posOS(env) becomes posOS(_fullhitinfo); minCosTheta
		// gets the hit record and both directions; sample2DTextureVec3 gets the hit record, the
		// material data and its index; a function in neither list gets all five.
		if(nameSet(NO_MATERIAL_DATA_NAMES).count(called) == 0)
		{
			args.push_back(unlocatedVariable("_basic_mat_data"));
			args.push_back(unlocatedVariable("_basic_mat_data_index"));
		}
		if(nameSet(NO_DIRECTION_NAMES).count(called) == 0)
		{
			args.push_back(unlocatedVariable("_invec"));
			args.push_back(unlocatedVariable("_outvec"));
		}
	}
}


std::string combineVSLShaderCode(const MaterialShaderTypes& types, const std::string& code, const std::string& suffix)
{
	Reference<CombineShaderCodeASTNodeVisitor> visitor = new CombineShaderCodeASTNodeVisitor(types, suffix);
	return parseVisitPrint(code, visitor, [&](BufferRoot& root)
	{
		// Collects functions from the whole buffer, so a call is recognised whether its target is
		// defined before or after it.
		for(const ASTNodeRef& def : root.top_level_defs)
			if(def->node_type_id == ASTNode::FunctionDefinitionType)
				visitor->function_names.insert(def.downcastToPtr<FunctionDefinition>()->sig.name);
	});
}


RewriteVSLStdLibASTNodeVisitor::RewriteVSLStdLibASTNodeVisitor(const MaterialShaderTypes& types)
:	vec4_type(types.vec4_type), full_hit_info_type(types.full_hit_info_type), basic_material_data_type(types.basic_material_data_type),
	int_type(types.int_type)
{}


// Changes definitions only. Unlike the per-parameter form, it replaces an opaque parameter
// wherever it stands: f(opaque env, vec2 uv) goes from two parameters to six, with uv last.
void RewriteVSLStdLibASTNodeVisitor::visit(ASTNode& node, TraversalContext& /*context*/)
{
	if(node.node_type_id != ASTNode::FunctionDefinitionType)
		return;
	FunctionDefinition& def = static_cast<FunctionDefinition&>(node);
	std::vector<FunctionArg> args;
	for(const FunctionArg& arg : def.args)
	{
		if(!isOpaque(arg.type))
		{
			args.push_back(arg);
			continue;
		}
		// The hit record inherits the opaque parameter's name, so uses of that name in the body
		// still resolve.
		args.push_back(FunctionArg(full_hit_info_type, arg.name));
		args.push_back(FunctionArg(basic_material_data_type, "_basic_mat_data"));
		args.push_back(FunctionArg(int_type, "_basic_mat_data_index"));
		args.push_back(FunctionArg(vec4_type, "_invec"));
		args.push_back(FunctionArg(vec4_type, "_outvec"));
	}
	def.args = args;
	// The signature is rebuilt from the new list, because one parameter may have turned into five
	// and the positions have shifted.
	def.sig.param_types.clear();
	for(const FunctionArg& arg : def.args)
		def.sig.param_types.push_back(arg.type);
}


std::string rewriteVSLStdLibForOpenCL(const MaterialShaderTypes& types, const std::string& source)
{
	return parseVisitPrint(source, new RewriteVSLStdLibASTNodeVisitor(types), [](BufferRoot&) {});
}


//------------------------------------------------------------------------------ per-material renaming

void RenamerASTNodeVisitor::visit(ASTNode& node, TraversalContext& /*context*/)
{
	auto renamed = [&](const std::string& name, std::string& out) -> bool
	{
		// The keys are hashed identifiers, and a renamed identifier is a different hash. A callee
		// variable already changed through its call is therefore not found again when visited
		// itself, provided the new name is not a key too.
		const auto it = renames.find(name);
		if(it == renames.end())
			return false;
		out = NameMangling::mangledFunctionName(it->second + "_" + suffix);
		return true;
	};

	std::string new_name;
	switch(node.node_type_id)
	{
	case ASTNode::FunctionDefinitionType:
	{
		FunctionDefinition& def = static_cast<FunctionDefinition&>(node);
		if(renamed(def.sig.name, new_name))
			def.sig.name = new_name;
		break;
	}
	case ASTNode::FunctionExpressionType:
	{
		FunctionExpression& call = static_cast<FunctionExpression&>(node);
		if(renamed(calledName(call), new_name))
			setCalledName(call, new_name);
		break;
	}
	case ASTNode::VariableASTNodeType:
	{
		// Covers uses of listed constants and functions named as values, which must follow their
		// renamed definitions.
		Variable& var = static_cast<Variable&>(node);
		if(renamed(var.name, new_name))
			var.name = new_name;
		break;
	}
	case ASTNode::NamedConstantType:
	{
		NamedConstant& constant = static_cast<NamedConstant&>(node);
		if(renamed(constant.name, new_name))
			constant.name = new_name;
		break;
	}
	default:
		break;
	}
}


namespace
{

Reference<RenamerASTNodeVisitor> renamerFor(const char* const* names, const std::string& suffix)
{
	Reference<RenamerASTNodeVisitor> visitor = new RenamerASTNodeVisitor(suffix);
	// The null entry is the only end marker, so a list without it would be read past its end. For
	// "eval" the key is the hash of "eval" and the value the plain name, from which suffix "7"
	// gives the hash of "eval_7".
	for(const char* const* n = names; *n; ++n)
		visitor->renames.emplace(NameMangling::mangledFunctionName(*n), *n); // the first entry of an identifier stays
	return visitor;
}

} // namespace

std::string renameVSLSymbols(const std::string& source, const char* const* names, const std::string& suffix)
{
	return parseVisitPrint(source, renamerFor(names, suffix), [](BufferRoot&) {});
}

std::string renameStoredMaterialCode(const std::string& source, const char* const* names, const std::string& suffix)
{
	Reference<RenamerASTNodeVisitor> visitor = renamerFor(names, suffix);
	return parseVisitPrint(source, visitor, [&](BufferRoot& root)
	{
		for(const ASTNodeRef& def : root.top_level_defs)
			if(def->node_type_id == ASTNode::FunctionDefinitionType)
			{
				const std::string& name = def.downcastToPtr<FunctionDefinition>()->sig.name;
				// emplace leaves existing keys alone, so a listed function keeps its plain name as
				// the base of the new hash, and only unlisted ones use their stored identifier.
				visitor->renames.emplace(name, name); // a helper H becomes hash(H + "_" + suffix)
			}
	});
}
