// Renders through the built console program, scene file to saved images. The renders are kept
// small with --settings; the checks are what can be reasoned about from the scene.

#include "console/ConsoleTestUtils.h"

#include "networking/FakeSlave.h"
#include "networking/Networking.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "core/FileChecksum.h"
#include "core/StringUtils.h"
#include "console/BoxTestUtils.h"
#include "scene_io/VliTestUtils.h"
#include "render/integrators/RenderThread.h"
#include "render/integrators/SplatBuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include <signal.h>

namespace
{

// Two render threads keep the samples counted but not yet in the buffer (at most a batch per
// thread) a small part of each render.
std::string smallSettings(int size, double spp)
{
	return "<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>2</num_threads><width>" + std::to_string(size) + "</width><height>" + std::to_string(size) + "</height><halt_samples_per_pixel>" +
		std::to_string(spp) + "</halt_samples_per_pixel>";
}

const std::string grey_albedo = "<constant><rgb><rgb>0.5 0.5 0.5</rgb><gamma>1</gamma></rgb></constant>";

// A closed cube around the camera whose six inner faces share one material: diffuse with the
// given albedo (the content of the albedo element) and a constant emission. Every ray sees
// L = Le / (1 - albedo) in expectation.
std::string furnaceScene(double emission, const std::string& albedo = grey_albedo)
{
	std::string s = "<scene>\n<renderer_settings><width>16</width><height>16</height><metropolis>false</metropolis>"
		"<bidirectional>false</bidirectional><max_depth>10000</max_depth></renderer_settings>\n"
		"<tonemapping><uid>3</uid><linear><scale>1</scale></linear></tonemapping>\n"
		"<camera><uid>2</uid><sensor_width>0.036</sensor_width><lens_sensor_dist>0.02</lens_sensor_dist><focus_distance>1</focus_distance>"
		"<aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 0 0</pos></keyframe><up>0 0 1</up><forwards>0 1 0</forwards>"
		"<camera_type>thin-lens-perspective</camera_type></camera>\n"
		"<material><uid>10</uid><name>Wall</name><diffuse><albedo>" + albedo + "</albedo>"
		"<base_emission><constant><uniform><value>" + std::to_string(emission) + "</value></uniform></constant></base_emission></diffuse></material>\n"
		"<mesh><uid>20</uid><name>Cube</name><normal_smoothing>false</normal_smoothing><embedded_2>\n";
	// Eight corners of [-1, 1]^3; each face wound to face inwards.
	const char* corners[8] = { "-1 -1 -1", "1 -1 -1", "1 1 -1", "-1 1 -1", "-1 -1 1", "1 -1 1", "1 1 1", "-1 1 1" };
	for(const char* c : corners)
		s += std::string("<v p=\"") + c + "\"/>\n";
	s += "<uvs uv0=\"0 0\"/>\n";
	const char* faces[6] = { "0 1 2 3", "4 7 6 5", "0 4 5 1", "1 5 6 2", "2 6 7 3", "3 7 4 0" };
	for(const char* f : faces)
		s += std::string("<q v=\"") + f + "\" m=\"0\"/>\n";
	s += "<used_material_name>default</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>30</uid><name>Cube</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>10</uid></materials></model2>\n"
		"</scene>\n";
	return s;
}

class ConsoleRender : public ConsoleProgram
{
protected:
	// The program's settings: GPU programs cached in the cache the tests share under the build
	// tree, and the given elements.
	void writeSettingsWithProgramCache(const std::string& elements = "")
	{
		const std::string cache = VELTRA_TEST_PROGRAM_CACHE_DIR;
		FileUtils::createDirsForPath(cache + "/");
		const std::string path = tmp.file("config/Veltra Renderer/settings.xml");
		FileUtils::createDirsForPath(path);
		writeFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<settings>\n"
			"  <use_custom_cache_directory_path>true</use_custom_cache_directory_path>\n"
			"  <cache_directory_path>" + cache + "</cache_directory_path>\n" + elements + "</settings>\n");
	}

	// Runs the console as a master with args while the fake node talks to it on port; a node that
	// fails ends the master, which would otherwise wait for samples for ever.
	RunResult runMasterWith(FakeSlave& node, int32_t port, const std::vector<std::string>& args)
	{
		std::unique_ptr<ChildProcess> master = start(args);
		const pid_t master_pid = master->process_handle;
		std::future<void> conversation = std::async(std::launch::async, [&]() {
			node.run(port);
			if(node.failed)
				kill(master_pid, SIGKILL);
		});
		RunResult r;
		master->readAllRemainingOutput(r.out, r.err);
		r.status = master->waitForExitCode();
		conversation.get();
		return r;
	}
};

// The networking library for the length of a test.
struct NetworkingScope
{
	NetworkingScope() { Networking::createInstance(); }
	~NetworkingScope() { Networking::destroyInstance(); }
};

// A loopback port that nothing listens on at the moment of asking. Needs a NetworkingScope.
int32_t freeLoopbackPort()
{
	MySocketRef free_port = new MySocket();
	free_port->bindAndListen(0, "127.0.0.1");
	const int32_t port = free_port->getLocalPort();
	free_port->ungracefulShutdown();
	return port;
}

} // namespace

TEST_F(ConsoleRender, CornellBoxToPngAndVli)
{
	const std::string png = tmp.file("out/box.png"), vli = tmp.file("out/box.vli");
	const RunResult r = run({ cornell_box, "-o", png, "-vlio", vli, "--settings", smallSettings(48, 16) });
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Saving VLI to '" + vli + "'...\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Saving PNG to '" + png + "'...\n"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Saved Veltra image (.vli) to '" + vli + "'."), std::string::npos) << r.out;

	const Vli image(vli);
	EXPECT_EQ(image.info.width, 48u);
	// The render threads stop at the halt count, not at the console's next poll. A thread's
	// samples count once their splats reach the buffer, and each thread holds at most a splat
	// buffer's worth and a batch unflushed: the flush that reaches the halt and the other
	// thread's last one add at most that much each beyond it (a thread the system holds back
	// near the halt flushes its whole share then).
	const double unflushed = (double)SplatBuffer::CAPACITY + (double)RenderThread::BATCH_SIZE;
	EXPECT_GE(image.info.num_samples, 16.0 * 48 * 48);
	EXPECT_LE(image.info.num_samples, 16.0 * 48 * 48 + 2 * unflushed);
	EXPECT_TRUE(image.allFinite());
	double left[3], right[3];
	image.meanRGB(0.05, 0.15, 0.3, 0.7, left);
	image.meanRGB(0.85, 0.95, 0.3, 0.7, right);
	EXPECT_GT(left[0], 2 * left[1]) << "left wall " << left[0] << " " << left[1];
	EXPECT_GT(right[1], 2 * right[0]) << "right wall " << right[0] << " " << right[1];

	const std::string png_samples = pngText(png, "num_samples");
	ASSERT_FALSE(png_samples.empty());
	EXPECT_GE(std::stod(png_samples), 16.0 * 48 * 48);
}

// Resuming adds samples and render time, and the result matches a fresh render of the total.
TEST_F(ConsoleRender, ResumeAddsUp)
{
	const std::string first = tmp.file("first.vli"), fresh = tmp.file("fresh.vli");
	ASSERT_EQ(run({ cornell_box, "-vlio", first, "--settings", smallSettings(64, 16), "-t", "1" }).status, 0);
	const RunResult resumed = run({ cornell_box, "-r", first, "-vlio", tmp.file("resumed.vli"), "--settings", smallSettings(64, 32), "-t", "1" });
	ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
	ASSERT_EQ(run({ cornell_box, "-vlio", fresh, "--settings", smallSettings(64, 32), "-t", "1" }).status, 0);

	const Vli a(first), b(tmp.file("resumed.vli")), c(fresh);
	EXPECT_GE(b.info.num_samples, 32.0 * 64 * 64);
	EXPECT_GT(b.info.num_samples, a.info.num_samples);
	EXPECT_GT(b.info.render_time, a.info.render_time);
	double rb[3], rc[3];
	b.meanRGB(0, 1, 0, 1, rb);
	c.meanRGB(0, 1, 0, 1, rc);
	// Within noise.
	for(int k = 0; k < 3; ++k)
		EXPECT_NEAR(rb[k], rc[k], 0.15 * rc[k]) << k;
}

