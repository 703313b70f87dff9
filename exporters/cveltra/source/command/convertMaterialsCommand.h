#pragma once

// The command that replaces host materials by plug-in materials: each new material takes over
// the old one's look, the texture tags move to it, and the old material is parked on the layer
// "Old Materials", so that nothing is lost.

#include "exporters/cveltra/fakehost/HostInterface.h"
#include "exporters/cveltra/fakehost/Selection.h"

#include <cstdint>

constexpr int32_t CONVERT_MATERIALS_COMMAND_ID = 1021852;
constexpr const char* OLD_MATERIALS_LAYER_NAME = "Old Materials";

// Appends every texture tag of the tree, depth first (an object's tags, its children, then the
// next object).
void collectTextureTags(fakehost::BaseObject* first, fakehost::AtomArray& tags);
// Points every tag of the array that uses the old material to the new one (one undo entry and
// the update message each).
void retargetTextureTags(fakehost::Document& document, fakehost::AtomArray& tags, fakehost::Material* old_material,
	fakehost::Material* new_material);

// Converts the selected materials (when the user says so) or all of them, in one undo step.
// False only when the document has no layer root or the host makes no layer.
class ConvertMaterialsCommand : public fakehost::CommandData
{
public:
	bool execute(fakehost::Document& document) override;
};
