// Host scenes from scene files, through the runner and the built plug-in: both example scenes
// render in the host's process, and the scene file the plug-in's saver writes of them renders the
// same picture through the console program (region means within their noise); Phong materials
// with every shipped nk file render both ways, one whose file is not installed warns and renders;
// a scene file the host cannot read is refused with the file and the element named; on an account
// where nothing of Veltra has run yet the host renders, also as a working network master, without
// a warning.

#include "exporters/cveltra/source/shader/NkDataFiles.h"
#include "sdk_client/testsupport/RunCommand.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/PNGCodec.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int W = 48, H = 36;
const std::string SPP = "24";

std::string quoted(const std::string& s)
{
	return "'" + s + "'";
}

class SceneFileRenderTest : public testing::Test
{
protected:
	void SetUp() override { std::filesystem::create_directories(tmp.file("config/Veltra Renderer")); }

	// The runner on the scene file with the options; its exit status and output. A render that
	// never ends is ended after two minutes (status 124) rather than holding up the tests.
	CommandResult c4dsim(const std::string& scene, const std::string& options)
	{
		return runCommand("XDG_CONFIG_HOME=" + quoted(tmp.file("config")) + " timeout 120 " + quoted(std::string(VELTRA_BIN_DIR) + "/c4dsim") + " --scene " +
			quoted(scene) + " " + options + " " + quoted(std::string(VELTRA_BIN_DIR) + "/plugins/cveltraR20/cveltraR20.so") + " 2>&1");
	}
	CommandResult console(const std::string& scene, const std::string& png)
	{
		return runCommand(quoted(std::string(VELTRA_BIN_DIR) + "/veltra_console") + " " + quoted(scene) + " -o " + quoted(png) + " -haltspp " + SPP +
			" -t 2 2>&1");
	}
	// Renders the scene in the host and, through the written scene file, in the console program.
	void renderBothWays(const std::string& scene, const std::string& name, Reference<Map2D>& host, Reference<Map2D>& written)
	{
		const std::string host_png = tmp.file(name + "_host.png"), vls = tmp.file(name + ".vls"), console_png = tmp.file(name + "_console.png");
		const CommandResult h = c4dsim(scene, "--size " + std::to_string(W) + " " + std::to_string(H) + " --halt-spp " + SPP + " --render " +
			quoted(host_png) + " --export " + quoted(vls));
		ASSERT_EQ(h.status, 0) << h.text;
		EXPECT_NE(h.text.find("Export " + vls + ": 0"), std::string::npos) << h.text;
		const CommandResult c = console(vls, console_png);
		ASSERT_EQ(c.status, 0) << c.text;
		host = PNGCodec::read(host_png);
		written = PNGCodec::read(console_png);
		ASSERT_TRUE(host && written);
		ASSERT_EQ(std::vector<uint64_t>({ host->mapWidth(), host->mapHeight() }), std::vector<uint64_t>({ (uint64_t)W, (uint64_t)H }));
		ASSERT_EQ(std::vector<uint64_t>({ written->mapWidth(), written->mapHeight() }), std::vector<uint64_t>({ (uint64_t)W, (uint64_t)H }));
	}

	TestUtils::TempDir tmp{ "cveltra_scene_file" };
};

struct Region
{
	double mean[3] = { 0, 0, 0 };
};

// The mean colour of the pixels of a rectangle.
Region region(const Map2D& map, int x0, int y0, int x1, int y1)
{
	Region r;
	const int n = (x1 - x0) * (y1 - y0);
	for(int y = y0; y < y1; ++y)
		for(int x = x0; x < x1; ++x)
		{
			const Colour3f c = map.pixelColour((uint64_t)x, (uint64_t)y);
			r.mean[0] += c.r / n;
			r.mean[1] += c.g / n;
			r.mean[2] += c.b / n;
		}
	return r;
}

