/*
 * Reads and writes sky tables in a compressed, versioned format and in a raw one. Reading a
 * compressed file goes from the header to the scrambled words, turns these back into a byte string
 * and expands it with zlib or Zstandard, as the version says, before the sun and ground values are
 * read. Writing runs the same steps the other way, for the current version only. Both directions
 * use small stream wrappers that work strictly front to back, so the order of the calls is the
 * file layout. Numbers are stored as they lie in memory and so carry the machine's byte order.
 */
#include "render/camera/SkyDataFile.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileInStream.h"
#include "core/FileOutStream.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <memory>

namespace
{

const uint32_t MAGIC_NUMBER = 0x11AA0077;
const uint32_t CURRENT_VERSION = 3;
// Counted in 4-byte words, unlike the next limit, which is in bytes: up to 400 MB of scrambled
// payload, but at most 100 MB, or 25 million floats, once expanded.
const uint32_t MAX_NUM_DWORDS = 100000000;
const uint64_t MAX_DECOMPRESSED_SIZE = 100000000; // bytes
// The highest regular Zstandard level: slow to write, while the reading speed depends little on
// it.
const int COMPRESSION_LEVEL = 22;


// Reads a whole file front to back. Every read is checked against the bytes left, so a file
// that ends early fails with its name instead of leaving values unset, and counts read from
// the file can be checked against its size before anything is allocated for them.
class SkyFileReader
{
public:
	explicit SkyFileReader(const std::string& path_) : path(path_)
	{
		try
		{
			stream.reset(new FileInStream(path));
		}
		catch(Veltra::Exception&)
		{
			throw Veltra::Exception("Failed to read file '" + path + "'");
		}
	}

	// The subtraction is unsigned and relies on the read index not passing the end; read() sees to
	// that by checking before it advances.
	uint64_t bytesLeft() const { return stream->fileSize() - stream->getReadIndex(); }

	// Throws unless num_items items of item_size bytes are left.
	void requireItems(uint64_t num_items, uint64_t item_size) const
	{
		// Dividing avoids the overflow that num_items * item_size could have. With 10 bytes left
		// and 4-byte items, 10 / 4 is 2, so 2 items pass and 3 throw.
		if(num_items > bytesLeft() / item_size)
			throw Veltra::Exception("Failed to read file '" + path + "': the file ends early.");
	}

	void read(void* dest, uint64_t num_bytes)
	{
		requireItems(num_bytes, 1);
		stream->readData(dest, num_bytes);
	}

	uint32_t readUInt32()
	{
		uint32_t x;
		read(&x, 4);
		return x;
	}

	double readDouble()
	{
		double x;
		read(&x, 8);
		return x;
	}

	// count 4-byte values (floats or words) into v, after checking that the file holds them.
	template <class Vector>
	void readArray(uint64_t count, Vector& v)
	{
		// Once this passes, 4 * count is at most the number of bytes left, so the product below
		// cannot overflow.
		requireItems(count, 4);
		v.resize((size_t)count);
		read(v.data(), 4 * count);
	}

	std::string path;
	// Held by pointer so that it can be opened inside the constructor's try block, where a failure
	// gets the message with the path.
	std::unique_ptr<FileInStream> stream;
};


// Writes a file front to back; any failure names the file.
class SkyFileWriter
{
public:
	// failure() reads path, which the initialiser list has set before the body can throw.
	explicit SkyFileWriter(const std::string& path_) : path(path_)
	{
		try
		{
			stream.reset(new FileOutStream(path));
		}
		catch(Veltra::Exception&)
		{
			throw failure();
		}
	}

	void write(const void* data, uint64_t num_bytes)
	{
		try
		{
			stream->writeData(data, num_bytes);
		}
		catch(Veltra::Exception&)
		{
			throw failure();
		}
	}

	void writeUInt32(uint32_t x) { write(&x, 4); }
	void writeDouble(double x) { write(&x, 8); }
	// Elements must be 4 bytes wide, since the byte count is 4 * size() whatever the type.
	template <class Vector>
	void writeArray(const Vector& v) { write(v.data(), 4 * (uint64_t)v.size()); }

