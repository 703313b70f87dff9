/*
 * Runs Parser over short literal texts and checks what a call reports, what it leaves in the out
 * value and where currentpos ends up. Plain number parsing is tabled as ParseCase rows that
 * runCases walks with a fresh Parser per row, so no row depends on another. The remaining tests
 * loop over tables of their own or step one Parser by hand through a text. Texts are passed as
 * pointer and length, which lets some tests stop the text in the middle of a longer buffer.
 */
#include "core/Parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// The expected outcome of one parse at the start of a text: success, the value, and the
// cursor afterwards.
template <class T>
struct ParseCase
{
	std::string text;
	bool ok;
	// On failure this is what the out variable must hold afterwards: the sentinel where the parser
	// leaves it alone, or the 0 that parseUnsignedInt stores for "abc".
	T value;
	uint64_t pos_after; // ignored on failure, where the cursor must not move
};

// The sentinel is loaded into the out variable before the parse, so an untouched value can be told
// from a written one. That works only while no successful row expects the sentinel itself.
template <class T, class F>
void runCases(const std::vector<ParseCase<T>>& cases, F parse, T sentinel)
{
	for(const ParseCase<T>& c : cases)
	{
		SCOPED_TRACE("text '" + c.text + "'");
		Parser p(c.text.data(), c.text.size());
		T value = sentinel;
		const bool ok = parse(p, value);
		EXPECT_EQ(ok, c.ok);
		if(c.ok)
		{
			EXPECT_EQ(value, c.value);
			EXPECT_EQ(p.currentpos, c.pos_after);
		}
		else
		{
			EXPECT_EQ(value, c.value); // the out value left as it should be
			EXPECT_EQ(p.currentpos, 0u);
		}
	}
}

} // namespace


TEST(Parser, CursorBasics)
{
	const std::string text = "ab";
	Parser p(text.data(), text.size());
	EXPECT_TRUE(p.notEOF());
	EXPECT_FALSE(p.eof());
	EXPECT_EQ(p.current(), 'a');
	EXPECT_TRUE(p.currentIsChar('a'));
	EXPECT_FALSE(p.currentIsChar('b'));
	EXPECT_EQ(p.currentpos, 0u); // testing does not move
	p.advance();
	EXPECT_EQ(p.current(), 'b');
	p.advance();
	EXPECT_TRUE(p.eof());
	EXPECT_FALSE(p.notEOF());
	// At the end there is no current character, so even '\0', which std::string keeps after its
	// last character, must not match.
	EXPECT_FALSE(p.currentIsChar('\0'));

	// A null pointer with length 0 is a valid empty text. Parsing it must fail, and the checks
	// below confirm that i and f keep their 5 and the cursor stays at 0.
	Parser empty(nullptr, 0);
	int32_t i = 5;
	uint32_t u = 5;
	float f = 5;
	double d = 5;
	std::string_view tok;
	EXPECT_FALSE(empty.parseInt(i));
	EXPECT_FALSE(empty.parseUnsignedInt(u));
	EXPECT_FALSE(empty.parseFloat(f));
	EXPECT_FALSE(empty.parseDouble(d));
	EXPECT_FALSE(empty.fractionalNumberNext());
	EXPECT_FALSE(empty.parseNonWSToken(tok));
	EXPECT_EQ(i, 5);
	EXPECT_EQ(f, 5.0f);
	EXPECT_EQ(empty.currentpos, 0u);
}