// A closed box whose walls all emit and reflect alike is uniform; twice the emission, twice
// the mean.
TEST_F(ConsoleRender, FurnaceIsUniformAndLinear)
{
	double means[2];
	for(int i = 0; i < 2; ++i)
	{
		const std::string scene = tmp.file("furnace" + std::to_string(i) + ".vls");
		writeFile(scene, furnaceScene(i == 0 ? 1.0 : 2.0));
		const std::string vli = tmp.file("furnace" + std::to_string(i) + ".vli");
		const RunResult r = run({ scene, "-vlio", vli, "-haltspp", "32", "-t", "1" });
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		const Vli image(vli);
		ASSERT_TRUE(image.allFinite());
		EXPECT_EQ(image.info.num_samples, 32.0 * 16 * 16); // one thread stops at the halt count exactly
		double whole[3];
		image.meanRGB(0, 1, 0, 1, whole);
		means[i] = whole[1];
		ASSERT_GT(means[i], 0);
		// Quarters of the image agree with the whole.
		for(int q = 0; q < 4; ++q)
		{
			double part[3];
			image.meanRGB(0.5 * (q % 2), 0.5 * (q % 2) + 0.5, 0.5 * (q / 2), 0.5 * (q / 2) + 0.5, part);
			EXPECT_NEAR(part[1], whole[1], 0.05 * whole[1]) << "quarter " << q;
		}
	}
	// One thread and the default seed take the same paths in both renders, and the saved
	// buffers hold exactly the samples they count (the threads end before the final save):
	// doubling the emission doubles every contribution, so only rounding is left.
	EXPECT_NEAR(means[1] / means[0], 2.0, 1e-5);
}

// Scenes with shader code render with the program started from any folder: it reads the
// shader standard library from the data folder beside it. In the furnace cube a shader albedo
// of 0.75 gives twice the radiance of the constant 0.5 (Le / (1 - albedo)), spread evenly.
TEST_F(ConsoleRender, ShaderAlbedoRendersFromAnyFolder)
{
	const std::string folder = tmp.file("elsewhere");
	FileUtils::createDir(folder);
	const std::string shader_albedo = "<shader><shader><![CDATA[def eval(vec3 pos) vec3 : vec3(0.75)]]></shader></shader>";
	const std::string albedos[2] = { grey_albedo, shader_albedo };
	double means[2];
	for(int i = 0; i < 2; ++i)
	{
		const std::string scene = FileUtils::join(folder, "furnace" + std::to_string(i) + ".vls");
		writeFile(scene, furnaceScene(1.0, albedos[i]));
		const std::string vli = FileUtils::join(folder, "furnace" + std::to_string(i) + ".vli");
		const RunResult r = runIn(folder, { "furnace" + std::to_string(i) + ".vls", "-vlio", vli, "-haltspp", "64", "-t", "1" });
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		const Vli image(vli);
		ASSERT_TRUE(image.allFinite());
		double whole[3];
		image.meanRGB(0, 1, 0, 1, whole);
		means[i] = whole[1];
		for(int q = 0; q < 4; ++q)
		{
			double part[3];
			image.meanRGB(0.5 * (q % 2), 0.5 * (q % 2) + 0.5, 0.5 * (q / 2), 0.5 * (q / 2) + 0.5, part);
			EXPECT_NEAR(part[1], whole[1], 0.08 * whole[1]) << "albedo " << i << " quarter " << q;
		}
	}
	EXPECT_NEAR(means[1] / means[0], 2.0, 0.08);
}

// A render stopped by its halt time while two threads render on saves a buffer that holds
// every sample it counts. Inside the closed cube every camera ray hits a wall, so each sample
// adds the same alpha in expectation (1, less the splat filter's share beyond the buffer edge):
// alpha per counted sample is that of a render stopped at its halt count on one thread, within
// the quasi-random samples' few samples' worth (a thread's held-back splats are hundreds).
TEST_F(ConsoleRender, SavedBufferHoldsTheSamplesItCounts)
{
	const std::string scene = tmp.file("furnace.vls");
	writeFile(scene, furnaceScene(1.0));
	double alpha_per_sample[2], samples = 0;
	for(int i = 0; i < 2; ++i)
	{
		const std::string vli = tmp.file("alpha" + std::to_string(i) + ".vli");
		// The depth channel adds a splat to every sample, so that a thread's held-back splats are
		// not just whole batches.
		const std::string settings = "<render_foreground_alpha>true</render_foreground_alpha><depth_channel>true</depth_channel>";
		const RunResult r = i == 0 ? run({ scene, "-vlio", vli, "--settings", settings, "-haltspp", "64", "-t", "1" })
			: run({ scene, "-vlio", vli, "--settings", settings, "-halt", "0.3", "-t", "2" });
		ASSERT_EQ(r.status, 0) << r.out << r.err;
		const Vli image(vli);
		ASSERT_GE(image.channels.alpha.offset, 0);
		ASSERT_GT(image.info.num_samples, 0);
		alpha_per_sample[i] = image.alphaSum() / image.info.num_samples;
		samples = image.info.num_samples;
	}
	EXPECT_GT(alpha_per_sample[0], 0.9);
	EXPECT_NEAR(alpha_per_sample[1], alpha_per_sample[0], 40 / samples) << samples;
}

// Halts from the queue item and the command line: the command line wins, and both can be met
// in one pass. (A command-line halt of 0 or below is refused: it could never be reached.)
TEST_F(ConsoleRender, Halts)
{
	struct Case { std::string item; std::vector<std::string> args; std::vector<std::string> expected; };
	const Case cases[] = {
		{ "<halt_spp>100000</halt_spp>", { "-haltspp", "2" }, { "Halt SPP reached, stopping..." } },
		{ "<halt_spp>2</halt_spp>", { "-haltspp", "1e9", "-halt", "0.5" }, { "Halt time reached, stopping..." } },
		// The item's halt replaces the scene's: its time is not cut short by the scene's samples.
		{ "<halt_time>1</halt_time>", { "--settings", "<width>16</width><height>16</height><halt_samples_per_pixel>1</halt_samples_per_pixel>" },
			{ "Halt time reached, stopping..." } },
	};
	for(const Case& c : cases)
	{
		const std::string queue = tmp.file("q.vlq");
		writeFile(queue, "<render_queue><item><scene_path>" + cornell_box + "</scene_path>" + c.item + "</item></render_queue>");
		std::vector<std::string> args = { queue, "--settings", "<width>16</width><height>16</height><halt_samples_per_pixel>0</halt_samples_per_pixel>" };
		args.insert(args.end(), c.args.begin(), c.args.end());
		const RunResult r = run(args);
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		for(const std::string& e : c.expected)
			EXPECT_NE(r.out.find(e), std::string::npos) << c.item << ": " << r.out;
	}
}

TEST_F(ConsoleRender, FailuresSetTheStatus)
{
	// A failing first item and a rendered second: the second's images, status 1.
	const std::string queue = tmp.file("q.vlq");
	writeFile(queue, "<render_queue><item><scene_path>missing.vls</scene_path></item>"
		"<item><scene_path>" + cornell_box + "</scene_path><output_path>" + tmp.file("out/item_%frame") + "</output_path></item></render_queue>");
	const RunResult q = run({ queue, "--settings", smallSettings(16, 2) });
	EXPECT_EQ(q.status, 1);
	EXPECT_NE(q.err.find("Error while loading scene: "), std::string::npos) << q.err;
	EXPECT_TRUE(FileUtils::fileExists(tmp.file("out/item_00001.png"))) << q.out << q.err;

	// An output that cannot be written: the failure on standard error, status 1 (a folder in
	// the way of the output is refused before rendering; one in the way of its temporary file
	// fails the save).
	FileUtils::createDir(tmp.file("a_directory.png"));
	const RunResult u = run({ cornell_box, "-o", tmp.file("a_directory.png"), "--settings", smallSettings(16, 2) });
	EXPECT_EQ(u.status, 1);
	EXPECT_NE(u.err.find("is a folder"), std::string::npos) << u.out << u.err;
	FileUtils::createDir(tmp.file("blocked.png_temp"));
	const RunResult b = run({ cornell_box, "-o", tmp.file("blocked.png"), "--settings", smallSettings(16, 2) });
	EXPECT_EQ(b.status, 1);
	EXPECT_NE(b.err.find("Failed to save PNG"), std::string::npos) << b.out << b.err;
}

