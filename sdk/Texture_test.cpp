#include "sdk/Texture.h"
#include "sdk/InMemoryTextureExport.h"
#include "sdk/SDKTestUtils.h"

#include "sdk/OStream.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Veltra;

namespace
{

// A scene directory under a fresh temporary directory, removed afterwards.
class TextureExportTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		dir = temp_dir.path();
		context.scene_path = dir + "/a.vls";
		context.scene_dir = dir;
	}

	std::string write(const Texture& t)
	{
		BufferOStream s;
		t.writeXML(s, 0, context, nullptr);
		return s.getString();
	}

	TestUtils::TempDir temp_dir{"veltra_texture_export"};
	std::string dir;
	XMLWriteContext context;
};

class FixedHashImage : public InMemoryTextureImage
{
public:
	FixedHashImage(const uint8_t* px, int type_) : InMemoryTextureImage(2, 1, 3, px), type(type_) {}
	uint64_t getHash() const override { return 0; }
	int getType() const override { return type; }
	int type;
};

const uint8_t PIXELS[6] = { 255, 0, 0, 10, 20, 30 };

TEST_F(TextureExportTest, ImageIsWrittenOnceBesideTheSceneAndNamedByItsHash)
{
	Texture t("stored/path.png");
	t.image = new InMemoryTextureImage(2, 1, 3, PIXELS);
	const std::string name = "tex_" + std::to_string(t.image->getHash()) + ".png";
	const std::string file = dir + "/a_textures/" + name;

	EXPECT_EQ(write(t), "<texture>\n\t<path>a_textures/" + name + "</path>\n</texture>\n");
	EXPECT_EQ(t.path, "stored/path.png");
	ASSERT_TRUE(FileUtils::fileExists(file));
	EXPECT_EQ(FileUtils::listDirectory(dir + "/a_textures").size(), 3u); // ".", ".." and the image: no temporary left

	Reference<Map2D> map = PNGCodec::read(file);
	ASSERT_EQ(map->mapWidth(), 2u);
	ASSERT_EQ(map->channelCount(), 3u);
	const ImageMapUInt8* im = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	ASSERT_NE(im, nullptr);
	EXPECT_EQ(im->getPixel(1, 0)[2], 30);

	// An existing file of that name is taken as the image and not written again, also for
	// another texture with the same pixels.
	FileUtils::writeEntireFile(file, std::string("kept"));
	Texture same("other.png");
	same.image = new InMemoryTextureImage(2, 1, 3, PIXELS);
	EXPECT_NE(write(same).find(name), std::string::npos);
	EXPECT_EQ(FileUtils::readEntireFile(file), "kept");
}

TEST_F(TextureExportTest, RelativeScenePathExportsBesideTheScene)
{
	// The scene path's directory part is the scene directory; it is not repeated.
	const std::string relative_dir = std::filesystem::relative(dir).string();
	ASSERT_NE('/', relative_dir[0]);
	context.scene_path = relative_dir + "/a.vls";
	context.scene_dir = relative_dir;
	Texture t;
	t.image = new FixedHashImage(PIXELS, 0);
	write(t);
	EXPECT_TRUE(FileUtils::fileExists(dir + "/a_textures/tex_0.png"));
}

TEST_F(TextureExportTest, HashZeroAndUnhandledType)
{
	Texture t;
	t.image = new FixedHashImage(PIXELS, 0);
	EXPECT_NE(write(t).find("<path>a_textures/tex_0.png</path>"), std::string::npos);

	Texture odd;
	odd.image = new FixedHashImage(PIXELS, 1);
	FileUtils::deleteFile(dir + "/a_textures/tex_0.png");
	BufferOStream s;
	try
	{
		odd.writeXML(s, 0, context, nullptr);
		FAIL();
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what(), "Texture::writeXML(): Unhandled in-mem tex type.");
	}
	EXPECT_EQ(s.getString(), "");
}

TEST_F(TextureExportTest, FailuresAreReportedWithTheirCause)
{
	// The scene's own directory is missing: creating the export directory fails.
	context.scene_path = dir + "/missing/a.vls";
	context.scene_dir = dir + "/missing";
	Texture t;
	t.image = new InMemoryTextureImage(2, 1, 3, PIXELS);
	try
	{
		write(t);
		FAIL();
	}
	catch(VeltraException& e)
	{
		EXPECT_EQ(e.what().find("Failed to create directory '" + dir + "/missing/a_textures': "), 0u) << e.what();
	}

	// Bytes per pixel the PNG writer does not know, and too few pixel bytes.
	context.scene_path = dir + "/a.vls";
	context.scene_dir = dir;
	struct Case { uint32_t bpp; size_t keep; const char* message; };
	const Case cases[] = {
		{ 5, 10, "Error while writing in-mem tex to disk: Invalid bytes pp" },
		{ 3, 5, "Error while writing in-mem tex to disk: the image holds fewer bytes than its size needs." },
	};
	for(const Case& c : cases)
	{
		Reference<InMemoryTextureImage> im = new InMemoryTextureImage(2, 1, c.bpp, nullptr);
		im->data.resize(c.keep);
		Texture bad;
		bad.image = im;
		try
		{
			write(bad);
			ADD_FAILURE() << c.message;
		}
		catch(VeltraException& e)
		{
			EXPECT_EQ(e.what(), c.message);
		}
	}
	// No partial or temporary file is left for a later write to take as the image.
	EXPECT_EQ(FileUtils::listDirectory(dir + "/a_textures").size(), 2u);
}

TEST_F(TextureExportTest, ExportedFilesTakeTheUsualModeAndAFailedWriteKeepsTheOldFile)
{
	const Reference<InMemoryTextureImage> image = new InMemoryTextureImage(2, 1, 3, PIXELS);
	const std::string path = dir + "/t.png";
	writeInMemoryTexturePNG(*image, path);
	EXPECT_EQ(SDKTestUtils::permissionsOf(path), SDKTestUtils::newFileMode());
	Reference<Map2D> read = PNGCodec::read(path);
	EXPECT_EQ(read->mapWidth(), 2u);

	ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
	writeInMemoryTexturePNG(*image, path);
	EXPECT_EQ(SDKTestUtils::permissionsOf(path), (mode_t)0604);

	// The disk fills part-way through: the old file stays whole and no temporary file is left.
	const std::string old_bytes = FileUtils::readEntireFile(path);
	std::vector<uint8_t> big_pixels(3 * 256 * 256);
	for(size_t i = 0; i < big_pixels.size(); ++i)
		big_pixels[i] = (uint8_t)(i * 7919 % 251); // compresses poorly
	{
		SDKTestUtils::FileSizeLimit limit(old_bytes.size() + 16);
		const Reference<InMemoryTextureImage> big = new InMemoryTextureImage(256, 256, 3, big_pixels.data());
		EXPECT_ANY_THROW(writeInMemoryTexturePNG(*big, path));
	}
	EXPECT_EQ(FileUtils::readEntireFile(path), old_bytes);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

} // namespace
