/*
 * Provides the clone-map, margin and error-context helpers for tree nodes and the operations of
 * the root, which passes printing, source text and traversal on to its definitions in order. A
 * root has neither a type nor a copy, so asking for one throws.
 */
#include "sorvel/ASTNode.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include <ostream>

namespace Sorvel
{

std::string errorContext(const ASTNode& node)
{
	return errorContext(node.srcLocation());
}

void addToCloneMap(CloneMap& clone_map, const ASTNode* orig, const ASTNodeRef& copy)
{
	clone_map.emplace(orig, copy);
}

void printMargin(int depth, std::ostream& s)
{
	for(int i = 0; i < depth; ++i)
		s << "  ";
}

TypeRef BufferRoot::type() const
{
	throw BaseException("root has no type.");
}

void BufferRoot::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// Makes the root the bottom of the ancestor stack, whatever the caller left in it.
	stack.clear();
	stack.push_back(this);
	for(size_t i = 0; i < top_level_defs.size(); ++i)
		top_level_defs[i]->traverse(context, stack);
	stack.pop_back();
}

ASTNodeRef BufferRoot::clone(CloneMap& clone_map)
{
	throw BaseException("BufferRoot::clone()");
}

void BufferRoot::print(int depth, std::ostream& s) const
{
	for(size_t i = 0; i < top_level_defs.size(); ++i)
	{
		top_level_defs[i]->print(depth + 1, s);
		s << "\n";
	}
}

std::string BufferRoot::toSourceString(int depth) const
{
	std::string s;
	for(size_t i = 0; i < top_level_defs.size(); ++i)
	{
		const ASTNode* def = top_level_defs[i].getPointer();
		// Built-in definitions (structure constructors and getters) have no source form.
		if(def->node_type_id != FunctionDefinitionType || static_cast<const FunctionDefinition*>(def)->body.nonNull())
			s += def->toSourceString(depth) + "\n";
		// Added even for a skipped built-in, which thus leaves one empty line.
		s += "\n";
	}
	return s;
}

} // namespace Sorvel
