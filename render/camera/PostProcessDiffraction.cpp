/*
 * Builds the image of an aperture's diffraction pattern as seen on the sensor and convolves
 * finished pictures with it. buildDiffractionFilterImage checks the lens, makes the aperture and
 * its filter, works out the buffer geometry including margins and stores the result in the holder.
 * On the way, createDiffractionFilterImage looks for a cache file named after a checksum of the
 * inputs and computes the image when no usable file is found. The holder must be filled before
 * apply is called; otherwise apply reports an error and passes the picture through.
 */
#include "render/camera/PostProcessDiffraction.h"

#include "render/camera/Aperture.h"
#include "render/camera/DiffractionFilter.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/spectral/SpectralTables.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "graphics/EXRCodec.h"
#include "graphics/Image.h"
#include "graphics/Image4f.h"
#include "graphics/ImageConvolution.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageResize.h"
#include "sdk/ApertureShape.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>


namespace
{

// The cache key covers the inputs but not the method, so raise this number when the computation or
// the file layout changes; files with another number are then recomputed.
const int CACHE_FORMAT_VERSION = 6;
// Both the working resolution and the largest side accepted from a cache file. The window in
// computeFilterImage relies on half of it being 1024.
const int MAX_IMAGE_SIZE = 2048;
const int NUM_BANDS = 32;

void reportFailure(PrintOutput& print_output, const std::string& what)
{
	const std::string line = "Error while performing aperture diffraction: " + what;
	conPrint(line);
	print_output.print(line);
}

class Crc
{
public:
	void add(const void* data, size_t num_bytes)
	{
		const unsigned char* p = static_cast<const unsigned char*>(data);
		// zlib takes the length as a uInt, so larger data goes in pieces; feeding value back in
		// gives the same checksum as one pass.
		while(num_bytes > 0)
		{
			const size_t chunk = std::min<size_t>(num_bytes, 4294967295u);
			value = crc32(value, p, (uInt)chunk);
			p += chunk;
			num_bytes -= chunk;
		}
	}
	template <class T> void addValue(T v) { add(&v, sizeof(T)); }

