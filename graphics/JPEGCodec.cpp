/*
 * Decodes JPEG files into 8-bit maps and encodes such maps again; libjpeg does the coding and
 * Little CMS turns four-component data into RGB. A read creates the decompressor, parses the
 * header, checks the claimed size, starts decoding, allocates the map, fills it and finishes, and
 * each step needs the state the previous one left in cinfo. The coding calls sit in the Protected
 * functions, which return false after a fatal error; their caller then throws with the text kept
 * in err.message. The public read and write hand this work to runCodec together with the path.
 */
#include "graphics/JPEGCodec.h"

#include "core/Exception.h"
#include "core/FileHandle.h"
#include "core/MemMappedFile.h"
#include "core/StringUtils.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageMemoryLimit.h"
#include "graphics/ImageCodecs.h"
#include "graphics/ImageMap.h"

#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <lcms2.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

// libjpeg's fatal errors longjmp back to the protected function that made the call; the C++
// code around it cleans up and throws. No C++ exception crosses libjpeg's frames, and the
// protected functions hold no objects with destructors.

namespace
{

struct JPEGErrorManager
{
	jpeg_error_mgr pub; // first, so that a j_common_ptr's err can be cast back
	// Valid only while the function that called setjmp is still running, so each protected
	// function sets it again before its first libjpeg call.
	jmp_buf jump;
	// Filled before the jump, so the text can still be read after the protected function has
	// returned false.
	char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return to it. The jump makes setjmp return 1 in the
// protected function, which then takes its failure branch.
void jpegErrorExit(j_common_ptr cinfo)
{
	JPEGErrorManager* err = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
	(*cinfo->err->format_message)(cinfo, err->message);
	longjmp(err->jump, 1);
}

// Warnings (a truncated file, for one) and trace messages are dropped; decoding goes on.
void jpegEmitMessage(j_common_ptr, int) {}
void jpegOutputMessage(j_common_ptr) {}

void initErrorManager(JPEGErrorManager& err)
{
	// This fills in the whole table of handlers, so the replacements below must come after it.
	jpeg_std_error(&err.pub);
	err.pub.error_exit = jpegErrorExit;
	err.pub.emit_message = jpegEmitMessage;
	err.pub.output_message = jpegOutputMessage;
	err.message[0] = 0;
}

// cinfo.err points into the same object, so a copied or moved Decompressor would still refer to
// the old one's error manager. It has to stay where it was constructed.
struct Decompressor
{
	jpeg_decompress_struct cinfo;
	JPEGErrorManager err;
	bool created;

	// The error manager is attached after the memset, which would wipe the pointer, and before
	// creation, because jpeg_create_decompress already reports its errors through it.
	Decompressor() : created(false) { std::memset(&cinfo, 0, sizeof(cinfo)); initErrorManager(err); cinfo.err = &err.pub; }
	~Decompressor() { if(created) jpeg_destroy_decompress(&cinfo); }
};

// Follows the same rules as Decompressor: it must not be copied, and its destructor releases
// libjpeg's memory also when encoding stopped halfway.
struct Compressor
{
	jpeg_compress_struct cinfo;
	JPEGErrorManager err;
	bool created;

