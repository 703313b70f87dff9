#include "scene_io/VeltraScenePacker.h"

#include "scene_io/MaterialIO.h"
#include "scene_io/RenderQueue.h"
#include "scene_io/SceneParser.h"
#include "scene_io/ScopedTempDir.h"
#include "scene_io/XMLParseUtils.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeVisitContext.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"
#include "core/VeltraXMLDoc.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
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

std::string toString(uint64_t x)
{
	return std::to_string(x);
}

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
// Reading archives
//----------------------------------------------------------------------------------------

class UnzipHandle
{
public:
	explicit UnzipHandle(const std::string& zip_path)
	{
		// unzOpen64 opens the path with fopen64, so UTF-8 names work as they are.
		uf = unzOpen64(FileUtils::toOSPath(zip_path).c_str());
		if(!uf)
			throw VeltraScenePackerExcep("Failed to open zip file at '" + zip_path + "'.");
	}
	~UnzipHandle() { unzClose(uf); }
	UnzipHandle(const UnzipHandle&) = delete;
	UnzipHandle& operator=(const UnzipHandle&) = delete;

	unzFile uf;
};

struct ZipEntry
{
	std::string name; // As stored, for messages.
	std::string rel_path; // Normalised '/'-separated path inside the target; empty for the root itself.
	bool is_dir;
	uint64_t size;
	uint32_t crc;
};

std::string unsafeNameMessage(const std::string& name, const std::string& zip_path)
{
	return "Unsafe entry name '" + name + "' in zip file '" + zip_path + "': entries must be relative paths inside the archive.";
}

// The entry name as a relative path with '/' separators and no "." or empty components.
// False for names that could reach outside the target: absolute paths, drive prefixes and
// any ".." component.
bool makeSafeRelativePath(const std::string& name, std::string& rel_out)
{
	std::string n = name;
	std::replace(n.begin(), n.end(), '\\', '/');
	if(n.empty() || n[0] == '/')
		return false;
	if(n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
		return false;

	rel_out.clear();
	size_t start = 0;
	while(start <= n.size())
	{
		size_t end = n.find('/', start);
		if(end == std::string::npos)
			end = n.size();
		const std::string component = n.substr(start, end - start);
		if(component == "..")
			return false;
		if(!component.empty() && component != ".")
		{
			if(!rel_out.empty())
				rel_out += '/';
			rel_out += component;
		}
		start = end + 1;
	}
	return true;
}

// Reads and checks the directory of the archive. Every name, type and size problem is found
// here, before anything is written.
std::vector<ZipEntry> readEntries(unzFile uf, const std::string& zip_path, const ExtractLimits& limits)
{
	unz_global_info64 global_info;
	if(unzGetGlobalInfo64(uf, &global_info) != UNZ_OK)
		throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
	if(global_info.number_entry > limits.max_entries)
		throw VeltraScenePackerExcep("Zip file '" + zip_path + "' has too many entries (" + toString(global_info.number_entry) +
			"; at most " + toString(limits.max_entries) + " are extracted).");

	std::vector<ZipEntry> entries;
	uint64_t total_size = 0;
	std::vector<char> name_buf(0x10000 + 1);
	int err = unzGoToFirstFile(uf);
	while(err == UNZ_OK)
	{
		unz_file_info64 info;
		if(unzGetCurrentFileInfo64(uf, &info, name_buf.data(), (uLong)(name_buf.size() - 1), nullptr, 0, nullptr, 0) != UNZ_OK)
			throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
		name_buf[std::min<size_t>(info.size_filename, name_buf.size() - 1)] = 0;
		ZipEntry entry;
		entry.name = std::string(name_buf.data());

		if(entry.name.size() != info.size_filename || !makeSafeRelativePath(entry.name, entry.rel_path))
			throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));

		const std::string normalised = [&] { std::string s = entry.name; std::replace(s.begin(), s.end(), '\\', '/'); return s; }();
		entry.is_dir = !normalised.empty() && normalised.back() == '/';

		// Archives made on Unix keep the file type in the upper half of the external attributes.
		const unsigned made_by_system = (unsigned)(info.version >> 8) & 0xFF;
		if(made_by_system == 3)
		{
			const unsigned type = (unsigned)(info.external_fa >> 16) & 0170000u;
			if(type == 0040000u)
				entry.is_dir = true;
			else if(type != 0 && type != 0100000u) // A link or device could reach outside the target.
				throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));
		}
		if((info.flag & 1) != 0)
			throw VeltraScenePackerExcep("Entry '" + entry.name + "' of zip file '" + zip_path + "' is encrypted, which is not supported.");
		if(!entry.is_dir && entry.rel_path.empty())
			throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));

		entry.size = entry.is_dir ? 0 : (uint64_t)info.uncompressed_size;
		entry.crc = (uint32_t)info.crc;
		total_size += entry.size;
		if(total_size > limits.max_total_bytes || entry.size > limits.max_total_bytes)
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' is too large to extract: more than " +
				toString(limits.max_total_bytes) + " bytes uncompressed.");
		if(entries.size() >= limits.max_entries)
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' has too many entries (at most " +
				toString(limits.max_entries) + " are extracted).");
		entries.push_back(entry);
		err = unzGoToNextFile(uf);
	}
	if(err != UNZ_END_OF_LIST_OF_FILE)
		throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
	return entries;
}

