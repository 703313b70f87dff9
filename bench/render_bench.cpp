// Renders a built-in Cornell-box-like room (closed diffuse room, two boxes, an area light under
// the ceiling, an orthographic camera inside the front wall) with the CPU path-trace renderer on
// N render threads through the render-thread manager, to a given number of samples per pixel at
// a given maximum depth. Prints the world build time, the render wall time, samples per second
// (in total and per thread) and peak memory (resident set and Embree's peak).
//
// Scene files are not read yet: their loading needs the camera, model and material loaders.
//
// Usage: render_bench [--sobol DIR] [--threads N] [--spp N] [--depth N] [--size N]
//                     [--integrator path|bidir|both|mlt|mlt-bidir|all]
//   --sobol   directory of the Sobol direction numbers (default ".")
//   --threads render threads (default: every CPU this process may use)
//   --spp     samples per pixel (default 64)
//   --depth   maximum path depth (default 8)
//   --size    image width and height in pixels (default 512)
//   --integrator  unidirectional path tracer, bidirectional, both of them, Metropolis over the
//             path tracer, Metropolis over the bidirectional tracer, or all four one after the
//             other, with nanoseconds per sample (per chain iteration for Metropolis) and the
//             ratio to the path tracer (default path)

#include "render/integrators/RenderTestScene.h"
#include "render/integrators/RenderThread.h"
#include "core/Exception.h"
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
