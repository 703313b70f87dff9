/*
 * Gives a new compositing tag its defaults, visible to the camera and with an empty mask name, and
 * leaves description loading and registration to the shared tag helpers.
 */
#include "exporters/cveltra/source/tag/VeltraCompositingTag.h"

#include "exporters/cveltra/source/tag/TagRegistration.h"

bool CompositingTagData::init(fakehost::Tag& tag)
{
	tag.data.setBool(COMPOSITING_INVISIBLE_TO_CAMERA, false);
	tag.data.set(COMPOSITING_MASK_NAME, std::string());
	return true;
}

bool CompositingTagData::getDescription(fakehost::Tag&, fakehost::Description& description, int64_t& flags)
{
	return loadTagDescription(COMPOSITING_TAG_ID, description, flags);
}

bool registerCompositingTag()
{
	return registerTagPlugin(COMPOSITING_TAG_ID, 10028, "TVeltraCompositing", "animationtag.tif", CompositingTagData::alloc);
}
