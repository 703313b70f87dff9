/*
 * Reads, writes and merges saved render images. Reading parses a version-dependent header, tests
 * its values, loads the render channels and then, for versions that have one, compares the closing
 * checksum. Writing lays down the same fields in the same order, then hashes the finished file and
 * appends the hash. Merging is built on both: it loads the first input as the running sum, adds
 * the others to it, and writes the result through a temporary path. Errors gain a prefix at each
 * level, so the final message shows the whole chain.
 */
#include "scene_io/VliFile.h"

#include "core/Exception.h"
#include "core/FileInStream.h"
#include "core/FileOutStream.h"
#include "core/FileUtils.h"
#include "core/MemMappedFile.h"
#include "core/StringUtils.h"
#include "graphics/RenderChannels.h"

#include <xxhash.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

const uint32_t oldest_readable_version = 7;
const uint32_t first_version_with_scene_data = 8;
// From this version on the file ends in the XXH64 (seed 1, 8 bytes) of everything before it:
// a damaged file is refused instead of resuming a render from wrong values. Older files, which
// have none, are still read.
const uint32_t first_version_with_checksum = 10;
const uint64_t checksum_size = 8;
const unsigned long long checksum_seed = 1;
// Both limits serve reading and writing alike. Lowering one makes existing files with longer texts
// unreadable.
const uint64_t max_scene_path_length = 100000;
const uint64_t max_scene_data_length = 1000000;

// Takes the 8 bytes as they lie in memory, without conversion, so it must stay the exact
// counterpart of writeDouble.
double readDouble(InStream& stream)
{
	double x;
	stream.readData(&x, sizeof(x));
	return x;
}

void writeDouble(OutStream& stream, double x)
{
	stream.writeData(&x, sizeof(x));
}

// The order of reads is the file layout and must mirror VliFile::write. Magic and version come
// first because the fields that follow depend on the version; info is untouched until both are
// accepted.
void readHeader(InStream& stream, VliFileInfo& info)
{
	const uint32_t magic = stream.readUInt32();
	if(magic != VliFile::MAGIC_NUMBER)
		throw Veltra::Exception("Invalid Image File: magic number invalid");

	const uint32_t version = stream.readUInt32();
	if(version < oldest_readable_version)
		throw Veltra::Exception("Invalid Image File: version " + StringUtils::toString(version) + " is too old, current version is " +
			StringUtils::toString(VliFile::CURRENT_VERSION));
	if(version > VliFile::CURRENT_VERSION)
		throw Veltra::Exception("Invalid Image File: version " + StringUtils::toString(version) + " is newer than the current version " +
			StringUtils::toString(VliFile::CURRENT_VERSION));

	info.version = version;
	info.num_samples = readDouble(stream);
	info.width = stream.readUInt32();
	info.height = stream.readUInt32();
	info.ss_factor = stream.readUInt32();
	info.render_time = readDouble(stream);
	info.seed = stream.readInt32();
	info.scene_path = stream.readStringLengthFirst(max_scene_path_length);
	// info may be reused from an earlier file. Without the clear, a version 7 file would keep the
	// scene data of the one read before it.
	info.scene_data.clear();
	if(version >= first_version_with_scene_data)
		info.scene_data = stream.readStringLengthFirst(max_scene_data_length);
}

// A damaged file is refused rather than used: a wrong sample count scales the whole picture,
// and a NaN spreads through every later merge and resume.
void checkHeaderValues(const VliFileInfo& info, const std::string& path)
{
	const std::string where = " in '" + path + "'";
	// Written as !(x > 0) because every comparison with NaN is false, so NaN is refused too.
	// Infinity passes the comparison and needs the isfinite test.
	if(!(info.num_samples > 0) || !std::isfinite(info.num_samples))
		throw Veltra::Exception("Invalid Image File: the sample count " + StringUtils::doubleToString(info.num_samples) + where +
			" must be a finite number greater than 0.");
	if(!(info.render_time >= 0) || !std::isfinite(info.render_time))
		throw Veltra::Exception("Invalid Image File: the render time " + StringUtils::doubleToString(info.render_time) + where +
			" must be a finite number of seconds, at least 0.");
	if(info.width == 0 || info.height == 0 || info.ss_factor == 0)
		throw Veltra::Exception("Invalid Image File: the image size " + StringUtils::toString(info.width) + " x " + StringUtils::toString(info.height) +
			" with super-sample factor " + StringUtils::toString(info.ss_factor) + where + " has a zero.");
}

const float max_pixel_value = VliFile::MAX_PIXEL_VALUE;

