#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace Veltra
{
class SceneNode;
class SceneNodeRoot;
class SceneNodeRenderSettings;
}


// What the edits waiting in a scene root's changed-node set ask of a running render. The
// rules only ever set fields; channelsChanged never comes without needsWorldUpdate.
struct SceneChangeSummary
{
	bool needsWorldUpdate = false; // the render is paused while the world is updated in place
	bool needsFullRebuild = false; // the scene must be loaded and built again
	bool regionsChanged = false;
	bool channelsChanged = false;  // the master buffer's layers or channels must be rebuilt
	bool disableMerging = false;   // the world must be rebuilt without merged objects

	bool needsUpdate() const { return needsWorldUpdate || needsFullRebuild || regionsChanged; }
};


struct RenderSettingsComparison
{
	bool needsWorldUpdate = false;
	bool channelsChanged = false;
	bool regionsChanged = false;
};

// Compares the values (set or not) of the keys a running render depends on. Keys outside
// its lists (halt_time, save options, ...) change nothing.
RenderSettingsComparison compareRenderSettings(const Veltra::SceneNodeRenderSettings& snapshot,
	const Veltra::SceneNodeRenderSettings& node);

// Classifies node and, recursively, its children (dirty or not) into summary.
// num_buffer_layers: the master buffer's light layers; a material edit that needs more or fewer
// changes the channels. snapshot: the render settings the render was built with (may be null:
// then every render-settings edit counts as a world update).
void classifyNodeChange(Veltra::SceneNode& node, Veltra::SceneNodeRoot& root, size_t num_buffer_layers,
	const Veltra::SceneNodeRenderSettings* snapshot, bool merging, SceneChangeSummary& summary);

// Clears summary, then classifies every node of the root's changed-node set. The caller holds
// the root's mutex.
void classifyChangedNodes(Veltra::SceneNodeRoot& root, size_t num_buffer_layers,
	const Veltra::SceneNodeRenderSettings* snapshot, bool merging, SceneChangeSummary& summary);

// The <update> document of the root's changed nodes for network render nodes: per node its
// dirty flags, then its element (UIDs written, paths as stored) inside <node_update>. A mesh that
// holds its data is written into mesh_dir (an absolute directory) and named there, where
// collectSceneFiles with the same directory finds it; without mesh_dir, beside the working
// directory.
std::string buildUpdateDocument(Veltra::SceneNodeRoot& root, const std::string& mesh_dir = std::string());
