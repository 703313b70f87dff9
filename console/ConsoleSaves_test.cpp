// The built console program's saves when they are cut short: by a stop while a file is being
// written, by an output nobody reads, and the difference tool's own end.

#include "console/ConsoleTestUtils.h"

#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "scene_io/VliFile.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

const std::string cornell_box = VELTRA_SOURCE_DIR "/examples/cornell_box.vls";

std::string settings(int size, double spp)
{
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) +
		"</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel>";
}

// The names in a folder holding "_temp" (a save's temporary file).
std::vector<std::string> temporaryFiles(const std::string& dir)
{
	std::vector<std::string> names;
	std::error_code ec;
	for(const auto& entry : std::filesystem::directory_iterator(dir, ec))
		if(entry.path().filename().string().find("_temp") != std::string::npos)
			names.push_back(entry.path().filename().string());
	return names;
}

// The samples of a .vli, 0 while it is missing or being replaced.
double vliSamples(const std::string& path)
{
	try
	{
		if(!FileUtils::fileExists(path))
			return 0;
		VliFileInfo info;
		VliFile::readInfo(path, info);
		return info.num_samples;
	}
	catch(...)
	{
		return 0;
	}
}

class ConsoleSaves : public ConsoleProgram
{
protected:
	ConsoleSaves() : scene(tmp.file("s.vls")) { writeFile(scene, readFile(cornell_box)); }

	std::string scene;
};

} // namespace


// A stop asked for twice, the second time after the grace time, ends the program at once: a
// save it was in the middle of leaves no temporary file, and each output is a whole picture
// (the earlier one or the new one). The program is held (SIGSTOP) while a temporary file is
// there, so that the second request surely comes in the middle of that save.
TEST_F(ConsoleSaves, ForcedStopMidSaveLeavesNoTemporaryFile)
{
	const std::string dir = tmp.file("out");
	FileUtils::createDir(dir);
	const std::string exr = dir + "/u.exr", channels = dir + "/c.exr", vli = dir + "/r.vli";
	bool caught = false;
	for(int attempt = 0; attempt < 6 && !caught; ++attempt)
	{
		std::unique_ptr<ChildProcess> child = start({ scene, "-uexro", exr, "-channels", channels, "-vlio", vli, "-image_save_period", "0.2",
			"--settings", settings(640, 1e9) });
		const pid_t pid = child->process_handle;
		for(int i = 0; i < 6000 && vliSamples(vli) <= 0; ++i) // a first periodic save is complete
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_GT(vliSamples(vli), 0);
		kill(pid, SIGTERM); // the stop: the final save begins
		int status = 0;
		while(!caught && waitpid(pid, &status, WNOHANG) == 0)
		{
			if(temporaryFiles(dir).empty())
				continue;
			kill(pid, SIGSTOP);
			// Stopped: waitpid reports it, so that the program surely stands still now.
			if(waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
				break;
			if(!temporaryFiles(dir).empty())
				caught = true;
			else
				kill(pid, SIGCONT);
		}
		if(caught)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(2500)); // past the grace time of the first request
			kill(pid, SIGTERM);
			kill(pid, SIGCONT);
		}
		RunResult r = finishWithin(*child, 120);
		if(caught)
		{
			EXPECT_EQ(r.status, 143) << r.out << r.err;
			EXPECT_NE(r.err.find("Second stop request"), std::string::npos) << r.err;
		}
		EXPECT_EQ(temporaryFiles(dir), std::vector<std::string>()) << r.out << r.err;
		EXPECT_GT(vliSamples(vli), 0) << "the .vli is not a whole file";
	}
	EXPECT_TRUE(caught) << "no save was ever caught under way";
}

// A FIFO nobody reads holds up neither a stop nor the saves of the other outputs: one SIGTERM
// ends the program, and the given-up output is named.
TEST_F(ConsoleSaves, FifoNobodyReadsGivesWayToAStop)
{
	const std::string fifo = tmp.file("pipe.png"), vli = tmp.file("r.vli");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::unique_ptr<ChildProcess> child = start({ scene, "-o", fifo, "-vlio", vli, "-image_save_period", "0.2", "--settings", settings(16, 1e9) });
	// The .vli is saved again and again while the FIFO's first picture waits for a reader.
	double first = 0, later = 0;
	for(int i = 0; i < 6000 && first <= 0; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		first = vliSamples(vli);
	}
	ASSERT_GT(first, 0);
	for(int i = 0; i < 6000 && later <= first; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		later = vliSamples(vli);
	}
	EXPECT_GT(later, first) << "the periodic saves stopped";
	kill(child->process_handle, SIGTERM);
	const RunResult r = finishWithin(*child, 60);
	EXPECT_EQ(r.status, 143) << r.out << r.err;
	EXPECT_NE(r.err.find("Gave up writing to '" + fifo + "'"), std::string::npos) << r.err;
	struct stat st;
	EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
	EXPECT_GT(vliSamples(vli), 0);
}

// The difference tool alone ends with 0 once its picture is written, without the usage; where
// the two pictures agree its pixels are mid-grey and opaque.
TEST_F(ConsoleSaves, DiffAloneEndsWithZeroAndAnOpaquePicture)
{
	const std::vector<uint8_t> rgba(120 * 110 * 4, 77);
	PNGCodec::writePixels(rgba.data(), 120, 110, 4, tmp.file("a.png"));
	const RunResult r = run({ "--diff", tmp.file("a.png"), tmp.file("a.png"), tmp.file("d.png"), "10" });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ((r.out + r.err).find("No Scene file path specified."), std::string::npos) << r.out << r.err;
	EXPECT_EQ((r.out + r.err).find("Usage"), std::string::npos) << r.out << r.err;
	const Reference<Map2D> map = PNGCodec::read(tmp.file("d.png"));
	const ImageMapUInt8* d = dynamic_cast<const ImageMapUInt8*>(map.getPointer());
	ASSERT_TRUE(d != nullptr);
	ASSERT_EQ(d->channelCount(), 4u);
	for(size_t y = 0; y < 110; ++y)
		for(size_t x = 0; x < 120; ++x)
		{
			ASSERT_EQ(d->getPixel(x, y)[3], 255) << x << "," << y;
			if(x < 30 && y < 80) // away from the captions
			{
				ASSERT_EQ(d->getPixel(x, y)[0], 128) << x << "," << y;
			}
		}
}
