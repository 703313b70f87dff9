/*
 * Feeds JSON text to JSONParser and checks the node array, the cursor position, the exact error
 * messages and the limits on nesting and memory. Most tests go through parseJSON, which hands back
 * the parser itself because nodes are only reachable by index into it. parseError and
 * decodedString build on that helper for failing input and for single strings. Tests that look at
 * the parser after a throw construct JSONParser and Parser themselves, since the parser inside
 * parseJSON is lost when the exception leaves it. The JSONNode tests then query members of a
 * parsed root object.
 */
#include "core/JSONParser.h"

#include "core/Exception.h"
#include "core/Parser.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <iterator>

namespace
{

// Owns everything a test inspects. The nodes hold their own strings, so a result stays usable
// after the text it was parsed from is gone.
struct ParseResult
{
	JSONParser parser;
	uint32_t root = 0;
	uint64_t end_pos = 0;
};

// Parses a single value from the start of the text. A Veltra::Exception passes straight through,
// so a returned result means the parse succeeded.
ParseResult parseJSON(const std::string& text)
{
	ParseResult r;
	Parser p(text.data(), text.size());
	r.root = r.parser.parseValue(p);
	r.end_pos = p.currentpos;
	return r;
}

std::string parseError(const std::string& text)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { parseJSON(text); });
}

// The type check is an EXPECT because gtest's fatal ASSERT macros cannot be used in a function
// that returns a value. On a wrong type the test is marked failed and string_v is still returned.
std::string decodedString(const std::string& json_string)
{
	const ParseResult r = parseJSON(json_string);
	EXPECT_EQ(r.parser.nodes[r.root].type, JSONNode::Type_String);
	return r.parser.nodes[r.root].string_v;
}

} // namespace

TEST(JSONParser, NodesInPreOrderWithIndices)
{
	// Numbering by hand: 0 is the outer object, 1 the array, 2 to 4 its elements, 5 the inner
	// object and 6 the null. A node is appended before its children, so "b" gets its index only
	// after the whole subtree of "a".
	const std::string text = "{\"a\": [1, 2.5, true], \"b\": {\"c\": null}}";
	const ParseResult r = parseJSON(text + "  trailing");
	const std::vector<JSONNode>& n = r.parser.nodes;
	ASSERT_EQ(n.size(), 7u);
	EXPECT_EQ(r.root, 0u);

	const int32_t expected_types[] = { JSONNode::Type_Object, JSONNode::Type_Array, JSONNode::Type_Number, JSONNode::Type_Number,
		JSONNode::Type_Boolean, JSONNode::Type_Object, JSONNode::Type_Null };
	for(size_t i = 0; i < n.size(); ++i)
		EXPECT_EQ(n[i].type, expected_types[i]) << "node " << i;

	EXPECT_EQ(n[2].value.double_v, 1.0);
	EXPECT_EQ(n[3].value.double_v, 2.5);
	EXPECT_TRUE(n[4].value.bool_v);
	// The indices are consecutive only because the elements are scalars. A nested container would
	// put its own children between two siblings.
	EXPECT_EQ(n[1].child_indices, (std::vector<uint32_t>{ 2, 3, 4 }));
	ASSERT_EQ(n[0].name_val_pairs.size(), 2u);
	EXPECT_EQ(n[0].name_val_pairs[0].name, "a");
	EXPECT_EQ(n[0].name_val_pairs[0].value_node_index, 1u);
	EXPECT_EQ(n[0].name_val_pairs[1].name, "b");
	EXPECT_EQ(n[0].name_val_pairs[1].value_node_index, 5u);
	ASSERT_EQ(n[5].name_val_pairs.size(), 1u);
	EXPECT_EQ(n[5].name_val_pairs[0].name, "c");
	EXPECT_EQ(n[5].name_val_pairs[0].value_node_index, 6u);
	EXPECT_EQ(r.end_pos, text.size()); // nothing after the value is examined
}

