/*
 * Checks the XML, the deep copy and the hash of shader descriptions, and the XML and cloning of
 * their parameters. Two helpers reduce a description to its text or to a 64-bit number, so that
 * the tests compare whole results. Each test builds its own description, and the hash tests
 * compare pairs that differ in one chosen respect.
 */
#include "sdk/ShaderInfo.h"

#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <xxhash.h>

#include <string>

using namespace Veltra;

namespace
{

std::string written(const ShaderInfo& info, uint32_t depth)
{
	XMLWriteContext context;
	// Texture paths below this directory are written relative to it, so "/scenes/t1.png" comes out
	// as "t1.png".
	context.scene_dir = "/scenes";
	BufferOStream s;
	info.writeXML(s, depth, context);
	return s.getString();
}

uint64_t hashOf(const ShaderInfo& info)
{
	XXH64_state_t* state = XXH64_createState();
	// Every call starts from seed 0 and a fresh state, so two results differ only if the bytes fed
	// in differ.
	XXH64_reset(state, 0);
	info.appendToHash(state);
	const uint64_t h = XXH64_digest(state);
	XXH64_freeState(state);
	return h;
}

TEST(ShaderParamTest, EachKindWritesItsValues)
{
	// The type is a plain number here, so renumbering the enum makes the test fail.
	struct Case { ShaderParamRef param; int type; std::string xml; };
	const Case cases[] = {
		{ new RealShaderParam("roughness", "How rough", 0, 1, 0.25), 0,
			"\t<param>\n\t\t<real>\n\t\t\t<name>roughness</name>\n\t\t\t<description>How rough</description>\n"
			"\t\t\t<min>0</min>\n\t\t\t<max>1</max>\n\t\t\t<value>0.25</value>\n\t\t</real>\n\t</param>\n" },
		{ new IntShaderParam("n", "", -5, 5, 0), 1,
			"\t<param>\n\t\t<int>\n\t\t\t<name>n</name>\n\t\t\t<description></description>\n"
			"\t\t\t<min>-5</min>\n\t\t\t<max>5</max>\n\t\t\t<value>0</value>\n\t\t</int>\n\t</param>\n" },
		{ new Colour3ShaderParam("tint", "a<b", 1, 0.5, 0), 2,
			"\t<param>\n\t\t<colour3>\n\t\t\t<name>tint</name>\n\t\t\t<description>a&lt;b</description>\n"
			"\t\t\t<value>1 0.5 0</value>\n\t\t</colour3>\n\t</param>\n" },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(c.param->getType(), c.type);
		BufferOStream s;
		c.param->writeXML(s, 1);
		EXPECT_EQ(s.getString(), c.xml);
		// A different pointer with the same XML shows that the clone is a separate object carrying
		// equal values.
		ShaderParamRef copy = c.param->clone();
		EXPECT_NE(copy.getPointer(), c.param.getPointer());
		BufferOStream s2;
		copy->writeXML(s2, 1);
		EXPECT_EQ(s2.getString(), c.xml);
	}
}

TEST(ShaderInfoTest, EmptyDescriptionWritesOnlyTheCodeLine)
{
	ShaderInfo info;
	// Empty lists write no element at all, but the code element appears even when there is no
	// code.
	EXPECT_EQ(written(info, 2), "\t\t<shader><![CDATA[]]></shader>\n");
}

TEST(ShaderInfoTest, ParametersThenIncludesThenTexturesThenCode)
{
	ShaderInfo info;
	// The members are filled in a mixed order on purpose: the texture goes in first yet is written
	// after the includes. Within the includes, the order of insertion is kept.
	info.textures.push_back(Texture("/scenes/t1.png"));
	info.includes.push_back("lib/a.vsl");
	info.params.push_back(new IntShaderParam("n", "count", 1, 3, 2));
	info.includes.push_back("lib/b.vsl");
	info.shader = "def eval(vec3 pos) real : 1.0 # a < b && c";
	EXPECT_EQ(written(info, 1),
		"\t<param>\n\t\t<int>\n\t\t\t<name>n</name>\n\t\t\t<description>count</description>\n"
		"\t\t\t<min>1</min>\n\t\t\t<max>3</max>\n\t\t\t<value>2</value>\n\t\t</int>\n\t</param>\n"
		"\t<include>lib/a.vsl</include>\n"
		"\t<include>lib/b.vsl</include>\n"
		"\t<texture>\n\t\t<path>t1.png</path>\n\t</texture>\n"
		"\t<shader><![CDATA[def eval(vec3 pos) real : 1.0 # a < b && c]]></shader>\n");
}

TEST(ShaderInfoTest, CodeHoldingTheCDATAEndReadsBackUnchanged)
{
	ShaderInfo info;
	// The CDATA end marker occurs twice, once in the middle and once as the very last characters.
	info.shader = "def f(array<int, 2> a) int : a[a[0]]>0 ? 1 : 0 # ]]> twice ]]>";
	const std::string xml = written(info, 0);
	pugi::xml_document doc;
	ASSERT_TRUE(doc.load_string(xml.c_str()));
	std::string text;
	// One CDATA section cannot contain its own end marker, so the code may come back as several
	// child nodes; only their joined values equal the original.
	for(pugi::xml_node n : doc.child("shader").children())
		text += n.value();
	EXPECT_EQ(text, info.shader.str());
}

TEST(ShaderInfoTest, DeepCopyDropsInMemoryImagesAndSharesNothing)
{
	ShaderInfo info;
	Texture t("tex/a.png");
	const uint8_t pixels[3] = { 1, 2, 3 };
	t.image = new InMemoryTextureImage(1, 1, 3, pixels);
	// Flag and value are both set, to show that dropping the image does not take other texture
	// members with it.
	t.has_exponent = true;
	t.exponent = 1;
	info.textures.push_back(t);
	info.params.push_back(new RealShaderParam("k", "", 0, 1, 0.5));

	ShaderInfoRef copy = info.deepCopy();
	ASSERT_EQ(copy->textures.size(), 1u);
	EXPECT_TRUE(copy->textures[0].image.isNull());
	EXPECT_EQ(copy->textures[0].path, "tex/a.png");
	EXPECT_TRUE(copy->textures[0].has_exponent);
	EXPECT_EQ(copy->textures[0].exponent, 1);
	// Two null pointers would compare equal and fail here, so this also needs the texture to have
	// a generator from its constructor.
	EXPECT_NE(copy->textures[0].tex_coord_generation.getPointer(), t.tex_coord_generation.getPointer());
	EXPECT_NE(copy->params[0].getPointer(), info.params[0].getPointer());
	// Writing the copy writes the stored path; no image export happens.
	EXPECT_NE(written(*copy, 0).find("<path>tex/a.png</path>"), std::string::npos);
}

TEST(ShaderInfoTest, HashIgnoresImagesButNotTextureFlags)
{
	ShaderInfo a;
	a.textures.push_back(Texture("t.png"));
	a.shader = "x";
	ShaderInfo b;
	b.textures.push_back(Texture("t.png"));
	b.shader = "x";
	const uint8_t px[1] = { 7 };
	b.textures[0].image = new InMemoryTextureImage(1, 1, 1, px);
	EXPECT_EQ(hashOf(a), hashOf(b));
	// The flag changes only after the equal comparison, so the image cannot be what makes the
	// second pair differ.
	b.textures[0].smooth = true;
	EXPECT_NE(hashOf(a), hashOf(b));
}

TEST(ShaderInfoTest, HashTellsApartTextsThatOnlyMoveBytesAcrossBoundaries)
{
	// Without lengths both descriptions would feed the text "abc". The lengths are 2 and 1 for the
	// first, 1 and 2 for the second.
	ShaderInfo a;
	a.includes.push_back("ab");
	a.shader = "c";
	ShaderInfo b;
	b.includes.push_back("a");
	b.shader = "bc";
	EXPECT_NE(hashOf(a), hashOf(b));

	// The same idea inside one parameter: name and description join to "ab" in both, and the
	// numbers are all zero.
	ShaderInfo c;
	c.params.push_back(new RealShaderParam("ab", "", 0, 0, 0));
	ShaderInfo d;
	d.params.push_back(new RealShaderParam("a", "b", 0, 0, 0));
	EXPECT_NE(hashOf(c), hashOf(d));
}

} // namespace
