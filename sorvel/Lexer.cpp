#include "sorvel/Lexer.h"

#include "sorvel/BaseException.h"
#include "core/Parser.h"
#include "core/StringUtils.h"
#include <string_view>

namespace Sorvel
{

[[noreturn]] static void throwLexerExcep(const std::string& message, const SourceBufferRef& buffer, uint64_t char_index)
{
	throw LexerExcep(message, BufferPosition(buffer, char_index, 1));
}

static bool isDigit(char c) { return c >= '0' && c <= '9'; }
static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
static bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text from the cursor up to the next whitespace byte, for messages.
static std::string nextChars(Parser& parser)
{
	Parser p = parser;
	std::string_view token;
	p.parseNonWSToken(token);
	return std::string(token);
}

void Lexer::parseUnicodeEscapeSequence(const SourceBufferRef& buffer, Parser& parser, std::string& out)
{
	parser.advance(); // the 'u'
	if(parser.eof() || parser.current() != '{')
		throwLexerExcep("Error while parsing character literal, was expecting a '{'.", buffer, parser.currentpos);
	parser.advance();

	std::string digits;
	while(true)
	{
		if(parser.eof())
			throwLexerExcep("End of input while parsing char literal.", buffer, parser.currentpos);
		const char c = parser.current();
		if(c == '}')
			break;
		if(!isHexDigit(c))
			throwLexerExcep("Error while parsing escape sequence in character literal: invalid character '" + std::string(1, c) + "'.", buffer, parser.currentpos);
		digits.push_back(c);
		parser.advance();
	}
	parser.advance(); // the '}'

	uint32_t cp;
	try
	{
		cp = StringUtils::hexStringToUInt32(digits);
	}
	catch(StringUtilsExcep& e)
	{
		throwLexerExcep("Error while parsing escape sequence: " + e.what() + " ", buffer, parser.currentpos);
	}
	if(cp > 0x10FFFF)
		throwLexerExcep("Invalid code point '" + digits + "'.", buffer, parser.currentpos);
	StringUtils::appendUTF8(out, cp);
}

// Reads the escape whose letter is under the cursor (the backslash already taken) and
// appends its bytes to out. quote is the literal's own quote, the one that may be escaped.
static void parseEscapeSequence(const SourceBufferRef& buffer, Parser& parser, char quote, std::string& out)
{
	const char e = parser.current();
	switch(e)
	{
	case '\\': out.push_back('\\'); break;
	case 'n': out.push_back('\n'); break;
	case 'r': out.push_back('\r'); break;
	case 't': out.push_back('\t'); break;
	case 'u': Lexer::parseUnicodeEscapeSequence(buffer, parser, out); return;
	default:
		if(e != quote)
			throwLexerExcep("Invalid escape character.", buffer, parser.currentpos);
		out.push_back(e);
	}
	parser.advance();
}

void Lexer::parseStringLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens)
{
	const uint64_t start = parser.currentpos;
	parser.advance(); // opening quote
	std::string value;
	while(true)
	{
		if(parser.eof())
			throwLexerExcep("End of input while parsing string literal.", buffer, parser.textsize - 1);
		const char c = parser.current();
		if(c == '"')
		{
			parser.advance();
			break;
		}
		if(c == '\\')
		{
			parser.advance();
			if(parser.eof())
				throwLexerExcep("End of input while parsing string literal.", buffer, parser.currentpos);
			parseEscapeSequence(buffer, parser, '"', value);
		}
		else
		{
			value.push_back(c);
			parser.advance();
		}
	}
	tokens.push_back(new StringLiteralToken(value, start, parser.currentpos - start));
}

void Lexer::parseCharLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens)
{
	const uint64_t start = parser.currentpos;
	parser.advance(); // opening quote
	if(parser.eof())
		throwLexerExcep("End of input while parsing char literal.", buffer, start + 1);

	std::string value;
	const char c = parser.current();
	if(c != '\\')
	{
		value.push_back(c);
		parser.advance();
	}
	else
	{
		parser.advance();
		if(parser.eof())
			throwLexerExcep("End of input while parsing char literal.", buffer, start + 2);
		parseEscapeSequence(buffer, parser, '\'', value);
	}

	if(parser.eof() || parser.current() != '\'')
		throwLexerExcep("Error while parsing character literal, was expecting a single quote.", buffer, parser.currentpos);
	parser.advance();
	tokens.push_back(new CharLiteralToken(value, start, parser.currentpos - start));
}

