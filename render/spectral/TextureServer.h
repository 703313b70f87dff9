#pragma once

#include "render/spectral/AllowedPathRoots.h"
#include "core/Exception.h"
#include "core/Mutex.h"
#include "core/Reference.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

class Map2D;

class TextureServerExcep : public Veltra::Exception
{
public:
	explicit TextureServerExcep(const std::string& message) : Veltra::Exception(message) {}
};

// The process-wide cache of loaded images, kept across renders and scene edits. Keys are
// texts: with canonical keys on, the canonical path of the file (so every spelling of one
// file shares an entry); derived images use the file's key plus a suffix ("_blurred",
// "_scalar", "__latlong__") and the grey substitute "__missing_grey".
//
// Every operation takes the one lock. getTexture loads while holding it, so loads through the
// server are serialised; parallel loading is TexturePreloader's, whose tasks load outside it.
class TextureServer
{
public:
	explicit TextureServer(bool use_canonical_keys);
	virtual ~TextureServer();

	// The cached image of the path's file, loaded (ImageCodecs, with base_dir for the readers'
	// data) and inserted when absent. Throws TextureServerExcep with the canonicalisation or
	// reader message; nothing is inserted then. Other exceptions of the readers pass through.
	Reference<Map2D> getTexture(const std::string& path, const std::string& base_dir);
	// The same with the key taken as is (it is also the file to load); allowed roots are
	// checked only before a load, since derived keys name no file.
	Reference<Map2D> getTextureForKey(const std::string& base_dir, const std::string& key);

	// Exact key; loads nothing. Null when absent.
	Reference<Map2D> getTextureIfLoaded(const std::string& key);
	bool isTextureLoaded(const std::string& key);
	// False when the path has no canonical form (a missing file, for example).
	bool isTextureLoadedForPath(const std::string& path);

	// Creates or replaces the entry; nothing happens when the path has no canonical form.
	void insertTexture(const Reference<Map2D>& image, const std::string& path);
	void insertTextureForKey(const Reference<Map2D>& image, const std::string& key);

	// Erases the path's entry if present; throws TextureServerExcep when the path has no
	// canonical form.
	void removeTexture(const std::string& path);
	// Erases every entry held by the server alone whose key is not in keys_in_use. An image
	// referenced anywhere else stays.
	void removeUnusedTextures(const std::unordered_set<std::string>& keys_in_use);

	// The canonical path, or the path itself when it has none or canonical keys are off.
	std::string keyForPath(const std::string& path);

	// Counts and byte sizes of plain and block-compressed images, four or five lines.
	std::string getMemUsageReport();
	// Sum of the byte sizes of every cached image.
	uint64_t totalByteSize();

	void clear();

	// For scenes from outside: files are read only from inside these directories; a path
	// leading elsewhere fails naming it, before anything is read. Empty: no restriction.
	void setAllowedRoots(const AllowedPathRoots& roots);
	// True when the file of the path may be read under the current roots (always without roots).
	bool mayReadPath(const std::string& path);

	size_t size();

private:
	std::string keyForPathLocked(const std::string& path) const;
	void checkMayRead(const std::string& path) const; // lock held
	Reference<Map2D> loadAndInsert(const std::string& base_dir, const std::string& key); // lock held

	std::unordered_map<std::string, Reference<Map2D>> textures;
	Mutex mutex;
	bool use_canonical_keys;
	AllowedPathRoots allowed_roots;
};
