/*
 * Writes interpreter values as text by recursing through their elements, and holds the throw
 * behind checkedCast. Containers differ just in the words and brackets around the joined list.
 */
#include "sorvel/Value.h"

#include "sorvel/BaseException.h"
#include "core/StringUtils.h"

namespace Sorvel
{

void throwValueTypeError()
{
	throw BaseException("Type error.");
}

std::string FloatValue::toString() const
{
	return StringUtils::floatLiteralString(value);
}

std::string DoubleValue::toString() const
{
	return StringUtils::doubleLiteralString(value);
}

// The separator goes before every element but the first, so an empty list gives an empty string.
// Elements must not be null.
static std::string joinValues(const std::vector<ValueRef>& v)
{
	std::string s;
	for(size_t i = 0; i < v.size(); ++i)
	{
		if(i > 0)
			s += ", ";
		s += v[i]->toString();
	}
	return s;
}

std::string StructureValue::toString() const { return "{" + joinValues(fields) + "}"; }
std::string ArrayValue::toString() const { return "array[" + joinValues(elements) + "]"; }
std::string VArrayValue::toString() const { return "varray[" + joinValues(elements) + "]"; }
std::string VectorValue::toString() const { return "vector[" + joinValues(elements) + "]"; }
std::string TupleValue::toString() const { return "tuple[" + joinValues(elements) + "]"; }

} // namespace Sorvel