// The two renders of one scene agree over a 4 x 4 grid of regions: in each region the mean of
// the pixels' differences is within four of its standard errors (from the differences' spread,
// which is the two renders' noise alone where they show the same picture) of zero, plus a
// hundredth for the pictures' 8-bit steps and tone mapping.
void expectSamePicture(const Map2D& a, const Map2D& b)
{
	int compared = 0;
	for(int gy = 0; gy < 4; ++gy)
		for(int gx = 0; gx < 4; ++gx)
		{
			const int x0 = gx * W / 4, x1 = (gx + 1) * W / 4, y0 = gy * H / 4, y1 = (gy + 1) * H / 4;
			const int n = (x1 - x0) * (y1 - y0);
			for(int k = 0; k < 3; ++k)
			{
				double sum = 0, sq = 0;
				for(int y = y0; y < y1; ++y)
					for(int x = x0; x < x1; ++x)
					{
						const Colour3f ca = a.pixelColour((uint64_t)x, (uint64_t)y), cb = b.pixelColour((uint64_t)x, (uint64_t)y);
						const double d = (k == 0 ? ca.r - cb.r : k == 1 ? ca.g - cb.g : ca.b - cb.b);
						sum += d;
						sq += d * d;
					}
				const double mean = sum / n, standard_error = std::sqrt(std::max(0.0, sq / n - mean * mean) / n);
				EXPECT_NEAR(mean, 0.0, 4 * standard_error + 0.01) << "region " << gx << ", " << gy << " channel " << k;
				++compared;
			}
		}
	EXPECT_EQ(compared, 48);
}

} // namespace


// The studio: a gold Phong ball (shipped nk data) and a red ball of the plug-in's materials, a
// small instance of the red one, a checker-textured floor with UVs and a grey wall of the host's
// materials, an area, an omni light with the plug-in's light tag and a spot light, the camera with
// its tag. The gold ball reflects red more than blue.
TEST_F(SceneFileRenderTest, StudioRendersAlikeInTheHostAndThroughItsSceneFile)
{
	Reference<Map2D> host, written;
	ASSERT_NO_FATAL_FAILURE(renderBothWays(std::string(VELTRA_EXAMPLES_DIR) + "/studio.json", "studio", host, written));
	expectSamePicture(*host, *written);
	// The gold ball, left of the centre; the red ball right of it.
	const Region gold = region(*host, W * 27 / 100, H * 40 / 100, W * 35 / 100, H * 55 / 100);
	EXPECT_GT(gold.mean[0], 1.4 * gold.mean[2]);
	const Region red = region(*host, W * 65 / 100, H * 40 / 100, W * 73 / 100, H * 55 / 100);
	EXPECT_GT(red.mean[0], 3 * red.mean[1]);
	const std::string vls = FileUtils::readEntireFile(tmp.file("studio.vls"));
	for(const char* part : { "<nk_data>nkdata/Au.nk</nk_data>", "checker.jpg", "<phong>", "<diffuse>" })
		EXPECT_NE(vls.find(part), std::string::npos) << part;
}

// Motion and tags: at frame 15 of 30 a second the box has moved half way along its motion, to the
// middle of the picture; its instance of the plug-in's instance object stands to the right; a disc
// and a sphere area light light the ground (made editable from the host's plane); the camera tag
// tone-maps linearly; the box carries the compositing tag; a section plane is placed and makes
// nothing.
TEST_F(SceneFileRenderTest, MotionSceneRendersAlikeInTheHostAndThroughItsSceneFile)
{
	Reference<Map2D> host, written;
	ASSERT_NO_FATAL_FAILURE(renderBothWays(std::string(VELTRA_EXAMPLES_DIR) + "/motion.json", "motion", host, written));
	expectSamePicture(*host, *written);
	for(const Map2D* picture : { host.getPointer(), written.getPointer() })
	{
		const Region centre = region(*picture, W * 45 / 100, H * 45 / 100, W * 55 / 100, H * 60 / 100);
		EXPECT_GT(centre.mean[2], 2 * centre.mean[0]) << "the blue box in the middle";
		const Region left = region(*picture, W * 5 / 100, H * 45 / 100, W * 15 / 100, H * 60 / 100);
		EXPECT_LT(left.mean[2], 1.5 * left.mean[0]) << "the box has left its first place";
	}
}

