/*
 * Formats a 2x2 matrix as text, one bar-delimited row per line, through
 * StringUtils::floatToString.
 */
#include "core/Matrix2f.h"

#include "core/StringUtils.h"

std::string Matrix2f::toString() const
{
	std::string s;
	for(int r = 0; r < 2; ++r)
	{
		if(r > 0)
			s += "\n";
		s += "|" + StringUtils::floatToString(e[2 * r]) + "," + StringUtils::floatToString(e[2 * r + 1]) + "|";
	}
	return s;
}