// A packed scene renders on another machine as it did where it was made: the furnace cube with
// Phong metal walls, one half naming a complex-IOR table beside the scene and the other one of
// the program's nkdata/, packed, unpacked into a fresh folder (the scene's own removed) and
// rendered with one thread and the default seed, gives the same picture. A table the packer
// cannot find fails the pack, naming it.
TEST_F(ConsoleRender, PackedMetalsRenderTheSameUnpacked)
{
	const std::string wall = std::string("<material><uid>10</uid><name>Wall</name><diffuse><albedo>") + grey_albedo + "</albedo>"
		"<base_emission><constant><uniform><value>1.000000</value></uniform></constant></base_emission></diffuse></material>\n";
	const auto metal = [](int uid, const std::string& nk) {
		return "<material><uid>" + std::to_string(uid) + "</uid><name>Metal" + std::to_string(uid) + "</name><phong><roughness><constant>0.3</constant></roughness><nk_data>" + nk + "</nk_data>"
			"<base_emission><constant><uniform><value>1</value></uniform></constant></base_emission></phong></material>\n";
	};
	std::string scene = furnaceScene(1.0);
	ASSERT_NE(scene.find(wall), std::string::npos);
	scene = StringUtils::replaceAll(scene, wall, metal(10, "my_cu.nk") + metal(11, "nkdata/Au.nk"));
	for(const char* face : { "2 6 7 3", "3 7 4 0", "0 4 5 1" })
		scene = StringUtils::replaceAll(scene, std::string("<q v=\"") + face + "\" m=\"0\"/>", std::string("<q v=\"") + face + "\" m=\"1\"/>");
	scene = StringUtils::replaceAll(scene, "<used_material_name>default</used_material_name>", "<used_material_name>a</used_material_name><used_material_name>b</used_material_name>");
	scene = StringUtils::replaceAll(scene, "<materials><uid>10</uid></materials>", "<materials><uid>10</uid><uid>11</uid></materials>");
	scene = StringUtils::replaceAll(scene, "<max_depth>10000</max_depth>", "<max_depth>8</max_depth>");
	const std::string folder = tmp.file("made_here");
	FileUtils::createDir(folder);
	writeFile(folder + "/metals.vls", scene);
	writeFile(folder + "/my_cu.nk", readFile(FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/nkdata/Cu.nk"));

	const auto meanOf = [&](const std::string& scene_path, const std::string& name) {
		const std::string vli = tmp.file(name + ".vli");
		const RunResult r = run({ scene_path, "-vlio", vli, "-haltspp", "4", "-t", "1" });
		EXPECT_EQ(r.status, 0) << r.out << r.err;
		std::vector<double> rgb(3, 0.0);
		if(r.status == 0)
			Vli(vli).meanRGB(0, 1, 0, 1, rgb.data());
		return rgb;
	};
	const std::vector<double> original = meanOf(folder + "/metals.vls", "original");
	ASSERT_GT(original[0], 0.0);

	const RunResult p = run({ "--pack", folder + "/metals.vls", tmp.file("metals.pvls") });
	ASSERT_EQ(p.status, 0) << p.out << p.err;
	FileUtils::deleteDirectoryRecursive(folder);
	const RunResult u = run({ "--unpack", tmp.file("metals.pvls"), tmp.file("elsewhere") });
	ASSERT_EQ(u.status, 0) << u.out << u.err;
	const std::string unpacked = readFile(tmp.file("elsewhere/metals.vls"));
	EXPECT_EQ(unpacked.find(tmp.path()), std::string::npos) << unpacked;
	EXPECT_EQ(unpacked.find("nkdata/"), std::string::npos) << unpacked;
	EXPECT_EQ(readFile(tmp.file("elsewhere/files/Au.nk")), readFile(FileUtils::getDirectory(PlatformUtils::getExecutablePath()) + "/nkdata/Au.nk"));
	const std::vector<double> moved = meanOf(tmp.file("elsewhere/metals.vls"), "moved");
	for(int c = 0; c < 3; ++c)
		EXPECT_NEAR(moved[c], original[c], 1e-6 * original[c]) << c;

	writeFile(tmp.file("lost.vls"), StringUtils::replaceAll(scene, "my_cu.nk", "nkdata/lost.nk"));
	const RunResult lost = run({ "--pack", tmp.file("lost.vls"), tmp.file("lost.pvls") });
	EXPECT_NE(lost.status, 0);
	EXPECT_NE((lost.out + lost.err).find("The complex-IOR file 'nkdata/lost.nk' of material 'Metal10'"), std::string::npos) << lost.out << lost.err;
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("lost.pvls")));
}

static constexpr double SPP = 256;