// A Phong ball for every nk file the plug-in lists and the build ships renders in the host and
// through the written scene file; a ball whose file is not installed renders with its own index
// of refraction after a warning naming the file.
TEST_F(SceneFileRenderTest, PhongWithEveryShippedNkFileRenders)
{
	std::vector<size_t> shipped;
	for(size_t i = 0; i < NK_DATA_FILE_COUNT; ++i)
		if(FileUtils::fileExists(std::string(VELTRA_BIN_DIR) + "/nkdata/" + std::string(nkDataFileNames[i])))
			shipped.push_back(i);
	EXPECT_GE(shipped.size(), 20u);
	const size_t missing = NK_DATA_FILE_COUNT - 1; // Zrsi2.nk
	ASSERT_FALSE(FileUtils::fileExists(std::string(VELTRA_BIN_DIR) + "/nkdata/" + std::string(nkDataFileNames[missing])));

	std::string materials, objects;
	std::vector<size_t> balls = shipped;
	balls.push_back(missing);
	for(size_t b = 0; b < balls.size(); ++b)
	{
		const std::string name = "nk " + std::to_string(balls[b]);
		materials += std::string(b ? ",\n" : "") + "{ \"name\": \"" + name + "\", \"data\": { \"6024\": 6027, \"6144\": true, \"6299\": " +
			std::to_string(balls[b]) + ", \"6038\": { \"real\": 1.6 } } }";
		const double x = -500 + 1000.0 * (double)(b % 6) / 5, y = 80 + 160.0 * (double)(b / 6);
		objects += ",\n{ \"name\": \"Ball " + std::to_string(b) + "\", \"type\": \"sphere\", \"data\": { \"1110\": 70 }, \"position\": [" + std::to_string(x) +
			", " + std::to_string(y) + ", 600], \"material\": \"" + name + "\", \"projection\": \"spherical\" }";
	}
	const std::string scene = tmp.file("nk.json");
	FileUtils::writeEntireFile(scene, "{ \"renderSettings\": { \"1368\": 1364 }, \"materials\": [" + materials +
		"], \"objects\": [ { \"name\": \"Camera\", \"type\": \"camera\", \"position\": [0, 350, -900], \"view\": true }" + objects + " ] }\n");

	const std::string host_png = tmp.file("nk_host.png"), vls = tmp.file("nk.vls");
	const CommandResult h = c4dsim(scene, "--size 64 48 --halt-spp 2 --render " + quoted(host_png) + " --export " + quoted(vls));
	ASSERT_EQ(h.status, 0) << h.text;
	EXPECT_EQ(h.text.find("Failed"), std::string::npos) << h.text;
	// One warning for the missing file in each of the two exports (the saver's and the render's).
	size_t warnings = 0;
	for(const std::string& line : h.lines)
		if(line.find("Material 'nk 202': the nk data file 'Zrsi2.nk' is not installed") != std::string::npos)
			++warnings;
	EXPECT_EQ(warnings, 2u) << h.text;
	const std::string written = FileUtils::readEntireFile(vls);
	for(size_t i : shipped)
		EXPECT_NE(written.find("<nk_data>nkdata/" + std::string(nkDataFileNames[i]) + "</nk_data>"), std::string::npos) << nkDataFileNames[i];
	EXPECT_EQ(written.find("Zrsi2.nk"), std::string::npos);
	const CommandResult c = console(vls, tmp.file("nk_console.png"));
	EXPECT_EQ(c.status, 0) << c.text;
	EXPECT_TRUE(PNGCodec::read(host_png) && PNGCodec::read(tmp.file("nk_console.png")));
}