// Reads an optional integer suffix ('i' or 'u' with a bit count) after the digits.
static void parseIntSuffix(const SourceBufferRef& buffer, Parser& parser, int& num_bits, bool& is_signed)
{
	num_bits = 32;
	is_signed = true;
	if(parser.eof())
		return;
	const char c = parser.current();
	if(c != 'i' && c != 'u')
		return;

	const uint64_t suffix_pos = parser.currentpos;
	parser.advance();
	is_signed = (c == 'i');
	if(c == 'u' && !(parser.notEOF() && isDigit(parser.current())))
		return;

	int32_t bits;
	if(!parser.parseInt(bits))
		throwLexerExcep(std::string("Failed to parse integer suffix after '") + c + "':.  (Next chars '" + nextChars(parser) + "')", buffer, parser.currentpos);
	if(bits != 16 && bits != 32 && bits != 64)
		throwLexerExcep("Integer must have 16, 32 or 64 bits.", buffer, suffix_pos);
	num_bits = bits;
}

void Lexer::parseNumericLiteral(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens)
{
	const uint64_t start = parser.currentpos;
	const char* text = parser.text;

	if(parser.fractionalNumberNext())
	{
		double value;
		bool overflowed = false;
		if(!parser.parseDouble(value, &overflowed))
			throwLexerExcep(overflowed ? "Real literal is too large for type double." : "Failed to parse real.", buffer, start);
		// The cursor reader takes one trailing 'f' or 'F'; only a lower-case 'f' marks a float.
		const char suffix = (text[parser.currentpos - 1] == 'f') ? 'f' : 0;
		if(suffix == 'f' && FloatLiteralToken::overflowsFloat(value))
			throwLexerExcep("Real literal is too large for type float.", buffer, start);
		tokens.push_back(new FloatLiteralToken(value, suffix, start, parser.currentpos - start));
		return;
	}

	int64_t value;
	if(start + 1 < parser.textsize && text[start] == '0' && text[start + 1] == 'x')
	{
		parser.currentpos += 2;
		std::string digits;
		while(parser.notEOF() && isHexDigit(parser.current()))
		{
			digits.push_back(parser.current());
			parser.advance();
		}
		if(digits.empty())
			throwLexerExcep("Failed to parse hexadecimal integer literal.", buffer, start);
		try
		{
			value = (int64_t)StringUtils::hexStringToUInt64(digits);
		}
		catch(StringUtilsExcep& e)
		{
			// More than 16 digits do not fit in 64 bits.
			throwLexerExcep(e.what(), buffer, start);
		}
	}
	else
	{
		bool negative = false;
		if(parser.current() == '-')
		{
			negative = true;
			parser.advance();
		}
		uint64_t magnitude = 0;
		bool ok = true;
		while(parser.notEOF() && isDigit(parser.current()))
		{
			if(magnitude > 922337203685477580ULL)
			{
				ok = false;
				break;
			}
			magnitude = magnitude * 10 + (uint64_t)(parser.current() - '0');
			parser.advance();
		}
		const uint64_t two_pow_63 = 9223372036854775808ULL;
		if(ok && magnitude < two_pow_63)
			value = negative ? -(int64_t)magnitude : (int64_t)magnitude;
		else if(ok && magnitude == two_pow_63 && negative)
			value = INT64_MIN;
		else
		{
			parser.currentpos = start;
			throwLexerExcep("Failed to parse int.  (Next chars '" + nextChars(parser) + "')", buffer, start);
		}
	}

	int num_bits;
	bool is_signed;
	parseIntSuffix(buffer, parser, num_bits, is_signed);
	tokens.push_back(new IntLiteralToken(value, num_bits, is_signed, start, parser.currentpos - start));
}

void Lexer::parseIdentifierOrKeyword(const SourceBufferRef& buffer, Parser& parser, std::vector<TokenBaseRef>& tokens)
{
	const uint64_t start = parser.currentpos;
	while(parser.notEOF() && (isLetter(parser.current()) || isDigit(parser.current()) || parser.current() == '_'))
		parser.advance();
	const std::string s(parser.text + start, parser.currentpos - start);
	if(s == "true" || s == "false")
		tokens.push_back(new BoolLiteralToken(s == "true", start, s.size()));
	else
		tokens.push_back(new IdentifierToken(s, start, s.size()));
}

