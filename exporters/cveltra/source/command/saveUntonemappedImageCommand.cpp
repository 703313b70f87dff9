#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"

#include "exporters/cveltra/fakehost/PictureViewer.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "sdk_client/ImageSaverDLLAPI.h"


Veltra::String toVeltraString(const fakehost::Filename& file_name)
{
	// The host's text through its UTF-8 encoding (empty when it has none).
	return Veltra::String(toStdString(toC4DString(file_name.path)));
}

bool SaveRenderOutputCommand::enabled(fakehost::Document&)
{
	Lock lock(inHostRenderState.mutex);
	return inHostImageSaver.nonNull();
}

bool SaveRenderOutputCommand::execute(fakehost::Document&)
{
	{
		Lock lock(inHostRenderState.mutex);
		if(inHostImageSaver.isNull())
			return false;
	}
	// The dialog is modal: the lock is not held while the user chooses.
	std::string chosen;
	if(!fakehost::fileSelectSave(chosen, fakehost::FILESELECTTYPE_IMAGES, dialogTitle, "exr"))
		return true;
	const Veltra::String path = toVeltraString(fakehost::Filename{ chosen });
	Lock lock(inHostRenderState.mutex);
	// A new render may have replaced the saver meanwhile, or the buffer been freed.
	if(inHostImageSaver.isNull())
		return true;
	if(output == UNTONEMAPPED_IMAGE)
		inHostImageSaver->api->saveUnToneMappedEXR(path);
	else
		inHostImageSaver->api->saveLayersAndChannelsEXR(path);
	return true;
}