void checkPixelData(const RenderChannels& channels, const std::string& path)
{
	const float* data = channels.frontData.data();
	const size_t n = (size_t)channels.numFloats();
	for(size_t i = 0; i < n; ++i)
	{
		const bool finite = std::isfinite(data[i]);
		// The limit applies to the magnitude, so large negative values are refused too, while
		// exactly 1e30 passes. NaN would slip through the comparison, hence the separate finite
		// test.
		if(!finite || std::fabs(data[i]) > max_pixel_value)
		{
			// Turns the float index into a buffer position, margins and super-samples included.
			// With stride 4 and width 10, float 94 belongs to pixel 23, reported as (3, 2).
			const uint64_t pixel = channels.stride ? i / channels.stride : 0;
			throw Veltra::Exception("Invalid Image File: the pixel data in '" + path + "' holds " + StringUtils::floatToString(data[i]) +
				" at buffer pixel (" + StringUtils::toString(channels.width ? pixel % channels.width : 0) + ", " +
				StringUtils::toString(channels.width ? pixel / channels.width : 0) + ")" +
				(finite ? ", beyond the largest value a render sums up (1e30)." : "."));
		}
	}
}

// Both files hold images of one size with the same channels at the same places.
bool sameShape(const VliFileInfo& a_info, const RenderChannels& a, const VliFileInfo& b_info, const RenderChannels& b)
{
	// The buffer size alone is not enough: a 200 x 200 buffer can be a 200 x 200 image at factor 1
	// or a 100 x 100 image at factor 2. Version, seed and scene are not compared, so files that
	// differ in these still merge.
	return a_info.width == b_info.width && a_info.height == b_info.height && a_info.ss_factor == b_info.ss_factor &&
		a.width == b.width && a.height == b.height && a.stride == b.stride && a.allChannels == b.allChannels;
}

// Removes a partial output; the original error is what the caller reports.
void removeQuietly(const std::string& path)
{
	try
	{
		if(FileUtils::fileExists(path))
			FileUtils::deleteFile(path);
	}
	catch(FileUtils::FileUtilsExcep&)
	{}
}

// Reads one input of a merge; the message names the file.
void readMergeInput(const std::string& path, RenderChannels& channels, VliFileInfo& info)
{
	try
	{
		VliFile::read(path, channels, info);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("'" + path + "': " + e.what());
	}
}

} // namespace

// VliFile::read does not make this check, so code that relies on the margin has to call this after
// reading.
uint64_t vliBufferMargin(const RenderChannels& channels, const VliFileInfo& info)
{
	const uint64_t ss = info.ss_factor;
	// The order of the tests matters: ss > 0 guards the divisions, and the >= tests keep the
	// unsigned subtractions from wrapping. Example: a 208 x 108 buffer at factor 2 is 104 x 54
	// image pixels; for a 100 x 50 image both sides exceed by 4, giving a margin of 2.
	const bool fits = ss > 0 && channels.width % ss == 0 && channels.height % ss == 0 &&
		channels.width / ss >= info.width && channels.height / ss >= info.height &&
		(channels.width / ss - info.width) % 2 == 0 &&
		channels.width / ss - info.width == channels.height / ss - info.height;
	if(!fits)
		throw Veltra::Exception("The image buffer (" + StringUtils::toString(channels.width) + " x " + StringUtils::toString(channels.height) +
			") does not match the header's size " + StringUtils::toString((uint64_t)info.width) + " x " +
			StringUtils::toString((uint64_t)info.height) + " at super-sample factor " + StringUtils::toString((uint64_t)ss) + ".");
	return (channels.width / ss - info.width) / 2;
}

// Neither pixel data nor checksum is looked at, so a file accepted here can still be refused by
// read.
void VliFile::readInfo(const std::string& path, VliFileInfo& info)
{
	FileInStream stream(path);
	readHeader(stream, info);
	checkHeaderValues(info, path);
}

// info and channels are filled before all checks are done, so after an exception they may hold
// values of the refused file and must not be used.
void VliFile::read(const std::string& path, RenderChannels& channels, VliFileInfo& info)
{
	try
	{
		FileInStream stream(path);
		readHeader(stream, info);
		checkHeaderValues(info, path);
		uint64_t body_end = stream.fileSize();
		const bool has_checksum = info.version >= first_version_with_checksum;
		if(has_checksum)
		{
			if(stream.fileSize() < stream.getReadIndex() + checksum_size)
				throw Veltra::Exception("Read past end of file.");
			// The channels get only the bytes between header and checksum. In a 1000-byte file
			// whose header ends at 60, body_end is 992 and the channels get 932. The size test
			// above keeps that difference from wrapping below zero.
			body_end = stream.fileSize() - checksum_size;
		}
		channels.read(stream, body_end - stream.getReadIndex());
		// The values' own checks first: they say more about what is wrong.
		checkPixelData(channels, path);
		if(has_checksum)
		{
			uint64_t stored;
			// Copied with memcpy because body_end need not be a multiple of 8, so the stored value
			// may be unaligned.
			std::memcpy(&stored, (const char*)stream.file.fileData() + body_end, checksum_size);
			if(XXH64(stream.file.fileData(), (size_t)body_end, checksum_seed) != stored)
				throw Veltra::Exception("Invalid Image File: the checksum of '" + path + "' does not match its contents: the file is damaged.");
		}
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while reading VLI from file: " + e.what());
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Error while reading VLI from file: memory allocation failure.");
	}
}

