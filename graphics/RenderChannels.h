#pragma once

#include "core/Allocator.h"
#include "core/AllocatorBackedVector.h"
#include "core/Reference.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class InStream;
class OutStream;
class RenderChannelsReader;

// Kind of one render channel; the numbers are stored in files and sent over the network.
enum RenderChannelType : int32_t
{
	RenderChannelType_Layer = 0,        // one light layer of the beauty image (CIE XYZ, Y second)
	RenderChannelType_Alpha = 1,
	RenderChannelType_Auxiliary = 2,    // geometric and material channels
	RenderChannelType_MaterialMask = 3,
	RenderChannelType_ObjectMask = 4,
	RenderChannelType_Lighting = 5,     // lighting split
	RenderChannelType_Spectral = 6
};

// Where one channel lies inside a pixel of a RenderChannels buffer.
struct RenderChannel
{
	RenderChannel() : type(RenderChannelType_Layer), offset(-1), numComponents(0) {}
	RenderChannel(RenderChannelType type_, const std::string& name_, int32_t offset_, int32_t num_components)
		: type(type_), name(name_), offset(offset_), numComponents(num_components) {}

	bool isPresent() const { return offset >= 0; }

	bool operator==(const RenderChannel& o) const
	{
		return type == o.type && name == o.name && offset == o.offset && numComponents == o.numComponents;
	}
	bool operator!=(const RenderChannel& o) const { return !(*this == o); }

	RenderChannelType type;
	std::string name;
	int32_t offset;        // index of the first float inside the pixel; -1: channel absent
	int32_t numComponents; // consecutive floats the channel occupies
};

// Storage of the render buffers. Every block is at least 4-byte aligned and is followed by
// at least 13 bytes of slack, so vector loads that run a little past the last float of a
// buffer stay inside the block. The distance from the block start to the returned address
// is kept in the 32-bit word just before that address.
class RenderChannelsAllocator : public brusk::Allocator
{
public:
	~RenderChannelsAllocator() override {}
	void* alloc(size_t size, size_t alignment) override;
	void free(void* ptr) override;

	// The block scheme shared with other buffer allocators: alignment max(4, requested),
	// 'slack' spare bytes after the block, the distance word before the returned address.
	static void* allocWithOffsetWord(size_t size, size_t alignment, size_t slack);
	static void freeWithOffsetWord(void* ptr);
};

// What the render settings ask of the buffer layout.
struct RenderChannelInfo
{
	struct Region
	{
		int32_t x0, y0, x1, y1;
	};

	// No regions or masks, 16 wavelength buckets, progressive levels and the beauty image on,
	// both wavelengths -1 (not given), every other channel off.
	RenderChannelInfo();

	std::vector<Region> renderRegions;
	bool alpha;
	bool spectral;
	int32_t spectralNumBuckets;
	bool progressive;
	bool normals;
	bool depth;
	bool position;
	bool materialId;
	bool objectId;
	bool albedo;
	bool normalsPreBump;
	bool foreground;
	bool directLighting;
	bool indirectLighting;
	bool specularReflectionLighting;
	bool refractionLighting;
	bool transmissionLighting;
	bool emissionLighting;
	bool participatingMediaLighting;
	bool sssLighting;
	float spectralStartWavelength; // nm
	float spectralBucketWidth;     // nm
	bool beauty;
	std::vector<std::string> materialMaskNames;
	std::vector<std::string> objectMaskNames;
};

// The pixel store of a render: one interleaved float buffer where every pixel holds the light
// layers followed by the optional channels, described by the channel descriptors. backData
// (double buffering) and regionData (render regions) have the same shape as frontData when
// in use, and are empty otherwise. No lock of its own: the owner guards it.
class RenderChannels
{
public:
	RenderChannels();
	~RenderChannels();

	RenderChannels(const RenderChannels&) = delete;
	RenderChannels& operator=(const RenderChannels&) = delete;

	// No layers, masks or channels; the single descriptors keep their names.
	void clearLayout();

	// Lays out the channels the set-up asks for and sets stride; the float arrays are left to
	// the caller to size. With four_component_layers every layer and lighting channel takes 4
	// floats, and alpha shares the fourth float of the first layer.
	void buildLayout(const RenderChannelInfo& info, size_t num_layers, const std::vector<std::string>& layer_names,
		bool four_component_layers);

	// Recomputes allChannels in the canonical order: layers, alpha, normals, normals before
	// bump, depth, position, material id, object id, albedo, material masks, object masks, the
	// eight lighting channels, spectral (absent single channels left out).
	void rebuildAllChannels();

	// The descriptor for a channel identifier: 0 gives null (the beauty image), 1 alpha,
	// 10..16 the geometric channels, 1000000 + i material mask i, 2000000 + i object mask i
	// (i up to 10000), 3000000..3000007 the lighting channels, 4000000 and 5000000 spectral.
	// Anything else throws "Invalid source channel".
	const RenderChannel* getChannelForType(int32_t identifier) const;

	// Adds other's frontData into frontData and its regionData into regionData, element by
	// element. Throws "front_data size differs" or "region_data size differs" on a length
	// mismatch (front data already added when the second check fails).
	void addFrom(const RenderChannels& other);

	// Reads the stream form (versions 1 and 2) and replaces layout and data.
	// bytes_available: how many bytes the stream can still deliver, when known; every count
	// read is checked against it before anything is allocated.
	void read(InStream& stream, uint64_t bytes_available = std::numeric_limits<uint64_t>::max());

	// Writes the stream form version 2: header, allChannels, frontData (no region data).
	void write(OutStream& stream) const;

	// Writes the network frame form: version 2, sizes, region flag (set when regionData is in
	// use), frontData, then regionData when in use.
	void writeFrameData(OutStream& stream) const;

	// Reads the network frame form: sizes and data only, the layout stays. With a layout, the
	// frame's stride must equal it; width and height are bounded and their product checked
	// against bytes_available before anything is allocated.
	void readFrameData(InStream& stream, uint64_t bytes_available = std::numeric_limits<uint64_t>::max());

	// width * height * stride, the float count of each data array in use.
	uint64_t numFloats() const;

	uint64_t width;
	uint64_t height;
	uint64_t stride; // floats per pixel

	AllocatorBackedVector<float, 16> frontData;  // pixel-major: (y * width + x) * stride + channel float
	AllocatorBackedVector<float, 16> backData;
	AllocatorBackedVector<float, 16> regionData;

	std::vector<RenderChannel> layers;

	RenderChannel alpha;
	RenderChannel normals;
	RenderChannel normalsPreBump;
	RenderChannel depth;
	RenderChannel position;
	RenderChannel materialId;
	RenderChannel objectId;
	RenderChannel albedo;

	std::vector<RenderChannel> materialMasks;
	std::vector<RenderChannel> objectMasks;

	RenderChannel directLighting;
	RenderChannel indirectLighting;
	RenderChannel specularReflectionLighting;
	RenderChannel refractionLighting;
	RenderChannel transmissionLighting;
	RenderChannel emissionLighting;
	RenderChannel participatingMediaLighting;
	RenderChannel sssLighting;
	RenderChannel spectral;

	float spectralStartWavelength; // nm
	float spectralBucketWidth;     // nm

	std::vector<RenderChannel> allChannels;

	bool regionDataPresent;

private:
	void releaseData();
	void readVersion1(RenderChannelsReader& reader);
	void readVersion2(RenderChannelsReader& reader);

	Reference<RenderChannelsAllocator> allocator;
};