TEST(Parser, ParseInt)
{
	const int32_t s = 12345; // sentinel: must survive every failure
	// Both limits are tested together with the first value beyond them. The longer rows catch a
	// sum that wraps at 32 bits: 21474836470 would come out as -10, and 99999999999 as the
	// plausible 1215752191.
	const std::vector<ParseCase<int32_t>> cases = {
		{ "0", true, 0, 1 },
		{ "42", true, 42, 2 },
		{ "+7x", true, 7, 2 },
		{ "-13 ", true, -13, 3 },
		{ "007", true, 7, 3 },
		{ "2147483647", true, 2147483647, 10 },
		{ "-2147483648", true, -2147483647 - 1, 11 },
		{ "2147483648", false, s, 0 },
		{ "-2147483649", false, s, 0 },
		{ "21474836470", false, s, 0 },
		{ "99999999999", false, s, 0 },
		{ "-", false, s, 0 },
		{ "+", false, s, 0 },
		{ "x1", false, s, 0 },
		{ "-x", false, s, 0 },
		{ " 1", false, s, 0 }, // no whitespace skipping
		{ "--1", false, s, 0 },
	};
	runCases<int32_t>(cases, [](Parser& p, int32_t& v) { return p.parseInt(v); }, s);
}

TEST(Parser, ParseInt64)
{
	const int64_t s = 12345;
	// "+2147483648" is one past the 32-bit maximum and must succeed here. 92233720368547758070
	// would wrap to -10 in 64 bits, so overflow has to be noticed before the digit is added, not
	// read off the result.
	const std::vector<ParseCase<int64_t>> cases = {
		{ "-13 ", true, -13, 3 },
		{ "+2147483648", true, 2147483648ll, 11 },
		{ "9223372036854775807", true, std::numeric_limits<int64_t>::max(), 19 },
		{ "-9223372036854775808", true, std::numeric_limits<int64_t>::min(), 20 },
		{ "9223372036854775808", false, s, 0 },
		{ "-9223372036854775809", false, s, 0 },
		{ "92233720368547758070", false, s, 0 },
		{ "18446744073709551616", false, s, 0 }, // 2^64 must not wrap to 0
		{ "-", false, s, 0 },
		{ "--1", false, s, 0 },
	};
	runCases<int64_t>(cases, [](Parser& p, int64_t& v) { return p.parseInt64(v); }, s);
}

TEST(Parser, ParseUnsignedInt)
{
	const uint32_t s = 12345;
	// A sign does not count as a digit here, so "+1" fails although parseInt accepts "+7x". The
	// two kinds of failure also leave different out values, and rows for new failures must choose
	// the right one.
	const std::vector<ParseCase<uint32_t>> cases = {
		{ "0", true, 0, 1 },
		{ "4294967295", true, 4294967295u, 10 },
		{ "12ab", true, 12, 2 },
		{ "4294967296", false, s, 0 },          // overflow: out value unchanged
		{ "99999999999999999999999", false, s, 0 },
		{ "abc", false, 0, 0 },                 // no digit: out value set to 0
		{ "+1", false, 0, 0 },
		{ "-1", false, 0, 0 },
	};
	runCases<uint32_t>(cases, [](Parser& p, uint32_t& v) { return p.parseUnsignedInt(v); }, s);
}