void VliFile::write(const RenderChannels& channels, double num_samples, uint32_t width, uint32_t height, uint32_t ss_factor,
	const std::string& path, double render_time, int32_t seed, const std::string& scene_path, const std::string& metadata)
{
	// Stays false until the output is open, so a refused text or a failed open does not delete a
	// file already at path.
	bool opened = false;
	try
	{
		// Longer texts would give a file that the reader refuses.
		if(scene_path.size() > max_scene_path_length)
			throw Veltra::Exception("Scene path too long (length=" + StringUtils::toString((uint64_t)scene_path.size()) + ")");
		if(metadata.size() > max_scene_data_length)
			throw Veltra::Exception("Scene data too long (length=" + StringUtils::toString((uint64_t)metadata.size()) + ")");

		FileOutStream file(path);
		opened = true;
		file.writeUInt32(MAGIC_NUMBER);
		file.writeUInt32(CURRENT_VERSION);
		writeDouble(file, num_samples);
		file.writeUInt32(width);
		file.writeUInt32(height);
		file.writeUInt32(ss_factor);
		writeDouble(file, render_time);
		file.writeInt32(seed);
		file.writeStringLengthFirst(scene_path);
		file.writeStringLengthFirst(metadata);
		channels.write(file);
		// Closed before hashing, since the checksum is taken from the file itself and must cover
		// all the bytes written.
		file.close();

		// The checksum of what was written, read back as it lies on disk.
		uint64_t checksum;
		{
			MemMappedFile written(path);
			checksum = XXH64(written.fileData(), (size_t)written.fileSize(), checksum_seed);
		}
		// Append mode keeps the contents just hashed; the inner scope above has already ended the
		// mapping of the file.
		FILE* f = std::fopen(FileUtils::toOSPath(path).c_str(), "ab");
		if(!f)
			throw Veltra::Exception("Failed to open file '" + path + "' for writing.");
		const bool written = std::fwrite(&checksum, 1, checksum_size, f) == checksum_size;
		// fclose comes first in the condition so that it runs even after a short write. It can
		// also report an error that fwrite, being buffered, did not see.
		if(std::fclose(f) != 0 || !written)
			throw Veltra::Exception("Write to '" + path + "' failed.");
	}
	catch(Veltra::Exception& e)
	{
		if(opened)
			removeQuietly(path);
		throw Veltra::Exception("Error while writing VLI to file: " + e.what());
	}
}

void mergeVliFiles(const std::vector<std::string>& paths, const std::string& out_path)
{
	try
	{
		if(paths.empty())
			throw Veltra::Exception("No .vli files to merge.");

		RenderChannels sum;
		VliFileInfo sum_info;
		// The first input is itself the start of the sum. With a single path the loop does not run
		// and the file is simply rewritten in the current version.
		readMergeInput(paths[0], sum, sum_info);

		RenderChannels channels;
		VliFileInfo info;
		for(size_t i = 1; i < paths.size(); ++i)
		{
			readMergeInput(paths[i], channels, info);
			if(!sameShape(sum_info, sum, info, channels))
				throw Veltra::Exception("Cannot merge '" + paths[i] + "' with '" + paths[0] + "': image size or render channels differ.");
			// Image and sample count must grow together, as the pixels are sums over samples:
			// inputs of 100 and 300 samples give a summed image with a count of 400.
			sum.addFrom(channels);
			sum_info.num_samples += info.num_samples;
			sum_info.render_time += info.render_time;
		}

		// Under a name of its own (another merge or render may be writing out_path meanwhile),
		// moved into place when complete.
		FileUtils::writeOutputFile(out_path, [&](const std::string& temp_path) {
			// The version in sum_info is not passed on, because write stamps the current one. A
			// version 7 first input therefore gives a version 10 file with empty scene data.
			VliFile::write(sum, sum_info.num_samples, sum_info.width, sum_info.height, sum_info.ss_factor, temp_path, sum_info.render_time,
				sum_info.seed, sum_info.scene_path, sum_info.scene_data);
		});
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while merging VLI files: " + e.what());
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Error while merging VLI files: memory allocation failure.");
	}
}
