#pragma once

// c4dsim's picture-viewer script: steps run on the host's main thread while a render into the
// picture viewer goes on, as a user working in the picture viewer would, each printing what it
// saw. Steps:
//   menu                 print the picture viewer's commands with their states ("on" / "off")
//   run ID               run the command from the menu (only when enabled)
//   execute ID           run the command's execution whatever its state
//   wait-status PREFIX   wait for a new status text starting with PREFIX
//   wait-spp N           wait until the status shows at least N samples per pixel
//   wait-growth          wait for a new status showing more samples per pixel than the last one
//   spp                  print the samples per pixel the status shows last
//   tone-mappings        print how many tone mappings the status announced so far
//   stop                 ask the render to stop (the host's stop button)
//   end                  wait for the render to end; the steps after it run then
// A wait still open when the render ends fails its step, and the steps after it run at the end.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/VideoPostRender.h"

#include <cstddef>
#include <string>
#include <vector>

class PictureViewerScript
{
public:
	// False with the reason printed on standard error when a step is not understood.
	bool parse(const std::vector<std::string>& steps);
	bool empty() const { return steps.empty(); }

	// One pass of the host's event loop while the render runs.
	void duringRender(fakehost::Document& document, fakehost::RenderContext& context);
	// After the render: the steps left.
	void afterRender(fakehost::Document& document, fakehost::RenderContext& context);
	// True when no step failed.
	bool succeeded() const { return !failed; }

private:
	struct Step
	{
		std::string kind;
		std::string text;
		double number = 0;
	};
	// Runs the steps from the next one until one waits; false when it waits.
	bool runSteps(fakehost::Document& document, fakehost::RenderContext& context, bool render_ended);

	std::vector<Step> steps;
	size_t next = 0;
	size_t statusSeen = 0; // status texts already looked at by the waiting step
	double samplesAtWait = 0; // the samples per pixel the status showed when the wait began
	bool waiting = false;
	bool failed = false;
};
