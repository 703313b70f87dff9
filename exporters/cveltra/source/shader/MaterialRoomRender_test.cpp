// The runner's room with its materials, rendered twice through the built plug-in: the quick
// render's scene and queue by the console program, and the render-settings video post in the
// host's process through the SDK library. The left wall (a plug-in material) is red, the right
// wall (a standard material taken over) green, the floor nearly neutral, in both pictures alike.

#include "exporters/cveltra/programs/RoomFixture.h"
#include "exporters/cveltra/source/testsupport/HostCameraRays.h"
#include "exporters/cveltra/source/testsupport/LauncherFixture.h"
#include "exporters/cveltra/source/testsupport/MaterialFiles.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "core/FileUtils.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace
{

constexpr int W = 48, H = 36;
const std::string SPP = "48";

enum Region
{
	LEFT,
	RIGHT,
	FLOOR,
	OTHER
};

// The surface the camera's ray through the pixel meets first.
Region regionAt(int x, int y)
{
	const fakehost::Vector d = hostCameraRay(x, y, W, H);
	const double tx = d.x < 0 ? (-room::HALF_WIDTH - room::CAMERA_X) / d.x : (room::HALF_WIDTH - room::CAMERA_X) / d.x;
	const double ty = d.y < 0 ? (0 - room::CAMERA_Y) / d.y : 1e30;
	const double tz = (room::HALF_DEPTH - room::CAMERA_Z) / d.z;
	// Pixels within a margin of another surface are left out.
	if(tx < ty * 0.95 && tx < tz * 0.95)
		return d.x < 0 ? LEFT : RIGHT;
	if(ty < tx * 0.95 && ty < tz * 0.95)
		return FLOOR;
	return OTHER;
}

using Means = std::array<std::array<double, 3>, 3>; // region -> mean colour

Means regionMeans(Map2D& map)
{
	Means m{};
	int counts[3] = { 0, 0, 0 };
	for(int y = 0; y < H; ++y)
		for(int x = 0; x < W; ++x)
		{
			const Region r = regionAt(x, y);
			if(r == OTHER)
				continue;
			const Colour3f c = map.pixelColour((uint64_t)x, (uint64_t)y);
			m[r][0] += c.r, m[r][1] += c.g, m[r][2] += c.b;
			++counts[r];
		}
	for(int r = 0; r < 3; ++r)
	{
		EXPECT_GT(counts[r], 20) << r;
		for(double& v : m[r])
			v /= std::max(1, counts[r]);
	}
	return m;
}

void expectColours(const Means& m, const char* what)
{
	SCOPED_TRACE(what);
	const auto& left = m[LEFT];
	const auto& right = m[RIGHT];
	const auto& floor = m[FLOOR];
	EXPECT_GT(left[0], 2 * left[1]);
	EXPECT_GT(left[0], 2 * left[2]);
	EXPECT_GT(right[1], 2 * right[0]);
	EXPECT_GT(right[1], 2 * right[2]);
	EXPECT_GT(floor[1], 0.05); // lit
	const double lo = std::min({ floor[0], floor[1], floor[2] }), hi = std::max({ floor[0], floor[1], floor[2] });
	EXPECT_LT(hi, 1.35 * lo);
}

class MaterialRoomRenderTest : public LauncherFixture
{
protected:
	void SetUp() override
	{
		LauncherFixture::SetUp();
		for(const std::string& d : { install, tmp.file("config/Veltra Renderer"), tmp.file("out") })
			FileUtils::createDirsForPath(d + "/");
		std::filesystem::create_symlink(std::string(VELTRA_BIN_DIR) + "/veltra_console", install + "/veltra_console");
		// The GUI program marks the installation; the console program is the one started.
		FileUtils::writeEntireFile(install + "/veltra", "#!/bin/sh\nexit 1\n");
		std::filesystem::permissions(install + "/veltra", std::filesystem::perms::owner_all);
	}

	int c4dsim(const std::string& options, const std::string& log)
	{
		const std::string command = "XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + VELTRA_BIN_DIR + "/c4dsim' --room --size " + std::to_string(W) + " " +
			std::to_string(H) + " " + options + " '" + VELTRA_BIN_DIR + "/plugins/cveltraR20/cveltraR20.so' > '" + log + "' 2>&1";
		const int status = std::system(command.c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	const std::string install = tmp.file("install");
};

TEST_F(MaterialRoomRenderTest, ConsoleAndHostRenderTheWallsInTheirMaterialsAlike)
{
	// The quick render: its queue rendered by the console program into the image path.
	const std::string picture = tmp.file("out/console");
	const std::string quick_log = tmp.file("quick.txt");
	ASSERT_EQ(c4dsim("--set-preference 1029130 1000 '" + install + "' --command 1023920 --render-setting 1382=" + SPP +
						 ".0 --render-setting 1383=0 --render-setting 1357=2 --render-setting 1400=1 --render-setting 1421=1 --render-setting 1422=f:" +
						 picture,
				  quick_log),
		0)
		<< FileUtils::readEntireFile(quick_log);
	ASSERT_EQ(waitForProgram(), 0);
	Reference<Map2D> console = PNGCodec::read(picture + ".png");
	ASSERT_TRUE(console);
	ASSERT_EQ(console->mapWidth(), (uint64_t)W);
	ASSERT_EQ(console->mapHeight(), (uint64_t)H);

	// The render-settings video post in the host's process.
	const std::string host_png = tmp.file("out/host.png"), host_log = tmp.file("host.txt");
	ASSERT_EQ(c4dsim("--render '" + host_png + "' --halt-spp " + SPP, host_log), 0) << FileUtils::readEntireFile(host_log);
	Reference<Map2D> host = PNGCodec::read(host_png);
	ASSERT_TRUE(host);
	ASSERT_EQ(host->mapWidth(), (uint64_t)W);

	const Means a = regionMeans(*console), b = regionMeans(*host);
	expectColours(a, "console");
	expectColours(b, "host");
	for(int r = 0; r < 3; ++r)
		for(int k = 0; k < 3; ++k)
			EXPECT_NEAR(a[r][k], b[r][k], 0.05 * b[r][k] + 0.01) << "region " << r << " channel " << k;
}

// The left wall's material taken from a material file, rendered in the host: the wall shows the
// file's blue, the rest of the room stays as it was.
TEST_F(MaterialRoomRenderTest, LeftWallInAnExternalMaterialFileShowsTheFilesColour)
{
	const std::string file = tmp.file("blue.vlm");
	writeDiffuseMaterialFile(file, "blue", 0.08, 0.08, 0.9);

	const std::string png = tmp.file("out/external.png"), log = tmp.file("external.txt");
	ASSERT_EQ(c4dsim("--room-material '" + file + "' --render '" + png + "' --halt-spp " + SPP, log), 0) << FileUtils::readEntireFile(log);
	EXPECT_EQ(FileUtils::readEntireFile(log).find("Failed to load external material"), std::string::npos) << FileUtils::readEntireFile(log);
	Reference<Map2D> picture = PNGCodec::read(png);
	ASSERT_TRUE(picture);
	const Means m = regionMeans(*picture);
	EXPECT_GT(m[LEFT][2], 2 * m[LEFT][0]);
	EXPECT_GT(m[LEFT][2], 2 * m[LEFT][1]);
	EXPECT_GT(m[RIGHT][1], 2 * m[RIGHT][0]);
	EXPECT_GT(m[RIGHT][1], 2 * m[RIGHT][2]);
}

} // namespace
