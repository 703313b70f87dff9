#pragma once

// The picture viewer's command that saves every light layer and render channel of the last
// in-host render as one EXR file (see SaveRenderOutputCommand).

#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"

constexpr int32_t SAVE_CHANNELS_COMMAND_ID = 1050118;

class SaveChannelsCommand : public SaveRenderOutputCommand
{
public:
	SaveChannelsCommand() : SaveRenderOutputCommand(LAYERS_AND_CHANNELS, "Save Layers and Channels to EXR") {}
};
