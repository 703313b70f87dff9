#pragma once

#include "sorvel/ASTNode.h"
#include "sorvel/Value.h"
#include <vector>

namespace Sorvel
{

// The fold-in-place step of the folding pass: when the operand in slot is marked foldable,
// type-checks and has a foldable type (float, double, integer, bool, array, structure,
// vector, tuple) but is not yet a literal of it, it is evaluated and the slot gets a literal
// of its value (changed is set). Evaluation failures leave the slot as it was. Returns
// whether the operand is now a foldable literal of its type.
bool foldInPlace(ASTNodeRef& slot, TraversalContext& context, std::vector<ASTNode*>& stack);

// Evaluates node in a fresh interpreter state and builds the literal for its value.
ASTNodeRef evaluateToLiteral(ASTNode& node, TraversalContext& context, std::vector<ASTNode*>& stack);

// The literal node for value of type t at loc; a structure value becomes a bound call of
// the structure's constructor. Throws BaseException for values without a literal form.
ASTNodeRef literalFromValue(const ValueRef& value, const SrcLocation& loc, const TypeRef& t, TraversalContext& context, std::vector<ASTNode*>& stack);

// True when a type-check pass over node's subtree completes.
bool typeCheckSucceeds(ASTNode& node);

// Whether v converts to float (double) and back to the same 64-bit value.
bool isExactlyFloat(int64_t v);
bool isExactlyDouble(int64_t v);

// Integer literals next to a float (double) operand become float (double) literals when
// exactly representable; a 32-bit literal next to a 64-bit integer becomes 64-bit.
void coerceIntLiteralsToFloat(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context);
void coerceIntLiteralsToDouble(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context);
void widenIntLiteralsTo64(ASTNodeRef& a, ASTNodeRef& b, TraversalContext& context);
// An integer literal in slot becomes a float (double) literal when the innermost function
// being traversed declares that return type.
void coerceIntLiteralToFloatReturn(ASTNodeRef& slot, TraversalContext& context);
void coerceIntLiteralToDoubleReturn(ASTNodeRef& slot, TraversalContext& context);

// The exact-representability replacement itself: slot becomes a float (double) literal at
// the integer literal's location when slot holds an integer literal whose value survives
// the round trip. Returns whether it replaced.
bool replaceIntLiteralByFloat(ASTNodeRef& slot, TraversalContext& context);
bool replaceIntLiteralByDouble(ASTNodeRef& slot, TraversalContext& context);

} // namespace Sorvel