TEST(JSONParser, ValuesOfEachType)
{
	struct Case
	{
		const char* text;
		int32_t type;
		const char* type_string;
	};
	const Case cases[] = {
		{ "-12.5e1", JSONNode::Type_Number, "Number" },
		{ "\"s\"", JSONNode::Type_String, "String" },
		{ "false", JSONNode::Type_Boolean, "Boolean" },
		{ "[]", JSONNode::Type_Array, "Array" },
		{ "{}", JSONNode::Type_Object, "Object" },
		{ "null", JSONNode::Type_Null, "Null" },
	};
	// Each text is a lone value without children, so exactly one node must exist and it is the
	// root.
	for(const Case& c : cases)
	{
		const ParseResult r = parseJSON(c.text);
		ASSERT_EQ(r.parser.nodes.size(), 1u) << c.text;
		EXPECT_EQ(r.parser.nodes[0].type, c.type) << c.text;
		EXPECT_EQ(JSONNode::typeString(r.parser.nodes[0].type), c.type_string);
	}
	// -12.5 times 10 is -125, which a double holds exactly, so an exact comparison is right here.
	EXPECT_EQ(parseJSON("-12.5e1").parser.nodes[0].value.double_v, -125.0);
	EXPECT_FALSE(parseJSON("false").parser.nodes[0].value.bool_v);
	// 6 is the first number past Type_Null.
	EXPECT_EQ(JSONNode::typeString(6), "");
}

TEST(JSONParser, NumberWithTrailingFIsAccepted)
{
	// The f must be consumed as part of the number, otherwise the array would fail with "Expected
	// ]". Node 0 is the array, so the number is node 1.
	const ParseResult r = parseJSON("[1.5f]");
	EXPECT_EQ(r.parser.nodes[1].value.double_v, 1.5);
}

TEST(JSONParser, TrailingCommaIsAccepted)
{
	// The comma must not create an extra element: one value before it gives one child, in arrays
	// and in objects alike.
	EXPECT_EQ(parseJSON("[1,]").parser.nodes[0].child_indices.size(), 1u);
	EXPECT_EQ(parseJSON("{\"a\":1 , }").parser.nodes[0].name_val_pairs.size(), 1u);
}

TEST(JSONParser, DeepNestingKeepsIndicesValid)
{
	// Every level appends nodes and moves the array; parents must be re-found by index.
	std::string text;
	// Each round opens an object and, under "k", an array whose first element is 0 and whose
	// second is the next round's object. That makes 400 nested containers, which must stay within
	// the default limit of 512.
	for(int i = 0; i < 200; ++i)
		text += "{\"k\":[0,";
	text += "1";
	for(int i = 0; i < 200; ++i)
		text += "]}";
	const ParseResult r = parseJSON(text);
	// Each round adds an object, an array and the number 0, and the innermost 1 is the last node:
	// 601 in all.
	ASSERT_EQ(r.parser.nodes.size(), 200u * 3 + 1);
	uint32_t node = 0;
	for(int i = 0; i < 200; ++i)
	{
		const JSONNode& arr = r.parser.nodes[node].getChildArray(r.parser, "k");
		ASSERT_EQ(arr.child_indices.size(), 2u);
		// Element 0 is the filler number and element 1 leads one round deeper. Round i starts at
		// node 3i, so the walk ends at node 600, the number 1.
		node = arr.child_indices[1];
	}
	EXPECT_EQ(r.parser.nodes[node].value.double_v, 1.0);
}

TEST(JSONParser, StringEscapes)
{
	EXPECT_EQ(decodedString("\"a\\\"b\\/c\\\\d\\b\\f\\n\\r\\t\""), "a\"b/c\\d\b\f\n\r\t");
	// Tabs and line feeds standing unescaped inside the quotes are accepted and kept.
	EXPECT_EQ(decodedString("\"raw\ttab\nline\""), "raw\ttab\nline");
	EXPECT_EQ(decodedString("\"\\u0041\""), "A");
	// Code points below U+0800 take two UTF-8 bytes and those up to U+FFFF three, so this line and
	// the next cover both lengths. The hex digits may be in either case.
	EXPECT_EQ(decodedString("\"\\u00e9\""), "\xC3\xA9");
	EXPECT_EQ(decodedString("\"\\u20AC\""), "\xE2\x82\xAC");
}

