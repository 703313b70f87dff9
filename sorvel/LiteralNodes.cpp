/*
 * Implements the literal nodes of the syntax tree: copying, typing, dumping, writing back as
 * source text and evaluating. Each method works from the node's own fields alone. print gives a
 * plain dump for reading, while toSourceString writes the language's syntax, with the suffixes and
 * escapes that needs.
 */
#include "sorvel/LiteralNodes.h"

#include "sorvel/Interpreter.h"

#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

// The arguments are those of the class's constructor, read from the node being copied. A field
// added to a literal class must also be added to its line below, or copies lose it. The copy is
// entered in the clone map against the original before it is returned.
#define LITERAL_CLONE(Class, ...) \
	ASTNodeRef Class::clone(CloneMap& clone_map) \
	{ \
		ASTNodeRef copy = new Class(__VA_ARGS__); \
		addToCloneMap(clone_map, this, copy); \
		return copy; \
	}

LITERAL_CLONE(FloatLiteral, value, location)
LITERAL_CLONE(DoubleLiteral, value, location)
LITERAL_CLONE(IntLiteral, value, num_bits, is_signed, location)
LITERAL_CLONE(BoolLiteral, value, location)
LITERAL_CLONE(StringLiteral, value, location)
LITERAL_CLONE(CharLiteral, value, location)

TypeRef FloatLiteral::type() const { return new Float(); }
// A new type object on every call, so types obtained this way must be compared by value and not by
// pointer.
TypeRef DoubleLiteral::type() const { return new Double(); }
TypeRef IntLiteral::type() const { return new Int(num_bits, is_signed); }
TypeRef BoolLiteral::type() const { return new Bool(); }
TypeRef StringLiteral::type() const { return new String(); }
TypeRef CharLiteral::type() const { return new CharType(); }

void FloatLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Float literal: " << StringUtils::floatLiteralString(value) << "\n";
}

void DoubleLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Double literal: " << StringUtils::doubleLiteralString(value) << "\n";
}

// The width is not printed, so 32-bit and 64-bit literals of the same value look alike here;
// toSourceString tells them apart.
void IntLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Int literal: " << StringUtils::toString(value) << ", signed: " << (is_signed ? "1" : "0") << "\n";
}

void BoolLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Bool literal: " << (value ? "true" : "false") << "\n";
}

// The text is written raw, without the escapes that toSourceString adds.
void StringLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "String literal: '" << value << "'\n";
}

void CharLiteral::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Char literal: '" << value << "'\n";
}

std::string FloatLiteral::toSourceString(int depth) const { return StringUtils::floatLiteralString(value); }
std::string DoubleLiteral::toSourceString(int depth) const { return StringUtils::doubleLiteralString(value); }

// Signed 32-bit is the plain form without a suffix. The value 5 gives "5" there, "5u" for unsigned
// 32-bit, "5i64" for signed 64-bit and "5u64" for unsigned 64-bit.
std::string IntLiteral::toSourceString(int depth) const
{
	const std::string digits = StringUtils::toString(value);
	if(num_bits == 32)
		return is_signed ? digits : digits + "u";
	return digits + (is_signed ? "i" : "u") + StringUtils::toString((int32_t)num_bits);
}

std::string BoolLiteral::toSourceString(int depth) const { return value ? "true" : "false"; }

// Backslashes and double quotes are escaped so that the text reads back as the same
// literal; every other byte stands as it is.
std::string StringLiteral::toSourceString(int depth) const
{
	std::string s = "\"";
	for(char c : value)
	{
		// The two characters a" become a\" in the output, between the enclosing quotes.
		if(c == '\\' || c == '"')
			s.push_back('\\');
		s.push_back(c);
	}
	return s + "\"";
}

// The lexer reads a directly written character as one byte, so a multi-byte character
// is written as a Unicode escape, and a backslash is escaped.
std::string CharLiteral::toSourceString(int depth) const
{
	if(value == "\\")
		return "'\\\\'";
	if(value.size() > 1)
	{
		// Joins the payload bits of the UTF-8 bytes into a code point. The bytes C3 A9 give (3 <<
		// 6) | 0x29 = 0xE9, and E2 82 AC give 0x20AC. The last branch reads four bytes, so the
		// value must be one whole character.
		const unsigned char* b = (const unsigned char*)value.data();
		uint32_t cp;
		if(value.size() == 2)
			cp = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
		else if(value.size() == 3)
			cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
		else
			cp = ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
		return "'\\u{" + StringUtils::toHexString(cp) + "}'";
	}
	return "'" + value + "'";
}

//------------------------------------------------------------------------------------
ValueRef FloatLiteral::exec(InterpreterState&) { return new FloatValue(value); }
ValueRef DoubleLiteral::exec(InterpreterState&) { return new DoubleValue(value); }
// Reduced to the literal's width, so that every integer value the interpreter holds is in
// the range of its type.
ValueRef IntLiteral::exec(InterpreterState&) { return new IntValue(wrapInt(value, num_bits, is_signed), is_signed); }
ValueRef BoolLiteral::exec(InterpreterState&) { return new BoolValue(value); }
ValueRef StringLiteral::exec(InterpreterState&) { return new StringValue(value); }
ValueRef CharLiteral::exec(InterpreterState&) { return new CharValue(value); }

} // namespace Sorvel
