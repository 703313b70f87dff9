#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include "graphics/Image4f.h"
#include "graphics/RenderChannels.h"
#include "graphics/denoise/denoise.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

class Bitmap;
class Colour3f;
class PostProcessDiffraction;
class MasterBufferLockHolder;
class RendererSettings;
class ShouldCancelCallback;
class FloatComponentValueTraits;
template <class V, class Traits> class ImageMap;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;
namespace Veltra { class TaskManager; }


// The road from the accumulated render buffers to a finished picture: sums the light layers
// (or takes one render channel), applies render regions and alpha, optional post-process
// diffraction and denoising, white balance, tone mapping and the colour curves, and
// downsizes the supersampled buffer into the output image.
namespace ImagingPipeline
{

struct TiledContext;
struct SumContext;
struct ToneMapContext;
struct ConversionContext;

// The four colour curves (master, red, green, blue) sampled at 64 evenly spaced positions
// between each curve's first and last key.
struct ToneCurveTable
{
	// Fills the table from the settings' curves. Returns false, leaving the table unfilled,
	// when the curves are the identity: all absent, or each with exactly the five keys
	// (0,0) (0.25,0.25) (0.5,0.5) (0.75,0.75) (1,1) (tangents not compared).
	bool build(const RendererSettings& settings);

	static bool isIdentity(const RendererSettings& settings);

	// Linear interpolation in curve c's table; the end entries beyond the key range.
	float lookup(int c, float v) const
	{
		if(!(v > x0[c]))
			return table[c][0];
		if(v >= x1[c])
			return table[c][63];
		const float f = (v - x0[c]) * scale[c];
		int i = (int)f;
		if(i > 62)
			i = 62; // f can round up to 63 just below x1
		return table[c][i] + (table[c][i + 1] - table[c][i]) * (f - (float)i);
	}

	// x, y and z through the master curve, then through red, green and blue; w unchanged.
	void apply(Colour4f& p) const
	{
		p.x[0] = lookup(1, lookup(0, p.x[0]));
		p.x[1] = lookup(2, lookup(0, p.x[1]));
		p.x[2] = lookup(3, lookup(0, p.x[2]));
	}

	float x0[4], x1[4], scale[4]; // scale = 63 / (x1 - x0)
	float table[4][64];
};


class ImagePipelineTask : public Veltra::Task
{
public:
	void run(size_t thread_index) override;
	const TiledContext* context = nullptr;
	size_t begin = 0, end = 0; // tile indices
};

class SumBuffersTask : public Veltra::Task
{
public:
	void run(size_t thread_index) override;
	const SumContext* context = nullptr;
	size_t begin = 0, end = 0; // buffer rows
};

class ToneMapTask : public Veltra::Task
{
public:
	void run(size_t thread_index) override;
	const ToneMapContext* context = nullptr;
	size_t begin = 0, end = 0; // 64 x 64 tiles of the work image
};

class ToNonLinearSpaceTask : public Veltra::Task
{
public:
	void run(size_t thread_index) override;
	const ConversionContext* context = nullptr;
	size_t begin = 0, end = 0; // pixel indices
};


// What one user of the pipeline keeps between calls so that images and task objects are
// reused: after the first call at a given size, a call allocates nothing. Keep a separate
// scratch for toNonLinearSpace.
struct PipelineScratch
{
	PipelineScratch();
	~PipelineScratch();
	PipelineScratch(const PipelineScratch&) = delete;
	PipelineScratch& operator=(const PipelineScratch&) = delete;

	std::vector<Reference<ImagePipelineTask>> tile_tasks;
	std::vector<Reference<ToNonLinearSpaceTask>> conversion_tasks;
	std::vector<Reference<SumBuffersTask>> sum_tasks;
	std::vector<Reference<ToneMapTask>> tone_map_tasks;
	std::vector<Image4f> thread_images;                        // one per runner thread
	std::vector<Reference<ImageMapFloat>> thread_spectral_maps; // one per runner thread
	Image4f work_image;        // buffer resolution
	Image4f diffraction_image; // buffer resolution
	Image4f dilation_copy;

	// Denoiser state: device and filter made on first use and kept (released filter first),
	// and what the filter was last committed with, so that an unchanged call only executes.
	OIDNFilter denoise_filter = nullptr;
	OIDNDevice denoise_device = nullptr;
	const Image4f* bound_work_image = nullptr;
	const Image4f* bound_albedo_image = nullptr;
	const Image4f* bound_normal_image = nullptr;
	uint64_t bound_width = 0, bound_height = 0;
	uint8_t bound_had_albedo = 0, bound_had_normals = 0;
	Image4f albedo_image; // buffer resolution, guides of the denoiser
	Image4f normal_image;