// A copy of the box with GPU rendering on: the world, the GPU scene and every program are built
// on the machine's OpenCL device, the render threads set up the GPU path tracer and render the
// picture, which agrees in block means with a CPU render of the same scene (red left wall,
// green right one). A second run takes every program from the program cache (shared by the
// tests under the build tree). Without an OpenCL platform the scene build says OpenCL could not
// be initialised.
TEST_F(ConsoleRender, GPUBoxMatchesTheCPURender)
{
	const std::string gpu_box = tmp.file("gpu_box.vls");
	writeGPUBox(gpu_box);
	if(HasFatalFailure())
		return;
	writeSettingsWithProgramCache();
	const std::string png = tmp.file("gpu.png"), vli = tmp.file("gpu.vli");
	const std::vector<std::string> args = { gpu_box, "-o", png, "-vlio", vli, "--settings", smallSettings(128, SPP) };

	const RunResult first = run(args);
	const std::string all = first.out + first.err;
	EXPECT_NE(all.find("Building OpenCL scene data."), std::string::npos) << all;
	if(all.find("OpenCL could not be initialised.") != std::string::npos)
		GTEST_SKIP() << "no OpenCL on this machine";
	ASSERT_EQ(first.status, 0) << all;

	// The run's program lines before its render threads start: the main program and at least one
	// material kernel type. (A high-quality BVH that is ready before the halt builds its program
	// again later, or not, by how fast the render goes.)
	const auto builtLines = [](const std::string& out) {
		std::vector<std::string> lines;
		for(const std::string& line : StringUtils::split(out, '\n'))
		{
			if(line.rfind("Starting render threads", 0) == 0)
				break;
			if(line.rfind("OpenCL code for ", 0) == 0)
				lines.push_back(line);
		}
		return lines;
	};
	const std::vector<std::string> first_lines = builtLines(first.out);
	ASSERT_GE(first_lines.size(), 2u) << first.out;
	EXPECT_EQ(first_lines[0].rfind("OpenCL code for main program on ", 0), 0u) << first_lines[0];
	EXPECT_EQ(first_lines[1].rfind("OpenCL code for '", 0), 0u) << first_lines[1];
	EXPECT_LT(first.out.find("\nOpenCL code built: (elapsed: "), first.out.find("\nStarting render threads")) << first.out;
	EXPECT_EQ(all.find("GPU path tracing initialisation failed"), std::string::npos) << all;
	EXPECT_EQ(all.find("Exception while advancing OpenCL PT"), std::string::npos) << all;
	EXPECT_TRUE(FileUtils::fileExists(png));

	// A CPU render of the same box with the path tracer. (The box's own settings choose the
	// Metropolis renderer, whose level over whole regions moves by up to about 1 % from render
	// to render at these counts: beyond what the tile spread allows for.)
	const std::string cpu_vli = tmp.file("cpu.vli");
	ASSERT_EQ(run({ cornell_box, "-vlio", cpu_vli, "-seed", "1", "--settings", smallSettings(128, SPP) + PATH_TRACER }).status, 0);
	const Vli gpu(vli), cpu(cpu_vli);
	ASSERT_TRUE(gpu.allFinite());
	EXPECT_GE(gpu.info.num_samples, SPP * 128.0 * 128.0);
	EXPECT_LT(worstBlockDisagreement(gpu, cpu), 1.0);
	// The check tells a left wall 10 % brighter.
	EXPECT_GT(worstBlockDisagreement(gpu, cpu, 1.1), 1.0);

	double left[3], right[3];
	gpu.meanRGB(0.12, 0.2, 0.3, 0.6, left);
	gpu.meanRGB(0.8, 0.88, 0.3, 0.6, right);
	EXPECT_GT(left[0], 2 * left[1]);
	EXPECT_GT(right[1], 2 * right[0]);

	const RunResult second = run({ gpu_box, "--settings", smallSettings(16, 2) });
	EXPECT_EQ(second.status, 0);
	const std::vector<std::string> second_lines = builtLines(second.out);
	EXPECT_EQ(second_lines.size(), first_lines.size()) << second.out;
	for(const std::string& line : second_lines)
		EXPECT_NE(line.find(" built. (from cache, elapsed: "), std::string::npos) << line;

	// The device listed twice in the settings: both listings render on it, its programs built
	// (here taken from the cache) once.
	// A CPU device with cores enough renders each listing on two threads.
	std::string device_name;
	uint32_t tracers = 1;
	const std::string twice = firstOpenCLDeviceSelection(2, device_name, false, nullptr, &tracers);
	ASSERT_FALSE(twice.empty());
	const std::string two_listings_threads = "Starting render threads... (num threads: " + std::to_string(2 * tracers) + ")";
	writeSettingsWithProgramCache(twice + "\n");
	const std::string shared_vli = tmp.file("shared.vli");
	const RunResult shared = run({ gpu_box, "-vlio", shared_vli, "--settings", smallSettings(16, 8) });
	EXPECT_EQ(shared.status, 0) << shared.out << shared.err;
	EXPECT_EQ(builtLines(shared.out).size(), first_lines.size()) << shared.out;
	EXPECT_NE(shared.out.find(two_listings_threads), std::string::npos) << shared.out;
	EXPECT_EQ(count(shared.out, "Starting render thread. (RNG seed: "), 2u * tracers) << shared.out;
	EXPECT_EQ((shared.out + shared.err).find("Exception while advancing OpenCL PT"), std::string::npos) << shared.out << shared.err;
	EXPECT_GE(Vli(shared_vli).info.num_samples, 8.0 * 16 * 16);

	// Two devices: PoCL offers its CPU device twice when POCL_DEVICES asks, and the settings
	// select both (the same name, ids 0 and 1). Each gets its programs and its render threads, and
	// the picture they render together agrees with the CPU's.
	std::string vendor;
	const std::string two = firstOpenCLDeviceSelection(2, device_name, /*numbered=*/true, &vendor);
	if(vendor == "The pocl project")
	{
		writeSettingsWithProgramCache(two + "\n");
		TestUtils::ScopedEnv two_devices("POCL_DEVICES", "pthread pthread");
		const std::string two_vli = tmp.file("two_devices.vli");
		const RunResult on_two = run({ gpu_box, "-vlio", two_vli, "--settings", smallSettings(128, SPP / 16) });
		EXPECT_EQ(on_two.status, 0) << on_two.out << on_two.err;
		// Two CPU devices share the cores: one render thread each.
		EXPECT_NE(on_two.out.find("Starting render threads... (num threads: 2)"), std::string::npos) << on_two.out;
		const std::string before_start = on_two.out.substr(0, on_two.out.find("Starting render threads"));
		EXPECT_EQ(count(before_start, "OpenCL code for main program on " + device_name + " built."), 2u) << on_two.out;
		EXPECT_EQ((on_two.out + on_two.err).find("Exception while advancing OpenCL PT"), std::string::npos) << on_two.out << on_two.err;
		const Vli together(two_vli);
		ASSERT_TRUE(together.allFinite());
		EXPECT_GE(together.info.num_samples, SPP / 16 * 128.0 * 128.0);
		EXPECT_LT(worstBlockDisagreement(together, cpu), 1.0);
	}

	// An ICD loader that finds no platform: OpenCL cannot be initialised.
	FileUtils::createDir(tmp.file("no_platforms"));
	TestUtils::ScopedEnv no_platforms("OCL_ICD_VENDORS", tmp.file("no_platforms").c_str());
	const RunResult without = run({ gpu_box, "--settings", smallSettings(16, 2) });
	EXPECT_EQ(without.status, 1);
	EXPECT_NE(without.err.find("OpenCL could not be initialised."), std::string::npos) << without.out << without.err;
}

// A grey floor to the horizon under the sum of the captured sun and sky and an environment map
// (weights sky_weight and 1), seen from 1 m up: the sky and map fill the upper half of the
// picture, the sun (behind the camera) and both light the floor.
std::string sunSkyAndMapScene(bool gpu, double sky_weight)
{
	return "<scene>\n<renderer_settings><metropolis>false</metropolis><bidirectional>false</bidirectional><max_depth>4</max_depth><gpu>" +
		std::string(gpu ? "true" : "false") + "</gpu></renderer_settings>\n"
		"<tonemapping><linear><scale>1e-7</scale></linear></tonemapping>\n"
		"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.03</lens_sensor_dist><focus_distance>4</focus_distance>"
		"<aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 -4 1</pos></keyframe><forwards>0 1 0</forwards><up>0 0 1</up></camera>\n"
		"<material><uid>101</uid><name>Sun and sky</name><sunsky><sundir>0.4 -0.6 0.7</sundir><model>captured-simulation</model></sunsky></material>\n"
		"<material><uid>102</uid><name>Map</name><diffuse><base_emission><constant><uniform><value>5e7</value></uniform></constant></base_emission>"
		"<emission><texture><path>" VELTRA_SOURCE_DIR "/examples/textures/checker.png</path><exponent>2.2</exponent>"
		"<tex_coord_generation><spherical/></tex_coord_generation></texture></emission></diffuse></material>\n"
		"<background_settings><background_material><material><name>Sum</name><sum>"
		"<mat><mat_uid>101</mat_uid><weight><constant>" + std::to_string(sky_weight) + "</constant></weight></mat>"
		"<mat><mat_uid>102</mat_uid><weight><constant>1</constant></weight></mat></sum></material></background_material></background_settings>\n"
		"<material><uid>1</uid><name>Floor</name><diffuse><albedo>" + grey_albedo + "</albedo></diffuse></material>\n"
		"<mesh><uid>20</uid><name>Floor</name><normal_smoothing>false</normal_smoothing><embedded_2>\n"
		"<v p=\"-50 -50 0\"/><v p=\"50 -50 0\"/><v p=\"50 50 0\"/><v p=\"-50 50 0\"/><uvs uv0=\"0 0\"/>\n"
		"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>floor</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>21</uid><name>Floor</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>\n"
		"</scene>\n";
}

// The GPU renders the sum of sun, sky and map as the CPU does: the pictures agree in block means
// within noise; the sky is a large part of the upper half, which a render without it would miss.
TEST_F(ConsoleRender, GPUSunSkyAndMapSumMatchesTheCPURender)
{
	writeSettingsWithProgramCache();
	const int size = 64, spp = 64;
	const auto render = [&](const std::string& name, bool gpu, double sky_weight) {
		const std::string scene = tmp.file(name + ".vls"), vli = tmp.file(name + ".vli");
		writeFile(scene, sunSkyAndMapScene(gpu, sky_weight));
		const RunResult r = run({ scene, "-vlio", vli, "-seed", "1", "--settings", smallSettings(size, spp) });
		return std::make_pair(r, vli);
	};
	const auto [gpu_run, gpu_vli] = render("gpu", true, 1.0);
	const std::string all = gpu_run.out + gpu_run.err;
	if(all.find("OpenCL could not be initialised.") != std::string::npos)
		GTEST_SKIP() << "no OpenCL on this machine";
	ASSERT_EQ(gpu_run.status, 0) << all;
	EXPECT_EQ(all.find("leaves out"), std::string::npos) << all;
	EXPECT_EQ(all.find("Exception while advancing OpenCL PT"), std::string::npos) << all;
	const auto [cpu_run, cpu_vli] = render("cpu", false, 1.0);
	ASSERT_EQ(cpu_run.status, 0) << cpu_run.out << cpu_run.err;
	const auto [map_run, map_vli] = render("map_only", false, 0.0);
	ASSERT_EQ(map_run.status, 0) << map_run.out << map_run.err;

	const Vli gpu(gpu_vli), cpu(cpu_vli), map_only(map_vli);
	ASSERT_TRUE(gpu.allFinite());
	EXPECT_GE(gpu.info.num_samples, spp * (double)size * size);
	EXPECT_LT(worstBlockDisagreement(gpu, cpu), 1.0);

	// The sky is over a sixth of the upper half's light: without it the GPU's picture would be
	// that much darker there.
	double with_sky[3], without_sky[3], on_gpu[3];
	cpu.meanRGB(0, 1, 0, 0.45, with_sky);
	map_only.meanRGB(0, 1, 0, 0.45, without_sky);
	gpu.meanRGB(0, 1, 0, 0.45, on_gpu);
	const double sum_with = with_sky[0] + with_sky[1] + with_sky[2], sum_without = without_sky[0] + without_sky[1] + without_sky[2];
	EXPECT_GT(sum_with, 1.2 * sum_without) << sum_with << " " << sum_without;
	EXPECT_NEAR(on_gpu[0] + on_gpu[1] + on_gpu[2], sum_with, 0.05 * sum_with);
}

