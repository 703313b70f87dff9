#pragma once

#include "core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Paths are UTF-8. Both '\\' and '/' are accepted as separators; paths built here use '/'.
class RemovedOnForcedStop;

namespace FileUtils
{

class FileUtilsExcep : public Veltra::Exception
{
public:
	FileUtilsExcep(const std::string& s_, bool not_created_ = false) : Veltra::Exception(s_), not_created(not_created_) {}

	// Set when no file could be made at all (writeEntireFileAtomically), so that callers whose
	// messages tell opening from writing can.
	bool not_created;
};

//----------------------------------------------------------------------------------------
// Path text operations
//----------------------------------------------------------------------------------------

// The path alone when dir is empty or the path is absolute (second character ':', or first
// character '\\' or '/'), else dir + "/" + path.
// A separator is always inserted, even when dir already ends with one.
std::string join(const std::string& dir, const std::string& path);

// Text before the last separator; empty when there is none.
std::string getDirectory(const std::string& path);

// Text after the last separator; the whole path when there is none.
std::string getFilename(const std::string& path);

// The pieces before each separator (empty pieces kept); the piece after the last
// separator is dropped. "C:/a/b/f.txt" gives C:, a, b.
std::vector<std::string> getDirectoriesFromPath(const std::string& path);

// Non-empty pieces between separators, the last one kept. "/a//b/" gives a, b.
std::vector<std::string> getPathComponents(const std::string& path);

// Components with "." dropped and ".." resolved. Throws FileUtilsExcep when ".." would
// climb above the first component.
std::vector<std::string> getNormalisedPathComponents(const std::string& path);

// path_b relative to dir_path, joined with '/'. A relative path_b comes back unchanged.
// Throws FileUtilsExcep for an empty dir_path, paths without a common prefix, or equal paths.
std::string getRelativePath(const std::string& dir_path, const std::string& path_b);

// The system's absolute, normalised path of an existing file (symbolic links resolved):
// two spellings of the same file give the same text. Throws FileUtilsExcep.
std::string getCanonicalName(const std::string& path);

// '\\' turned into '/', then getCanonicalName.
std::string getCanonicalOSPath(const std::string& path);

// Keeps 0-9, A-Z, a-z, space, '_', '.', '(', ')' and '-'; any other byte becomes '_'
// followed by its value as a signed 8-bit number ('/' -> "_47", 0xC3 -> "_-61").
// Never returns "", "." or "..": such results are written with their dots escaped ("_46"),
// and an empty name becomes "_".
std::string toSafeFilename(const std::string& name);

//----------------------------------------------------------------------------------------
// File operations
//----------------------------------------------------------------------------------------

// The path as handed to the operating system: every '\\' turned into '/', so that paths
// written on Windows (scene files, settings) name the same files here. Messages keep the
// path as the caller gave it.
std::string toOSPath(const std::string& path);

// True when the path names an existing file or directory (symbolic links followed).
bool fileExists(const std::string& path);

// True when the path exists and is a directory (symbolic links followed).
bool isDirectory(const std::string& path);

// What readers of files say about a path that names a FIFO, a device or a socket.
extern const char* const NOT_A_REGULAR_FILE_TEXT;

// Throws FileUtilsExcep "Failed to open file '" + path + "': " + NOT_A_REGULAR_FILE_TEXT when
// the path exists and is not a regular file (or a folder, which readers report themselves).
// Checked before opening: opening a FIFO for reading blocks until a writer comes.
void checkNotSpecialFile(const std::string& path);

// True when both paths exist and name the same file (links and relative forms followed).
bool isSameFile(const std::string& a, const std::string& b);

// Creates one directory; its parent must exist.
void createDir(const std::string& path);

// Creates one directory unless it is there; its parent must exist. Another thread or process
// making the same directory at the same moment is no failure.
void createDirUnlessPresent(const std::string& path);

// Creates every missing directory leading to the path. The last piece (a file name, or
// nothing when the path ends with a separator) is not created.
void createDirsForPath(const std::string& path);

// Names of all entries, "." and ".." included, in the order the system returns them.
std::vector<std::string> listDirectory(const std::string& dir);

// join(dir, name) for every entry except "." and "..".
std::vector<std::string> listDirectoryFullPaths(const std::string& dir);

// As listDirectoryFullPaths, only entries whose name has the extension (no dot, any case).
std::vector<std::string> listFilesWithExtension(const std::string& dir, const std::string& extension);

// Whole-file reads through a memory mapping.
std::string readEntireFile(const std::string& path);
void readEntireFileToString(const std::string& path, std::string& s_out);
void readEntireFileToBytes(const std::string& path, std::vector<unsigned char>& bytes_out); // mapping errors pass through as Veltra::Exception
// All bytes, with each CR directly followed by LF dropped.
std::string readTextFile(const std::string& path);

// Creates or truncates the file and writes the bytes.
void writeEntireFile(const std::string& path, const std::vector<unsigned char>& data);
void writeEntireFile(const std::string& path, const std::string& data);
void writeEntireFile(const std::string& path, const void* data, size_t num_bytes);
// Text mode: on this platform text files use LF, so the bytes are written unchanged.
void writeEntireFileTextMode(const std::string& path, const std::string& data);

// Where a write that replaces path lands. A symbolic link is followed (a chain of them too, and
// one whose file does not exist yet): the file it names is written and the link stays. An
// existing path that is neither a regular file nor a folder (a device, a FIFO, a socket) is
// written into as it is: replacing it would destroy what the output names.
struct OutputTarget
{
	std::string path; // in the system's form: path itself, or the file its links lead to
	bool write_in_place; // a device, FIFO or socket
};
OutputTarget getOutputTarget(const std::string& path);

// Writes an output so that nothing it does not own is destroyed: write(file) fills a new file.
// For a regular or new target that file is reserveTemporaryPath(target) beside the file the
// path leads to (links followed), moved onto it when complete; when write throws it is removed,
// when only the move fails it is handed to on_failed_move (removed without one) and the
// failure rethrown. For a device, FIFO or socket the file is a private one in the temporary
// folder, whose bytes are then written into the target and which is removed afterwards.
void writeOutputFile(const std::string& path, const std::function<void(const std::string& write_path)>& write,
	const std::function<void(const std::string& temp_path)>& on_failed_move = nullptr);

// While one is alive on a thread, writeOutputFile there leaves the bytes for a device or FIFO
// in their private file and returns; send() then writes them in, so that a writer holding a
// lock (a save under its picture's lock) never waits for a reader under it. Bytes not sent are
// dropped with their file when it goes.
class HeldSpecialFileWrites
{
public:
	HeldSpecialFileWrites();
	~HeldSpecialFileWrites();
	HeldSpecialFileWrites(const HeldSpecialFileWrites&) = delete;
	HeldSpecialFileWrites& operator=(const HeldSpecialFileWrites&) = delete;

