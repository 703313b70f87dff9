/*
 * Unpacks zip archives into a folder, either directly (extractZip) or under a free name with reuse
 * of an identical earlier result (unpackScene). Both first run readEntries, which checks the whole
 * directory of the archive and yields the list of entries, and then extractEntries, which walks
 * the archive a second time in step with that list. Sizes are limited twice: by the declared
 * numbers before anything is written and by the bytes really inflated during extraction.
 * CreatedPaths removes what a failed run made, and unpackScene also works in a hidden partial
 * folder that is renamed only when complete.
 */
#include "scene_io/VeltraScenePacker.h"

#include "core/FileHandle.h"
#include "core/FileUtils.h"
#include "core/PlatformUtils.h"
#include "core/StringUtils.h"

#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// Extraction of the zip archives the scene packer writes (extractZip, unpackScene).
namespace VeltraScenePacker
{

namespace
{

const size_t BLOCK_SIZE = 1 << 16;

//----------------------------------------------------------------------------------------
// Reading archives
//----------------------------------------------------------------------------------------

class UnzipHandle
{
public:
	// When opening fails the constructor throws, so the destructor does not run and unzClose is
	// not given a null handle.
	explicit UnzipHandle(const std::string& zip_path)
	{
		// unzOpen64 opens the path with fopen64, so UTF-8 names work as they are.
		uf = unzOpen64(FileUtils::toOSPath(zip_path).c_str());
		if(!uf)
			throw VeltraScenePackerExcep("Failed to open zip file at '" + zip_path + "'.");
	}
	~UnzipHandle() { unzClose(uf); }
	// A copy would close the same unzFile twice.
	UnzipHandle(const UnzipHandle&) = delete;
	UnzipHandle& operator=(const UnzipHandle&) = delete;

	unzFile uf;
};

// One checked entry of the directory. The position in the vector matters: extractEntries pairs
// element i with the i-th file of the archive.
struct ZipEntry
{
	std::string name; // As stored, for messages.
	std::string rel_path; // Normalised '/'-separated path inside the target; empty for the root itself.
	bool is_dir;
	uint64_t size;
	// The declared checksum, which holdsSameFiles compares with files on disk; during extraction
	// minizip checks the data itself.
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
	// Backslashes become separators before the checks, so that "a\..\b" is split and its ".."
	// component is found.
	std::replace(n.begin(), n.end(), '\\', '/');
	if(n.empty() || n[0] == '/')
		return false;
	if(n.size() >= 2 && n[1] == ':' && ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z')))
		return false;

	rel_out.clear();
	size_t start = 0;
	// The bound is inclusive so that the last component is handled too. "a//./b/" gives "a", "",
	// ".", "b" and "", of which "a/b" remains; the name "." leaves rel_out empty and still returns
	// true.
	while(start <= n.size())
	{
		size_t end = n.find('/', start);
		if(end == std::string::npos)
			end = n.size();
		const std::string component = n.substr(start, end - start);
		// The whole component is compared, so a name such as "a..b" stays allowed.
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
	// A cheap early refusal based on the declared number. The loop below counts the entries it
	// really meets as well, since the two need not agree.
	if(global_info.number_entry > limits.max_entries)
		throw VeltraScenePackerExcep("Zip file '" + zip_path + "' has too many entries (" + StringUtils::toString((uint64_t)global_info.number_entry) +
			"; at most " + StringUtils::toString((uint64_t)limits.max_entries) + " are extracted).");

	std::vector<ZipEntry> entries;
	uint64_t total_size = 0;
	// A zip file name has a 16-bit length, so 65536 bytes hold the longest one; the extra byte is
	// kept out of the size passed to minizip and leaves room for the terminator.
	std::vector<char> name_buf(0x10000 + 1);
	int err = unzGoToFirstFile(uf);
	while(err == UNZ_OK)
	{
		unz_file_info64 info;
		if(unzGetCurrentFileInfo64(uf, &info, name_buf.data(), (uLong)(name_buf.size() - 1), nullptr, 0, nullptr, 0) != UNZ_OK)
			throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
		// minizip adds no terminator when the name fills the buffer, so one is set here, clamped
		// to the last byte.
		name_buf[std::min<size_t>(info.size_filename, name_buf.size() - 1)] = 0;
		ZipEntry entry;
		entry.name = std::string(name_buf.data());

		// The name was built from a C string and so ends at its first NUL byte. A stored name with
		// an embedded NUL comes out shorter than size_filename and is refused, instead of being
		// checked in one form and reported in another.
		if(entry.name.size() != info.size_filename || !makeSafeRelativePath(entry.name, entry.rel_path))
			throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));

		const std::string normalised = [&] { std::string s = entry.name; std::replace(s.begin(), s.end(), '\\', '/'); return s; }();
		entry.is_dir = !normalised.empty() && normalised.back() == '/';

		// Archives made on Unix keep the file type in the upper half of the external attributes.
		const unsigned made_by_system = (unsigned)(info.version >> 8) & 0xFF;
		if(made_by_system == 3)
		{
			// These are the file type bits of a Unix mode. Type 0 means none was recorded and is
			// accepted; the type can turn an entry into a directory, but a name ending in a slash
			// stays one even if the mode says plain file.
			const unsigned type = (unsigned)(info.external_fa >> 16) & 0170000u;
			if(type == 0040000u)
				entry.is_dir = true;
			else if(type != 0 && type != 0100000u) // A link or device could reach outside the target.
				throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));
		}
		if((info.flag & 1) != 0)
			throw VeltraScenePackerExcep("Entry '" + entry.name + "' of zip file '" + zip_path + "' is encrypted, which is not supported.");
		// A name such as "." reduces to the target folder itself. That is fine for a directory but
		// gives a file no name to be written under.
		if(!entry.is_dir && entry.rel_path.empty())
			throw VeltraScenePackerExcep(unsafeNameMessage(entry.name, zip_path));

