#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"

#include "exporters/cveltra/fakehost/PictureViewer.h"
#include "exporters/cveltra/source/HostStrings.h"
#include "exporters/cveltra/source/InHostRenderState.h"
#include "sdk_client/ImageSaverDLLAPI.h"

#include <vector>

Veltra::String toVeltraString(const fakehost::Filename& file_name)
{
	const fakehost::String text = toC4DString(file_name.path);
	const int32_t length = text.getCStringLen(fakehost::STRINGENCODING_UTF8);
	if(length <= 0)
		return Veltra::String();
	std::vector<char> buffer((size_t)length + 1, 0);
	if(!text.getCString(buffer.data(), length + 1, fakehost::STRINGENCODING_UTF8))
		return Veltra::String();
	return Veltra::String(buffer.data());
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
