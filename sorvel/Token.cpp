/*
 * Maps the punctuation and operator token types to their names and to new token objects. Both
 * functions take the type as a plain int and answer an unknown one with a fallback instead of an
 * error. The name table depends on the numeric order of the type constants and the switch does
 * not, so a new type needs care in both.
 */
#include "sorvel/Token.h"

namespace Sorvel
{

// Indexed by type - COMMA_TOKEN, so the entries must follow the constants in value order without
// gaps; a missing entry would shift every later name.
static const char* const token_names[] = {
	"COMMA", "OPEN_PARENTHESIS", "CLOSE_PARENTHESIS", "OPEN_BRACE", "CLOSE_BRACE", "OPEN_SQUARE_BRACKET",
	"CLOSE_SQUARE_BRACKET", "COLON", "RIGHT_ARROW", "EQUALS", "PLUS", "MINUS", "FORWARDS_SLASH", "BACK_SLASH",
	"ASTERISK", "LEFT_ANGLE_BRACKET", "RIGHT_ANGLE_BRACKET", "LESS_EQUAL", "GREATER_EQUAL", "DOUBLE_EQUALS",
	"NOT_EQUALS", "AND", "OR", "EXCLAMATION_MARK", "DOT", "QUESTION_MARK_TOKEN", "BITWISE_AND_TOKEN",
	"BITWISE_OR_TOKEN", "BITWISE_XOR_TOKEN", "LEFT_SHIFT_TOKEN", "RIGHT_SHIFT_TOKEN"
};

const std::string tokenName(int type)
{
	// Checking both ends first keeps the index inside the table: COMMA_TOKEN reads entry 0 and
	// RIGHT_SHIFT_TOKEN entry 30, the last.
	if(type >= COMMA_TOKEN && type <= RIGHT_SHIFT_TOKEN)
		return token_names[type - COMMA_TOKEN];
	return "[Unknown]";
}

// Each call makes a new token that carries char_index, its position in the source.
TokenBaseRef makeTokenForType(int type, uint64_t char_index)
{
	switch(type)
	{
	case COMMA_TOKEN: return new COMMA_Token(char_index);
	case OPEN_PARENTHESIS_TOKEN: return new OPEN_PARENTHESIS_Token(char_index);
	case CLOSE_PARENTHESIS_TOKEN: return new CLOSE_PARENTHESIS_Token(char_index);
	case OPEN_BRACE_TOKEN: return new OPEN_BRACE_Token(char_index);
	case CLOSE_BRACE_TOKEN: return new CLOSE_BRACE_Token(char_index);
	case OPEN_SQUARE_BRACKET_TOKEN: return new OPEN_SQUARE_BRACKET_Token(char_index);
	case CLOSE_SQUARE_BRACKET_TOKEN: return new CLOSE_SQUARE_BRACKET_Token(char_index);
	case COLON_TOKEN: return new COLON_Token(char_index);
	case RIGHT_ARROW_TOKEN: return new RIGHT_ARROW_Token(char_index);
	case EQUALS_TOKEN: return new EQUALS_Token(char_index);
	case PLUS_TOKEN: return new PLUS_Token(char_index);
	case MINUS_TOKEN: return new MINUS_Token(char_index);
	case FORWARDS_SLASH_TOKEN: return new FORWARDS_SLASH_Token(char_index);
	case BACK_SLASH_TOKEN: return new BACK_SLASH_Token(char_index);
	case ASTERISK_TOKEN: return new ASTERISK_Token(char_index);
	case LEFT_ANGLE_BRACKET_TOKEN: return new LEFT_ANGLE_BRACKET_Token(char_index);
	case RIGHT_ANGLE_BRACKET_TOKEN: return new RIGHT_ANGLE_BRACKET_Token(char_index);
	case LESS_EQUAL_TOKEN: return new LESS_EQUAL_Token(char_index);
	case GREATER_EQUAL_TOKEN: return new GREATER_EQUAL_Token(char_index);
	case DOUBLE_EQUALS_TOKEN: return new DOUBLE_EQUALS_Token(char_index);
	case NOT_EQUALS_TOKEN: return new NOT_EQUALS_Token(char_index);
	case AND_TOKEN: return new AND_Token(char_index);
	case OR_TOKEN: return new OR_Token(char_index);
	case EXCLAMATION_MARK_TOKEN: return new EXCLAMATION_MARK_Token(char_index);
	case DOT_TOKEN: return new DOT_Token(char_index);
	case QUESTION_MARK_TOKEN: return new QUESTION_MARK_Token(char_index);
	case BITWISE_AND_TOKEN: return new BITWISE_AND_Token(char_index);
	case BITWISE_OR_TOKEN: return new BITWISE_OR_Token(char_index);
	case BITWISE_XOR_TOKEN: return new BITWISE_XOR_Token(char_index);
	case LEFT_SHIFT_TOKEN: return new LEFT_SHIFT_Token(char_index);
	case RIGHT_SHIFT_TOKEN: return new RIGHT_SHIFT_Token(char_index);
	// Any other type gives a null reference, so the caller has to test the result before using it.
	default: return TokenBaseRef();
	}
}

} // namespace Sorvel
