#include "render/drivers/VeltraDriverCompare.h"

#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/DriverTestUtils.h"
#include "render/drivers/VeltraDriver.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/camera/ColourSpaceConverter.h"
#include "render/camera/LinearToneMapper.h"
#include "render/spectral/SharedDataCache.h"
#include "scene_io/VliFile.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using DriverTest::RecordingSink;
using DriverTest::freeForOtherThread;


namespace
{

double displayValue(double linear)
{
	return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Makes a directory the working directory for one scope.
class ScopedWorkingDir
{
public:
	explicit ScopedWorkingDir(const std::string& dir) : old(PlatformUtils::getCurrentDir()) { EXPECT_EQ(::chdir(dir.c_str()), 0); }
	~ScopedWorkingDir() { EXPECT_EQ(::chdir(old.c_str()), 0); }
	std::string old;
};

std::vector<std::string> lines(const std::string& text)
{
	std::vector<std::string> result;
	std::istringstream in(text);
	for(std::string line; std::getline(in, line);)
		result.push_back(line);
	return result;
}

// A driver over a 6 x 5 render buffer at super-sample factor 2 (one light layer), with a
// linear tone mapper of scale 1, D65 white (XYZ goes to linear sRGB unchanged) and no
// dithering. The scene file is "room.vls"; the working directory is the test's own.
class CompareTest : public ::testing::Test
{
public:
	CompareTest() : cwd(dir.path()), cache(new SharedDataCache(dir.path()))
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::SceneNodeRenderSettings> s = Veltra::SceneNodeRenderSettings::getDefaults();
		s->width.set(6);
		s->height.set(5);
		s->super_sample_factor.set(2);
		root->addNode(s);
		buffer = new Veltra::RenderBuffer(root);
		buffer->masterBuffer->setResolutionDivisor(1); // a render past its coarse progressive levels

		driver = new VeltraDriver(dir.path(), dir.path(), "/scenes/room.vls", dir.file("cache"), buffer.getPointer(), cache, &sink);
		driver->settings.width = 6;
		driver->settings.height = 5;
		driver->settings.super_sample_factor = 2;
		driver->settings.tone_mapper = new LinearToneMapper(1.f);
		driver->settings.white_balance_converter = new ColourSpaceConverter(0.31273, 0.32902, 0.31273, 0.32902);
		driver->settings.dithering = false;
	}

	MasterBuffer& mb() { return *buffer->masterBuffer; }

	// Every buffer pixel of layer 0 holds the XYZ of linear sRGB grey g times 4, over 4 samples
	// per buffer pixel: the picture shows grey g.
	void fill(RenderChannels& rc, double g)
	{
		const float xyz[3] = { (float)(0.95047 * g * 4), (float)(1.0000001 * g * 4), (float)(1.08883 * g * 4) }; // row sums of the sRGB -> XYZ matrix
		for(uint64_t p = 0; p < rc.width * rc.height; ++p)
			for(int k = 0; k < 3; ++k)
				rc.frontData[p * rc.stride + rc.layers[0].offset + k] = xyz[k];
	}
	double fourSamplesPerPixel() const { return 4.0 * (double)(buffer->masterBuffer->channels.width * buffer->masterBuffer->channels.height); }

	// A reference of grey g with the master buffer's layout.
	void writeReference(const std::string& name, double g)
	{
		fill(mb().channels, g);
		VliFile::write(mb().channels, fourSamplesPerPixel(), 6, 5, 2, dir.file(name), 1, 1, "", "");
	}

	// Output of one comparison on standard output.
	std::string compare(const std::string& reference, const std::string& label = "lbl")
	{
		testing::internal::CaptureStdout();
		driver->compareWithReference(reference, label);
		return testing::internal::GetCapturedStdout();
	}

	void expectBufferFree()
	{
		EXPECT_TRUE(freeForOtherThread(mb().frontLock));
		EXPECT_TRUE(freeForOtherThread(mb().layoutLock));
	}

	TestUtils::TempDir dir;
	ScopedWorkingDir cwd;
	RecordingSink sink;
	Reference<SharedDataCache> cache;
	Reference<Veltra::RenderBuffer> buffer;
	VeltraDriverRef driver;
};

} // namespace


