/*
 * Checks loading, error messages and saving of XML documents against real files in a temporary
 * directory and against buffers in memory. Expected messages are built in full, with the parser's
 * wording and the system's error string fetched at run time, so only the text added around them is
 * fixed here. The table of errorContext cases needs no files and so runs without the fixture.
 */
#include "core/VeltraXMLDoc.h"

#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace
{

class VeltraXMLDocTest : public ::testing::Test
{
protected:
	std::string write(const std::string& name, const std::string& contents)
	{
		const std::string path = dir + "/" + name;
		FileUtils::writeEntireFile(path, contents);
		return path;
	}
	TestUtils::TempDir tmp{"veltra_xmldoc"};
	// Members initialise in declaration order, so tmp must stay above dir, which is read from it.
	const std::string dir = tmp.path();
};

const auto docError = [](auto&& f) { return TestUtils::messageOf<VeltraXMLDocExcep>(f); };

// pugixml's own text for a parse status, so the expectations below do not copy it.
std::string statusText(const std::string& text)
{
	pugi::xml_document d;
	return d.load_buffer(text.data(), text.size()).description();
}

} // namespace

TEST_F(VeltraXMLDocTest, LoadsFileAndKeepsPath)
{
	// The file starts with the three bytes of a UTF-8 byte order mark, which must not hide the
	// root element or become part of it.
	const std::string path = write("scene.vls", "\xEF\xBB\xBF<scene><camera fov=\"45\"/></scene>\n");
	VeltraXMLDoc doc(path);
	EXPECT_EQ(doc.path, path);
	EXPECT_STREQ(doc.doc.first_child().name(), "scene");
	EXPECT_EQ(doc.doc.first_child().child("camera").attribute("fov").as_int(), 45);
}

TEST_F(VeltraXMLDocTest, LoadsBufferWithEmptyPath)
{
	std::string text = "<settings><a>1</a></settings>";
	VeltraXMLDoc doc(text.data(), text.size());
	// Assigning the same length overwrites the characters in place, so a document still pointing
	// into the string would read x's below.
	text.assign(text.size(), 'x'); // the document keeps its own copy
	EXPECT_EQ(doc.path, "");
	EXPECT_STREQ(doc.doc.first_child().child_value("a"), "1");
}

TEST_F(VeltraXMLDocTest, EmptyAndMissingInput)
{
	const std::string empty = write("empty.xml", "");
	EXPECT_EQ(docError([&] { VeltraXMLDoc d(empty); }), "XML doc '" + empty + "' was empty.");
	// The pointer is valid and only the length is zero, so this exercises the length check ahead
	// of the parser.
	EXPECT_EQ(docError([] { VeltraXMLDoc d("", 0); }), "XML buffer was empty.");
	// The mapping's own message passes through as the document's exception.
	const std::string missing = dir + "/missing.xml";
	EXPECT_EQ(docError([&] { VeltraXMLDoc d(missing); }),
		"Failed to open file '" + missing + "': " + PlatformUtils::getErrorStringForCode(ENOENT));
}

TEST_F(VeltraXMLDocTest, ParseErrorNamesLineColumnAndShowsCaret)
{
	// The second line opens an element that is never closed.
	const std::string text = "<scene>\n  <mesh>\n</scene>\n";
	const std::string path = write("bad.vls", text);

	pugi::xml_document d;
	const pugi::xml_parse_result r = d.load_buffer(text.data(), text.size());
	ASSERT_FALSE(r);
	ASSERT_EQ(r.offset, 19); // the name in "</scene>" on line 3

	const std::string context = "Line 3, column 3.\nXML around error:\n</scene>\n  ^";
	EXPECT_EQ(docError([&] { VeltraXMLDoc doc(path); }),
		"Failed to open XML doc from path '" + path + "': " + statusText(text) + ": " + context);
	EXPECT_EQ(docError([&] { VeltraXMLDoc doc(text.data(), text.size()); }),
		"Failed to open XML doc from buffer: " + statusText(text) + ": " + context);
}

TEST(VeltraXMLDocErrorContext, Cases)
{
	struct Case { std::string text; int64_t offset; std::string context; };
	// This line is 254 bytes: "<a " fills 0 to 2, the x's 3 to 252 and ">" is 253. Offset 150
	// shows bytes 100 to 199, so the caret is indented by 3 dots plus 50. Offset 252 lies near the
	// end, so the window is bytes 154 to 253, with no dots after it and an indent of 3 + 98 = 101.
	const std::string long_line = "<a " + std::string(250, 'x') + ">";
	const std::string line_199(199, 'y');
	const Case cases[] = {
		{ "abc",          0,  "Line 1, column 1.\nXML around error:\nabc\n^" },
		{ "ab\ncd\nef",   4,  "Line 2, column 2.\nXML around error:\ncd\n ^" },
		{ "ab\r\ncd",     2,  "Line 1, column 3.\nXML around error:\nab\\x0D\n  ^" }, // control bytes are shown escaped
		{ "ab\ncd",       2,  "Line 1, column 3.\nXML around error:\nab\n  ^" },   // on the line feed itself
		// Long lines are cut to 100 bytes around the offset, "..." marking the cuts.
		{ line_199,       5,  "Line 1, column 6.\nXML around error:\n" + line_199.substr(0, 100) + "...\n     ^" },
		{ long_line,      150, "Line 1, column 151.\nXML around error:\n..." + std::string(100, 'x') + "...\n" + std::string(53, ' ') + "^" },
		{ long_line,      252, "Line 1, column 253.\nXML around error:\n..." + std::string(98, 'x') + "x>\n" + std::string(101, ' ') + "^" },
		{ "abc",          3,  "" },                     // at the end of the text
		{ "abc",          -1, "" },
		{ "",             0,  "" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(VeltraXMLDoc::errorContext(c.text, c.offset), c.context) << "offset " << c.offset;
}

TEST_F(VeltraXMLDocTest, SaveAndReload)
{
	pugi::xml_document d;
	d.append_child("settings").append_child("theme").text().set("dark");
	const std::string path = dir + "/settings.xml";
	VeltraXMLDoc::saveDocument(d, path);

	const std::string saved = FileUtils::readEntireFile(path);
	// Searching backwards from position 0 can match only at the start, so this is a prefix test.
	// The document built above has no declaration of its own; pugixml adds it on saving.
	EXPECT_EQ(saved.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << saved;
	EXPECT_EQ(saved.find('\r'), std::string::npos) << "text files use LF";

	VeltraXMLDoc reloaded(path);
	EXPECT_STREQ(reloaded.doc.child("settings").child_value("theme"), "dark");

	// An output stream does not create directories, so this fails at the open.
	const std::string bad = dir + "/no/such/dir/settings.xml";
	EXPECT_EQ(docError([&] { VeltraXMLDoc::saveDocument(d, bad); }), "Failed to save XML document to '" + bad + "'");
	// This device opens normally but refuses writes for lack of space. So small a document can sit
	// in the stream's buffer until the close, so this covers the check made after closing. Systems
	// without the device skip it.
	if(FileUtils::fileExists("/dev/full"))
	{
		EXPECT_EQ(docError([&] { VeltraXMLDoc::saveDocument(d, "/dev/full"); }), "Failed to save XML document to '/dev/full'");
	}
}