// Scene files the host cannot make refuse the run with one line naming the file, the element and
// what is wrong.
TEST_F(SceneFileRenderTest, FaultsNameTheFileAndTheElement)
{
	struct Case
	{
		const char* text;
		const char* message; // after "Scene: <file>: "
	};
	const Case cases[] = {
		{ "{ \"objects\": [ { \"name\": \"A\" } ] }", "object 1 (\"A\"): a \"type\" is needed" },
		{ "{ \"objects\": [ { \"name\": \"A\", \"type\": \"teapot\" } ] }", "object 1 (\"A\"): \"teapot\" is not an object type" },
		{ "{ \"objects\": [ { \"type\": \"polygon\", \"points\": [[0, 0, 0]], \"polygons\": [[0, 0, 7]] } ] }",
			"object 1: polygon 1 names a point the object does not have" },
		{ "{ \"objects\": [ { \"name\": \"B\", \"type\": \"sphere\", \"material\": \"Nothing\" } ] }", "object 1 (\"B\"): no material is named \"Nothing\"" },
		{ "{ \"materials\": [ { \"name\": \"M\", \"data\": { \"x6\": 1 } } ] }", "material 1 (\"M\"), parameter x6: \"x6\" is not a parameter id" },
		{ "{ \"size\": [0, 10] }", "size: a width and a height from 1 to 65536 pixels are expected" },
		{ "{ \"objects\": [ { \"type\": \"instance\", \"link\": \"Ghost\" } ] }", "object 1: no material or object is named \"Ghost\"" },
		{ "{\n  \"objects\": [\n    { \"name\" \"A\" }\n  ]\n}\n", "line 3, column 14: Expected :" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		const std::string scene = tmp.file("bad.json");
		FileUtils::writeEntireFile(scene, c.text);
		const CommandResult r = c4dsim(scene, "--render " + quoted(tmp.file("bad.png")));
		EXPECT_EQ(r.status, 1);
		EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Scene: " + scene + ": " + c.message), r.lines.end()) << r.text;
	}
	const CommandResult unreadable = c4dsim(tmp.file("none.json"), "--render " + quoted(tmp.file("bad.png")));
	EXPECT_EQ(unreadable.status, 1);
	EXPECT_NE(unreadable.text.find("Scene: " + tmp.file("none.json") + ": cannot be read"), std::string::npos) << unreadable.text;
}

// What an artist gets wrong in a host scene reaches the renderer mended or not at all, and the
// console says which object or setting and what to do: each case exports the scene and renders it
// in the host (which ends, the frame not failing for one object).
TEST_F(SceneFileRenderTest, HostMistakesAreNamedAndTheFrameRenders)
{
	const std::string camera = "{ \"name\": \"Camera\", \"type\": \"camera\", \"position\": [0, 0, -500], \"view\": true }";
	const std::string lamp = "{ \"name\": \"Lamp\", \"type\": \"light\", \"position\": [0, 300, -200] }";
	const std::string ball = "{ \"name\": \"Ball\", \"type\": \"sphere\", \"data\": { \"1110\": 50 } }";
	struct Case
	{
		const char* name;
		std::string settings, materials, objects;
		std::vector<std::string> lines; // each a whole line of the output
		std::vector<std::string> written, not_written; // parts of the written scene
		std::string view = ""; // the view camera in place of the usual one
		bool console_renders = false; // the written scene also renders through the console program
	};
	const std::string no_threads = "Render settings: 'Number of threads' (1357) is ";
	const Case cases[] = {
		{ "an instance without its render-instance switch renders its object", "", "",
			ball + ", " + lamp + ", { \"name\": \"Copy\", \"type\": \"instance\", \"link\": \"Ball\", \"position\": [200, 0, 0] }",
			{}, { "<pos>200 0 0</pos>" } },
		{ "no thread", "\"1383\": false, \"1357\": 0", "", ball + ", " + lamp,
			{ no_threads + "0, not a count from 1 to " }, { "<num_threads>1</num_threads>" } },
		{ "a negative thread count", "\"1383\": false, \"1357\": -1", "", ball + ", " + lamp,
			{ no_threads + "-1, not a count from 1 to " }, { "<num_threads>1</num_threads>" } },
		{ "1e30 threads, kept as a real", "\"1383\": false, \"1357\": 1e30", "", ball + ", " + lamp,
			{ no_threads + "1e+30, not a count from 1 to " }, {}, { "<num_threads>-", "<num_threads>0" } },
		{ "an image save period of 1e30 s", "\"1354\": 1e30", "", ball + ", " + lamp,
			{ "Render settings: 'Image save period (s)' (1354) is 1e+30, not from 0 to 1e9 seconds: saving every 1000000000 s." },
			{ "<image_save_period>1000000000</image_save_period>" } },
		{ "a complex-IOR choice of 1e30", "",
			"{ \"name\": \"Odd metal\", \"data\": { \"6024\": 6027, \"6144\": true, \"6299\": 1e30 } }",
			"{ \"name\": \"Ball\", \"type\": \"sphere\", \"data\": { \"1110\": 50 }, \"material\": \"Odd metal\" }, " + lamp,
			{ "Material 'Odd metal': nk data choice (parameter 6299) 1e30 is not one of 0 to 202; no nk data is written." }, {}, { "<nk_data>" } },
		{ "a sphere of radius -50", "", "", lamp + ", { \"name\": \"Dent\", \"type\": \"sphere\", \"data\": { \"1110\": -50 } }",
			{ "Object 'Dent' is skipped: its radius (parameter 1110) is -50, not a positive length; give it a radius above 0." }, {},
			{ "<radius>-" } },
		{ "a sphere and an omni light far away", "", "",
			ball + ", " + lamp + ", { \"name\": \"Far ball\", \"type\": \"sphere\", \"position\": [1e20, 0, 0] }, " +
				"{ \"name\": \"Far lamp\", \"type\": \"light\", \"position\": [0, 1e20, 0] }",
			{ "Object 'Far ball' is skipped: it is placed at (1e+20, 0, 0) m, outside the supported scene extent (coordinates within +-1e15 m); move it.",
				"Object 'Far lamp' is skipped: it is placed at (0, 1e+20, 0) m, outside the supported scene extent (coordinates within +-1e15 m); move it." },
			{}, { "1e+20", "100000000000000000000" } },
		{ "a sphere whose surface leaves the scene", "", "", lamp + ", { \"name\": \"Huge\", \"type\": \"sphere\", \"data\": { \"1110\": 1e20 } }",
			{ "Object 'Huge' is skipped: its surface (centre (0, 0, 0) m, radius 1e+20 m) reaches outside the supported scene extent (coordinates "
			  "within +-1e15 m); move it or make it smaller." },
			{}, { "<radius>1e", "<radius>100000000000000000000" } },
		{ "a light tag's black body of 0 K", "", "",
			ball + ", " + lamp + ", { \"name\": \"Cold lamp\", \"type\": \"light\", \"position\": [0, 300, 200], \"tags\": [ { \"type\": 1020892, " +
				"\"data\": { \"1215\": 1218, \"1224\": 0 } } ] }",
			{ "Object 'Cold lamp' is skipped: its light tag's black-body temperature (parameter 1224) is 0, but black-body temperature must be "
			  "greater than 0 and at most 1e9 kelvin; give the light tag a temperature in that range." },
			{}, { "<temperature>0</temperature>" } },
		{ "a light tag's uniform emission beyond a float", "", "",
			ball + ", " + lamp + ", { \"name\": \"Blinding\", \"type\": \"light\", \"position\": [0, 300, 200], \"tags\": [ { \"type\": 1020892, " +
				"\"data\": { \"1215\": 1219, \"1226\": 1e300 } } ] }",
			{ "Object 'Blinding' is skipped: its light tag's uniform value (parameter 1226) is 1e+300, more than the renderer can hold (at most "
			  "3.4e+38); give it a smaller value." },
			{}, { "1e+300" }, "", true },
		{ "an area light of size 0", "", "",
			ball + ", " + lamp + ", { \"name\": \"Panel\", \"type\": \"light\", \"position\": [0, 200, 0], \"data\": { \"90002\": 8, \"100010\": 0, " +
				"\"100011\": 0 } }",
			{ "Object 'Panel' is skipped: its area light size (parameters 100010 and 100011) is 0 x 0, which has no area to emit from; give it a "
			  "size above 0." },
			{ "<name>Lamp</name>" }, { "<name>Panel</name>" }, "", true },
		{ "instance copies go by their own names", "", "",
			ball + ", " + lamp + ", { \"name\": \"Box\", \"type\": \"cube\", \"position\": [100, 0, 0] }, " +
				"{ \"name\": \"Copy\", \"type\": \"instance\", \"link\": \"Box\", \"position\": [200, 0, 0], \"data\": { \"1002\": true } }, " +
				"{ \"name\": \"Far copy\", \"type\": \"instance\", \"link\": \"Box\", \"position\": [1e20, 0, 0], \"data\": { \"1002\": true } }",
			{ "Object 'Far copy' is skipped: its point 0 (-100, -100, -100) is placed at (1e+20, -100, -100) m, outside the supported scene extent" },
			{ "<name>Box</name>", "<name>Copy</name>" }, { "<name>Far copy</name>" }, "", true },
		{ "a view camera with axes of no volume", "", "", ball + ", " + lamp,
			{ "Camera 'Flat camera': its axes have no volume (a scale of 0 or axes in one plane), so it has no direction to look in; it renders "
			  "from its position without its rotation. Give it axes of a non-zero scale." },
			{}, { "nan" },
			"{ \"name\": \"Flat camera\", \"type\": \"camera\", \"position\": [0, 0, -500], \"axes\": [[0, 0, 0], [0, 0, 0], [0, 0, 0]], \"view\": true }",
			true },
		{ "a box whose motion leaves the scene", "\"1448\": true", "",
			ball + ", " + lamp + ", { \"name\": \"Runaway\", \"type\": \"cube\", \"motion\": [ { \"time\": 0, \"position\": [0, 0, 0] }, " +
				"{ \"time\": 0.01, \"position\": [1e20, 0, 0] } ] }",
			{ "Object 'Runaway' is skipped: it is placed at (1e+20, 0, 0) m, outside the supported scene extent (coordinates within +-1e15 m); "
			  "move it." } },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string scene = tmp.file("mistake.json"), vls = tmp.file("mistake.vls");
		FileUtils::writeEntireFile(scene, "{ \"renderSettings\": { \"1368\": 1379" + (c.settings.empty() ? "" : ", " + c.settings) + " }, \"materials\": [" +
			c.materials + "], \"objects\": [ " + (c.view.empty() ? camera : c.view) + ", " + c.objects + " ] }\n");
		const CommandResult r = c4dsim(scene, "--size 8 6 --halt-spp 1 --export " + quoted(vls) + " --render " + quoted(tmp.file("mistake.png")));
		EXPECT_EQ(r.status, 0) << r.text;
		EXPECT_NE(r.text.find("Render result: 0"), std::string::npos) << r.text;
		for(const std::string& line : c.lines)
			EXPECT_NE(std::find_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; }), r.lines.end())
				<< line << "\n" << r.text;
		const std::string written = FileUtils::readEntireFile(vls);
		for(const std::string& part : c.written)
			EXPECT_NE(written.find(part), std::string::npos) << part;
		for(const std::string& part : c.not_written)
			EXPECT_EQ(written.find(part), std::string::npos) << part;
		if(c.console_renders)
		{
			const CommandResult rendered = runCommand(quoted(std::string(VELTRA_BIN_DIR) + "/veltra_console") + " " + quoted(vls) + " -o " +
				quoted(tmp.file("mistake_console.png")) + " -haltspp 1 -t 1 2>&1");
			EXPECT_EQ(rendered.status, 0) << rendered.text;
		}
	}
}

