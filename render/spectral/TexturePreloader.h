#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include "core/TaskManager.h"

#include <atomic>
#include <cstdint>
#include <string>

class Map2D;
class TextureServer;
namespace Veltra { class SceneNodeRoot; }

// Loads every texture a scene uses into the server in parallel before the scene loader asks
// for them one by one, and evicts cached images the scene no longer uses.
//
// Use: construct, run it (the scene loader calls run directly; the GUI queues it as a
// background task), then wait on task_manager for the loads. Progress is num_done / num_queued;
// the preload is over when all_queued is set and num_done == num_queued.
class TexturePreloader : public Veltra::Task
{
public:
	// Takes a reference to the root; starts one loader thread per processor.
	TexturePreloader(const Reference<Veltra::SceneNodeRoot>& scene_root, TextureServer* texture_server, const std::string& base_dir);
	// Drops loads not yet started and waits for the running ones.
	~TexturePreloader();

	// Collects the paths (under the root's lock), evicts unused images, queues one load per
	// missing file and returns; the loads run on task_manager.
	void run(size_t thread_index) override;

	Reference<Veltra::SceneNodeRoot> scene_root;
	TextureServer* texture_server; // not owned
	std::string base_dir; // handed to the image readers
	Veltra::TaskManager task_manager;
	std::atomic<bool> all_queued;
	std::atomic<uint64_t> num_done;
	uint64_t num_queued;
};


// Loads one file outside the server's lock and inserts it. A file that cannot be read, or that
// lies outside the server's allowed roots, is skipped: the scene loader's later getTexture for
// the path raises the message. Every outcome counts in num_done.
class PreloadTextureTask : public Veltra::Task
{
public:
	PreloadTextureTask(const std::string& base_dir, const std::string& path, std::atomic<uint64_t>* num_done, TextureServer* texture_server);

	void run(size_t thread_index) override;

	std::string base_dir;
	std::string path;
	Reference<Map2D> image;
	std::atomic<uint64_t>* num_done;
	TextureServer* texture_server;
};
