#include "qt/mainwindow/SaveSceneTask.h"

#include "qt/mainwindow/WindowMessages.h"

#include "scene_io/VeltraScenePacker.h"
#include "sdk/VeltraException.h"

#include "core/Mutex.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <algorithm>

std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> makePackingTempDir()
{
	return std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>>(new ScopedTempDir<FileUtils::FileUtilsExcep>("veltra_temp_dir_"));
}

SaveSceneTask::SaveSceneTask(const Reference<Veltra::SceneNodeRoot>& root_, const std::string& scene_path_, bool save_relative_paths_,
	ThreadMessageSink* message_sink_)
:	root(root_),
	scene_path(scene_path_),
	save_relative_paths(save_relative_paths_),
	message_sink(message_sink_),
	stage(0),
	packed(0),
	save_as(false),
	last_posted(0)
{}

void SaveSceneTask::run(size_t)
{
	Reference<SceneSavedMessage> saved = new SceneSavedMessage("Saved scene to '" + scene_path + "'.");
	try
	{
		stage = 0;
		message_sink->handleMessage(new GenericProgressMessage(0.f));
		if(FileUtils::hasExtension(scene_path, "vls"))
		{
			packed = 0;
			Veltra::SerialisedScene scene;
			serialise(scene_path, !save_relative_paths, scene, *saved);
			write(scene);
		}
		else
		{
			packed = 1;
			// Private to this save, and removed (never following links) however it ends.
			const std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> temp_dir = makePackingTempDir();
			const std::string temp_scene_path = FileUtils::join(temp_dir->path, "temp.vls");
			Veltra::SerialisedScene scene;
			serialise(temp_scene_path, /*absolute_paths=*/true, scene, *saved);
			write(scene);

			stage = 1;
			// Every file lies outside the temporary folder, so the packer's notes that such files
			// were packed say nothing here; the files it left out are reported.
			std::vector<std::string> missing;
			for(const std::string& note : VeltraScenePacker::packScene(temp_scene_path, scene_path, this))
				if(note.rfind("File outside the scene's folder was packed: ", 0) != 0)
					missing.push_back(note);
			if(!missing.empty())
				message_sink->handleMessage(new WarningMessage("Some assets were missing, scene was packed without them: \n" + StringUtils::join(missing, "\n")));
		}
		saved->root = root;
		saved->path = scene_path;
		saved->save_as = save_as;
		message_sink->handleMessage(saved.getPointer());
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		error_message = "Error while packing scene: " + e.what();
	}
	catch(VeltraScenePackerExcep& e)
	{
		error_message = "Error while packing scene: " + e.what();
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		error_message = "Error while packing scene: " + e.what();
	}
	catch(Veltra::VeltraException& e)
	{
		error_message = e.what();
	}
	catch(Veltra::Exception& e) // e.g. a mesh or image export of the writer
	{
		error_message = "Error while packing scene: " + e.what();
	}
	if(!error_message.empty())
		message_sink->handleMessage(new ErrorMessage(error_message));
}

void SaveSceneTask::serialise(const std::string& path, bool absolute_paths, Veltra::SerialisedScene& out, SceneSavedMessage& saved)
{
	Lock lock(root->mutex);
	// Without the relative-paths option the files outside the scene's folder are named whole;
	// those inside it stay relative to the scene file, so that the folder can be moved or shared.
	if(absolute_paths && path == scene_path)
		root->serialiseToXMLRelativeInsideFolder(Veltra::String(path), /*progress=*/nullptr, out);
	else
		root->serialiseToXML(Veltra::String(path), absolute_paths, /*progress=*/nullptr, out);
	saved.change_counter = root->change_counter;
	saved.added_node_count = root->added_node_count;
}

void SaveSceneTask::write(const Veltra::SerialisedScene& scene)
{
	// The exported files (meshes, images) are most of a large scene's bytes.
	const size_t num_steps = scene.exports.size() + 1;
	for(size_t i = 0; i < scene.exports.size(); ++i)
	{
		try
		{
			scene.exports[i]();
		}
		catch(Veltra::VeltraException& e) // a folder or file that cannot be written
		{
			throw FileUtils::FileUtilsExcep(e.what());
		}
		setWriteProgress((double)(i + 1) / (double)num_steps);
	}
	// Written here rather than by the copy, so that a file error keeps its kind (and its
	// prefix in the message) as the packing step's do.
	FileUtils::writeEntireFileAtomically(scene.path, scene.text.data(), scene.text.size());
	setWriteProgress(1.0);
}

void SaveSceneTask::setWriteProgress(double fraction)
{
	progressUpdate((float)fraction);
}

void SaveSceneTask::progressUpdate(float f)
{
	float mapped = f;
	if(packed)
		mapped = stage == 0 ? 0.3f * f : 0.7f * f + 0.3f;
	mapped = std::min(1.f, std::max(mapped, last_posted));
	last_posted = mapped;
	message_sink->handleMessage(new GenericProgressMessage(mapped));
}


PackQueueTask::PackQueueTask(std::unique_ptr<ScopedTempDir<FileUtils::FileUtilsExcep>> temp_dir_, const std::string& temp_queue_path_,
	const std::string& output_path_, ThreadMessageSink* message_sink_)
:	temp_queue_path(temp_queue_path_),
	temp_dir(std::move(temp_dir_)),
	output_path(output_path_),
	message_sink(message_sink_)
{}

void PackQueueTask::run(size_t)
{
	try
	{
		VeltraScenePacker::packScene(temp_queue_path, output_path, this);
		temp_dir.reset();
		message_sink->handleMessage(new QueuePackedMessage("Packed queue to '" + output_path + "'."));
	}
	catch(PlatformUtils::PlatformUtilsExcep& e)
	{
		error_message = "Error while packing queue: " + e.what();
	}
	catch(VeltraScenePackerExcep& e)
	{
		error_message = "Error while packing queue: " + e.what();
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		error_message = "Error while packing queue: " + e.what();
	}
	catch(Veltra::VeltraException& e)
	{
		error_message = e.what();
	}
	catch(Veltra::Exception& e) // an item scene the packer could not read
	{
		error_message = "Error while packing queue: " + e.what();
	}
	if(!error_message.empty())
		message_sink->handleMessage(new ErrorMessage(error_message));
}

void PackQueueTask::progressUpdate(float fraction)
{
	message_sink->handleMessage(new GenericProgressMessage(fraction));
}
