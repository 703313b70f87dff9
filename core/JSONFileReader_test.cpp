#include "core/JSONFileReader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// A file's text parses whole, with white space around its value; a syntax error or text after
// the value says the file, the line and column, what was expected, and shows the line with a
// caret under the column.
TEST(JSONFileReaderTest, SyntaxErrorsNameTheLineAndColumn)
{
	const struct
	{
		const char* text;
		const char* message; // empty: parses
	} cases[] = {
		{ "\r\n  { \"a\": [1, 2] }\n\n", "" },
		{ "{\n  \"a\": 1\n  \"b\": 2\n}\n", "f.json: line 3, column 3: Expected }\n  \"b\": 2\n--^" },
		{ "{\r\n  \"a\" 1\r\n}\r\n", "f.json: line 2, column 7: Expected :\n  \"a\" 1\n------^" },
		{ "{\n  \"a\": [\n", "f.json: line 3, column 1: Unexpected character 'EOF'\n\n^" },
		{ "{ \"a\": 1 }\n}\n", "f.json: line 2, column 1: Text after the end of the JSON value\n}\n^" },
		{ "", "f.json: line 1, column 1: Unexpected character 'EOF'" },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		JSONParser parser;
		try
		{
			JSONFileReader::parse("f.json", c.text, parser);
			EXPECT_STREQ(c.message, "");
			ASSERT_FALSE(parser.nodes.empty());
			EXPECT_EQ(parser.nodes[0].type, JSONNode::Type_Object);
		}
		catch(const std::runtime_error& e)
		{
			EXPECT_NE(*c.message, 0) << e.what();
			EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
		}
	}
}