// A scene with the GPU switch inserted into its renderer settings, or turned off.
std::string withGPU(const std::string& scene, bool gpu)
{
	const std::string tag = "<renderer_settings>";
	std::string s = scene;
	const size_t at = s.find(tag);
	if(at != std::string::npos)
		s.insert(at + tag.size(), std::string("<gpu>") + (gpu ? "true" : "false") + "</gpu>");
	return s;
}

// The guide's IES panel (its ball taken out: the GPU traces meshes only) lights the floor on the
// GPU as on the CPU: the profile shapes the light and, in lumens, sets its power.
TEST_F(ConsoleRender, GPUIESLightMatchesTheCPURender)
{
	writeSettingsWithProgramCache();
	std::string scene = readFile(VELTRA_SOURCE_DIR "/docs/examples/ies_light.vls");
	const size_t sphere = scene.find("<sphere>"), sphere_end = scene.find("</sphere>");
	ASSERT_NE(sphere, std::string::npos);
	scene.erase(sphere, sphere_end + 9 - sphere);
	ASSERT_NE(scene.find("<path>spot.ies</path>"), std::string::npos);
	scene = StringUtils::replaceAll(scene, "<path>spot.ies</path>", "<path>" VELTRA_SOURCE_DIR "/docs/examples/spot.ies</path>");
	const int size = 64, spp = 64;
	std::string vli[2];
	for(int gpu = 0; gpu < 2; ++gpu)
	{
		const std::string path = tmp.file(gpu ? "ies_gpu.vls" : "ies_cpu.vls");
		vli[gpu] = tmp.file(gpu ? "ies_gpu.vli" : "ies_cpu.vli");
		writeFile(path, withGPU(scene, gpu == 1));
		const RunResult r = run({ path, "-vlio", vli[gpu], "-seed", "1", "--settings", smallSettings(size, spp) });
		const std::string all = r.out + r.err;
		if(gpu && all.find("OpenCL could not be initialised.") != std::string::npos)
			GTEST_SKIP() << "no OpenCL on this machine";
		ASSERT_EQ(r.status, 0) << all;
		if(gpu)
		{
			EXPECT_EQ(all.find("Exception while advancing OpenCL PT"), std::string::npos) << all;
		}
	}
	const Vli cpu(vli[0]), gpu(vli[1]);
	ASSERT_TRUE(gpu.allFinite());
	EXPECT_GE(gpu.info.num_samples, spp * (double)size * size);
	double on_cpu[3], on_gpu[3];
	cpu.meanRGB(0, 1, 0, 1, on_cpu);
	gpu.meanRGB(0, 1, 0, 1, on_gpu);
	const double cpu_sum = on_cpu[0] + on_cpu[1] + on_cpu[2];
	ASSERT_GT(cpu_sum, 0.0);
	EXPECT_NEAR(on_gpu[0] + on_gpu[1] + on_gpu[2], cpu_sum, 0.05 * cpu_sum);
	EXPECT_LT(worstBlockDisagreement(gpu, cpu), 1.0);
}

// A floor texture mapped spherically takes the mesh's (u, v) as the angles (phi, theta): on the
// GPU as on the CPU, with no rotation and turned about z. A rotation about another axis the GPU
// cannot map: it says so, naming the material, and renders. The image has four large quarters
// (light and dark in s, red and green in t) and the floor's v runs from 0 to 1 over the picture,
// so that mapping by the plain (u, v) moves whole blocks' means. A texture of the mesh's second
// (u, v) set (the first turned a quarter) maps as on the CPU; one of its third set the GPU reads
// by the first and says so.
TEST_F(ConsoleRender, GPUSphericalTextureMappingMatchesTheCPURender)
{
	writeSettingsWithProgramCache();
	const std::string quarters = tmp.file("quarters.png");
	{
		const uint32_t n = 32;
		std::vector<uint8_t> pixels(n * n * 3);
		for(uint32_t y = 0; y < n; ++y)
			for(uint32_t x = 0; x < n; ++x)
			{
				// No texel darker than 80: the GPU's gamma polynomial strays by a few percent
				// from the exact power below about 50.
				const uint8_t level = x < n / 2 ? 230 : 120;
				uint8_t* p = &pixels[(y * n + x) * 3];
				p[0] = y < n / 2 ? level : 80;
				p[1] = y < n / 2 ? 80 : level;
				p[2] = 80;
			}
		PNGCodec::writePixels(pixels.data(), n, n, 3, quarters);
	}
	const auto scene = [&](bool gpu, const std::string& texture_extra) {
		return "<scene>\n<renderer_settings><metropolis>false</metropolis><bidirectional>false</bidirectional><max_depth>4</max_depth><gpu>" +
			std::string(gpu ? "true" : "false") + "</gpu></renderer_settings>\n"
			"<tonemapping><linear><scale>1</scale></linear></tonemapping>\n"
			"<camera><sensor_width>0.036</sensor_width><lens_sensor_dist>0.03</lens_sensor_dist><focus_distance>2</focus_distance>"
			"<aperture_radius>0.0001</aperture_radius><keyframe><time>0</time><pos>0 0 2</pos></keyframe><forwards>0 0 -1</forwards><up>0 1 0</up></camera>\n"
			"<material><uid>1</uid><name>Checker floor</name><diffuse><albedo><texture><path>" + quarters + "</path>"
			"<exponent>2.2</exponent>" + texture_extra + "</texture></albedo></diffuse></material>\n"
			"<material><uid>2</uid><name>Light</name><diffuse><albedo>" + grey_albedo + "</albedo><base_emission><constant><uniform><value>1</value></uniform>"
			"</constant></base_emission></diffuse></material>\n"
			"<mesh><uid>20</uid><name>Floor</name><normal_smoothing>false</normal_smoothing><embedded_2>\n"
			"<v p=\"-1.3 -1.3 0\"/><v p=\"1.3 -1.3 0\"/><v p=\"1.3 1.3 0\"/><v p=\"-1.3 1.3 0\"/>\n"
			"<uvs uv0=\"0 0\" uv1=\"0 1\" uv2=\"0 0\"/><uvs uv0=\"6.2831853 0\" uv1=\"0 0\" uv2=\"1 0\"/>"
			"<uvs uv0=\"6.2831853 1\" uv1=\"1 0\" uv2=\"1 1\"/><uvs uv0=\"0 1\" uv1=\"1 1\" uv2=\"0 1\"/>\n"
			"<q v=\"0 1 2 3\" uv=\"0 1 2 3\" m=\"0\"/><used_material_name>floor</used_material_name></embedded_2></mesh>\n"
			"<model2><uid>21</uid><name>Floor</name><geometry_uid>20</geometry_uid><pos>0 0 0</pos><materials><uid>1</uid></materials></model2>\n"
			"<mesh><uid>30</uid><name>Light</name><normal_smoothing>false</normal_smoothing><embedded_2>\n"
			"<v p=\"-3 -3 0\"/><v p=\"-3 3 0\"/><v p=\"3 3 0\"/><v p=\"3 -3 0\"/>\n"
			"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>light</used_material_name></embedded_2></mesh>\n"
			"<model2><uid>31</uid><name>Light</name><geometry_uid>30</geometry_uid><pos>0 0 3</pos><materials><uid>2</uid></materials></model2>\n"
			"</scene>\n";
	};
	const auto spherical = [](const std::string& rotation) {
		return "<tex_coord_generation><spherical>" + rotation + "</spherical></tex_coord_generation>";
	};
	const std::string about_z = "<rotation><axis_rotation><axis>0 0 1</axis><angle>1.3</angle></axis_rotation></rotation>";
	const std::string about_x = "<rotation><axis_rotation><axis>1 0 0</axis><angle>0.5</angle></axis_rotation></rotation>";
	const std::string unmapped_spherical = "WARNING: GPU rendering maps the spherical texture of material 'Checker floor' by the mesh's plain (u, v)";
	const std::string unmapped_set = "WARNING: GPU rendering maps the texture of material 'Checker floor' by the mesh's first (u, v) set";
	const int size = 64, spp = 32;
	struct Case { const char* name; std::string texture_extra; const std::string* warning; };
	const Case cases[] = { { "plain", spherical(""), nullptr }, { "about_z", spherical(about_z), nullptr },
		{ "about_x", spherical(about_x), &unmapped_spherical }, { "second_uv_set", "<uv_set_index>1</uv_set_index>", nullptr },
		{ "third_uv_set", "<uv_set_index>2</uv_set_index>", &unmapped_set } };
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string vli[2];
		RunResult runs[2];
		for(int gpu = 0; gpu < 2; ++gpu)
		{
			const std::string path = tmp.file(std::string(c.name) + (gpu ? "_gpu.vls" : "_cpu.vls"));
			vli[gpu] = tmp.file(std::string(c.name) + (gpu ? "_gpu.vli" : "_cpu.vli"));
			writeFile(path, scene(gpu == 1, c.texture_extra));
			runs[gpu] = run({ path, "-vlio", vli[gpu], "-seed", "1", "--settings", smallSettings(size, spp) });
			if(gpu && (runs[gpu].out + runs[gpu].err).find("OpenCL could not be initialised.") != std::string::npos)
				GTEST_SKIP() << "no OpenCL on this machine";
			ASSERT_EQ(runs[gpu].status, 0) << runs[gpu].out << runs[gpu].err;
		}
		const std::string all = runs[1].out + runs[1].err;
		for(const std::string* warning : { &unmapped_spherical, &unmapped_set })
		{
			EXPECT_EQ(count(all, *warning), warning == c.warning ? 1u : 0u) << all;
			EXPECT_EQ((runs[0].out + runs[0].err).find(*warning), std::string::npos);
		}
		if(c.warning)
			continue;
		const Vli cpu(vli[0]), gpu(vli[1]);
		ASSERT_TRUE(gpu.allFinite());
		EXPECT_LT(worstBlockDisagreement(gpu, cpu), 1.0);
	}
}

