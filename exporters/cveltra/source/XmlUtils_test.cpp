/*
 * Tests the XML helpers through files in a temporary directory. The first test builds a document,
 * saves it, loads it and compares names, texts and order, then saves the loaded copy to compare
 * bytes. The second covers paths that cannot be opened, a failing write and malformed input.
 */
#include "exporters/cveltra/source/XmlUtils.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

namespace
{

TEST(XmlUtils, ElementsSaveAndLoadBackUnchanged)
{
	TestUtils::TempDir tmp{ "veltra_c4d_xml" };
	TiXmlDocument doc;
	doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
	TiXmlElement* root = new TiXmlElement("scene");
	doc.LinkEndChild(root);
	addIntElement("count", -17, root);
	addRealElement("scale", 0.25, root);
	addRealElement("big", 1234.5, root);
	addRealElement("negative", -1.5, root);
	// Markup characters and a two-byte UTF-8 letter: they must be escaped on saving and restored
	// on loading.
	addTextElement(root, "name", "A & B <\"c\"> \xc3\xa9");
	TiXmlElement* nested = addTextElement(root, "outer", "");
	addIntElement("inner", 2147483647, nested);

	const std::string path = tmp.file("doc file.xml");
	ASSERT_TRUE(saveXmlDocument(doc, path));
	TiXmlDocument loaded;
	ASSERT_TRUE(loadXmlDocument(loaded, path));
	ASSERT_FALSE(loaded.Error()) << loaded.ErrorDesc();
	const TiXmlElement* r = loaded.RootElement();
	ASSERT_NE(r, nullptr);
	const struct
	{
		const char* name;
		const char* text;
	} expected[] = { { "count", "-17" }, { "scale", "0.250000" }, { "big", "1234.500000" }, { "negative", "-1.500000" },
		{ "name", "A & B <\"c\"> \xc3\xa9" } };
	// Walking the siblings also checks that elements were appended in call order; after the five
	// expected ones, e stands on "outer".
	const TiXmlElement* e = r->FirstChildElement();
	for(const auto& x : expected)
	{
		ASSERT_NE(e, nullptr);
		EXPECT_STREQ(e->Value(), x.name);
		EXPECT_STREQ(e->GetText(), x.text);
		e = e->NextSiblingElement();
	}
	ASSERT_NE(e, nullptr);
	EXPECT_STREQ(e->Value(), "outer");
	ASSERT_NE(e->FirstChildElement("inner"), nullptr);
	EXPECT_STREQ(e->FirstChildElement("inner")->GetText(), "2147483647");

	// Saved again, the loaded document gives the same file.
	ASSERT_TRUE(saveXmlDocument(loaded, tmp.file("again.xml")));
	EXPECT_EQ(FileUtils::readEntireFile(tmp.file("again.xml")), FileUtils::readEntireFile(path));
}

TEST(XmlUtils, FailuresAndParseErrors)
{
	TestUtils::TempDir tmp{ "veltra_c4d_xml" };
	TiXmlDocument doc;
	EXPECT_FALSE(loadXmlDocument(doc, tmp.file("absent.xml")));
	EXPECT_FALSE(saveXmlDocument(doc, tmp.file("no dir/out.xml")));
	TiXmlDocument some;
	addTextElement(&some, "a", "text");
	// So short a text can wait in the stdio buffer until fclose flushes it, which is why
	// saveXmlDocument checks that result too.
	EXPECT_FALSE(saveXmlDocument(some, "/dev/full")); // opens, but cannot be written

	const std::string broken = tmp.file("broken.xml");
	// The closing tag of a arrives while b is still open. The file itself opens, so loading
	// returns true and only the document's error state tells of the mismatch.
	FileUtils::writeEntireFile(broken, std::string("<a>\n<b></a>"));
	TiXmlDocument parsed;
	EXPECT_TRUE(loadXmlDocument(parsed, broken));
	EXPECT_TRUE(parsed.Error());
	EXPECT_GT(parsed.ErrorRow(), 0);
}

} // namespace