	Compressor() : created(false) { std::memset(&cinfo, 0, sizeof(cinfo)); initErrorManager(err); cinfo.err = &err.pub; }
	~Compressor() { if(created) jpeg_destroy_compress(&cinfo); }
};

bool createDecompressProtected(Decompressor* d)
{
	if(setjmp(d->err.jump))
		return false;
	jpeg_create_decompress(&d->cinfo);
	// Reached only when creation did not jump, so the destructor destroys nothing that was not
	// fully created.
	d->created = true;
	return true;
}

bool readHeaderProtected(Decompressor* d, FILE* f)
{
	if(setjmp(d->err.jump))
		return false;
	// libjpeg keeps this FILE pointer and reads from it during the later steps, so the file has to
	// stay open until decoding ends.
	jpeg_stdio_src(&d->cinfo, f);
	jpeg_read_header(&d->cinfo, TRUE);
	return true;
}

bool startDecompressProtected(Decompressor* d)
{
	if(setjmp(d->err.jump))
		return false;
	// libjpeg can turn YCCK into CMYK but not into RGB, so the rest is left to the colour
	// profiles. The choice must be made after the header is read and before decompression starts.
	if(d->cinfo.jpeg_color_space == JCS_YCCK)
		d->cinfo.out_color_space = JCS_CMYK;
	jpeg_start_decompress(&d->cinfo);
	return true;
}

bool readScanlinesProtected(Decompressor* d, JSAMPARRAY rows, JDIMENSION num_rows)
{
	if(setjmp(d->err.jump))
		return false;
	// One call may deliver fewer rows than requested, so each pass continues at the first missing
	// row: with 2 of 16 done it passes rows + 2 and room for 14.
	while(d->cinfo.output_scanline < num_rows)
	{
		const JDIMENSION done = d->cinfo.output_scanline;
		if(jpeg_read_scanlines(&d->cinfo, rows + done, num_rows - done) == 0)
			break; // suspension cannot happen with a stdio source; stop rather than spin
	}
	return true;
}

// Reads a single row per call, so that the caller can run C++ code that may throw between rows,
// outside the reach of the jump.
bool readOneScanlineProtected(Decompressor* d, JSAMPROW row)
{
	if(setjmp(d->err.jump))
		return false;
	JSAMPROW rows[1] = { row };
	jpeg_read_scanlines(&d->cinfo, rows, 1);
	return true;
}

bool finishDecompressProtected(Decompressor* d)
{
	if(setjmp(d->err.jump))
		return false;
	// libjpeg treats finishing before the last row has been read as an error, so this comes after
	// the pixel loops.
	jpeg_finish_decompress(&d->cinfo);
	return true;
}

bool compressProtected(Compressor* c, FILE* f, const uint8_t* pixels, JDIMENSION width, JDIMENSION height, int num_components,
	int quality, bool embed_profile)
{
	if(setjmp(c->err.jump))
		return false;
	jpeg_create_compress(&c->cinfo);
	c->created = true;
	jpeg_stdio_dest(&c->cinfo, f);
	c->cinfo.image_width = width;
	c->cinfo.image_height = height;
	c->cinfo.input_components = num_components;
	// Two channels are labelled greyscale and four RGB. Neither count matches its colour space, so
	// libjpeg reports an error for both.
	c->cinfo.in_color_space = (num_components < 3) ? JCS_GRAYSCALE : JCS_RGB;
	// The defaults depend on in_color_space and also reset the quality, so this call belongs
	// between the two.
	jpeg_set_defaults(&c->cinfo);
	jpeg_set_quality(&c->cinfo, quality, TRUE);
	jpeg_start_compress(&c->cinfo, TRUE);

	// libjpeg accepts extra markers only after jpeg_start_compress and before the first scanline.
	if(embed_profile)
	{
		// One ICC_PROFILE chunk: identifier with its zero, chunk 1 of 1, then the profile.
		JOCTET marker[12 + 2 + ImageCodecs::sRGBProfileDataSize];
		std::memcpy(marker, "ICC_PROFILE", 12);
		marker[12] = 1;
		marker[13] = 1;
		std::memcpy(marker + 14, ImageCodecs::sRGBProfileData, ImageCodecs::sRGBProfileDataSize);
		// A marker carries at most 65533 bytes, so a single chunk suffices only while the profile
		// is no larger than 65519.
		jpeg_write_marker(&c->cinfo, JPEG_APP0 + 2, marker, (unsigned int)sizeof(marker));
	}

	const size_t row_bytes = (size_t)width * (size_t)num_components;
	while(c->cinfo.next_scanline < c->cinfo.image_height)
	{
		// Rows are taken to lie one after another without padding. The cast is needed because
		// libjpeg's row type is not const, though it only reads here.
		JSAMPROW row[1] = { const_cast<JSAMPROW>(pixels + row_bytes * c->cinfo.next_scanline) };
		jpeg_write_scanlines(&c->cinfo, row, 1);
	}
	jpeg_finish_compress(&c->cinfo);
	return true;
}

// Releases whatever was opened when an exception leaves readCMYK; null marks a handle that was
// never opened or is already closed.
struct ProfileHandles
{
	cmsHPROFILE in_profile;
	cmsHPROFILE out_profile;
	cmsHTRANSFORM transform;

