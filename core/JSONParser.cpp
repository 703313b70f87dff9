/*
 * A recursive-descent JSON reader that stores its values in one flat array, nodes. Arrays and
 * objects refer to their children by index into it, because the array may move while it grows.
 * Each parse function takes the cursor at the start of its value, leaves it just after, and
 * returns the new node's index. Memory use and nesting depth are counted along the way, and
 * passing either limit throws. The JSONNode accessors then walk the finished tree, so the ones
 * that follow an index need the parser as well.
 */
#include "core/JSONParser.h"

#include "core/Exception.h"
#include "core/Parser.h"
#include "core/StringUtils.h"

#include <cmath>

using Veltra::Exception;

namespace
{

inline bool isJSONWhitespace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline void skipWhitespace(Parser& p)
{
	while(p.notEOF() && isJSONWhitespace(p.current()))
		p.advance();
}

inline bool isHighSurrogate(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Converts as the x86-64 instructions do, so that no input is undefined behaviour: values from 2^63
// up go through the signed range shifted by 2^63, negative values wrap, and NaN or values out of
// range give 2^63.
uint64_t doubleToUInt64(double x)
{
	const double two63 = 9223372036854775808.0;
	// NaN needs its own test since comparisons with it are false. Everything outside [-2^63, 2^64)
	// leaves here, so the casts below get only values that fit.
	if(std::isnan(x) || x >= 2 * two63 || x < -two63)
		return (uint64_t)1 << 63;
	// 2^63 + 2048 becomes 2048, which fits the signed type, and 2^63 is added back as an integer.
	if(x >= two63)
		return (uint64_t)(int64_t)(x - two63) + ((uint64_t)1 << 63);
	// The fraction is dropped and negatives wrap: 2.9 gives 2, and -1 gives 2^64 - 1.
	return (uint64_t)(int64_t)x;
}

uint64_t numberAsUInt(const JSONNode& node)
{
	if(node.type != JSONNode::Type_Number)
		throw Exception("Expected type Number.");
	return doubleToUInt64(node.value.double_v);
}

} // namespace

//---------------------------------------------------------------------------------------
// JSONNode
//---------------------------------------------------------------------------------------

std::string JSONNode::typeString(int32_t type)
{
	switch(type)
	{
	case Type_Number: return "Number";
	case Type_String: return "String";
	case Type_Boolean: return "Boolean";
	case Type_Array: return "Array";
	case Type_Object: return "Object";
	case Type_Null: return "Null";
	default: return "";
	}
}

uint64_t JSONNode::getUIntValue() const
{
	return numberAsUInt(*this);
}

// Linear search in file order, so the first of several members with the same name wins. Calling it
// on a node that is not an object throws, which also holds for hasChild and the getChild functions
// built on it.
const JSONNameValuePair* JSONNode::findPair(std::string_view name) const
{
	if(type != Type_Object)
		throw Exception("Expected type object.");
	for(const JSONNameValuePair& pair : name_val_pairs)
		if(pair.name == name)
			return &pair;
	return nullptr;
}

// The result points into parser.nodes, so it is valid only until that array grows or is cleared.
const JSONNode* JSONNode::findChild(const JSONParser& parser, std::string_view name) const
{
	const JSONNameValuePair* pair = findPair(name);
	return pair ? &parser.nodes[pair->value_node_index] : nullptr;
}

bool JSONNode::hasChild(std::string_view name) const
{
	return findPair(name) != nullptr;
}

uint64_t JSONNode::getChildUIntValue(const JSONParser& parser, std::string_view name) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		throw Exception("Failed to find child name/value pair with name " + std::string(name) + ".");
	return numberAsUInt(*child);
}

// The default stands in only for a missing member; one that is present but not a number still
// throws.
uint64_t JSONNode::getChildUIntValueWithDefaultVal(const JSONParser& parser, std::string_view name, uint64_t default_val) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		return default_val;
	return numberAsUInt(*child);
}

double JSONNode::getChildDoubleValueWithDefaultVal(const JSONParser& parser, std::string_view name, double default_val) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		return default_val;
	if(child->type != Type_Number)
		throw Exception("Expected type Number.");
	return child->value.double_v;
}