// Identical pictures give 0; a render at half the reference's level gives, per colour
// channel, the difference of the two display values, and the three channels add up.
TEST_F(CompareTest, RMSEOfDisplayValues)
{
	writeReference("ref.vli", 0.2);
	fill(mb().channels, 0.2);
	mb().frontSamples = fourSamplesPerPixel();
	std::vector<std::string> out = lines(compare(dir.file("ref.vli")));
	ASSERT_GE(out.size(), 2u);
	EXPECT_EQ(out[0], "----compareWithReference()----");
	EXPECT_EQ(out[1], "RMSE: 0");
	expectBufferFree();

	fill(mb().channels, 0.1);
	out = lines(compare(dir.file("ref.vli")));
	ASSERT_GE(out.size(), 2u);
	ASSERT_EQ(out[1].rfind("RMSE: ", 0), 0u);
	const double expected = 3 * (displayValue(0.2) - displayValue(0.1)); // 0.405...
	// The display curve is a fit that keeps within about 1e-3 of the exact sRGB curve.
	EXPECT_NEAR(std::stod(out[1].substr(6)), expected, 3 * 1.5e-3);
	ASSERT_EQ(driver->rmseHistory.size(), 2u);
	EXPECT_EQ(driver->rmseHistory[1].first, (float)(4.0 * 28 * 26 / 30)); // samples per pixel: 4 x 28 x 26 buffer pixels / (6 x 5)
	EXPECT_EQ(out.back().rfind("\tcompareWithRef took ", 0), 0u);
	EXPECT_EQ(out.back().substr(out.back().size() - 2), " s");
	expectBufferFree();
}


// Three comparisons: the text file holds the label and the three pairs in order; the plot
// appears, drawn with the reference curves.
TEST_F(CompareTest, HistoryFileAndPlot)
{
	writeReference("ref.vli", 0.2);
	FileUtils::createDir(dir.file("datasets"));
	FileUtils::writeEntireFile(dir.file("datasets/a.txt"), std::string("Path tracer\n1 0.5\n10 0.2\n100 0.05\n"));

	std::vector<std::string> rmse_texts;
	const double grey[3] = { 0.05, 0.1, 0.15 };
	const double samples[3] = { 300, 600, 1200 };
	for(int i = 0; i < 3; ++i)
	{
		fill(mb().channels, grey[i] * samples[i] / fourSamplesPerPixel());
		mb().frontSamples = samples[i];
		const std::vector<std::string> out = lines(compare(dir.file("ref.vli"), "run 1"));
		ASSERT_EQ(out.size(), 3u) << out.back();
		rmse_texts.push_back(out[1].substr(6));
	}

	std::string expected = "run 1\n";
	for(int i = 0; i < 3; ++i)
	{
		std::ostringstream pair;
		pair << (float)(samples[i] / 30) << " " << std::stof(rmse_texts[i]) << "\n";
		expected += pair.str();
	}
	EXPECT_EQ(FileUtils::readEntireFile(dir.file("RMSE_run 1_room.vls.txt")), expected);
	EXPECT_TRUE(FileUtils::fileExists(dir.file("RMSE_plot_room.vls.png")));
	expectBufferFree();
}


TEST(ReferenceCurvesTest, ReadsTxtFilesOfAnyCase)
{
	TestUtils::TempDir dir;
	FileUtils::writeEntireFile(dir.file("a.txt"), std::string("Curve A\n1 2\n3 4\n5"));       // half pair dropped
	FileUtils::writeEntireFile(dir.file("B.TXT"), std::string("Curve B\r\n1 2\r\n3 4\r\n"));  // CR LF line ends
	FileUtils::writeEntireFile(dir.file("c.dat"), std::string("Curve C\n1 2\n"));
	FileUtils::writeEntireFile(dir.file("d.txt"), std::string("Curve D\n1 2\nx 3\n4 5\n")); // stops at the bad pair
	FileUtils::createDir(dir.file("e.txt"));                                                // cannot be read

	const std::vector<Plotter::DataSet> curves = readReferenceCurves(dir.path());
	std::vector<std::string> names_in_listing_order;
	for(const std::string& name : FileUtils::listDirectory(dir.path()))
		if(name != "." && name != ".." && name != "c.dat")
			names_in_listing_order.push_back(name);
	ASSERT_EQ(curves.size(), 4u);

	struct Expected { std::string name; std::vector<float> coords; };
	const std::map<std::string, Expected> expected = {
		{ "a.txt", { "Curve A", { 1, 2, 3, 4 } } },
		{ "B.TXT", { "Curve B", { 1, 2, 3, 4 } } },
		{ "d.txt", { "Curve D", { 1, 2 } } },
		{ "e.txt", { "", {} } },
	};
	for(size_t i = 0; i < curves.size(); ++i)
	{
		const Expected& e = expected.at(names_in_listing_order[i]);
		EXPECT_EQ(curves[i].name, e.name) << names_in_listing_order[i];
		std::vector<float> coords;
		for(const Vec2f& p : curves[i].points)
		{
			coords.push_back(p.x);
			coords.push_back(p.y);
		}
		EXPECT_EQ(coords, e.coords) << names_in_listing_order[i];
	}
}


