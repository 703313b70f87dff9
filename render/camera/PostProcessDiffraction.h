#pragma once

#include "core/Reference.h"
#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>

class DiffractionFilter;
class Image;
class Image4f;
class PrintOutput;
namespace Veltra { class ApertureShape; class TaskManager; }


// The diffraction filter image that the imaging pipeline convolves a finished picture with
// (post-process diffraction), and the supersampling factor of the buffer it was built for.
// Shared by the tone mapper's update task, which fills it, and the pipeline, which reads it.
// Empty until built: applying an empty holder fails, which leaves the picture as it was.
class PostProcessDiffraction : public ThreadSafeRefCounted
{
public:
	PostProcessDiffraction();
	virtual ~PostProcessDiffraction();

	// Writes the diffracted src into dest (resized to src's size). Never throws: on failure
	// prints "Error while performing aperture diffraction: " + the message to the console
	// and to print_output, and copies src into dest unchanged.
	void apply(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const;

	Reference<Image> filter_image; // null until built: X, Y, Z of the pattern, each summing to 1
	uint64_t supersample_factor;   // of the buffer the filter image was built for

protected:
	// dest already has src's size. Convolves src with filter_image, at 1/supersample_factor
	// resolution when that is above 1; alpha is kept. May throw Veltra::Exception or
	// std::bad_alloc.
	virtual void filterImage(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const;
};


// What the filter image of a render is built from: the camera's lens and sensor and the
// buffer's size.
struct PostProcessDiffractionInputs
{
	std::string obstacle_map_path; // empty: none
	Reference<Veltra::ApertureShape> aperture; // null: circular
	double aperture_radius = 0;     // m
	double sensor_width = 0;        // m
	double lens_sensor_distance = 0; // m
	std::string base_dir, app_data_dir, cache_dir;
	bool write_aperture_preview = false;
	uint64_t image_width = 0, image_height = 0, supersample_factor = 1, margin = 0;
};


// Builds the diffraction filter of the inputs' aperture and from it the filter image for a
// buffer of (W + 2m) x (H + 2m) pixels, into holder (its supersampling factor first, then
// its image). An obstacle map that does not load is printed and left out. Throws
// Veltra::Exception ("aspect_ratio must be > 0.0" for an empty or degenerate image).
void buildDiffractionFilterImage(PostProcessDiffraction& holder, const PostProcessDiffractionInputs& inputs,
	PrintOutput& print_output, Veltra::TaskManager& task_manager);

// The sensor and buffer a filter image is made for: the buffer size in pixels, the sensor
// size (m) that covers it and the sensor-to-lens distance (m).
struct DiffractionImageGeometry
{
	int32_t buffer_width = 0, buffer_height = 0;
	double sensor_width = 0, sensor_height = 0;
	double sensor_to_lens_dist = 0;
};

// The cache key: CRC-32 over the geometry, the filter's lens radius and its pattern.
uint32_t diffractionFilterImageCacheKey(const DiffractionFilter& filter, const DiffractionImageGeometry& geometry);

// cache_dir + "/app_diffr_cache/app_diffr_" + key + ".iad".
std::string diffractionFilterImageCachePath(const std::string& cache_dir, uint32_t key);

// The colour image of the filter's pattern at the scale of the buffer, summed over 32
// wavebands with the colour-matching functions: square, even side of at most 2048, each
// channel summing to 1. Read from the cache file when one exists for the same inputs, else
// computed and written there (a failed write is printed and otherwise ignored).
Reference<Image> createDiffractionFilterImage(const DiffractionFilter& filter, const DiffractionImageGeometry& geometry,
	bool write_preview, const std::string& cache_dir, PrintOutput& print_output, Veltra::TaskManager& task_manager);

// The imaging pipeline's diffraction step: dest = src convolved with the holder's image,
// alpha kept; on failure dest is a copy of src and the failure is printed.
void applyDiffractionFilterImage(const PostProcessDiffraction& holder, const Image4f& src, Image4f& dest,
	PrintOutput& print_output, Veltra::TaskManager& task_manager);