void Lexer::tokenise(const SourceBufferRef& buffer, std::vector<TokenBaseRef>& tokens)
{
	const std::string& source = buffer->source;
	Parser parser(source.data(), source.size());
	const char* text = source.data();
	const uint64_t size = source.size();

	while(parser.notEOF())
	{
		const uint64_t p = parser.currentpos;
		const char c = text[p];
		const bool have_next = p + 1 < size;
		const char next = have_next ? text[p + 1] : 0;

		if(c == '"')
			parseStringLiteral(buffer, parser, tokens);
		else if(c == '\'')
			parseCharLiteral(buffer, parser, tokens);
		else if(c == '-' || isDigit(c))
		{
			if(c == '-' && next == '>')
			{
				tokens.push_back(new RIGHT_ARROW_Token(p));
				parser.currentpos += 2;
			}
			else if(c == '-' && !(have_next && isDigit(next)))
			{
				tokens.push_back(new MINUS_Token(p));
				parser.advance();
			}
			else
				parseNumericLiteral(buffer, parser, tokens);
		}
		else if(isWhitespace(c))
		{
			while(parser.notEOF() && isWhitespace(parser.current()))
				parser.advance();
		}
		else if(c == '#')
		{
			// Up to and including the line end (LF, or CR with an LF directly after it).
			while(parser.notEOF())
			{
				const char d = parser.current();
				parser.advance();
				if(d == '\n')
					break;
				if(d == '\r')
				{
					if(parser.currentIsChar('\n'))
						parser.advance();
					break;
				}
			}
		}
		else if(isLetter(c) || c == '_')
			parseIdentifierOrKeyword(buffer, parser, tokens);
		else
		{
			// Two-character operators are taken whenever their second byte is present.
			TokenBaseRef token;
			switch(c)
			{
			case '!': token = (next == '=') ? TokenBaseRef(new NOT_EQUALS_Token(p)) : TokenBaseRef(new EXCLAMATION_MARK_Token(p)); break;
			case '&': token = (next == '&') ? TokenBaseRef(new AND_Token(p)) : TokenBaseRef(new BITWISE_AND_Token(p)); break;
			case '|': token = (next == '|') ? TokenBaseRef(new OR_Token(p)) : TokenBaseRef(new BITWISE_OR_Token(p)); break;
			case '=': token = (next == '=') ? TokenBaseRef(new DOUBLE_EQUALS_Token(p)) : TokenBaseRef(new EQUALS_Token(p)); break;
			case '<':
				if(next == '=') token = new LESS_EQUAL_Token(p);
				else if(next == '<') token = new LEFT_SHIFT_Token(p);
				else token = new LEFT_ANGLE_BRACKET_Token(p);
				break;
			case '>':
				if(next == '=') token = new GREATER_EQUAL_Token(p);
				else if(next == '>') token = new RIGHT_SHIFT_Token(p);
				else token = new RIGHT_ANGLE_BRACKET_Token(p);
				break;
			case '(': token = new OPEN_PARENTHESIS_Token(p); break;
			case ')': token = new CLOSE_PARENTHESIS_Token(p); break;
			case '*': token = new ASTERISK_Token(p); break;
			case '+': token = new PLUS_Token(p); break;
			case ',': token = new COMMA_Token(p); break;
			case '.': token = new DOT_Token(p); break;
			case '/': token = new FORWARDS_SLASH_Token(p); break;
			case ':': token = new COLON_Token(p); break;
			case '?': token = new QUESTION_MARK_Token(p); break;
			case '[': token = new OPEN_SQUARE_BRACKET_Token(p); break;
			case '\\': token = new BACK_SLASH_Token(p); break;
			case '^': token = new BITWISE_XOR_Token(p); break;
			case '{': token = new OPEN_BRACE_Token(p); break;
			case '}': token = new CLOSE_BRACE_Token(p); break;
			case ']':
			{
				// The literal suffix: a, v, va or t, then digits only after such a letter.
				parser.advance();
				std::string suffix;
				if(parser.notEOF() && (parser.current() == 'a' || parser.current() == 'v' || parser.current() == 't'))
				{
					const char first = parser.current();
					suffix.push_back(first);
					parser.advance();
					if(first == 'v' && parser.currentIsChar('a'))
					{
						suffix.push_back('a');
						parser.advance();
					}
					while(parser.notEOF() && isDigit(parser.current()))
					{
						suffix.push_back(parser.current());
						parser.advance();
					}
				}
				tokens.push_back(new CLOSE_SQUARE_BRACKET_Token(p, suffix));
				continue;
			}
			default:
				throwLexerExcep("Invalid character '" + std::string(1, c) + "'.", buffer, p);
			}
			tokens.push_back(token);
			parser.currentpos += token->num_chars;
		}
	}
}

} // namespace Sorvel
