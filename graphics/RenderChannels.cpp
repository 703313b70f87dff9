/*
 * Keeps a rendered image as one float buffer with stride floats per pixel, in which a channel is
 * an offset and a component count inside the pixel. buildLayout assigns the offsets from settings,
 * while read restores them from a stream of version 1 or 2; write emits version 2. readFrameData
 * and writeFrameData carry only sizes and floats, so the receiver must already have the matching
 * layout. Sizes of incoming pixel data are compared with the bytes left in the stream by
 * RenderChannelsReader before buffers are sized. Buffers of equal size are summed with addFrom.
 */
#include "graphics/RenderChannels.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/ImageSize.h"
#include "core/InStream.h"
#include "core/OutStream.h"
#include "core/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <new>

//----------------------------------------------------------------------------------------
// RenderChannelsAllocator
//----------------------------------------------------------------------------------------

void* RenderChannelsAllocator::alloc(size_t size, size_t alignment)
{
	return allocWithOffsetWord(size, alignment, 16);
}

void RenderChannelsAllocator::free(void* ptr)
{
	freeWithOffsetWord(ptr);
}

// Takes a larger block from malloc, picks an aligned address inside it and stores the distance
// back to the block's start in the 4 bytes before that address. With alignment 16 and a block at
// 0x1008, start is 0x100C, the result is 0x1010 and the stored distance is 8. The distance is at
// most align + 3, so slack must be at least 3 for size bytes to fit behind it.
void* RenderChannelsAllocator::allocWithOffsetWord(size_t size, size_t alignment, size_t slack)
{
	// Alignments of 0 to 4 become 4, which also keeps the division below from dividing by zero.
	const size_t align = alignment < 5 ? 4 : alignment;
	// Written with subtractions because size + align + slack could wrap round and ask malloc for
	// far too little.
	if(size > SIZE_MAX - align - slack)
		throw std::bad_alloc();

	unsigned char* block = static_cast<unsigned char*>(std::malloc(size + align + slack));
	if(!block)
		throw std::bad_alloc();

	// First aligned address at least 4 bytes in, leaving room for the offset word.
	const uintptr_t start = reinterpret_cast<uintptr_t>(block) + 4;
	const uintptr_t aligned = (start + align - 1) / align * align;
	const uint32_t distance = (uint32_t)(aligned - reinterpret_cast<uintptr_t>(block));
	std::memcpy(reinterpret_cast<void*>(aligned - 4), &distance, 4);
	return reinterpret_cast<void*>(aligned);
}

// Undoes allocWithOffsetWord. Any other non-null pointer must not be passed, because the 4 bytes
// before ptr are taken as the distance to the malloc block.
void RenderChannelsAllocator::freeWithOffsetWord(void* ptr)
{
	if(!ptr)
		return;
	uint32_t distance;
	std::memcpy(&distance, static_cast<unsigned char*>(ptr) - 4, 4);
	std::free(static_cast<unsigned char*>(ptr) - distance);
}

//----------------------------------------------------------------------------------------
// Stream reading with a byte budget
//----------------------------------------------------------------------------------------

namespace
{

// Applies in both directions: readString passes it to the stream as the limit, and write refuses
// longer names, so that what is written can be read back.
const uint64_t max_channel_name_length = 10000;
// Limits the vectors that are sized from a layer count before any layer has been read. It also
// keeps the offsets 3 * j far inside int32_t.
const uint32_t max_v1_layers = 1000;
const char* const pixel_data_past_end = "Invalid Image File: pixel data extends past end of file";
// Largest width or height a network frame may give: far beyond any render, small enough that
// a damaged header cannot ask for absurd buffers when the stream length is unknown.
const uint32_t max_frame_dimension = 1u << 20;
const char* const frame_data_past_end = "Render channels network frame extends past the end of the received data.";

// Smallest stream form of one descriptor: type, name length, offset, component count.
const uint64_t min_descriptor_bytes = 16;

// w * h * n floats in bytes; UINT64_MAX when that does not fit in 64 bits.
uint64_t floatBytes(uint64_t w, uint64_t h, uint64_t n)
{
	const uint64_t count = ImageSize::saturatingProduct(w, h, n);
	// Above this limit the multiplication by 4 would wrap. Real results are multiples of 4, so
	// none of them equals the UINT64_MAX marker.
	if(count > UINT64_MAX / 4)
		return UINT64_MAX;
	return count * 4;
}

} // namespace