	ProfileHandles() : in_profile(nullptr), out_profile(nullptr), transform(nullptr) {}
	~ProfileHandles()
	{
		if(transform) cmsDeleteTransform(transform);
		if(in_profile) cmsCloseProfile(in_profile);
		if(out_profile) cmsCloseProfile(out_profile);
	}
};

void readCMYK(Decompressor& d, ImageMapUInt8& map, const std::string& base_dir)
{
	std::unique_ptr<MemMappedFile> in_file, out_file;
	ProfileHandles h;
	in_file = std::make_unique<MemMappedFile>(base_dir + "/data/ICC_profiles/USWebCoatedSWOP.icc");
	h.in_profile = cmsOpenProfileFromMem(in_file->fileData(), (cmsUInt32Number)in_file->fileSize());
	if(!h.in_profile)
		throw ImFormatExcep("Failed to create in-profile");
	out_file = std::make_unique<MemMappedFile>(base_dir + "/data/ICC_profiles/sRGB_v4_ICC_preference.icc");
	h.out_profile = cmsOpenProfileFromMem(out_file->fileData(), (cmsUInt32Number)out_file->fileSize());
	if(!h.out_profile)
		throw ImFormatExcep("Failed to create out-profile");
	// The formats fix the buffer layouts: four bytes per pixel in, three out, matching line and
	// the 3-channel map.
	h.transform = cmsCreateTransform(h.in_profile, TYPE_CMYK_8, h.out_profile, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
	if(!h.transform)
		throw ImFormatExcep("Failed to create transform");
	// Little CMS lets the profiles be closed once the transform exists. Setting them to null keeps
	// the destructor from closing them twice.
	cmsCloseProfile(h.in_profile);
	h.in_profile = nullptr;
	cmsCloseProfile(h.out_profile);
	h.out_profile = nullptr;

	const size_t width = d.cinfo.output_width;
	std::vector<uint8_t> line(width * 4);
	// Each row is read, inverted and converted in the same buffer: a stored 255 becomes 0, no ink,
	// and a stored 0 becomes 255, full ink.
	for(size_t y = 0; y < map.height; ++y)
	{
		if(!readOneScanlineProtected(&d, line.data()))
			throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);
		// Adobe writes CMYK inverted.
		for(uint8_t& b : line)
			b = (uint8_t)(255 - b);
		cmsDoTransform(h.transform, line.data(), map.getPixel(0, y), (cmsUInt32Number)width);
	}
}

} // namespace

namespace JPEGCodec
{

static Reference<Map2D> readImpl(const std::string& base_dir, const std::string& path);

Reference<Map2D> read(const std::string& base_dir, const std::string& path)
{
	return runCodec(path, [&] { return readImpl(base_dir, path); });
}

static Reference<Map2D> readImpl(const std::string& base_dir, const std::string& path)
{
	Decompressor d;
	if(!createDecompressProtected(&d))
		throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);

	std::unique_ptr<FileHandle> file = std::make_unique<FileHandle>(path, "rb");

	if(!readHeaderProtected(&d, file->f))
		throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);

