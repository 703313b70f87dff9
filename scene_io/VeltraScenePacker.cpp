#include "scene_io/VeltraScenePacker.h"

#include "scene_io/MaterialIO.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "scene_io/XMLParseUtils.h"
#include "scene_io/models/MeshFileLoader.h"
#include "sdk/Material.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileHandle.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/ScopedTempDir.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace VeltraScenePacker
{

namespace
{

const size_t BLOCK_SIZE = 1 << 16;

// Reports a sub-range [lo, hi] of the whole operation to the listener.
class ProgressRange
{
public:
	ProgressRange(Veltra::ProgressListener* listener_, float lo_, float hi_) : listener(listener_), lo(lo_), hi(hi_) {}

	void report(double fraction) const
	{
		if(listener)
			listener->progressUpdate(lo + (hi - lo) * (float)std::min(1.0, std::max(0.0, fraction)));
	}
	ProgressRange sub(double a, double b) const
	{
		return ProgressRange(listener, lo + (hi - lo) * (float)a, lo + (hi - lo) * (float)b);
	}

	Veltra::ProgressListener* listener;
	float lo, hi;
};

//----------------------------------------------------------------------------------------
// Writing archives
//----------------------------------------------------------------------------------------

struct PackEntry
{
	std::string name; // Entry name in the archive.
	std::string source; // File to read.
};

bool isVlmeshStoredCompressed(const std::string& path)
{
	if(!FileUtils::hasExtension(path, "vlmesh"))
		return false;
	try
	{
		return Veltra::Mesh::isFileCompressed(path);
	}
	catch(...)
	{
		return false; // Not a mesh file we can read: deflate it like any other file.
	}
}

void writeZip(const std::vector<PackEntry>& entries, const std::string& zip_path, const std::string& display_path,
	const ProgressRange& progress)
{
	zipFile zf = zipOpen64(FileUtils::toOSPath(zip_path).c_str(), APPEND_STATUS_CREATE);
	if(!zf)
		throw VeltraScenePackerExcep("Failed to create zip file at '" + display_path + "'.");

	uint64_t total_bytes = 0;
	std::vector<uint64_t> sizes(entries.size(), 0);
	for(size_t i = 0; i < entries.size(); ++i)
	{
		struct stat st;
		if(::stat(FileUtils::toOSPath(entries[i].source).c_str(), &st) == 0)
			sizes[i] = (uint64_t)st.st_size;
		total_bytes += sizes[i];
	}

	uint64_t bytes_done = 0;
	std::vector<char> buf(BLOCK_SIZE);
	try
	{
		for(size_t i = 0; i < entries.size(); ++i)
		{
			const PackEntry& entry = entries[i];
			const std::string write_error = "Failed to write '" + entry.name + "' to zip file '" + display_path + "'.";

			const int fd = ::open(FileUtils::toOSPath(entry.source).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // A FIFO must not stall the packer.
			if(fd < 0)
				throw VeltraScenePackerExcep(write_error + " " + PlatformUtils::getLastErrorString());
			FDCloser closer(fd);

			zip_fileinfo zi;
			std::memset(&zi, 0, sizeof(zi));
			struct stat st;
			if(::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
				throw VeltraScenePackerExcep(write_error + " It is not a regular file.");
			{
				struct tm t;
				const time_t mtime = st.st_mtime;
				if(localtime_r(&mtime, &t))
				{
					zi.tmz_date.tm_sec = (uInt)t.tm_sec;
					zi.tmz_date.tm_min = (uInt)t.tm_min;
					zi.tmz_date.tm_hour = (uInt)t.tm_hour;
					zi.tmz_date.tm_mday = (uInt)t.tm_mday;
					zi.tmz_date.tm_mon = (uInt)t.tm_mon;
					zi.tmz_date.tm_year = (uInt)(t.tm_year + 1900);
				}
			}
			zi.external_fa = (uLong)(0100644u) << 16; // A plain file, readable by all.

			const bool store = isVlmeshStoredCompressed(entry.source);
			const int method = store ? 0 : Z_DEFLATED;
			const int level = store ? 0 : Z_DEFAULT_COMPRESSION;
			const int zip64 = sizes[i] >= 0xFFFFFFFFull ? 1 : 0;
			const uLong version_made_by = (3u << 8) | 20u; // Unix, so the attributes above are read.
			const uLong utf8_names_flag = 1u << 11;
			if(zipOpenNewFileInZip4_64(zf, entry.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 0, -MAX_WBITS,
				   DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, version_made_by, utf8_names_flag, zip64) != ZIP_OK)
				throw VeltraScenePackerExcep(write_error);

			while(true)
			{
				const ssize_t n = ::read(fd, buf.data(), buf.size());
				if(n < 0)
				{
					if(errno == EINTR)
						continue;
					zipCloseFileInZip(zf);
					throw VeltraScenePackerExcep(write_error + " " + PlatformUtils::getLastErrorString());
				}
				if(n == 0)
					break;
				if(zipWriteInFileInZip(zf, buf.data(), (unsigned)n) != ZIP_OK)
				{
					zipCloseFileInZip(zf);
					throw VeltraScenePackerExcep(write_error);
				}
				bytes_done += (uint64_t)n;
				if(total_bytes > 0)
					progress.report((double)bytes_done / (double)total_bytes);
			}
			if(zipCloseFileInZip(zf) != ZIP_OK)
				throw VeltraScenePackerExcep(write_error);
			if(total_bytes == 0)
				progress.report((double)(i + 1) / (double)entries.size());
		}
	}
	catch(...)
	{
		zipClose(zf, nullptr);
		throw;
	}
	if(zipClose(zf, nullptr) != ZIP_OK)
		throw VeltraScenePackerExcep("Failed to close zip file.");
}

//----------------------------------------------------------------------------------------
// Packing documents
//----------------------------------------------------------------------------------------


bool isAbsolutePath(const std::string& p)
{
	return !p.empty() && (p[0] == '/' || p[0] == '\\');
}

struct PackState
{
	std::string temp_dir;
	std::vector<PackEntry> external_files; // Referenced files, read from where they are.
	std::map<std::string, std::set<std::string>> used_names; // Lower-cased names taken, per "files" folder.
	std::vector<std::string> missing;
	int material_compat_version;
	FileUtils::ScenePathRules path_rules;
	std::string program_dir; // where the renderer looks for a file not beside the scene
};

// A name not yet used in the folder: "a.png", then "a_1.png", "a_2.png", ... Compared without
// case, so the archive also unpacks on file systems that ignore case.
std::string uniqueName(const std::string& filename, std::set<std::string>& used)
{
	const std::string ext = filename.find('.') == std::string::npos ? std::string() : FileUtils::getExtension(filename);
	const std::string stem = ext.empty() ? filename : filename.substr(0, filename.size() - ext.size() - 1);
	std::string name = filename;
	for(uint64_t n = 1; used.count(StringUtils::toLowerCase(name)) != 0; ++n)
		name = stem + "_" + std::to_string(n) + (ext.empty() ? std::string() : "." + ext);
	used.insert(StringUtils::toLowerCase(name));
	return name;
}

// Checks that the file can be read; the reason when not.
bool checkReadable(const std::string& path, std::string& reason_out)
{
	const int fd = ::open(FileUtils::toOSPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // A FIFO must not stall the packer.
	if(fd < 0)
	{
		reason_out = PlatformUtils::getLastErrorString();
		return false;
	}
	struct stat st;
	bool ok = false;
	if(::fstat(fd, &st) != 0)
		reason_out = PlatformUtils::getLastErrorString();
	else if(S_ISDIR(st.st_mode))
		reason_out = PlatformUtils::getErrorStringForCode(EISDIR);
	else if(!S_ISREG(st.st_mode))
		reason_out = "not a regular file";
	else
		ok = true;
	::close(fd);
	return ok;
}

// Lexically normalised absolute path ("." and ".." resolved); false when ".." climbs above "/".
bool normalisedAbsolute(const std::string& path, std::string& out)
{
	try
	{
		out = "/" + StringUtils::join(FileUtils::getNormalisedPathComponents(path), "/");
		return true;
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		return false;
	}
}

// Packs a model file that needs files beside it (a .gltf's buffers and images, an OBJ file's
// material libraries and maps) into a folder of its own, "files/<model name>/", keeping the
// files' places relative to one another so the model file is packed unchanged. The files
// taken are confined as scenes unpacked from an archive are: to the scene's folder (or to the
// model's own folder when the model lies outside the scene's), symbolic links resolved; any
// other is left out and reported, so that a model file cannot pull arbitrary files of the
// packing machine into the archive. Returns the model's path in the unpacked archive.
std::string packModelWithItsFiles(const std::string& written_path, const std::string& full, const std::vector<std::string>& refs,
	const std::string& base_dir, const std::string& out_dir, const std::string& entry_prefix, std::set<std::string>& used, PackState& state)
{
	const std::string model = FileUtils::getCanonicalOSPath(full);
	const std::string model_dir = FileUtils::getDirectory(model);
	std::string root = model_dir;
	if(!base_dir.empty() && FileUtils::fileExists(base_dir))
	{
		const std::string scene_dir = FileUtils::getCanonicalOSPath(base_dir);
		if(FileUtils::isInsideDirectory(scene_dir, model))
			root = scene_dir;
	}
	auto belowRoot = [&](const std::string& canonical) { return canonical.substr(root.size() + (root.back() == '/' ? 0 : 1)); };

	const std::string filename = FileUtils::getFilename(model);
	const std::string folder = uniqueName(filename.find('.') == std::string::npos ? filename :
		filename.substr(0, filename.size() - FileUtils::getExtension(filename).size() - 1), used);
	const std::string folder_entry = entry_prefix + "files/" + folder + "/";
	const std::string model_rel = belowRoot(model);

	std::set<std::string> taken;
	taken.insert(model_rel);
	PackEntry model_entry;
	model_entry.name = folder_entry + model_rel;
	model_entry.source = full;
	state.external_files.push_back(model_entry);

	for(const std::string& ref : refs)
	{
		std::string lexical;
		const bool absolute = ref[0] == '/' || (ref.size() >= 2 && ref[1] == ':');
		if(absolute || !normalisedAbsolute(model_dir + "/" + ref, lexical) || !FileUtils::isInsideDirectory(root, lexical))
		{
			state.missing.push_back("File was left out: '" + ref + "', named by '" + written_path + "', lies outside the folder '" + root + "'.");
			continue;
		}
		std::string reason;
		if(!checkReadable(lexical, reason))
		{
			state.missing.push_back("File was missing or could not be read: '" + ref + "' (named by '" + written_path + "'): " + reason);
			continue;
		}
		const std::string canonical = FileUtils::getCanonicalOSPath(lexical);
		if(!FileUtils::isInsideDirectory(root, canonical) || canonical == root)
		{
			state.missing.push_back("File was left out: '" + ref + "', named by '" + written_path + "', lies outside the folder '" + root + "'.");
			continue;
		}
		// Kept where the model looks for it, whatever the link led to.
		const std::string rel = belowRoot(lexical);
		if(!taken.insert(rel).second)
			continue;
		PackEntry entry;
		entry.name = folder_entry + rel;
		entry.source = canonical;
		state.external_files.push_back(entry);
	}
	return out_dir + "/files/" + folder + "/" + model_rel;
}

// Whether a confined document may take the file: it must lie inside the scene's folder or the
// data folder, both by its name (no "..") and once symbolic links are resolved.
bool allowedByRules(const FileUtils::ScenePathRules& rules, const std::string& full)
{
	auto absolute = [](const std::string& p) { return isAbsolutePath(p) ? FileUtils::toOSPath(p) : PlatformUtils::getCurrentDir() + "/" + FileUtils::toOSPath(p); };
	std::string lexical;
	if(!normalisedAbsolute(absolute(full), lexical))
		return false;
	const std::string canonical = FileUtils::fileExists(lexical) ? FileUtils::getCanonicalOSPath(lexical) : lexical;
	for(const std::string* dir : { &rules.scene_dir, &rules.data_dir })
	{
		if(dir->empty() || !FileUtils::fileExists(*dir))
			continue;
		const std::string root = FileUtils::getCanonicalOSPath(*dir);
		std::string lexical_root;
		if(normalisedAbsolute(absolute(*dir), lexical_root) && FileUtils::isInsideDirectory(lexical_root, lexical) &&
			FileUtils::isInsideDirectory(root, canonical) && canonical != root)
			return true;
	}
	return false;
}

std::string outsideFolderText(const std::string& path, const FileUtils::ScenePathRules& rules)
{
	return "File was left out: '" + path + "': it lies outside the folder '" + rules.scene_dir + "'.";
}

// Maps each referenced path to where the file will lie in the unpacked archive, as an absolute
// path below out_dir, so that writing the document relative to out_dir gives "files/<name>".
PathMapping mapDependencies(const Veltra::Vector<Veltra::String>& paths, const std::string& base_dir, const std::string& out_dir,
	const std::string& entry_prefix, PackState& state)
{
	PathMapping mapping;
	std::set<std::string>& used = state.used_names[entry_prefix];
	for(size_t i = 0; i < paths.size(); ++i)
	{
		const std::string path = paths[i].str();
		if(mapping.contains(paths[i]))
			continue;
		if(path.empty())
		{
			mapping.insert(paths[i], paths[i]);
			continue;
		}
		const std::string full = isAbsolutePath(path) ? path : FileUtils::join(base_dir, path);
		if(state.path_rules.confined && !allowedByRules(state.path_rules, full))
		{
			state.missing.push_back(outsideFolderText(path, state.path_rules));
			mapping.insert(paths[i], paths[i]);
			continue;
		}
		std::string reason;
		if(!checkReadable(full, reason))
		{
			state.missing.push_back("File was missing or could not be read: '" + path + "': " + reason);
			mapping.insert(paths[i], paths[i]);
			continue;
		}
		// Packed all the same (the archive must be complete), but never without a word.
		if(FileUtils::liesOutsideDirectories(full, { base_dir }))
			state.missing.push_back("File outside the scene's folder was packed: '" + path + "'");
		std::vector<std::string> refs;
		try
		{
			refs = listModelFileReferences(full);
		}
		catch(Veltra::Exception&)
		{
			// Not a model file that can be read: it is packed alone, and the renderer reports what is wrong with it.
		}
		if(!refs.empty())
		{
			mapping.insert(paths[i], Veltra::String(packModelWithItsFiles(path, full, refs, base_dir, out_dir, entry_prefix, used, state)));
			continue;
		}
		const std::string name = uniqueName(FileUtils::getFilename(FileUtils::toOSPath(full)), used);
		PackEntry entry;
		entry.name = entry_prefix + "files/" + name;
		entry.source = full;
		state.external_files.push_back(entry);
		mapping.insert(paths[i], Veltra::String(out_dir + "/files/" + name));
	}
	// A new path maps to itself, so a file reached twice in one pass is rewritten only once.
	std::vector<Veltra::String> new_paths;
	for(PathMapping::iterator it = mapping.begin(); it != mapping.end(); ++it)
		new_paths.push_back(it->second);
	for(const Veltra::String& p : new_paths)
		if(!mapping.contains(p))
			mapping.insert(p, p);
	return mapping;
}

// A Phong material's complex-IOR table, taken out of the material while the other paths are
// collected and rewritten, so that they never pass through the texture pass.
struct HeldTable
{
	Veltra::PhongMaterial* phong;
	std::string material_name;
	std::string path;
};

// The tables of the Phong materials of the nodes (a root stands for all its nodes), each
// material's table name emptied until packComplexIORTables gives it its packed one.
std::vector<HeldTable> holdComplexIORTables(const std::vector<Veltra::SceneNodeRef>& nodes)
{
	std::vector<HeldTable> out;
	const auto add = [&](Veltra::SceneNode* node) {
		if(auto* m = dynamic_cast<Veltra::SceneNodeMaterial*>(node))
			if(auto* phong = dynamic_cast<Veltra::PhongMaterial*>(m->material.getPointer()); phong && !phong->nk_data.empty())
			{
				out.push_back(HeldTable{ phong, m->getName().str(), phong->nk_data.str() });
				phong->nk_data = Veltra::String();
			}
	};
	for(const Veltra::SceneNodeRef& node : nodes)
	{
		if(auto* root = dynamic_cast<Veltra::SceneNodeRoot*>(node.getPointer()))
		{
			for(auto& entry : root->getUIDTable())
				add(entry.second.getPointer());
		}
		else
			add(node.getPointer());
	}
	return out;
}

// Packs the complex-IOR tables the Phong materials name into "files/" as textures are, and
// names them there relative to the document (the material writes the name as it holds it). A
// table is found where the renderer finds it: beside the scene (the parser has made such a name
// absolute), else in the program's folder (its "nkdata/"). The unpacked scene must render the
// same elsewhere, so a table found in neither place fails the pack.
void packComplexIORTables(const std::vector<HeldTable>& tables, const std::string& base_dir, const std::string& entry_prefix, PackState& state)
{
	std::set<std::string>& used = state.used_names[entry_prefix];
	std::map<std::string, std::string> packed; // canonical path -> name in the unpacked document's folder
	for(const HeldTable& table : tables)
	{
		const std::string& path = table.path;
		const std::string& material_name = table.material_name;
		table.phong->nk_data = Veltra::String(path); // as it was, where it is left out
		std::string full = path;
		if(!isAbsolutePath(path))
		{
			full = FileUtils::join(base_dir, path);
			if(!FileUtils::fileExists(full) && !state.program_dir.empty())
				full = FileUtils::join(state.program_dir, path);
		}
		if(state.path_rules.confined)
		{
			FileUtils::ScenePathRules program_tables = state.path_rules;
			program_tables.scene_dir = state.program_dir.empty() ? std::string() : state.program_dir + "/nkdata";
			if(!allowedByRules(state.path_rules, full) && !allowedByRules(program_tables, full))
			{
				state.missing.push_back(outsideFolderText(path, state.path_rules));
				continue;
			}
		}
		std::string reason;
		if(!checkReadable(full, reason))
			throw VeltraScenePackerExcep("The complex-IOR file '" + path + "' of material '" + material_name +
				"' (element 'phong/nk_data') could not be packed: it was not found beside the scene in '" + base_dir + "'" +
				(state.program_dir.empty() ? std::string() : " or in the program's folder '" + state.program_dir + "'") + " (" + reason + ").");
		// Packed all the same, but never without a word, as textures are.
		if(FileUtils::liesOutsideDirectories(full, { base_dir, state.program_dir.empty() ? base_dir : state.program_dir + "/nkdata" }))
			state.missing.push_back("File outside the scene's folder was packed: '" + path + "'");
		const std::string canonical = FileUtils::getCanonicalOSPath(full);
		auto it = packed.find(canonical);
		if(it == packed.end())
		{
			const std::string name = "files/" + uniqueName(FileUtils::getFilename(FileUtils::toOSPath(full)), used);
			PackEntry entry;
			entry.name = entry_prefix + name;
			entry.source = canonical;
			state.external_files.push_back(entry);
			it = packed.emplace(canonical, name).first;
		}
		table.phong->nk_data = Veltra::String(it->second);
	}
}

void collectAndRewrite(const std::vector<Veltra::SceneNodeRef>& nodes, const std::string& source_path, const std::string& out_dir,
	const std::string& entry_prefix, PackState& state)
{
	const std::string source_dir = FileUtils::getDirectory(source_path);
	const std::vector<HeldTable> tables = holdComplexIORTables(nodes);

	SceneNodeVisitContext collect(SceneNodeVisitContext::Kind_CollectPaths);
	collect.scene_path = source_path;
	collect.scene_dir = source_dir;
	for(const Veltra::SceneNodeRef& node : nodes)
		node->traverse(collect);

	SceneNodeVisitContext rewrite(SceneNodeVisitContext::Kind_RewritePaths);
	rewrite.scene_path = source_path;
	rewrite.scene_dir = source_dir;
	rewrite.path_mapping = mapDependencies(collect.dependency_paths, source_dir, out_dir, entry_prefix, state);
	for(const Veltra::SceneNodeRef& node : nodes)
		node->traverse(rewrite);
	packComplexIORTables(tables, source_dir, entry_prefix, state);
}

void makeDir(const std::string& dir)
{
	try
	{
		FileUtils::createDirsForPath(dir + "/");
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}
}

// Writes the scene with rewritten paths into out_dir (meshes held in memory go to its
// "<name>_meshes" folder) and records the files it refers to.
// Makes out_dir and runs pack, reporting the errors of reading and writing the document
// as VeltraScenePackerExcep.
template <class Pack>
void packDocument(const std::string& out_dir, Pack pack)
{
	makeDir(out_dir);
	try
	{
		pack();
	}
	catch(Veltra::Exception& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}
}

void packSceneDocument(const std::string& source_path, const std::string& out_dir, const std::string& entry_prefix, PackState& state)
{
	packDocument(out_dir, [&]
	{
		SceneParser parser;
		parser.options.fill_render_setting_defaults = false; // Keep the settings as the file gives them.
		Reference<Veltra::SceneNodeRoot> root =
			parser.parseSceneFile(source_path, std::vector<std::string>(1, FileUtils::getDirectory(source_path)), std::string());

		// The root's children are all registered nodes; the root itself holds no paths.
		std::vector<Veltra::SceneNodeRef> nodes(1, Veltra::SceneNodeRef(root.getPointer()));
		collectAndRewrite(nodes, source_path, out_dir, entry_prefix, state);
		// References are written only once bound; binding after the rewrite keeps every node
		// visited once by it.
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind);
		root->writeToXMLFile(Veltra::String(out_dir + "/" + FileUtils::getFilename(source_path)), false, nullptr);
	});
}

void packMaterialDocument(const std::string& source_path, const std::string& out_dir, const std::string& entry_prefix, PackState& state)
{
	packDocument(out_dir, [&]
	{
		SceneParser parser;
		std::vector<Veltra::SceneNodeRef> nodes;
		parser.parseMaterialFile(source_path, nodes, std::vector<std::string>(1, FileUtils::getDirectory(source_path)));
		collectAndRewrite(nodes, source_path, out_dir, entry_prefix, state);
		// Bound within a root of their own, as references are written only once bound.
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		for(const Veltra::SceneNodeRef& node : nodes)
			root->addNode(node);
		SceneNodeVisitContext bind(SceneNodeVisitContext::Kind_BindReferences);
		root->traverse(bind);
		MaterialIO::writeMaterialDocument(out_dir + "/" + FileUtils::getFilename(source_path), nodes, state.material_compat_version, false);
	});
}

// The queue file with each item's scene packed into "scene_<i>/". The document itself is kept
// as it is (settings, seeds, output paths) apart from the scene paths.
void packQueueDocument(const std::string& source_path, pugi::xml_document& doc, PackState& state, const ProgressRange& progress)
{
	RenderQueue queue;
	try
	{
		queue.loadFromFile(source_path, 0);
	}
	catch(Veltra::Exception& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}

	pugi::xml_node queue_elem = doc.document_element();
	RenderQueue::ItemList::const_iterator item_it = queue.items.begin();
	size_t i = 0;
	for(pugi::xml_node item_elem = queue_elem.child("item"); item_elem && item_it != queue.items.end();
		item_elem = item_elem.next_sibling("item"), ++item_it, ++i)
	{
		const std::string& scene_path = item_it->scene_path;
		const std::string prefix = "scene_" + std::to_string(i) + "/";
		const std::string out_dir = state.temp_dir + "/scene_" + std::to_string(i);
		const std::string filename = FileUtils::getFilename(FileUtils::toOSPath(scene_path));

		// A confined queue's items are files it names like any other: one outside its folder
		// (a scene, or any file, which would travel as it is) stays out.
		if(state.path_rules.confined && !allowedByRules(state.path_rules, scene_path))
		{
			state.missing.push_back(outsideFolderText(scene_path, state.path_rules));
			continue;
		}
		std::string reason;
		if(!checkReadable(scene_path, reason))
		{
			state.missing.push_back("File was missing or could not be read: '" + scene_path + "': " + reason);
			continue;
		}
		if(FileUtils::hasExtension(scene_path, "vls"))
			packSceneDocument(scene_path, out_dir, prefix, state);
		else if(FileUtils::hasExtension(scene_path, "vlm"))
			packMaterialDocument(scene_path, out_dir, prefix, state);
		else
		{
			// Already packed scenes and other files travel as they are.
			PackEntry entry;
			entry.name = prefix + filename;
			entry.source = scene_path;
			state.external_files.push_back(entry);
		}

		pugi::xml_node path_elem = item_elem.child("scene_path");
		while(path_elem.first_child())
			path_elem.remove_child(path_elem.first_child());
		path_elem.append_child(pugi::node_pcdata).set_value((prefix + filename).c_str());
		progress.report((double)(i + 1) / (double)queue.items.size());
	}
}

// Every file below dir, as (entry name relative to the archive root, path).
void listFilesRecursive(const std::string& dir, const std::string& prefix, std::vector<PackEntry>& out)
{
	std::vector<std::string> names = FileUtils::listDirectory(dir);
	std::sort(names.begin(), names.end());
	for(const std::string& name : names)
	{
		if(name == "." || name == "..")
			continue;
		const std::string path = dir + "/" + name;
		struct stat st;
		if(::lstat(path.c_str(), &st) != 0)
			continue;
		if(S_ISDIR(st.st_mode))
			listFilesRecursive(path, prefix + name + "/", out);
		else if(S_ISREG(st.st_mode))
		{
			PackEntry entry;
			entry.name = prefix + name;
			entry.source = path;
			out.push_back(entry);
		}
	}
}

} // namespace


std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path, Veltra::ProgressListener* listener)
{
	return packScene(source_path, packed_path, listener, 0);
}


std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path, Veltra::ProgressListener* listener,
	int material_compat_version)
{
	return packScene(source_path, packed_path, listener, material_compat_version, FileUtils::ScenePathRules());
}


std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path, Veltra::ProgressListener* listener,
	int material_compat_version, const FileUtils::ScenePathRules& path_rules)
{
	std::string program_dir;
	try
	{
		program_dir = FileUtils::getDirectory(PlatformUtils::getExecutablePath());
	}
	catch(PlatformUtils::PlatformUtilsExcep&)
	{} // no program folder: tables are looked for beside the scene only
	return packScene(source_path, packed_path, listener, material_compat_version, path_rules, program_dir);
}