	uLong value = 0;
};

// The cached image, or null when there is no file. Throws FileUtils::FileUtilsExcep.
Reference<Image> readCachedImage(const std::string& path)
{
	if(!FileUtils::fileExists(path))
		return Reference<Image>();
	std::vector<unsigned char> bytes;
	try
	{
		FileUtils::readEntireFileToBytes(path, bytes);
	}
	catch(Veltra::Exception&)
	{
		throw FileUtils::FileUtilsExcep("Failed while reading from disk.");
	}
	int32_t header[2];
	if(bytes.size() < sizeof(header))
		throw FileUtils::FileUtilsExcep("Failed while reading from disk.");
	std::memcpy(header, bytes.data(), sizeof(header));
	if(header[0] != CACHE_FORMAT_VERSION)
		throw FileUtils::FileUtilsExcep("Old version");
	const int32_t n = header[1];
	// Checked before the multiplication and the allocation, so a corrupt header cannot ask for
	// more than 2048 * 2048 pixels.
	if(n < 0 || n > MAX_IMAGE_SIZE)
		throw FileUtils::FileUtilsExcep("Invalid new_im_w: " + StringUtils::toString(n));
	const size_t pixel_bytes = (size_t)n * (size_t)n * sizeof(Colour3f);
	// Only a shortfall is an error; extra bytes at the end are ignored. A side of 30 needs 8 + 30
	// * 30 * 12 = 10808 bytes.
	if(bytes.size() < sizeof(header) + pixel_bytes)
		throw FileUtils::FileUtilsExcep("Failed while reading from disk.");
	Reference<Image> im = new Image((size_t)n, (size_t)n);
	if(pixel_bytes > 0)
		std::memcpy(im->getPixelData(), bytes.data() + sizeof(header), pixel_bytes);
	return im;
}

// Throws FileUtils::FileUtilsExcep.
void writeCachedImage(const std::string& path, const Image& im)
{
	// One side is enough, because computeFilterImage makes square images.
	const int32_t header[2] = { CACHE_FORMAT_VERSION, (int32_t)im.getWidth() };
	const size_t pixel_bytes = im.numPixels() * sizeof(Colour3f);
	std::vector<unsigned char> bytes(sizeof(header) + pixel_bytes);
	std::memcpy(bytes.data(), header, sizeof(header));
	if(pixel_bytes > 0)
		std::memcpy(bytes.data() + sizeof(header), im.getPixelData(), pixel_bytes);
	FileUtils::createDirsForPath(path);
	FileUtils::writeEntireFileAtomically(path, bytes.data(), bytes.size());
}

Reference<Image> computeFilterImage(const DiffractionFilter& filter, const DiffractionImageGeometry& g, Veltra::TaskManager& task_manager)
{
	const size_t M = MAX_IMAGE_SIZE;

	// 1. The pattern at half resolution: one texel is lambda / (2r) in sine.
	ImageMapFloat half(M, M, 1);
	ImageResize::resizeImageMapFloat(*filter.filterImage, half, 0.5f, 0.333f, 0.333f, task_manager);

	// 2, 3. The 32 wavebands of 390..700 nm, each scaled to the buffer: s image pixels per
	// filter texel. Dividing by s^2 keeps each band's integral over the image.
	Reference<Image> sum = new Image(M, M);
	sum->zero();
	ImageMapFloat band(M, M, 1);
	double max_s = 0;
	for(int i = 0; i < NUM_BANDS; ++i)
	{
		// Bands are 9.6875 nm apart: i = 0 gives 394.84 nm and i = 31 gives 695.16 nm.
		const double lambda = i * 9.6875e-9 + 3.9484374e-7; // m, band centre
		// Proportional to the wavelength, so red light spreads wider than blue and the last band
		// sets max_s.
		const double s = lambda * g.buffer_height * g.sensor_to_lens_dist / (2.0 * filter.lensRadius * filter.paddingFactor * g.sensor_height);
		// Twice s, because half already shrank the filter image by two.
		ImageResize::resizeImageMapFloat(half, band, (float)(2.0 * s), 0.33f, 0.33f, task_manager);
		max_s = std::max(max_s, s);
		const float* cmf = XYZColourMatchingTable[2 * i + 1];
		const float scale = (float)(1.0 / (s * s));
		const Colour3f w(cmf[0] * scale, cmf[1] * scale, cmf[2] * scale);
		const float* src = band.getData();
		Colour3f* dst = sum->getPixelData();
		for(size_t k = 0; k < M * M; ++k)
		{
			dst[k].r += src[k] * w.r;
			dst[k].g += src[k] * w.g;
			dst[k].b += src[k] * w.b;
		}
	}

	// 4. A window falling smoothly from 1 at the centre to 0 at 1024 pixels from it.
	{
		const double c = M * 0.5, k = 1.0 / 1024;
		const double half_pi = 1.5707963267948966;
		for(size_t y = 0; y < M; ++y)
			for(size_t x = 0; x < M; ++x)
			{
				const double rho = std::sqrt(((double)x - c) * ((double)x - c) + ((double)y - c) * ((double)y - c));
				// The clamp holds the weight at 0 in the corners, beyond 1024 pixels. At the
				// centre t is pi/2 and the weight 1; at 512 pixels t is pi/4 and the weight about
				// 0.29.
				const double t = std::clamp((1.0 - k * rho) * half_pi, 0.0, half_pi);
				const float w = (float)std::max(0.0, 1.0 - std::cos(t));
				Colour3f& p = sum->getPixel(x, y);
				// Negative sums are cut to 0 before weighting, so they cannot reduce the totals
				// taken below.
				p.r = std::max(p.r, 0.0f) * w;
				p.g = std::max(p.g, 0.0f) * w;
				p.b = std::max(p.b, 0.0f) * w;
			}
	}

	// 5. The centred square that holds the pattern, of even side so that the convolution
	// centres it on a pixel.
	const double n_d = std::floor(4096.0 * max_s);
	// The comparison comes before the cast, so an oversized n_d is not converted. With max_s =
	// 0.00644, n_d is 26 and the side 28; n_d = 27 gives 29, which is rounded up to 30.
	size_t side = n_d >= (double)M ? M : (size_t)n_d + 2;
	if(side % 2 == 1)
		side += 1;
	side = std::min(side, M);
	Reference<Image> im = new Image(side, side);
	// Both sizes are even, so the centre (1024, 1024) lands on (side / 2, side / 2): for a side of
	// 28, off is 1010 and the centre 14.
	const size_t off = (M - side) / 2;
	for(size_t y = 0; y < side; ++y)
		std::memcpy(&im->getPixel(0, y), &sum->getPixel(off, y + off), side * sizeof(Colour3f));
	sum = nullptr;

	// 6. Each channel sums to 1.
	double total[3] = { 0, 0, 0 };
	// Summed in double, since adding up to four million small floats would lose precision.
	for(size_t k = 0; k < im->numPixels(); ++k)
	{
		const Colour3f& p = im->getPixelData()[k];
		total[0] += p.r;
		total[1] += p.g;
		total[2] += p.b;
	}
	// A channel without any light stays black instead of dividing by zero.
	const float f[3] = { total[0] > 0 ? (float)(1.0 / total[0]) : 0.f, total[1] > 0 ? (float)(1.0 / total[1]) : 0.f,
		total[2] > 0 ? (float)(1.0 / total[2]) : 0.f };
	for(size_t k = 0; k < im->numPixels(); ++k)
	{
		Colour3f& p = im->getPixelData()[k];
		p.r *= f[0];
		p.g *= f[1];
		p.b *= f[2];
	}
	return im;
}

} // namespace