// Reads through an InStream while counting down the bytes the stream can still deliver, so
// that sizes read from damaged or hostile data are refused before they are allocated. Small
// reads are left to the stream, which reports a short stream itself.
class RenderChannelsReader
{
public:
	RenderChannelsReader(InStream& stream_, uint64_t bytes_available) : stream(stream_), left(bytes_available) {}

	uint32_t readUInt32()
	{
		const uint32_t x = stream.readUInt32();
		consumed(4);
		return x;
	}

	int32_t readInt32()
	{
		const int32_t x = stream.readInt32();
		consumed(4);
		return x;
	}

	std::string readString()
	{
		std::string s = stream.readStringLengthFirst(max_channel_name_length);
		// The string is stored as a 4-byte length followed by its characters.
		consumed(4 + s.size());
		return s;
	}

	// Throws message unless num_bytes more bytes can follow. UINT64_MAX stands for a size
	// that overflowed, which no stream holds.
	void require(uint64_t num_bytes, const char* message) const
	{
		if(num_bytes == UINT64_MAX || num_bytes > left)
			throw Veltra::Exception(message);
	}

	// Does not look at the budget itself; callers must have passed num_bytes to require first.
	void readFloats(float* dest, uint64_t num_bytes)
	{
		stream.readData(dest, num_bytes);
		consumed(num_bytes);
	}

	// Sizes dest for num_bytes of floats and fills it, once the stream is known to hold them.
	void readFloatArray(AllocatorBackedVector<float, 16>& dest, uint64_t num_bytes, const char* message)
	{
		require(num_bytes, message);
		dest.resizeNoCopy(num_bytes / 4);
		readFloats(dest.data(), num_bytes);
	}

private:
	// Stops at 0 instead of wrapping. The small reads are not checked by require, and a wrapped
	// count would let any later size through.
	void consumed(uint64_t n) { left -= (n < left ? n : left); }

	InStream& stream;
	uint64_t left;
};

namespace
{

// A colour image or a float map of the old (version 1) stream form.
struct Version1Image
{
	uint32_t width = 0;
	uint32_t height = 0;
	std::vector<float> data;

	bool sameSize(const Version1Image& o) const { return width == o.width && height == o.height; }
	// True when there is a value for every pixel (for maps read as alpha).
	bool hasOneValuePerPixel() const { return data.size() >= (uint64_t)width * height; }
};

// Each version 1 image carries its own version number, apart from that of the whole stream.
void checkVersion1(uint32_t version)
{
	if(version != 1)
		throw Veltra::Exception("Unknown version " + StringUtils::toString(version) + ", expected " + StringUtils::toString((uint32_t)1) + ".");
}

// Colour image stream form (version, width, height, width * height RGB float triples), or
// with has_channel_count the float map form (version, width, height, channel count N,
// width * height * N floats).
void readVersion1Image(RenderChannelsReader& reader, Version1Image& im, bool has_channel_count)
{
	checkVersion1(reader.readUInt32());
	im.width = reader.readUInt32();
	im.height = reader.readUInt32();
	const uint32_t num_channels = has_channel_count ? reader.readUInt32() : 3;
	// The three factors come from the stream, so the product may overflow; require then refuses it
	// before data is resized. A colour image of 2 x 3 pixels needs 2 * 3 * 3 * 4 = 72 bytes.
	const uint64_t num_bytes = floatBytes(im.width, im.height, num_channels);
	reader.require(num_bytes, pixel_data_past_end);
	im.data.resize(num_bytes / 4);
	reader.readFloats(im.data.data(), num_bytes);
}

// Fills data (stride floats per pixel) from version 1 layers and an optional alpha map.
void fillFromVersion1(float* data, uint64_t num_pixels, uint64_t stride, const std::vector<Version1Image>& layers,
	const Version1Image* alpha)
{
	for(uint64_t p = 0; p < num_pixels; ++p)
	{
		// Turns separate images into interleaved pixels. With two layers and alpha the stride is
		// 7: the green of layer 1 goes to float 3 * 1 + 1 = 4 and alpha to float 6.
		float* pixel = data + p * stride;
		for(size_t j = 0; j < layers.size(); ++j)
		{
			const float* c = layers[j].data.data() + p * 3;
			pixel[3 * j + 0] = c[0];
			pixel[3 * j + 1] = c[1];
			pixel[3 * j + 2] = c[2];
		}
		if(alpha)
			pixel[3 * layers.size()] = alpha->data[p];
	}
}

} // namespace

