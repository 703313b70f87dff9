#pragma once

#include "core/Reference.h"
#include "render/camera/DiffractionFilter.h"

#include <cstdint>
#include <string>

class Image;
class PrintOutput;
namespace Veltra { class ApertureShape; class TaskManager; }


// The aperture-diffraction filter that the imaging pipeline applies to a finished picture
// (post-process diffraction), as the tone mapper builds it from the camera when its settings
// change. Empty until built: applying an empty holder fails, which leaves the picture as it
// was (DiffractionFilter::apply).
class PostProcessDiffraction : public DiffractionFilter
{
public:
	PostProcessDiffraction() : supersample_factor(0) {}
	~PostProcessDiffraction() override;

	Reference<Image> filter_image; // null until built
	uint64_t supersample_factor;   // of the buffer the filter image was built for

protected:
	void filterImage(PrintOutput& print_output, const Image4f& src, Image4f& dest, Veltra::TaskManager& task_manager) const override;
};


// What the filter of a render is built from: the camera's lens and sensor and the buffer's size.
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


// Whether this build can make post-process diffraction filters. While it cannot, callers
// refuse settings that ask for one instead of rendering without it.
bool canBuildPostProcessDiffractionFilter();

// Builds the filter for the inputs into holder, replacing its image. Throws Veltra::Exception
// (always, while canBuildPostProcessDiffractionFilter() is false).
void buildPostProcessDiffractionFilter(PostProcessDiffraction& holder, const PostProcessDiffractionInputs& inputs,
	PrintOutput& print_output, Veltra::TaskManager& task_manager);

// The reason given while canBuildPostProcessDiffractionFilter() is false.
extern const char* const post_process_diffraction_unavailable_message;
