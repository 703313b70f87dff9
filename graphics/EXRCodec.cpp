/*
 * Moves pixels between OpenEXR files and interleaved maps or float arrays. A read opens the file
 * with a thread count sized from its header, chooses channels by name, allocates a map of the data
 * window's size and lets the library decode straight into it through one slice per channel. A
 * write builds the header and the slices first, then hands both to the library. Errors from the
 * library are std::exceptions and get a prefix as they become ImFormatExcep; an ImFormatExcep
 * raised here keeps its bare message. The library's thread count is process-wide state, set again
 * by each pixel read or write.
 */
#include "graphics/EXRCodec.h"

#include "core/AlignedAlloc.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/TaskManager.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace
{

bool beginsWith(const std::string& s, const std::string& prefix)
{
	// A string shorter than the prefix compares unequal, so no length check is needed first.
	return s.compare(0, prefix.size(), prefix) == 0;
}

void checkSpectralName(const std::string& name, const std::string& prefix)
{
	if(!beginsWith(name, prefix))
		throw ImFormatExcep("Found a channel name that did not start with 'wavelength' while loading a spectral EXR.");
}

// Chooses the channels to load and their order in the map. The list must not be empty, since the
// last branch takes its first entry. The library iterates channels and layers in name order, so
// "first" means first by name, not first written.
std::vector<std::string> selectChannels(const Imf::ChannelList& channels)
{
	std::vector<std::string> names;
	std::set<std::string> layers;
	channels.layers(layers);
	// Once one name has a layer prefix, channels without a prefix are passed over: with "depth.Z",
	// "depth.A" and "R" in a file, the result is just "depth.A".
	if(!layers.empty())
	{
		for(const std::string& layer : layers)
		{
			Imf::ChannelList::ConstIterator begin, end;
			channels.channelsInLayer(layer, begin, end);
			if(layer == "spectral")
			{
				for(Imf::ChannelList::ConstIterator it = begin; it != end; ++it)
				{
					checkSpectralName(it.name(), "spectral.wavelength");
					names.push_back(it.name());
				}
			}
			else if(channels.findChannel(layer + ".R"))
			{
				// Explicit lookups give R, G, B, A order; plain iteration would give A, B, G, R.
				for(const char* c : { ".R", ".G", ".B", ".A" })
					if(channels.findChannel(layer + c))
						names.push_back(layer + c);
			}
			else
			{
				if(begin == end)
					throw ImFormatExcep("layer had no channels.");
				names.push_back(begin.name());
			}
		}
	}
	else
	{
		if(channels.findChannel("R"))
		{
			for(const char* c : { "R", "G", "B", "A" })
				if(channels.findChannel(c))
					names.push_back(c);
		}
		else if(beginsWith(channels.begin().name(), "wavelength"))
		{
			// Reached when the first name is a wavelength. A stray name that sorts later, such as
			// "zdepth", throws here, while one that sorts earlier, such as "depth", is itself the
			// first channel and gets selected alone by the branch below.
			for(Imf::ChannelList::ConstIterator it = channels.begin(); it != channels.end(); ++it)
			{
				checkSpectralName(it.name(), "wavelength");
				names.push_back(it.name());
			}
		}
		else
			names.push_back(channels.begin().name());
	}
	return names;
}

// Scan lines per compressed block, as the format defines them for each compression.
int linesPerBlock(Imf::Compression compression)
{
	switch(compression)
	{
	case Imf::NO_COMPRESSION:
	case Imf::RLE_COMPRESSION:
	case Imf::ZIPS_COMPRESSION: return 1;
	case Imf::ZIP_COMPRESSION:
	case Imf::PXR24_COMPRESSION: return 16;
	case Imf::PIZ_COMPRESSION:
	case Imf::B44_COMPRESSION:
	case Imf::B44A_COMPRESSION:
	case Imf::DWAA_COMPRESSION: return 32;
	case Imf::DWAB_COMPRESSION: return 256;
	// Zero means the block size is unknown, and workerCount then keeps the full thread count.
	default: return 0;
	}
}

// The worker-thread count to open a file with. The library gives a scan-line file two line
// buffers per worker, each sized for one block of the whole data window's width, and a file has
// no more blocks to decode at once than it has blocks: workers past that count only reserve
// memory (a header claiming a very wide image of two rows reserved gigabytes per processor).
// Reads the header from the stream's start and leaves the stream there; a file this cannot read
// keeps the full count, and opening it reports the library's own error.
int workerCount(Imf::IStream& stream, int num_threads)
{
	int workers = num_threads;
	try
	{
		// The file starts with a four-byte magic number and a four-byte version field. Reading
		// both here leaves the stream where readFrom expects it, at the first header attribute.
		char start[8];
		stream.read(start, 8);
		int version;
		std::memcpy(&version, start + 4, 4);
		if(Imf::isImfMagic(start) && !Imf::isTiled(version) && !Imf::isMultiPart(version) && !Imf::isNonImage(version))
		{
			Imf::Header header;
			header.readFrom(stream, version);
			const Imath::Box2i dw = header.dataWindow();
			const int lines = linesPerBlock(header.compression());
			// Widened before subtracting, because the window's corners may lie far apart on both
			// sides of zero and their distance can exceed an int.
			const int64_t rows = (int64_t)dw.max.y - (int64_t)dw.min.y + 1;
			// Rounds up to whole blocks: 50 rows of ZIP give (50 + 15) / 16 = 4 workers at most,
			// and 2 rows of PIZ give (2 + 31) / 32 = 1.
			if(lines > 0 && rows > 0)
				workers = (int)std::min<int64_t>(num_threads, (rows + lines - 1) / lines);
		}
	}
	catch(std::exception&)
	{
	}
	try
	{
		// The flags have to be cleared before seeking, as a short file may have left the stream in
		// a failed state that blocks the seek.
		stream.clear();
		stream.seekg(0);
	}
	catch(std::exception&)
	{
		// A stream that cannot seek back (a file that did not open): opening reports it with
		// the path.
	}
	return std::max(1, workers);
}

template <class MapType>
Reference<MapType> createMap(size_t width, size_t height, size_t N)
{
	// Checked before the map is constructed, so an oversized image is refused before its memory is
	// requested.
	ImageMemoryLimit::check(width, height);
	try
	{
		Reference<MapType> map = new MapType(width, height, N);
		map->setGamma(1.0f);
		return map;
	}
	catch(Veltra::Exception& e)
	{
		// The callers' handlers catch std::exception only, so a Veltra::Exception from the map is
		// converted here.
		throw ImFormatExcep("Error reading EXR file: " + e.what());
	}
}

// Decodes the named channels into the map, names[j] going to value j of each pixel. The type must
// describe MapType's value type, because the strides come from sizeof(T) while the library writes
// values of that type. The map must have the window's size and names.size() channels.
template <class MapType>
void readInto(Imf::InputFile& file, MapType& map, const std::vector<std::string>& names, Imf::PixelType type,
	const Imath::Box2i& dw)
{
	typedef typename MapType::Value T;
	const size_t N = names.size();
	const size_t width = map.width;
	Imf::FrameBuffer fb;
	// Place the base so that data-window pixel (min.x, min.y) lands on map pixel (0, 0).
	const ptrdiff_t origin_offset = ((ptrdiff_t)dw.min.x + (ptrdiff_t)dw.min.y * (ptrdiff_t)width) * (ptrdiff_t)N * (ptrdiff_t)sizeof(T);
	for(size_t j = 0; j < N; ++j)
	{
		// The library finds a pixel at base + x * xStride + y * yStride using file coordinates.
		// For a window starting at (10, 20), width 100 and 3 float channels, the offset is (10 +
		// 20 * 100) * 3 * 4 = 24120 bytes, which cancels 10 * 12 + 20 * 1200. The arithmetic is
		// signed because a window may start at negative coordinates.
		char* base = (char*)(map.getData() + j) - origin_offset;
		fb.insert(names[j], Imf::Slice(type, base, sizeof(T) * N, sizeof(T) * N * width, 1, 1, 0.0));
	}
	file.setFrameBuffer(fb);
	// Both row bounds are inclusive.
	file.readPixels(dw.min.y, dw.max.y);
}

} // namespace

