/*
 * Maps a picture-viewer command id to the one shared object that carries out that command.
 */
#include "exporters/cveltra/source/command/PictureViewerCommands.h"

#include "exporters/cveltra/source/command/pauseCommand.h"
#include "exporters/cveltra/source/command/resumeCommand.h"
#include "exporters/cveltra/source/command/saveChannelsCommand.h"
#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"
#include "exporters/cveltra/source/command/tonemappingCommand.h"
#include "exporters/cveltra/source/command/updateCommand.h"

fakehost::CommandData* pictureViewerCommand(int32_t id)
{
	// The first call constructs all six, whatever id it asks for; later calls return the same
	// addresses, so callers must not delete them.
	static PauseRenderCommand pause;
	static ResumeRenderCommand resume;
	static UpdateImageCommand update;
	// Holds its dialog as a member, so an open dialog is reached again through every later lookup.
	static ToneMappingCommand tone_mapping;
	static SaveUntonemappedCommand save_untonemapped;
	static SaveChannelsCommand save_channels;
	switch(id)
	{
	case PAUSE_RENDER_COMMAND_ID: return &pause;
	case RESUME_RENDER_COMMAND_ID: return &resume;
	case UPDATE_IMAGE_COMMAND_ID: return &update;
	case TONE_MAPPING_COMMAND_ID: return &tone_mapping;
	case SAVE_UNTONEMAPPED_COMMAND_ID: return &save_untonemapped;
	case SAVE_CHANNELS_COMMAND_ID: return &save_channels;
	// For example, 1050119 sits in the same menu but ends here.
	default: return nullptr;
	}
}