//----------------------------------------------------------------------------------------
// RenderChannelInfo
//----------------------------------------------------------------------------------------

RenderChannelInfo::RenderChannelInfo()
	: alpha(false), spectral(false), spectralNumBuckets(16), progressive(true), normals(false), depth(false), position(false),
	  materialId(false), objectId(false), albedo(false), normalsPreBump(false), foreground(false), directLighting(false),
	  indirectLighting(false), specularReflectionLighting(false), refractionLighting(false), transmissionLighting(false),
	  emissionLighting(false), participatingMediaLighting(false), sssLighting(false), spectralStartWavelength(-1),
	  spectralBucketWidth(-1), beauty(true)
{}

//----------------------------------------------------------------------------------------
// RenderChannels
//----------------------------------------------------------------------------------------

RenderChannels::RenderChannels()
	: width(0), height(0), stride(0), spectralStartWavelength(0), spectralBucketWidth(0), regionDataPresent(false)
{
	// The three buffers share one allocator, set here before any of them is sized.
	allocator = new RenderChannelsAllocator();
	frontData.setAllocator(allocator);
	backData.setAllocator(allocator);
	regionData.setAllocator(allocator);
}

RenderChannels::~RenderChannels()
{
	releaseData();
}

void RenderChannels::releaseData()
{
	frontData.clearAndFreeMem();
	backData.clearAndFreeMem();
	regionData.clearAndFreeMem();
}

// The element count that frontData must have for the current size; write and writeFrameData throw
// when it differs.
uint64_t RenderChannels::numFloats() const
{
	return width * height * stride;
}

// Empties the lists and gives the single channels offset -1, which no placed channel has.
// buildLayout and both stream readers call this first, so that nothing from an earlier layout
// survives.
void RenderChannels::clearLayout()
{
	layers.clear();
	materialMasks.clear();
	objectMasks.clear();
	allChannels.clear();
	for(RenderChannel* c : { &alpha, &normals, &normalsPreBump, &depth, &position, &materialId, &objectId, &albedo,
			&directLighting, &indirectLighting, &specularReflectionLighting, &refractionLighting, &transmissionLighting,
			&emissionLighting, &participatingMediaLighting, &sssLighting, &spectral })
		c->offset = -1;
}

