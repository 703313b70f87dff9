#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Parser;
class JSONParser;

// One name/value member of an object node; the value is an index into the parser's node array.
struct JSONNameValuePair
{
	std::string name;
	uint32_t value_node_index = 0;
};

// One JSON value. Children are referred to by index into JSONParser::nodes, never by address,
// because the array moves while it grows.
class JSONNode
{
public:
	enum Type
	{
		Type_Number = 0,
		Type_String = 1,
		Type_Boolean = 2,
		Type_Array = 3,
		Type_Object = 4,
		Type_Null = 5
	};

	JSONNode() : type(Type_Null) { value.double_v = 0; }
	explicit JSONNode(int32_t type_) : type(type_) { value.double_v = 0; }

	// "Number", "String", ... for 0 to 5, the empty text otherwise.
	static std::string typeString(int32_t type);

	// The node's number as unsigned 64-bit (fraction dropped). Throws Veltra::Exception.
	uint64_t getUIntValue() const;

	// Member lookup on an object node: the first member of that name wins. All throw
	// Veltra::Exception with a readable message on a missing member or a wrong type.
	bool hasChild(std::string_view name) const;
	uint64_t getChildUIntValue(const JSONParser& parser, std::string_view name) const;
	uint64_t getChildUIntValueWithDefaultVal(const JSONParser& parser, std::string_view name, uint64_t default_val) const;
	double getChildDoubleValueWithDefaultVal(const JSONParser& parser, std::string_view name, double default_val) const;
	const std::string& getChildStringValue(const JSONParser& parser, std::string_view name) const;
	const JSONNode& getChildObject(const JSONParser& parser, std::string_view name) const;
	const JSONNode& getChildArray(const JSONParser& parser, std::string_view name) const;

	int32_t type;
	union
	{
		double double_v; // Number
		bool bool_v; // Boolean
	} value;
	std::string string_v; // String
	std::vector<uint32_t> child_indices; // Array, in input order
	std::vector<JSONNameValuePair> name_val_pairs; // Object, in input order; duplicate names stay

private:
	const JSONNameValuePair* findPair(std::string_view name) const;
	const JSONNode* findChild(const JSONParser& parser, std::string_view name) const;
};

// Reads JSON text into a flat node array. Every parse function reads at the cursor, moves it past
// what it read, and returns the index of the node it appended (a node is appended before its
// children, so the first value parsed by a fresh parser is node 0). Errors are Veltra::Exception
// with the line, column and offending line of the input appended.
class JSONParser
{
public:
	uint32_t parseValue(Parser& p);
	uint32_t parseString(Parser& p);
	uint32_t parseNumber(Parser& p);
	uint32_t parseArray(Parser& p);
	uint32_t parseObject(Parser& p);
	uint32_t parseTrue(Parser& p);
	uint32_t parseFalse(Parser& p);
	uint32_t parseNull(Parser& p);

	// Reads one quoted string at the cursor and returns its decoded UTF-8 text. A \u surrogate
	// pair becomes one four-byte sequence; a lone surrogate becomes U+FFFD.
	std::string parseStringContent(Parser& p);

	// "\nline L, col C\n" + the line at the cursor + "\n" + C dashes and a caret.
	static std::string errorPosition(const Parser& p);

	std::vector<JSONNode> nodes;

	// Arrays and objects nested deeper than this are an error, so hostile input cannot exhaust
	// the stack (each level is one recursion). Callers may lower it before parsing.
	static const int default_max_nesting_depth = 512;
	int max_nesting_depth = default_max_nesting_depth;
	// Set when parsing stopped because of the nesting limit.
	bool nesting_too_deep = false;

	// The parsed document may hold at most this many bytes per byte of input text, plus
	// memory_allowance; one that needs more is an error. A node costs about 100 bytes, so a
	// dense array of one-digit numbers needs 50 per byte and typical glTF text 10 to 15.
	uint64_t max_memory_per_input_byte = 32;
	uint64_t memory_allowance = 4 << 20;
	// Bytes the parsed nodes hold (their own size, strings, child lists); capacity slack is
	// not counted.
	uint64_t memory_used = 0;
	// Set when parsing stopped because of the memory limit.
	bool memory_limit_reached = false;

private:
	int depth = 0;
	struct DepthScope;

	void addMemoryUse(const Parser& p, uint64_t bytes);
	uint32_t appendNode(const Parser& p, int32_t type);
	uint32_t parseWord(Parser& p, const char* word, int32_t type, bool bool_value);
	uint32_t readHexCodeUnit(Parser& p);
};