TEST(Parser, ParseFloatAndDouble)
{
	const float fs = 123.0f;
	// One f or F directly after the number is consumed without changing the value, so "1.5f;" ends
	// at 4 and "1.5;" at 3. The largest float is about 3.4028e38, which puts 3.4e38 just inside
	// the range and -3.5e38 just outside.
	const std::vector<ParseCase<float>> float_cases = {
		{ "1.5f;", true, 1.5f, 4 },
		{ "1.5;", true, 1.5f, 3 },
		{ "2e3F", true, 2000.0f, 4 },
		{ "1.5 2", true, 1.5f, 3 },
		{ "-0.25", true, -0.25f, 5 },
		{ "+3", true, 3.0f, 2 },
		{ "1.", true, 1.0f, 2 },
		{ ".5", true, 0.5f, 2 },
		{ "7e", true, 7.0f, 1 },                // an incomplete exponent is not part of the number
		{ "1ff", true, 1.0f, 2 },               // only one suffix letter
		{ "0.1", true, 0.1f, 3 },               // rounded once, to the nearest float
		{ "1e50", false, fs, 0 },               // overflows the type: no infinity is made up
		{ "-3.5e38", false, fs, 0 },
		{ "3.4e38", true, 3.4e38f, 6 },
		{ "abc", false, fs, 0 },
		{ "f", false, fs, 0 },
		{ " 1", false, fs, 0 },
		{ "-", false, fs, 0 },
		{ "inf", false, fs, 0 },
		{ "nan", false, fs, 0 },
	};
	runCases<float>(float_cases, [](Parser& p, float& v) { return p.parseFloat(v); }, fs);

	const double ds = 123.0;
	// The largest double is about 1.8e308, so 1e309 fails while 1e300 fits. The float suffix is
	// accepted for doubles too.
	const std::vector<ParseCase<double>> double_cases = {
		{ "0.1", true, 0.1, 3 },
		{ "1.5f;", true, 1.5, 4 },
		{ "-2.5E-3)", true, -2.5e-3, 7 },
		{ "1e300", true, 1e300, 5 },
		{ "1e309", false, ds, 0 },
		{ "-1e400", false, ds, 0 },
		{ "1e-400", true, 0.0, 6 },             // underflow rounds to zero, as it must
		{ "abc", false, ds, 0 },
		{ "", false, ds, 0 },
	};
	runCases<double>(double_cases, [](Parser& p, double& v) { return p.parseDouble(v); }, ds);

	// Overflow is told apart from text that holds no number.
	const struct { const char* text; bool overflowed; } flag_cases[] = { { "1e39", true }, { "abc", false }, { "1", false } };
	for(const auto& c : flag_cases)
	{
		Parser p(c.text, std::strlen(c.text));
		float f = 0;
		// Starts as the opposite of the expected flag, so the check passes only if parseFloat
		// writes the flag on success and on both kinds of failure.
		bool overflowed = !c.overflowed;
		p.parseFloat(f, &overflowed);
		EXPECT_EQ(overflowed, c.overflowed) << c.text;
	}
	// 1e39 overflows a float but fits a double, so only the second number may raise the flag. The
	// length 10 is 4 + 1 + 5 characters.
	Parser pd("1e39 1e309", 10);
	double d = 0;
	bool overflowed = false;
	EXPECT_TRUE(pd.parseDouble(d, &overflowed));
	EXPECT_FALSE(overflowed);
	pd.advance();
	EXPECT_FALSE(pd.parseDouble(d, &overflowed));
	EXPECT_TRUE(overflowed);
}

TEST(Parser, ReadsNoFurtherThanTheTextSize)
{
	// The buffer is not terminated: bytes past textsize must never count.
	const char buf[] = "123456.75e2fxyz";
	struct Case { uint64_t size; int32_t int_value; double double_value; uint64_t double_pos; };
	// Each size cuts the number at another place. Size 7 ends right after the point, and size 11
	// takes in the exponent digit, giving 123456.75 * 100 = 12345675.
	const Case cases[] = {
		{ 3, 123, 123.0, 3 },
		{ 7, 123456, 123456.0, 7 },
		{ 9, 123456, 123456.75, 9 },
		{ 10, 123456, 123456.75, 9 },    // "e" alone is not an exponent
		{ 11, 123456, 12345675.0, 11 },
		{ 12, 123456, 12345675.0, 12 },  // the suffix within the text is consumed
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE("size " + std::to_string(c.size));
		Parser pi(buf, c.size);
		int32_t i = 0;
		ASSERT_TRUE(pi.parseInt(i));
		EXPECT_EQ(i, c.int_value);

		// A second Parser is needed because parseInt has moved the cursor of the first.
		Parser pd(buf, c.size);
		double d = 0;
		ASSERT_TRUE(pd.parseDouble(d));
		EXPECT_EQ(d, c.double_value);
		EXPECT_EQ(pd.currentpos, c.double_pos);
		EXPECT_LE(pd.currentpos, pd.textsize);
	}

	Parser token(buf, 4);
	std::string_view tok;
	ASSERT_TRUE(token.parseNonWSToken(tok));
	EXPECT_EQ(tok, "1234");
}

