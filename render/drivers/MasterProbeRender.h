#pragma once

#include "networking/ListenerThread.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/RenderThread.h"
#include "core/Mutex.h"
#include "core/Reference.h"

#include <cstdint>
#include <memory>
#include <vector>

class MasterBuffer;
class PrintOutput;
class World;
namespace Veltra { class RenderBuffer; class SceneNodeRoot; }


// The small render of the scene a master that leaves the render to its nodes makes itself, on
// a few processor threads into a buffer of its own: what no node made, by which the nodes'
// frames are judged. Its samples never reach the picture.
class MasterProbeRender : public FrameReference
{
public:
	MasterProbeRender();
	~MasterProbeRender() override;

	// Starts the probe of world for the master buffer's scene epoch (stopping one that runs). The
	// world, root and settings outlive the probe until stop.
	void start(const Reference<Veltra::SceneNodeRoot>& root, const World& world, const RendererSettings& settings, const MasterBuffer& master,
		int32_t seed, PrintOutput& print_output);
	// Ends and joins its threads; what it rendered stays.
	void stop();

	bool statistics(uint64_t scene_epoch, const std::vector<char>& signed_floats, FrameStatistics& out) override;

	// The probe's samples: at most this many, and at most PROBE_SAMPLES_PER_PIXEL a pixel.
	static constexpr double PROBE_SAMPLES = 131072;
	static constexpr double PROBE_SAMPLES_PER_PIXEL = 16;
	static const int MAX_PROBE_THREADS = 2;

private:
	Mutex mutex;
	RenderThreadManager threads;
	std::unique_ptr<Veltra::RenderBuffer> buffer;
	std::unique_ptr<RendererSettings> cpuSettings;
	uint64_t epoch = 0;
	double budget = 0; // its samples
	bool running = false;
	bool done = false;
	FrameStatistics stats;
	PrintOutput* printOutput = nullptr;
};