// A render setting the console refuses in a scene file is refused in the host in the same words,
// and no frame is delivered: a camera tag's super-sampling factor (1960) out of 1 to 64 would
// render an empty, a dark or an unwritten buffer.
TEST_F(SceneFileRenderTest, SettingsTheConsoleRefusesAreRefusedInTheHost)
{
	for(const char* factor : { "0", "-1", "65" })
	{
		SCOPED_TRACE(factor);
		const std::string scene = tmp.file("factor.json"), png = tmp.file("factor.png");
		std::filesystem::remove(png);
		FileUtils::writeEntireFile(scene, std::string("{ \"renderSettings\": { \"1368\": 1379 }, \"objects\": [ { \"name\": \"Camera\", ") +
			"\"type\": \"camera\", \"position\": [0, 0, -500], \"view\": true, \"tags\": [ { \"type\": 1022083, \"data\": { \"1960\": " + factor +
			" } } ] }, { \"name\": \"Ball\", \"type\": \"sphere\", \"data\": { \"1110\": 50 } }, { \"name\": \"Lamp\", \"type\": \"light\", " +
			"\"position\": [0, 300, -200] } ] }\n");
		const CommandResult r = c4dsim(scene, "--size 8 6 --halt-spp 1 --render " + quoted(png));
		EXPECT_NE(r.status, 0) << r.text;
		EXPECT_EQ(r.text.find("Render result: 0"), std::string::npos) << r.text;
		EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "Message box: Invalid render setting super_sample_factor " + std::string(factor) +
			": it must be between 1 and 64."), r.lines.end()) << r.text;
		EXPECT_EQ(r.text.find("memory allocation failure"), std::string::npos) << r.text;
		EXPECT_FALSE(std::filesystem::exists(png));
	}
}