// Undoes what a failed extraction created.
class CreatedPaths
{
public:
	CreatedPaths() : committed(false) {}
	~CreatedPaths()
	{
		if(committed)
			return;
		for(auto it = files.rbegin(); it != files.rend(); ++it)
			::unlink(FileUtils::toOSPath(*it).c_str());
		for(auto it = dirs.rbegin(); it != dirs.rend(); ++it)
			::rmdir(FileUtils::toOSPath(*it).c_str()); // Leaves directories that hold other files.
	}

	std::vector<std::string> files;
	std::vector<std::string> dirs;
	bool committed;
};

// Creates the directory and its missing parents (the target directory itself, which the caller
// named, may be reached through symbolic links).
void makeTargetDirs(const std::string& dir, CreatedPaths& created)
{
	if(dir.empty() || FileUtils::isDirectory(dir))
		return;
	const std::string parent = FileUtils::getDirectory(dir);
	if(!parent.empty() && parent != dir)
		makeTargetDirs(parent, created);
	if(::mkdir(FileUtils::toOSPath(dir).c_str(), 0777) != 0)
	{
		if(errno == EEXIST && FileUtils::isDirectory(dir))
			return;
		throw FileUtils::FileUtilsExcep("Failed to create directory '" + dir + "': " + PlatformUtils::getLastErrorString());
	}
	created.dirs.push_back(dir);
}

// Creates the directories of rel_path (its first num_components components) below target,
// refusing to pass through anything but real directories, so nothing lands outside target.
void makeEntryDirs(const std::string& target, const std::vector<std::string>& components, size_t num_components,
	const ZipEntry& entry, const std::string& zip_path, CreatedPaths& created)
{
	std::string path = target;
	for(size_t i = 0; i < num_components; ++i)
	{
		path += "/" + components[i];
		struct stat st;
		if(::lstat(FileUtils::toOSPath(path).c_str(), &st) == 0)
		{
			if(S_ISDIR(st.st_mode))
				continue;
			if(S_ISLNK(st.st_mode))
				throw VeltraScenePackerExcep("Cannot extract entry '" + entry.name + "' of zip file '" + zip_path + "': '" + path +
					"' is a symbolic link.");
			throw VeltraScenePackerExcep("Cannot extract entry '" + entry.name + "' of zip file '" + zip_path + "': '" + path +
				"' exists and is not a directory.");
		}
		if(::mkdir(FileUtils::toOSPath(path).c_str(), 0777) != 0)
			throw FileUtils::FileUtilsExcep("Failed to create directory '" + path + "': " + PlatformUtils::getLastErrorString());
		created.dirs.push_back(path);
	}
}

