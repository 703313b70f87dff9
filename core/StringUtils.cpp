#include "core/StringUtils.h"

#include <double-conversion/double-conversion.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace StringUtils
{

namespace
{

inline bool isWhitespace(char c)
{
	return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

const char* const hex_digits = "0123456789ABCDEF";

// Shortest round-trip texts: decimal notation for decimal exponents -6 to 20.
const double_conversion::DoubleToStringConverter& shortestConverter()
{
	static const double_conversion::DoubleToStringConverter converter(
		double_conversion::DoubleToStringConverter::NO_FLAGS, "Inf", "NaN", 'e',
		/*decimal_in_shortest_low=*/-6, /*decimal_in_shortest_high=*/21,
		/*max_leading_padding_zeroes_in_precision_mode=*/0, /*max_trailing_padding_zeroes_in_precision_mode=*/0);
	return converter;
}

const double_conversion::DoubleToStringConverter& sigFigsConverter()
{
	static const double_conversion::DoubleToStringConverter converter(
		double_conversion::DoubleToStringConverter::NO_FLAGS, "Inf", "NaN", 'e',
		-6, 21, /*max_leading_padding_zeroes_in_precision_mode=*/10, /*max_trailing_padding_zeroes_in_precision_mode=*/10);
	return converter;
}

// Strict: the whole text must be a number. Junk and empty text give NaN, which no valid
// text can produce since infinity and NaN words are not accepted.
const double_conversion::StringToDoubleConverter& strictReader()
{
	static const double_conversion::StringToDoubleConverter converter(
		double_conversion::StringToDoubleConverter::NO_FLAGS,
		/*empty_string_value=*/std::numeric_limits<double>::quiet_NaN(),
		/*junk_string_value=*/std::numeric_limits<double>::quiet_NaN(),
		/*infinity_symbol=*/nullptr, /*nan_symbol=*/nullptr);
	return converter;
}

// Formats with the C library, sized to the text so that large magnitudes never overflow.
std::string printfFormat(const char* format, int precision, double x)
{
	char buf[128];
	const int len = std::snprintf(buf, sizeof(buf), format, precision, x);
	if(len < 0)
		return std::string();
	if((size_t)len < sizeof(buf))
		return std::string(buf, len);

	std::string result((size_t)len, '\0');
	std::snprintf(result.data(), (size_t)len + 1, format, precision, x);
	return result;
}

// Appends code point cp as UTF-16.
inline void appendUTF16(std::u16string& out, uint32_t cp)
{
	if(cp < 0x10000)
		out.push_back((char16_t)cp);
	else
	{
		cp -= 0x10000;
		out.push_back((char16_t)(0xD800 + (cp >> 10)));
		out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
	}
}


const uint32_t replacement_char = 0xFFFD;

} // end anonymous namespace

void appendUTF8(std::string& out, uint32_t cp)
{
	if(cp < 0x80)
		out.push_back((char)cp);
	else if(cp < 0x800)
	{
		out.push_back((char)(0xC0 | (cp >> 6)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
	else if(cp < 0x10000)
	{
		out.push_back((char)(0xE0 | (cp >> 12)));
		out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
	else
	{
		out.push_back((char)(0xF0 | (cp >> 18)));
		out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
		out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
		out.push_back((char)(0x80 | (cp & 0x3F)));
	}
}


//---------------------------------------------------------------------------------------
// Whitespace
//---------------------------------------------------------------------------------------

std::string stripHeadWhitespace(const std::string& s)
{
	for(size_t i = 0; i < s.size(); ++i)
		if(!isWhitespace(s[i]))
			return s.substr(i);
	return std::string();
}


std::string stripTailWhitespace(const std::string& s)
{
	for(size_t i = s.size(); i > 0; --i)
		if(!isWhitespace(s[i - 1]))
			return s.substr(0, i);
	return std::string();
}


std::string stripWhitespace(const std::string& s)
{
	return stripHeadWhitespace(stripTailWhitespace(s));
}


std::string removeAllWhitespace(const std::string& s)
{
	std::string result;
	result.reserve(s.size());
	for(char c : s)
		if(!isWhitespace(c))
			result.push_back(c);
	return result;
}


//---------------------------------------------------------------------------------------
// Splitting, joining and replacing
//---------------------------------------------------------------------------------------

std::vector<std::string> split(const std::string& s, char c)
{
	std::vector<std::string> pieces;
	size_t start = 0;
	while(true)
	{
		const size_t hit = s.find(c, start);
		if(hit == std::string::npos)
		{
			pieces.push_back(s.substr(start));
			return pieces;
		}
		pieces.push_back(s.substr(start, hit - start));
		start = hit + 1;
	}
}


std::string join(const std::vector<std::string>& strings, const std::string& separator)
{
	std::string result;
	for(size_t i = 0; i < strings.size(); ++i)
	{
		if(i > 0)
			result += separator;
		result += strings[i];
	}
	return result;
}


std::string replaceAll(const std::string& s, const std::string& target, const std::string& replacement)
{
	// An empty target would match everywhere without advancing.
	if(target.empty())
		return s;

	std::string result;
	size_t a = 0;
	while(true)
	{
		const size_t h = s.find(target, a);
		if(h == std::string::npos)
			break;
		result.append(s, a, h - a);
		result += replacement;
		a = h + target.size();
	}
	result.append(s, a, std::string::npos);
	return result;
}


//---------------------------------------------------------------------------------------
// Prefixes, suffixes, case and padding
//---------------------------------------------------------------------------------------

bool startsWith(std::string_view s, std::string_view prefix)
{
	return prefix.size() <= s.size() && std::memcmp(s.data(), prefix.data(), prefix.size()) == 0;
}


static bool endsWith(std::string_view s, std::string_view suffix)
{
	return suffix.size() <= s.size() && std::memcmp(s.data() + s.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}


std::string removePrefix(const std::string& s, std::string_view prefix)
{
	if(startsWith(s, prefix))
		return s.substr(prefix.size());
	return s;
}


std::string removeSuffix(const std::string& s, std::string_view suffix)
{
	if(endsWith(s, suffix))
		return s.substr(0, s.size() - suffix.size());
	return s;
}


std::string toLowerCase(const std::string& s)
{
	std::string result = s;
	for(char& c : result)
		if(c >= 'A' && c <= 'Z')
			c = (char)(c + 32);
	return result;
}


std::string leftPad(const std::string& s, char c, uint32_t width)
{
	if(s.size() >= width)
		return s;
	return std::string(width - s.size(), c) + s;
}


std::string rightPad(const std::string& s, char c, uint32_t width)
{
	if(s.size() >= width)
		return s;
	return s + std::string(width - s.size(), c);
}


//---------------------------------------------------------------------------------------
// Positions in text
//---------------------------------------------------------------------------------------

void getPosition(std::string_view text, uint64_t index, uint64_t& line_out, uint64_t& column_out)
{
	line_out = 0;
	column_out = 0;
	if(index >= text.size())
		return;

	uint64_t line = 0;
	uint64_t line_start = 0;
	for(uint64_t i = 0; i < index; ++i)
		if(text[i] == '\n')
		{
			line++;
			line_start = i + 1;
		}
	line_out = line;
	column_out = index - line_start;
}


std::string getLineFromPos(std::string_view s, uint64_t pos)
{
	if(pos >= s.size())
		return std::string();
	size_t end = s.find('\n', pos);
	if(end == std::string_view::npos)
		end = s.size();
	return std::string(s.substr(pos, end - pos));
}


namespace
{

// Length of the well-formed UTF-8 sequence at s[i] (2 to 4), or 0 when there is none.
size_t utf8SequenceLength(std::string_view s, size_t i)
{
	const unsigned char c = (unsigned char)s[i];
	size_t n;
	uint32_t min_code;
	if(c >= 0xC2 && c <= 0xDF) { n = 2; min_code = 0x80; }
	else if(c >= 0xE0 && c <= 0xEF) { n = 3; min_code = 0x800; }
	else if(c >= 0xF0 && c <= 0xF4) { n = 4; min_code = 0x10000; }
	else
		return 0;
	if(i + n > s.size())
		return 0;
	uint32_t code = c & (0x7F >> n);
	for(size_t k = 1; k < n; ++k)
	{
		const unsigned char d = (unsigned char)s[i + k];
		if((d & 0xC0) != 0x80)
			return 0;
		code = (code << 6) | (d & 0x3F);
	}
	if(code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
		return 0;
	return n;
}

bool isContinuationByte(char c)
{
	return ((unsigned char)c & 0xC0) == 0x80;
}

} // namespace


std::string escapeForMessage(std::string_view s)
{
	static const char* const hex = "0123456789ABCDEF";
	std::string out;
	out.reserve(s.size());
	for(size_t i = 0; i < s.size();)
	{
		const unsigned char c = (unsigned char)s[i];
		size_t n = 1;
		if(c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F))
			out += (char)c;
		else if(c >= 0x80 && (n = utf8SequenceLength(s, i)) > 0)
			out.append(s.substr(i, n));
		else
		{
			n = 1;
			out += "\\x";
			out += hex[c >> 4];
			out += hex[c & 15];
		}
		i += n;
	}
	return out;
}


QuotedSourceLine quoteSourceLine(std::string_view text, uint64_t offset)
{
	const size_t MAX_SHOWN = 100;
	const size_t pos = (size_t)std::min<uint64_t>(offset, text.size());
	size_t line_start = pos;
	while(line_start > 0 && text[line_start - 1] != '\n')
		--line_start;
	size_t line_end = pos;
	while(line_end < text.size() && text[line_end] != '\n')
		++line_end;

	size_t begin = line_start;
	size_t end = line_end;
	if(line_end - line_start > MAX_SHOWN)
	{
		begin = std::max(line_start, std::min(pos >= MAX_SHOWN / 2 ? pos - MAX_SHOWN / 2 : 0, line_end - MAX_SHOWN));
		end = begin + MAX_SHOWN;
		// Whole UTF-8 sequences only.
		while(begin > line_start && begin < pos && isContinuationByte(text[begin]))
			++begin;
		while(end < line_end && end > pos && isContinuationByte(text[end]))
			--end;
	}

	QuotedSourceLine q;
	const std::string cut_mark = begin > line_start ? "..." : "";
	q.line = cut_mark + escapeForMessage(text.substr(begin, end - begin)) + (end < line_end ? "..." : "");
	// One column per shown character: a tab stays a tab, a UTF-8 sequence is one column.
	const std::string shown_before = cut_mark + escapeForMessage(text.substr(begin, pos - begin));
	for(char c : shown_before)
		if(!isContinuationByte(c))
			q.caret_indent += (c == '\t') ? '\t' : ' ';
	return q;
}


//---------------------------------------------------------------------------------------
// Encodings
//---------------------------------------------------------------------------------------

std::u16string UTF8ToWide(const std::string& s)
{
	std::u16string out;
	out.reserve(s.size());

	const unsigned char* const p = (const unsigned char*)s.data();
	const size_t n = s.size();
	size_t i = 0;
	while(i < n)
	{
		const unsigned char b0 = p[i];
		if(b0 < 0x80)
		{
			out.push_back((char16_t)b0);
			i++;
			continue;
		}

		// Sequence length and the allowed range of the second byte; these ranges exclude
		// overlong forms, surrogates and values above U+10FFFF.
		int len;
		unsigned char lo = 0x80, hi = 0xBF;
		uint32_t cp;
		if(b0 >= 0xC2 && b0 <= 0xDF)      { len = 2; cp = b0 & 0x1F; }
		else if(b0 == 0xE0)               { len = 3; cp = b0 & 0x0F; lo = 0xA0; }
		else if(b0 == 0xED)               { len = 3; cp = b0 & 0x0F; hi = 0x9F; }
		else if(b0 >= 0xE1 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
		else if(b0 == 0xF0)               { len = 4; cp = b0 & 0x07; lo = 0x90; }
		else if(b0 >= 0xF1 && b0 <= 0xF3) { len = 4; cp = b0 & 0x07; }
		else if(b0 == 0xF4)               { len = 4; cp = b0 & 0x07; hi = 0x8F; }
		else
		{
			appendUTF16(out, replacement_char);
			i++;
			continue;
		}

		// A truncated but otherwise valid prefix becomes one replacement character.
		int k = 1;
		for(; k < len; ++k)
		{
			if(i + k >= n)
				break;
			const unsigned char b = p[i + k];
			const unsigned char lo_k = (k == 1) ? lo : 0x80;
			const unsigned char hi_k = (k == 1) ? hi : 0xBF;
			if(b < lo_k || b > hi_k)
				break;
			cp = (cp << 6) | (b & 0x3F);
		}
		if(k == len)
			appendUTF16(out, cp);
		else
			appendUTF16(out, replacement_char);
		i += k;
	}
	return out;
}


std::string wideToUTF8(const std::u16string& w)
{
	std::string out;
	out.reserve(w.size());
	const size_t n = w.size();
	for(size_t i = 0; i < n; ++i)
	{
		const uint32_t u = w[i];
		if(u >= 0xD800 && u <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF)
		{
			appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + ((uint32_t)w[i + 1] - 0xDC00));
			i++;
		}
		else if(u >= 0xD800 && u <= 0xDFFF)
			appendUTF8(out, replacement_char); // unpaired surrogate
		else
			appendUTF8(out, u);
	}
	return out;
}


//---------------------------------------------------------------------------------------
// Code emission
//---------------------------------------------------------------------------------------

void appendIndented(std::string& out, const std::string& text, int num_tabs)
{
	if(text.empty())
		return;
	if(num_tabs <= 0)
	{
		out += text;
		return;
	}

	const std::string tabs((size_t)num_tabs, '\t');
	out += tabs;
	for(size_t i = 0; i < text.size(); ++i)
	{
		out.push_back(text[i]);
		if(text[i] == '\n' && i + 1 < text.size())
			out += tabs;
	}
}


//---------------------------------------------------------------------------------------
// Integers to decimal text
//---------------------------------------------------------------------------------------

int numDecimalDigits(uint32_t x)
{
	if(x < 10000)
	{
		if(x < 100)
			return x < 10 ? 1 : 2;
		else
			return x < 1000 ? 3 : 4;
	}
	else if(x > 9999999)
	{
		if(x <= 99999999)
			return 8;
		return x <= 999999999 ? 9 : 10;
	}
	else
	{
		if(x <= 99999)
			return 5;
		return x <= 999999 ? 6 : 7;
	}
}


int numDecimalDigits(uint64_t x)
{
	if(x <= 999999999ull)
		return numDecimalDigits((uint32_t)x);

	// 10 to 20 digits.
	if(x <= 99999999999999ull) // up to 14 digits
	{
		if(x <= 999999999999ull)
			return x <= 9999999999ull ? 10 : (x <= 99999999999ull ? 11 : 12);
		return x <= 9999999999999ull ? 13 : 14;
	}
	else
	{
		if(x <= 99999999999999999ull) // up to 17 digits
			return x <= 999999999999999ull ? 15 : (x <= 9999999999999999ull ? 16 : 17);
		return x <= 999999999999999999ull ? 18 : (x <= 9999999999999999999ull ? 19 : 20);
	}
}


namespace
{

// The digit count is decided first; the digits are then written from the least significant end.
template <class UInt>
std::string unsignedToDecimal(UInt x)
{
	char buf[32];
	const int n = numDecimalDigits(x);
	for(int i = n - 1; i >= 0; --i)
	{
		buf[i] = (char)('0' + x % 10);
		x /= 10;
	}
	return std::string(buf, n);
}

} // end anonymous namespace


std::string uint32ToDecimal(uint32_t x)
{
	return unsignedToDecimal(x);
}


std::string uint64ToDecimal(uint64_t x)
{
	return unsignedToDecimal(x);
}


std::string toString(int32_t x)
{
	if(x >= 0)
		return uint32ToDecimal((uint32_t)x);
	if(x == std::numeric_limits<int32_t>::min())
		return "-2147483648";
	return "-" + uint32ToDecimal((uint32_t)-x);
}


std::string toString(int64_t x)
{
	if(x >= 0)
		return uint64ToDecimal((uint64_t)x);
	if(x == std::numeric_limits<int64_t>::min())
		return "-9223372036854775808";
	return "-" + uint64ToDecimal((uint64_t)-x);
}


std::string toString(uint32_t x)
{
	return uint32ToDecimal(x);
}


std::string toString(uint64_t x)
{
	return uint64ToDecimal(x);
}


std::string boolToString(bool b)
{
	return b ? "true" : "false";
}


//---------------------------------------------------------------------------------------
// Hexadecimal
//---------------------------------------------------------------------------------------

std::string toHexString(uint64_t x)
{
	char buf[16];
	int i = 16;
	do
	{
		buf[--i] = hex_digits[x & 0xF];
		x >>= 4;
	}
	while(x != 0);
	return std::string(buf + i, 16 - i);
}


char intToHexChar(int v)
{
	if(v < 0 || v > 15)
		throw StringUtilsExcep("value out of range.");
	return hex_digits[v];
}


unsigned int hexCharToUInt(char c)
{
	if(c >= '0' && c <= '9')
		return (unsigned int)(c - '0');
	if(c >= 'a' && c <= 'f')
		return (unsigned int)(c - 'a' + 10);
	if(c >= 'A' && c <= 'F')
		return (unsigned int)(c - 'A' + 10);
	throw StringUtilsExcep(std::string("Character ") + c + " is not a valid hex character.");
}


template <class T>
static T hexStringToUInt(const std::string& s)
{
	if(s.empty())
		throw StringUtilsExcep("Failed to convert '" + s + "', string was empty.");
	if(s.size() > sizeof(T) * 2)
		throw StringUtilsExcep("Failed to convert '" + s + "', string was too long.");

	T value = 0;
	for(char c : s)
	{
		unsigned int digit;
		if(c >= '0' && c <= '9')
			digit = (unsigned int)(c - '0');
		else if(c >= 'a' && c <= 'f')
			digit = (unsigned int)(c - 'a' + 10);
		else if(c >= 'A' && c <= 'F')
			digit = (unsigned int)(c - 'A' + 10);
		else
			throw StringUtilsExcep(std::string("Invalid character '") + c + "'.");
		value = (T)((value << 4) | digit);
	}
	return value;
}


uint32_t hexStringToUInt32(const std::string& s)
{
	return hexStringToUInt<uint32_t>(s);
}


uint64_t hexStringToUInt64(const std::string& s)
{
	return hexStringToUInt<uint64_t>(s);
}


std::vector<unsigned char> convertHexToBinary(const std::string& hex)
{
	if(hex.size() % 2 != 0)
		throw StringUtilsExcep("Hex string must have an even number of hex chars.");

	std::vector<unsigned char> bytes(hex.size() / 2);
	for(size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = (unsigned char)((hexCharToUInt(hex[2 * i]) << 4) | hexCharToUInt(hex[2 * i + 1]));
	return bytes;
}


//---------------------------------------------------------------------------------------
// Floating point to text
//---------------------------------------------------------------------------------------

std::string floatToString(float x)
{
	if(x == 0.0f)
		return "0";
	char buf[64];
	double_conversion::StringBuilder builder(buf, sizeof(buf));
	shortestConverter().ToShortestSingle(x, &builder);
	const int len = builder.position();
	builder.Finalize();
	return std::string(buf, len);
}


std::string doubleToString(double x)
{
	if(x == 0.0)
		return "0";
	char buf[128];
	double_conversion::StringBuilder builder(buf, sizeof(buf));
	shortestConverter().ToShortest(x, &builder);
	const int len = builder.position();
	builder.Finalize();
	return std::string(buf, len);
}


std::string doubleToStringDecimals(double x, int num_decimals)
{
	// A negative count has no meaning in the format; treat it as no decimals.
	return printfFormat("%1.*f", num_decimals < 0 ? 0 : num_decimals, x);
}


std::string doubleToStringScientific(double x)
{
	return printfFormat("%1.*E", 7, x);
}


std::string doubleToStringSigFigs(double x, int num_sig_figs)
{
	if(x == 0.0)
		return "0";
	const int n = num_sig_figs < 1 ? 1 : (num_sig_figs > 120 ? 120 : num_sig_figs);

	// 120 digits with up to 10 padding zeros, sign, point and exponent.
	char buf[256];
	double_conversion::StringBuilder builder(buf, sizeof(buf));
	sigFigsConverter().ToPrecision(x, n, &builder);
	const int len = builder.position();
	builder.Finalize();
	return std::string(buf, len);
}


std::string floatLiteralString(float x)
{
	if(std::isnan(x))
		return "NaN";
	if(std::isinf(x))
		return x > 0 ? "Inf" : "-Inf";
	const std::string t = floatToString(x);
	if(t.find_first_of("e.") != std::string::npos)
		return t + "f";
	return t + ".f";
}


std::string doubleLiteralString(double x)
{
	if(std::isnan(x))
		return "NaN";
	if(std::isinf(x))
		return x > 0 ? "Inf" : "-Inf";
	const std::string t = doubleToString(x);
	if(t.find_first_of("e.") != std::string::npos)
		return t;
	return t + ".";
}


//---------------------------------------------------------------------------------------
// Other texts
//---------------------------------------------------------------------------------------

std::string formatByteSize(uint64_t n)
{
	if(n < 1024)
		return uint64ToDecimal(n) + " B";

	// Single-precision arithmetic, as the displayed digits depend on it.
	const float f = (float)n;
	float scaled;
	const char* unit;
	if(n < (1ull << 20))
	{
		scaled = f * (1.0f / 1024.0f);
		unit = " KB";
	}
	else if(n < (1ull << 30))
	{
		scaled = f * (1.0f / (1024.0f * 1024.0f));
		unit = " MB";
	}
	else
	{
		scaled = f * (1.0f / (1024.0f * 1024.0f * 1024.0f));
		unit = " GB";
	}
	return printfFormat("%1.*f", 3, (double)scaled) + unit;
}


std::string formatSecondsHMS(int32_t seconds)
{
	const int32_t s = seconds < 0 ? 0 : seconds;
	const int32_t h = s / 3600;
	const int32_t m = (s - 3600 * h) / 60;
	const int32_t r = s % 60;

	std::string result;
	if(h > 0)
		result += toString(h) + " h, ";
	if(m > 0)
		result += toString(m) + " m, ";
	result += toString(r) + " s";
	return result;
}


//---------------------------------------------------------------------------------------
// Text to numbers
//---------------------------------------------------------------------------------------

namespace
{

// type_name is the word in the message: "float" or "double".
template <class Real>
Real stringToReal(const std::string& s, const char* type_name)
{
	// The converter takes an int length; a longer text would be judged on a prefix only.
	if(s.size() <= (size_t)INT_MAX)
	{
		int processed = 0;
		Real value;
		if constexpr(std::is_same_v<Real, float>)
			value = strictReader().StringToFloat(s.data(), (int)s.size(), &processed);
		else
			value = strictReader().StringToDouble(s.data(), (int)s.size(), &processed);
		if(!std::isnan(value))
			return value;
	}
	throw StringUtilsExcep("Failed to convert '" + s + "' to a " + type_name + ".");
}

} // end anonymous namespace


float stringToFloat(const std::string& s)
{
	return stringToReal<float>(s, "float");
}


double stringToDouble(const std::string& s)
{
	return stringToReal<double>(s, "double");
}


int stringToInt(const std::string& s)
{
	const char* const start = s.c_str();
	char* end = nullptr;
	errno = 0;
	const long value = std::strtol(start, &end, 10);
	if(end == start)
		throw StringUtilsExcep("Failed to convert '" + s + "' to an int.");
	if(value > INT_MAX)
		return INT_MAX;
	if(value < INT_MIN)
		return INT_MIN;
	return (int)value;
}


uint64_t stringToUInt64(const std::string& s)
{
	const uint64_t max = std::numeric_limits<uint64_t>::max();

	// From the last digit to the first, so the first problem met decides the message.
	uint64_t sum = 0;
	uint64_t place = 1;
	for(size_t k = 0; k < s.size(); ++k)
	{
		const char c = s[s.size() - 1 - k];
		if(c < '0' || c > '9')
			throw StringUtilsExcep("Failed to convert '" + s + "' to an uint64: Invalid character '" + c + "'");

		const uint64_t d = (uint64_t)(c - '0');
		if(d != 0)
		{
			// Place values exist up to 10^19 (the twentieth digit).
			if(k >= 20 || d > max / place)
				throw StringUtilsExcep("Failed to convert '" + s + "' to an uint64: Value is too large.");
			const uint64_t addend = d * place;
			if(addend > max - sum)
				throw StringUtilsExcep("Failed to convert '" + s + "' to an uint64: Value is too large.");
			sum += addend;
		}
		if(k < 19)
			place *= 10;
	}
	return sum;
}

} // namespace StringUtils


namespace FileUtils
{

std::string getExtension(const std::string& path)
{
	const size_t dot = path.rfind('.');
	if(dot == std::string::npos)
		return std::string();
	return path.substr(dot + 1);
}


bool hasExtension(const std::string& path, const std::string& ext)
{
	if(path.size() < ext.size() + 1)
		return false;

	auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; };
	const size_t start = path.size() - ext.size() - 1;
	if(path[start] != '.')
		return false;
	for(size_t i = 0; i < ext.size(); ++i)
		if(upper(path[start + 1 + i]) != upper(ext[i]))
			return false;
	return true;
}


std::string removeExtension(const std::string& path)
{
	const std::string without = StringUtils::removeSuffix(path, getExtension(path));
	if(!without.empty() && without.back() == '.')
		return without.substr(0, without.size() - 1);
	return without;
}

} // namespace FileUtils
