/*
 * Pins down the exact results and error messages of the XMLParseUtils parsers, comparing whole
 * strings so that a change in wording, quoting or truncation shows up. Each case parses a small
 * XML literal into a Doc, hands one of its elements to a parser, and checks either the returned
 * value or the message that errorOf catches. Messages have a common shape: the reason, then the
 * path of the element, then its XML on the next line. The Doc has to outlive the nodes taken from
 * it, because pugi nodes are only handles into the document.
 */
#include "scene_io/XMLParseUtils.h"

#include "core/TestUtils.h"
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Veltra::SceneParseUtilsExcep;

namespace
{

// The element at the path of names below the document element.
struct Doc
{
	// load_string parses a private copy of the text, so the temporary strings built in the tests
	// below may die right after the constructor.
	explicit Doc(const char* xml) { EXPECT_TRUE(doc.load_string(xml)); }
	pugi::xml_node root() const { return doc.document_element(); }
	pugi::xml_document doc;
};

// Runs f for its exception alone; a value that f computes is dropped, which lets the lambdas below
// call parsers without using their results.
template <class F>
std::string errorOf(F f)
{
	return TestUtils::messageOf<SceneParseUtilsExcep>([&] { f(); });
}

} // namespace


TEST(XMLParseUtils, ElementContextNamesThePathAndCutsLongXML)
{
	Doc d("<scene><camera><aperture_radius>0.5</aperture_radius></camera></scene>");
	pugi::xml_node r = d.root().child("camera").child("aperture_radius");
	EXPECT_EQ("  (In element 'scene/camera/aperture_radius'):\n<aperture_radius>0.5</aperture_radius>", XMLParseUtils::elementToString(r).str());

	// 80 bytes of XML, then "..."; a multi-byte character is never split.
	const std::string text(62, 'a');
	Doc longer(("<r><name>" + text + "\xC3\xA9\xC3\xA9\xC3\xA9</name></r>").c_str());
	// The quoted XML starts after the first newline, so the path line does not count towards the
	// limit. Here "<name>" is 6 bytes, the text 62 and the three accented characters 6, which
	// makes 74; the 6 bytes of "</name" fill the 80.
	const std::string s = XMLParseUtils::elementToString(longer.root().child("name")).str();
	const std::string xml = s.substr(s.find('\n') + 1);
	EXPECT_EQ("<name>" + text + "\xC3\xA9\xC3\xA9\xC3\xA9</name...", xml);
	Doc split(("<r><name>" + std::string(72, 'a') + "\xC3\xA9</name></r>").c_str()); // the character ends at byte 80
	const std::string s2 = XMLParseUtils::elementToString(split.root().child("name")).str();
	// 6 + 72 bytes come before the character, so its two bytes are numbers 79 and 80 and it just
	// fits.
	EXPECT_EQ("<name>" + std::string(72, 'a') + "\xC3\xA9...", s2.substr(s2.find('\n') + 1));
	Doc split2(("<r><name>" + std::string(73, 'a') + "\xC3\xA9</name></r>").c_str()); // cut inside: left out whole
	const std::string s3 = XMLParseUtils::elementToString(split2.root().child("name")).str();
	// With 73 letters the character would take bytes 80 and 81. It is dropped whole, which leaves
	// 79 bytes before the dots.
	EXPECT_EQ("<name>" + std::string(73, 'a') + "...", s3.substr(s3.find('\n') + 1));

	// Control bytes in the quoted text are shown escaped.
	Doc control("<r><n>a\x01" "b\x1B[2J</n></r>");
	// The same bytes appear in two notations: the value quoted in the reason uses \x01 and \x1B,
	// while the XML below it uses the numeric character references that pugi writes. The literal
	// is split after \x01 because a hex escape would otherwise swallow the following b.
	EXPECT_EQ("Failed to parse real number from 'a\\x01b\\x1B[2J'.  (In element 'r/n'):\n<n>a&#01;b&#27;[2J</n>",
		errorOf([&] { XMLParseUtils::parseDouble(control.root().child("n")); }));

	// Comes last in the test because it affects the calls after it: the same element r that was
	// quoted in full at the top now yields only its path.
	XMLParseUtils::ConfidentialScope scope(true);
	EXPECT_EQ("  (In element 'scene/camera/aperture_radius'):\n(content withheld)", XMLParseUtils::elementToString(r).str());
}


