#include "sorvel/Lexer.h"

#include "sorvel/BaseException.h"
#include "core/StringUtils.h"
#include <gtest/gtest.h>

using namespace Sorvel;

namespace
{

// One compact text per token: kind, value, then @index+length.
std::string describe(const TokenBase& t)
{
	std::string s;
	switch(t.type)
	{
	case FLOAT_LITERAL_TOKEN:
	{
		const FloatLiteralToken& f = static_cast<const FloatLiteralToken&>(t);
		s = "F(" + StringUtils::doubleToString(f.value) + (f.suffix == 'f' ? "f" : "") + ")";
		break;
	}
	case INT_LITERAL_TOKEN:
	{
		const IntLiteralToken& n = static_cast<const IntLiteralToken&>(t);
		s = "I(" + StringUtils::toString(n.value) + (n.is_signed ? "i" : "u") + StringUtils::toString((int32_t)n.num_bits) + ")";
		break;
	}
	case BOOL_LITERAL_TOKEN: s = std::string("B(") + (static_cast<const BoolLiteralToken&>(t).value ? "true" : "false") + ")"; break;
	case STRING_LITERAL_TOKEN: s = "S(" + static_cast<const StringLiteralToken&>(t).value + ")"; break;
	case CHAR_LITERAL_TOKEN: s = "C(" + static_cast<const CharLiteralToken&>(t).value + ")"; break;
	case IDENTIFIER_TOKEN: s = "ID(" + static_cast<const IdentifierToken&>(t).value + ")"; break;
	case CLOSE_SQUARE_BRACKET_TOKEN: s = "]" + static_cast<const CLOSE_SQUARE_BRACKET_Token&>(t).suffix; break;
	default: s = tokenName(t.type);
	}
	return s + "@" + StringUtils::toString((uint64_t)t.char_index) + "+" + StringUtils::toString((uint64_t)t.num_chars);
}

std::string lex(const std::string& text)
{
	SourceBufferRef buf = new SourceBuffer("buf", text);
	std::vector<TokenBaseRef> tokens;
	Lexer::tokenise(buf, tokens);
	std::string s;
	for(size_t i = 0; i < tokens.size(); ++i)
		s += (i > 0 ? " " : "") + describe(*tokens[i]);
	return s;
}

struct TokenCase
{
	const char* text;
	const char* expected;
};

} // namespace

