// Renders a built-in Cornell-box-like room (closed diffuse room, two boxes, an area light under
// the ceiling, an orthographic camera inside the front wall) with the CPU path-trace renderer on
// N render threads through the render-thread manager, to a given number of samples per pixel at
// a given maximum depth. Prints the world build time, the render wall time, samples per second
// (in total and per thread) and peak memory (resident set and Embree's peak).
//
// With --end-to-end it instead runs the console program beside it on a scene file (default: the
// bundled Cornell box), from reading the scene to the saved PNG and .vli, and prints the wall
// time, the samples per second of the saved image and the program's peak memory, then one line a
// script can read:
//   render_bench: cores N, render S s, samples/s/core X, end-to-end E s, peak MB M
// (N: the render threads; S: the render time stored in the .vli; E: process start to exit).
// With --integrator bidir or both it renders the scene with those tracers (one console run each)
// and prints each one's nanoseconds per sample (render time x threads / samples) and the ratio.
//
// Usage: render_bench [--sobol DIR] [--threads N] [--spp N] [--depth N] [--size N]
//                     [--integrator path|bidir|both|mlt|mlt-bidir|all]
//        render_bench --end-to-end SCENE|default [--threads N] [--spp N] [--depth N] [--size N]
//   --sobol   directory of the Sobol direction numbers (default ".")
//   --threads render threads (default: every CPU this process may use)
//   --spp     samples per pixel (default 64)
//   --depth   maximum path depth (default 8)
//   --size    image width and height in pixels (default 512)
//   --integrator  unidirectional path tracer, bidirectional, both of them, Metropolis over the
//             path tracer, Metropolis over the bidirectional tracer, or all four one after the
//             other, with nanoseconds per sample (per chain iteration for Metropolis) and the
//             ratio to the path tracer (default path)
//   --end-to-end  the console render of the scene (threads: every CPU, passed to the program as -t;
//             integrator path, bidir or both)

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThread.h"
#include "core/ChildProcess.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/TestUtils.h"
#include "scene_io/VliFile.h"
#include "graphics/RenderChannels.h"
#include "core/SobolDirectionNumbers.h"
#include "core/Timer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

using namespace EmitterTestUtils;

namespace
{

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
}

class QuietPrintOutput : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};

// Renders the scene with veltra_console (the program beside this one) into a temporary folder,
// with the path tracer or the bidirectional tracer; ns_per_sample: render time x threads / samples.
int runEndToEnd(const std::string& scene, int threads, int spp, int depth, int size, bool bidirectional, double& ns_per_sample)
{
	const std::string program = FileUtils::join(FileUtils::getDirectory(PlatformUtils::getExecutablePath()), "veltra_console");
	TestUtils::TempDir out;
	const std::string png = out.file("bench.png"), vli = out.file("bench.vli");
	const std::string settings = "<width>" + std::to_string(size) + "</width><height>" + std::to_string(size) +
		"</height><halt_samples_per_pixel>" + std::to_string(spp) + "</halt_samples_per_pixel><max_depth>" + std::to_string(depth) +
		"</max_depth><metropolis>false</metropolis><bidirectional>" + std::string(bidirectional ? "true" : "false") + "</bidirectional>";
	std::printf("end to end: %s, %d x %d, %d spp, max depth %d, %d threads, %s\n", scene.c_str(), size, size, spp, depth, threads,
		bidirectional ? "bidirectional" : "path tracer");

	struct rusage before;
	getrusage(RUSAGE_CHILDREN, &before);
	Timer timer;
	ChildProcess child(program, { program, scene, "-o", png, "-vlio", vli, "--settings", settings, "-t", std::to_string(threads) });
	child.closeStdIn();
	std::string out_text, err_text;
	child.readAllRemainingOutput(out_text, err_text);
	const int status = child.waitForExitCode();
	const double wall = timer.elapsed();
	if(status != 0 || !FileUtils::fileExists(png) || !FileUtils::fileExists(vli))
	{
		std::fprintf(stderr, "render_bench: the console render failed (status %d):\n%s", status, err_text.c_str());
		return 1;
	}

	RenderChannels channels;
	VliFileInfo info;
	VliFile::read(vli, channels, info);
	struct rusage usage;
	getrusage(RUSAGE_CHILDREN, &usage);
	std::printf("  wall time:         %.3f s (scene file to saved images)\n", wall);
	std::printf("  render time:       %.3f s\n", info.render_time);
	std::printf("  samples:           %.0f\n", info.num_samples);
	std::printf("  samples/s:         %.0f (of the render time), %.0f (of the wall time)\n", info.num_samples / info.render_time,
		info.num_samples / wall);
	std::printf("  peak resident set: %.1f MB\n", usage.ru_maxrss / 1024.0);
	// CPU time is steadier than wall time on a machine other work shares.
	const auto seconds = [](const timeval& t) { return (double)t.tv_sec + 1e-6 * (double)t.tv_usec; };
	const double cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
	std::printf("  CPU time:          %.3f s (user and system), %.1f CPU ns per sample\n", cpu, 1e9 * cpu / info.num_samples);
	ns_per_sample = 1e9 * info.render_time * threads / info.num_samples;
	std::printf("  ns per sample:     %.1f (per thread)\n", ns_per_sample);
	if(bidirectional)
		return 0; // the line below holds the path tracer's figures
	std::printf("render_bench: cores %d, render %.3f s, samples/s/core %.0f, end-to-end %.3f s, peak MB %.1f\n", threads, info.render_time,
		info.num_samples / info.render_time / threads, wall, usage.ru_maxrss / 1024.0);
	return 0;
}

} // namespace