TEST(XMLParseUtils, Booleans)
{
	// Leading whitespace is skipped and text after the word is tolerated, as b shows, but the case
	// must match: "True" is refused, and so is an empty element.
	Doc d("<r><a> \r\n\ttrue</a><b>false and more</b><c>True</c><d/></r>");
	EXPECT_TRUE(XMLParseUtils::parseBool(d.root().child("a")));
	EXPECT_FALSE(XMLParseUtils::parseBoolChild(d.root(), "b"));
	EXPECT_EQ("Invalid boolean value (Should be 'true' or 'false').  (In element 'r/c'):\n<c>True</c>",
		errorOf([&] { XMLParseUtils::parseBool(d.root().child("c")); }));
	EXPECT_EQ("Invalid boolean value (Should be 'true' or 'false').  (In element 'r/d'):\n<d/>",
		errorOf([&] { XMLParseUtils::parseBool(d.root().child("d")); }));
	// The source has \r\n in element a, but the expected text has only \n, since pugi normalises
	// line ends while parsing.
	EXPECT_EQ("could not find element 'e'.  (In element 'r'):\n<r><a> \n\ttrue</a><b>false and more</b><c>True</c><d/></r>",
		errorOf([&] { XMLParseUtils::parseBoolChild(d.root(), "e"); }));
}


TEST(XMLParseUtils, Integers)
{
	// Two wordings are told apart. "Failed to parse" means that no number could be read at the
	// start, as for '', 'x1' or a lone '-'. "Parse error while parsing" means that digits were
	// found but the text goes on after them or the value does not fit, as for '12x' or 2147483648,
	// one above the largest int32.
	const struct { const char* xml; int32_t value; const char* error; } cases[] = {
		{ "<i>42</i>", 42, nullptr },
		{ "<i> \n-7\t</i>", -7, nullptr },
		{ "<i>+3</i>", 3, nullptr },
		{ "<i>2147483647</i>", 2147483647, nullptr },
		{ "<i>-2147483648</i>", -2147483647 - 1, nullptr },
		{ "<i></i>", 0, "Failed to parse integer from ''.  (In element 'i'):\n<i/>" },
		{ "<i>x1</i>", 0, "Failed to parse integer from 'x1'.  (In element 'i'):\n<i>x1</i>" },
		{ "<i>-</i>", 0, "Failed to parse integer from '-'.  (In element 'i'):\n<i>-</i>" },
		{ "<i>12x</i>", 0, "Parse error while parsing integer from '12x'.  (In element 'i'):\n<i>12x</i>" },
		{ "<i>1.5</i>", 0, "Parse error while parsing integer from '1.5'.  (In element 'i'):\n<i>1.5</i>" },
		{ "<i>2147483648</i>", 0, "Parse error while parsing integer from '2147483648'.  (In element 'i'):\n<i>2147483648</i>" },
		{ "<i>1 2</i>", 0, "Parse error while parsing integer from '1 2'.  (In element 'i'):\n<i>1 2</i>" },
	};
	for(const auto& c : cases)
	{
		Doc d(c.xml);
		// A null error marks a row that must parse; its value field is compared only then.
		if(c.error)
			EXPECT_EQ(c.error, errorOf([&] { XMLParseUtils::parseInt(d.root()); })) << c.xml;
		else
			EXPECT_EQ(c.value, XMLParseUtils::parseInt(d.root())) << c.xml;
	}

	// Unsigned (UIDs): no sign, the full 32-bit range.
	const struct { const char* xml; uint32_t value; const char* error; } unsigned_cases[] = {
		{ "<u> 4294967295\n</u>", 4294967295u, nullptr },
		{ "<u>0</u>", 0u, nullptr },
		{ "<u>-1</u>", 0u, "Failed to parse unsigned integer from '-1'.  (In element 'u'):\n<u>-1</u>" },
		{ "<u>+1</u>", 0u, "Failed to parse unsigned integer from '+1'.  (In element 'u'):\n<u>+1</u>" },
		{ "<u>4294967296</u>", 0u, "Parse error while parsing unsigned integer from '4294967296'.  (In element 'u'):\n<u>4294967296</u>" },
		{ "<u>7 x</u>", 0u, "Parse error while parsing unsigned integer from '7 x'.  (In element 'u'):\n<u>7 x</u>" },
	};
	// Signs are refused outright, even a plus, with the wording for text that does not start a
	// number. 4294967296 is 2^32, one past the range, and gets the other wording.
	for(const auto& c : unsigned_cases)
	{
		Doc d(c.xml);
		if(c.error)
			EXPECT_EQ(c.error, errorOf([&] { XMLParseUtils::parseUInt(d.root()); })) << c.xml;
		else
			EXPECT_EQ(c.value, XMLParseUtils::parseUInt(d.root())) << c.xml;
	}

	// 64-bit (device ids): the whole signed range, errors worded as for int32.
	const struct { const char* xml; int64_t value; const char* error; } int64_cases[] = {
		{ "<l> -9223372036854775808\n</l>", std::numeric_limits<int64_t>::min(), nullptr },
		{ "<l>9223372036854775807</l>", std::numeric_limits<int64_t>::max(), nullptr },
		{ "<l>9223372036854775808</l>", 0, "Parse error while parsing integer from '9223372036854775808'.  (In element 'l'):\n<l>9223372036854775808</l>" },
		{ "<l>id</l>", 0, "Failed to parse integer from 'id'.  (In element 'l'):\n<l>id</l>" },
	};
	// 9223372036854775808 is 2^63: it is valid with a minus sign but one too large without it.
	for(const auto& c : int64_cases)
	{
		Doc d(c.xml);
		if(c.error)
			EXPECT_EQ(c.error, errorOf([&] { XMLParseUtils::parseInt64(d.root()); })) << c.xml;
		else
			EXPECT_EQ(c.value, XMLParseUtils::parseInt64(d.root())) << c.xml;
	}

	Doc parent("<p><n>1</n><n>2</n></p>");
	EXPECT_EQ(1, XMLParseUtils::parseIntChild(parent.root(), "n")); // the first counts
	EXPECT_EQ(1, XMLParseUtils::getChildElement(parent.root(), "n"));
	EXPECT_EQ("could not find element 'm'.  (In element 'p'):\n<p><n>1</n><n>2</n></p>",
		errorOf([&] { XMLParseUtils::getChildElement(parent.root(), "m"); }));
}