		entry.size = entry.is_dir ? 0 : (uint64_t)info.uncompressed_size;
		entry.crc = (uint32_t)info.crc;
		total_size += entry.size;
		// The second test covers wrap-around: with a total of 10 and a declared size of 2^64 - 1
		// the sum becomes 9 and passes the first test, but the size alone does not.
		if(total_size > limits.max_total_bytes || entry.size > limits.max_total_bytes)
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' is too large to extract: more than " +
				StringUtils::toString((uint64_t)limits.max_total_bytes) + " bytes uncompressed.");
		if(entries.size() >= limits.max_entries)
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' has too many entries (at most " +
				StringUtils::toString((uint64_t)limits.max_entries) + " are extracted).");
		entries.push_back(entry);
		err = unzGoToNextFile(uf);
	}
	// Running out of entries is the normal end; any other code means the directory broke off, and
	// a partial list must not be returned.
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
		// Files go first and then directories in reverse order of creation, because rmdir removes
		// only empty directories and a parent is recorded before its children.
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
	// The comparison with dir ends the recursion at a path that is its own parent.
	if(!parent.empty() && parent != dir)
		makeTargetDirs(parent, created);
	if(::mkdir(FileUtils::toOSPath(dir).c_str(), 0777) != 0)
	{
		// Another process may have made the directory since the check above. That is no error, but
		// the directory is not recorded either, as it is not ours to remove.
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
		// lstat looks at the path itself, so a symbolic link is seen as a link rather than as the
		// directory it points to. It is repeated for each component because a link halfway down
		// would redirect everything below it.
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
		// write may take only part of the data or be interrupted by a signal, so the loop goes on
		// with the rest until len is 0.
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

// Expects uf to be positioned on the file that entry describes. total_written runs on over all
// entries of one extraction.
void extractEntry(unzFile uf, const ZipEntry& entry, const std::string& target, const std::string& zip_path,
	uint64_t& total_written, const ExtractLimits& limits, CreatedPaths& created)
{
	std::vector<std::string> components = FileUtils::getPathComponents(entry.rel_path);
	if(entry.is_dir)
	{
		makeEntryDirs(target, components, components.size(), entry, zip_path, created);
		return;
	}
	// The last component is the file name and is left out here. readEntries refuses plain files
	// with an empty rel_path, so there is one to leave out.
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
	// Only a file that this run made is recorded, so the rollback does not delete one that was
	// there before.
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
		// Both limits are tested before the block is written, so the file on disk never grows past
		// its declared size, whatever the compressed data inflates to.
		if(entry_written > entry.size)
		{
			unzCloseCurrentFile(uf);
			throw VeltraScenePackerExcep("Entry '" + entry.name + "' of zip file '" + zip_path + "' holds more data than its header declares.");
		}
		if(total_written > limits.max_total_bytes)
		{
			unzCloseCurrentFile(uf);
			throw VeltraScenePackerExcep("Zip file '" + zip_path + "' is too large to extract: more than " +
				StringUtils::toString((uint64_t)limits.max_total_bytes) + " bytes uncompressed.");
		}
		writeAll(fd, buf.data(), (size_t)n, path);
	}
	// minizip compares the checksum when the entry is closed after being read to its end, so a CRC
	// error surfaces here and not in the read loop.
	const int close_result = unzCloseCurrentFile(uf);
	if(close_result == UNZ_CRCERROR)
		throw VeltraScenePackerExcep("CRC error in entry '" + entry.name + "' of zip file '" + zip_path + "'.");
	if(close_result != UNZ_OK || entry_written != entry.size)
		throw VeltraScenePackerExcep("Failed to read entry '" + entry.name + "' of zip file '" + zip_path + "': the data is incomplete.");
	closer.close(path);
}