// Returns a reference to the string inside the parser's node, so the parser must outlive its use.
const std::string& JSONNode::getChildStringValue(const JSONParser& parser, std::string_view name) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		throw Exception("Failed to find child name/value pair with name " + std::string(name) + ".");
	if(child->type != Type_String)
		throw Exception("Expected type String - type was " + typeString(child->type));
	return child->string_v;
}

const JSONNode& JSONNode::getChildObject(const JSONParser& parser, std::string_view name) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		throw Exception("Failed to find child name/value pair with name '" + std::string(name) + "'.");
	if(child->type != Type_Object)
		throw Exception("Expected child to have type object.");
	return *child;
}

const JSONNode& JSONNode::getChildArray(const JSONParser& parser, std::string_view name) const
{
	const JSONNode* child = findChild(parser, name);
	if(!child)
		throw Exception("Failed to find child name/value pair with name '" + std::string(name) + "'.");
	if(child->type != Type_Array)
		throw Exception("JSONNode::getChildArray(): Expected child to have type Array, actual type was " + typeString(child->type));
	return *child;
}

//---------------------------------------------------------------------------------------
// JSONParser
//---------------------------------------------------------------------------------------

std::string JSONParser::errorPosition(const Parser& p)
{
	// The text is rescanned from its start to find the line, a cost paid only when an error is
	// reported. Lines count from 1 but columns from 0, so the column is also the number of dashes
	// before the caret.
	const uint64_t pos = std::min(p.currentpos, p.textsize);
	uint64_t line = 1;
	uint64_t line_start = 0;
	for(uint64_t i = 0; i < pos; ++i)
		if(p.text[i] == '\n')
		{
			line++;
			line_start = i + 1;
		}
	const uint64_t col = pos - line_start;

	return "\nline " + StringUtils::toString(line) + ", col " + StringUtils::toString(col) + "\n" +
		StringUtils::getLineFromPos(std::string_view(p.text, p.textsize), line_start) + "\n" +
		std::string(col, '-') + "^";
}

// The limit grows with the length of the text, so a long document may use more than a short one.
// Reaching it exactly is still allowed.
void JSONParser::addMemoryUse(const Parser& p, uint64_t bytes)
{
	memory_used += bytes;
	const uint64_t limit = memory_allowance + max_memory_per_input_byte * p.textsize;
	if(memory_used > limit)
	{
		// Set before the throw, so that the cause can still be told from the flag once the
		// exception has been caught.
		memory_limit_reached = true;
		throw Exception("JSON document needs too much memory to read: more than " + StringUtils::toString(limit) +
			" bytes for its " + StringUtils::toString((uint64_t)p.textsize) + " bytes of text (the limit is " +
			StringUtils::toString(max_memory_per_input_byte) + " bytes per byte of text plus " +
			StringUtils::toString(memory_allowance) + ")." + errorPosition(p));
	}
}

uint32_t JSONParser::appendNode(const Parser& p, int32_t type)
{
	// The node, and its index in its parent's child list or member.
	addMemoryUse(p, sizeof(JSONNode) + sizeof(uint32_t));
	// The charge above comes first, so a node over the limit is never stored. Growing the array
	// may move it, which makes references to nodes taken earlier invalid.
	nodes.push_back(JSONNode(type));
	return (uint32_t)(nodes.size() - 1);
}

// The first character alone decides the kind of value. White space is not skipped here, so callers
// must do that first.
uint32_t JSONParser::parseValue(Parser& p)
{
	if(p.eof())
		throw Exception("Unexpected character 'EOF'" + errorPosition(p));

	const char c = p.current();
	if(c == '"')
		return parseString(p);
	if(c == '-' || (c >= '0' && c <= '9'))
		return parseNumber(p);
	if(c == '[')
		return parseArray(p);
	if(c == '{')
		return parseObject(p);
	if(c == 't')
		return parseTrue(p);
	if(c == 'f')
		return parseFalse(p);
	if(c == 'n')
		return parseNull(p);
	throw Exception(std::string("Unexpected character '") + c + "'" + errorPosition(p));
}

