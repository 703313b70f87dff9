#pragma once

#include "core/Exception.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Thrown by the string and number-text functions below; one message text.
class StringUtilsExcep : public Veltra::Exception
{
public:
	StringUtilsExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Byte-string utilities. Whitespace, wherever it is stripped or removed, is exactly
// tab, line feed, carriage return and space.
namespace StringUtils
{

using StringUtilsExcep = ::StringUtilsExcep;

//---------------------------------------------------------------------------------------
// Whitespace
//---------------------------------------------------------------------------------------
std::string stripHeadWhitespace(const std::string& s);
std::string stripTailWhitespace(const std::string& s);
std::string stripWhitespace(const std::string& s); // tail first, then head
std::string removeAllWhitespace(const std::string& s);

//---------------------------------------------------------------------------------------
// Splitting, joining and replacing
//---------------------------------------------------------------------------------------

// n occurrences of c give n + 1 pieces; empty pieces are kept ("" gives one empty piece).
std::vector<std::string> split(const std::string& s, char c);

// The strings in order with the separator between neighbours; "" for an empty list.
std::string join(const std::vector<std::string>& strings, const std::string& separator);

// Left-to-right, non-overlapping; the replacement text is never searched again.
// An empty target leaves s unchanged.
std::string replaceAll(const std::string& s, const std::string& target, const std::string& replacement);

//---------------------------------------------------------------------------------------
// Prefixes, suffixes, case and padding
//---------------------------------------------------------------------------------------
bool startsWith(std::string_view s, std::string_view prefix);
std::string removePrefix(const std::string& s, std::string_view prefix);
std::string removeSuffix(const std::string& s, std::string_view suffix);

std::string toLowerCase(const std::string& s); // ASCII 'A'..'Z' only

std::string leftPad(const std::string& s, char c, uint32_t width);
std::string rightPad(const std::string& s, char c, uint32_t width);

//---------------------------------------------------------------------------------------
// Positions in text
//---------------------------------------------------------------------------------------

// 0-based line and column of byte offset index; both 0 when index is at or past the end.
void getPosition(std::string_view text, uint64_t index, uint64_t& line_out, uint64_t& column_out);

// The bytes from pos up to (not including) the next line feed or the end.
std::string getLineFromPos(std::string_view s, uint64_t pos);

// Text from a file made safe to print in a message: control bytes other than tab and line
// feed, and bytes that are not UTF-8, become \xNN; everything else is kept.
std::string escapeForMessage(std::string_view s);

// The line of text holding the byte at offset, ready to quote under an error message (offset
// == text.size() stands for the end of the last line). A line longer than 100 bytes is cut to
// 100 bytes around the offset (never inside a UTF-8 sequence), with "..." where it was cut;
// control bytes other than tab, and bytes that are not UTF-8, are shown as \xNN.
// caret_indent goes before a caret that is to stand under the byte at offset: a tab where the
// shown line has one, a space for every other column.
struct QuotedSourceLine
{
	std::string line;
	std::string caret_indent;
};
QuotedSourceLine quoteSourceLine(std::string_view text, uint64_t offset);

//---------------------------------------------------------------------------------------
// Encodings. Malformed input becomes U+FFFD; nothing is thrown.
//---------------------------------------------------------------------------------------
// Appends the UTF-8 encoding of one code point (at most 0x10FFFF) to out.
void appendUTF8(std::string& out, uint32_t code_point);

std::u16string UTF8ToWide(const std::string& s);
std::string wideToUTF8(const std::u16string& w);

//---------------------------------------------------------------------------------------
// Code emission
//---------------------------------------------------------------------------------------

// Appends text indented by num_tabs tabs, re-indenting after every line feed that is not
// the last byte of text. An empty text appends nothing.
void appendIndented(std::string& out, const std::string& text, int num_tabs);

//---------------------------------------------------------------------------------------
// Integers to decimal text
//---------------------------------------------------------------------------------------
int numDecimalDigits(uint32_t x); // 1..10
int numDecimalDigits(uint64_t x); // 1..20

std::string uint32ToDecimal(uint32_t x);
std::string uint64ToDecimal(uint64_t x);

std::string toString(int32_t x);
std::string toString(int64_t x);
std::string toString(uint32_t x);
std::string toString(uint64_t x);
// long long is a distinct type from int64_t here; keep calls with it unambiguous.
inline std::string toString(long long x) { return toString((int64_t)x); }
inline std::string toString(unsigned long long x) { return toString((uint64_t)x); }

std::string boolToString(bool b); // "true" / "false"

//---------------------------------------------------------------------------------------
// Hexadecimal
//---------------------------------------------------------------------------------------
std::string toHexString(uint64_t x); // upper case, no prefix, no leading zeros
char intToHexChar(int v); // throws "value out of range." outside 0..15
unsigned int hexCharToUInt(char c);
uint32_t hexStringToUInt32(const std::string& s); // 1 to 8 digits
uint64_t hexStringToUInt64(const std::string& s); // 1 to 16 digits
std::vector<unsigned char> convertHexToBinary(const std::string& hex);

//---------------------------------------------------------------------------------------
// Floating point to text
//---------------------------------------------------------------------------------------

// Shortest round-trip text: "0" for both zeros, "Inf", "-Inf", "NaN"; decimal notation
// for decimal exponents -6..20, otherwise e.g. "1e-7", "1.5e21".
std::string floatToString(float x);
std::string doubleToString(double x);

// Fixed notation with num_decimals digits after the point ("%1.Nf").
std::string doubleToStringDecimals(double x, int num_decimals);

// "%1.7E": one digit, point, seven digits, 'E', exponent sign and at least two digits.
std::string doubleToStringScientific(double x);

// Rounded to num_sig_figs significant digits (clamped to 1..120); "0" for zero.
std::string doubleToStringSigFigs(double x, int num_sig_figs);

// Literals for generated source code: "1.f", "0.5f", "1e-7f"; "1.", "0.5", "1e-7".
std::string floatLiteralString(float x);
std::string doubleLiteralString(double x);

//---------------------------------------------------------------------------------------
// Other texts
//---------------------------------------------------------------------------------------
std::string formatByteSize(uint64_t num_bytes); // "512 B", "1.500 MB", ...

// Duration as e.g. "1 h, 2 m, 5 s"; zero parts are left out except the seconds.
std::string formatSecondsHMS(int32_t seconds);

//---------------------------------------------------------------------------------------
// Text to numbers
//---------------------------------------------------------------------------------------

// The whole of s must denote a number; a value beyond the float range gives infinity.
float stringToFloat(const std::string& s);

// As stringToFloat, for a double: "Failed to convert '<s>' to a double." otherwise.
double stringToDouble(const std::string& s);

// Leading whitespace skipped, trailing characters ignored, clamps to the int32 range.
int stringToInt(const std::string& s);

// Decimal digits only; "" gives 0.
uint64_t stringToUInt64(const std::string& s);

} // namespace StringUtils

// Path extension functions; they belong with the path functions of FileUtils.
namespace FileUtils
{

// The bytes after the last '.' anywhere in path; empty when there is none or it is last.
std::string getExtension(const std::string& path);

// True when path ends with '.' + ext, ignoring ASCII case. ext is given without the dot.
bool hasExtension(const std::string& path, const std::string& ext);

// path without its extension and the dot before it.
std::string removeExtension(const std::string& path);

} // namespace FileUtils

//---------------------------------------------------------------------------------------
// Scrambled texts (the form of the stored shader code). Defined in ScrambledString.cpp.
//---------------------------------------------------------------------------------------
namespace StringUtils
{

// num_words counts the length word, so ceil(n / 4) + 1 for a text of n bytes. Replaces
// s_out's contents. Throws Veltra::Exception "String decode error" when the length word
// claims more bytes than the data words hold, or when there are no words at all.
void decodeScrambledString(const uint32_t* words, uint32_t num_words, std::string& s_out);

// Resizes words_out to ceil(n / 4) + 1 words and fills it.
void encodeScrambledString(const char* text, uint32_t n, std::vector<uint32_t>& words_out);

} // namespace StringUtils
