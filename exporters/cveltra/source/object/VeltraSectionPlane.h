#pragma once

// The section-plane object: marks a section plane in the document, drawn in the editor as a
// large translucent square in its local XY plane. The scene export does not read it.

#include "exporters/cveltra/fakehost/ObjectPlugins.h"

#include <cstdint>

namespace VeltraSectionPlaneParam
{
constexpr int32_t ENABLED = 10016; // the switch the next three depend on
constexpr int32_t GROUP = 10017;
constexpr int32_t MODE = 10018;
constexpr int32_t MODE_DEFAULT = 10020;
constexpr int32_t FLAG = 10021;
constexpr int32_t ALWAYS_ENABLED_GROUP = 10022;
} // namespace VeltraSectionPlaneParam

constexpr int32_t VELTRA_SECTION_PLANE_ID = 1028908;
// Half the side of the drawn square, in the object's units; the view's transparency for it.
constexpr double SECTION_PLANE_HALF_SIZE = 1000;
constexpr int32_t SECTION_PLANE_TRANSPARENCY = -200;

class VeltraSectionPlane : public fakehost::ObjectData
{
public:
	static fakehost::ObjectData* alloc();

	bool init(fakehost::BaseObject& object) override;
	bool getDescription(fakehost::BaseObject& object, fakehost::Description& description, int64_t& flags) override;
	bool getEnabling(fakehost::BaseObject& object, int32_t id) override;
	bool draw(fakehost::BaseObject& object, int32_t pass, fakehost::View& view, fakehost::DrawHelp& help) override;
};

bool registerSectionPlaneObject();