TEST(Lexer, TokenDumps)
{
	const TokenCase cases[] = {
		{ "", "" },
		{ "  \t\r\n # only a comment", "" },
		{ "a->b", "ID(a)@0+1 RIGHT_ARROW@1+2 ID(b)@3+1" },
		{ "a - -1", "ID(a)@0+1 MINUS@2+1 I(-1i32)@4+2" },
		{ "x-1", "ID(x)@0+1 I(-1i32)@1+2" },
		{ "-0x10", "I(0i32)@0+2 ID(x10)@2+3" },
		{ "0X10", "I(0i32)@0+1 ID(X10)@1+3" },
		{ "0x1F 0xFFFFFFFFFFFFFFFF", "I(31i32)@0+4 I(-1i32)@5+18" },
		{ "5u 5u64 5i64 5i16 7u16", "I(5u32)@0+2 I(5u64)@3+4 I(5i64)@8+4 I(5i16)@13+4 I(7u16)@18+4" },
		{ "9223372036854775807 -9223372036854775808", "I(9223372036854775807i32)@0+19 I(-9223372036854775808i32)@20+20" },
		{ "2.5f 2.5F 2.5 7. 2e3 -0.5", "F(2.5f)@0+4 F(2.5)@5+4 F(2.5)@10+3 F(7)@14+2 F(2000)@17+3 F(-0.5)@21+4" },
		{ "2f 3f", "I(2i32)@0+1 ID(f)@1+1 I(3i32)@3+1 ID(f)@4+1" },
		{ "true false True _x1", "B(true)@0+4 B(false)@5+5 ID(True)@11+4 ID(_x1)@16+3" },
		{ "]va3 ] a ]a ]t2 ]v8 ]x ]5", "]va3@0+1 ]@5+1 ID(a)@7+1 ]a@9+1 ]t2@12+1 ]v8@16+1 ]@20+1 ID(x)@21+1 ]@23+1 I(5i32)@24+1" },
		{ "!= ! && & || | == = <= << < >= >> >", "NOT_EQUALS@0+2 EXCLAMATION_MARK@3+1 AND@5+2 BITWISE_AND_TOKEN@8+1 OR@10+2 BITWISE_OR_TOKEN@13+1 "
			"DOUBLE_EQUALS@15+2 EQUALS@18+1 LESS_EQUAL@20+2 LEFT_SHIFT_TOKEN@23+2 LEFT_ANGLE_BRACKET@26+1 GREATER_EQUAL@28+2 RIGHT_SHIFT_TOKEN@31+2 RIGHT_ANGLE_BRACKET@34+1" },
		{ "(){}[,:+*/\\.?^", "OPEN_PARENTHESIS@0+1 CLOSE_PARENTHESIS@1+1 OPEN_BRACE@2+1 CLOSE_BRACE@3+1 OPEN_SQUARE_BRACKET@4+1 COMMA@5+1 COLON@6+1 "
			"PLUS@7+1 ASTERISK@8+1 FORWARDS_SLASH@9+1 BACK_SLASH@10+1 DOT@11+1 QUESTION_MARK_TOKEN@12+1 BITWISE_XOR_TOKEN@13+1" },
		{ "\"a\\\"b\\\\c\\n\\t\"", "S(a\"b\\c\n\t)@0+13" },
		{ "\"\\u{48}\\u{E9}\\u{20AC}\\u{1F600}\"", "S(H\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80)@0+31" },
		{ "'x' '\\'' '\\\\' '\\u{48}' '\\n'", "C(x)@0+3 C(')@4+4 C(\\)@9+4 C(H)@14+8 C(\n)@23+4" },
		{ "a # comment\rb #x\r\nc #", "ID(a)@0+1 ID(b)@12+1 ID(c)@18+1" },
		{ "a#\nb", "ID(a)@0+1 ID(b)@3+1" },
	};
	for(const TokenCase& c : cases)
		EXPECT_EQ(lex(c.text), c.expected) << "input: " << c.text;
}

TEST(Lexer, TokensAreAppendedToTheVector)
{
	SourceBufferRef buf = new SourceBuffer("buf", "b");
	std::vector<TokenBaseRef> tokens;
	tokens.push_back(makeTokenForType(COMMA_TOKEN, 0));
	Lexer::tokenise(buf, tokens);
	ASSERT_EQ(tokens.size(), 2u);
	EXPECT_EQ(tokens[0]->type, COMMA_TOKEN);
	EXPECT_EQ(tokens[1]->type, IDENTIFIER_TOKEN);
}

namespace
{

struct ErrorCase
{
	const char* text;
	const char* message;
	uint64_t pos;
};

} // namespace