// The renderer's warnings reach the host's console, naming the host's objects: with the GPU
// switch on, the two metal balls the device cannot trace are left out, and the console says which
// (the device's programs are built by the library's program builder, which the plug-in's folder
// holds).
TEST_F(SceneFileRenderTest, RendererWarningsReachTheConsoleWithTheHostsNames)
{
	const std::string scene = tmp.file("gpu.json");
	FileUtils::writeEntireFile(scene, "{ \"renderSettings\": { \"1368\": 1379 }, \"materials\": [ { \"name\": \"Metal\", \"data\": { \"6024\": 6027 } } ], "
		"\"objects\": [ { \"name\": \"Camera\", \"type\": \"camera\", \"position\": [0, 0, -500], \"view\": true }, "
		"{ \"name\": \"Floor\", \"type\": \"polygon\", \"points\": [[-700, -100, -700], [-700, -100, 900], [700, -100, 900], [700, -100, -700]], "
		"\"polygons\": [[0, 1, 2, 3]] }, "
		"{ \"name\": \"Ball A\", \"type\": \"sphere\", \"position\": [-100, 0, 0], \"data\": { \"1110\": 50 }, \"material\": \"Metal\" }, "
		"{ \"name\": \"Ball B\", \"type\": \"sphere\", \"position\": [100, 0, 0], \"data\": { \"1110\": 50 }, \"material\": \"Metal\" }, "
		"{ \"name\": \"Lamp\", \"type\": \"light\", \"position\": [0, 300, -200] } ] }\n");
	const CommandResult r = c4dsim(scene, "--gpu --size 8 6 --halt-spp 1 --render " + quoted(tmp.file("gpu.png")));
	if(r.text.find("No OpenCL") != std::string::npos || r.text.find("no OpenCL") != std::string::npos)
		GTEST_SKIP() << "no OpenCL device on this machine: " << r.text;
	EXPECT_EQ(r.status, 0) << r.text;
	const std::string warning = "WARNING: GPU rendering leaves out 2 objects it cannot trace (only meshes are traced on the GPU): ";
	const auto line = std::find_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) { return l.rfind(warning, 0) == 0; });
	ASSERT_NE(line, r.lines.end()) << r.text;
	EXPECT_NE(line->find("('Ball A')"), std::string::npos) << *line;
	EXPECT_NE(line->find("('Ball B')"), std::string::npos) << *line;
	EXPECT_EQ(r.text.find("subprocess compilation failed"), std::string::npos) << r.text;
}

