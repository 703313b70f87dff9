/*
 * Text form of Vec2f: two floatToString results, comma-separated without a space.
 */
#include "core/Vec2f.h"

#include "core/StringUtils.h"

std::string Vec2f::toString() const
{
	return "(" + StringUtils::floatToString(x) + "," + StringUtils::floatToString(y) + ")";
}