TEST(Lexer, ErrorsCarryMessageAndPosition)
{
	const ErrorCase cases[] = {
		{ "a;", "Invalid character ';'.", 1 },
		{ "a $", "Invalid character '$'.", 2 },
		{ "x\x0C", "Invalid character '\x0C'.", 1 },
		{ "\xC3\xA9", "Invalid character '\xC3'.", 0 },
		{ "\"abc", "End of input while parsing string literal.", 3 },
		{ "\"abc\\", "End of input while parsing string literal.", 5 },
		{ "\"a\\q\"", "Invalid escape character.", 3 },
		{ "\"a\\'\"", "Invalid escape character.", 3 },
		{ "'", "End of input while parsing char literal.", 1 },
		{ "'\\", "End of input while parsing char literal.", 2 },
		{ "'\\\"'", "Invalid escape character.", 2 },
		{ "'ab'", "Error while parsing character literal, was expecting a single quote.", 2 },
		{ "'\xC3\xA9'", "Error while parsing character literal, was expecting a single quote.", 2 },
		{ "'\\u48}'", "Error while parsing character literal, was expecting a '{'.", 3 },
		{ "'\\u{4g}'", "Error while parsing escape sequence in character literal: invalid character 'g'.", 5 },
		{ "\"\\u{48", "End of input while parsing char literal.", 6 },
		{ "\"\\u{}\"", "Error while parsing escape sequence: Failed to convert '', string was empty. ", 5 },
		{ "'\\u{123456789}'", "Error while parsing escape sequence: Failed to convert '123456789', string was too long. ", 14 },
		{ "'\\u{110000}'", "Invalid code point '110000'.", 11 },
		{ "0x", "Failed to parse hexadecimal integer literal.", 0 },
		{ "a 0x10000000000000000", "Failed to convert '10000000000000000', string was too long.", 2 },
		{ "9223372036854775808", "Failed to parse int.  (Next chars '9223372036854775808')", 0 },
		{ "x 99999999999999999999 y", "Failed to parse int.  (Next chars '99999999999999999999')", 2 },
		{ "5i", "Failed to parse integer suffix after 'i':.  (Next chars '')", 2 },
		{ "5ix y", "Failed to parse integer suffix after 'i':.  (Next chars 'x')", 2 },
		{ "5u99999999999", "Failed to parse integer suffix after 'u':.  (Next chars '99999999999')", 2 },
		{ "5i8", "Integer must have 16, 32 or 64 bits.", 1 },
		{ "5u8", "Integer must have 16, 32 or 64 bits.", 1 },
		{ "x + 1e39f", "Real literal is too large for type float.", 4 },
		{ "3.5e38f", "Real literal is too large for type float.", 0 },
		{ "1.0e309", "Real literal is too large for type double.", 0 },
		{ "2.0e400f", "Real literal is too large for type double.", 0 },
	};
	for(const ErrorCase& c : cases)
	{
		SourceBufferRef buf = new SourceBuffer("buf", c.text);
		std::vector<TokenBaseRef> tokens;
		try
		{
			Lexer::tokenise(buf, tokens);
			ADD_FAILURE() << "no error for: " << c.text;
		}
		catch(LexerExcep& e)
		{
			EXPECT_EQ(e.what(), c.message) << "input: " << c.text;
			EXPECT_EQ(e.location.pos, c.pos) << "input: " << c.text;
			EXPECT_EQ(e.location.len, 1u) << "input: " << c.text;
			EXPECT_EQ(e.location.buffer.getPointer(), buf.getPointer());
		}
	}
}

TEST(Lexer, TokensBeforeAnErrorStayInTheVector)
{
	SourceBufferRef buf = new SourceBuffer("buf", "a b ; c");
	std::vector<TokenBaseRef> tokens;
	EXPECT_THROW(Lexer::tokenise(buf, tokens), LexerExcep);
	EXPECT_EQ(tokens.size(), 2u);
}

TEST(Lexer, ErrorMessageShowsLineAndCaret)
{
	SourceBufferRef buf = new SourceBuffer("shader.svl", "def f() :\n\tx ; 1");
	std::vector<TokenBaseRef> tokens;
	try
	{
		Lexer::tokenise(buf, tokens);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.messageWithPosition(), "Invalid character ';'.\nshader.svl, line 2:\n\tx ; 1\n\t  ^");
	}

	// Input that stops too early is shown at the end of its last line.
	SourceBufferRef cut = new SourceBuffer("shader.svl", "def f() :\n\tx + 5i");
	try
	{
		Lexer::tokenise(cut, tokens);
		FAIL();
	}
	catch(BaseException& e)
	{
		EXPECT_EQ(e.messageWithPosition(), "Failed to parse integer suffix after 'i':.  (Next chars '')\nshader.svl, line 2:\n\tx + 5i\n\t      ^");
	}
}

TEST(Lexer, TokenNames)
{
	EXPECT_EQ(tokenName(10), "COMMA");
	EXPECT_EQ(tokenName(34), "DOT");
	EXPECT_EQ(tokenName(35), "QUESTION_MARK_TOKEN");
	EXPECT_EQ(tokenName(40), "RIGHT_SHIFT_TOKEN");
	for(int t : { -1, 0, 5, 9, 41 })
		EXPECT_EQ(tokenName(t), "[Unknown]") << t;

	TokenBaseRef le = makeTokenForType(LESS_EQUAL_TOKEN, 10);
	ASSERT_TRUE(le.nonNull());
	EXPECT_EQ(le->char_index, 10u);
	EXPECT_EQ(le->num_chars, 2u);
	EXPECT_EQ(makeTokenForType(COMMA_TOKEN, 0)->num_chars, 1u);
	EXPECT_TRUE(makeTokenForType(3, 0).isNull());
	EXPECT_TRUE(makeTokenForType(41, 0).isNull());
}