	// Tests only: takes the given path whatever the settings ask.
	enum class ForcedPath { None, Tiled, WholeImage };
	ForcedPath forced_path = ForcedPath::None;
};


typedef RenderChannelInfo::Region RenderRegion; // output pixels, x1 and y1 exclusive

// Produces the picture of the render buffers in output.
// channel: the render channel to show, or null for the beauty image (the weighted light
// layers). image_width, image_height: the output size the region area fractions are taken
// against. layer_weights: one RGB gain per light layer. main_scale, region_scale: turn the
// accumulated sums of the main and the region data into pixel values. filter_table: the
// downsize filter's table for ss_factor. spectral_output: for a spectral channel, a map the
// caller sized to the output with one channel per bucket. margin: border of the buffer,
// in output pixels. res_divisor: preview divisor (1 at full resolution). lock_holder, when
// given, is released once the buffers have been read and before denoising.
// On the tiled path output must already have the output size; the whole-image path sizes it.
// output_is_squared_out: whether the settings' tone mapper stores squared display values (pass
// it to toNonLinearSpace); false without a tone mapper.
void runPipeline(PipelineScratch& scratch, const RenderChannels& render_channels, const RenderChannel* channel,
	uint64_t image_width, uint64_t image_height, uint64_t ss_factor,
	const RenderRegion* regions, size_t num_regions,
	const Colour3f* layer_weights, size_t num_layer_weights,
	float main_scale, float region_scale,
	const RendererSettings& settings, const float* filter_table,
	const Reference<PostProcessDiffraction>& diffraction_filter,
	Image4f& output, const Reference<ImageMapFloat>& spectral_output, bool& output_is_squared_out,
	uint64_t margin, Veltra::TaskManager& task_manager, uint64_t res_divisor,
	bool do_tone_mapping, bool allow_denoising,
	MasterBufferLockHolder* lock_holder, ShouldCancelCallback* should_cancel);

// Sums every buffer row into work_image (resized to the buffer size); the whole-image path's
// first step. regions are in output pixels.
void sumBuffers(const Colour3f* layer_weights, size_t num_layer_weights, float main_scale, float region_scale,
	const RenderChannels& render_channels, const RenderChannel* channel,
	const RenderRegion* regions, size_t num_regions, uint64_t margin, uint64_t ss_factor,
	bool zero_alpha_outside_region, float region_area_fraction, bool alpha_flag,
	Image4f& work_image, Veltra::TaskManager& task_manager);

// The summed-buffer path for steps that need the whole image at once (denoising, post-process
// diffraction, buffers without margins). Same arguments as runPipeline.
void runWholeImagePipeline(PipelineScratch& scratch, const RenderChannels& render_channels, const RenderChannel* channel,
	uint64_t image_width, uint64_t image_height, uint64_t ss_factor,
	const RenderRegion* regions, size_t num_regions,
	const Colour3f* layer_weights, size_t num_layer_weights,
	float main_scale, float region_scale,
	const RendererSettings& settings, const float* filter_table,
	const Reference<PostProcessDiffraction>& diffraction_filter,
	Image4f& output, uint64_t margin, Veltra::TaskManager& task_manager,
	bool do_tone_mapping, bool allow_denoising,
	MasterBufferLockHolder* lock_holder, ShouldCancelCallback* should_cancel);

// Sets dest (resized to the buffer size) to the four floats at channel_offset of every buffer
// pixel: region data times region_scale inside the active regions (output pixels, converted as
// for the sum), main data times main_scale elsewhere. Floats past the end of a pixel read 0.
void copyChannelToImage(const RenderChannels& render_channels, const RenderRegion* regions, size_t num_regions,
	int64_t channel_offset, float main_scale, float region_scale, uint64_t margin, uint64_t ss_factor, Image4f& dest);

// The denoiser's progress monitor: user_ptr is the caller's ShouldCancelCallback or null.
// Returns false (stop) once the callback asks to cancel.
bool denoiseProgressCallback(void* user_ptr, double progress);

// Fraction of the (W + 2m) x (H + 2m) buffer area that the regions cover (1 without regions).
float regionAreaFraction(const RenderRegion* regions, size_t num_regions, uint64_t image_width, uint64_t image_height, uint64_t margin);

// Turns linear pixels into display values in place: square root (square_root) or the sRGB
// transfer curve, optional dither of half a display step, un-premultiplied by alpha and
// clamped to [0, 1]. keep_alpha_linear leaves alpha out of the curve. bitmap, when given,
// receives the 8-bit RGBA pixels.
void toNonLinearSpace(Veltra::TaskManager& task_manager, PipelineScratch& scratch, bool keep_alpha_linear, bool dither,
	Image4f& image, bool square_root, Bitmap* bitmap);

// The display value of linear v under the sRGB transfer curve (a fit accurate to well within
// half an 8-bit step).
inline float sRGBFromLinear(float v);

// The display-step dither of pixel i, in [-0.5, 0.5) display steps.
float ditherNoise(uint32_t pixel_index);

// Fills texels of a baked light map that no sample reached (alpha <= 0.1) from their
// neighbours, twelve one-pixel passes, and sets every alpha to 1.
void dilateLightMap(Image4f& image, Image4f& dilation_copy);

} // namespace ImagingPipeline


inline float ImagingPipeline::sRGBFromLinear(float v)
{
	if(v <= 0.0031308f)
		return 12.92f * v;
	const float s = std::sqrt(v);
	return (0.040402449f * v - 0.19754738f) * v + 1.0486723f * s + 0.16347265f * std::sqrt(s) - 0.055f;
}
