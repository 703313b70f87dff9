#pragma once

// The room fixture for render tests: the host scene loaded with its master scale, and a
// 0.6 m square light of the plug-in in place of its lamp.

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"
#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/objects/VM_Light.h"

#include <memory>

namespace VeltraMax
{

// The room with the light of that emission (exposure 0); null when the fixture does not load.
inline std::unique_ptr<MaxSDK::HostScene> loadRoomWithQuadLight(float emission)
{
	std::unique_ptr<MaxSDK::HostScene> room = MaxSDK::loadHostScene(VELTRA_MAX_FIXTURES "/room.json");
	if(!room || !room->find("Lamp"))
		return nullptr;
	MaxSDK::state().masterScale = room->masterScale;
	VM_Light* light = static_cast<VM_Light*>(classDescriptor(18)->Create(FALSE));
	light->pblock->SetValue(light_width, 0, 0.6f);
	light->pblock->SetValue(light_height, 0, 0.6f);
	light->pblock->SetValue(light_emission, 0, emission);
	light->pblock->SetValue(light_exposure, 0, 0.f);
	room->find("Lamp")->SetObjectRef(light);
	return room;
}

} // namespace VeltraMax