// A shader calling the CPU's cellular noise on the GPU is refused with the line that names the
// function and the material, as for the other CPU-only functions, and the device whose program
// failed to build is not reported as missing. A call with constant arguments, which folds to a
// constant before the GPU code is written, renders.
TEST_F(ConsoleRender, GPURefusesCPUOnlyCellularNoise)
{
	writeSettingsWithProgramCache();
	struct Case { const char* name; const char* shader; bool refused; };
	const Case cases[] = {
		{ "voronoi", "def eval(vec3 pos) vec3 : let c = voronoi(vec2(x(pos) * 2.0, y(pos) * 2.0), 1.0) in "
			"vec3(mod(floor(x(c) * 7.0), 5.0) * 0.2, 0.3, 0.3)", true },
		{ "voronoi3d", "def eval(vec3 pos) vec3 : let c = voronoi3d(pos * 2.0, 1.0) in vec3(mod(floor(x(c) * 7.0), 5.0) * 0.2, 0.3, 0.3)", true },
		{ "voronoi", "def eval(vec3 pos) vec3 : let c = voronoi(vec2(0.25, 0.75), 1.0) in vec3(0.3 + 0.1 * x(c), 0.3, 0.3)", false },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.name) + (c.refused ? "" : " of constants"));
		std::string scene = furnaceScene(1.0, std::string("<shader><shader><![CDATA[") + c.shader + "]]></shader></shader>");
		scene = withGPU(scene, true);
		const std::string path = tmp.file(std::string(c.name) + (c.refused ? "" : "_constant") + ".vls");
		writeFile(path, scene);
		const RunResult r = run({ path, "--settings", smallSettings(16, 1) });
		const std::string all = r.out + r.err;
		if(all.find("OpenCL could not be initialised.") != std::string::npos)
			GTEST_SKIP() << "no OpenCL on this machine";
		EXPECT_EQ(all.find("no devices selected"), std::string::npos) << all;
		const bool named = all.find(std::string("The GPU renderer has no ") + c.name + ": that is a function of the CPU renderer's shaders only") !=
			std::string::npos;
		EXPECT_EQ(named, c.refused) << all;
		if(!c.refused)
		{
			EXPECT_EQ(r.status, 0) << all;
			continue;
		}
		EXPECT_NE(r.status, 0) << all;
		EXPECT_NE(all.find("Wall"), std::string::npos) << all;
	}
}

// In the furnace cube a sheet that transmits all light diffusely (paper of albedo 1) is
// invisible: the GPU's picture with the sheet across the view has the empty furnace's mean in
// each quarter. Light that a path finds through such a sheet, which next-event estimation on
// its side cannot sample, counts whole (it used to be weighed as if light samples had found it
// too, darkening the sheet by a tenth or more).
TEST_F(ConsoleRender, GPUFurnaceHidesAWhiteDiffuseTransmitter)
{
	writeSettingsWithProgramCache();
	const std::string sheet = "<material><uid>11</uid><name>White paper</name><diffuse_transmitter><albedo><constant><uniform><value>1</value>"
		"</uniform></constant></albedo></diffuse_transmitter></material>\n"
		"<mesh><uid>40</uid><name>Sheet</name><normal_smoothing>false</normal_smoothing><embedded_2>\n"
		"<v p=\"-0.7 0 -0.7\"/><v p=\"0.7 0 -0.7\"/><v p=\"0.7 0 0.7\"/><v p=\"-0.7 0 0.7\"/><uvs uv0=\"0 0\"/>\n"
		"<q v=\"0 1 2 3\" m=\"0\"/><used_material_name>paper</used_material_name></embedded_2></mesh>\n"
		"<model2><uid>41</uid><name>Sheet</name><geometry_uid>40</geometry_uid><pos>0 0.4 0</pos><materials><uid>11</uid></materials></model2>\n";
	double means[2][4] = {};
	for(int with_sheet = 0; with_sheet < 2; ++with_sheet)
	{
		SCOPED_TRACE(with_sheet ? "with the sheet" : "empty");
		std::string scene = withGPU(furnaceScene(1.0), true);
		if(with_sheet)
			scene.insert(scene.rfind("</scene>"), sheet);
		const std::string path = tmp.file(with_sheet ? "sheet.vls" : "empty.vls"), vli = tmp.file(with_sheet ? "sheet.vli" : "empty.vli");
		writeFile(path, scene);
		const RunResult r = run({ path, "-vlio", vli, "--settings", smallSettings(16, 64) });
		const std::string all = r.out + r.err;
		if(all.find("OpenCL could not be initialised.") != std::string::npos)
			GTEST_SKIP() << "no OpenCL on this machine";
		ASSERT_EQ(r.status, 0) << all;
		const Vli image(vli);
		ASSERT_TRUE(image.allFinite());
		for(int q = 0; q < 4; ++q)
		{
			double part[3];
			image.meanRGB(0.5 * (q % 2), 0.5 * (q % 2) + 0.5, 0.5 * (q / 2), 0.5 * (q / 2) + 0.5, part);
			means[with_sheet][q] = part[1];
		}
	}
	for(int q = 0; q < 4; ++q)
	{
		ASSERT_GT(means[0][q], 0.0);
		EXPECT_NEAR(means[1][q], means[0][q], 0.03 * means[0][q]) << "quarter " << q;
	}
}