uint32_t JSONParser::parseWord(Parser& p, const char* word, int32_t type, bool bool_value)
{
	const uint64_t word_start = p.currentpos;
	for(const char* w = word; *w; ++w)
	{
		if(!p.currentIsChar(*w))
		{
			// Moves back so that the error points at the start of the word: for "trux" the caret
			// is under the t, not the x.
			p.currentpos = word_start;
			throw Exception(std::string("Expected '") + word + "'" + errorPosition(p));
		}
		p.advance();
	}
	const uint32_t index = appendNode(p, type);
	if(type == JSONNode::Type_Boolean)
		nodes[index].value.bool_v = bool_value;
	return index;
}

uint32_t JSONParser::parseTrue(Parser& p) { return parseWord(p, "true", JSONNode::Type_Boolean, true); }
uint32_t JSONParser::parseFalse(Parser& p) { return parseWord(p, "false", JSONNode::Type_Boolean, false); }
uint32_t JSONParser::parseNull(Parser& p) { return parseWord(p, "null", JSONNode::Type_Null, false); }

uint32_t JSONParser::parseNumber(Parser& p)
{
	// x is stored only after parseDouble succeeds; on failure the exception leaves this node
	// without a parsed value.
	const uint32_t index = appendNode(p, JSONNode::Type_Number);
	double x;
	if(!p.parseDouble(x))
		throw Exception("Failed parsing number." + errorPosition(p));
	nodes[index].value.double_v = x;
	return index;
}

uint32_t JSONParser::parseString(Parser& p)
{
	const uint32_t index = appendNode(p, JSONNode::Type_String);
	std::string s = parseStringContent(p);
	nodes[index].string_v = std::move(s);
	return index;
}

// Reads a quoted string, for both string values and member names, and returns it with its escapes
// decoded. It makes no node; the caller stores the result.
std::string JSONParser::parseStringContent(Parser& p)
{
	if(!p.currentIsChar('"'))
		throw Exception("Expected \"" + errorPosition(p));
	p.advance();

	std::string s;
	while(true)
	{
		if(p.eof())
			throw Exception("Expected \"" + errorPosition(p));
		const char c = p.current();
		if(c == '"')
		{
			p.advance();
			// A string short enough for the object's own buffer takes no further memory, and the
			// object itself is counted with its node or member. Only a larger capacity, which
			// means a separate allocation, is charged here.
			if(s.capacity() > std::string().capacity())
				addMemoryUse(p, s.capacity());
			return s;
		}
		if(c != '\\')
		{
			s.push_back(c); // control characters and raw line breaks are kept
			p.advance();
			continue;
		}

		p.advance(); // the backslash
		if(p.eof())
			throw Exception("EOF in escape sequence." + errorPosition(p));
		const char e = p.current();
		switch(e)
		{
		case '"': s.push_back('"'); p.advance(); break;
		case '/': s.push_back('/'); p.advance(); break;
		case '\\': s.push_back('\\'); p.advance(); break;
		case 'b': s.push_back('\b'); p.advance(); break;
		case 'f': s.push_back('\f'); p.advance(); break;
		case 'n': s.push_back('\n'); p.advance(); break;
		case 'r': s.push_back('\r'); p.advance(); break;
		case 't': s.push_back('\t'); p.advance(); break;
		case 'u':
		{
			p.advance();
			// The cursor is now past the four digits, so a second escape, if there is one, starts
			// right here.
			uint32_t code_point = readHexCodeUnit(p);

			if(isHighSurrogate(code_point))
			{
				// A following low-surrogate escape completes the pair into one code point.
				if(p.textsize - p.currentpos >= 2 && p.text[p.currentpos] == '\\' && p.text[p.currentpos + 1] == 'u')
				{
					const uint64_t second_start = p.currentpos;
					p.currentpos += 2;
					const uint32_t low = readHexCodeUnit(p);
					// Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200
					// = 0x1F600.
					if(isLowSurrogate(low))
						code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
					else
					{
						// Leave the second escape to be read on its own.
						p.currentpos = second_start;
						code_point = 0xFFFD;
					}
				}
				else
					code_point = 0xFFFD;
			}
			else if(isLowSurrogate(code_point))
				code_point = 0xFFFD;

			StringUtils::appendUTF8(s, code_point);
			break;
		}
		default:
			throw Exception("Invalid escape sequence." + errorPosition(p));
		}
	}
}

