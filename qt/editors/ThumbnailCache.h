#pragma once

// Small pictures of the image files that textures use: 20-pixel icons for the channel buttons,
// 300-pixel previews for the texture editor and 100-pixel pictures for obstacle maps and image
// apertures. Each image is loaded once through the renderer's texture loading and reduced;
// only the reduced maps are kept, keyed by the file's canonical path, until the image is
// reloaded or the scene is reset. GUI thread only.

#include "qt/nodemodel/UIChannelParams.h"
#include "graphics/Map2D.h"
#include "core/Reference.h"
#include "core/Singleton.h"

#include <QImage>

#include <cstdint>
#include <map>
#include <string>

namespace Veltra { class DataManager; }

// One cached reduced image and the facts of the full-size image it was made from.
struct TextureThumbnail
{
	TextureThumbnail();

	// The picture with the default value curve (a 0, b 1, c 0, the image's own gamma).
	QImage toQImage() const;
	// The picture with the value curve of the texture, so it shows what the renderer uses; a
	// null texture means the default curve. Grey maps give Grayscale8, others RGB888.
	QImage toQImage(const UITextureRef& texture) const;

	Reference<Map2D> map; // floating point, longer side `size` pixels
	bool is_linear; // the source values are linear (float images), not gamma-encoded
	int32_t size; // 20, 100 or 300
	int32_t width; // of the source image
	int32_t height;
	int32_t num_channels;
	int32_t bits_per_channel;
	uint64_t total_bytes; // memory of the source map (64-bit: images of 4 GiB and more exist)
	float gamma; // the source map's gamma
};


class ThumbnailCache : public Singleton<ThumbnailCache>
{
public:
	// Makes the single instance over the data manager the images are loaded through; an
	// existing instance is returned unchanged.
	static ThumbnailCache& createInstance(const Reference<Veltra::DataManager>& data_manager);

	// The 20- or 300-pixel thumbnail of the file, or null when the file cannot be opened or
	// decoded (nothing is cached then, so a later call tries again). A miss loads the file once
	// and caches both sizes. The pointer stays valid until the entry is removed.
	TextureThumbnail* getSizedThumbnail(const std::string& path, int size);
	// The 100-pixel thumbnail, kept apart from the 20/300 pair; null as above.
	TextureThumbnail* getThumbnail(const std::string& path);

	// Forgets every size of the file, and drops the image from the data manager's texture cache
	// so that the next request reads the file again. Nothing for a path that cannot be resolved.
	void removeThumbnails(const std::string& path);
	void clear();

	size_t numEntries() const { return entries.size(); }

private:
	friend class Singleton<ThumbnailCache>;
	ThumbnailCache();
	~ThumbnailCache();

	// The canonical key of the path; empty when the file cannot be opened.
	static std::string keyForPath(const std::string& path);
	TextureThumbnail* find(const std::string& key, int size);
	// The full-size image, or null (reported on the console) when it cannot be loaded.
	Reference<Map2D> load(const std::string& key);
	static TextureThumbnail makeThumbnail(const Map2D& source, const Reference<Map2D>& reduced, bool is_linear, int size);

	std::multimap<std::string, TextureThumbnail> entries; // by canonical path, byte-wise order
	Reference<Veltra::DataManager> data_manager;
};
