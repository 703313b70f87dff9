#include "console/SceneCheck.h"

#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
bool hasLine(const BufferedPrintOutput& out, const std::string& line)
{
	return std::find(out.lines.begin(), out.lines.end(), line) != out.lines.end();
}
}

TEST(SceneCheck, BundledExampleSceneReadsCompletely)
{
	const std::string path = std::string(VELTRA_SOURCE_DIR) + "/examples/cornell_box.vls";
	BufferedPrintOutput out;
	ASSERT_EQ(checkSceneFile(path, { FileUtils::getDirectory(path) }, out), 0);

	for(const std::string& line : out.lines)
		EXPECT_EQ(line.find("Warning"), std::string::npos) << line;
	EXPECT_TRUE(hasLine(out, "  image size: 512 x 512"));
	EXPECT_TRUE(hasLine(out, "  Mesh: 6"));
	EXPECT_TRUE(hasLine(out, "  Object: 6"));
	EXPECT_TRUE(hasLine(out, "  Material: 4"));
}

TEST(SceneCheck, ErrorNamesTheFileAndLine)
{
	TestUtils::TempDir tmp("veltra_scenecheck");
	const std::string path = tmp.file("bad.vls");
	FileUtils::writeEntireFile(path, std::string("<?xml version=\"1.0\"?>\n<scene>\n\t<camera>\n\t\t<camera_type>fisheye</camera_type>\n\t</camera>\n</scene>\n"));

	BufferedPrintOutput out;
	EXPECT_EQ(checkSceneFile(path, { tmp.path() }, out), 1);
	ASSERT_FALSE(out.lines.empty());
	const std::string& err = out.lines.back();
	EXPECT_EQ(err.rfind("Error: SceneParserExcep: ", 0), 0u) << err;
	EXPECT_NE(err.find("fisheye"), std::string::npos) << err;
	EXPECT_NE(err.find(path), std::string::npos) << err;
	EXPECT_NE(err.find("line 4"), std::string::npos) << err;
}
