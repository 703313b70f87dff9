// Renders a built-in scene with the CPU renderers on N render threads through the render-thread
// manager, to a given number of samples per pixel at a given maximum depth. Prints the world
// build time, the render wall time, CPU time, samples per second (in total and per thread) and
// peak memory (resident set and Embree's peak). Scenes (--scene):
//   room  a Cornell-box-like room (closed diffuse room, two boxes, an area light under the
//         ceiling, an orthographic camera inside the front wall)
//   mesh  the 1M-triangle height field mesh_build_bench generates, diffuse, lit by sun and sky
//         and seen from above at an angle; read from a binary PLY file written for it, with the
//         read's time and speed printed
//
// With --end-to-end SCENE (or a scene file given as an argument) it instead runs the console program
// beside it on a scene file (default: the bundled Cornell box), from reading the scene to the
// saved PNG and .vli, and prints the wall time, the samples per second of the saved image and
// the program's peak memory, then one line a script can read:
//   render_bench: cores N, render S s, samples/s/core X, end-to-end E s, peak MB M
// (N: the render threads; S: the render time stored in the .vli; E: process start to exit).
//
// --integrator picks the renderers; with several the ratios of their costs per sample are
// printed. With "all", each of the four renders the scene twice (seeds 1 and 2), and one line
// per renderer gives samples/s per core, the relative noise at equal samples (RMS over the
// image of the difference of the two renders' luminance, over their mean) and the efficiency
// 1 / (noise^2 x render time):
//   render_bench all: NAME: samples/s/core X, noise N, efficiency E
//
// With --network N it renders the scene file (default: the bundled Cornell box) with the path
// tracer, once with the console program on all render threads, then with a master ("-n m", which renders nothing
// itself) and N render nodes ("-n s") on this machine over loopback, the threads shared out
// among the nodes, each program with its own application data; it prints the nodes' combined
// samples per second beside the one process's, then one line a script can read:
//   render_bench network: nodes N, threads per node T, combined samples/s X, one process samples/s Y, ratio R
// (X: the samples of the master's saved .vli over the time from the nodes' start, once the
// master listens, to the master's exit. That includes the nodes' connections and scene loads,
// the master's frame schedule (the last frames asked for when the nodes should hold the halt's
// samples) and the master's saving, so short renders understate X: use enough samples per
// pixel for a render of tens of seconds. Y: the samples over the render time of the
// one-process render.) With --repeat K the two renders alternate K times, which on a machine
// other work shares pairs each network render with a one-process render under about the same
// load; a line per pair, then the medians (X and Y over the runs, R over the pairs' ratios).
//
// With --end-to-end SCENE --gpu it renders the scene twice with the console program, with the CPU
// path tracer on the render threads and with `gpu` set (on the OpenCL devices the application
// settings select, or all of them), and prints both samples per second and their ratio:
//   render_bench gpu: CPU samples/s X, GPU samples/s Y, ratio R
// (each over its render's time; a small GPU render of the scene runs first, so that the program
// builds of changed kernels, which later runs take from the program cache, are not timed; with
// --repeat K the two renders alternate K times, a line per pair, then the medians), then how far
// the GPU's picture lies from the CPU's:
//   render_bench gpu picture: 8 x 8 blocks, largest difference of a block's mean luminance from the CPU's D % (...)
// At the timed renders' samples a block's mean differs mostly by noise (a few bright pixels of
// the light rule the ceiling's blocks), so D comes from separate comparison renders of
// --compare-spp samples per pixel (default 1024) at --compare-size pixels (default 256), four
// times the samples of a block of the default timed renders; the line also gives how far two CPU
// renders and two GPU renders of other seeds differ at that count (the noise left in D: the GPU's
// is the larger, in the blocks of the ceiling and the upper corners) and the median difference of
// the timed pictures. The comparison renders leave the CPU's maximum depth at its default (--depth
// would cut the CPU's paths and not the GPU's). --compare-spp 0 leaves the comparison renders out.
//
// Every render also ends in one line a script can read:
//   render_bench cpu: RENDERER, threads N, CPU ns per sample C, ns per sample W
// (C: user and system time over the samples, for the console render its whole process, scene
// load included; W: render wall time times the threads over the samples).
//
// Data files (data/dirdata.bin) are read from beside the program, so it runs from anywhere.
//
// Usage: render_bench --help prints the options (USAGE below).

#include "BenchData.h"
#include "GeneratedMesh.h"
#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThread.h"
#include "render/camera/RendererSettings.h"
#include "render/camera/SkyLight.h"
#include "render/geometry/GeometryTestUtils.h"
#include "render/geometry/RayMesh.h"
#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "scene_io/VliFile.h"
#include "scene_io/models/MeshFileLoader.h"
#include "networking/MySocket.h"
#include "networking/Networking.h"
#include "graphics/RenderChannels.h"
#include "core/SobolDirectionNumbers.h"
#include "core/Timer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