uint32_t JSONParser::readHexCodeUnit(Parser& p)
{
	// With four characters known to be left, the loop can read without testing for the end.
	if(p.textsize - p.currentpos < 4)
		throw Exception("EOF while parsing unicode code point.." + errorPosition(p));
	uint32_t code_unit = 0;
	for(int i = 0; i < 4; ++i)
	{
		// The cursor has not moved past a bad digit when this throws, so the added position points
		// at that digit.
		try
		{
			code_unit = (code_unit << 4) | StringUtils::hexCharToUInt(p.current());
		}
		catch(StringUtilsExcep& e)
		{
			throw Exception("Error while parsing unicode code point: " + e.what() + errorPosition(p));
		}
		p.advance();
	}
	return code_unit;
}

// Counts one level of array or object for as long as it lives, so the count drops again on return
// and on an exception alike. The limit bounds the recursion through parseValue. If the constructor
// throws, the count has not been raised and the destructor does not run, which keeps the two in
// step.
struct JSONParser::DepthScope
{
	DepthScope(JSONParser& parser_, const Parser& p) : parser(parser_)
	{
		if(parser.depth >= parser.max_nesting_depth)
		{
			parser.nesting_too_deep = true;
			throw Exception("JSON nested too deeply (more than " + std::to_string(parser.max_nesting_depth) + " levels)." + errorPosition(p));
		}
		parser.depth++;
	}
	~DepthScope() { parser.depth--; }
	JSONParser& parser;
};

uint32_t JSONParser::parseArray(Parser& p)
{
	DepthScope scope(*this, p);
	// Appended before its elements, so a parent has a lower index than its children, and the
	// outermost value is node 0 if nodes was empty at the start.
	const uint32_t index = appendNode(p, JSONNode::Type_Array);
	p.advance(); // '['
	skipWhitespace(p);

	while(!p.currentIsChar(']'))
	{
		const uint32_t child = parseValue(p);
		nodes[index].child_indices.push_back(child); // re-found by index: parsing may move the array
		skipWhitespace(p);
		if(!p.currentIsChar(','))
			break;
		p.advance();
		skipWhitespace(p);
	}

	// Reached with the cursor on ] or, after an element with no comma behind it, on something
	// else, including the end of the text.
	if(!p.currentIsChar(']'))
		throw Exception("Expected ]" + errorPosition(p));
	p.advance();
	return index;
}

uint32_t JSONParser::parseObject(Parser& p)
{
	DepthScope scope(*this, p);
	const uint32_t index = appendNode(p, JSONNode::Type_Object);
	p.advance(); // '{'
	skipWhitespace(p);

	while(!p.currentIsChar('}'))
	{
		// Charged for each member on top of the node its value will add; a long name is charged by
		// parseStringContent.
		addMemoryUse(p, sizeof(JSONNameValuePair));
		nodes[index].name_val_pairs.push_back(JSONNameValuePair());
		// Both the node and the pair are found again by index after each nested parse, because a
		// reference to the pair might not survive the growth of nodes.
		const size_t pair_index = nodes[index].name_val_pairs.size() - 1;

		std::string name = parseStringContent(p);
		nodes[index].name_val_pairs[pair_index].name = std::move(name);
		skipWhitespace(p);
		if(!p.currentIsChar(':'))
			throw Exception("Expected :" + errorPosition(p));
		p.advance();
		skipWhitespace(p);

		// Kept in a local so that nodes[index] is looked up only after the nested value has been
		// appended.
		const uint32_t child = parseValue(p);
		nodes[index].name_val_pairs[pair_index].value_node_index = child;
		skipWhitespace(p);
		if(!p.currentIsChar(','))
			break;
		p.advance();
		skipWhitespace(p);
	}

	// A missing comma between members also ends up here: after "a": 1 the name "b" is reported as
	// "Expected }".
	if(!p.currentIsChar('}'))
		throw Exception("Expected }" + errorPosition(p));
	p.advance();
	return index;
}
