#include "exporters/cveltra/source/MaterialFileLoading.h"

#include "exporters/cveltra/fakehost/HostArchives.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeImport.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"

#include <string>
#include <vector>

namespace
{

std::string namePart(const fakehost::Filename& file)
{
	return fakehost::fileNamePart(file).path;
}

} // namespace

void loadMaterialFile(const Reference<Veltra::VeltraContext>& context, const fakehost::Filename& base_directory,
	const fakehost::Filename& file, Veltra::Vector<Veltra::SceneNodeRef>& nodes)
{
	fakehost::Filename target;
	if(fakehost::checkSuffix(file, "pvlm"))
		target = extractPackedMaterial(file, base_directory);
	else if(fakehost::checkSuffix(file, "vlm"))
		target = file;
	else
		throw Veltra::VeltraException(Veltra::String("Could not load materials from file: " + namePart(file)));

	std::vector<std::string> search_dirs{ fakehost::directoryPart(target).path };
	if(context.nonNull())
		search_dirs.push_back(context->basePath.str());
	SceneParser parser;
	SceneParser::NodeList read;
	try
	{
		parser.parseMaterialFile(target.path, read, search_dirs);
	}
	catch(Veltra::SceneParserExcep& e)
	{
		for(const Veltra::SceneNodeRef& n : read)
			nodes.push_back(n);
		throw Veltra::VeltraException(Veltra::String("Failed to parse material: " + e.what()));
	}
	for(const Veltra::SceneNodeRef& n : read)
		nodes.push_back(n);
}

fakehost::Filename extractPackedMaterial(const fakehost::Filename& archive, const fakehost::Filename& base_directory)
{
	// Each unpacking gets a folder of its own: a name already taken (an earlier run at the same
	// timer count) moves on to the next number.
	fakehost::Filename dir;
	do
		dir = fakehost::joinFilename(base_directory, namePart(archive) + "_" + std::to_string(fakehost::runningNumber()));
	while(FileUtils::fileExists(dir.path) || FileUtils::isDirectory(dir.path));
	if(!fakehost::extractZip(archive, dir))
		throw Veltra::VeltraException(Veltra::String("Failed to extract pvlm file: " + namePart(archive)));
	const fakehost::Filename dir_file{ dir.path };
	for(const std::string& entry : fakehost::listDirectoryEntries(dir_file))
		if(fakehost::checkSuffix(fakehost::Filename{ entry }, "vlm"))
			return fakehost::joinFilename(dir, entry);
	throw Veltra::VeltraException(Veltra::String("Pvlm file does not contain an vlm file: " + namePart(archive)));
}

void importMaterialFile(const Reference<Veltra::VeltraContext>& context, const fakehost::Filename& base_directory,
	const fakehost::Filename& file, Veltra::Vector<Veltra::SceneNodeRef>& nodes, const Reference<Veltra::SceneNodeRoot>& root)
{
	Veltra::Vector<Veltra::SceneNodeRef> loaded;
	loadMaterialFile(context, base_directory, file, loaded);
	if(root.nonNull())
		Veltra::importNodesIntoScene(*root, loaded);
	for(size_t i = 0; i < loaded.size(); ++i)
		nodes.push_back(loaded[i]);
}
