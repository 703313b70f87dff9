#pragma once

// The stand-in host's layers: each document's layer tree below its root, layers made and
// inserted, their messages, the layer of a material, and undo entries for new layers and for
// changed materials (the host's undo takes a new layer out and gives a changed material back
// its name, data and layer).

#include "exporters/cveltra/fakehost/HostUndo.h"

#include <memory>
#include <string>

namespace fakehost
{

// The message sent to a layer root after its layers changed.
constexpr int32_t MSG_LAYERS_CHANGED = 5;

// The document's layer root; null once a test took it away.
Layer* layerRoot(Document& document);
// A new layer in no tree.
std::shared_ptr<Layer> allocLayer();
// Inserts the layer under the parent as its first child (taken out of any tree it sat in).
void insertLayerUnder(Layer& parent, const std::shared_ptr<Layer>& layer);
// The layer's shared handle (held by its parent), or null for a layer in no tree.
std::shared_ptr<Layer> layerHandle(Layer* layer);
void sendLayerMessage(Layer& layer, int32_t id);

// Undo entries: a new layer (type 44) and a changed material (type 42); a new material (44)
// goes through HostUndo's entry. False when no step is open, the node is null or the type does
// not fit.
bool addUndo(Document& document, UndoType type, Layer* layer);
bool addMaterialUndo(Document& document, UndoType type, Material* material);

// The host's question box (Yes and No buttons, question icon): recorded with the message boxes;
// the scripted answer ANSWER_NO means No, any other (and none) Yes.
constexpr int32_t BOX_QUESTION = 2;
constexpr int32_t ANSWER_YES = 6;
constexpr int32_t ANSWER_NO = 7;
bool questionBox(const std::string& text);

} // namespace fakehost