namespace EXRCodec
{

int setLibraryThreadCount()
{
	const int n = std::max(1, (int)Veltra::TaskManager::getNumUsableProcessors());
	Imf::setGlobalThreadCount(n);
	return n;
}

int libraryCompression(CompressionMethod method)
{
	// The two enumerations are numbered differently (ZIP is 2 here and 3 in the library), so a
	// plain cast would pick another method.
	switch(method)
	{
	case CompressionMethod_None: return Imf::NO_COMPRESSION;
	case CompressionMethod_RLE: return Imf::RLE_COMPRESSION;
	case CompressionMethod_ZIP: return Imf::ZIP_COMPRESSION;
	case CompressionMethod_PIZ: return Imf::PIZ_COMPRESSION;
	case CompressionMethod_PXR24: return Imf::PXR24_COMPRESSION;
	case CompressionMethod_B44A: return Imf::B44A_COMPRESSION;
	case CompressionMethod_DWAB: return Imf::DWAB_COMPRESSION;
	}
	throw ImFormatExcep("invalid compression method");
}

static Reference<Map2D> readImpl(const std::string& path, bool as_float);

Reference<Map2D> read(const std::string& path)
{
	return runCodec(path, [&] { return readImpl(path, false); });
}

Reference<ImageMapFloat> readAsFloat(const std::string& path)
{
	// The downcast relies on as_float being true: readImpl then returns an ImageMapFloat whatever
	// type the file stores.
	return runCodec(path, [&] { return Reference<ImageMapFloat>(static_cast<ImageMapFloat*>(readImpl(path, true).getPointer())); });
}

static Reference<Map2D> readImpl(const std::string& path, bool as_float)
{
	try
	{
		const int num_threads = setLibraryThreadCount();
		std::ifstream is(FileUtils::toOSPath(path), std::ios::in | std::ios::binary);
		Imf::StdIFStream stream(is, path.c_str());
		// The stream must be back at its start when InputFile takes it, which workerCount sees to.
		// InputFile only borrows the stream, so both stream objects are declared before it and
		// outlive it.
		Imf::InputFile file(stream, workerCount(stream, num_threads));

		const Imf::ChannelList& channels = file.header().channels();
		if(channels.begin() == channels.end())
			throw ImFormatExcep("EXR file had no channels.");

		const std::vector<std::string> names = selectChannels(channels);
		// The first selected channel decides the map's type for all of them. With R half and G and
		// B float, the map is half and the library converts G and B down.
		const Imf::PixelType type = channels.findChannel(names[0])->type;
		if(type != Imf::FLOAT && type != Imf::HALF)
			throw ImFormatExcep("EXR pixel type must be HALF or FLOAT.");

		const Imath::Box2i dw = file.header().dataWindow();
		// Window bounds are inclusive: x from 10 to 109 gives a width of 100.
		const size_t width = (size_t)((int64_t)dw.max.x - dw.min.x + 1);
		const size_t height = (size_t)((int64_t)dw.max.y - dw.min.y + 1);
		if(type == Imf::FLOAT || as_float)
		{
			Reference<ImageMapFloat> map = createMap<ImageMapFloat>(width, height, names.size());
			map->channel_names = names;
			// The library converts half channels into float slices.
			readInto(file, *map, names, Imf::FLOAT, dw);
			return map;
		}
		Reference<ImageMapHalf> map = createMap<ImageMapHalf>(width, height, names.size());
		// The half map gets no channel names; only float maps carry them.
		readInto(file, *map, names, type, dw);
		return map;
	}
	catch(std::exception& e)
	{
		throw ImFormatExcep(std::string("Error reading EXR file: ") + e.what());
	}
}

Reference<ImageMapFloat> readChannel(const std::string& path, const std::string& name)
{
	return runCodec(path, [&]() -> Reference<ImageMapFloat> {
		try
		{
			const int num_threads = setLibraryThreadCount();
			std::ifstream is(FileUtils::toOSPath(path), std::ios::in | std::ios::binary);
			Imf::StdIFStream stream(is, path.c_str());
			Imf::InputFile file(stream, workerCount(stream, num_threads));
			// The lookup takes the full name, layer prefix included, as in "Layer 0.R".
			const Imf::Channel* channel = file.header().channels().findChannel(name);
			if(!channel)
				return Reference<ImageMapFloat>();
			const Imath::Box2i dw = file.header().dataWindow();
			const size_t width = (size_t)((int64_t)dw.max.x - dw.min.x + 1);
			const size_t height = (size_t)((int64_t)dw.max.y - dw.min.y + 1);
			Reference<ImageMapFloat> map = createMap<ImageMapFloat>(width, height, 1);
			map->channel_names = { name };
			// The library converts a half channel into the float slice.
			readInto(file, *map, map->channel_names, Imf::FLOAT, dw);
			return map;
		}
		catch(std::exception& e)
		{
			throw ImFormatExcep(std::string("Error reading EXR file: ") + e.what());
		}
	});
}

std::string readTextAttribute(const std::string& path, const std::string& name)
{
	return runCodec(path, [&]() -> std::string {
		try
		{
			std::ifstream is(FileUtils::toOSPath(path), std::ios::in | std::ios::binary);
			Imf::StdIFStream stream(is, path.c_str());
			// Only the header is used, so one thread is enough.
			Imf::InputFile file(stream, 1);
			// The typed lookup also gives null when the attribute exists with a type other than
			// string, so that case reads as empty too.
			const Imf::StringAttribute* attribute = file.header().findTypedAttribute<Imf::StringAttribute>(name);
			return attribute ? attribute->value() : std::string();
		}
		catch(std::exception& e)
		{
			throw ImFormatExcep(std::string("Error reading EXR file: ") + e.what());
		}
	});
}

static void writeImpl(const float* pixels, uint64_t width, uint64_t height, uint64_t num_channels, bool save_alpha,
	const std::string& path, const std::string& layer_name, const SaveOptions& options);


void write(const float* pixels, uint64_t width, uint64_t height, uint64_t num_channels, bool save_alpha,
	const std::string& path, const std::string& layer_name, const SaveOptions& options)
{
	runCodec(path, [&] { writeImpl(pixels, width, height, num_channels, save_alpha, path, layer_name, options); });
}

static void writeImpl(const float* pixels, uint64_t width, uint64_t height, uint64_t num_channels, bool save_alpha,
	const std::string& path, const std::string& layer_name, const SaveOptions& options)
{
	// Tested before the output is opened, so this failure leaves no file behind. The later checks
	// run after the open, which has already created or emptied the file.
	if(num_channels == 0)
		throw ImFormatExcep("Invalid num channels for EXR saving.");
	try
	{
		const int num_threads = setLibraryThreadCount();
		std::ofstream os(FileUtils::toOSPath(path), std::ios::out | std::ios::binary | std::ios::trunc);
		Imf::StdOFStream stream(os, path.c_str());

		const Imf::Compression compression = (Imf::Compression)libraryCompression(options.compression_method);

		Imf::Header header((int)width, (int)height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, compression);
		for(const auto& a : options.text_attributes)
			header.insert(a.first, Imf::StringAttribute(a.second));

		std::vector<std::string> names;
		if(!options.channel_names.empty())
		{
			if(options.channel_names.size() != num_channels)
				throw ImFormatExcep("options.channel_names had wrong size.");
			names = options.channel_names;
		}
		else if(num_channels == 1)
			names = { "Y" };
		else if(num_channels == 3 || num_channels == 4)
		{
			// A fourth value is written only as asked; the flag means nothing for 3 values.
			names = { "R", "G", "B" };
			if(num_channels == 4 && save_alpha)
				names.push_back("A");
		}
		else
			throw ImFormatExcep("Invalid num channels for EXR saving.");

		const Imf::PixelType type = (options.bit_depth == BitDepth_32) ? Imf::FLOAT : Imf::HALF;
		// The type declared here must equal the type of the slices below; the library refuses a
		// frame buffer that differs from the header.
		for(const std::string& name : names)
			header.channels().insert(name, Imf::Channel(type, 1, 1, false));

		const size_t num_values = (size_t)(width * height * num_channels);
		Imf::FrameBuffer fb;
		// Declared outside the branch because the slices point into this buffer until writePixels
		// has finished.
		std::unique_ptr<half, void (*)(void*)> half_buffer(nullptr, alignedFree);
		if(type == Imf::FLOAT)
		{
			// Strides step over num_channels values even when fewer names are written. With 4
			// channels and no alpha, the slice for B reads floats 2, 6, 10 and so on, and the
			// fourth value is never touched.
			for(size_t i = 0; i < names.size(); ++i)
				fb.insert(names[i], Imf::Slice(Imf::FLOAT, (char*)(pixels + i), sizeof(float) * num_channels,
					sizeof(float) * num_channels * width, 1, 1, 0.0));
		}
		else
		{
			if(num_values > 0)
			{
				half_buffer.reset(static_cast<half*>(alignedMalloc(num_values * sizeof(half), 64)));
				// Values beyond the half range, such as 70000, become infinity.
				for(size_t i = 0; i < num_values; ++i)
					half_buffer.get()[i] = half(pixels[i]);
			}
			for(size_t i = 0; i < names.size(); ++i)
				fb.insert(names[i], Imf::Slice(Imf::HALF, (char*)(half_buffer.get() + i), sizeof(half) * num_channels,
					sizeof(half) * num_channels * width, 1, 1, 0.0));
		}

		// The constructor writes the header, so channels and attributes must be complete by now.
		Imf::OutputFile file(stream, header, num_threads);
		file.setFrameBuffer(fb);
		file.writePixels((int)height);
	}
	catch(std::exception& e) // the library's own errors
	{
		throw ImFormatExcep(std::string("Error writing EXR file: ") + e.what());
	}
}

} // namespace EXRCodec
