#pragma once

// The subdivision tag: asks for the renderer's subdivision of a mesh. The number of smoothings
// never exceeds the number of levels.

#include "exporters/cveltra/fakehost/TagPlugin.h"

constexpr int32_t SUBDIVISION_TAG_ID = 1022667;
constexpr int32_t SUBDIVISION_LEVELS = 1501;
constexpr int32_t SUBDIVISION_PIXEL_THRESHOLD = 1502;
constexpr int32_t SUBDIVISION_CURVATURE_THRESHOLD = 1503;
constexpr int32_t SUBDIVISION_SMOOTHING = 1504;
constexpr int32_t SUBDIVISION_VIEW_DEPENDENT = 1505;
constexpr int32_t SUBDIVISION_DISPLACEMENT_ERROR = 1506;
constexpr int32_t SUBDIVISION_SMOOTHINGS = 1510;

class SubdivisionTagData : public fakehost::TagData
{
public:
	static fakehost::TagData* alloc() { return new SubdivisionTagData(); }
	bool init(fakehost::Tag& tag) override;
	bool getDescription(fakehost::Tag& tag, fakehost::Description& description, int64_t& flags) override;
	bool setParameter(fakehost::Tag& tag, int32_t id, const fakehost::Value& value, int64_t& flags) override;
	bool getEnabling(fakehost::Tag& tag, int32_t id) override;
};

bool registerSubdivisionTag();
