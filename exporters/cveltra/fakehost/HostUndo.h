#pragma once

// The stand-in host's document history: undo steps (started, filled with what was added, ended;
// the host's undo reverts the last step), messages sent to a document, the document's active
// material, materials inserted at a place in the material list, and the host's view refresh.

#include "exporters/cveltra/fakehost/Host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace fakehost
{

// What an undo step records of a node.
enum UndoType : int32_t
{
	UNDOTYPE_NEW = 40 // the node was inserted; undoing removes it
};

struct DocumentHistory
{
	struct Step
	{
		std::vector<std::pair<UndoType, Material*>> materials;
		// Objects and tags (ObjectUndo.h): the type, the node and what undoing does.
		struct NodeEntry
		{
			UndoType type;
			const void* node;
			std::function<void()> revert;
		};
		std::vector<NodeEntry> nodes;
	};
	std::vector<Step> steps; // ended steps, oldest first
	bool open = false;
	Step current;
	// Messages sent to the document: (id, data given).
	std::vector<std::pair<int32_t, const void*>> messages;
	Material* activeMaterial = nullptr;
};

DocumentHistory& history(Document& document);

// An undo step: opened, filled, closed. An empty step is dropped. false: no step open.
void startUndo(Document& document);
bool addUndo(Document& document, UndoType type, Material* material);
void endUndo(Document& document);
// Reverts the last step (materials inserted in it are removed); false when there is none.
bool doUndo(Document& document);

// A new material of a registered material plug-in, allocated and initialised (for the
// document, when given) but in no list (null: no such plug-in or its initialisation failed).
std::shared_ptr<Material> allocMaterial(int32_t type, const std::string& name = "Mat", Document* document = nullptr);
// Inserts the material after pred, at the top of the list when pred is null.
void insertMaterial(Document& document, const std::shared_ptr<Material>& material, Material* pred = nullptr);

void sendDocumentMessage(Document& document, int32_t id, const void* data);
void setActiveMaterial(Document& document, Material* material);
Material* activeMaterial(Document& document);

// The host's refresh of its views (counted).
void eventAdd();
int viewRefreshes();

} // namespace fakehost
