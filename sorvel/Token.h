/*
 * Defines the tokens that source text is broken into: one small reference-counted object per
 * token, each carrying a position, a length and a type number. Literal and identifier tokens add
 * the value they stand for, while the punctuation tokens are instances of one template, with the
 * closing square bracket as a class apart. Each derived class hands its fixed type number to the
 * base constructor, so code holding a TokenBaseRef can read type first and then cast to the
 * matching class. The numbers also drive makeTokenForType, which works in the other direction,
 * from number to object.
 */
#pragma once

#include "core/RefCounted.h"
#include "core/Reference.h"
#include <cstdint>
#include <string>

namespace Sorvel
{

// Token type numbers.
enum TokenType
{
	// Numbers 0 to 5 belong to tokens that carry a value, so a type number alone is not enough to
	// build them.
	FLOAT_LITERAL_TOKEN = 0,
	INT_LITERAL_TOKEN = 1,
	BOOL_LITERAL_TOKEN = 2,
	STRING_LITERAL_TOKEN = 3,
	CHAR_LITERAL_TOKEN = 4,
	IDENTIFIER_TOKEN = 5,
	// Punctuation runs from 10 to 40 without a gap, the range that tokenName and makeTokenForType
	// accept. A new punctuation type has to extend that range in both functions.
	COMMA_TOKEN = 10,
	OPEN_PARENTHESIS_TOKEN = 11,
	CLOSE_PARENTHESIS_TOKEN = 12,
	OPEN_BRACE_TOKEN = 13,
	CLOSE_BRACE_TOKEN = 14,
	OPEN_SQUARE_BRACKET_TOKEN = 15,
	CLOSE_SQUARE_BRACKET_TOKEN = 16,
	COLON_TOKEN = 17,
	RIGHT_ARROW_TOKEN = 18,
	EQUALS_TOKEN = 19,
	PLUS_TOKEN = 20,
	MINUS_TOKEN = 21,
	FORWARDS_SLASH_TOKEN = 22,
	BACK_SLASH_TOKEN = 23,
	ASTERISK_TOKEN = 24,
	LEFT_ANGLE_BRACKET_TOKEN = 25,
	RIGHT_ANGLE_BRACKET_TOKEN = 26,
	LESS_EQUAL_TOKEN = 27,
	GREATER_EQUAL_TOKEN = 28,
	DOUBLE_EQUALS_TOKEN = 29,
	NOT_EQUALS_TOKEN = 30,
	AND_TOKEN = 31,
	OR_TOKEN = 32,
	EXCLAMATION_MARK_TOKEN = 33,
	DOT_TOKEN = 34,
	QUESTION_MARK_TOKEN = 35,
	BITWISE_AND_TOKEN = 36,
	BITWISE_OR_TOKEN = 37,
	BITWISE_XOR_TOKEN = 38,
	LEFT_SHIFT_TOKEN = 39,
	RIGHT_SHIFT_TOKEN = 40
};

// The position is an index into the source text. A token at char_index 7 with num_chars 2 covers
// characters 7 and 8, so the text after it starts at char_index + num_chars.
class TokenBase : public RefCounted
{
public:
	TokenBase(uint64_t char_index_, uint64_t num_chars_, int type_) : char_index(char_index_), num_chars(num_chars_), type(type_) {}
	// Virtual because tokens are held as TokenBase: deleting one through the base must still run
	// the derived destructor, which frees the strings some tokens own.
	virtual ~TokenBase() {}

	uint64_t char_index;
	uint64_t num_chars;
	// Names the concrete class, so it must agree with the object before any static_cast to a
	// derived token.
	int type;
};

typedef Reference<TokenBase> TokenBaseRef;

class FloatLiteralToken : public TokenBase
{
public:
	FloatLiteralToken(double v, char suffix_, uint64_t char_index_, uint64_t num_chars_)
	:	TokenBase(char_index_, num_chars_, FLOAT_LITERAL_TOKEN), suffix(suffix_), value(v) {}
	char suffix; // 'f' or 0
	// Kept as a double even with suffix 'f', so that overflowsFloat can judge the value before it
	// is narrowed.
	double value;

