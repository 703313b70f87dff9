#include "render/drivers/MasterProbeRender.h"

#include "render/drivers/PassBookkeeping.h"
#include "render/integrators/MasterBuffer.h"
#include "render/camera/Camera.h"
#include "render/world/World.h"
#include "sdk/RenderBuffer.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"

#include <algorithm>

namespace
{

// The probe's threads say nothing: their lines would read as the render's.
class SilentPrintOutput : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};

SilentPrintOutput silent;

} // namespace


MasterProbeRender::MasterProbeRender() = default;


MasterProbeRender::~MasterProbeRender()
{
	stop();
}


void MasterProbeRender::stop()
{
	threads.stop();
	Lock lock(mutex);
	running = false;
}


void MasterProbeRender::start(const Reference<Veltra::SceneNodeRoot>& root, const World& world, const RendererSettings& settings, const MasterBuffer& master,
	int32_t seed, PrintOutput& print_output)
{
	stop();
	Lock lock(mutex);
	done = false;
	stats = FrameStatistics();
	// The buffer of the scene's own layout, so that the probe's light adds up as the nodes' does.
	buffer.reset(new Veltra::RenderBuffer(root, master.gpu));
	MasterBuffer& mb = *buffer->masterBuffer;
	cpuSettings.reset(new RendererSettings(settings));
	// The plain processor renderer, whatever the scene's mode: the bucketed modes count their
	// samples only through a driver's pass ends, which the probe has none of.
	cpuSettings->gpu = false;
	cpuSettings->cpu_bucketed_rendering = false;
	cpuSettings->optimise_for_denoising = false;
	cpuSettings->num_threads = std::clamp(settings.num_threads, 1, MAX_PROBE_THREADS);
	const double pixels = (double)master.imageWidth * (double)master.imageHeight;
	{
		BufferLock buffer_lock(mb);
		mb.clearAll(); // a new buffer's floats are not zeroed
		mb.regionSamples = 0;
		// The layout stays the scene's (a graphics device's, perhaps); the schedule is the processor's.
		if(mb.progressive || mb.gpu)
		{
			mb.progressive = false;
			mb.gpu = false;
			mb.resetProgressive();
		}
		budget = std::min(PROBE_SAMPLES, PROBE_SAMPLES_PER_PIXEL * pixels);
		mb.haltSamplesPerPixel = pixels > 0 ? budget / pixels : 0;
		mb.sceneEpoch = master.sceneEpoch;
		epoch = master.sceneEpoch;
	}
	if(world.camera)
	{
		const PassBookkeeping::MarginScale scale = PassBookkeeping::computeMarginScale(mb);
		world.camera->scaleSensor(scale.x, scale.y);
	}
	printOutput = &print_output;
	print_output.print("Rendering a probe of the scene (" + std::to_string((int64_t)budget) + " samples) to judge the nodes' frames by.");
	threads.start(world, cpuSettings->num_threads, std::vector<GPUDeviceEntry>(), (uint32_t)seed, *cpuSettings, mb, silent);
	running = true;
}


bool MasterProbeRender::statistics(uint64_t scene_epoch, const std::vector<char>& signed_floats, FrameStatistics& out)
{
	Lock lock(mutex);
	if(!buffer || !buffer->masterBuffer || scene_epoch != epoch)
		return false;
	if(!done)
	{
		MasterBuffer& mb = *buffer->masterBuffer;
		BufferLock buffer_lock(mb);
		if(!(budget > 0) || mb.frontSamples < budget)
			return false;
		// Bucketed renderers do not stop at the halt themselves: this holds them.
		mb.haltReached = true;
		if(mb.channels.stride != signed_floats.size())
			return false;
		stats = ClientProxy::frameStatistics(mb.channels.frontData, mb.channels.stride, signed_floats, mb.frontSamples);
		done = true;
		if(printOutput)
			printOutput->print("Rendered the probe of the scene: " + std::to_string((int64_t)stats.samples) + " samples, of mean " +
				StringUtils::doubleToString(stats.mean()) + " a sample (noise at most " + StringUtils::doubleToString(stats.noiseBound()) + ").");
	}
	out = stats;
	return true;
}
