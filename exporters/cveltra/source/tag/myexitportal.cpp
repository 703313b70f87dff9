/*
 * Starts a new exit-portal tag as active, so that attaching it is enough to mark the geometry, and
 * leaves description loading and registration to the shared tag helpers.
 */
#include "exporters/cveltra/source/tag/myexitportal.h"

#include "exporters/cveltra/source/tag/TagRegistration.h"

bool ExitPortalTagData::init(fakehost::Tag& tag)
{
	tag.data.setBool(EXIT_PORTAL_ACTIVE, true);
	return true;
}

bool ExitPortalTagData::getDescription(fakehost::Tag&, fakehost::Description& description, int64_t& flags)
{
	return loadTagDescription(EXIT_PORTAL_TAG_ID, description, flags);
}

bool registerExitPortalTag()
{
	return registerTagPlugin(EXIT_PORTAL_TAG_ID, 10006, "TMyExitPortal", "ExitPortal.tif", ExitPortalTagData::alloc);
}
