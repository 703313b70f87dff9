#pragma once

#include "sdk/SDKMemory.h"
#include "sdk/TexCoordGenerator.h"
#include "sdk/HashMap.h"
#include "sdk/VeltraString.h"
#include "core/ThreadSafeRefCounted.h"
#include "core/Reference.h"

#include <cstdint>
#include <vector>

class XMLWriteContext;

namespace Veltra
{

class OStream;
class RGBSpectrum;

// Pixels of a texture held in memory (for example made by a host application). Written
// beside the scene as a PNG file named after its content hash.
class InMemoryTextureImage : public ThreadSafeRefCounted, public SDKHeapAllocated
{
public:
	enum Type
	{
		UInt8Type = 0 // 8-bit components
	};

	// 8-bit pixels, interleaved, rows from the top with no gap between rows.
	InMemoryTextureImage(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, const uint8_t* pixels);
	virtual ~InMemoryTextureImage() {}

	virtual int getType() const { return UInt8Type; }
	// Hash of the size and the pixel bytes; equal images give equal hashes.
	virtual uint64_t getHash() const;

	const uint8_t* getData() const { return data.data(); }
	uint32_t getWidth() const { return width; }
	uint32_t getHeight() const { return height; }
	uint32_t getBytesPerPixel() const { return bytes_per_pixel; }

	uint32_t width;
	uint32_t height;
	uint32_t bytes_per_pixel;
	std::vector<uint8_t> data;
};

// One texture lookup. A plain value: copies share the in-memory image and the tex-coord
// generator object.
class Texture
{
public:
	Texture();
	explicit Texture(const String& path);

	// The independent copy used by deep copies of shader descriptions: path and scalars,
	// a clone of the generator, and no in-memory image.
	void copyTo(Texture& other) const;

	// Writes one "texture" element at depth; tint is written as "tint_colour" when given.
	// An in-memory image is first exported to "<scene without extension>_textures/tex_<hash>.png".
	// Throws VeltraException when the export fails.
	void writeXML(OStream& stream, uint32_t depth, XMLWriteContext& context, const RGBSpectrum* tint) const;

	// True when the generator is a UV generator with the identity matrix and zero translation.
	bool hasDefaultTexCoordGeneration() const;

	String path;
	Reference<InMemoryTextureImage> image; // May be null.
	double a, b, c; // The renderer maps a value t to a t^2 + b t + c.
	int32_t uv_set_index;
	double exponent; // Texel values are raised to it before use.
	bool has_exponent; // Only an explicitly given exponent is written.
	TexCoordGeneratorRef tex_coord_generation; // Never null.
	bool smooth;
};

} // namespace Veltra

// How often a texture file is used, per kind of use.
struct TextureUseCounts
{
	TextureUseCounts() : num_scalar_uses(0), num_colour_uses(0), num_bump_or_normal_map_uses(0) {}

	int32_t num_scalar_uses;
	int32_t num_colour_uses;
	int32_t num_bump_or_normal_map_uses;
};

// Texture path -> use counts.
class TextureUseMap : public HashMap<Veltra::String, TextureUseCounts>
{
public:
	// Adds to the path's counters, entering the path with zero counters first if needed.
	void addUses(const Veltra::String& path, int32_t scalar_uses, int32_t colour_uses, int32_t bump_or_normal_map_uses);
};
