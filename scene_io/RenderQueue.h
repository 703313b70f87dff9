#pragma once

#include "core/Reference.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace Veltra
{
class SceneNodeRenderSettings;
}

// One scene of a render queue.
class RenderQueueItem
{
public:
	enum Status
	{
		Status_Queued = 0, // Also "Not Finished" once a render of it ended early.
		Status_Rendering = 1,
		Status_Paused = 2,
		Status_Stopped = 3,
		Status_Finished = 4,
		Status_Failed = 5 // The scene failed to load; the text holds the error.
	};

	// No output path, no halt overrides, status 0 "Queued".
	RenderQueueItem(const std::string& scene_path, int32_t seed);

	void setStatus(int status_code, const std::string& text);

	std::string scene_path; // UTF-8.
	std::string output_path; // Empty for none.
	double halt_time; // Seconds; negative: the scene's own halt condition holds.
	double halt_spp; // Samples per pixel; negative: the scene's own halt condition holds.
	int32_t seed;
	int status;
	std::string status_text;
	double elapsed_time; // Seconds rendered so far.
	double spp; // Samples per pixel reached.
};

// Scenes rendered one after another, with default render settings that override each scene's.
// The current item is the one being rendered; current_index counts the items in front of it
// (the item count when there is no current item). Not copyable: `current` points into `items`.
class RenderQueue
{
public:
	typedef std::list<RenderQueueItem> ItemList;

	RenderQueue();
	~RenderQueue();

	RenderQueue(const RenderQueue&) = delete;
	RenderQueue& operator=(const RenderQueue&) = delete;

	// Drops every item, forgets the file path and makes fresh (empty) default settings.
	void clear();

	// Appends RenderQueueItem(scene_path, seed). When there is no current item the first item
	// becomes current. Throws std::length_error when the list is full.
	void addItem(const std::string& scene_path, int32_t seed);
	// Appends a copy with status code 0; the same rule for the current item.
	void appendItem(const RenderQueueItem& item);

	size_t size() const { return items.size(); }
	bool empty() const { return items.empty(); }

	// Null when there is no current item.
	RenderQueueItem* getCurrentItem();
	// True when the queue is empty, has no current item, or its current item is the last.
	bool isAtLastItem() const;
	// The following item becomes current (none after the last).
	void moveToNextItem();
	// Moves the item at `from` in front of the item now at `to` (to the end when to >= size).
	// Nothing happens when from >= size, to == from or to == from + 1. The current item stays
	// the same item.
	void moveItem(size_t from, size_t to);
	// Sets current_index from `current`; for code that edits `items` itself.
	void recountCurrentIndex();

	// Appends the items of a render-queue file (status "Queued"; items without a seed get
	// default_seed; a relative scene path is taken relative to the file's directory). The file's
	// render settings, when it has any, become the default settings. Nothing changes when the
	// file cannot be read. Throws Veltra::Exception for XML and render-settings errors and
	// Veltra::SceneParseUtilsExcep for a missing scene_path or a malformed number.
	void loadFromFile(const std::string& path, int32_t default_seed);
	// Writes the queue file (replacing it only once complete), then records the path. Throws
	// Veltra::Exception "Failed to write render queue file '<path>': <reason>".
	void saveToFile(const std::string& path);

	ItemList items;
	ItemList::iterator current; // items.end() when there is none.
	size_t current_index;
	std::string queue_path; // The file last read or written; empty when none.
	Reference<Veltra::SceneNodeRenderSettings> default_settings; // Never null; only set settings override.
	// How many times clear() ran: an item held from before a clear is gone, even where a new
	// item now lies at its address.
	uint64_t clear_count = 0;

private:
	void pushBack(const RenderQueueItem& item);
};