// A medium whose coefficient varies in space (here from a shader) the GPU cannot hold: the
// render is refused with one line naming the medium and the coefficient, where it used to
// render the volume as empty. The same medium with constant coefficients renders.
TEST_F(ConsoleRender, GPURefusesMediaThatVaryInSpace)
{
	writeSettingsWithProgramCache();
	const std::string varying = "<shader><shader><![CDATA[def eval(vec3 pos) vec3 : if z(pos) < 0.0 then vec3(4.0) else vec3(0.0)]]></shader>"
		"<wavelength_dependent>false</wavelength_dependent></shader>";
	const std::string constant = "<constant><uniform><value>4</value></uniform></constant>";
	struct Case { const char* name; std::string absorption, scattering; const char* refusal; };
	const Case cases[] = {
		{ "constant", constant, constant, nullptr },
		{ "scattering", constant, varying, "has its scattering coefficient varying" },
		{ "absorption", varying, constant, "has its absorption coefficient varying" },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string scene = withGPU(furnaceScene(1.0), true);
		std::string ball = "<medium><uid>50</uid><name>Patchy fog</name><precedence>20</precedence><basic><ior>1</ior><absorption_coefficient>" +
			c.absorption + "</absorption_coefficient><subsurface_scattering><scattering_coefficient>" + c.scattering +
			"</scattering_coefficient><phase_function><uniform/></phase_function></subsurface_scattering></basic></medium>\n"
			"<material><uid>51</uid><name>Fog boundary</name><specular><internal_medium_uid>50</internal_medium_uid></specular></material>\n"
			"<mesh><uid>52</uid><name>Fog box</name><normal_smoothing>false</normal_smoothing><embedded_2>\n";
		// [-0.3, 0.3]^3, its faces wound to face outwards.
		const char* corners[8] = { "-0.3 -0.3 -0.3", "0.3 -0.3 -0.3", "0.3 0.3 -0.3", "-0.3 0.3 -0.3", "-0.3 -0.3 0.3", "0.3 -0.3 0.3",
			"0.3 0.3 0.3", "-0.3 0.3 0.3" };
		for(const char* v : corners)
			ball += std::string("<v p=\"") + v + "\"/>\n";
		ball += "<uvs uv0=\"0 0\"/>\n";
		for(const char* f : { "3 2 1 0", "5 6 7 4", "1 5 4 0", "2 6 5 1", "3 7 6 2", "0 4 7 3" })
			ball += std::string("<q v=\"") + f + "\" m=\"0\"/>\n";
		ball += "<used_material_name>fog</used_material_name></embedded_2></mesh>\n"
			"<model2><uid>53</uid><name>Fog box</name><geometry_uid>52</geometry_uid><pos>0 0.6 0</pos><materials><uid>51</uid></materials></model2>\n";
		scene.insert(scene.rfind("</scene>"), ball);
		const std::string path = tmp.file(std::string(c.name) + "_medium.vls");
		writeFile(path, scene);
		const RunResult r = run({ path, "--settings", smallSettings(16, 2) });
		const std::string all = r.out + r.err;
		if(all.find("OpenCL could not be initialised.") != std::string::npos)
			GTEST_SKIP() << "no OpenCL on this machine";
		if(!c.refusal)
		{
			EXPECT_EQ(r.status, 0) << all;
			EXPECT_EQ(all.find("The GPU renderer has no media that vary in space"), std::string::npos) << all;
			continue;
		}
		EXPECT_NE(r.status, 0) << all;
		EXPECT_EQ(count(all, std::string("The GPU renderer has no media that vary in space: medium 'Patchy fog' ") + c.refusal), 1u) << all;
	}
}

TEST_F(ConsoleRender, StopSignals)
{
	const std::string vli = tmp.file("sig.vli");
	std::unique_ptr<ChildProcess> child = start({ cornell_box, "-vlio", vli, "-image_save_period", "0.2", "--settings", smallSettings(32, 1e9) });
	// Periodic saves show when samples exist.
	double periodic = 0;
	for(int i = 0; i < 3000 && periodic <= 0; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		try
		{
			if(FileUtils::fileExists(vli))
				periodic = Vli(vli).info.num_samples;
		}
		catch(...) {} // being replaced
	}
	ASSERT_GT(periodic, 0);
	kill(child->process_handle, SIGINT);
	RunResult r;
	child->readAllRemainingOutput(r.out, r.err);
	EXPECT_EQ(child->waitForExitCode(), 130) << r.out << r.err;
	EXPECT_GE(Vli(vli).info.num_samples, periodic);

	const std::string early = tmp.file("early.vli");
	std::unique_ptr<ChildProcess> loading = start({ cornell_box, "-vlio", early, "--settings", smallSettings(32, 1e9) });
	kill(loading->process_handle, SIGTERM);
	loading->readAllRemainingOutput(r.out, r.err);
	EXPECT_EQ(loading->waitForExitCode(), 143);
	EXPECT_FALSE(FileUtils::fileExists(early));
}

// Two queued items without output paths: the output options are dropped with a warning for each
// item, and the renderer's command line carries the item's seed, negative ones too.
TEST_F(ConsoleRender, SeveralItemsDropOutputOptions)
{
	const std::string queue = tmp.file("two.vlq");
	writeFile(queue, "<render_queue><item><scene_path>" + cornell_box + "</scene_path></item>"
		"<item><scene_path>" + cornell_box + "</scene_path><seed>5</seed></item></render_queue>");
	const RunResult r = run({ queue, "-o", tmp.file("a.png"), "-seed", "-3", "--settings", smallSettings(16, 1) });
	EXPECT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_EQ(count(r.out, "Warning: Removing argument \"-o\" because of multiple items being queued. Renderings will be saved in the "
		"default directory.\n"), 2u) << r.out;
	EXPECT_FALSE(FileUtils::fileExists(tmp.file("a.png")));
	const size_t first = r.out.find("Executing '"), second = r.out.find("Executing '", first + 1);
	ASSERT_NE(second, std::string::npos) << r.out;
	const std::string line1 = r.out.substr(first, r.out.find('\n', first) - first);
	const std::string line2 = r.out.substr(second, r.out.find('\n', second) - second);
	EXPECT_EQ(line1.find(" -o "), std::string::npos) << line1;
	EXPECT_NE(line1.find(" -seed -3"), std::string::npos) << line1;
	EXPECT_NE(line2.find(" -seed 5"), std::string::npos) << line2;
	// The images went to the default render directory ("im" + the time + the item's place, so
	// that two items finishing in the same second keep both pictures).
	size_t saved = 0;
	for(const std::string& name : FileUtils::listDirectory(tmp.file("config/Veltra Renderer/renders")))
		if(name.rfind("im", 0) == 0 && FileUtils::hasExtension(name, "png"))
			++saved;
	EXPECT_EQ(saved, 2u);
}


