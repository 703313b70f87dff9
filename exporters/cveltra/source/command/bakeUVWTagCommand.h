#pragma once

// The command that turns the projection of a texture tag carrying the plug-in's material into a
// UVW tag, and the selection rule it shares with the material bake command.

#include "exporters/cveltra/fakehost/HostInterface.h"

#include <cstdint>

constexpr int32_t BAKE_UVW_TAG_COMMAND_ID = 1024339;

// The texture tag the document's selection names for the bake commands: when the selection
// holds one texture tag (or its typed count is negative), the first texture tag of it, when it
// carries a material of the plug-in's type and sits on a polygon object. False (all null)
// otherwise.
struct SelectedTextureTag
{
	fakehost::Tag* tag = nullptr;
	fakehost::BaseObject* object = nullptr;
	fakehost::Material* material = nullptr;
};
bool findSelectedTextureTag(fakehost::Document& document, SelectedTextureTag& found);

// Enabled for the selection rule above (remembering tag and object). Execute: the host's UVs of
// the tag's projection become a new UVW tag right after the texture tag, whose projection is
// switched to UVW, in one undo step; false when the host generates no UVs.
class BakeUVWTagCommand : public fakehost::CommandData
{
public:
	bool enabled(fakehost::Document& document) override;
	bool execute(fakehost::Document& document) override;

private:
	fakehost::Tag* tag = nullptr;
	fakehost::BaseObject* object = nullptr;
};
