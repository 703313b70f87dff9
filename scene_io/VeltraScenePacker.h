#pragma once

#include "core/Exception.h"
#include "core/FileUtils.h"

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/ProgressListener.h"

// Error of packing or unpacking an archive.
class VeltraScenePackerExcep : public Veltra::Exception
{
public:
	VeltraScenePackerExcep(const std::string& s_) : Veltra::Exception(s_) {}
};

// Packed scenes (.pvls), materials (.pvlm) and render queues (.pvlq): zip archives holding the
// document at the top level and every file it refers to below it, with paths relative to the
// archive's root.
namespace VeltraScenePacker
{

// Bounds on what one extraction may write.
struct ExtractLimits
{
	ExtractLimits() : max_entries(200000), max_total_bytes(64ull << 30) {}

	uint64_t max_entries;
	uint64_t max_total_bytes; // Uncompressed, counted as the bytes are written.
};

// Packs a scene (.vls), material (.vlm) or render queue (.vlq) with the files it refers to
// into a zip archive at packed_path, which is replaced only once the archive is complete.
// A model file that needs files beside it (a .gltf's buffers and images, an OBJ file's
// material libraries and maps) goes with them into a folder of its own, "files/<model name>/",
// laid out as they lie beside it; only files inside the scene's folder (or the model's, when
// the model lies outside the scene's) are taken.
// Returns one text per referenced file that was missing or unreadable and so left out:
// "File was missing or could not be read: '<path>': <reason>" (a model's file: "... '<path>'
// (named by '<model>'): <reason>"), and one per file a model names outside its folder:
// "File was left out: '<path>', named by '<model>', lies outside the folder '<folder>'.",
// and one per file packed from outside the scene's folder: "File outside the scene's folder
// was packed: '<path>'".
// listener may be null.
// Throws VeltraScenePackerExcep.
std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path,
	Veltra::ProgressListener* listener = nullptr);
// The same; a material document is written in the form of material_compat_version (0 the
// current form, 3 the form read by version 3.x).
std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path,
	Veltra::ProgressListener* listener, int material_compat_version);
// The same; with path_rules.confined, only files inside path_rules.scene_dir (or its data_dir),
// symbolic links resolved, are packed: any other referenced file is left out and reported as
// "File was left out: '<path>': it lies outside the folder '<scene_dir>'.", so that a document
// from elsewhere cannot pull private files of this machine into the archive.
std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path,
	Veltra::ProgressListener* listener, int material_compat_version, const FileUtils::ScenePathRules& path_rules);
// The same, with the folder of the program that renders the scene: the complex-IOR tables of
// Phong materials ("nk_data") are packed into "files/" like textures, found beside the scene or
// else in program_dir (its "nkdata/"), where the renderer finds them; a table found in neither
// fails the pack with its name (VeltraScenePackerExcep). The shorter forms take the running
// program's folder.
std::vector<std::string> packScene(const std::string& source_path, const std::string& packed_path,
	Veltra::ProgressListener* listener, int material_compat_version, const FileUtils::ScenePathRules& path_rules,
	const std::string& program_dir);

// Extracts every entry of the archive into dir (created when missing). Entries must be
// relative paths that stay inside dir, and only plain files and directories are extracted;
// any other entry fails the whole extraction before anything is written. On failure the files
// and directories this call created are removed again. Reports entries done / total, 0 first.
// Throws VeltraScenePackerExcep, or FileUtils::FileUtilsExcep for file-system errors.
void extractZip(const std::string& zip_path, const std::string& dir, Veltra::ProgressListener* listener = nullptr);
void extractZip(const std::string& zip_path, const std::string& dir, Veltra::ProgressListener* listener,
	const ExtractLimits& limits);

// Unpacks the archive into a folder below parent_dir and returns the folder's path. The folder
// is named after the archive (without extension); an existing folder of that name is reused
// when it already holds the archive's files unchanged (same sizes and CRC-32s), otherwise
// "_1", "_2", ... are appended. A folder is only ever given its name once fully extracted.
// Throws VeltraScenePackerExcep ("Failed to make a directory to unpack archive." and the zip
// errors) or FileUtils::FileUtilsExcep.
std::string unpackScene(const std::string& packed_path, const std::string& parent_dir);

} // namespace VeltraScenePacker