	// Writes each held file into its target, in order, and removes it; throws FileUtilsExcep
	// at the first failure (the rest are dropped).
	void send();

	struct Held;
private:
	std::vector<Held*> held;
	HeldSpecialFileWrites* previous;
	friend void writeOutputFile(const std::string&, const std::function<void(const std::string&)>&, const std::function<void(const std::string&)>&);
};

// Writes a temporary file beside the target, then renames it over the target, so that
// readers see either the old or the new complete file. Links and special files are taken as
// getOutputTarget says.
void writeEntireFileAtomically(const std::string& path, const void* data, size_t num_bytes);

// The temporary name under which one writer writes path before moving it into place: path +
// "_temp", or, while another writer holds that name, path + "_temp1", "_temp2" and so on, so
// that two writers of one output never write into one file. The name returned is created
// empty (exclusively) and is the caller's to fill, move or remove. When path + "_temp" is
// taken by something other than a file (a folder), it is returned as it is and the write there
// fails as it would have.
std::string reserveTemporaryPath(const std::string& path);
// The same, the file kept for removal by a forced stop from before it is made.
std::string reserveTemporaryPath(const std::string& path, ::RemovedOnForcedStop& removed_on_stop);

// Copies, overwriting an existing destination.
void copyFile(const std::string& src, const std::string& dest);

// Moves or renames, replacing an existing destination.
void moveFile(const std::string& src, const std::string& dest);

// Deletes one file (or symbolic link).
void deleteFile(const std::string& path);

// Removes one empty directory.
void deleteEmptyDirectory(const std::string& path);

// Removes a directory tree; does nothing when the path is not a directory. Symbolic links
// inside the tree are removed themselves, never followed; a path that is itself a link to
// a directory has only the link removed.
void deleteDirectoryRecursive(const std::string& path);

// Creation time in 100-nanosecond intervals since 1 January 1601 UTC. Where the file
// system keeps no creation time, the last modification time is used.
uint64_t getFileCreatedTime(const std::string& path);

//----------------------------------------------------------------------------------------
// Paths named by scenes
//----------------------------------------------------------------------------------------

// True when canonical_path equals canonical_dir or lies below it (both canonical, as from
// getCanonicalName).
bool isInsideDirectory(const std::string& canonical_dir, const std::string& canonical_path);

// True when path names an existing file that lies in none of dirs (canonical forms compared,
// so ".." and symbolic links cannot hide where it is). A missing file, or one that cannot be
// resolved, gives false: its reader reports it.
bool liesOutsideDirectories(const std::string& path, const std::vector<std::string>& dirs);

// Where the files a scene names may come from. A local scene's paths are opened as written;
// a scene received over the network or unpacked from an archive (confined) may only read
// files inside its own directory or the installation's data directory.
struct ScenePathRules
{
	bool confined = false;
	std::string scene_dir;
	std::string data_dir; // the installation's "data" directory
};

// The path to open for a path named by a scene. Local scenes: the path unchanged. Confined
// scenes: absolute paths and ".." components are refused; the path is taken relative to the
// scene directory, else to the data directory, else (for "data/..." spellings) to the data
// directory's parent, the first that exists; its canonical form (symbolic links resolved)
// must lie inside the scene or data directory. Throws FileUtilsExcep
// "Refusing to read '<path>': it lies outside the scene's directory and data/."
std::string resolveScenePath(const ScenePathRules& rules, const std::string& path);

} // namespace FileUtils
