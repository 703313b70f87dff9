#pragma once

#include "core/FileUtils.h"
#include "core/Reference.h"

#include <set>
#include <string>

class PrintOutput;
class World;
namespace Veltra
{
class SceneNode;
class SceneNodeCamera;
class SceneNodeTonemapping;
class TaskManager;
}

// The record one scene load (or one reload of single nodes) works in. The driver fills the
// inputs; the load fills the outputs.
struct SceneLoadContext
{
	// The directory of VSL_stdlib.txt, VSL_stdlib_extra.txt and the other data files.
	std::string data_dir;
	// Base directory handed to the image readers when textures are loaded.
	std::string base_dir;
	// Root of the cache directories (the cameras' diffraction images go below it).
	std::string cache_dir;
	World* world = nullptr; // receives objects, the environment, section planes and scatters
	PrintOutput* print_output = nullptr; // every "WARNING: " line goes here

	// Out: the last camera node met in the load's walk; null before.
	Veltra::SceneNodeCamera* camera_node = nullptr;
	// Out: a copy of the render-settings node.
	Reference<Veltra::SceneNode> render_settings_node;
	// Out: the tone-mapping node met in the walk; null before.
	Veltra::SceneNodeTonemapping* tonemapping_node = nullptr;

	bool driver_flag = true; // not read by the loader

	Veltra::TaskManager* task_manager = nullptr; // blurring, compression and other parallel work

	// From the render setting "compress_textures": not 0, and equal to 2.
	bool compress_textures = false;
	bool compress_all_textures = false;

	// For scenes unpacked from an archive or received over the network (confined): geometry
	// read from files outside the scene's directory and data/ is refused.
	FileUtils::ScenePathRules path_rules;

	// Texts of missing or unreadable assets, each once; the driver reports them after the load.
	std::set<std::string> missing_asset_messages;
};