	// True when the value, made a float, would round to infinity: from half an ulp above
	// FLT_MAX (0x1.ffffffp127) on.
	static bool overflowsFloat(double v) { return v >= 0x1.ffffffp127 || v <= -0x1.ffffffp127; }
};

class IntLiteralToken : public TokenBase
{
public:
	// Stores the three parts as given and checks no range: whether v fits num_bits and is_signed
	// has to be settled before the token is made.
	IntLiteralToken(int64_t v, int num_bits_, bool is_signed_, uint64_t char_index_, uint64_t num_chars_)
	:	TokenBase(char_index_, num_chars_, INT_LITERAL_TOKEN), value(v), num_bits(num_bits_), is_signed(is_signed_) {}
	int64_t value;
	int num_bits;
	bool is_signed;
};

class BoolLiteralToken : public TokenBase
{
public:
	BoolLiteralToken(bool v, uint64_t char_index_, uint64_t num_chars_) : TokenBase(char_index_, num_chars_, BOOL_LITERAL_TOKEN), value(v) {}
	bool value;
};

class StringLiteralToken : public TokenBase
{
public:
	StringLiteralToken(const std::string& v, uint64_t char_index_, uint64_t num_chars_) : TokenBase(char_index_, num_chars_, STRING_LITERAL_TOKEN), value(v) {}
	std::string value;
};

class CharLiteralToken : public TokenBase
{
public:
	CharLiteralToken(const std::string& v, uint64_t char_index_, uint64_t num_chars_) : TokenBase(char_index_, num_chars_, CHAR_LITERAL_TOKEN), value(v) {}
	// A string and not a char, so a character that takes several bytes in UTF-8 fits.
	std::string value;
};

class IdentifierToken : public TokenBase
{
public:
	IdentifierToken(const std::string& v, uint64_t char_index_, uint64_t num_chars_) : TokenBase(char_index_, num_chars_, IDENTIFIER_TOKEN), value(v) {}
	std::string value;
};

// One class per punctuation token type; all but the closing square bracket carry no value.
template <int TYPE, int NUM_CHARS>
class PunctuationToken : public TokenBase
{
public:
	// Only the position varies per object. RIGHT_ARROW_Token(7), for example, gets char_index 7,
	// num_chars 2 and type 18, the last two from the template arguments.
	explicit PunctuationToken(uint64_t char_index_) : TokenBase(char_index_, NUM_CHARS, TYPE) {}
};

typedef PunctuationToken<COMMA_TOKEN, 1> COMMA_Token;
typedef PunctuationToken<OPEN_PARENTHESIS_TOKEN, 1> OPEN_PARENTHESIS_Token;
typedef PunctuationToken<CLOSE_PARENTHESIS_TOKEN, 1> CLOSE_PARENTHESIS_Token;
typedef PunctuationToken<OPEN_BRACE_TOKEN, 1> OPEN_BRACE_Token;
typedef PunctuationToken<CLOSE_BRACE_TOKEN, 1> CLOSE_BRACE_Token;
typedef PunctuationToken<OPEN_SQUARE_BRACKET_TOKEN, 1> OPEN_SQUARE_BRACKET_Token;
typedef PunctuationToken<COLON_TOKEN, 1> COLON_Token;
typedef PunctuationToken<RIGHT_ARROW_TOKEN, 2> RIGHT_ARROW_Token;
typedef PunctuationToken<EQUALS_TOKEN, 1> EQUALS_Token;
typedef PunctuationToken<PLUS_TOKEN, 1> PLUS_Token;
typedef PunctuationToken<MINUS_TOKEN, 1> MINUS_Token;
typedef PunctuationToken<FORWARDS_SLASH_TOKEN, 1> FORWARDS_SLASH_Token;
typedef PunctuationToken<BACK_SLASH_TOKEN, 1> BACK_SLASH_Token;
typedef PunctuationToken<ASTERISK_TOKEN, 1> ASTERISK_Token;
typedef PunctuationToken<LEFT_ANGLE_BRACKET_TOKEN, 1> LEFT_ANGLE_BRACKET_Token;
typedef PunctuationToken<RIGHT_ANGLE_BRACKET_TOKEN, 1> RIGHT_ANGLE_BRACKET_Token;
typedef PunctuationToken<LESS_EQUAL_TOKEN, 2> LESS_EQUAL_Token;
typedef PunctuationToken<GREATER_EQUAL_TOKEN, 2> GREATER_EQUAL_Token;
typedef PunctuationToken<DOUBLE_EQUALS_TOKEN, 2> DOUBLE_EQUALS_Token;
typedef PunctuationToken<NOT_EQUALS_TOKEN, 2> NOT_EQUALS_Token;
typedef PunctuationToken<AND_TOKEN, 2> AND_Token;
typedef PunctuationToken<OR_TOKEN, 2> OR_Token;
typedef PunctuationToken<EXCLAMATION_MARK_TOKEN, 1> EXCLAMATION_MARK_Token;
typedef PunctuationToken<DOT_TOKEN, 1> DOT_Token;
typedef PunctuationToken<QUESTION_MARK_TOKEN, 1> QUESTION_MARK_Token;
typedef PunctuationToken<BITWISE_AND_TOKEN, 1> BITWISE_AND_Token;
typedef PunctuationToken<BITWISE_OR_TOKEN, 1> BITWISE_OR_Token;
typedef PunctuationToken<BITWISE_XOR_TOKEN, 1> BITWISE_XOR_Token;
typedef PunctuationToken<LEFT_SHIFT_TOKEN, 2> LEFT_SHIFT_Token;
typedef PunctuationToken<RIGHT_SHIFT_TOKEN, 2> RIGHT_SHIFT_Token;

// The closing square bracket keeps the literal suffix written directly after it
// ("a", "va10", "t", ...); num_chars stays 1.
class CLOSE_SQUARE_BRACKET_Token : public TokenBase
{
public:
	// An empty suffix means that none was written. With the bracket at 12 and suffix "va10",
	// char_index + num_chars is 13, where the suffix starts and not where it ends.
	explicit CLOSE_SQUARE_BRACKET_Token(uint64_t char_index_, const std::string& suffix_ = std::string())
	:	TokenBase(char_index_, 1, CLOSE_SQUARE_BRACKET_TOKEN), suffix(suffix_) {}
	std::string suffix;
};

// "COMMA" ... "RIGHT_SHIFT_TOKEN" for 10 to 40, "[Unknown]" otherwise.
const std::string tokenName(int type);

// A new punctuation token of the type at char_index; null for types outside 10 to 40.
TokenBaseRef makeTokenForType(int type, uint64_t char_index);

} // namespace Sorvel