	// Flushes: a write the operating system refuses shows here.
	void close()
	{
		try
		{
			stream->close();
		}
		catch(Veltra::Exception&)
		{
			throw failure();
		}
	}

	Veltra::Exception failure() const { return Veltra::Exception("Failed to write to file '" + path + "'"); }

	std::string path;
	std::unique_ptr<FileOutStream> stream;
};


// Accepts sizes that fill whole floats: 48 bytes make 12 floats, while 0, 6 and anything above the
// limit are refused.
bool validDecompressedSize(uint64_t size) { return size > 0 && size % 4 == 0 && size <= MAX_DECOMPRESSED_SIZE; }


// Versions 1 and 2: a 4-byte decompressed size, then a zlib stream.
void decompressZlib(const std::string& compressed, AlignedVector<float, 64>& data_out)
{
	// Stays 0 when the payload is too short for its prefix, and 0 is refused below. That also
	// keeps compressed.size() - 4 from wrapping.
	uint32_t size = 0;
	if(compressed.size() >= 4)
		std::memcpy(&size, compressed.data(), 4);
	if(!validDecompressedSize(size))
		throw Veltra::Exception("decompressed_sz_bytes is invalid.");

	data_out.resize(size / 4);
	// Goes in as the room in data_out and comes back as the number of bytes written.
	uLongf data_out_size = size;
	const int result = uncompress((Bytef*)data_out.data(), &data_out_size, (const Bytef*)compressed.data() + 4, (uLong)(compressed.size() - 4));
	if(result != Z_OK)
		throw Veltra::Exception("Decompression failed.");
	// A stream longer than its prefix says has already failed for want of room; a shorter one ends
	// with Z_OK and is caught only here.
	if(data_out_size != size)
		throw Veltra::Exception("Decompression failed: decompressed_size != data_out_size");
}


// Version 3: one Zstandard frame that records its content size.
void decompressZstd(const std::string& compressed, AlignedVector<float, 64>& data_out)
{
	const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
	// Both special values lie at the top of the 64-bit range and would fail the size check as
	// well. Testing them first gives the more exact message.
	if(size == ZSTD_CONTENTSIZE_UNKNOWN)
		throw Veltra::Exception("Decompressed size unknown.");
	if(size == ZSTD_CONTENTSIZE_ERROR)
		throw Veltra::Exception("Error getting decompressed size.");
	if(!validDecompressedSize(size))
		throw Veltra::Exception("decompressed_sz_bytes is invalid.");

	data_out.resize((size_t)(size / 4));
	const size_t result = ZSTD_decompress(data_out.data(), (size_t)size, compressed.data(), compressed.size());
	if(ZSTD_isError(result))
		throw Veltra::Exception("Decompression of index buffer failed: " + StringUtils::toString((uint64_t)result));
	// The result cannot exceed size, which was the capacity passed in, so only a shortfall is left
	// to test.
	if(result < size)
		throw Veltra::Exception("Decompression of index buffer failed: not enough bytes in result");
}

} // namespace


