/*
 * Holds the working parts of a traversal: node replacement, the visitor call, the worklist loop
 * for lets, and deep copying. They share the context, through which a node's traverse reads the
 * pass code and leaves its results.
 */
#include "sorvel/TraversalContext.h"

namespace Sorvel
{

TraversalContext::TraversalContext(Linker* linker_, int op_)
:	linker(linker_),
	op(op_),
	changed(false),
	current_named_constant(nullptr),
	inlined_function(nullptr),
	order_num_limit(1000000000),
	check_bindings(false),
	prove_shipped_code(true),
	name_set(nullptr)
{
	replaced_nodes.reserve(4);
}

void TraversalContext::replaceNode(std::vector<ASTNode*>& stack, ASTNode* old_node, const ASTNodeRef& new_node)
{
	replaced_nodes.push_back(ASTNodeRef(old_node));
	changed = true;
	if(!stack.empty())
		stack.back()->updateChild(old_node, new_node);
}

void TraversalContext::visit(ASTNode& node)
{
	if(visitor.nonNull())
		visitor->visit(node, *this);
}

void markLetsReachedFromLets(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	while(!context.worklist.empty())
	{
		ASTNode* node = context.worklist.back();
		context.worklist.pop_back();
		// The node is popped before this call because traverse may push more work; insert fails
		// for a node already handled, so cyclic references still end.
		if(context.processed.insert(node).second)
			node->traverse(context, stack);
	}
}

ASTNodeRef cloneAndRemap(ASTNode& node)
{
	// One context serves both steps, so the traversal sees the same copy_map that was handed to
	// clone.
	TraversalContext context(nullptr, TraversalOp_UpdateCopiedReferences);
	ASTNodeRef copy = node.clone(context.copy_map);
	std::vector<ASTNode*> stack;
	copy->traverse(context, stack);
	return copy;
}

} // namespace Sorvel
