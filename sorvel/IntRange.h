#pragma once

#include <cstdint>
#include <vector>

namespace Sorvel
{

class ASTNode;
class ComparisonExpression;

// A closed interval of signed 64-bit values.
struct IntInterval
{
	int64_t lo;
	int64_t hi;
	bool operator==(const IntInterval& other) const { return lo == other.lo && hi == other.hi; }
};

// Disjoint intervals in ascending order. The empty set is the single interval
// [INT64_MAX, INT64_MIN], so that front().lo > back().hi for it.
typedef std::vector<IntInterval> IntIntervalSet;

IntIntervalSet makeIntInterval(int64_t lo, int64_t hi);
IntIntervalSet fullInt64Range();
IntIntervalSet emptyIntIntervalSet();
bool isEmptyIntervalSet(const IntIntervalSet& s);

// The values in both sets.
IntIntervalSet intersectIntervalSets(const IntIntervalSet& a, const IntIntervalSet& b);

// current narrowed by `variable op constant`; a copy of current for any other shape.
IntIntervalSet refineByComparison(const ComparisonExpression& comparison, const ASTNode& expr, const IntIntervalSet& current);

// The values the integer expression expr can take where it stands: its width's full range,
// narrowed by the conditions of the ifs whose then-branch holds it. stack runs from the
// root down to the node holding expr. Throws BaseException "invalid num bits" for a width
// other than 16, 32 or 64.
IntIntervalSet computeIntRange(const std::vector<ASTNode*>& stack, const ASTNode& expr);

} // namespace Sorvel
