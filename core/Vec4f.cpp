/*
 * Text form of Vec4f; w, usually just 0 or 1, gets the short format.
 */
#include "core/Vec4f.h"

#include "core/StringUtils.h"

std::string Vec4f::toString() const
{
	return "(" + StringUtils::doubleToStringScientific((double)x) + ", " +
		StringUtils::doubleToStringScientific((double)y) + ", " +
		StringUtils::doubleToStringScientific((double)z) + ", " +
		StringUtils::floatToString(w) + ")";
}
