#pragma once

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veltra
{
class SceneNodeRenderSettings;
}

// One written scene of an export, as the render queue lists it.
struct ExportRenderQueueItem
{
	std::string sceneFile;
	std::string outputFile; // empty: none
	double haltSamplesPerPixel;
	double haltTime;
};

// The scenes an export wrote, in the order they were added, and the render-queue file the
// renderer program works through.
class ExportRenderQueue
{
public:
	// Appends an item with the halt settings of the frame's render settings.
	void addItem(const std::string& scene_file, const std::string& output_file, const Veltra::SceneNodeRenderSettings& settings);
	// Writes the render-queue file: every item with its scene path, output path (when given),
	// halt time and samples per pixel and a random seed from 0 to 65535. False, with an error
	// line on the host console, when the file cannot be written.
	bool writeFile(const std::string& path) const;

	std::vector<ExportRenderQueueItem> items;
};

// The document frames to export and their rate, by the active render data's frame sequence:
// a manual range, all frames or the preview range; otherwise, and without render data, the
// current frame.
void getRenderFrameRange(fakehost::Document& document, int32_t& first_frame, int32_t& last_frame, int32_t& frame_rate);