void writeAll(int fd, const char* data, size_t len, const std::string& path)
{
	while(len > 0)
	{
		const ssize_t n = ::write(fd, data, len);
		if(n < 0)
		{
			if(errno == EINTR)
				continue;
			throw FileUtils::FileUtilsExcep("Failed to write file '" + path + "': " + PlatformUtils::getLastErrorString());
		}
		data += n;
		len -= (size_t)n;
	}
}

class FDCloser
{
public:
	explicit FDCloser(int fd_) : fd(fd_) {}
	~FDCloser() { if(fd >= 0) ::close(fd); }
	// Closes now and reports a failure (data that could not be written out).
	void close(const std::string& path)
	{
		const int f = fd;
		fd = -1;
		if(::close(f) != 0)
			throw FileUtils::FileUtilsExcep("Failed to write file '" + path + "': " + PlatformUtils::getLastErrorString());
	}
	int fd;
};

void extractEntry(unzFile uf, const ZipEntry& entry, const std::string& target, const std::string& zip_path,
	uint64_t& total_written, const ExtractLimits& limits, CreatedPaths& created)
{
	std::vector<std::string> components = FileUtils::getPathComponents(entry.rel_path);
	if(entry.is_dir)
	{
		makeEntryDirs(target, components, components.size(), entry, zip_path, created);
		return;
	}
	makeEntryDirs(target, components, components.size() - 1, entry, zip_path, created);

	const std::string path = target + "/" + entry.rel_path;
	struct stat st;
	const bool existed = ::lstat(FileUtils::toOSPath(path).c_str(), &st) == 0;
	if(existed && !S_ISREG(st.st_mode))
		throw VeltraScenePackerExcep("Cannot extract entry '" + entry.name + "' of zip file '" + zip_path + "': '" + path +
			"' exists and is not a plain file.");

	// O_NOFOLLOW: a link put in place meanwhile is not followed out of the target.
	const int fd = ::open(FileUtils::toOSPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
	if(fd < 0)
		throw FileUtils::FileUtilsExcep("Failed to open file '" + path + "' for writing: " + PlatformUtils::getLastErrorString());
	FDCloser closer(fd);
	if(!existed)
		created.files.push_back(path);

	if(unzOpenCurrentFile(uf) != UNZ_OK)
		throw VeltraScenePackerExcep("Failed to read entry '" + entry.name + "' of zip file '" + zip_path + "'.");

	std::vector<char> buf(BLOCK_SIZE);
	uint64_t entry_written = 0;
	while(true)
	{
		const int n = unzReadCurrentFile(uf, buf.data(), (unsigned)buf.size());
		if(n < 0)
		{
			unzCloseCurrentFile(uf);
			throw VeltraScenePackerExcep("Failed to read entry '" + entry.name + "' of zip file '" + zip_path + "' (error " +
				std::to_string(n) + ").");
		}
		if(n == 0)
			break;
		entry_written += (uint64_t)n;
		total_written += (uint64_t)n;
		if(entry_written > entry.size)
		{
			unzCloseCurrentFile(uf);
			throw VeltraScenePackerExcep("Entry '" + entry.name + "' of zip file '" + zip_path + "' holds more data than its header declares.");
		}
		if(total_written > limits.max_total_bytes)
		{
			unzCloseCurrentFile(uf);
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' is too large to extract: more than " +
				toString(limits.max_total_bytes) + " bytes uncompressed.");
		}
		writeAll(fd, buf.data(), (size_t)n, path);
	}
	const int close_result = unzCloseCurrentFile(uf);
	if(close_result == UNZ_CRCERROR)
		throw VeltraScenePackerExcep("CRC error in entry '" + entry.name + "' of zip file '" + zip_path + "'.");
	if(close_result != UNZ_OK || entry_written != entry.size)
		throw VeltraScenePackerExcep("Failed to read entry '" + entry.name + "' of zip file '" + zip_path + "': the data is incomplete.");
	closer.close(path);
}