// Paths that end a comparison early: what is printed, what is recorded, and that both
// buffer locks are free afterwards.
TEST_F(CompareTest, EarlyEnds)
{
	writeReference("ref.vli", 0.2);
	// A reference of another size: 7 x 5 at the same factor and margin.
	{
		RenderChannels rc;
		rc.buildLayout(RenderChannelInfo(), 1, {}, false);
		rc.width = (7 + 8) * 2;
		rc.height = mb().channels.height;
		rc.frontData.resizeNoCopy(rc.numFloats());
		fill(rc, 0.2);
		VliFile::write(rc, 100, 7, 5, 2, dir.file("wide.vli"), 1, 1, "", "");
	}
	fill(mb().channels, 0.1);

	const std::string banner = "----compareWithReference()----";
	const std::string dimension_error = "ERROR: Ref image and current image have different dimensions.";
	struct Case { const char* what; double samples; std::string reference; std::vector<std::string> expected_start; };
	const Case cases[] = {
		{ "no samples yet", 0, dir.file("ref.vli"), { banner } },
		{ "other size", 1440, dir.file("wide.vli"), { banner, dimension_error } },
		{ "missing reference", 1440, dir.file("none.vli"), { banner, "ERROR: Error while reading VLI from file: ", "\tcompareWithRef took " } },
	};
	for(const Case& c : cases)
	{
		mb().frontSamples = c.samples;
		const std::vector<std::string> out = lines(compare(c.reference));
		ASSERT_EQ(out.size(), c.expected_start.size()) << c.what;
		for(size_t i = 0; i < out.size(); ++i)
			EXPECT_EQ(out[i].rfind(c.expected_start[i], 0), 0u) << c.what << ": " << out[i];
		EXPECT_TRUE(driver->rmseHistory.empty()) << c.what;
		EXPECT_FALSE(FileUtils::fileExists(dir.file("RMSE_lbl_room.vls.txt"))) << c.what;
		EXPECT_FALSE(FileUtils::fileExists(dir.file("RMSE_plot_room.vls.png"))) << c.what;
		expectBufferFree();
	}
}


// A history file that cannot be written is reported.
TEST_F(CompareTest, UnwritableHistoryFileIsReported)
{
	writeReference("ref.vli", 0.2);
	fill(mb().channels, 0.1);
	mb().frontSamples = fourSamplesPerPixel();
	FileUtils::createDir(dir.file("RMSE_lbl_room.vls.txt")); // a directory in the way

	const std::vector<std::string> out = lines(compare(dir.file("ref.vli")));
	ASSERT_EQ(out.size(), 4u);
	EXPECT_EQ(out[2].rfind("ERROR: ", 0), 0u) << out[2];
	EXPECT_NE(out[2].find("RMSE_lbl_room.vls.txt"), std::string::npos) << out[2];
	EXPECT_EQ(out[3].rfind("\tcompareWithRef took ", 0), 0u);
	EXPECT_EQ(driver->rmseHistory.size(), 1u);
	expectBufferFree();
}


// During a render with --compare, checkCompare compares every 10 s of the compare clock and
// no more often.
TEST_F(CompareTest, PeriodicComparisonFollowsTheClock)
{
	writeReference("ref.vli", 0.2);
	fill(mb().channels, 0.1);
	mb().frontSamples = fourSamplesPerPixel();
	driver->initialise(buildCommandLineOptionSyntax({ "veltra", "room.vls", "--compare", dir.file("ref.vli"), "lbl" }));
	driver->compareTimer.pause(); // a paused timer reads the time the test sets

	const double clock[] = { 0, 5, 9.9, 10.1, 3, 10.0, 10.5, 25 };
	const size_t expected_total[] = { 0, 0, 0, 1, 1, 1, 2, 3 };
	for(size_t i = 0; i < sizeof(clock) / sizeof(clock[0]); ++i)
	{
		driver->compareTimer.total = clock[i];
		testing::internal::CaptureStdout();
		driver->checkCompare();
		const std::string out = testing::internal::GetCapturedStdout();
		EXPECT_EQ(driver->rmseHistory.size(), expected_total[i]) << "at " << clock[i] << " s";
		if(!out.empty())
		{
			EXPECT_EQ(driver->compareTimer.elapsed(), 0.0); // restarted after the comparison
		}
	}
}
