#pragma once

// The new-material command of the material manager's menu: a new material of the plug-in's own
// type at the top of the document's list, made active, in one undo step.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t NEW_MATERIAL_COMMAND_ID = 1024454;
// The host's document message sent after the insertion (no data).
constexpr int32_t MSG_DOCUMENT_MATERIAL_CHANGED = 7;

// Always enabled; true (also when the host could not make the material: nothing is inserted).
class NewMaterialCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
};

// Registers the command (menu name: resource string 10024, hidden from the plug-ins menu; nothing
// registered, and true, when that string is empty).
bool registerNewMaterialCommand();
