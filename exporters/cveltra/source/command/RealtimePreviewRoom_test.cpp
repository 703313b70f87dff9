// The realtime preview through the runner and the built plug-in over the SDK library: c4dsim
// opens the dialog on its closed room, renders it to the halt point and saves what the area
// shows, which agrees with the render-settings video post's render of the same room. With the
// dialog's GPU switch on and the view's camera moved once the preview has halted, the preview
// halts again on the processor's picture of the moved camera.

#include "exporters/cveltra/source/testsupport/InHostPictures.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

constexpr int W = 48, H = 36;
const std::string SPP = "64";

class RealtimePreviewRoomTest : public testing::Test
{
protected:
	int c4dsim(const std::string& options, const std::string& log)
	{
		const std::string command = "XDG_CONFIG_HOME='" + tmp.file("config") + "' '" + VELTRA_BIN_DIR + "/c4dsim' --room --size " + std::to_string(W) + " " +
			std::to_string(H) + " --halt-spp " + SPP + " " + options + " '" + VELTRA_BIN_DIR + "/plugins/cveltraR20/cveltraR20.so' > '" + log + "' 2>&1";
		const int status = std::system(command.c_str());
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	TestUtils::TempDir tmp{ "cveltra_preview_room" };
};

TEST_F(RealtimePreviewRoomTest, PreviewConvergesToTheInHostRenderOfTheRoom)
{
	// The room is lit by its lamp alone, in both renders.
	const std::string preview_png = tmp.file("preview.png"), preview_log = tmp.file("preview.txt");
	ASSERT_EQ(c4dsim("--command 1033599 --render-setting 1368=1379 --preview 3 '" + preview_png + "'", preview_log), 0)
		<< FileUtils::readEntireFile(preview_log);
	EXPECT_NE(FileUtils::readEntireFile(preview_log).find("Preview: "), std::string::npos);
	const InHostPicture preview = readPicturePNG(preview_png);
	ASSERT_EQ(preview.width, W);
	ASSERT_EQ(preview.height, H);

	const std::string host_png = tmp.file("host.png"), host_log = tmp.file("host.txt");
	ASSERT_EQ(c4dsim("--render '" + host_png + "'", host_log), 0) << FileUtils::readEntireFile(host_log);
	const InHostPicture host = readPicturePNG(host_png);
	ASSERT_EQ(host.width, W);

	// The left wall red, the right wall green in the preview.
	const auto mean = [&](const InHostPicture& p, int32_t x0, int32_t x1, int c) {
		double sum = 0;
		for(int32_t y = H / 3; y < 2 * H / 3; ++y)
			for(int32_t x = x0; x < x1; ++x)
				sum += p.at(x, y, c);
		return sum / ((x1 - x0) * (2 * H / 3 - H / 3));
	};
	EXPECT_GT(mean(preview, 0, 4, 0), 2 * mean(preview, 0, 4, 1));
	EXPECT_GT(mean(preview, W - 4, W, 1), 2 * mean(preview, W - 4, W, 0));
	// Block by block within the two renders' noise at this many samples per pixel. The top row
	// of blocks holds the ceiling lamp's sharp edge: the host's render, without a camera tag,
	// keeps the library's super-sampling and its downsize filter, the preview renders at factor
	// 1, so that edge differs by up to 100 levels a pixel; the rest is smooth.
	const std::vector<double> a = blockMeans(preview), b = blockMeans(host);
	ASSERT_EQ(a.size(), b.size());
	const size_t top_row = (size_t)(W / 4) * 3;
	double total_a = 0, total_b = 0;
	for(size_t i = top_row; i < a.size(); ++i)
	{
		EXPECT_NEAR(a[i], b[i], 0.1 * b[i] + 6) << "block " << i / 3 << ", channel " << i % 3;
		total_a += a[i];
		total_b += b[i];
	}
	const double n = (double)(a.size() - top_row);
	EXPECT_NEAR(total_a / n, total_b / n, 0.02 * total_b / n + 1);
}

// The view's camera moved once the preview has halted: the preview renders the moved view to
// its halt point again, on the processor and on the GPU alike, and the two pictures agree block by
// block within their noise.
TEST_F(RealtimePreviewRoomTest, GpuPreviewFollowsACameraMoveAsTheProcessorDoes)
{
	const std::string edit = "move:Editor Camera=150,200,-450";
	const std::string options = "--command 1033599 --render-setting 1368=1379 --preview-edit '" + edit + "' --preview 3 ";
	const std::string cpu_png = tmp.file("cpu.png"), cpu_log = tmp.file("cpu.txt");
	ASSERT_EQ(c4dsim(options + "'" + cpu_png + "'", cpu_log), 0) << FileUtils::readEntireFile(cpu_log);
	EXPECT_NE(FileUtils::readEntireFile(cpu_log).find("Preview edit " + edit + ": shown\n"), std::string::npos) << FileUtils::readEntireFile(cpu_log);

	const std::string gpu_png = tmp.file("gpu.png"), gpu_log = tmp.file("gpu.txt");
	const int status = c4dsim("--gpu " + options + "'" + gpu_png + "'", gpu_log);
	const std::string gpu_text = FileUtils::readEntireFile(gpu_log);
	ASSERT_EQ(gpu_text.find("Usage:"), std::string::npos) << gpu_text;
	if(gpu_text.find("Building OpenCL code for ") == std::string::npos)
		GTEST_SKIP() << "no OpenCL device on this machine: " << gpu_text;
	ASSERT_EQ(status, 0) << gpu_text;
	EXPECT_NE(gpu_text.find("Preview edit " + edit + ": shown\n"), std::string::npos) << gpu_text;
	EXPECT_EQ(gpu_text.find("ERROR"), std::string::npos) << gpu_text;

	const InHostPicture cpu = readPicturePNG(cpu_png), gpu = readPicturePNG(gpu_png);
	ASSERT_EQ(cpu.width, W);
	ASSERT_EQ(gpu.width, W);
	const std::vector<double> a = blockMeans(gpu), b = blockMeans(cpu);
	ASSERT_EQ(a.size(), b.size());
	for(size_t i = 0; i < a.size(); ++i)
		EXPECT_NEAR(a[i], b[i], 0.1 * b[i] + 6) << "block " << i / 3 << ", channel " << i % 3;
}

} // namespace
