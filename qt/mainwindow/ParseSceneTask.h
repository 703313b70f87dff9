#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include "core/ThreadSafeRefCounted.h"
#include "sdk/VeltraString.h"
#include "sdk/VeltraVector.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Veltra { class SceneNode; class SceneNodeRoot; class SceneNodeRenderSettings; }

// The outcome of one background scene parse. Each parse gets a record of its own, so that a
// parse still running when its scene was closed can never hand its result, warnings or error
// to a later scene: the window simply drops the old record.
class ParseRecord : public ThreadSafeRefCounted
{
public:
	ParseRecord();
	~ParseRecord() override;

	// What the file is read as: a scene, a mesh wrapped in a viewing scene, or a material put
	// into a preview scene.
	enum Kind
	{
		Kind_Scene,
		Kind_Mesh,
		Kind_Material
	};

	// Set by the window before the task is queued, then only read.
	Kind kind;
	std::string preview_scene_path; // of a material
	// A new material's nodes (material last), shown in place of the file's; empty for a file.
	std::vector<Reference<Veltra::SceneNode>> material_nodes;
	std::string app_data_dir;
	std::string scene_path;
	std::string program_dir;
	std::string settings_text; // "--settings" elements added to the scene's render settings

	// Written by the task; read by the window only after it has seen done.
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNode> selected_node; // the mesh node, or the material to edit
	Veltra::Vector<Veltra::String> warnings;
	// Empty, or for a scene "Scene parsing error: " + the reason, for a mesh the reader's text,
	// for a material "Error while loading VLM or PVLM file: " + the reason.
	std::string error_text;
	float bounds[6]; // min x, y, z, max x, y, z of the models, measured off the GUI thread
	bool have_bounds;
	// Bytes of the mesh files the scene names (loading them is most of a large scene's parse):
	// -1 until the scene file itself is parsed. Read by the window for the load's progress.
	std::atomic<int64_t> mesh_bytes;
	std::atomic<bool> done; // published last (release), read with acquire
};

// The reading rate the load's progress and time left assume, for the scene file and its meshes.
const double scene_load_seconds_per_byte = 2e-8;

// Parses the record's scene file (a .pvls is unpacked into the application-data folder's
// "unpacked_scenes" first), resolves its paths, loads its meshes and measures its extent, all
// on the task manager's thread; or reads a mesh or material file into the scene that shows it.
// Reports only through the record.
// The render settings that "--settings" elements name (only those given are set); throws
// Veltra::Exception when the text is no well-formed XML.
Reference<Veltra::SceneNodeRenderSettings> parseSettingsText(const std::string& settings_text);
// Whether the "--settings" text of a command line asks the program to quit at the halt (the run
// is then meant to go on without anyone watching); false when the text cannot be read.
bool settingsTextQuitsOnHalt(const std::string& settings_text);

class ParseSceneTask : public Veltra::Task
{
public:
	explicit ParseSceneTask(const Reference<ParseRecord>& record_) : record(record_) {}
	void run(size_t thread_index) override;

	Reference<ParseRecord> record;
};
