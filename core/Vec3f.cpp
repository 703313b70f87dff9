/*
 * Text form of Vec3f, built from three floatToString results.
 */
#include "core/Vec3f.h"

#include "core/StringUtils.h"

std::string Vec3f::toString() const
{
	return "(" + StringUtils::floatToString(x) + "," + StringUtils::floatToString(y) + "," + StringUtils::floatToString(z) + ")";
}
