#include "sdk/ValueBounds.h"

#include <cmath>
#include <cstdio>

namespace Veltra
{

namespace
{

// Short forms for messages: "0", "0.5", "1e9".
std::string shortNumber(double x)
{
	char buf[32];
	std::snprintf(buf, sizeof(buf), "%g", x);
	std::string s = buf;
	const size_t e = s.find("e+");
	if(e != std::string::npos)
	{
		size_t digits = e + 2;
		while(digits + 1 < s.size() && s[digits] == '0')
			++digits;
		s = s.substr(0, e + 1) + s.substr(digits);
	}
	return s;
}

} // namespace

double ValueBounds::lowestAccepted(int decimals) const
{
	if(!lowest_excluded)
		return lowest;
	// The next value up that the field can show (rounding to the field's decimals must not take
	// it back down to the refused bound).
	return lowest + std::pow(10.0, -decimals);
}


std::string ValueBounds::requirement() const
{
	return std::string(what) + " must be " + (lowest_excluded ? "greater than " : "at least ") + shortNumber(lowest) +
		" and at most " + shortNumber(highest) + (unit[0] ? std::string(" ") + unit : std::string());
}

} // namespace Veltra
