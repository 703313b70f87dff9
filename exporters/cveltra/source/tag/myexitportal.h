#pragma once

// The exit-portal tag: marks geometry as an exit portal of the environment.

#include "exporters/cveltra/fakehost/TagPlugin.h"

constexpr int32_t EXIT_PORTAL_TAG_ID = 1021223;
constexpr int32_t EXIT_PORTAL_ACTIVE = 1100;

class ExitPortalTagData : public fakehost::TagData
{
public:
	static fakehost::TagData* alloc() { return new ExitPortalTagData(); }
	bool init(fakehost::Tag& tag) override;
	bool getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags) override;
};

bool registerExitPortalTag();