// Worked for the first pair: D83D - D800 = 3D and DE00 - DC00 = 200, so the code point is 10000 +
// (3D << 10) + 200 = 1F600, all in hex.
TEST(JSONParser, SurrogatePairsBecomeOneCodePoint)
{
	// U+1F600 as a pair gives one four-byte sequence.
	EXPECT_EQ(decodedString("\"\\ud83d\\ude00\""), "\xF0\x9F\x98\x80");
	// Lone halves are replaced by U+FFFD; a following ordinary escape is kept.
	EXPECT_EQ(decodedString("\"\\ud83dx\""), "\xEF\xBF\xBD" "x");
	EXPECT_EQ(decodedString("\"\\ude00\""), "\xEF\xBF\xBD");
	// The expected literal is split because A is a hex digit, and the compiler would otherwise
	// read it as part of the \xBD escape.
	EXPECT_EQ(decodedString("\"\\ud83d\\u0041\""), "\xEF\xBF\xBD" "A");
	EXPECT_EQ(decodedString("\"\\ud83d\""), "\xEF\xBF\xBD");
}

// Lines count from 1 and columns from 0, so the number of dashes before the caret equals the
// column. The whole message is compared, which fixes the wording as well as the position.
TEST(JSONParser, ErrorsWithPosition)
{
	struct Case
	{
		std::string text;
		std::string message;
	};
	const Case cases[] = {
		{ "  {}", "Unexpected character ' '\nline 1, col 0\n  {}\n^" },
		{ "{\"a\" 1}", "Expected :\nline 1, col 5\n{\"a\" 1}\n-----^" },
		{ "[1 2]", "Expected ]\nline 1, col 3\n[1 2]\n---^" },
		{ "{\"a\":1 \"b\":2}", "Expected }\nline 1, col 7\n{\"a\":1 \"b\":2}\n-------^" },
		{ "[,]", "Unexpected character ','\nline 1, col 1\n[,]\n-^" },
		{ "tru", "Expected 'true'\nline 1, col 0\ntru\n^" },
		{ "[fals]", "Expected 'false'\nline 1, col 1\n[fals]\n-^" },
		{ "nul", "Expected 'null'\nline 1, col 0\nnul\n^" },
		{ "\"\\x\"", "Invalid escape sequence.\nline 1, col 2\n\"\\x\"\n--^" },
		{ "\"\\u00", "EOF while parsing unicode code point..\nline 1, col 3\n\"\\u00\n---^" },
		{ "\"\\u00x0\"", "Error while parsing unicode code point: Character x is not a valid hex character.\nline 1, col 5\n\"\\u00x0\"\n-----^" },
		{ "\"abc", "Expected \"\nline 1, col 4\n\"abc\n----^" },
		{ "\"a\\", "EOF in escape sequence.\nline 1, col 3\n\"a\\\n---^" },
		{ "{1:2}", "Expected \"\nline 1, col 1\n{1:2}\n-^" },
		{ "-x", "Failed parsing number.\nline 1, col 0\n-x\n^" },
		// The line and column count line feeds; only the offending line is shown.
		{ "{\n  \"a\": [1,\n   @]}", "Unexpected character '@'\nline 3, col 3\n   @]}\n---^" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(parseError(c.text), c.message) << "input: " << c.text;
}

TEST(JSONParser, TextEndingWhereAValueIsNeededIsAnError)
{
	// The caret sits one past the last character, because the column is the length of the text.
	EXPECT_EQ(parseError("[1,"), "Unexpected character 'EOF'\nline 1, col 3\n[1,\n---^");
	EXPECT_EQ(parseError("{\"a\":"), "Unexpected character 'EOF'\nline 1, col 5\n{\"a\":\n-----^");
	// Empty input still has a line to show, an empty one, hence the two line feeds before the
	// caret.
	EXPECT_EQ(parseError(""), "Unexpected character 'EOF'\nline 1, col 0\n\n^");
	// After a complete element the parser looks for the closing bracket, so the end of text gives
	// that message and not the one for a missing value.
	EXPECT_EQ(parseError("[1"), "Expected ]\nline 1, col 2\n[1\n--^");
}

TEST(JSONParser, ParserReadsNoByteBeyondTheText)
{
	// The cursor's buffer ends inside the literal; bytes after it must not be read.
	const std::string backing = "[tr" "ue]";
	JSONParser parser;
	// Only "[tr" belongs to the text. A reader that ignored the length would find the complete
	// word true in the backing string and no error would be raised.
	Parser p(backing.data(), 3);
	try
	{
		parser.parseValue(p);
		FAIL();
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Expected 'true'\nline 1, col 1\n[tr\n-^");
	}
}

TEST(JSONNode, ChildAccessors)
{
	// 18446744073709549568 is 2^64 - 2048, the largest double below 2^64, so it survives the trip
	// through double_v unchanged. 3.9 tests the dropped fraction, and -1 is expected to read as
	// 2^64 - 1 instead of throwing.
	const ParseResult r = parseJSON(
		"{\"n\": 3.9, \"big\": 18446744073709549568, \"s\": \"text\", \"o\": {}, \"a\": [1], \"dup\": 1, \"dup\": 2, \"neg\": -1}");
	const JSONParser& parser = r.parser;
	const JSONNode& root = parser.nodes[r.root];

	EXPECT_TRUE(root.hasChild("n"));
	// Names are compared with regard to case.
	EXPECT_FALSE(root.hasChild("N"));
	EXPECT_EQ(root.getChildUIntValue(parser, "n"), 3u);
	EXPECT_EQ(root.getChildUIntValue(parser, "big"), 18446744073709549568ull);
	EXPECT_EQ(root.getChildUIntValue(parser, "dup"), 1u);
	EXPECT_EQ(root.getChildUIntValue(parser, "neg"), 0xFFFFFFFFFFFFFFFFull);
	EXPECT_EQ(root.getChildUIntValueWithDefaultVal(parser, "missing", 77), 77u);
	EXPECT_EQ(root.getChildUIntValueWithDefaultVal(parser, "n", 77), 3u);
	EXPECT_EQ(root.getChildDoubleValueWithDefaultVal(parser, "n", 1.0), 3.9);
	EXPECT_EQ(root.getChildDoubleValueWithDefaultVal(parser, "missing", 1.0), 1.0);
	EXPECT_EQ(root.getChildStringValue(parser, "s"), "text");
	EXPECT_EQ(root.getChildObject(parser, "o").type, JSONNode::Type_Object);
	EXPECT_EQ(root.getChildArray(parser, "a").child_indices.size(), 1u);
	EXPECT_EQ(parser.nodes[root.getChildArray(parser, "a").child_indices[0]].getUIntValue(), 1u);
}

// A default value stands in only for a missing member. One that is present with the wrong type
// still throws, as the "t" and "s" cases show.
TEST(JSONNode, ChildAccessorErrors)
{
	const ParseResult r = parseJSON("{\"n\": 3, \"s\": \"text\", \"a\": [], \"t\": true}");
	const JSONParser& parser = r.parser;
	const JSONNode& root = parser.nodes[r.root];
	// Member lookup on a node that is not an object must throw, even for a plain hasChild.
	const JSONNode& array_node = root.getChildArray(parser, "a");

	struct Case
	{
		// The lambdas hold references to the locals above, so the queries may only run inside this
		// test.
		std::function<void()> query;
		std::string message;
	};
	const Case cases[] = {
		{ [&] { root.getChildUIntValue(parser, "x"); }, "Failed to find child name/value pair with name x." },
		{ [&] { root.getChildStringValue(parser, "x"); }, "Failed to find child name/value pair with name x." },
		{ [&] { root.getChildObject(parser, "x"); }, "Failed to find child name/value pair with name 'x'." },
		{ [&] { root.getChildArray(parser, "x"); }, "Failed to find child name/value pair with name 'x'." },
		{ [&] { root.getChildUIntValue(parser, "s"); }, "Expected type Number." },
		{ [&] { root.getChildUIntValueWithDefaultVal(parser, "t", 0); }, "Expected type Number." },
		{ [&] { root.getChildDoubleValueWithDefaultVal(parser, "s", 0); }, "Expected type Number." },
		{ [&] { root.getChildStringValue(parser, "n"); }, "Expected type String - type was Number" },
		{ [&] { root.getChildObject(parser, "a"); }, "Expected child to have type object." },
		{ [&] { root.getChildArray(parser, "t"); }, "JSONNode::getChildArray(): Expected child to have type Array, actual type was Boolean" },
		{ [&] { array_node.hasChild("n"); }, "Expected type object." },
		{ [&] { array_node.getChildUIntValue(parser, "n"); }, "Expected type object." },
		{ [&] { root.getUIntValue(); }, "Expected type Number." },
	};
	// The index identifies a failing case, since a std::function cannot be printed.
	for(size_t i = 0; i < std::size(cases); ++i)
	{
		try
		{
			cases[i].query();
			ADD_FAILURE() << "case " << i << " did not throw";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), cases[i].message) << "case " << i;
		}
	}
}

TEST(JSONParser, MutatedInputOnlyEverThrowsTheReadersException)
{
	// Random damage to a valid document: the reader must either succeed with in-range indices or
	// throw its own exception, and never read outside the text (run under a sanitizer to see that).
	const std::string base = "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [{\"mesh\": 0, \"name\": \"a\\u00e9\\ud83d\\ude00\"}], "
		"\"accessors\": [{\"count\": 36, \"min\": [-1.5, -1, -1e3], \"max\": [1, 1, 1], \"normalized\": false, \"x\": null}]}";
	const char alphabet[] = "{}[]\":,\\u0123456789abcdefABCDEF-+.eE tfnrl \n\t";
	// The fixed seed makes every run produce the same texts, so a failure can be repeated. The
	// multiplication wraps modulo 2^64, and the top 31 bits are used because the low bits of such
	// a generator repeat after short periods.
	uint64_t state = 12345;
	auto next = [&state]() { state = state * 6364136223846793005ull + 1442695040888963407ull; return (uint32_t)(state >> 33); };

	for(int iter = 0; iter < 200000; ++iter)
	{
		std::string text = base;
		const int num_edits = 1 + (int)(next() % 4);
		// An edit may leave the text empty, and the remainder by a size of 0 below would be
		// undefined, so editing stops there.
		for(int e = 0; e < num_edits && !text.empty(); ++e)
		{
			const size_t pos = next() % text.size();
			switch(next() % 3)
			{
			// The size less one leaves out the literal's terminating zero.
			case 0: text[pos] = alphabet[next() % (sizeof(alphabet) - 1)]; break;
			// Removes one to three characters; near the end erase stops at the end of the string.
			case 1: text.erase(pos, 1 + next() % 3); break;
			default: text.resize(pos); break;
			}
		}
		// Parse from a heap copy of exactly the text's size so that over-reads are caught.
		std::unique_ptr<char[]> buf(new char[text.size() + 1]);
		std::memcpy(buf.get(), text.data(), text.size());
		JSONParser parser;
		Parser p(buf.get(), text.size());
		try
		{
			parser.parseValue(p);
			// Equality is allowed, since a value may end exactly where the text does.
			EXPECT_LE(p.currentpos, text.size());
			for(const JSONNode& n : parser.nodes)
			{
				for(const uint32_t c : n.child_indices)
					ASSERT_LT(c, parser.nodes.size());
				for(const JSONNameValuePair& pair : n.name_val_pairs)
					ASSERT_LT(pair.value_node_index, parser.nodes.size());
			}
		}
		catch(Veltra::Exception& e)
		{
			// Every error must carry a position. An exception of another type is not caught here
			// and fails the test.
			ASSERT_NE(e.what().find("\nline "), std::string::npos) << e.what();
		}
	}
}

TEST(JSONParser, NestingBeyondTheLimitIsAnErrorNotACrash)
{
	// At the limit: fine.
	const int limit = JSONParser::default_max_nesting_depth;
	// Each bracket pair is one array node, so 512 levels give 512 nodes.
	const std::string at_limit = std::string(limit, '[') + std::string(limit, ']');
	EXPECT_EQ(parseJSON(at_limit).parser.nodes.size(), (size_t)limit);

	// One deeper: a positioned error at the offending bracket.
	const std::string one_more = std::string(limit + 1, '[') + std::string(limit + 1, ']');
	// Columns count from 0, so the 513th bracket is column 512. Searching backwards from position
	// 0 makes rfind a test for a prefix, which leaves out the long echoed line. The expected text
	// spells out 512 and must change together with default_max_nesting_depth.
	const std::string msg = parseError(one_more);
	EXPECT_EQ(msg.rfind("JSON nested too deeply (more than 512 levels).\nline 1, col 512\n", 0), 0u) << msg.substr(0, 120);

	// Far deeper than any stack could take by recursion.
	std::string huge_objects;
	// These objects are never closed, but the limit is hit long before the end of text could be.
	for(int i = 0; i < 200000; ++i)
		huge_objects += "{\"a\":";
	EXPECT_EQ(parseError(huge_objects).rfind("JSON nested too deeply", 0), 0u);
	const std::string huge_arrays(1000000, '[');
	EXPECT_EQ(parseError(huge_arrays).rfind("JSON nested too deeply", 0), 0u);
}

TEST(JSONParser, MemoryIsBoundedByTheSizeOfTheText)
{
	// Typical glTF text (minified accessors) and one long string need far less than the limit.
	const std::string accessor = "{\"bufferView\":0,\"componentType\":5126,\"count\":24,\"type\":\"VEC3\","
		"\"max\":[1.0,1.0,1.0],\"min\":[-1.0,-1.0,-1.0]},";
	std::string gltf_like = "{\"accessors\":[";
	// The last accessor leaves a comma before the closing bracket, which the parser tolerates.
	while(gltf_like.size() < (8u << 20))
		gltf_like += accessor;
	gltf_like += "]}";
	EXPECT_NO_THROW({
		ParseResult r = parseJSON(gltf_like);
		EXPECT_LT(r.parser.memory_used, 16 * gltf_like.size());
	});
	// A long string costs about one byte per byte of text, because it is a single node.
	EXPECT_NO_THROW(parseJSON("[\"" + std::string(10 << 20, 'x') + "\"]"));

	// A dense array of one-digit numbers needs about 50 bytes per byte of text: past the
	// allowance it stops with a clear message, before the node array outgrows the limit.
	std::string dense = "[";
	for(int i = 0; i < (1 << 20); ++i)
		dense += "0,";
	// The text is 1 + 2 * 1048576 + 2 = 2097155 bytes, so the limit is 32 * 2097155 + 4194304 =
	// 71303264, the figures in the message below.
	dense += "0]";
	JSONParser parser;
	Parser p(dense.data(), dense.size());
	const std::string message = TestUtils::messageOf<Veltra::Exception>([&] { parser.parseValue(p); });
	EXPECT_EQ(0u, message.find("JSON document needs too much memory to read: more than 71303264 bytes for its 2097155 bytes of text "
		"(the limit is 32 bytes per byte of text plus 4194304).\nline 1, col ")) << message.substr(0, 300);
	EXPECT_TRUE(parser.memory_limit_reached);
	const uint64_t limit = parser.memory_allowance + parser.max_memory_per_input_byte * dense.size();
	// A growing vector may reserve up to about twice what it holds, and memory_used leaves that
	// slack out, hence the factor of two.
	EXPECT_LE(parser.nodes.capacity() * sizeof(JSONNode), 2 * limit);

	// Callers may set a tighter limit.
	JSONParser tight;
	// The default allowance of 4 MiB would hide any per-byte limit on a text this short. Without
	// it 105 bytes allow 840, while the 13 nodes need roughly 1300.
	tight.memory_allowance = 0;
	tight.max_memory_per_input_byte = 8;
	// Dropping the trailing comma leaves one complete object, so the memory limit is the only
	// reason to throw.
	Parser q(accessor.data(), accessor.size() - 1);
	EXPECT_THROW(tight.parseValue(q), Veltra::Exception);
	EXPECT_TRUE(tight.memory_limit_reached);
}
