#pragma once

// Saving what the last in-host render accumulated beyond the host's picture: the picture
// viewer's commands that write its untone-mapped image, or all its light layers and render
// channels, as an EXR file through the render's kept image saver.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/fakehost/HostInterface.h"
#include "sdk/VeltraString.h"

#include <cstdint>

constexpr int32_t SAVE_UNTONEMAPPED_COMMAND_ID = 1050117;

// The host file name's text as an SDK string in UTF-8 (empty when the host gives no length).
Veltra::String toVeltraString(const fakehost::Filename& file_name);

// Enabled while the last in-host render's image saver is kept (after the render too). Execute:
// without a saver false; else the host's save dialog with the title (suffix "exr" forced) and,
// when a file is chosen, the save is requested; true also when the user cancels. The saver
// reports the save's outcome through its messages.
class SaveRenderOutputCommand : public fakehost::CommandData
{
public:
	enum Output
	{
		UNTONEMAPPED_IMAGE,
		LAYERS_AND_CHANNELS
	};
	SaveRenderOutputCommand(Output output, const char* dialog_title) : output(output), dialogTitle(dialog_title) {}

	bool execute(fakehost::Document& document) override;
	bool enabled(fakehost::Document& document) override;

private:
	Output output;
	const char* dialogTitle;
};

class SaveUntonemappedCommand : public SaveRenderOutputCommand
{
public:
	SaveUntonemappedCommand() : SaveRenderOutputCommand(UNTONEMAPPED_IMAGE, "Save untonemapped EXR") {}
};
