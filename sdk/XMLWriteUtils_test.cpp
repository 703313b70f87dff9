/*
 * Checks the exact bytes that the XML element writers produce, mostly by writing into a
 * BufferOStream and comparing its string with a literal. Tables of values drive the number, string
 * and path tests, and numbers that are not finite are expected to throw. String output is also
 * parsed with pugixml, so escaping and CDATA splitting are judged by what a parser gets back. The
 * stream tests at the end contrast the number formats of file and memory streams, and show that
 * the element writers do not depend on them.
 */
#include "sdk/XMLWriteUtils.h"

#include "sdk/KeyFrame.h"
#include "sdk/OStream.h"
#include "sdk/VeltraException.h"

#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>

using namespace Veltra;
using namespace XMLWriteUtils;

namespace
{

// The text content of the single element in xml, CDATA sections and text joined, as a
// scene reader sees it.
std::string readBack(const std::string& xml)
{
	pugi::xml_document doc;
	// By default pugixml drops text nodes that hold only whitespace. parse_ws_pcdata keeps them,
	// so stray whitespace written beside a CDATA section shows up in the comparison instead of
	// vanishing.
	const pugi::xml_parse_result res = doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
	EXPECT_TRUE(res) << res.description() << " in " << xml;
	std::string text;
	// A value split over several CDATA sections parses as several children, so their values are
	// joined in document order. An element without children gives an empty string.
	for(pugi::xml_node child : doc.first_child().children())
		text += child.value();
	return text;
}

// A null text marks a value that the writer must refuse.
struct DoubleCase { double value; const char* text; };

TEST(XMLWriteUtilsTest, WriteDoubleUsesShortestTextAndDecimalForExponentsToTwenty)
{
	const double inf = std::numeric_limits<double>::infinity();
	// The rows pin both ends of the plain decimal range: 1e-6 is still written out while 1e-7 gets
	// an exponent, and 1e20 is written out while 1e21 is not. Negative zero loses its sign, and
	// 0.1 + 0.2 needs all 17 digits to read back as the same double.
	const DoubleCase cases[] = {
		{ 0.5, "0.5" },
		{ 2.2, "2.2" },
		{ 1e-7, "1e-7" },
		{ 1e-6, "0.000001" },
		{ 1e20, "100000000000000000000" },
		{ 1e21, "1e21" },
		{ -0.0, "0" },
		{ 0.1 + 0.2, "0.30000000000000004" },
		// No text: a scene file holds finite numbers only.
		{ std::nan(""), nullptr },
		{ inf, nullptr },
		{ -inf, nullptr },
	};
	for(const DoubleCase& c : cases)
	{
		// A fresh stream for each row keeps the comparison to one line of output.
		BufferOStream s;
		if(!c.text)
		{
			EXPECT_THROW(writeDouble(s, 2, "ior", c.value), NonFiniteNumberException) << c.value;
			continue;
		}
		writeDouble(s, 2, "ior", c.value);
		EXPECT_EQ(s.getString(), std::string("\t\t<ior>") + c.text + "</ior>\n") << c.text;
	}
}

TEST(XMLWriteUtilsTest, IntBoolAndUIDLines)
{
	BufferOStream s;
	// The smallest int is spelled as a subtraction because 2147483648 does not fit an int, so the
	// minus sign would be applied to a wider type.
	writeInt(s, 0, "num_values", -2147483647 - 1);
	writeBool(s, 1, "fast_sss", false);
	writeBool(s, 1, "smooth", true);
	// A default-constructed UID comes out as 4294967295, the largest unsigned 32-bit value, so
	// UIDs must not be printed as signed numbers.
	writeUID(s, 3, "uid", SceneNodeUID());
	writeUID(s, 0, "uid", SceneNodeUID(17));
	EXPECT_EQ(s.getString(),
		"<num_values>-2147483648</num_values>\n"
		"\t<fast_sss>false</fast_sss>\n"
		"\t<smooth>true</smooth>\n"
		"\t\t\t<uid>4294967295</uid>\n"
		"<uid>17</uid>\n");
}

TEST(XMLWriteUtilsTest, VectorLinesSeparateNumbersBySingleSpaces)
{
	BufferOStream s;
	// The negative zero at index 2 must come out as a plain 0 here too.
	const double m[4] = { 1, 0, -0.0, 0.25 };
	writeVec3(s, 1, "rgb", 0.5, 0.25, 1);
	writeVec2(s, 0, "translation", 0, 0.5);
	writeMatrix2(s, 2, "matrix", m);
	EXPECT_EQ(s.getString(),
		"\t<rgb>0.5 0.25 1</rgb>\n"
		"<translation>0 0.5</translation>\n"
		"\t\t<matrix>1 0 0 0.25</matrix>\n");
}

// No reader takes "Inf" or "NaN" back: every number writer refuses them, naming the element.
TEST(XMLWriteUtilsTest, NumbersThatAreNotFiniteAreRefusedNamingTheElement)
{
	// The value under test sits in a different place for each writer: second of three, first of
	// two, last of nine. A check of the first component alone would therefore not pass. The
	// lambdas capture nothing, which lets them convert to plain function pointers.
	const struct
	{
		const char* element;
		void (*write)(OStream& s, double v);
	} writers[] = {
		{ "<scale>", [](OStream& s, double v) { writeDouble(s, 0, "scale", v); } },
		{ "<pos>", [](OStream& s, double v) { writeVec3(s, 0, "pos", 1, v, 2); } },
		{ "<uv>", [](OStream& s, double v) { writeVec2(s, 0, "uv", v, 0); } },
		{ "<matrix>", [](OStream& s, double v) {
			 const double m[9] = { 1, 0, 0, 0, 1, 0, 0, 0, v };
			 writeMatrix3(s, 0, "matrix", m);
		 } },
	};
	for(const auto& w : writers)
		for(const double v : { std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("") })
		{
			// Twelve combinations run through the same checks, so the trace tells which writer and
			// value failed.
			SCOPED_TRACE(std::string(w.element) + " " + std::to_string(v));
			BufferOStream s;
			try
			{
				w.write(s, v);
				// Reached only if the writer did not throw; the output so far goes into the
				// failure message.
				ADD_FAILURE() << "written: " << s.getString();
			}
			catch(const NonFiniteNumberException& e)
			{
				// Position 0 means that the message starts with the element's tag, not merely that
				// it contains it.
				EXPECT_EQ(e.what().find(w.element), 0u) << e.what();
				EXPECT_NE(e.what().find("finite numbers only"), std::string::npos) << e.what();
			}
		}
}

TEST(XMLWriteUtilsTest, DeepIndentationWritesOneTabPerLevel)
{
	BufferOStream s;
	// An open tag ends its own line and writes no closing tag.
	writeOpenTag(s, 20, "a");
	EXPECT_EQ(s.getString(), std::string(20, '\t') + "<a>\n");
}

struct StringCase { const char* value; const char* written; };

TEST(XMLWriteUtilsTest, StringsAreEscapedOrWrappedInCDATA)
{
	// Text is escaped in place unless whitespace could be lost: a space at either end, a trailing
	// newline or two whitespace characters in a row call for CDATA. Inside CDATA the characters <
	// and & stay raw, as the last row shows, and in escaped text the apostrophe is left alone.
	const StringCase cases[] = {
		{ "", "<name></name>\n" },
		{ "x<y & z", "<name>x&lt;y &amp; z</name>\n" },
		{ "say \"hi\"", "<name>say &quot;hi&quot;</name>\n" },
		{ "it's a>b", "<name>it's a&gt;b</name>\n" },
		{ "single inner spaces", "<name>single inner spaces</name>\n" },
		{ " leading", "<name><![CDATA[ leading]]></name>\n" },
		{ "trailing ", "<name><![CDATA[trailing ]]></name>\n" },
		{ "two  spaces", "<name><![CDATA[two  spaces]]></name>\n" },
		{ "line\n", "<name><![CDATA[line\n]]></name>\n" },
		{ "tab\t\tx", "<name><![CDATA[tab\t\tx]]></name>\n" },
		{ "a<b  &c", "<name><![CDATA[a<b  &c]]></name>\n" },
	};
	for(const StringCase& c : cases)
	{
		BufferOStream s;
		writeCDATAString(s, 0, "name", c.value);
		EXPECT_EQ(s.getString(), c.written) << "value: " << c.value;
		// The second check is independent of the expected literal: whatever form was chosen,
		// parsing must return the original value.
		EXPECT_EQ(readBack(s.getString()), c.value) << "value: " << c.value;
	}
}

TEST(XMLWriteUtilsTest, CDATATextHoldingTheSectionEndIsSplitAndReadsBack)
{
	// Each value has outer or doubled spaces, so it takes the CDATA path, and each contains the
	// three characters that would end a section early.
	const char* values[] = { " a]]>b ", "x  ]]>", "]]>]]>  ", " ]]]>> " };
	for(const char* v : values)
	{
		BufferOStream s;
		writeCDATAString(s, 1, "private_data", v);
		const std::string& out = s.getString();
		// The 24 characters are one tab, 14 for the opening tag and 9 for the section start.
		EXPECT_EQ(out.substr(0, 24), "\t<private_data><![CDATA[") << v;
		// The leading tab is cut off so that the parsed text starts with the element.
		EXPECT_EQ(readBack(out.substr(1)), v);
	}
	BufferOStream s;
	writeCDATAString(s, 0, "n", " a]]>b ");
	// The split falls inside the end marker: the first section keeps "]]" as text and the second
	// begins with ">", so neither holds the full marker and the joined text is " a]]>b " again.
	EXPECT_EQ(s.getString(), "<n><![CDATA[ a]]]]><![CDATA[>b ]]></n>\n");
}

// One row: the path mode, the scene directory, the path as stored in the scene and the text
// expected between the path tags.
struct PathCase { bool absolute; const char* scene_dir; const char* stored; const char* written; };

TEST(XMLWriteUtilsTest, PathsAreWrittenRelativeOrAbsoluteToTheSceneDirectory)
{
	// A path that is made relative gets forward slashes, so C:\\scenes\\tex\\a.png becomes
	// tex/a.png, while a path that is kept keeps its backslashes. In absolute mode a relative path
	// is joined to the scene directory. An empty path stays empty in both modes.
	const PathCase cases[] = {
		{ false, "/scenes", "/scenes/tex/a.png", "tex/a.png" },
		{ false, "/scenes", "tex/a.png", "tex/a.png" },
		{ false, "/scenes", "/other/a.png", "../other/a.png" },
		{ false, "C:\\scenes", "C:\\scenes\\tex\\a.png", "tex/a.png" },
		{ false, "C:\\scenes", "D:\\a.png", "D:\\a.png" }, // no relative form: stored path kept
		{ false, "", "/abs/a.png", "/abs/a.png" }, // empty scene directory: stored path kept
		{ false, "/scenes", "/scenes", "/scenes" }, // the directory itself: stored path kept
		{ false, "/scenes", "", "" },
		{ true, "/scenes", "tex/a.png", "/scenes/tex/a.png" },
		{ true, "/scenes", "/other/a.png", "/other/a.png" },
		{ true, "C:\\scenes", "D:\\a.png", "D:\\a.png" },
		{ true, "/scenes", "", "" },
	};
	for(const PathCase& c : cases)
	{
		// relative_inside_scene_dir keeps its default here. The row that turns tex/a.png into
		// /scenes/tex/a.png holds only while that default is off.
		XMLWriteContext context;
		context.absolute_paths = c.absolute;
		context.scene_dir = c.scene_dir;
		BufferOStream s;
		writePath(s, 2, c.stored, context);
		EXPECT_EQ(s.getString(), std::string("\t\t<path>") + c.written + "</path>\n") << c.stored;
	}
}

// Absolute paths but for the files inside the scene's folder, which stay relative to it.
TEST(XMLWriteUtilsTest, PathsInsideTheSceneFolderStayRelativeWhenTheRestIsAbsolute)
{
	// /scenes2/a.png begins with the same characters as /scenes but lies outside it, so the test
	// for "inside" has to respect whole directory names and not just a string prefix.
	const PathCase cases[] = {
		{ true, "/scenes", "/scenes/tex/a.png", "tex/a.png" },
		{ true, "/scenes", "tex/a.png", "tex/a.png" },
		{ true, "/scenes", "/scenes/room_meshes/mesh_1.vlmesh", "room_meshes/mesh_1.vlmesh" },
		{ true, "/scenes", "/other/a.png", "/other/a.png" },
		{ true, "/scenes", "/scenes2/a.png", "/scenes2/a.png" },
		{ true, "C:\\scenes", "D:\\a.png", "D:\\a.png" },
		{ true, "/scenes", "", "" },
	};
	for(const PathCase& c : cases)
	{
		XMLWriteContext context;
		context.absolute_paths = c.absolute;
		context.relative_inside_scene_dir = true;
		context.scene_dir = c.scene_dir;
		BufferOStream s;
		writePath(s, 2, c.stored, context);
		EXPECT_EQ(s.getString(), std::string("\t\t<path>") + c.written + "</path>\n") << c.stored;
	}
}

TEST(XMLWriteUtilsTest, ElementScopeClosesAlsoWhenAnExceptionLeaves)
{
	BufferOStream s;
	try
	{
		// Locals are destroyed in reverse order, so the inner element closes before the outer one
		// and the tags nest properly, even while the exception unwinds the block.
		XMLElementScope outer(s, 1, "camera");
		XMLElementScope inner(s, 2, "aperture");
		throw std::runtime_error("stop");
	}
	catch(std::runtime_error&)
	{}
	EXPECT_EQ(s.getString(), "\t<camera>\n\t\t<aperture>\n\t\t</aperture>\n\t</camera>\n");
}

TEST(XMLWriteUtilsTest, EscapeKeepsEveryOtherByte)
{
	// The last two bytes form one UTF-8 character and must pass through unchanged, as must the
	// apostrophe. Ampersands that belong to a replacement are not escaped a second time.
	EXPECT_EQ(escapeXMLString("&<>\"'\xC3\xA9").str(), "&amp;&lt;&gt;&quot;'\xC3\xA9");
}

// The element writers format numbers themselves, so a file and a memory stream get the same
// bytes, although the two streams' own writeReal differ.
TEST(OStreamTest, EveryElementWriterWritesTheSameBytesToBothStreamKinds)
{
	// Values whose shortest text is long, or needs an exponent, differ visibly if a stream's own
	// six-digit formatting slips in.
	const double third = 1.0 / 3.0, tricky = 0.1 + 0.2, huge = 1.2345678901234567e300;
	const double m9[9] = { third, tricky, huge, -0.0, 1e-7, 5, 6, 7, 8 };
	KeyFrame keyframe;
	keyframe.time = third;
	keyframe.pos[0] = tricky;
	keyframe.angle = huge;
	// A changed diagonal entry and the nonzero angle make writeKeyframe emit its optional matrix
	// and rotation parts as well.
	keyframe.matrix[4] = third;
	const auto writeAll = [&](OStream& s) {
		writeDouble(s, 1, "d", third);
		writeVec2(s, 0, "v2", tricky, third);
		writeVec2Translation(s, 2, third, huge);
		writeVec3(s, 0, "v3", m9);
		writeMatrix2(s, 1, "matrix", m9);
		writeMatrix3(s, 1, "S", m9);
		writeKeyframe(s, 3, keyframe);
	};
	TestUtils::TempDir dir("veltra_ostream");
	{
		// The file is closed before it is opened again for reading, so the comparison sees all of
		// it.
		OFStream f(dir.file("out.xml"));
		writeAll(f);
		f.close();
	}
	BufferOStream b;
	writeAll(b);
	std::string file_text;
	// Binary mode keeps the platform from translating line ends, which would hide a difference in
	// bytes.
	FILE* file = fopen(dir.file("out.xml").c_str(), "rb");
	ASSERT_NE(file, nullptr);
	char buf[4096];
	for(size_t n; (n = fread(buf, 1, sizeof(buf), file)) > 0;)
		file_text.append(buf, n);
	fclose(file);
	EXPECT_EQ(file_text, b.getString());
	EXPECT_NE(file_text.find("\t\t<translation>0.3333333333333333 1.2345678901234567e300</translation>\n"), std::string::npos) << file_text;

	BufferOStream mem;
	mem.writeReal(third);
	EXPECT_EQ(mem.getString(), "0.3333333333333333");
}

TEST(XMLWriteUtilsTest, KeyframeElementsWithAndWithoutRotationAndMatrix)
{
	struct Case { double angle; double s0; const char* xml; };
	// Rotation is left out for an angle of zero, negative zero included, and the matrix is left
	// out when it is the identity. The matrix row ends in a space before its newline, and readers
	// of this table should keep it.
	const Case cases[] = {
		{ 0, 1, "\t<keyframe>\n\t\t<time>0.5</time>\n\t\t<pos>1 -2 0.25</pos>\n\t</keyframe>\n" },
		{ -0.0, 1, "\t<keyframe>\n\t\t<time>0.5</time>\n\t\t<pos>1 -2 0.25</pos>\n\t</keyframe>\n" },
		{ 1.5, 1, "\t<keyframe>\n\t\t<time>0.5</time>\n\t\t<pos>1 -2 0.25</pos>\n"
			"\t\t<rotation_quaternion>\n\t\t\t<axis>0 1 0</axis>\n\t\t\t<angle>1.5</angle>\n\t\t</rotation_quaternion>\n\t</keyframe>\n" },
		{ 0, 3, "\t<keyframe>\n\t\t<time>0.5</time>\n\t\t<pos>1 -2 0.25</pos>\n"
			"\t\t<S>\n\t\t\t3 0 0 0 1 0 0 0 1 \n\t\t</S>\n\t</keyframe>\n" },
	};
	for(const Case& c : cases)
	{
		KeyFrame k;
		k.time = 0.5;
		k.pos[0] = 1; k.pos[1] = -2; k.pos[2] = 0.25;
		k.axis[0] = 0; k.axis[1] = 1; k.axis[2] = 0;
		k.angle = c.angle;
		// Only the first entry is set; the expected "3 0 0 0 1 0 0 0 1" relies on a new KeyFrame
		// starting with the identity matrix.
		k.matrix[0] = c.s0;
		BufferOStream s;
		writeKeyframe(s, 1, k);
		EXPECT_EQ(s.getString(), c.xml) << c.angle << " " << c.s0;
		BufferOStream via_keyframe;
		// The member function must give the same bytes as the free writer.
		k.writeXML(via_keyframe, 1);
		EXPECT_EQ(via_keyframe.getString(), c.xml);
	}
}

TEST(XMLWriteUtilsTest, IsIdentity3IsExact)
{
	double m[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
	EXPECT_TRUE(isIdentity3(m));
	m[1] = -0.0; // equal to 0
	EXPECT_TRUE(isIdentity3(m));
	for(int i = 0; i < 9; ++i)
	{
		double n[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
		n[i] += 1e-300;
		// The diagonal of a 3 by 3 matrix sits at indices 0, 4 and 8, which are the multiples of 4
		// below 9.
		EXPECT_EQ(isIdentity3(n), i % 4 == 0) << i; // 1 + 1e-300 is 1; 0 + 1e-300 is not 0
	}
}

TEST(OStreamTest, FileStreamWritesDoublesWithSixDigitsAndBufferStreamShortest)
{
	TestUtils::TempDir dir("veltra_ostream");
	const std::string path = dir.file("out.txt");
	{
		OFStream f(path);
		f.write(String("a "));
		f.writeDouble(0.1 + 0.2);
		// Writing an empty string adds nothing, so just the single space from the next call
		// separates the two numbers.
		f.write(String(""));
		f.write(String(" "));
		f.writeReal(1.0 / 3.0);
		f.close();
	}
	FILE* file = fopen(path.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	char buf[64] = {};
	const size_t n = fread(buf, 1, sizeof(buf) - 1, file);
	fclose(file);
	EXPECT_EQ(std::string(buf, n), "a 0.3 0.333333");

	BufferOStream b;
	b.writeDouble(0.1 + 0.2);
	EXPECT_EQ(b.getString(), "0.30000000000000004");
	b.writeReal(0.1);
	// The stream still holds the first number, so the second one is appended directly after it.
	EXPECT_EQ(b.getString(), "0.300000000000000040.1");

	try
	{
		// The subdirectory "missing" is not created, so the constructor itself has to throw.
		OFStream bad(dir.file("missing/out.txt"));
		FAIL() << "opening a file in a missing directory succeeded";
	}
	catch(VeltraException& e)
	{
		// Only the start of the message is compared; the text after the colon is left open.
		EXPECT_EQ(e.what().find("Failed to open file '" + dir.file("missing/out.txt") + "' for writing: "), 0u) << e.what();
	}
}

} // namespace
