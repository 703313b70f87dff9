/*
 * Turns source buffers into one linked, checked and simplified program and, if asked, goes on to
 * native code, all during construction. Most of the work is a series of traversals over the
 * linker's top-level definitions, whose context has a changed flag that tells the loops whether
 * another round is needed. The order matters: link, bind, fold and coerce until stable, check,
 * simplify until stable, then prune what the entry points do not reach.
 */
#include "sorvel/VirtualMachine.h"

#include "sorvel/BaseException.h"
#include "sorvel/LangParser.h"
#include "sorvel/Lexer.h"
#include "sorvel/RunTimeSupport.h"
#include <chrono>
#include <map>
#include <unordered_set>

namespace Sorvel
{

// If this throws, the destructor does not run, so a failing step must release its own raw
// resources.
VirtualMachine::VirtualMachine(const VMArgs& args_)
:	linker(args_.try_coerce_int_to_double_first, args_.real_is_double, args_.opencl_target),
	args(args_)
{
	try
	{
		external_functions = args.external_functions;
		// Has to come before loadSourceAndLink, which registers this list with the linker.
		addRunTimeSupportFunctions(external_functions);
		loadSourceAndLink();
		if(args.build_llvm_code)
			buildNativeCode(); // releases what it made when it fails
	}
	catch(ExceptionWithPosition& e)
	{
		// A copy of the base class: the parser's and lexer's exceptions reach the caller as
		// ExceptionWithPosition.
		throw ExceptionWithPosition(e.what(), e.location);
	}
	catch(BaseException& e)
	{
		throw BaseException(e.what());
	}
}

void VirtualMachine::loadSourceAndLink()
{
	for(const FunctionDefinitionRef& def : args.preconstructed_func_defs)
		linker.addFunction(def);
	linker.addExternalFunctions(external_functions);

	LangParser parser(args.floating_point_literals_default_to_double, args.real_is_double);
	std::map<std::string, StructureTypeRef> named_structures; // shared by all buffers
	int order_num = 0; // numbers the top-level items across all buffers

	for(const SourceBufferRef& buffer : args.source_buffers)
	{
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, /*check_structures_exist=*/true, named_structures, structure_types, order_num);

		for(const FunctionRewriterRef& rewriter : args.function_rewriters)
		{
			// The list is local, so a rewriter affects the program by editing the definitions it
			// refers to; adding or removing list entries does not reach root.
			std::vector<FunctionDefinitionRef> func_defs;
			for(const ASTNodeRef& item : root->top_level_defs)
				if(item->node_type_id == ASTNode::FunctionDefinitionType)
					func_defs.push_back(item.downcast<FunctionDefinition>());
			rewriter->rewrite(func_defs, buffer);
		}

		linker.addTopLevelDefs(root->top_level_defs);
	}

	// Runs after the last buffer is linked, so a use can refer to a definition in a later buffer.
	runPass(TraversalOp_Bind);

	while(true)
	{
		bool changed = false;
		if(args.do_constant_folding)
			changed = runPass(TraversalOp_ConstantFolding);
		// The pass stands on the left of || so that it runs even when folding has already changed
		// something; the other way round it would be skipped.
		changed = runPass(TraversalOp_TypeCoercion) || changed;
		if(!changed)
			break;
	}

	// Folding and coercion may have changed the tree, so it is bound again before the type check.
	runPass(TraversalOp_Bind, /*check_bindings=*/true);
	runPass(TraversalOp_TypeCheck);
	{
		// Unsafe operations are allowed only in code shipped with the program; code from
		// outside is proven whatever the setting.
		TraversalContext context(&linker, TraversalOp_BoundsProof);
		context.prove_shipped_code = !args.allow_unsafe_operations;
		traverseAll(context);
	}

	const auto simplification_start = std::chrono::steady_clock::now();
	while(true)
	{
		const bool inlined = runInliningSweep();

		// One context serves both operations, so changed covers the whole list. Marks are made
		// just before removal, item by item. Marking itself must not set changed, or the loop
		// would never end.
		TraversalContext let_context(&linker, TraversalOp_MarkUsedLets);
		for(size_t i = 0; i < linker.top_level_defs.size(); ++i)
		{
			ASTNodeRef item = linker.top_level_defs[i];
			std::vector<ASTNode*> stack;
			let_context.op = TraversalOp_MarkUsedLets;
			item->traverse(let_context, stack);
			let_context.op = TraversalOp_RemoveDeadLets;
			item->traverse(let_context, stack);
		}
		const bool lets_removed = let_context.changed;

		const bool ifs_simplified = runPass(TraversalOp_SimplifyIfExpressions);
		// The four results are stored before they are tested, so one step's change does not skip
		// the next. The loop ends after a round in which none of them changed the program.
		const bool folded = args.do_constant_folding && runPass(TraversalOp_ConstantFolding);
		if(!(inlined || lets_removed || ifs_simplified || folded))
			break;
	}
	simplification_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - simplification_start).count();

	// Comes after inlining, which can remove the last call to a function.
	eliminateDeadFunctions();
	runPass(TraversalOp_CollectAnonFunctions);
}

