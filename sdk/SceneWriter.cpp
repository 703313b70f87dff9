// Writing a whole scene graph as a scene file.

#include "sdk/SceneNode.h"

#include "sdk/OStream.h"
#include "sdk/VeltraException.h"
#include "sdk/XMLWriteUtils.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"

namespace Veltra
{

void SceneNodeRoot::writeToXMLFile(const String& path, bool absolute_paths, WriteProgressListener* progress)
{
	SerialisedScene scene;
	serialiseToXML(path, absolute_paths, progress, scene);
	scene.write();
}

void SceneNodeRoot::serialiseToXML(const String& path, bool absolute_paths, WriteProgressListener* progress, SerialisedScene& out)
{
	serialise(path, absolute_paths, false, progress, out);
}

void SceneNodeRoot::serialiseToXMLRelativeInsideFolder(const String& path, WriteProgressListener* progress, SerialisedScene& out)
{
	serialise(path, true, true, progress, out);
}

void SceneNodeRoot::serialise(const String& path, bool absolute_paths, bool relative_inside_scene_dir, WriteProgressListener* progress,
	SerialisedScene& out)
{
	// Exported meshes and textures are referred to relative to the scene's directory, so that
	// directory must be a real location: a relative scene path is taken from the current
	// directory. (join returns an absolute path unchanged.)
	std::string scene_path = path.str();
	const bool is_absolute = FileUtils::join("d", scene_path) == scene_path;
	if(!is_absolute)
	{
		try
		{
			scene_path = FileUtils::join(PlatformUtils::getCurrentDir(), scene_path);
		}
		catch(PlatformUtils::PlatformUtilsExcep& e)
		{
			throw VeltraException(e.what());
		}
	}

	XMLWriteContext context;
	context.scene_path = scene_path;
	context.scene_dir = FileUtils::getDirectory(scene_path);
	context.mesh_dir = "";
	context.absolute_paths = absolute_paths;
	context.relative_inside_scene_dir = relative_inside_scene_dir;
	context.write_uids = true;
	context.target_version = 0;
	context.next_texture_index = 0;
	context.progress = progress;
	out.exports.clear();
	context.deferred_exports = &out.exports;

	// The document is built in memory; SerialisedScene::write puts it in place in one step.
	BufferOStream stream;
	stream.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
	{
		XMLElementScope scene_scope(stream, 0, "scene");
		const size_t num_nodes = uid_table.size();
		size_t num_written = 0;
		for(SceneNodeUIDTable::iterator it = uid_table.begin(); it != uid_table.end(); ++it)
		{
			if(it->second.nonNull())
			{
				try
				{
					it->second->writeXML(stream, 1, context);
				}
				catch(NonFiniteNumberException& e)
				{
					// Nothing is written: the file keeps what it held.
					throw VeltraException("The scene cannot be written: node '" + it->second->getName().str() + "': " + e.what());
				}
			}
			++num_written;
			if(progress)
				progress->setWriteProgress((double)num_written / (double)num_nodes);
		}
	}

	out.path = path.str();
	out.text = stream.getString();
}

void SerialisedScene::write() const
{
	for(const std::function<void()>& export_step : exports)
		export_step();
	writeSceneFile();
}

void SerialisedScene::writeSceneFile() const
{
	try
	{
		FileUtils::writeEntireFileAtomically(path, text.data(), text.size());
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw VeltraException(e.what());
	}
}

} // namespace Veltra