TEST(Parser, ParsesFromTheCursor)
{
	const std::string text = "x=-12,3.5f y";
	Parser p(text.data(), text.size());
	int32_t i;
	float f;
	std::string_view tok;
	// The parse fails on 'x' and leaves the cursor at 0. The two advances then pass "x=" and reach
	// the minus sign at position 2.
	EXPECT_FALSE(p.parseInt(i));
	p.advance();
	p.advance();
	ASSERT_TRUE(p.parseInt(i));
	EXPECT_EQ(i, -12);
	ASSERT_TRUE(p.currentIsChar(','));
	p.advance();
	ASSERT_TRUE(p.parseFloat(f));
	EXPECT_EQ(f, 3.5f);
	ASSERT_TRUE(p.currentIsChar(' '));
	// parseFloat has consumed the suffix at position 9, so the cursor stands on the space at 10,
	// where no token can start.
	EXPECT_FALSE(p.parseNonWSToken(tok));
	p.advance();
	ASSERT_TRUE(p.parseNonWSToken(tok));
	EXPECT_EQ(tok, "y");
	EXPECT_TRUE(p.eof());
}

TEST(Parser, FractionalNumberNext)
{
	struct Case { std::string text; bool expected; };
	// An optional sign and at least one digit must come before the point or exponent letter. Hence
	// ".5" gives false although parseFloat accepts it, and "12 ." fails because the space ends the
	// digits.
	const Case cases[] = {
		{ "12.5", true }, { "3e4", true }, { "-7E1", true }, { "1.", true }, { "+0.0", true },
		{ "12", false }, { ".5", false }, { "-x", false }, { "12 .", false }, { "-.5", false },
		{ "e5", false }, { "", false }, { "12x", false },
	};
	for(const Case& c : cases)
	{
		Parser p(c.text.data(), c.text.size());
		EXPECT_EQ(p.fractionalNumberNext(), c.expected) << c.text;
		EXPECT_EQ(p.currentpos, 0u) << c.text;
	}
}

TEST(Parser, ParseNonWSToken)
{
	struct Case { std::string text; bool ok; std::string token; uint64_t pos_after; };
	const Case cases[] = {
		{ "abc def", true, "abc", 3 },
		{ "abc", true, "abc", 3 },
		{ "a\tb", true, "a", 1 },
		{ "a\rb", true, "a", 1 },
		{ "a\nb", true, "a", 1 },
		{ "\va\f", true, "\va\f", 3 },  // only tab, LF, CR and space end a token
		{ " abc", false, "", 0 },
	};
	for(const Case& c : cases)
	{
		Parser p(c.text.data(), c.text.size());
		// A non-empty start value shows that a failed parse overwrites the view with an empty one.
		std::string_view tok = "sentinel";
		EXPECT_EQ(p.parseNonWSToken(tok), c.ok) << c.text;
		EXPECT_EQ(tok, c.token) << c.text;
		EXPECT_EQ(p.currentpos, c.pos_after) << c.text;
		if(!c.ok)
		{
			// Compares pointers because two empty views are equal wherever they point.
			EXPECT_EQ(tok.data(), c.text.data()); // the empty view sits at the cursor
		}
	}
}

TEST(Parser, SkipWhitespaceAndLineContinuations)
{
	struct Case { const char* text; size_t expected_pos; };
	// A backslash swallows the rest of its line together with the line end, which may be LF, CR LF
	// or a lone CR. In the third row that is 1 + 13 + 1 = 15 characters; without a line end
	// everything up to the end of the text goes.
	const Case cases[] = {
		{ "", 0 },
		{ "  \tx", 3 },
		{ "\\ rest of line\nx", 15 },
		{ " \\\r\nx", 4 },
		{ "\\\rx", 2 },
		{ "\\ no line end", 13 },
		{ "\\\n \\\n\tv", 6 },
		{ "\nx", 0 }, // a plain line end is not skipped
	};
	for(const Case& c : cases)
	{
		Parser p(c.text, std::strlen(c.text));
		p.skipWhitespaceAndLineContinuations();
		EXPECT_EQ(p.currentpos, c.expected_pos) << "text: '" << c.text << "'";
	}
}