// Places the wanted channels one after another, with d as the next free float in the pixel. Two
// layers, alpha and depth give layer offsets 0 and 3, alpha 6, depth 7 and stride 8. With
// four-component layers the offsets are 0 and 4, alpha 3, depth 8 and stride 9. Only the layout
// changes: width, height and the float buffers stay as they are, so sizing the data is a separate
// step.
void RenderChannels::buildLayout(const RenderChannelInfo& info, size_t num_layers, const std::vector<std::string>& layer_names,
	bool four_component_layers)
{
	clearLayout();
	const int32_t g = four_component_layers ? 4 : 3;
	int32_t d = 0;

	if(info.beauty)
		for(size_t i = 0; i < num_layers; ++i)
		{
			// Layers beyond the end of layer_names get an empty name.
			layers.push_back(RenderChannel(RenderChannelType_Layer, i < layer_names.size() ? layer_names[i] : std::string(), d, g));
			d += g;
		}

	if(info.alpha || info.foreground)
	{
		// Four-component layers keep alpha in the first layer's spare float. Without layers
		// there is no such float, so alpha then gets one of its own.
		if(four_component_layers && !layers.empty())
			alpha = RenderChannel(RenderChannelType_Alpha, "alpha", 3, 1);
		else
		{
			alpha = RenderChannel(RenderChannelType_Alpha, "alpha", d, 1);
			d += 1;
		}
	}

	// Lighting channels are as wide as the layers, so they grow to four floats along with them.
	const struct { bool wanted; RenderChannel* channel; const char* name; } lighting[] = {
		{ info.directLighting, &directLighting, "direct_lighting" },
		{ info.indirectLighting, &indirectLighting, "indirect_lighting" },
		{ info.specularReflectionLighting, &specularReflectionLighting, "specular_reflection_lighting" },
		{ info.refractionLighting, &refractionLighting, "refraction_lighting" },
		{ info.transmissionLighting, &transmissionLighting, "transmission_lighting" },
		{ info.emissionLighting, &emissionLighting, "emission_lighting" },
		{ info.participatingMediaLighting, &participatingMediaLighting, "participating_media_lighting" },
		{ info.sssLighting, &sssLighting, "sss_lighting" },
	};
	for(const auto& l : lighting)
		if(l.wanted)
		{
			*l.channel = RenderChannel(RenderChannelType_Lighting, l.name, d, g);
			d += g;
		}

	if(info.spectral)
	{
		spectral = RenderChannel(RenderChannelType_Spectral, "spectral", d, info.spectralNumBuckets);
		d += info.spectralNumBuckets;
	}

	// Depth takes its offset after albedo, although it comes before position in allChannels.
	const struct { bool wanted; RenderChannel* channel; const char* name; int32_t n; } geometric[] = {
		{ info.normals, &normals, "normals", 3 },
		{ info.normalsPreBump, &normalsPreBump, "normals_pre_bump", 3 },
		{ info.position, &position, "position", 3 },
		{ info.materialId, &materialId, "material_id", 3 },
		{ info.objectId, &objectId, "object_id", 3 },
		{ info.albedo, &albedo, "albedo", 3 },
		{ info.depth, &depth, "depth", 1 },
	};
	for(const auto& c : geometric)
		if(c.wanted)
		{
			*c.channel = RenderChannel(RenderChannelType_Auxiliary, c.name, d, c.n);
			d += c.n;
		}

	// Masks take one float each, in the order of their names, so a mask's position in its list
	// gives its offset.
	for(const std::string& name : info.materialMaskNames)
		materialMasks.push_back(RenderChannel(RenderChannelType_MaterialMask, name, d++, 1));
	for(const std::string& name : info.objectMaskNames)
		objectMasks.push_back(RenderChannel(RenderChannelType_ObjectMask, name, d++, 1));

	spectralStartWavelength = info.spectralStartWavelength;
	spectralBucketWidth = info.spectralBucketWidth;
	rebuildAllChannels();
	stride = (uint64_t)d;
}

// Collects copies of the present channels in a fixed order, which is also the order write stores
// them in. The copies do not follow later changes, so this must run again after any change to a
// channel, as buildLayout and the stream readers do.
void RenderChannels::rebuildAllChannels()
{
	allChannels.clear();
	allChannels.insert(allChannels.end(), layers.begin(), layers.end());
	for(const RenderChannel* c : { &alpha, &normals, &normalsPreBump, &depth, &position, &materialId, &objectId, &albedo })
		if(c->isPresent())
			allChannels.push_back(*c);
	allChannels.insert(allChannels.end(), materialMasks.begin(), materialMasks.end());
	allChannels.insert(allChannels.end(), objectMasks.begin(), objectMasks.end());
	for(const RenderChannel* c : { &directLighting, &indirectLighting, &specularReflectionLighting, &refractionLighting,
			&transmissionLighting, &emissionLighting, &participatingMediaLighting, &sssLighting, &spectral })
		if(c->isPresent())
			allChannels.push_back(*c);
}

