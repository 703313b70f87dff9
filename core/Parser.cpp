#include "core/Parser.h"

#include <double-conversion/double-conversion.h>

#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{

// Reads the number at the start of the text and stops at the first byte that cannot
// continue it. Empty text and junk give NaN, which no accepted text can produce.
const double_conversion::StringToDoubleConverter& lenientReader()
{
	static const double_conversion::StringToDoubleConverter converter(
		double_conversion::StringToDoubleConverter::ALLOW_TRAILING_JUNK,
		/*empty_string_value=*/std::numeric_limits<double>::quiet_NaN(),
		/*junk_string_value=*/std::numeric_limits<double>::quiet_NaN(),
		/*infinity_symbol=*/nullptr, /*nan_symbol=*/nullptr);
	return converter;
}

inline bool isDigit(char c)
{
	return c >= '0' && c <= '9';
}

inline bool isWhitespace(char c)
{
	return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Reads the number at the cursor as a float or a double; on success moves the cursor past it
// and one following 'f' or 'F'. The reader knows no infinity symbol, so an infinite result
// means the number overflowed the type.
template <class Real>
bool parseReal(const char* text, uint64_t textsize, uint64_t& currentpos, Real& result_out, bool* overflowed)
{
	if(overflowed)
		*overflowed = false;
	if(currentpos >= textsize)
		return false;

	const uint64_t remaining = textsize - currentpos;
	const int len = remaining > (uint64_t)INT_MAX ? INT_MAX : (int)remaining;
	int processed = 0;
	Real value;
	if constexpr(std::is_same_v<Real, float>)
		value = lenientReader().StringToFloat(text + currentpos, len, &processed);
	else
		value = lenientReader().StringToDouble(text + currentpos, len, &processed);
	if(std::isnan(value))
		return false;
	if(std::isinf(value))
	{
		if(overflowed)
			*overflowed = true;
		return false;
	}

	result_out = value;
	currentpos += (uint64_t)processed;
	if(currentpos < textsize && (text[currentpos] == 'f' || text[currentpos] == 'F'))
		currentpos++;
	return true;
}

// Optional sign, then digits; fails without moving the cursor when the value leaves the range
// of Int.
template <class Int>
bool parseSignedInteger(const char* text, uint64_t textsize, uint64_t& currentpos, Int& result_out)
{
	typedef std::make_unsigned_t<Int> UInt;
	// The magnitude of the most negative value, one more than the largest positive one.
	const UInt max_magnitude = (UInt)std::numeric_limits<Int>::max() + 1;

	uint64_t pos = currentpos;
	if(pos >= textsize)
		return false;

	bool negative = false;
	if(text[pos] == '+')
		pos++;
	else if(text[pos] == '-')
	{
		negative = true;
		pos++;
	}

	UInt v = 0;
	const uint64_t digits_start = pos;
	while(pos < textsize && isDigit(text[pos]))
	{
		const UInt digit = (UInt)(text[pos] - '0');
		if(v > (max_magnitude - digit) / 10) // 10 * v + digit would pass max_magnitude
			return false;
		v = 10 * v + digit;
		pos++;
	}
	if(pos == digits_start)
		return false;
	if(v == max_magnitude && !negative)
		return false;

	// Unsigned negation, then the modular conversion, so the most negative value is exact.
	result_out = negative ? (Int)(UInt)(0 - v) : (Int)v;
	currentpos = pos;
	return true;
}

} // end anonymous namespace


bool Parser::parseInt(int32_t& result_out)
{
	return parseSignedInteger(text, textsize, currentpos, result_out);
}

bool Parser::parseInt64(int64_t& result_out)
{
	return parseSignedInteger(text, textsize, currentpos, result_out);
}


bool Parser::parseUnsignedInt(uint32_t& result_out)
{
	uint64_t pos = currentpos;
	if(pos >= textsize)
		return false;

	uint64_t v = 0;
	while(pos < textsize && isDigit(text[pos]))
	{
		v = 10 * v + (uint64_t)(text[pos] - '0');
		if(v > 4294967295ull)
			return false;
		pos++;
	}
	if(pos == currentpos)
	{
		result_out = 0;
		return false;
	}
	result_out = (uint32_t)v;
	currentpos = pos;
	return true;
}


bool Parser::parseFloat(float& result_out, bool* overflowed)
{
	return parseReal(text, textsize, currentpos, result_out, overflowed);
}


bool Parser::parseDouble(double& result_out, bool* overflowed)
{
	return parseReal(text, textsize, currentpos, result_out, overflowed);
}


bool Parser::fractionalNumberNext() const
{
	uint64_t pos = currentpos;
	if(pos < textsize && (text[pos] == '+' || text[pos] == '-'))
		pos++;

	const uint64_t digits_start = pos;
	while(pos < textsize && isDigit(text[pos]))
		pos++;
	if(pos == digits_start || pos >= textsize)
		return false;

	return text[pos] == '.' || text[pos] == 'e' || text[pos] == 'E';
}


bool Parser::parseNonWSToken(std::string_view& token_out)
{
	uint64_t pos = currentpos;
	while(pos < textsize && !isWhitespace(text[pos]))
		pos++;

	token_out = std::string_view(text + currentpos, (size_t)(pos - currentpos));
	if(pos == currentpos)
		return false;
	currentpos = pos;
	return true;
}

void Parser::skipWhitespaceAndLineContinuations()
{
	while(currentpos < textsize)
	{
		const char c = text[currentpos];
		if(c == ' ' || c == '\t')
			currentpos++;
		else if(c == '\\')
		{
			// Skip the rest of the line and its line end.
			currentpos++;
			while(currentpos < textsize && text[currentpos] != '\n' && text[currentpos] != '\r')
				currentpos++;
			if(currentpos < textsize)
			{
				if(text[currentpos] == '\r')
				{
					currentpos++;
					if(currentpos < textsize && text[currentpos] == '\n')
						currentpos++;
				}
				else
					currentpos++;
			}
		}
		else
			break;
	}
}
