#pragma once

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>

// The plug-in's page in the host's preferences: one setting, the renderer directory, kept in the
// host's world preferences so that it holds for every document and survives restarts.

constexpr int32_t PREFERENCES_PAGE_ID = 1029130;
// The page's values: this sub-container of the world preferences.
constexpr int32_t PREFERENCES_CONTAINER_ID = 1029131;
// The renderer directory, a file name.
constexpr int32_t PREF_RENDERER_DIRECTORY = 1000;

// The page's container in the world preferences, stored there empty when missing.
fakehost::Container& getPreferencesContainer();

class VeltraPreferenceDialog : public fakehost::PreferencePage
{
public:
	// The default of a value (only 1000: getRendererDirectory). With a description it becomes
	// the element's default, unless the host asks for another element only; without one it is
	// stored when the container holds no file name there.
	static void initValues(int32_t id, fakehost::Description* description);

	bool init() override;
	bool getDescription(fakehost::Description& description, int64_t& flags) override;
	bool getParameter(int32_t id, fakehost::Value& value_out, int64_t& flags) override;
	bool setParameter(int32_t id, const fakehost::Value& value, int64_t& flags) override;
	bool getEnabling(int32_t id) override;
};

// The page object the plug-in registers.
VeltraPreferenceDialog& veltraPreferenceDialog();