TEST(XMLParseUtils, RealsAndTexts)
{
	// Element e holds two CDATA sections, "  a ]]" and "> b  ". A reader that took only the first
	// section, or trimmed the text, would fail the comparison further down.
	Doc d("<r><a> 1.5e3 </a><b>-Inf</b><c>NaN</c><d>1.5x</d><e><![CDATA[  a ]]]]><![CDATA[> b  ]]></e><f>x &amp; y</f></r>");
	EXPECT_EQ(1500.0, XMLParseUtils::parseDoubleChild(d.root(), "a"));
	EXPECT_TRUE(std::isinf(XMLParseUtils::parseDouble(d.root().child("b"))));
	EXPECT_TRUE(std::isnan(XMLParseUtils::parseDouble(d.root().child("c"))));
	EXPECT_EQ("Failed to parse real number from '1.5x'.  (In element 'r/d'):\n<d>1.5x</d>",
		errorOf([&] { XMLParseUtils::parseDouble(d.root().child("d")); }));
	// Too large for a double: an error, not an infinity. The special values must be finite where asked.
	Doc big("<r><a>1e309</a><b>-1e400</b><c>NaN</c><d>2.5</d></r>");
	EXPECT_EQ("Real number too large for a double: '1e309'.  (In element 'r/a'):\n<a>1e309</a>",
		errorOf([&] { XMLParseUtils::parseDouble(big.root().child("a")); }));
	// The finite variant reports an overflowing number with the same range message as parseDouble;
	// the "Expected a finite" wording is for a literal NaN.
	EXPECT_EQ("Real number too large for a double: '-1e400'.  (In element 'r/b'):\n<b>-1e400</b>",
		errorOf([&] { XMLParseUtils::parseFiniteDouble(big.root().child("b")); }));
	EXPECT_EQ("Expected a finite real number, found 'NaN'.  (In element 'r/c'):\n<c>NaN</c>",
		errorOf([&] { XMLParseUtils::parseFiniteDouble(big.root().child("c")); }));
	EXPECT_EQ(2.5, XMLParseUtils::parseFiniteDouble(big.root().child("d")));
	// Text split into CDATA sections around "]]>" reads back whole.
	EXPECT_EQ("  a ]]> b  ", XMLParseUtils::parseStringChild(d.root(), "e"));
	EXPECT_EQ("x & y", XMLParseUtils::getElementText(d.root().child("f")));
}


TEST(XMLParseUtils, ErrorsCarryTheElementPosition)
{
	Doc d("<r>\n<a>no</a></r>");
	try
	{
		XMLParseUtils::parseBool(d.root().child("a"));
		FAIL();
	}
	catch(SceneParseUtilsExcep& e)
	{
		// The exception carries the offset of the offending element in the parsed text, not that
		// of the document element, so a caller can point at the right place.
		EXPECT_EQ((int64_t)d.root().child("a").offset_debug(), e.pos);
	}
}