// A master with no render threads of its own ("-n m") saves a picture made of its nodes' frames
// alone. A test node takes the scene and its file, then sends one frame whose every float is
// 0.25, with 4 samples per image pixel: the master halts on them and saves that frame.
TEST_F(ConsoleRender, MasterSavesTheFrameOfItsNode)
{
	const std::string scene = VELTRA_SOURCE_DIR "/examples/glass_medium.vls";
	const std::string texture = VELTRA_SOURCE_DIR "/examples/textures/checker.png";
	const std::string settings = "<width>16</width><height>12</height>";
	// The frame's layout is that of a local render of the same scene, as a node's would be.
	const std::string probe = tmp.file("probe.vli");
	const RunResult p = run({ scene, "-haltspp", "1", "-t", "1", "-vlio", probe, "--settings", settings });
	ASSERT_EQ(p.status, 0) << p.out << p.err;
	const Vli layout(probe);
	const uint64_t image_pixels = (uint64_t)layout.info.width * layout.info.height;

	const NetworkingScope networking;
	const int32_t port = freeLoopbackPort();

	// Every float the same (a power of two, which the picture's filter keeps exact), near the
	// light a sample of the local render carries: the master judges a frame by a render of its own.
	double local_sum = 0;
	for(const float f : layout.channels.frontData)
		local_sum += f;
	const double like_local = local_sum / layout.info.num_samples * (4.0 * (double)image_pixels) / (double)layout.channels.numFloats();
	ASSERT_GT(like_local, 0.0);
	const float value = (float)std::exp2(std::round(std::log2(like_local)));
	FakeSlave node;
	node.connectBound_s = 60.0; // the master listens once its scene is loaded
	node.onScene = [&](FakeSlave& n) {
		// Every file the scene names; the node holds none.
		for(size_t at = n.sceneBytes.find("<path>"); at != std::string::npos; at = n.sceneBytes.find("<path>", at + 1))
		{
			std::string path = n.sceneBytes.substr(at + 6, n.sceneBytes.find("</path>", at) - at - 6);
			if(path.rfind("<![CDATA[", 0) == 0)
				path = path.substr(9, path.size() - 12);
			n.initialRequest.push_back({ path, 0, 0 });
		}
		n.frame = { 4 * image_pixels, 0, n.scene.sceneSequenceNumber };
	};
	node.frameSizes = { 2, (uint32_t)layout.channels.width, (uint32_t)layout.channels.height, (uint32_t)layout.channels.stride, 0 };
	node.frameFloats.assign((size_t)layout.channels.numFloats(), value);

	const std::string png = tmp.file("out/master.png"), vli = tmp.file("out/master.vli");
	const RunResult r = runMasterWith(node, port, { scene, "-n", "m", "-p", std::to_string(port), "-haltspp", "4", "-o", png, "-vlio", vli,
		"--settings", settings });
	ASSERT_EQ(r.status, 0) << r.out << r.err << node.failure;

	// The scene under its key, and its file.
	EXPECT_EQ(node.failure, "");
	ASSERT_FALSE(node.sceneBytes.empty());
	const std::string received_scene = tmp.file("received.vls");
	writeFile(received_scene, node.sceneBytes);
	EXPECT_EQ(FileChecksum::fileChecksum(received_scene), node.scene.sceneKey);
	// The texture, and the mesh the master wrote beside the scene.
	ASSERT_EQ(node.initialRequest.size(), 2u) << node.sceneBytes;
	ASSERT_EQ(node.initialAnswers.size(), 2u);
	size_t textures = 0;
	for(size_t i = 0; i < node.initialRequest.size(); ++i)
	{
		const std::string& path = node.initialRequest[i].path;
		EXPECT_EQ(node.initialAnswers[i].code, (uint32_t)NetworkProtocol::FILE_FOLLOWS) << path;
		EXPECT_FALSE(node.initialAnswers[i].bytes.empty());
		// The mesh written for the nodes went with the master.
		if(path == texture)
			EXPECT_EQ(node.initialAnswers[i].bytes, readFile(path)) << path;
		else
			EXPECT_FALSE(std::filesystem::exists(path)) << path;
		textures += path == texture;
	}
	EXPECT_EQ(textures, 1u);
	EXPECT_EQ(node.framesSent, 1);
	ASSERT_FALSE(node.codes.empty());
	EXPECT_EQ(node.codes.back(), NetworkProtocol::DISCONNECT);
	EXPECT_NE(r.out.find("Network slave connected from 127.0.0.1:"), std::string::npos) << r.out;
	EXPECT_NE(r.out.find("Halt SPP reached, stopping...\n"), std::string::npos) << r.out;
	EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;

	// The saved buffer is the frame, exactly, with its samples.
	const Vli saved(vli);
	EXPECT_EQ(saved.info.num_samples, 4.0 * (double)image_pixels);
	ASSERT_EQ(saved.channels.frontData.size(), node.frameFloats.size());
	size_t differing = 0;
	for(size_t i = 0; i < saved.channels.frontData.size(); ++i)
		differing += saved.channels.frontData[i] != value;
	EXPECT_EQ(differing, 0u);
	// A uniform buffer makes a uniform picture (within the dither's one level), and this one is not black.
	const Reference<Map2D> picture = PNGCodec::read(png);
	const ImageMapUInt8* pixels = dynamic_cast<const ImageMapUInt8*>(picture.getPointer());
	ASSERT_NE(pixels, nullptr);
	ASSERT_EQ(pixels->mapWidth(), layout.info.width);
	size_t unlike_first = 0, first_sum = 0;
	for(size_t c = 0; c < 3; ++c)
		first_sum += pixels->getPixel(0, 0)[c];
	for(size_t y = 0; y < pixels->mapHeight(); ++y)
		for(size_t x = 0; x < pixels->mapWidth(); ++x)
			for(size_t c = 0; c < pixels->channelCount(); ++c)
				unlike_first += std::abs((int)pixels->getPixel(x, y)[c] - (int)pixels->getPixel(0, 0)[c]) > 1;
	EXPECT_EQ(unlike_first, 0u);
	EXPECT_GT(first_sum, 0u);
}

// A master with no render threads of its own whose only node cannot render the scene ends
// with an error naming the node's reason, instead of waiting for samples for ever.
TEST_F(ConsoleRender, AMasterWhoseNodeCannotRenderEndsWithItsReason)
{
	const NetworkingScope networking;
	const int32_t port = freeLoopbackPort();
	FakeSlave node;
	node.connectBound_s = 60.0; // the master listens once its scene is loaded
	node.giveUpText = "Refusing to read 'nkdata/Au.nk': it lies outside the allowed directories.";
	const RunResult r = runMasterWith(node, port, { VELTRA_SOURCE_DIR "/examples/glass_medium.vls", "-n", "m", "-p", std::to_string(port),
		"-haltspp", "4", "--settings", "<width>16</width><height>12</height>" });
	EXPECT_EQ(node.failure, "");
	EXPECT_EQ(r.status, 1) << r.out << r.err;
	EXPECT_NE((r.out + r.err).find("no render node can render the scene, and this master does not render it itself. The last node, 127.0.0.1:"),
		std::string::npos) << r.out << r.err;
	EXPECT_NE((r.out + r.err).find("(fake node), could not render it: " + node.giveUpText), std::string::npos) << r.out << r.err;
}


// A render of a region alone counts its samples there, not over the whole image: a halt by
// samples ends it, and its .vli holds the region under a sample count that reads back. In the
// furnace every pixel of the region sees what the whole image does; outside it nothing is
// rendered.
TEST_F(ConsoleRender, RegionRenderHaltsBySamplesAndSavesItsPicture)
{
	const std::string scene = tmp.file("furnace.vls");
	std::string text = furnaceScene(1.0);
	text.replace(text.find("</renderer_settings>"), 0,
		"<render_region><x1>4</x1><y1>4</y1><x2>12</x2><y2>12</y2></render_region>");
	writeFile(scene, text);
	const std::string region_vli = tmp.file("region.vli"), whole_vli = tmp.file("whole.vli");
	// The time halt only ends a render that would otherwise never stop.
	const RunResult r = run({ scene, "-vlio", region_vli, "-o", tmp.file("region.png"), "-haltspp", "16", "-halt", "30", "-t", "2" });
	ASSERT_EQ(r.status, 0) << r.out << r.err;
	EXPECT_NE(r.out.find("Halt SPP (region) reached, stopping..."), std::string::npos) << r.out;
	writeFile(tmp.file("whole.vls"), furnaceScene(1.0));
	ASSERT_EQ(run({ tmp.file("whole.vls"), "-vlio", whole_vli, "-haltspp", "16", "-t", "2" }).status, 0);

	const Vli region(region_vli), whole(whole_vli);
	ASSERT_GT(region.info.num_samples, 0);
	ASSERT_TRUE(region.allFinite());
	double inside[3], outside[3], expected[3];
	region.meanRGB(6 / 16.0, 10 / 16.0, 6 / 16.0, 10 / 16.0, inside);
	region.meanRGB(0, 2 / 16.0, 0, 1, outside);
	whole.meanRGB(0, 1, 0, 1, expected);
	for(int c = 0; c < 3; ++c)
	{
		EXPECT_NEAR(inside[c], expected[c], 0.1 * expected[c]) << c;
		EXPECT_EQ(outside[c], 0) << c;
	}
	// And it resumes: the tone mapper reads it like any other.
	const RunResult t = run({ "--tonemap", scene, region_vli, tmp.file("tonemapped.png") });
	EXPECT_EQ(t.status, 0) << t.out << t.err;
}