// entries must come from readEntries on the same uf. created is declared first, so an exception
// from any later step undoes the directories and files made so far.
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
		// With four entries the listener gets 0.25, 0.5, 0.75 and 1. An empty archive never enters
		// the loop and gets its final 1 below.
		if(listener)
			listener->progressUpdate((float)(i + 1) / (float)entries.size());
		err = unzGoToNextFile(uf);
	}
	if(i != entries.size())
		throw VeltraScenePackerExcep("Failed to read the entry list of zip file '" + zip_path + "'.");
	if(entries.empty() && listener)
		listener->progressUpdate(1.0f);
	// Must stay the last step: an exception before it, even one from the listener, triggers the
	// rollback.
	created.committed = true;
}

uint32_t fileCRC32(const std::string& path, uint64_t& size_out)
{
	const int fd = ::open(FileUtils::toOSPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if(fd < 0)
		throw FileUtils::FileUtilsExcep("Failed to open file '" + path + "': " + PlatformUtils::getLastErrorString());
	FDCloser closer(fd);
	std::vector<unsigned char> buf(BLOCK_SIZE);
	// Called with a null buffer, crc32 returns its start value; each block then continues from the
	// previous result.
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
		// Counted from the bytes read, so that holdsSameFiles also notices a file whose length
		// changed after its lstat.
		size_out += (uint64_t)n;
	}
	return (uint32_t)crc;
}

// True when the folder holds every entry of the archive with the same size and CRC-32.
bool holdsSameFiles(const std::string& dir, const std::vector<ZipEntry>& entries)
{
	// Further files in the folder are not looked for. An archive without entries therefore matches
	// any folder.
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
		// The size is compared first, which spares reading the contents of most differing files.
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
			// An unreadable file counts as a difference, so unpackScene goes on to the next name
			// instead of failing.
			return false;
		}
	}
	return true;
}

} // namespace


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

	// The archive is opened and checked before any directory is made, so a bad one leaves no trace
	// in parent_dir.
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
	// "." and ".." would name parent_dir or the folder above it instead of a new folder.
	if(base.empty() || base == "." || base == "..")
		base = FileUtils::toSafeFilename(base);

	// Extracted under a hidden name first and renamed once complete, so that a folder under a
	// reusable name is always whole.
	static std::atomic<uint64_t> counter(0);
	// The process id keeps processes apart and the counter keeps calls within one process apart.
	// The folder lies in parent_dir, next to its final name, so that the rename stays within one
	// directory.
	const std::string partial = FileUtils::join(parent_dir, "." + base + ".partial-" + std::to_string((long long)::getpid()) + "-" +
		std::to_string(counter++));
	bool extracted = false;
	// Runs on every way out. After a successful rename the path is gone and there is nothing left
	// to delete; errors are swallowed because a destructor that throws during unwinding would end
	// the program.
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

	// For the base "kitchen" the names tried are kitchen, kitchen_1 and so on up to kitchen_999. A
	// taken name is reused if its folder holds the same files and skipped otherwise.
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

		// Reached only when a free name was found, so nothing is extracted if an earlier folder
		// can be reused. The flag keeps the result for further names when a rename loses a race.
		if(!extracted)
		{
			// A run that was killed earlier under the same process id may have left this folder
			// behind, and mkdir would then fail.
			FileUtils::deleteDirectoryRecursive(partial);
			if(::mkdir(FileUtils::toOSPath(partial).c_str(), 0777) != 0)
				throw VeltraScenePackerExcep(fail_message);
			extractEntries(zip.uf, entries, packed_path, partial, nullptr, limits);
			extracted = true;
		}

		const std::string from = FileUtils::toOSPath(partial);
		const std::string to = FileUtils::toOSPath(candidate);
		// A plain rename would silently replace an empty directory of that name; with
		// RENAME_NOREPLACE the call fails with EEXIST instead.
		if(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
			return candidate;
		// File systems without the no-replace form: rename only onto a name still free.
		if((errno == EINVAL || errno == ENOSYS) && !FileUtils::fileExists(candidate) && ::rename(from.c_str(), to.c_str()) == 0)
			return candidate;
		// EEXIST comes from the no-replace form; ENOTEMPTY is what the plain rename can give for a
		// folder with contents.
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
