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
// The budget of one bound computation: every call node visited spends one step.
struct GetTimeBoundParams
{
	explicit GetTimeBoundParams(uint64_t max_steps = 1000000) : max_bound_computation_steps(max_steps), steps(0) {}
	uint64_t max_bound_computation_steps;
	uint64_t steps;
};

struct GetSpaceBoundParams
{
	explicit GetSpaceBoundParams(uint64_t max_steps = 1000000) : max_bound_computation_steps(max_steps), steps(0), is_root_function(true) {}
	uint64_t max_bound_computation_steps;
	uint64_t steps;
	bool is_root_function; // cleared by a function definition's space bound; nothing reads it
};

// Bytes of stack and of heap one evaluation needs at most.
struct GetSpaceBoundResults
{
	GetSpaceBoundResults(uint64_t stack = 0, uint64_t heap = 0) : stack_space(stack), heap_space(heap) {}
	GetSpaceBoundResults operator+(const GetSpaceBoundResults& b) const { return GetSpaceBoundResults(stack_space + b.stack_space, heap_space + b.heap_space); }
	GetSpaceBoundResults& operator+=(const GetSpaceBoundResults& b) { stack_space += b.stack_space; heap_space += b.heap_space; return *this; }
	bool operator==(const GetSpaceBoundResults& b) const { return stack_space == b.stack_space && heap_space == b.heap_space; }
	uint64_t stack_space;
	uint64_t heap_space;
};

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
	// Upper bounds of the evaluation's cost in abstract steps and of the memory it needs.
	// A root holds no code of its own: 0 and nothing.
	virtual uint64_t getTimeBound(GetTimeBoundParams& params) { return 0; }
	virtual GetSpaceBoundResults getSpaceBound(GetSpaceBoundParams& params) { return GetSpaceBoundResults(); }
	// A size measure of the subtree, used to decide whether a call is worth inlining.
	virtual uint64_t getSubtreeCodeComplexity() const = 0;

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
	virtual uint64_t getSubtreeCodeComplexity() const override { return 0; }

	std::vector<ASTNodeRef> top_level_defs;
};

typedef Reference<BufferRoot> BufferRootRef;

} // namespace Sorvel