// A scene with nothing that gives light is refused in the host with what to do there, not with
// the renderer's words about the scene file it was written to.
TEST_F(SceneFileRenderTest, SceneWithoutLightIsRefusedInTheHostsTerms)
{
	const std::string scene = tmp.file("dark.json");
	FileUtils::writeEntireFile(scene, "{ \"renderSettings\": { \"1368\": 1379 }, \"objects\": [ { \"name\": \"Camera\", \"type\": \"camera\", "
		"\"position\": [0, 0, -500], \"view\": true }, { \"name\": \"Ball\", \"type\": \"sphere\", \"data\": { \"1110\": 50 } } ] }\n");
	const CommandResult r = c4dsim(scene, "--size 8 6 --halt-spp 1 --render " + quoted(tmp.file("dark.png")));
	const auto box = std::find_if(r.lines.begin(), r.lines.end(), [](const std::string& l) { return l.rfind("Message box: ", 0) == 0; });
	ASSERT_NE(box, r.lines.end()) << r.text;
	EXPECT_NE(box->find("add a light object"), std::string::npos) << *box;
	EXPECT_NE(box->find("Veltra render settings"), std::string::npos) << *box;
	for(const char* renderer_words : { "quickrender.vls", "<base_emission>", "<background_settings>" })
		EXPECT_EQ(r.text.find(renderer_words), std::string::npos) << renderer_words;
}