PostProcessDiffraction::PostProcessDiffraction() : supersample_factor(0) {}
PostProcessDiffraction::~PostProcessDiffraction() {}


void PostProcessDiffraction::apply(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const
{
	dest.resizeNoCopy(src.getWidth(), src.getHeight());
	try
	{
		filterImage(print_output, src, dest, task_manager);
		return;
	}
	catch(Veltra::Exception& e)
	{
		reportFailure(print_output, e.what());
	}
	catch(std::bad_alloc&)
	{
		reportFailure(print_output, "memory allocation failure");
	}
	// Reached only after a caught failure, when dest may hold a partial result.
	dest = src;
}


void PostProcessDiffraction::filterImage(PrintOutput&, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const
{
	if(filter_image.isNull())
		throw Veltra::Exception("the diffraction filter image has not been built");
	if(supersample_factor <= 1)
		ImageConvolution::applyFilter(src, *filter_image, dest);
	else
		ImageConvolution::applyFilterMultiRes(src, *filter_image, (int)supersample_factor, dest, task_manager);
}


void applyDiffractionFilterImage(const PostProcessDiffraction& holder, const Image4f& src, Image4f& dest,
	PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	holder.apply(print_output, src, dest, task_manager);
}


uint32_t diffractionFilterImageCacheKey(const DiffractionFilter& filter, const DiffractionImageGeometry& g)
{
	Crc crc;
	// The order and types of these values are part of the key: changing either gives other file
	// names, and existing files are no longer found.
	crc.addValue<int32_t>(g.buffer_width);
	crc.addValue<int32_t>(g.buffer_height);
	crc.addValue<double>(g.sensor_width);
	crc.addValue<double>(g.sensor_height);
	crc.addValue<double>(g.sensor_to_lens_dist);
	crc.addValue<int32_t>(1);
	crc.addValue<double>(filter.lensRadius);
	const ImageMapFloat& fi = *filter.filterImage;
	crc.add(fi.getData(), fi.numElements() * sizeof(float));
	return (uint32_t)crc.value;
}


std::string diffractionFilterImageCachePath(const std::string& cache_dir, uint32_t key)
{
	return cache_dir + "/app_diffr_cache/app_diffr_" + StringUtils::toString((uint64_t)key) + ".iad";
}


Reference<Image> createDiffractionFilterImage(const DiffractionFilter& filter, const DiffractionImageGeometry& geometry,
	bool write_preview, const std::string& cache_dir, PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	print_output.print("Creating diffraction filter image...");
	Timer timer;

	const std::string path = diffractionFilterImageCachePath(cache_dir, diffractionFilterImageCacheKey(filter, geometry));

	Reference<Image> im;
	try
	{
		// Null for a missing file and an exception for an unusable one both leave im null, which
		// leads to the computation below.
		im = readCachedImage(path);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		print_output.print("Error reading cached ap diffr image from disk: " + std::string(e.what()));
	}

	if(im.isNull())
	{
		im = computeFilterImage(filter, geometry, task_manager);
		try
		{
			writeCachedImage(path, *im);
		}
		catch(FileUtils::FileUtilsExcep& e)
		{
			print_output.print("Error writing cached ap diffr image to disk: " + std::string(e.what()));
		}
	}

	print_output.print("\tDone.  (Elapsed: " + StringUtils::doubleToString(timer.elapsed()) + " s)");

	// Written for a cached image as well as a fresh one, under a relative path. Passing the
	// address of the first r relies on pixels being three packed floats.
	if(write_preview)
		EXRCodec::write(&im->getPixelData()->r, im->getWidth(), im->getHeight(), 3, false, "diffraction_filter_image.exr",
			"main layer", EXRCodec::SaveOptions());
	return im;
}


void buildDiffractionFilterImage(PostProcessDiffraction& holder, const PostProcessDiffractionInputs& in,
	PrintOutput& print_output, Veltra::TaskManager& task_manager)
{
	// Set before the checks, so it changes even when one of them throws; filter_image is replaced
	// only at the end.
	holder.supersample_factor = in.supersample_factor;

	// The camera refuses these lenses with the same texts; without the checks the pattern's
	// scale would be infinite or negative.
	if(!(in.aperture_radius > 0))
		throw Veltra::Exception("lens_radius must be > 0.0");
	if(!(in.lens_sensor_distance > 0))
		throw Veltra::Exception("sensor_to_lens_dist must be > 0.0");
	if(!(in.sensor_width > 0))
		throw Veltra::Exception("sensor_width must be > 0.0");

	Reference<ImageMapFloat> obstacle_map;
	if(!in.obstacle_map_path.empty())
	{
		try
		{
			obstacle_map = loadObstacleMap(in.base_dir, in.obstacle_map_path);
		}
		catch(Veltra::Exception& e)
		{
			// obstacle_map is still null here, and the aperture is built without it.
			conPrint("Failed to load obstacle map: " + std::string(e.what()));
		}
	}

	const Reference<Aperture> aperture = createAperture(in.base_dir, in.aperture.getPointer(), obstacle_map, task_manager);
	const Reference<DiffractionFilter> filter = new DiffractionFilter(in.aperture_radius, aperture, in.write_aperture_preview);

	// Both sizes must be positive: a zero height would make the ratio infinite or NaN.
	const double W = (double)in.image_width, H = (double)in.image_height;
	if(!(W > 0 && H > 0))
		throw Veltra::Exception("aspect_ratio must be > 0.0");
	const double m2 = 2.0 * (double)in.margin;
	DiffractionImageGeometry g;
	g.buffer_width = (int32_t)(W + m2);
	g.buffer_height = (int32_t)(H + m2);
	// Widens the sensor in proportion to the margins, keeping the size of a pixel: 120 pixels on
	// 0.036 m with a margin of 2 become 124 pixels on 0.0372 m.
	g.sensor_width = in.sensor_width * (W + m2) / W;
	g.sensor_height = (H + m2) * (in.sensor_width * H / W) / H;
	g.sensor_to_lens_dist = in.lens_sensor_distance;

	holder.filter_image = createDiffractionFilterImage(*filter, g, in.write_aperture_preview, in.cache_dir, print_output, task_manager);
}