void extractEntries(unzFile uf, const std::vector<ZipEntry>& entries, const std::string& zip_path, const std::string& dir,
	Veltra::ProgressListener* listener, const ExtractLimits& limits)
{
	CreatedPaths created;
	makeTargetDirs(dir, created);

	if(listener)
		listener->progressUpdate(0.0f);

	uint64_t total_written = 0;
	size_t i = 0;
	int err = unzGoToFirstFile(uf);
	for(; err == UNZ_OK && i < entries.size(); ++i)
	{
		extractEntry(uf, entries[i], dir, zip_path, total_written, limits, created);
		if(listener)
			listener->progressUpdate((float)(i + 1) / (float)entries.size());
		err = unzGoToNextFile(uf);
	}
	if(i != entries.size())
		throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
	if(entries.empty() && listener)
		listener->progressUpdate(1.0f);
	created.committed = true;
}

uint32_t fileCRC32(const std::string& path, uint64_t& size_out)
{
	const int fd = ::open(FileUtils::toOSPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if(fd < 0)
		throw FileUtils::FileUtilsExcep("Failed to open file '" + path + "': " + PlatformUtils::getLastErrorString());
	FDCloser closer(fd);
	std::vector<unsigned char> buf(BLOCK_SIZE);
	uLong crc = crc32(0L, Z_NULL, 0);
	size_out = 0;
	while(true)
	{
		const ssize_t n = ::read(fd, buf.data(), buf.size());
		if(n < 0)
		{
			if(errno == EINTR)
				continue;
			throw FileUtils::FileUtilsExcep("Failed to read file '" + path + "': " + PlatformUtils::getLastErrorString());
		}
		if(n == 0)
			break;
		crc = crc32(crc, buf.data(), (uInt)n);
		size_out += (uint64_t)n;
	}
	return (uint32_t)crc;
}

// True when the folder holds every entry of the archive with the same size and CRC-32.
bool holdsSameFiles(const std::string& dir, const std::vector<ZipEntry>& entries)
{
	for(const ZipEntry& entry : entries)
	{
		const std::string path = entry.rel_path.empty() ? dir : dir + "/" + entry.rel_path;
		struct stat st;
		if(::lstat(FileUtils::toOSPath(path).c_str(), &st) != 0)
			return false;
		if(entry.is_dir)
		{
			if(!S_ISDIR(st.st_mode))
				return false;
			continue;
		}
		if(!S_ISREG(st.st_mode) || (uint64_t)st.st_size != entry.size)
			return false;
		try
		{
			uint64_t size = 0;
			if(fileCRC32(path, size) != entry.crc || size != entry.size)
				return false;
		}
		catch(FileUtils::FileUtilsExcep&)
		{
			return false;
		}
	}
	return true;
}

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
		std::string reason;
		if(!checkReadable(full, reason))
		{
			state.missing.push_back("File was missing or could not be read: '" + path + "': " + reason);
			mapping.insert(paths[i], paths[i]);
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

void collectAndRewrite(const std::vector<Veltra::SceneNodeRef>& nodes, const std::string& source_path, const std::string& out_dir,
	const std::string& entry_prefix, PackState& state)
{
	const std::string source_dir = FileUtils::getDirectory(source_path);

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

	ScopedTempDir<VeltraScenePackerExcep> temp("veltra_pack_");
	PackState state;
	state.temp_dir = temp.path;
	state.material_compat_version = material_compat_version;

	if(root_name == "scene")
		packSceneDocument(source_path, temp.path, "", state);
	else if(root_name == "scenedata")
		packMaterialDocument(source_path, temp.path, "", state);
	else if(root_name == "render_queue")
	{
		packQueueDocument(source_path, doc->doc, state, progress.sub(0.0, 0.2));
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
	const std::string temp_zip_path = packed_path + "_temp";
	try
	{
		writeZip(entries, temp_zip_path, packed_path, progress.sub(0.2, 1.0));
		FileUtils::moveFile(temp_zip_path, packed_path);
	}
	catch(VeltraScenePackerExcep&)
	{
		::unlink(FileUtils::toOSPath(temp_zip_path).c_str());
		throw;
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		::unlink(FileUtils::toOSPath(temp_zip_path).c_str());
		throw VeltraScenePackerExcep(e.what());
	}

	progress.report(1.0);
	return state.missing;
}


void extractZip(const std::string& zip_path, const std::string& dir, Veltra::ProgressListener* listener)
{
	extractZip(zip_path, dir, listener, ExtractLimits());
}


void extractZip(const std::string& zip_path, const std::string& dir, Veltra::ProgressListener* listener, const ExtractLimits& limits)
{
	UnzipHandle zip(zip_path);
	const std::vector<ZipEntry> entries = readEntries(zip.uf, zip_path, limits);
	extractEntries(zip.uf, entries, zip_path, dir, listener, limits);
}


std::string unpackScene(const std::string& packed_path, const std::string& parent_dir)
{
	const std::string fail_message = "Failed to make a directory to unpack archive.";

	UnzipHandle zip(packed_path);
	const ExtractLimits limits;
	const std::vector<ZipEntry> entries = readEntries(zip.uf, packed_path, limits);

	try
	{
		FileUtils::createDirsForPath(parent_dir + "/");
	}
	catch(FileUtils::FileUtilsExcep&)
	{
		throw VeltraScenePackerExcep(fail_message);
	}
	if(!FileUtils::isDirectory(parent_dir))
		throw VeltraScenePackerExcep(fail_message);

	std::string base = FileUtils::removeExtension(FileUtils::getFilename(FileUtils::toOSPath(packed_path)));
	if(base.empty() || base == "." || base == "..")
		base = FileUtils::toSafeFilename(base);

	// Extracted under a hidden name first and renamed once complete, so that a folder under a
	// reusable name is always whole.
	static std::atomic<uint64_t> counter(0);
	const std::string partial = FileUtils::join(parent_dir, "." + base + ".partial-" + std::to_string((long long)::getpid()) + "-" +
		std::to_string(counter++));
	bool extracted = false;
	struct PartialRemover
	{
		const std::string& path;
		~PartialRemover()
		{
			try
			{
				FileUtils::deleteDirectoryRecursive(path);
			}
			catch(...)
			{
			}
		}
	} remover{ partial };

	for(int i = 0; i < 1000; ++i)
	{
		const std::string candidate = FileUtils::join(parent_dir, i == 0 ? base : base + "_" + std::to_string(i));
		struct stat st;
		if(::lstat(FileUtils::toOSPath(candidate).c_str(), &st) == 0)
		{
			if(S_ISDIR(st.st_mode) && holdsSameFiles(candidate, entries))
				return candidate;
			continue;
		}

		if(!extracted)
		{
			FileUtils::deleteDirectoryRecursive(partial);
			if(::mkdir(FileUtils::toOSPath(partial).c_str(), 0777) != 0)
				throw VeltraScenePackerExcep(fail_message);
			extractEntries(zip.uf, entries, packed_path, partial, nullptr, limits);
			extracted = true;
		}

		const std::string from = FileUtils::toOSPath(partial);
		const std::string to = FileUtils::toOSPath(candidate);
		if(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
			return candidate;
		// File systems without the no-replace form: rename only onto a name still free.
		if((errno == EINVAL || errno == ENOSYS) && !FileUtils::fileExists(candidate) && ::rename(from.c_str(), to.c_str()) == 0)
			return candidate;
		if(errno == EEXIST || errno == ENOTEMPTY)
		{
			// Someone else took the name meanwhile: it may hold the same files.
			if(FileUtils::isDirectory(candidate) && holdsSameFiles(candidate, entries))
				return candidate;
			continue;
		}
		throw VeltraScenePackerExcep(fail_message);
	}
	throw VeltraScenePackerExcep(fail_message);
}

} // namespace VeltraScenePacker
