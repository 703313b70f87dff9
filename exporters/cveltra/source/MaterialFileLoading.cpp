#include "exporters/cveltra/source/MaterialFileLoading.h"

#include "exporters/cveltra/fakehost/HostArchives.h"
#include "scene_io/SceneParser.h"
#include "sdk/SceneNodeImport.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "core/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace
{

std::string namePart(const fakehost::Filename& file)
{
	return fakehost::fileNamePart(file).path;
}

// Whether the entry name, written where it points below a folder, stays inside it: a relative
// name (either separator) without a ".." component or a drive.
bool staysInside(const std::string& name)
{
	std::string n = name;
	std::replace(n.begin(), n.end(), '\\', '/');
	if(n.empty() || n[0] == '/' || (n.size() >= 2 && n[1] == ':' && std::isalpha((unsigned char)n[0])))
		return false;
	size_t start = 0;
	while(start <= n.size())
	{
		size_t end = n.find('/', start);
		if(end == std::string::npos)
			end = n.size();
		if(n.compare(start, end - start, "..") == 0 && end - start == 2)
			return false;
		start = end + 1;
	}
	return true;
}

// The host's extraction writes each entry where its name points: an archive from elsewhere
// could otherwise place files anywhere the user may write. Checked before anything is unpacked.
void checkArchiveEntries(const fakehost::Filename& archive)
{
	std::vector<fakehost::ZipEntryInfo> entries;
	if(!fakehost::listZipEntries(archive, entries))
		throw Veltra::VeltraException(Veltra::String("Failed to extract pvlm file: " + namePart(archive)));
	for(const fakehost::ZipEntryInfo& e : entries)
		if(e.special || !staysInside(e.name))
			throw Veltra::VeltraException(Veltra::String("Failed to extract pvlm file: " + namePart(archive) + " (its entry '" + e.name + "' " +
				(e.special ? "is not a plain file or folder" : "would be written outside its folder") + ", so nothing was unpacked)"));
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
	checkArchiveEntries(archive);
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