// Maps a numeric source id to a channel. Id 0 means no channel and gives null. A single channel is
// returned even when the layout lacks it, so callers must check that it is present. The pointer
// refers to a member or a list element, and a new layout invalidates pointers to masks.
const RenderChannel* RenderChannels::getChannelForType(int32_t id) const
{
	switch(id)
	{
	case 0: return nullptr;
	case 1: return &alpha;
	case 10: return &normals;
	case 11: return &normalsPreBump;
	case 12: return &depth;
	case 13: return &position;
	case 14: return &materialId;
	case 15: return &objectId;
	case 16: return &albedo;
	case 3000000: return &directLighting;
	case 3000001: return &indirectLighting;
	case 3000002: return &specularReflectionLighting;
	case 3000003: return &refractionLighting;
	case 3000004: return &transmissionLighting;
	case 3000005: return &emissionLighting;
	case 3000006: return &participatingMediaLighting;
	case 3000007: return &sssLighting;
	case 4000000:
	case 5000000: return &spectral;
	default: break;
	}
	const int32_t max_mask_index = 10000;
	// Mask ids are a base plus the index: 1000002 is the third material mask and 2000000 the first
	// object mask. An index beyond the list falls through to the exception.
	if(id >= 1000000 && id <= 1000000 + max_mask_index && (size_t)(id - 1000000) < materialMasks.size())
		return &materialMasks[id - 1000000];
	if(id >= 2000000 && id <= 2000000 + max_mask_index && (size_t)(id - 2000000) < objectMasks.size())
		return &objectMasks[id - 2000000];
	throw Veltra::Exception("Invalid source channel");
}

namespace
{

// Takes its count from dst alone, so the sizes must already have been found equal.
void addInto(AllocatorBackedVector<float, 16>& dst, const AllocatorBackedVector<float, 16>& src)
{
	float* d = dst.data();
	const float* s = src.data();
	const size_t n = dst.size();
	for(size_t i = 0; i < n; ++i)
		d[i] += s[i];
}

} // namespace

// Adds float by float without comparing layouts; equal buffer sizes are the only condition. Two
// empty region buffers match and add nothing, but one empty and one filled buffer is an error.
void RenderChannels::addFrom(const RenderChannels& other)
{
	if(frontData.size() != other.frontData.size())
		throw Veltra::Exception("front_data size differs");
	addInto(frontData, other.frontData);

	if(regionData.size() != other.regionData.size())
		throw Veltra::Exception("region_data size differs");
	addInto(regionData, other.regionData);
}

// bytes_available counts from the version number on, since that is the first thing taken from the
// budget.
void RenderChannels::read(InStream& stream, uint64_t bytes_available)
{
	RenderChannelsReader reader(stream, bytes_available);
	const uint32_t version = reader.readUInt32();
	if(version == 1)
		readVersion1(reader);
	else if(version == 2)
		readVersion2(reader);
	else
		throw Veltra::Exception("Unknown version " + StringUtils::toString(version) + ", expected " + StringUtils::toString((uint32_t)2) + ".");
}

