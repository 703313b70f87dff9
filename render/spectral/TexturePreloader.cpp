#include "render/spectral/TexturePreloader.h"

#include "render/spectral/TextureServer.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageCodecs.h"
#include "sdk/Material.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "core/Exception.h"

#include <exception>
#include <map>
#include <set>
#include <unordered_set>

TexturePreloader::TexturePreloader(const Reference<Veltra::SceneNodeRoot>& scene_root_, TextureServer* texture_server_, const std::string& base_dir_)
:	scene_root(scene_root_), texture_server(texture_server_), base_dir(base_dir_), task_manager("TexturePreloader task manager"),
	all_queued(false), num_done(0), num_queued(0)
{}


TexturePreloader::~TexturePreloader()
{
	task_manager.removeQueuedTasks();
	// task_manager's destructor then waits for the loads already running.
}


void TexturePreloader::run(size_t /*thread_index*/)
{
	std::set<std::string> paths;
	{
		Lock lock(scene_root->mutex);
		for(auto it = scene_root->getUIDTable().begin(); it != scene_root->getUIDTable().end(); ++it)
		{
			const Veltra::SceneNode* node = it->second.getPointer();
			if(!node)
				continue;
			if(node->getNodeType() == Veltra::SceneNodeType_Material)
			{
				const Veltra::SceneNodeMaterial* mat_node = static_cast<const Veltra::SceneNodeMaterial*>(node);
				if(mat_node->material.nonNull())
					mat_node->material->appendTexturePaths(paths);
			}
			else if(node->getNodeType() == Veltra::SceneNodeType_BackgroundSettings)
			{
				const Veltra::SceneNodeBackgroundSettings* bg = static_cast<const Veltra::SceneNodeBackgroundSettings*>(node);
				if(bg->background_material.nonNull())
					bg->background_material->appendTexturePaths(paths);
			}
		}
	}

	std::unordered_set<std::string> keys_in_use;
	std::map<std::string, std::string> paths_to_load; // by key: two spellings of one file load once
	for(const std::string& path : paths)
	{
		const std::string key = texture_server->keyForPath(path);
		keys_in_use.insert(key);
		if(!texture_server->isTextureLoadedForPath(path))
			paths_to_load.emplace(key, path);
	}

	texture_server->removeUnusedTextures(keys_in_use);

	for(const auto& entry : paths_to_load)
	{
		task_manager.addTask(new PreloadTextureTask(base_dir, entry.second, &num_done, texture_server));
		num_queued++;
	}
	all_queued = true;
}


PreloadTextureTask::PreloadTextureTask(const std::string& base_dir_, const std::string& path_, std::atomic<uint64_t>* num_done_, TextureServer* texture_server_)
:	base_dir(base_dir_), path(path_), num_done(num_done_), texture_server(texture_server_)
{}


void PreloadTextureTask::run(size_t /*thread_index*/)
{
	// An exception leaving a task on a runner thread would end the program, so every failure
	// is caught here; the scene loader's getTexture meets it again and reports it.
	try
	{
		if(texture_server->mayReadPath(path))
		{
			image = ImageCodecs::loadImage(base_dir, path);
			ImageCodecs::checkTextureValues(*image, path); // refused here, the loader meets the refusal again
			texture_server->insertTexture(image, path);
		}
	}
	catch(ImFormatExcep&)
	{}
	catch(Veltra::Exception&)
	{}
	catch(std::exception&)
	{}
	num_done->fetch_add(1);
}
