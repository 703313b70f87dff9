/*
 * Describes, fills and exchanges a single directory setting that lives in a sub-container of the
 * host's world preferences. Reading, writing and filling a missing value go through
 * getPreferencesContainer, so they work on the same stored entry. init stores a default obtained
 * from getRendererDirectory, while getDescription only puts that default into the description it
 * was given.
 */
#include "exporters/cveltra/source/PreferencesPage.h"

#include "exporters/cveltra/source/RendererLauncher.h"

fakehost::Container& getPreferencesContainer()
{
	if(fakehost::Container* prefs = fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID))
		return *prefs;
	// Looked up again after storing, because callers need a reference to the stored container and
	// not to the temporary passed in.
	fakehost::storeWorldSubContainer(PREFERENCES_CONTAINER_ID, fakehost::Container());
	return *fakehost::worldSubContainer(PREFERENCES_CONTAINER_ID);
}

void VeltraPreferenceDialog::initValues(int32_t id, fakehost::Description* description)
{
	if(id != PREF_RENDERER_DIRECTORY)
		return;
	const fakehost::Filename dir{ getRendererDirectory() };
	if(description)
	{
		// With 0 or 1000 the default is set, with 1001 it is not; in both cases the return below
		// keeps the stored preferences untouched.
		if(description->singleElement == 0 || description->singleElement == PREF_RENDERER_DIRECTORY)
			description->setDefault(PREF_RENDERER_DIRECTORY, dir);
		return;
	}
	fakehost::Container& prefs = getPreferencesContainer();
	// A directory the user set stays; a missing value or one of another type is filled.
	if(!prefs.getFilename(PREF_RENDERER_DIRECTORY))
		prefs.set(PREF_RENDERER_DIRECTORY, dir);
}

bool VeltraPreferenceDialog::init()
{
	initValues(PREF_RENDERER_DIRECTORY, nullptr);
	return true;
}

bool VeltraPreferenceDialog::getDescription(fakehost::Description& description, int64_t& flags)
{
	if(!fakehost::loadDescription("PrefsVeltraPrefs", description))
		return false;
	if(flags & fakehost::DESCFLAGS_NEEDDEFAULTS)
		initValues(PREF_RENDERER_DIRECTORY, &description);
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}

bool VeltraPreferenceDialog::getParameter(int32_t id, fakehost::Value& value_out, int64_t& flags)
{
	if(id != PREF_RENDERER_DIRECTORY)
		return false; // the host's own handling
	const fakehost::Filename* dir = getPreferencesContainer().getFilename(PREF_RENDERER_DIRECTORY);
	// A missing entry is answered with an empty file name; the default is not applied here.
	value_out = dir ? *dir : fakehost::Filename();
	flags |= fakehost::DESCFLAGS_LOADED;
	return true;
}

bool VeltraPreferenceDialog::setParameter(int32_t id, const fakehost::Value& value, int64_t& flags)
{
	if(id != PREF_RENDERER_DIRECTORY)
		return false;
	// A plain text is accepted as a path; a value of any other type leaves this file name empty.
	fakehost::Filename dir;
	if(const auto* f = std::get_if<fakehost::Filename>(&value))
		dir = *f;
	else if(const auto* s = std::get_if<std::string>(&value))
		dir.path = *s;
	getPreferencesContainer().set(PREF_RENDERER_DIRECTORY, dir);
	flags |= fakehost::DESCFLAGS_LOADED;
	fakehost::refreshInterface();
	return true;
}

bool VeltraPreferenceDialog::getEnabling(int32_t)
{
	return true;
}

VeltraPreferenceDialog& veltraPreferenceDialog()
{
	static VeltraPreferenceDialog page;
	return page;
}
