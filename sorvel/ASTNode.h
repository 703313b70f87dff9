#pragma once

#include "sorvel/SrcLocation.h"
#include "sorvel/Type.h"
#include "sorvel/Value.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Sorvel
{

class ASTNode;
class InterpreterState;
class TraversalContext;

typedef Reference<ASTNode> ASTNodeRef;

// Cloned node (by address) -> its copy; the first entry for a node stays.
typedef std::map<const ASTNode*, ASTNodeRef> CloneMap;

// Base of all syntax-tree nodes. Children are held through counted references; a node
// never holds its parent (ancestors are known only through the traversal stack).
class ASTNode : public RefCounted
{
public:
	enum ASTNodeType
	{
		BufferRootType = 0,
		FunctionDefinitionType = 1,
		FunctionExpressionType = 2,
		VariableASTNodeType = 3,
		FloatLiteralType = 4,
		DoubleLiteralType = 5,
		IntLiteralType = 6,
		BoolLiteralType = 7,
		StringLiteralType = 8,
		CharLiteralType = 9,
		ArrayLiteralType = 11,
		VArrayLiteralType = 12,
		VectorLiteralType = 13,
		TupleLiteralType = 14,
		AdditionExpressionType = 15,
		SubtractionExpressionType = 16,
		MulExpressionType = 17,
		DivExpressionType = 18,
		BinaryBitwiseExpressionType = 19,
		BinaryBooleanType = 20,
		UnaryMinusExpressionType = 21,
		LetType = 22,
		ComparisonExpressionType = 23,
		LetBlockType = 25,
		IfExpressionType = 27,
		NamedConstantType = 28,
		LogicalNegationExprType = 29
	};

	ASTNode(int node_type_id_, const SrcLocation& loc) : foldable(false), node_type_id(node_type_id_), location(loc) {}
	virtual ~ASTNode() {}

	// Evaluates the node in the tree-walking interpreter.
	virtual ValueRef exec(InterpreterState& state) = 0;

	// The node's result type, recomputed on every call; null while it cannot be worked out.
	virtual TypeRef type() const = 0;
	// One pass over the node and its subtree.
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) {}
	// Replaces the child reference that points to old_child, if any.
	virtual void updateChild(const ASTNode* old_child, const ASTNodeRef& new_child) {}
	// Deep copy of the subtree; records (this, copy) in clone_map.
	virtual ASTNodeRef clone(CloneMap& clone_map) = 0;
	// Debug dump, two spaces per depth level.
	virtual void print(int depth, std::ostream& s) const = 0;
	// The node as Sorvel source text.
	virtual std::string toSourceString(int depth) const = 0;
	// The node as OpenCL C text; statements that must run first are appended to the
	// innermost entry of params.statement_blocks.
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const = 0;
	virtual bool isConstant() const = 0;
	virtual bool provenDefined() const { return true; }

	BufferPosition srcLocation() const { return BufferPosition(location); }

	bool foldable;
	int node_type_id;
	SrcLocation location;
};

std::string errorContext(const ASTNode& node);

// Records (orig, copy) unless orig already has an entry.
void addToCloneMap(CloneMap& clone_map, const ASTNode* orig, const ASTNodeRef& copy);

// A deep copy of node's subtree in which bindings to nodes inside the subtree point to
// their copies: a clone, then the reference-update pass over the copy.
ASTNodeRef cloneAndRemap(ASTNode& node);

// Two spaces per depth level.
void printMargin(int depth, std::ostream& s);

// The root of one parsed buffer: its function definitions and named constants in
// source order.
class BufferRoot : public ASTNode
{
public:
	explicit BufferRoot(const SrcLocation& loc) : ASTNode(BufferRootType, loc) {}

	virtual ValueRef exec(InterpreterState& state) override { return ValueRef(); } // a root has no value

	virtual TypeRef type() const override; // throws
	virtual void traverse(TraversalContext& context, std::vector<ASTNode*>& stack) override;
	virtual ASTNodeRef clone(CloneMap& clone_map) override; // throws
	virtual void print(int depth, std::ostream& s) const override;
	virtual std::string toSourceString(int depth) const override;
	virtual std::string emitOpenCLC(EmitOpenCLCodeParams& params) const override;
	virtual bool isConstant() const override { return false; }

	std::vector<ASTNodeRef> top_level_defs;
};

typedef Reference<BufferRoot> BufferRootRef;

} // namespace Sorvel