// Reads the header, then the channel descriptors, then the interleaved floats. The descriptors
// define the layout in full, so whatever the object held before is dropped.
void RenderChannels::readVersion2(RenderChannelsReader& reader)
{
	const uint32_t w = reader.readUInt32();
	const uint32_t h = reader.readUInt32();
	const uint32_t s = reader.readUInt32();
	const uint32_t region_flag = reader.readUInt32();
	const uint32_t num_channels = reader.readUInt32();
	// A damaged count is refused here, before the loop starts. The cast makes the product 64 bits
	// wide, where a 32-bit count times 16 cannot overflow.
	reader.require((uint64_t)num_channels * min_descriptor_bytes, pixel_data_past_end);

	// The old buffers are freed before the new ones are allocated, so both are not held at once.
	releaseData();
	regionDataPresent = false;
	clearLayout();
	width = w;
	height = h;
	stride = s;

	for(uint32_t i = 0; i < num_channels; ++i)
	{
		const uint32_t type = reader.readUInt32();
		// Checked as a plain number before the cast, so that no value above the last type reaches
		// the switch.
		if(type > (uint32_t)RenderChannelType_Spectral)
			throw Veltra::Exception("Invalid render channel type " + StringUtils::toString(type) + ".");
		RenderChannel c;
		c.type = (RenderChannelType)type;
		c.name = reader.readString();
		c.offset = reader.readInt32();
		c.numComponents = reader.readInt32();

		// Pixels are indexed with these numbers later, so they must lie inside the pixel.
		if(c.offset < 0 || c.numComponents < 0 || (uint64_t)c.offset + (uint64_t)c.numComponents > stride)
			throw Veltra::Exception("Invalid render channel '" + c.name + "': offset " + StringUtils::toString(c.offset) + " and " +
				StringUtils::toString(c.numComponents) + " components do not fit in a pixel of " + StringUtils::toString(s) + " floats.");

		// Single channels are copied into their member through slot; layers and masks are appended
		// to their lists and leave slot null.
		RenderChannel* slot = nullptr;
		switch(c.type)
		{
		case RenderChannelType_Layer: layers.push_back(c); break;
		case RenderChannelType_Alpha: slot = &alpha; break;
		case RenderChannelType_MaterialMask: materialMasks.push_back(c); break;
		case RenderChannelType_ObjectMask: objectMasks.push_back(c); break;
		case RenderChannelType_Spectral: slot = &spectral; break;
		case RenderChannelType_Auxiliary:
		case RenderChannelType_Lighting:
		{
			const struct { RenderChannelType type; const char* name; RenderChannel* channel; } named[] = {
				{ RenderChannelType_Auxiliary, "depth", &depth },
				{ RenderChannelType_Auxiliary, "albedo", &albedo },
				{ RenderChannelType_Auxiliary, "normals", &normals },
				{ RenderChannelType_Auxiliary, "position", &position },
				{ RenderChannelType_Auxiliary, "object_id", &objectId },
				{ RenderChannelType_Auxiliary, "material_id", &materialId },
				{ RenderChannelType_Auxiliary, "normals_pre_bump", &normalsPreBump },
				{ RenderChannelType_Lighting, "sss_lighting", &sssLighting },
				{ RenderChannelType_Lighting, "direct_lighting", &directLighting },
				{ RenderChannelType_Lighting, "indirect_lighting", &indirectLighting },
				{ RenderChannelType_Lighting, "emission_lighting", &emissionLighting },
				{ RenderChannelType_Lighting, "refraction_lighting", &refractionLighting },
				{ RenderChannelType_Lighting, "transmission_lighting", &transmissionLighting },
				{ RenderChannelType_Lighting, "specular_reflection_lighting", &specularReflectionLighting },
				{ RenderChannelType_Lighting, "participating_media_lighting", &participatingMediaLighting },
			};
			// Type and name must both match: an auxiliary channel called "direct_lighting" does
			// not become the lighting channel.
			for(const auto& n : named)
				if(n.type == c.type && c.name == n.name)
					slot = n.channel;
			// An unknown channel is not fatal. Its floats remain in the pixel, as stride still
			// counts them, but it does not appear in allChannels.
			if(!slot)
				conPrint("Warning: unknown render channel " + c.name);
			break;
		}
		}
		// If a single channel is described twice, the later descriptor wins.
		if(slot)
			*slot = c;
	}
	// Rebuilt from the members, so allChannels has the usual order even if the stream listed its
	// channels differently.
	rebuildAllChannels();

	const uint64_t num_bytes = floatBytes(w, h, s);
	reader.readFloatArray(frontData, num_bytes, pixel_data_past_end);
	if(region_flag == 1)
		reader.readFloatArray(regionData, num_bytes, pixel_data_past_end);
}

