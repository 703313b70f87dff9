#pragma once

#include "sorvel/ASTNode.h"
#include "sorvel/SourceBuffer.h"
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Sorvel
{

class FunctionDefinition;
class Linker;
class NamedConstant;
class TraversalContext;

// The traversal passes. Every node's traverse acts on the context's code; a node with
// nothing to do for a code only traverses its children. Code 4 is not used.
enum TraversalOp
{
	TraversalOp_Bind = 0,
	TraversalOp_TypeCoercion = 1,
	TraversalOp_TypeCheck = 2,
	TraversalOp_ConstantFolding = 3,
	TraversalOp_BoundsProof = 5,
	TraversalOp_InlineCalls = 6,
	TraversalOp_SubstituteArgs = 7,
	TraversalOp_CustomVisitor = 8,
	TraversalOp_UpdateCopiedReferences = 9,
	TraversalOp_DeadFunctionElimination = 10,
	TraversalOp_MarkUsedLets = 11,
	TraversalOp_RemoveDeadLets = 12,
	TraversalOp_CountFunctionCalls = 13,
	TraversalOp_CountArgumentRefs = 14,
	TraversalOp_CollectAnonFunctions = 15,
	TraversalOp_CollectNames = 16,
	TraversalOp_UnbindVariables = 17,
	TraversalOp_SimplifyIfExpressions = 18
};

// Called on every node that takes part in the custom visitor pass.
class ASTNodeVisitor : public RefCounted
{
public:
	virtual ~ASTNodeVisitor() {}
	virtual void visit(ASTNode& node, TraversalContext& context) = 0;
};

typedef Reference<ASTNodeVisitor> ASTNodeVisitorRef;

// Lets a user of the virtual machine change the function definitions of each parsed
// buffer before they are linked.
class FunctionRewriter : public RefCounted
{
public:
	virtual ~FunctionRewriter() {}
	// func_defs: the buffer's top-level function definitions, in source order.
	virtual void rewrite(std::vector<Reference<FunctionDefinition> >& func_defs, const SourceBufferRef& buffer) = 0;
};

typedef Reference<FunctionRewriter> FunctionRewriterRef;

// The state of one run of one pass. Made for one pass code, used for one or more
// traversals, then destroyed with everything it holds.
class TraversalContext
{
public:
	TraversalContext(Linker* linker_, int op_);

	// Replaces old_node by new_node in the parent on top of stack (the caller has already
	// popped itself). old_node is kept alive until the context ends, since a traversal may
	// still be running inside it; changed is set.
	void replaceNode(std::vector<ASTNode*>& stack, ASTNode* old_node, const ASTNodeRef& new_node);

	// Calls the visitor, when there is one, on node.
	void visit(ASTNode& node);
	// Bounds-proof pass: whether the node at loc must be proven.
	bool proofRequired(const SrcLocation& loc) const
	{
		return prove_shipped_code || !loc.source_buffer || !loc.source_buffer->shipped_with_program;
	}

	Linker* linker; // null when a node is checked on its own
	int op;
	bool changed;
	std::vector<FunctionDefinition*> function_stack; // definitions whose bodies are being traversed
	NamedConstant* current_named_constant;
	FunctionDefinition* inlined_function;
	std::vector<ASTNodeRef> inline_args;
	std::map<std::pair<const ASTNode*, int>, std::string> let_rename_map;
	int order_num_limit;
	ASTNodeVisitorRef visitor;
	bool check_bindings; // bind pass: a call left unbound is an error
	bool prove_shipped_code; // bounds-proof pass: false skips nodes from buffers shipped with the program
	std::set<TypeRef> captured_var_types; // by address
	CloneMap copy_map;
	std::unordered_set<const ASTNode*> reachable;
	std::vector<ASTNode*> worklist; // used as a stack
	std::unordered_set<const ASTNode*> processed;
	std::map<const FunctionDefinition*, int> calls_per_function;
	std::unordered_set<std::string>* name_set;
	std::vector<ASTNodeRef> replaced_nodes;
};

// Used-let marking: the lets that the variables found so far reach are traversed in turn, so
// that lets read only by other lets' values are marked too.
void markLetsReachedFromLets(TraversalContext& context, std::vector<ASTNode*>& stack);

} // namespace Sorvel