int main(int argc, char** argv)
{
	try
	{
		std::string sobol_dir = ".";
		int threads = (int)std::thread::hardware_concurrency();
		{
			size_t n = 0;
			for(const std::vector<int>& g : getProcessorGroups())
				n += g.size();
			if(n > 0)
				threads = (int)n;
		}
		int spp = 64, depth = 8, size = 512;
		std::string integrator = "path";
		std::string end_to_end_scene;
		for(int i = 1; i + 1 < argc; i += 2)
		{
			const std::string opt = argv[i];
			const char* val = argv[i + 1];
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
			else if(opt == "--end-to-end")
				end_to_end_scene = std::string(val) == "default" ? std::string(VELTRA_SOURCE_DIR "/examples/cornell_box.vls") : std::string(val);
			else
			{
				std::fprintf(stderr, "render_bench: unknown option %s\n", opt.c_str());
				return 1;
			}
		}
		const char* const MODES[4] = { "path", "bidir", "mlt", "mlt-bidir" };
		const char* const MODE_NAMES[4] = { "path tracer", "bidirectional", "Metropolis over the path tracer",
			"Metropolis over the bidirectional tracer" };
		bool run[4];
		for(int m = 0; m < 4; ++m)
			run[m] = integrator == MODES[m] || integrator == "all" || (integrator == "both" && m < 2);
		if(!(run[0] || run[1] || run[2] || run[3]))
		{
			std::fprintf(stderr, "render_bench: --integrator must be path, bidir, both, mlt, mlt-bidir or all\n");
			return 1;
		}
		if(threads < 1 || spp < 1 || depth < 0 || size < 1)
		{
			std::fprintf(stderr, "render_bench: threads, spp and size must be positive, depth not negative\n");
			return 1;
		}

		if(!end_to_end_scene.empty())
		{
			if(run[2] || run[3])
			{
				std::fprintf(stderr, "render_bench: --end-to-end runs the path tracer, bidir or both\n");
				return 1;
			}
			double ns[2] = { 0, 0 };
			for(int mode = 0; mode < 2; ++mode)
				if(run[mode] && runEndToEnd(end_to_end_scene, threads, spp, depth, size, mode == 1, ns[mode]) != 0)
					return 1;
			if(run[0] && run[1])
				std::printf("render_bench: path tracer %.1f ns/sample, bidirectional %.1f ns/sample, ratio %.2f (%d threads)\n", ns[0], ns[1],
					ns[1] / ns[0], threads);
			return 0;
		}

		SobolDirectionNumbers::loadGlobal(sobol_dir);
		Veltra::TaskManager task_manager((size_t)threads);

		Timer build_timer;
		World world;
		RenderTestScene::initWorld(world, size);
		world.settings.max_depth = depth;
		world.settings.num_threads = threads;
		buildRoom(world, task_manager);
		RenderTestScene::build(world, task_manager, 2.f, Vec4f(0, -0.99f, 1, 0), { 0, 1, 0 }, { 0, 0, 1 });
		const double build_time = build_timer.elapsed();
		std::printf("image %d x %d, %d spp, max depth %d, %d threads\n", size, size, spp, depth, threads);
		std::printf("world build:       %.3f s\n", build_time);

		double ns_per_sample[4] = { 0, 0, 0, 0 };
		for(int mode = 0; mode < 4; ++mode)
		{
			if(!run[mode])
				continue;
			world.settings.bidirectional = mode == 1 || mode == 3;
			world.settings.metropolis = mode >= 2;
			MasterBuffer master;
			RenderTestScene::initMasterBuffer(master, world, false);

			const double target = (double)spp * size * size;
			QuietPrintOutput print_output;
			RenderThreadManager manager;
			Timer render_timer;
			master.renderTimer.unpause();
			manager.start(world, threads, {}, 1, world.settings, master, print_output);
			for(;;)
			{
				{
					Lock lock(master.layoutLock);
					if(master.frontSamples >= target)
						break;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			manager.stop();
			const double render_time = render_timer.elapsed();

			const double samples = master.frontSamples;
			ns_per_sample[mode] = 1e9 * render_time * threads / samples;
			std::printf("%s:\n", MODE_NAMES[mode]);
			std::printf("  render wall time:  %.3f s\n", render_time);
			std::printf("  samples:           %.0f\n", samples);
			std::printf("  samples/s:         %.0f (%.0f per thread)\n", samples / render_time, samples / render_time / threads);
			std::printf("  ns per sample:     %.1f (per thread)\n", ns_per_sample[mode]);
		}
		for(int mode = 1; mode < 4; ++mode)
			if(run[0] && run[mode])
				std::printf("%s / path tracer cost per sample: %.2f\n", MODE_NAMES[mode], ns_per_sample[mode] / ns_per_sample[0]);
		std::printf("peak resident set: %.1f MB\n", peakResidentBytes() / (1024.0 * 1024.0));
		std::printf("Embree peak:       %.1f MB\n", (double)world.embree_memory.peak_bytes.load() / (1024.0 * 1024.0));
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "render_bench: %s\n", e.what().c_str());
		return 1;
	}
	return 0;
}