void VirtualMachine::traverseAll(TraversalContext& context)
{
	// By index, and each item held: binding may register new definitions (generic
	// instances) while the list is walked.
	for(size_t i = 0; i < linker.top_level_defs.size(); ++i)
	{
		ASTNodeRef item = linker.top_level_defs[i];
		std::vector<ASTNode*> stack;
		item->traverse(context, stack);
	}
}

bool VirtualMachine::runPass(int op, bool check_bindings)
{
	TraversalContext context(&linker, op);
	context.check_bindings = check_bindings;
	traverseAll(context);
	return context.changed;
}

bool VirtualMachine::runInliningSweep()
{
	// Both counts cover the whole program before the first call is inlined, because a callee's
	// other callers may stand later in the list.
	TraversalContext context(&linker, TraversalOp_CountFunctionCalls);
	traverseAll(context);
	context.op = TraversalOp_CountArgumentRefs;
	traverseAll(context);

	for(size_t i = 0; i < linker.top_level_defs.size(); ++i)
	{
		ASTNodeRef item = linker.top_level_defs[i];
		std::unordered_set<std::string> names;
		context.name_set = &names;
		std::vector<ASTNode*> stack;
		context.op = TraversalOp_CollectNames;
		item->traverse(context, stack);
		context.op = TraversalOp_InlineCalls;
		item->traverse(context, stack);
		// The set dies with this iteration, so the context must not keep its address.
		context.name_set = nullptr;
	}

	if(!context.changed)
		return false;
	// Inlining moves code into new surroundings, so the variables are bound again before the next
	// step reads them.
	runPass(TraversalOp_Bind);
	return true;
}

// Names and parameter types must match the registered definitions: a signature that finds nothing
// is passed over, and its definition is then not kept on this account.
std::vector<FunctionSignature> VirtualMachine::runTimeDefinitionSigs()
{
	const TypeRef int64 = new Int(64, true);
	return {
		FunctionSignature("allocateString", { new OpaqueType() }),
		FunctionSignature("freeString", { new String() }),
		FunctionSignature("allocateVArray", { int64, int64 }),
		FunctionSignature("freeVArray", { new VArrayType(new Int(32, true)) }),
		FunctionSignature("allocateClosure", { int64 }),
		FunctionSignature("freeClosure", { makeDummyClosureType() })
	};
}

void VirtualMachine::eliminateDeadFunctions()
{
	TraversalContext context(&linker, TraversalOp_DeadFunctionElimination);

	for(const FunctionSignature& sig : args.entry_point_sigs)
	{
		FunctionDefinitionRef def = linker.findMatchingFunction(sig);
		if(def.nonNull())
		{
			context.reachable.insert(def.getPointer());
			context.worklist.push_back(def.getPointer());
		}
	}

	while(!context.worklist.empty())
	{
		ASTNode* node = context.worklist.back();
		context.worklist.pop_back();
		// A definition is traversed once even if it is queued again, so two functions that call
		// each other do not loop forever.
		if(context.processed.insert(node).second)
		{
			std::vector<ASTNode*> stack;
			node->traverse(context, stack);
		}
	}

	// Code generation may call these whatever the program uses.
	for(const FunctionSignature& sig : runTimeDefinitionSigs())
	{
		FunctionDefinitionRef def = linker.findMatchingFunction(sig);
		if(def.nonNull())
			context.reachable.insert(def.getPointer());
	}

	std::vector<ASTNodeRef> kept_defs;
	for(const ASTNodeRef& item : linker.top_level_defs)
		if(context.reachable.count(item.getPointer()))
			kept_defs.push_back(item);

	// Filtered by the same set as the list, so the map keeps no entry for a pruned definition.
	std::map<FunctionSignature, FunctionDefinitionRef> kept_sigs;
	for(const auto& entry : linker.sig_to_function_map)
		if(context.reachable.count(entry.second.getPointer()))
			kept_sigs.insert(entry);

	// The pruned definitions are released only when this context no longer points at them.
	linker.top_level_defs.swap(kept_defs);
	linker.sig_to_function_map.swap(kept_sigs);
}

FunctionDefinitionRef VirtualMachine::findMatchingFunction(const FunctionSignature& sig) const
{
	return linker.findMatchingFunction(sig);
}

// An unknown name gives false. With overloads, the answer is for the one definition the linker
// returns first.
bool VirtualMachine::isFunctionCalled(const std::string& name) const
{
	FunctionDefinitionRef def = linker.getFirstFunctionWithName(name);
	return def.nonNull() && def->num_uses > 0;
}

} // namespace Sorvel