// Converts the old form, in which layers and alpha are separate images, to interleaved pixels. The
// images are first gathered in temporaries, chunk by chunk until the end chunk, then checked
// against each other and merged by fillFromVersion1. The layout and the buffers are only filled
// once these checks have passed.
void RenderChannels::readVersion1(RenderChannelsReader& reader)
{
	releaseData();
	regionDataPresent = false;
	clearLayout();

	std::vector<std::string> layer_names;
	std::vector<Version1Image> v1_layers;
	std::vector<Version1Image> v1_region_layers;
	Version1Image v1_alpha, v1_region_alpha;
	bool have_alpha = false, have_region_alpha = false;

	const uint32_t named_chunk = 100;
	const uint32_t end_chunk = 101;
	while(true)
	{
		const uint32_t chunk_type = reader.readUInt32();
		if(chunk_type == end_chunk)
			break;
		if(chunk_type != named_chunk)
			throw Veltra::Exception("Unknown chunk type '" + StringUtils::toString(chunk_type) + "'");

		const std::string name = reader.readString();
		if(name == "layers" || name == "region_layers")
		{
			const bool region = name == "region_layers";
			const uint32_t count = reader.readUInt32();
			if(count > max_v1_layers)
				throw Veltra::Exception(region ? "Too many region layers." : "Too many layers.");
			std::vector<Version1Image>& dest = region ? v1_region_layers : v1_layers;
			// A repeated chunk replaces the images of the earlier one instead of adding to them.
			dest.assign(count, Version1Image());
			if(!region)
				layer_names.assign(count, std::string());
			for(uint32_t i = 0; i < count; ++i)
			{
				// Region layers have names in the stream too. They must be read to reach the image
				// behind them, but only the main layers' names are kept.
				std::string layer_name = reader.readString();
				if(!region)
					layer_names[i] = std::move(layer_name);
				readVersion1Image(reader, dest[i], false);
			}
		}
		else if(name == "alpha")
		{
			readVersion1Image(reader, v1_alpha, true);
			have_alpha = true;
		}
		else if(name == "region_alpha")
		{
			readVersion1Image(reader, v1_region_alpha, true);
			have_region_alpha = true;
		}
		else
			throw Veltra::Exception("Unknown channel name '" + name + "'");
	}

	// The checks wait for the end chunk because the chunks may come in any order; alpha can
	// precede the layers it is compared with.
	if(v1_layers.empty())
		throw Veltra::Exception("No layers in file.");
	// The first layer sets the size, and all other images must have the same one. Without this the
	// merge would read past the end of a smaller image.
	const Version1Image& first = v1_layers[0];
	for(const Version1Image& l : v1_layers)
		if(!l.sameSize(first))
			throw Veltra::Exception("layer had invalid dimensions.");
	// The alpha values are the map's first width * height floats, one per pixel.
	if(have_alpha && (!v1_alpha.sameSize(first) || !v1_alpha.hasOneValuePerPixel()))
		throw Veltra::Exception("Alpha channel had invalid dimensions.");
	const bool have_region = !v1_region_layers.empty();
	if(have_region)
	{
		if(v1_region_layers.size() != v1_layers.size())
			throw Veltra::Exception("invalid number of region layers.");
		for(const Version1Image& l : v1_region_layers)
			if(!l.sameSize(first))
				throw Veltra::Exception("region layer had invalid dimensions.");
		// Region data uses the same stride as the main data, so it needs its own alpha exactly
		// when there is a main alpha. A region alpha without a main alpha is read but ignored.
		if(have_alpha && (!have_region_alpha || !v1_region_alpha.sameSize(first) || !v1_region_alpha.hasOneValuePerPixel()))
			throw Veltra::Exception("Region alpha channel had invalid dimensions.");
	}

	const size_t num_layers = v1_layers.size();
	// Layers are packed at three floats each with alpha behind them: two layers and alpha give
	// offsets 0, 3 and 6 and a stride of 7.
	for(size_t j = 0; j < num_layers; ++j)
		layers.push_back(RenderChannel(RenderChannelType_Layer, layer_names[j], (int32_t)(3 * j), 3));
	if(have_alpha)
		alpha = RenderChannel(RenderChannelType_Alpha, "alpha", (int32_t)(3 * num_layers), 1);

	width = first.width;
	height = first.height;
	stride = 3 * num_layers + (have_alpha ? 1 : 0);
	const uint64_t num_pixels = width * height;
	frontData.resizeNoCopy(num_pixels * stride);
	fillFromVersion1(frontData.data(), num_pixels, stride, v1_layers, have_alpha ? &v1_alpha : nullptr);
	if(have_region)
	{
		regionData.resizeNoCopy(num_pixels * stride);
		fillFromVersion1(regionData.data(), num_pixels, stride, v1_region_layers, have_alpha ? &v1_region_alpha : nullptr);
	}
	rebuildAllChannels();
}

