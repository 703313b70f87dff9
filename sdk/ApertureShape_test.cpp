/*
 * Pins the hash and the XML text of three aperture shapes, and checks that a clone keeps its own
 * image path. The expected hashes are rebuilt from raw bytes with XXH64 and seed 1, so a change of
 * field order, field width or type id makes a test fail. XML is captured in a memory stream and
 * compared character for character, tabs and line ends included.
 */
#include "sdk/ApertureShape.h"
#include "sdk/OStream.h"
#include "sdk/XMLWriteUtils.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <string>

using namespace Veltra;

namespace
{

std::string xmlOf(const ApertureShape& shape, uint32_t depth, const XMLWriteContext& context = XMLWriteContext())
{
	BufferOStream stream;
	shape.writeXML(stream, depth, context);
	return stream.buffer.str();
}

uint64_t hashOfBytes(const std::string& bytes)
{
	return XXH64(bytes.data(), bytes.size(), 1);
}

// Each helper copies the value's memory as it lies, so the bytes are little-endian on a
// little-endian machine: le32(6) gives 06 00 00 00.
std::string le64(int64_t x) { std::string s(8, '\0'); std::memcpy(s.data(), &x, 8); return s; }
std::string le32(int32_t x) { std::string s(4, '\0'); std::memcpy(s.data(), &x, 4); return s; }
std::string leDouble(double x) { std::string s(8, '\0'); std::memcpy(s.data(), &x, 8); return s; }

} // namespace


TEST(ApertureShape, Hashes)
{
	// A circle's hash is that of its type id alone: eight zero bytes, seed 1.
	EXPECT_EQ(hashOfBytes(std::string(8, '\0')), ApertureCircular().getHash());

	const ApertureGenerated g(6, 0.1, 0.5, 0.25);
	// Type id in eight bytes, blade count in four, then three doubles: 36 bytes with no padding
	// between them.
	EXPECT_EQ(hashOfBytes(le64(1) + le32(6) + leDouble(0.1) + leDouble(0.5) + leDouble(0.25)), g.getHash());
	EXPECT_EQ(g.getHash(), g.clone()->getHash());
	EXPECT_NE(g.getHash(), ApertureGenerated(6, 0.1, 0.5, 0.26).getHash());

	EXPECT_EQ(hashOfBytes(le64(2)), ApertureImage("").getHash());
	// The path's bytes follow the type id directly, with no length before them.
	EXPECT_EQ(hashOfBytes(le64(2) + "ap.png"), ApertureImage("ap.png").getHash());
	EXPECT_NE(ApertureImage("a").getHash(), ApertureImage("b").getHash());
}

TEST(ApertureShape, XML)
{
	EXPECT_EQ("\t<aperture_shape>\n\t\t<circular/>\n\t</aperture_shape>\n", xmlOf(ApertureCircular(), 1));

	EXPECT_EQ(
		"<aperture_shape>\n"
		"\t<generated>\n"
		"\t\t<num_blades>5</num_blades>\n"
		"\t\t<blade_offset>0.1</blade_offset>\n"
		"\t\t<blade_curvature_radius>2</blade_curvature_radius>\n"
		"\t\t<start_angle>0</start_angle>\n"
		"\t</generated>\n"
		"</aperture_shape>\n",
		xmlOf(ApertureGenerated(5, 0.1, 2.0, 0.0), 0));

	XMLWriteContext context;
	// A path below scene_dir is written relative to it.
	context.scene_dir = "/scenes";
	EXPECT_EQ(
		"<aperture_shape>\n"
		"\t<image>\n"
		"\t\t<path>tex/ap.png</path>\n"
		"\t</image>\n"
		"</aperture_shape>\n",
		xmlOf(ApertureImage("/scenes/tex/ap.png"), 0, context));
}

TEST(ApertureShape, CloneIsIndependent)
{
	ApertureImage image("a.png");
	ApertureShapeRef copy = image.clone();
	image.path = "b.png";
	// A wrong type must end the test here, because the static_cast below relies on it.
	ASSERT_EQ(ApertureShape::ApertureType_Image, copy->getType());
	EXPECT_EQ(String("a.png"), static_cast<ApertureImage*>(copy.getPointer())->path);
}