	// With Huffman coding every 8 x 8 block of every component costs at least one bit, so a
	// file of N bytes holds at most 512 N pixels. A header claiming more is damaged; decoding
	// it would fill the whole claimed map with the decoder's padding for missing data.
	// (Arithmetic coding has no such bound.)
	struct stat st;
	// For example, 60000 x 60000 pixels need at least 3600000000 / 512 = 7031250 bytes. Anything
	// but a regular file has no meaningful size, so the test is skipped for it.
	if(!d.cinfo.arith_code && fstat(fileno(file->f), &st) == 0 && S_ISREG(st.st_mode) &&
		(uint64_t)d.cinfo.image_width * d.cinfo.image_height > 512 * (uint64_t)st.st_size)
		throw ImFormatExcep("JPEG image of " + StringUtils::toString((uint32_t)d.cinfo.image_width) + " x " +
			StringUtils::toString((uint32_t)d.cinfo.image_height) + " pixels cannot be held in a file of " +
			StringUtils::toString((uint64_t)st.st_size) + " bytes (damaged or truncated file).");

	// Comes before decompression starts, because libjpeg allocates its working buffers there
	// according to the claimed size.
	ImageMemoryLimit::check(d.cinfo.image_width, d.cinfo.image_height);

	if(!startDecompressProtected(&d))
		throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);

	const int c = d.cinfo.num_components;
	if(c != 1 && c != 3 && c != 4)
		throw ImFormatExcep("Invalid num components " + StringUtils::toString((int32_t)c) + ": Only 1, 3 or 4 component JPEGs are currently supported.");

	// True for CMYK and YCCK files alike, as startDecompressProtected requests CMYK output for the
	// latter.
	const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
	if(!cmyk && c == 4)
		throw ImFormatExcep("Invalid num components " + StringUtils::toString((int32_t)4) + " for non-CMYK colour space");

	const size_t channels = (size_t)std::min(c, 3);
	// The decoder's output must match the rows we hand it.
	if((size_t)d.cinfo.output_components != (cmyk ? 4 : channels))
		throw ImFormatExcep("Error while reading JPEG file '" + path + "': unexpected number of output components (" +
			StringUtils::toString((int32_t)d.cinfo.output_components) + ")");

	// output_width and output_height are set by jpeg_start_decompress, so the map cannot be
	// allocated earlier.
	Reference<ImageMapUInt8> map = new ImageMapUInt8(d.cinfo.output_width, d.cinfo.output_height, channels);

	if(cmyk)
		readCMYK(d, *map, base_dir);
	else
	{
		// The pointers lead straight into the map, so libjpeg writes the pixels in place without a
		// second copy.
		std::vector<JSAMPROW> rows(map->height);
		for(size_t y = 0; y < map->height; ++y)
			rows[y] = map->getPixel(0, y);
		if(!readScanlinesProtected(&d, rows.data(), (JDIMENSION)map->height))
			throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);
	}

	if(!finishDecompressProtected(&d))
		throw ImFormatExcep(std::string("Error while reading JPEG file: ") + d.err.message);
	return map;
}

static void writeImpl(const Reference<ImageMapUInt8>& map, const std::string& path, const SaveOptions& options);

void write(const Reference<ImageMapUInt8>& map, const std::string& path, const SaveOptions& options)
{
	runCodec(path, [&] { writeImpl(map, path, options); });
}

static void writeImpl(const Reference<ImageMapUInt8>& map, const std::string& path, const SaveOptions& options)
{
	std::unique_ptr<FileHandle> file = std::make_unique<FileHandle>(path, "wb");

	Compressor c;
	// The RGB profile would misdescribe a greyscale image, so only colour images carry it.
	const bool embed_profile = map->num_channels >= 3;
	if(!compressProtected(&c, file->f, map->getData(), (JDIMENSION)map->width, (JDIMENSION)map->height,
		(int)map->num_channels, options.quality, embed_profile))
		throw ImFormatExcep(std::string("Error while writing JPEG file: ") + c.err.message);
	// Writes out what stdio still buffers while a failure, such as a full disk, can still be
	// reported as an exception.
	if(std::fflush(file->f) != 0)
		throw ImFormatExcep("Failed to write '" + path + "'.");
}

} // namespace JPEGCodec