// Writes the form that readVersion2 reads, so the order of the fields must stay the same in both.
// The checks come before the first write, so a refused buffer leaves nothing in the stream.
void RenderChannels::write(OutStream& stream) const
{
	// The stream holds these as 32-bit numbers, and the casts below would cut off larger values
	// without notice.
	if(width > UINT32_MAX || height > UINT32_MAX || stride > UINT32_MAX)
		throw Veltra::Exception("Render channel buffer too large to write (" + StringUtils::toString(width) + " x " +
			StringUtils::toString(height) + " pixels of " + StringUtils::toString(stride) + " floats).");
	if(frontData.size() != numFloats())
		throw Veltra::Exception("Render channel data does not match its width, height and stride.");
	for(const RenderChannel& c : allChannels)
		if(c.name.size() > max_channel_name_length)
			throw Veltra::Exception("Render channel name too long (length=" + StringUtils::toString((uint64_t)c.name.size()) + ")");

	stream.writeUInt32(2);
	stream.writeUInt32((uint32_t)width);
	stream.writeUInt32((uint32_t)height);
	stream.writeUInt32((uint32_t)stride);
	stream.writeUInt32(0); // no region data
	stream.writeUInt32((uint32_t)allChannels.size());
	for(const RenderChannel& c : allChannels)
	{
		stream.writeUInt32((uint32_t)c.type);
		stream.writeStringLengthFirst(c.name);
		stream.writeInt32(c.offset);
		stream.writeInt32(c.numComponents);
	}
	stream.writeData(frontData.data(), frontData.size() * sizeof(float));
}

// Reads a frame made by writeFrameData: five 32-bit numbers, then the floats. There are no channel
// descriptors, so the existing layout stays in place and decides what the floats mean. With no
// layout, any stride is accepted.
void RenderChannels::readFrameData(InStream& stream, uint64_t bytes_available)
{
	RenderChannelsReader reader(stream, bytes_available);
	const uint32_t version = reader.readUInt32();
	if(version != 2)
		throw Veltra::Exception("Unhandled render channels network serialisation version " + StringUtils::toString(version) +
			", expected " + StringUtils::toString((uint32_t)2) + ".");
	const uint32_t w = reader.readUInt32();
	const uint32_t h = reader.readUInt32();
	const uint32_t s = reader.readUInt32();
	const uint32_t region_flag = reader.readUInt32();

	// The layout comes from the receiver's own settings, so a frame must match its stride.
	if(!allChannels.empty() && s != stride)
		throw Veltra::Exception("Render channels network frame has " + StringUtils::toString(s) + " floats per pixel, expected " +
			StringUtils::toString(stride) + ".");
	if(w > max_frame_dimension || h > max_frame_dimension)
		throw Veltra::Exception("Render channels network frame size " + StringUtils::toString(w) + " x " + StringUtils::toString(h) +
			" is too large.");
	const uint64_t num_bytes = floatBytes(w, h, s);
	reader.require(num_bytes, frame_data_past_end);
	// Assigned after the checks above, so a frame they refuse leaves the object's size and data as
	// they were.
	width = w;
	height = h;
	stride = s;
	reader.readFloatArray(frontData, num_bytes, frame_data_past_end);

	// Without region data in this frame, an older frame's region data must not be added again.
	if(region_flag == 1)
		reader.readFloatArray(regionData, num_bytes, frame_data_past_end);
	else
		regionData.resizeNoCopy(0);
}


// The counterpart of readFrameData. Its version number is the same as in write, but the
// descriptors are left out, so the two forms cannot be read by each other's reader.
void RenderChannels::writeFrameData(OutStream& stream) const
{
	if(width > UINT32_MAX || height > UINT32_MAX || stride > UINT32_MAX)
		throw Veltra::Exception("Render channel buffer too large to send (" + StringUtils::toString(width) + " x " +
			StringUtils::toString(height) + " pixels of " + StringUtils::toString(stride) + " floats).");
	// The flag follows from the region buffer's size. When set, a second block as large as the
	// first comes after the main floats, which is why both sizes must equal numFloats.
	const bool with_region = regionData.size() > 0;
	if(frontData.size() != numFloats() || (with_region && regionData.size() != numFloats()))
		throw Veltra::Exception("Render channel data does not match its width, height and stride.");

	stream.writeUInt32(2);
	stream.writeUInt32((uint32_t)width);
	stream.writeUInt32((uint32_t)height);
	stream.writeUInt32((uint32_t)stride);
	stream.writeUInt32(with_region ? 1 : 0);
	stream.writeData(frontData.data(), frontData.size() * sizeof(float));
	if(with_region)
		stream.writeData(regionData.data(), regionData.size() * sizeof(float));
}
