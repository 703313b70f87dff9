/*
 * Works out which values an integer expression can take at one place in the tree. computeIntRange
 * starts from the full range of the expression's width and walks up through the enclosing ifs,
 * narrowing the set for each then branch the expression lies in; refineByComparison turns one
 * comparison into intervals, and intersectIntervalSets does the narrowing. The result is an upper
 * estimate, since a condition of an unrecognised form leaves the set as it was.
 */
#include "sorvel/IntRange.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/IfExpression.h"
#include "sorvel/Interpreter.h"
#include "sorvel/OperatorNodes.h"
#include "sorvel/Token.h"
#include "sorvel/Variable.h"
#include <algorithm>
#include <limits>

namespace Sorvel
{

static const int64_t MIN64 = std::numeric_limits<int64_t>::min();
static const int64_t MAX64 = std::numeric_limits<int64_t>::max();

IntIntervalSet makeIntInterval(int64_t lo, int64_t hi) { return IntIntervalSet(1, IntInterval{ lo, hi }); }
IntIntervalSet fullInt64Range() { return makeIntInterval(MIN64, MAX64); }
// The empty set is one reversed interval, so callers still find an element to read.
IntIntervalSet emptyIntIntervalSet() { return makeIntInterval(MAX64, MIN64); }

bool isEmptyIntervalSet(const IntIntervalSet& s)
{
	// Accepts a list without intervals as well as the reversed form. An index range for zero
	// elements, [0, -1], counts as empty too.
	return s.empty() || (s.size() == 1 && s[0].lo > s[0].hi);
}

namespace
{

struct IntervalBoundEvent
{
	int64_t value;
	bool in_first_set;
	bool is_lower;
};

} // namespace

// Sweeps over the sorted bounds of both sets and records the stretches that lie inside both. The
// intervals within one input must not overlap or share an end value, because a single flag per set
// cannot track nesting.
IntIntervalSet intersectIntervalSets(const IntIntervalSet& a, const IntIntervalSet& b)
{
	// The sweep below would read the empty set's reversed interval as a real one.
	if(isEmptyIntervalSet(a) || isEmptyIntervalSet(b))
		return emptyIntIntervalSet();

	std::vector<IntervalBoundEvent> events;
	events.reserve(2 * (a.size() + b.size()));
	for(const IntInterval& i : a)
	{
		events.push_back({ i.lo, true, true });
		events.push_back({ i.hi, true, false });
	}
	for(const IntInterval& i : b)
	{
		events.push_back({ i.lo, false, true });
		events.push_back({ i.hi, false, false });
	}
	// Lower bounds before upper bounds at one value, so touching intervals share that value.
	std::stable_sort(events.begin(), events.end(), [](const IntervalBoundEvent& x, const IntervalBoundEvent& y) {
		if(x.value != y.value) return x.value < y.value;
		if(x.is_lower != y.is_lower) return x.is_lower;
		return x.in_first_set && !y.in_first_set;
	});

	IntIntervalSet result;
	bool inside[2] = { false, false }; // [0]: a, [1]: b
	// Where the current overlap began. For [0, 10] and {[MIN64, 4], [6, MAX64]} it is set at 0 and
	// closed at 4, then set at 6 and closed at 10, giving {[0, 4], [6, 10]}.
	int64_t start = 0;
	for(const IntervalBoundEvent& e : events)
	{
		const int self = e.in_first_set ? 0 : 1;
		if(e.is_lower)
		{
			inside[self] = true;
			if(inside[1 - self])
				start = e.value;
		}
		else
		{
			if(inside[1 - self])
				result.push_back(IntInterval{ start, e.value });
			inside[self] = false;
		}
	}
	return result.empty() ? emptyIntIntervalSet() : result;
}

static bool sameVariable(const ASTNode& a, const ASTNode& b)
{
	return isSameVariable(ASTNodeRef(const_cast<ASTNode*>(&a)), ASTNodeRef(const_cast<ASTNode*>(&b)));
}

// The part of current that remains when the comparison is true. It handles expr on the left and a
// constant integer on the right; other shapes, such as 5 < x, return current unchanged.
IntIntervalSet refineByComparison(const ComparisonExpression& comparison, const ASTNode& expr, const IntIntervalSet& current)
{
	if(!sameVariable(*comparison.left, expr) || !comparison.right->isConstant())
		return current;
	const TypeRef rt = comparison.right->type();
	if(rt.isNull() || rt->type_id != Type::IntegerType)
		return current;

	InterpreterState state(MACHINE_EVALUATION_STEP_BUDGET);
	// The right side is constant, so it is evaluated with no arguments on the stack.
	state.func_args_start.push_back(0);
	const int64_t b = checkedCast<IntValue>(comparison.right->exec(state))->value;
	// Two's-complement bounds: b - 1 and b + 1 may wrap, as for x < INT64_MIN.
	const int64_t b_minus_1 = (int64_t)((uint64_t)b - 1);
	// A wrapped bound yields the full range: for x > INT64_MAX this is INT64_MIN, and current
	// comes back unnarrowed.
	const int64_t b_plus_1 = (int64_t)((uint64_t)b + 1);

	switch(comparison.token->type)
	{
	case LEFT_ANGLE_BRACKET_TOKEN: return intersectIntervalSets(current, makeIntInterval(MIN64, b_minus_1));
	case RIGHT_ANGLE_BRACKET_TOKEN: return intersectIntervalSets(current, makeIntInterval(b_plus_1, MAX64));
	case LESS_EQUAL_TOKEN: return intersectIntervalSets(current, makeIntInterval(MIN64, b));
	case GREATER_EQUAL_TOKEN: return intersectIntervalSets(current, makeIntInterval(b, MAX64));
	// Replaces the set instead of intersecting, as b is then the one possible value.
	case DOUBLE_EQUALS_TOKEN: return makeIntInterval(b, b);
	case NOT_EQUALS_TOKEN:
		// At either end of the range one side of the gap would be empty and its bound would
		// overflow, so a single interval is used.
		if(b == MIN64)
			return intersectIntervalSets(current, makeIntInterval(MIN64 + 1, MAX64));
		if(b == MAX64)
			return intersectIntervalSets(current, makeIntInterval(MIN64, MAX64 - 1));
		return intersectIntervalSets(current, { IntInterval{ MIN64, b - 1 }, IntInterval{ b + 1, MAX64 } });
	default:
		return current;
	}
}

// The stack must hold the path from the root down to expr. For a 32-bit i in the then branch of
// "if i >= 0 && i < 10", the set goes from the full range to [0, MAX32] and then to [0, 9].
IntIntervalSet computeIntRange(const std::vector<ASTNode*>& stack, const ASTNode& expr)
{
	const TypeRef t = expr.type();
	const int bits = (t.nonNull() && t->type_id == Type::IntegerType) ? static_cast<const Int&>(*t).num_bits : 0;
	IntIntervalSet set;
	if(bits == 16)
		set = makeIntInterval(-32768, 32767);
	else if(bits == 32)
		set = makeIntInterval(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
	else if(bits == 64)
		set = fullInt64Range();
	else
		throw BaseException("invalid num bits");

	for(size_t i = stack.size(); i-- > 0;)
	{
		// The entry after an if shows which child the path runs through, so an if on top of the
		// stack is skipped.
		if(stack[i]->node_type_id != ASTNode::IfExpressionType || i + 1 >= stack.size())
			continue;
		const IfExpression& if_node = static_cast<const IfExpression&>(*stack[i]);
		// Only the then branch may rely on the condition; a path through the condition or the else
		// branch learns nothing from it.
		if(if_node.then_expr.getPointer() != stack[i + 1])
			continue;
		const ASTNode& c = *if_node.condition;
		if(c.node_type_id == ASTNode::FunctionExpressionType)
		{
			const FunctionExpression& call = static_cast<const FunctionExpression&>(c);
			const FunctionDefinition* target = call.static_target_function;
			// Recognised by name and argument count, with expr as the second argument; the valid
			// indices come from the container's type.
			if(target && target->sig.name == "inBounds" && call.argument_expressions.size() == 2 && !target->args.empty() &&
				sameVariable(*call.argument_expressions[1], expr))
			{
				const Type& container = *target->args[0].type;
				if(container.type_id == Type::ArrayTypeType)
					set = intersectIntervalSets(set, makeIntInterval(0, (int64_t)static_cast<const ArrayType&>(container).num_elems - 1));
				else if(container.type_id == Type::VectorTypeType)
					set = intersectIntervalSets(set, makeIntInterval(0, (int64_t)static_cast<const VectorType&>(container).num - 1));
			}
		}
		else if(c.node_type_id == ASTNode::BinaryBooleanType)
		{
			const BinaryBooleanExpr& conj = static_cast<const BinaryBooleanExpr&>(c);
			// Both sides of an and hold in the then branch, so they narrow in turn. An or
			// guarantees neither side and is left out.
			if(conj.op == BinaryBooleanExpr::And)
			{
				if(conj.left->node_type_id == ASTNode::ComparisonExpressionType)
					set = refineByComparison(static_cast<const ComparisonExpression&>(*conj.left), expr, set);
				if(conj.right->node_type_id == ASTNode::ComparisonExpressionType)
					set = refineByComparison(static_cast<const ComparisonExpression&>(*conj.right), expr, set);
			}
		}
		else if(c.node_type_id == ASTNode::ComparisonExpressionType)
			set = refineByComparison(static_cast<const ComparisonExpression&>(c), expr, set);
	}
	return set;
}

} // namespace Sorvel