// A document file starts from the plug-in's render-settings defaults, as a new document in the
// host does: one that sets no background has none (no sun and sky), so without a light it is
// refused, and what the runner renders and what it exports of it agree.
TEST_F(SceneFileRenderTest, DocumentsStartFromThePluginsDefaults)
{
	const std::string objects = "\"objects\": [ { \"name\": \"Camera\", \"type\": \"camera\", \"position\": [0, 0, -500], \"view\": true }, "
		"{ \"name\": \"Ball\", \"type\": \"sphere\", \"data\": { \"1110\": 50 } }";
	{
		const std::string scene = tmp.file("unlit.json");
		FileUtils::writeEntireFile(scene, "{ " + objects + " ] }\n");
		const std::string vls = tmp.file("unlit.vls");
		const CommandResult r = c4dsim(scene, "--size 8 6 --halt-spp 1 --render " + quoted(tmp.file("unlit.png")) + " --export " + quoted(vls));
		EXPECT_EQ(r.status, 1) << r.text;
		EXPECT_NE(r.text.find("Message box: Nothing in the scene gives light: add a light object"), std::string::npos) << r.text;
		EXPECT_FALSE(std::filesystem::exists(tmp.file("unlit.png")));
		EXPECT_EQ(FileUtils::readEntireFile(vls).find("<sunsky>"), std::string::npos);
	}
	{
		// Lit by a lamp: renders, and the scene file written of it has no sky either.
		const std::string scene = tmp.file("lamp.json");
		FileUtils::writeEntireFile(scene, "{ " + objects + ", { \"name\": \"Lamp\", \"type\": \"light\", \"position\": [0, 300, -200] } ] }\n");
		const std::string vls = tmp.file("lamp.vls");
		const CommandResult r = c4dsim(scene, "--size 8 6 --halt-spp 1 --render " + quoted(tmp.file("lamp.png")) + " --export " + quoted(vls));
		EXPECT_EQ(r.status, 0) << r.text;
		EXPECT_TRUE(std::filesystem::exists(tmp.file("lamp.png")));
		EXPECT_EQ(FileUtils::readEntireFile(vls).find("<sunsky>"), std::string::npos);
	}
}

// A loopback TCP port that was free a moment ago; 0 when none could be had.
int freeLoopbackPort()
{
	const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
	if(fd < 0)
		return 0;
	sockaddr_in a{};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(a);
	int port = 0;
	if(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
		port = ntohs(a.sin_port);
	::close(fd);
	return port;
}

// No configuration folder at all: the render in the host's process, and the one the host runs as a
// working network master (which writes the scene for its nodes into the cache), make the data and
// cache folders they need and warn of none. The master listens on loopback only (the settings'
// default) and looks for no nodes.
TEST_F(SceneFileRenderTest, FreshAccountRendersWithoutWarnings)
{
	const int port = freeLoopbackPort();
	ASSERT_NE(port, 0);
	const struct { const char* name; std::string settings; } roads[] = {
		{ "in the host", "" },
		{ "as a working network master", "--render-setting 1402=1 --render-setting 1441=1 --render-setting 1403=" + std::to_string(port) },
	};
	for(const auto& road : roads)
	{
		SCOPED_TRACE(road.name);
		const std::string home = tmp.file(std::string("home ") + road.name);
		std::filesystem::create_directories(home);
		const std::string png = tmp.file(std::string(road.name) + ".png");
		const CommandResult r = runCommand("env -u XDG_CONFIG_HOME HOME=" + quoted(home) + " XDG_CACHE_HOME=" + quoted(home + "/.cache") +
			" timeout 120 " + quoted(std::string(VELTRA_BIN_DIR) + "/c4dsim") + " --room --size 8 6 --halt-spp 1 --render " + quoted(png) + " " +
			road.settings + " " + quoted(std::string(VELTRA_BIN_DIR) + "/plugins/cveltraR20/cveltraR20.so") + " 2>&1");
		EXPECT_EQ(r.status, 0) << r.text;
		EXPECT_TRUE(std::filesystem::exists(png)) << r.text;
		EXPECT_EQ(r.text.find("Failed to create directory"), std::string::npos) << r.text;
		EXPECT_EQ(r.text.find("Warning"), std::string::npos) << r.text;
		EXPECT_TRUE(std::filesystem::is_directory(home + "/.config/Veltra Renderer/cache/server_network_cache"));
	}
}
