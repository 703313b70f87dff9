// Times the CPU path tracer's inner loop on one thread: a diffuse floor and box under a small
// area light and a uniform environment, seen by an orthographic camera; reports samples per
// second for pixel-mode samples with random sample values.
//
// Usage: render_bench [directory of the Sobol direction numbers] [samples]

#include "render/integrators/MLTPathTracer.h"
#include "render/integrators/MasterBuffer.h"
#include "render/integrators/SampleSplat.h"
#include "render/world/EmitterTestUtils.h"
#include "render/camera/IsotropicEnvEmitter.h"
#include "render/camera/OrthographicCamera.h"
#include "render/materials/Diffuse.h"
#include "render/spectral/ConstantMatParameters.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/SobolDirectionNumbers.h"
#include "core/Timer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace EmitterTestUtils;


int main(int argc, char** argv)
{
	try
	{
		SobolDirectionNumbers::loadGlobal(argc > 1 ? argv[1] : ".");
		const long num_samples = argc > 2 ? std::atol(argv[2]) : 1000000;
		Veltra::TaskManager task_manager(1);

		World world;
		world.settings.width = world.settings.height = 56; // a 64 x 64 buffer
		world.scene_radius = world.scene_radius_without_cameras = 10;
		world.setBackgroundEmitter(new IsotropicEnvEmitter(new UniformSpectrum(0.3f), 0));
		const auto diffuse = [](float a) -> Reference<Material> {
			return new Diffuse(new ConstantSpectrumMatParameter<UniformSpectrum>(UniformSpectrum(a)), nullptr, nullptr, nullptr, nullptr,
				nullptr, 0, false, MaterialSharedSettings());
		};
		std::vector<Tri> floor, light;
		addQuad(floor, -4, -4, 4, 4, 0);
		addQuad(light, -0.5f, -0.5f, 0.5f, 0.5f, 2.5f, 0, true);
		world.addObject(makeObject(makeMesh("floor", floor, task_manager), { diffuse(0.7f) }));
		world.addObject(makeObject(makeMesh("box", boxTris(Vec4f(-1, -1, 0, 1), Vec4f(1, 0.5f, 1.2f, 1)), task_manager), { diffuse(0.5f) }));
		world.addObject(makeObject(makeMesh("light", light, task_manager), { new EmitTestMaterial(20.f) }));

		const double up[3] = { 0, 1, 0 }, fwd[3] = { 0, 0.6, -0.8 };
		TransformKeyframe k;
		k.translation = Vec4f(0, -4, 4, 0);
		k.rotation = Quatf(0, 0, 0, 1);
		k.stretch = Matrix4f::identity();
		k.time = 0;
		world.setCamera(new OrthographicCamera({ k }, up, fwd, 6, 6, 6, 6, 1));

		buildScene(world, task_manager);
		BufferedPrintOutput print_output;
		DontCancelCallback cancel;
		world.buildEmitters(print_output, task_manager);
		for(const RenderObjectRef& ob : world.objects)
			ob->buildEmitterInfo(world.background_emitter.getPointer(), task_manager);
		world.buildLightDistribution();
		world.light_selector.build(task_manager, cancel, world.area_lights, print_output);
		world.computeCameraMedia(nullptr);

		MasterBuffer master;
		master.channels.buildLayout(RenderChannelInfo(), 1, { "default" }, false);
		PCG32 rng(1, 1);
		Reference<MLTPathTracer> tracer = new MLTPathTracer(world, master, rng, world.settings);

		SplatList splats;
		uint32_t count;
		float u[6];
		double sum = 0;
		Timer timer;
		for(long i = 0; i < num_samples; ++i)
		{
			for(float& v : u)
				v = rng.unitRandom();
			tracer->trace((int)(i % 64), (int)((i / 64) % 64), 64, 64, u, 6, nullptr, splats, count);
			for(const SampleSplat& s : splats)
				sum += s.value[1];
		}
		const double t = timer.elapsed();
		std::printf("%ld samples in %.3f s: %.0f samples/s (mean Y %.4g)\n", num_samples, t, num_samples / t, sum / num_samples);
	}
	catch(Veltra::Exception& e)
	{
		std::fprintf(stderr, "render_bench: %s\n", e.what().c_str());
		return 1;
	}
	return 0;
}
