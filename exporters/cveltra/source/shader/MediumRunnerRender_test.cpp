// Materials with an internal medium through the runner and the built plug-in: the runner's
// sphere in a specular, glossy transparent, diffuse transmitter or fast subsurface-scattering
// plug-in material is exported and rendered in the host's process through the SDK library,
// which builds the scene only when every such material names its medium.

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace
{

TEST(MediumRunnerRenderTest, SpheresOfMediumBearingMaterialsRenderInTheHost)
{
	TestUtils::TempDir tmp("cveltra_medium_runner");
	for(int type : { 6029, 6031, 6028, 6342 })
	{
		SCOPED_TRACE(type);
		const std::string png = tmp.file("ball" + std::to_string(type) + ".png"), log = tmp.file("log" + std::to_string(type) + ".txt");
		const std::string command = "XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + VELTRA_BIN_DIR + "/c4dsim' --size 32 24 --halt-spp 2 --render '" + png +
			"' --material-type " + std::to_string(type) + " '" + VELTRA_BIN_DIR + "/plugins/cveltraR20/cveltraR20.so' > '" + log + "' 2>&1";
		const int status = std::system(command.c_str());
		const std::string output = FileUtils::readEntireFile(log);
		ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
		EXPECT_NE(output.find("Render result: 0"), std::string::npos) << output;
		Reference<Map2D> picture = PNGCodec::read(png);
		ASSERT_TRUE(picture.nonNull());
		EXPECT_EQ(picture->mapWidth(), 32u);
		EXPECT_EQ(picture->mapHeight(), 24u);
	}
}

} // namespace