using namespace EmitterTestUtils;

namespace
{

const int NUM_MODES = 4;
const char* const MODES[NUM_MODES] = { "path", "bidir", "mlt", "mlt-bidir" };
const char* const MODE_NAMES[NUM_MODES] = { "path tracer", "bidirectional", "Metropolis over the path tracer",
	"Metropolis over the bidirectional tracer" };

// The system's load average over the last minute, 0 when unknown.
double loadAverage()
{
	std::ifstream f("/proc/loadavg");
	double load = 0;
	f >> load;
	return load;
}

// Peak resident set size in bytes (VmHWM), 0 when unknown.
double peakResidentBytes()
{
	std::ifstream f("/proc/self/status");
	std::string line;
	while(std::getline(f, line))
		if(line.compare(0, 6, "VmHWM:") == 0)
			return std::atof(line.c_str() + 6) * 1024.0;
	return 0;
}

double seconds(const timeval& t) { return (double)t.tv_sec + 1e-6 * (double)t.tv_usec; }

// User and system CPU seconds of this process (who = RUSAGE_SELF) or its waited-for children.
double cpuSeconds(int who)
{
	struct rusage usage;
	getrusage(who, &usage);
	return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Quads of the closed room [-1, 1] x [-1, 1] x [0, 2] are the faces of one box.
void buildRoom(World& world, Veltra::TaskManager& task_manager)
{
	RenderTestScene::addObject(world, boxTris(Vec4f(-1, -1, 0, 1), Vec4f(1, 1, 2, 1)), RenderTestScene::diffuse(0.7f), task_manager);
	RenderTestScene::addObject(world, boxTris(Vec4f(-0.7f, -0.1f, 0, 1), Vec4f(-0.1f, 0.5f, 1.2f, 1)), RenderTestScene::diffuse(0.6f),
		task_manager);
	RenderTestScene::addObject(world, boxTris(Vec4f(0.1f, -0.6f, 0, 1), Vec4f(0.6f, -0.1f, 0.6f, 1)), RenderTestScene::diffuse(0.6f),
		task_manager);
	std::vector<Tri> light;
	addQuad(light, -0.25f, -0.25f, 0.25f, 0.25f, 1.98f, 0, true); // facing down
	RenderTestScene::addObject(world, light, new EmitTestMaterial(30.f), task_manager);
	RenderTestScene::build(world, task_manager, 2.f, Vec4f(0, -0.99f, 1, 0), { 0, 1, 0 }, { 0, 0, 1 });
}

// The generated 1M-triangle height field over [0, 1]^2 (smooth shading normals), diffuse, under
// the sun and the analytic sky, seen from the south at 60 degrees above the horizon: the mesh
// fills the image.
void buildMeshScene(World& world, Veltra::TaskManager& task_manager)
{
	// Through a binary PLY file, as a model would come: the read's speed is printed.
	Veltra::Mesh sdk_mesh;
	{
		Veltra::Mesh generated;
		generateBenchMesh(generated);
		TestUtils::TempDir dir("render_bench");
		const std::string path = dir.file("generated.ply");
		const size_t bytes = writeBinaryPLY(generated, path);
		if(bytes == 0)
			throw Veltra::Exception("could not write " + path);
		Timer read_timer;
		loadMeshFile(path, sdk_mesh, 1.f);
		const double read_time = read_timer.elapsed();
		const double mb = (double)bytes / (1024.0 * 1024.0);
		std::printf("model file read:   %.3f s (binary PLY, %.1f MB, %zu triangles, %.0f MB/s)\n", read_time, mb, sdk_mesh.triangles.size(),
			mb / read_time);
	}
	Reference<RayMesh> mesh = new RayMesh("generated", /*normal_smoothing=*/true);
	mesh->setFromMesh(sdk_mesh, &task_manager);
	GeometryTestUtils::prepare(*mesh, task_manager);
	mesh->opaque_by_material.assign(1, true);
	world.addObject(makeObject(mesh, { RenderTestScene::diffuse(0.6f) }));

	const double sun_len = std::sqrt(0.4 * 0.4 + 0.3 * 0.3 + 0.8 * 0.8);
	const double sun_dir[3] = { 0.4 / sun_len, 0.3 / sun_len, 0.8 / sun_len };
	world.setBackgroundEmitter(new SkyLight(sun_dir, 2.2, /*extra_atmospheric=*/false, /*enable_sky=*/true, 0, 0));
	RenderTestScene::build(world, task_manager, 0.85f, Vec4f(0.5f, -0.5f, 1.732f, 0), { 0, 0.5, -0.866 }, { 0, 0.866, 0.5 });
}

// Luminance per sample of every image pixel (margin left out): the first layer's Y over the
// samples per buffer pixel.
std::vector<double> imageLuminance(const RenderChannels& ch, size_t margin, size_t width, size_t height, double num_samples)
{
	const double per_pixel = num_samples / ((double)ch.width * (double)ch.height);
	std::vector<double> im(width * height);
	for(size_t y = 0; y < height; ++y)
		for(size_t x = 0; x < width; ++x)
			im[y * width + x] = ch.frontData[((y + margin) * ch.width + x + margin) * ch.stride + (size_t)ch.layers[0].offset + 1] / per_pixel;
	return im;
}

// The two pictures of --gpu compared block by block: n x n blocks of a square image, the largest
// relative difference of a block's mean (blocks darker than 1 % of the picture's mean, whose
// relative difference is noise, left out).
constexpr int PICTURE_BLOCKS = 8;
struct BlockDifference
{
	double relative = 0;
	int x = 0, y = 0;
};
BlockDifference largestBlockDifference(const std::vector<double>& a, const std::vector<double>& b, int n)
{
	BlockDifference d;
	const size_t edge = (size_t)std::sqrt((double)a.size());
	if(a.size() != b.size() || edge * edge != a.size() || edge < (size_t)n)
		return d;
	double total = 0;
	for(double v : a)
		total += v / (double)a.size();
	for(int by = 0; by < n; ++by)
		for(int bx = 0; bx < n; ++bx)
		{
			double sa = 0, sb = 0;
			size_t count = 0;
			for(size_t y = (size_t)by * edge / n; y < (size_t)(by + 1) * edge / n; ++y)
				for(size_t x = (size_t)bx * edge / n; x < (size_t)(bx + 1) * edge / n; ++x, ++count)
				{
					sa += a[y * edge + x];
					sb += b[y * edge + x];
				}
			if(count == 0 || sa / (double)count < 0.01 * total)
				continue;
			const double r = std::fabs(sb - sa) / sa;
			if(r > d.relative)
				d = BlockDifference{ r, bx, by };
		}
	return d;
}

// RMS of the difference of two renders of one scene over their mean: the relative noise of one
// render times the square root of 2.
double relativeNoise(const std::vector<double>& a, const std::vector<double>& b)
{
	double d2 = 0, sum = 0;
	for(size_t i = 0; i < a.size(); ++i)
	{
		d2 += (a[i] - b[i]) * (a[i] - b[i]);
		sum += 0.5 * (a[i] + b[i]);
	}
	return sum > 0 ? std::sqrt(d2 / (double)a.size()) / (sum / (double)a.size()) : 0;
}

// One render's figures; the image only when asked for.
struct RenderRun
{
	double render_time = 0; // seconds
	double samples = 0;
	double cpu_time = 0;    // seconds, user and system
	std::vector<double> image;
};

// Renders the world in-process to spp samples per pixel (within a batch per thread).
RenderRun renderInProcess(World& world, int threads, int spp, uint32_t seed, bool want_image)
{
	class QuietPrintOutput : public PrintOutput
	{
	public:
		void print(const std::string&) override {}
		void printStr(const std::string&) override {}
	};

	MasterBuffer master;
	RenderTestScene::initMasterBuffer(master, world, false);
	{
		Lock lock(master.layoutLock);
		master.haltSamplesPerPixel = spp;
	}
	QuietPrintOutput print_output;
	RenderThreadManager manager;
	RenderRun run;
	const double cpu_before = cpuSeconds(RUSAGE_SELF);
	Timer render_timer;
	master.renderTimer.unpause();
	manager.start(world, threads, {}, seed, world.settings, master, print_output);
	while(!master.waitForHalt(1000))
	{}
	run.render_time = render_timer.elapsed();
	run.cpu_time = cpuSeconds(RUSAGE_SELF) - cpu_before;
	manager.stop(); // flushes every thread's held-back splats
	Lock lock(master.layoutLock);
	run.samples = master.frontSamples;
	if(want_image)
		run.image = imageLuminance(master.channels, RenderTestScene::MARGIN, (size_t)world.settings.width, (size_t)world.settings.height,
			run.samples);
	return run;
}

// Renders the scene with veltra_console (the program beside this one) into a temporary folder
// with the given renderer and seed.
bool runEndToEnd(const std::string& scene, int threads, int spp, int depth, int size, int mode, uint32_t seed, bool want_image,
	RenderRun& run, bool gpu = false)
{
	const std::string program = FileUtils::join(benchProgramDir(), "veltra_console");
	TestUtils::TempDir out;
	const std::string png = out.file("bench.png"), vli = out.file("bench.vli");
	const bool bidirectional = mode == 1 || mode == 3, metropolis = mode >= 2;
	const std::string settings = "<width>" + std::to_string(size) + "</width><height>" + std::to_string(size) +
		"</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel><max_depth>" + std::to_string(depth) +
		"</max_depth><metropolis>" + std::string(metropolis ? "true" : "false") + "</metropolis><bidirectional>" +
		std::string(bidirectional ? "true" : "false") + "</bidirectional>" + (gpu ? "<gpu>true</gpu>" : "");
	std::printf("end to end: %s, %d x %d, %d spp, max depth %d, %d threads, %s, seed %u\n", scene.c_str(), size, size, spp, depth, threads,
		gpu ? "GPU path tracer" : MODE_NAMES[mode], seed);

	struct rusage before;
	getrusage(RUSAGE_CHILDREN, &before);
	Timer timer;
	ChildProcess child(program, { program, scene, "-o", png, "-vlio", vli, "--settings", settings, "-t", std::to_string(threads), "-seed",
		std::to_string(seed) });
	child.closeStdIn();
	std::string out_text, err_text;
	child.readAllRemainingOutput(out_text, err_text);
	const int status = child.waitForExitCode();
	const double wall = timer.elapsed();
	if(status != 0 || !FileUtils::fileExists(png) || !FileUtils::fileExists(vli))
	{
		std::fprintf(stderr, "render_bench: the console render failed (status %d):\n%s", status, err_text.c_str());
		return false;
	}

	RenderChannels channels;
	VliFileInfo info;
	VliFile::read(vli, channels, info);
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	run.render_time = info.render_time;
	run.samples = info.num_samples;
	// CPU time is steadier than wall time on a machine other work shares.
	run.cpu_time = seconds(usage.ru_utime) + seconds(usage.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
	if(want_image)
	{
		const size_t margin = (channels.width / info.ss_factor - info.width) / 2 * info.ss_factor;
		run.image = imageLuminance(channels, margin, (size_t)info.width * info.ss_factor, (size_t)info.height * info.ss_factor,
			info.num_samples);
	}
	std::printf("  wall time:         %.3f s (scene file to saved images)\n", wall);
	std::printf("  render time:       %.3f s\n", info.render_time);
	std::printf("  samples:           %.0f\n", info.num_samples);
	std::printf("  samples/s:         %.0f (of the render time), %.0f (of the wall time)\n", info.num_samples / info.render_time,
		info.num_samples / wall);
	std::printf("  peak resident set: %.1f MB\n", usage.ru_maxrss / 1024.0);
	std::printf("  CPU time:          %.3f s (user and system), %.1f CPU ns per sample\n", run.cpu_time, 1e9 * run.cpu_time / info.num_samples);
	std::printf("  ns per sample:     %.1f (per thread)\n", 1e9 * info.render_time * threads / info.num_samples);
	if(!gpu)
		std::printf("render_bench cpu: %s, threads %d, CPU ns per sample %.1f (the whole process), ns per sample %.1f\n", MODE_NAMES[mode],
			threads, 1e9 * run.cpu_time / info.num_samples, 1e9 * info.render_time * threads / info.num_samples);
	if(mode == 0 && !gpu)
		std::printf("render_bench: cores %d, render %.3f s, samples/s/core %.0f, end-to-end %.3f s, peak MB %.1f\n", threads, info.render_time,
			info.num_samples / info.render_time / threads, wall, usage.ru_maxrss / 1024.0);
	return true;
}

// Renders the scene with a master and num_nodes render nodes of the console program on this
// machine, the nodes on threads_per_node render threads each. Prints the master's figures and
// gives its samples per second from the nodes' start to the master's exit (0 on failure).
double runNetworkRender(const std::string& scene, int num_nodes, int threads_per_node, int spp, int depth, int size)
{
	const std::string program = FileUtils::join(benchProgramDir(), "veltra_console");
	TestUtils::TempDir out;
	const std::string vli = out.file("master.vli");
	int32_t port;
	{
		MySocketRef s = new MySocket();
		s->bindAndListen(0, "127.0.0.1");
		port = s->getLocalPort();
		s->ungracefulShutdown();
	}
	const std::string settings = "<width>" + std::to_string(size) + "</width><height>" + std::to_string(size) +
		"</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel><max_depth>" + std::to_string(depth) +
		"</max_depth><metropolis>false</metropolis><bidirectional>false</bidirectional>" // the path tracer, as the one process
		"<auto_choose_num_threads>false</auto_choose_num_threads><num_threads>" + std::to_string(threads_per_node) + "</num_threads>";
	std::printf("network: %s, %d x %d, %d spp, max depth %d, path tracer, a master and %d nodes of %d threads on this machine\n", scene.c_str(),
		size, size, spp, depth, num_nodes, threads_per_node);

	std::unique_ptr<ChildProcess> master;
	{
		TestUtils::ScopedEnv config("XDG_CONFIG_HOME", out.file("master").c_str());
		master.reset(new ChildProcess(program, { program, scene, "-n", "m", "-p", std::to_string(port), "-vlio", vli, "--settings", settings }));
	}
	master->closeStdIn();
	// Nodes started before the master listens would wait 5 s before trying again.
	const std::string master_log = out.file("master/Veltra Renderer/log.txt");
	if(!TestUtils::waitUntil([&] {
		std::ifstream f(master_log);
		const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		return text.find("Render Master Server listening") != std::string::npos;
	}, 120))
		std::fprintf(stderr, "render_bench: the master did not say it listens; starting the nodes anyway\n");

	Timer timer;
	std::vector<std::unique_ptr<ChildProcess>> nodes;
	for(int i = 0; i < num_nodes; ++i)
	{
		// Each node its own application data (settings, cache, log).
		TestUtils::ScopedEnv config("XDG_CONFIG_HOME", out.file("node" + std::to_string(i)).c_str());
		nodes.emplace_back(new ChildProcess(program, { program, "-n", "s", "-h", "127.0.0.1:" + std::to_string(port) }));
		nodes.back()->closeStdIn();
	}

	std::string master_out, master_err;
	master->readAllRemainingOutput(master_out, master_err);
	const int status = master->waitForExitCode();
	const double wall = timer.elapsed();
	// The nodes wait for the next master; a stop request ends them.
	for(std::unique_ptr<ChildProcess>& node : nodes)
	{
		kill(node->process_handle, SIGTERM);
		std::string node_out, node_err;
		node->readAllRemainingOutput(node_out, node_err);
		node->waitForExitCode();
	}
	if(status != 0 || !FileUtils::fileExists(vli))
	{
		std::fprintf(stderr, "render_bench: the network render failed (status %d):\n%s%s", status, master_out.c_str(), master_err.c_str());
		return 0;
	}

	RenderChannels channels;
	VliFileInfo info;
	VliFile::read(vli, channels, info);
	size_t connected = 0;
	for(size_t p = master_out.find("Network slave connected from "); p != std::string::npos; p = master_out.find("Network slave connected from ", p + 1))
		++connected;
	std::printf("  nodes connected:   %zu\n", connected);
	std::printf("  wall time:         %.3f s (nodes' start to the master's exit)\n", wall);
	std::printf("  samples:           %.0f\n", info.num_samples);
	std::printf("  samples/s:         %.0f\n", info.num_samples / wall);
	return info.num_samples / wall;
}

} // namespace


namespace
{

const char* const USAGE =
	"Usage: render_bench [--scene room|mesh] [--sobol DIR] [--threads N] [--spp N] [--depth N] [--size N]\n"
	"                    [--integrator path|bidir|both|mlt|mlt-bidir|all]\n"
	"       render_bench --end-to-end SCENE|default [options]      or      render_bench SCENE [options]\n"
	"       render_bench --network N [SCENE] [--repeat K] [options]\n"
	"       render_bench --end-to-end SCENE|default --gpu [--repeat K] [--compare-spp N] [--compare-size N] [options]\n"
	"  --scene       the built-in scene: room (default) or mesh (a 1M-triangle height field read from a PLY file)\n"
	"  --sobol       directory holding data/dirdata.bin (default: the program's own directory)\n"
	"  --threads     render threads (default: every CPU this process may use)\n"
	"  --spp         samples per pixel (default 64)\n"
	"  --depth       maximum path depth (default 8)\n"
	"  --size        image width and height in pixels (default 512)\n"
	"  --integrator  path tracer, bidirectional, both, Metropolis over either, or all four (default path)\n"
	"  --end-to-end  runs the console program on the scene file (default: the bundled Cornell box)\n"
	"  --network     renders the scene file with a master and N render nodes over loopback\n"
	"  --repeat      with --network or --gpu, alternates the two renders K times and prints their medians\n"
	"  --gpu         with --end-to-end, renders on the CPU and on the OpenCL devices\n"
	"  --compare-spp with --gpu, samples per pixel of the separate renders whose pictures are compared\n"
	"                block by block (default 1024; 0 leaves them out)\n"
	"  --compare-size with --gpu, their width and height in pixels (default 256)\n"
	"  --help        prints this text\n";

} // namespace


int main(int argc, char** argv)
{
	try
	{
		std::string sobol_dir = benchProgramDir();
		int threads = (int)std::thread::hardware_concurrency();
		{
			size_t n = 0;
			for(const std::vector<int>& g : getProcessorGroups())
				n += g.size();
			if(n > 0)
				threads = (int)n;
		}
		int spp = 64, depth = 8, size = 512;
		std::string integrator = "path", scene_name = "room";
		std::string end_to_end_scene;
		int network_nodes = 0, repeat = 1;
		bool gpu = false;
		int compare_spp = 1024, compare_size = 256;
		for(int i = 1; i < argc; ++i)
		{
			const std::string opt = argv[i];
			if(opt == "--help" || opt == "-h")
			{
				std::fputs(USAGE, stdout);
				return 0;
			}
			if(opt.compare(0, 2, "--") != 0)
			{
				end_to_end_scene = opt; // a scene file: the console render of it
				continue;
			}
			if(opt == "--gpu")
			{
				gpu = true;
				continue;
			}
			if(i + 1 >= argc)
			{
				std::fprintf(stderr, "render_bench: %s needs a value\n%s", opt.c_str(), USAGE);
				return 1;
			}
			const char* val = argv[++i];
			if(opt == "--sobol")
				sobol_dir = val;
			else if(opt == "--threads")
				threads = std::atoi(val);
			else if(opt == "--spp")
				spp = std::atoi(val);
			else if(opt == "--depth")
				depth = std::atoi(val);
			else if(opt == "--size")
				size = std::atoi(val);
			else if(opt == "--integrator")
				integrator = val;
			else if(opt == "--scene")
				scene_name = val;
			else if(opt == "--network")
				network_nodes = std::atoi(val);
			else if(opt == "--repeat")
				repeat = std::atoi(val);
			else if(opt == "--compare-spp")
				compare_spp = std::atoi(val);
			else if(opt == "--compare-size")
				compare_size = std::atoi(val);
			else if(opt == "--end-to-end")
				end_to_end_scene = std::string(val) == "default" ? std::string(VELTRA_SOURCE_DIR "/examples/cornell_box.vls") : std::string(val);
			else
			{
				std::fprintf(stderr, "render_bench: unknown option %s\n%s", opt.c_str(), USAGE);
				return 1;
			}
		}
		if(!end_to_end_scene.empty() && !FileUtils::fileExists(end_to_end_scene))
		{
			std::fprintf(stderr, "render_bench: cannot read the scene file '%s': there is no such file\n", end_to_end_scene.c_str());
			return 1;
		}
		const bool all = integrator == "all";
		bool run[NUM_MODES];
		for(int m = 0; m < NUM_MODES; ++m)
			run[m] = integrator == MODES[m] || all || (integrator == "both" && m < 2);
		if(!(run[0] || run[1] || run[2] || run[3]))
		{
			std::fprintf(stderr, "render_bench: --integrator must be path, bidir, both, mlt, mlt-bidir or all\n");
			return 1;
		}
		if(scene_name != "room" && scene_name != "mesh")
		{
			std::fprintf(stderr, "render_bench: --scene must be room or mesh\n");
			return 1;
		}
		if(threads < 1 || spp < 1 || depth < 0 || size < 1)
		{
			std::fprintf(stderr, "render_bench: threads, spp and size must be positive, depth not negative\n");
			return 1;
		}

		if(network_nodes != 0)
		{
			if(network_nodes < 1 || threads < network_nodes || repeat < 1)
			{
				std::fprintf(stderr, "render_bench: --network needs at least one node and a render thread per node, --repeat at least 1\n");
				return 1;
			}
			const std::string scene = end_to_end_scene.empty() ? std::string(VELTRA_SOURCE_DIR "/examples/cornell_box.vls") : end_to_end_scene;
			const int per_node = threads / network_nodes;
			Networking::createInstance();
			std::vector<double> singles, combineds, ratios;
			for(int r = 0; r < repeat; ++r)
			{
				RenderRun one;
				const bool one_ok = runEndToEnd(scene, per_node * network_nodes, spp, depth, size, 0, 1, false, one);
				const double combined = runNetworkRender(scene, network_nodes, per_node, spp, depth, size);
				if(!one_ok || combined <= 0)
				{
					Networking::destroyInstance();
					return 1;
				}
				singles.push_back(one.samples / one.render_time);
				combineds.push_back(combined);
				ratios.push_back(combined / singles.back());
				if(repeat > 1)
					std::printf("render_bench network pair %d: combined samples/s %.0f, one process samples/s %.0f, ratio %.3f, load average %.2f\n", r + 1,
						combined, singles.back(), ratios.back(), loadAverage());
			}
			Networking::destroyInstance();
			std::printf("render_bench network: nodes %d, threads per node %d, combined samples/s %.0f, one process samples/s %.0f, ratio %.3f\n",
				network_nodes, per_node, median(combineds), median(singles), median(ratios));
			return 0;
		}

		if(gpu)
		{
			if(end_to_end_scene.empty())
			{
				std::fprintf(stderr, "render_bench: --gpu goes with --end-to-end\n");
				return 1;
			}
			if(repeat < 1 || (compare_spp > 0 && compare_size < PICTURE_BLOCKS))
			{
				std::fprintf(stderr, "render_bench: --repeat must be at least 1, --compare-size at least %d\n", PICTURE_BLOCKS);
				return 1;
			}
			// A small GPU render first, so that the program builds of changed kernels (kept in the
			// program cache) do not count in the timed render's time.
			RenderRun warm_up;
			std::printf("warm-up (program builds):\n");
			if(!runEndToEnd(end_to_end_scene, threads, 1, depth, 64, 0, 1, false, warm_up, /*gpu=*/true))
				return 1;
			// The timed renders, CPU then GPU, repeat times: each pair under about the same load.
			std::vector<double> cpu_rates, gpu_rates, ratios, timed_differences;
			for(int r = 0; r < repeat; ++r)
			{
				RenderRun cpu, gpu_run;
				if(!runEndToEnd(end_to_end_scene, threads, spp, depth, size, 0, 1, true, cpu) ||
					!runEndToEnd(end_to_end_scene, threads, spp, depth, size, 0, 1, true, gpu_run, /*gpu=*/true))
					return 1;
				cpu_rates.push_back(cpu.samples / cpu.render_time);
				gpu_rates.push_back(gpu_run.samples / gpu_run.render_time);
				ratios.push_back(gpu_rates.back() / cpu_rates.back());
				timed_differences.push_back(largestBlockDifference(cpu.image, gpu_run.image, PICTURE_BLOCKS).relative);
				std::printf("render_bench gpu pair %d: CPU samples/s %.0f, GPU samples/s %.0f, ratio %.3f, largest block difference %.2f %% "
					"(%d spp), load average %.2f\n", r + 1, cpu_rates.back(), gpu_rates.back(), ratios.back(), 100.0 * timed_differences.back(),
					spp, loadAverage());
			}
			std::printf("render_bench gpu: CPU samples/s %.0f, GPU samples/s %.0f, ratio %.3f\n", median(cpu_rates), median(gpu_rates),
				median(ratios));
			// The timed pictures differ mostly by their noise; the pictures compared for bias are
			// separate renders of compare_spp samples per pixel at compare_size, and a second CPU
			// render of another seed gives the noise left in such a comparison.
			if(compare_spp <= 0)
			{
				std::printf("render_bench gpu picture: %d x %d blocks, largest difference of a block's mean luminance from the CPU's %.2f %% "
					"at the timed renders' %d spp (mostly their noise; no comparison render asked for)\n", PICTURE_BLOCKS, PICTURE_BLOCKS,
					100.0 * median(timed_differences), spp);
				return 0;
			}
			std::printf("comparison renders (%d x %d, %d spp):\n", compare_size, compare_size, compare_spp);
			// --depth bounds the CPU's paths only (the GPU's end after 2 x gpu_max_depth bounces):
			// the compared renders keep the CPU's own bound, where roulette ends its paths, for a
			// CPU render cut at 8 lacks about 0.6 % of the box's ceiling and 0.3 % of its room.
			const int compare_depth = RendererSettings().max_depth;
			RenderRun cpu_a, cpu_b, gpu_c, gpu_d;
			if(!runEndToEnd(end_to_end_scene, threads, compare_spp, compare_depth, compare_size, 0, 2, true, cpu_a) ||
				!runEndToEnd(end_to_end_scene, threads, compare_spp, compare_depth, compare_size, 0, 3, true, cpu_b) ||
				!runEndToEnd(end_to_end_scene, threads, compare_spp, compare_depth, compare_size, 0, 2, true, gpu_c, /*gpu=*/true) ||
				!runEndToEnd(end_to_end_scene, threads, compare_spp, compare_depth, compare_size, 0, 3, true, gpu_d, /*gpu=*/true))
				return 1;
			const BlockDifference d = largestBlockDifference(cpu_a.image, gpu_c.image, PICTURE_BLOCKS);
			const BlockDifference noise = largestBlockDifference(cpu_a.image, cpu_b.image, PICTURE_BLOCKS);
			const BlockDifference gpu_noise = largestBlockDifference(gpu_c.image, gpu_d.image, PICTURE_BLOCKS);
			std::printf("render_bench gpu picture: %d x %d blocks, largest difference of a block's mean luminance from the CPU's %.2f %% "
				"(block %d, %d) at %d x %d and %d spp; two CPU renders of other seeds differ by up to %.2f %%, two GPU renders by up to "
				"%.2f %% (their noise); at the timed renders' %d spp %.2f %% (median; blocks under 1 %% of the picture's mean left out)\n",
				PICTURE_BLOCKS, PICTURE_BLOCKS, 100.0 * d.relative, d.x, d.y, compare_size, compare_size, compare_spp, 100.0 * noise.relative,
				100.0 * gpu_noise.relative, spp, 100.0 * median(timed_differences));
			return 0;
		}

		// Per mode: the first render's figures, and with "all" a second seed's image.
		RenderRun results[NUM_MODES];
		double noise[NUM_MODES] = { 0, 0, 0, 0 };
		const int seeds = all ? 2 : 1;
		if(!end_to_end_scene.empty())
		{
			for(int mode = 0; mode < NUM_MODES; ++mode)
				for(int s = 0; s < seeds && run[mode]; ++s)
				{
					RenderRun r;
					if(!runEndToEnd(end_to_end_scene, threads, spp, depth, size, mode, 1 + s, all, r))
						return 1;
					if(s == 0)
						results[mode] = r;
					else
						noise[mode] = relativeNoise(results[mode].image, r.image);
				}
		}
		else
		{
			SobolDirectionNumbers::loadGlobal(sobol_dir);
			Veltra::TaskManager task_manager((size_t)threads);

			Timer build_timer;
			World world;
			RenderTestScene::initWorld(world, size);
			world.settings.max_depth = depth;
			world.settings.num_threads = threads;
			if(scene_name == "mesh")
				buildMeshScene(world, task_manager);
			else
				buildRoom(world, task_manager);
			const double build_time = build_timer.elapsed();
			std::printf("scene %s, image %d x %d, %d spp, max depth %d, %d threads\n", scene_name.c_str(), size, size, spp, depth, threads);
			std::printf("world build:       %.3f s\n", build_time);

			for(int mode = 0; mode < NUM_MODES; ++mode)
				for(int s = 0; s < seeds && run[mode]; ++s)
				{
					world.settings.bidirectional = mode == 1 || mode == 3;
					world.settings.metropolis = mode >= 2;
					const RenderRun r = renderInProcess(world, threads, spp, 1 + s, all);
					std::printf("%s, seed %d:\n", MODE_NAMES[mode], 1 + s);
					std::printf("  render wall time:  %.3f s\n", r.render_time);
					std::printf("  samples:           %.0f\n", r.samples);
					std::printf("  samples/s:         %.0f (%.0f per thread)\n", r.samples / r.render_time, r.samples / r.render_time / threads);
					std::printf("  ns per sample:     %.1f (per thread)\n", 1e9 * r.render_time * threads / r.samples);
					std::printf("  CPU time:          %.3f s, %.1f CPU ns per sample\n", r.cpu_time, 1e9 * r.cpu_time / r.samples);
					std::printf("render_bench cpu: %s, threads %d, CPU ns per sample %.1f, ns per sample %.1f\n", MODE_NAMES[mode], threads,
						1e9 * r.cpu_time / r.samples, 1e9 * r.render_time * threads / r.samples);
					if(s == 0)
						results[mode] = r;
					else
						noise[mode] = relativeNoise(results[mode].image, r.image);
				}
			std::printf("peak resident set: %.1f MB\n", peakResidentBytes() / (1024.0 * 1024.0));
			std::printf("Embree peak:       %.1f MB\n", (double)world.embree_memory.peak_bytes.load() / (1024.0 * 1024.0));
		}

		const auto nsPerSample = [&](int mode) { return 1e9 * results[mode].render_time * threads / results[mode].samples; };
		for(int mode = 1; mode < NUM_MODES; ++mode)
			if(run[0] && run[mode])
				std::printf("%s / path tracer cost per sample: %.2f\n", MODE_NAMES[mode], nsPerSample(mode) / nsPerSample(0));
		if(run[1] && run[3])
			std::printf("Metropolis over the bidirectional tracer / bidirectional samples/s: %.2f\n", nsPerSample(1) / nsPerSample(3));
		if(all)
			for(int mode = 0; mode < NUM_MODES; ++mode)
				std::printf("render_bench all: %s: samples/s/core %.0f, noise %.4f, efficiency %.4g\n", MODE_NAMES[mode],
					results[mode].samples / results[mode].render_time / threads, noise[mode],
					1 / (noise[mode] * noise[mode] * results[mode].render_time));
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "render_bench: %s\n", e.what().c_str());
		return 1;
	}
	return 0;
}