std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path, Veltra::ProgressListener* listener,
	int material_compat_version, const FileUtils::ScenePathRules& path_rules, const std::string& program_dir)
{
	const ProgressRange progress(listener, 0.0f, 1.0f);
	progress.report(0.0);

	if(!FileUtils::fileExists(source_path) || FileUtils::isDirectory(source_path))
		throw VeltraScenePackerExcep("Source file '" + source_path + "' does not exist.");

	std::unique_ptr<VeltraXMLDoc> doc;
	try
	{
		doc.reset(new VeltraXMLDoc(source_path));
	}
	catch(VeltraXMLDocExcep& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}
	pugi::xml_node root_elem = doc->doc.document_element();
	if(!root_elem)
		throw VeltraScenePackerExcep("Source file '" + source_path + "' has no root element.");
	const std::string root_name = root_elem.name();
	const std::string source_filename = FileUtils::getFilename(FileUtils::toOSPath(source_path));
	// A name relative to the working folder ("base.vls", run from the scene's folder) has the
	// empty folder as its directory, inside which no file lies: its files are judged against the
	// folder it names.
	const std::string document_path = isAbsolutePath(source_path) ? source_path : FileUtils::join(PlatformUtils::getCurrentDir(), source_path);

	ScopedTempDir<VeltraScenePackerExcep> temp("veltra_pack_");
	PackState state;
	state.temp_dir = temp.path;
	state.material_compat_version = material_compat_version;
	state.path_rules = path_rules;
	state.program_dir = program_dir;

	if(root_name == "scene")
		packSceneDocument(document_path, temp.path, "", state);
	else if(root_name == "scenedata")
		packMaterialDocument(document_path, temp.path, "", state);
	else if(root_name == "render_queue")
	{
		packQueueDocument(document_path, doc->doc, state, progress.sub(0.0, 0.2));
		try
		{
			VeltraXMLDoc::saveDocument(doc->doc, temp.path + "/" + source_filename);
		}
		catch(VeltraXMLDocExcep& e)
		{
			throw VeltraScenePackerExcep(e.what());
		}
	}
	else
		throw VeltraScenePackerExcep("Unknown root element '" + root_name + "' in '" + source_path +
			"': expected scene, render_queue or scenedata.");
	progress.report(0.2);

	// The document first, at the top level, then everything else in name order.
	std::vector<PackEntry> entries;
	try
	{
		listFilesRecursive(temp.path, "", entries);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}
	entries.insert(entries.end(), state.external_files.begin(), state.external_files.end());
	std::stable_sort(entries.begin(), entries.end(), [&](const PackEntry& a, const PackEntry& b) {
		const bool a_doc = a.name == source_filename;
		const bool b_doc = b.name == source_filename;
		if(a_doc != b_doc)
			return a_doc;
		return a.name < b.name;
	});

	// Built beside the target and moved into place, so a failure never leaves a damaged archive
	// under the target name.
	try
	{
		FileUtils::writeOutputFile(packed_path, [&](const std::string& temp_zip_path) {
			writeZip(entries, temp_zip_path, packed_path, progress.sub(0.2, 1.0));
		});
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw VeltraScenePackerExcep(e.what());
	}

	progress.report(1.0);
	return state.missing;
}

} // namespace VeltraScenePacker