SkyDataFile readSkyData(const std::string& path)
{
	SkyFileReader reader(path);
	SkyDataFile record;

	if(reader.readUInt32() != MAGIC_NUMBER)
		throw Veltra::Exception("Invalid magic number.");
	const uint32_t version = reader.readUInt32();
	if(version > CURRENT_VERSION)
		throw Veltra::Exception("Invalid version " + StringUtils::toString(version));

	record.xres = reader.readUInt32();
	record.yres = reader.readUInt32();
	record.num_wavelengths = reader.readUInt32();
	// Older files carry no range, and the record keeps the constructor's 390 and 700.
	if(version >= 3)
	{
		record.start_wavelength = reader.readDouble();
		record.end_wavelength = reader.readDouble();
	}

	const uint32_t num_dwords = reader.readUInt32();
	if(num_dwords < 1 || num_dwords > MAX_NUM_DWORDS)
		throw Veltra::Exception("num_dwords invalid");
	std::vector<uint32_t> words;
	reader.readArray(num_dwords, words); // checked against the file size before the allocation

	std::string compressed;
	try
	{
		StringUtils::decodeScrambledString(words.data(), num_dwords, compressed);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Failed to read file '" + path + "': " + e.what());
	}
	// Assigning an empty vector releases the memory, which clear() would not, so the words are not
	// held while the data is expanded.
	words = std::vector<uint32_t>();

	if(version < 3)
		decompressZlib(compressed, record.data);
	else
		decompressZstd(compressed, record.data);

	// The sun and ground values follow uncompressed. Their count comes from the header, and
	// readArray checks it against the bytes left.
	reader.readArray(record.num_wavelengths, record.sun);
	if(version >= 2)
		reader.readArray(record.num_wavelengths, record.ground);
	return record;
}


void writeSkyData(const SkyDataFile& record, const std::string& path)
{
	SkyFileWriter writer(path);
	writer.writeUInt32(MAGIC_NUMBER);
	writer.writeUInt32(CURRENT_VERSION);
	writer.writeUInt32(record.xres);
	writer.writeUInt32(record.yres);
	writer.writeUInt32(record.num_wavelengths);
	writer.writeDouble(record.start_wavelength);
	writer.writeDouble(record.end_wavelength);

	const size_t n = 4 * record.data.size();
	std::vector<char> compressed(ZSTD_compressBound(n));
	Timer timer;
	// The buffer has the worst-case size, so it cannot run out. The one-shot call also records the
	// content size in the frame, without which decompressZstd refuses it.
	const size_t compressed_size = ZSTD_compress(compressed.data(), compressed.size(), record.data.data(), n, COMPRESSION_LEVEL);
	conPrint("Compression took " + timer.elapsedString() + ". Compressed from " + StringUtils::toString((uint64_t)n) + " B to " +
		StringUtils::toString((uint64_t)compressed_size) + " B, using compression level " + StringUtils::toString((int32_t)COMPRESSION_LEVEL) + ".");
	if(ZSTD_isError(compressed_size))
		throw Veltra::Exception("Compression failed: " + StringUtils::toString((uint64_t)compressed_size));

	std::vector<uint32_t> words;
	StringUtils::encodeScrambledString(compressed.data(), (uint32_t)compressed_size, words);
	writer.writeUInt32((uint32_t)words.size());
	writer.write(words.data(), 4 * (uint64_t)words.size());
	// No length is written for either vector. The reader takes num_wavelengths for both, so both
	// must have that size.
	writer.writeArray(record.sun);
	writer.writeArray(record.ground);
	writer.close();
}


SkyDataFile readRawSkyData(const std::string& path)
{
	SkyFileReader reader(path);
	SkyDataFile record;
	record.xres = reader.readUInt32();
	record.yres = reader.readUInt32();
	record.num_wavelengths = reader.readUInt32();

	// The product of three 32-bit counts may not fit in 64 bits.
	const unsigned __int128 count = (unsigned __int128)record.xres * record.yres * record.num_wavelengths;
	// A count beyond 64 bits becomes UINT64_MAX, which no file can hold, and fails here. Only
	// after this check is the narrowing cast on the next line exact.
	reader.requireItems(count > (unsigned __int128)UINT64_MAX ? UINT64_MAX : (uint64_t)count, 4);
	reader.readArray((uint64_t)count, record.data);
	reader.readArray(record.num_wavelengths, record.sun);
	return record;
}


void writeRawSkyData(const SkyDataFile& record, const std::string& path)
{
	SkyFileWriter writer(path);
	writer.writeUInt32(record.xres);
	writer.writeUInt32(record.yres);
	writer.writeUInt32(record.num_wavelengths);
	// The reader derives this length as xres * yres * num_wavelengths, so data must hold just that
	// many values or the sun is read from the wrong place.
	writer.writeArray(record.data);
	writer.writeArray(record.sun);
	writer.close();
}
