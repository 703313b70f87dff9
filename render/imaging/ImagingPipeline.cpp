/*
 * Turns the renderer's interleaved float buffers into a finished image. runPipeline picks one of
 * two routes: the tiled route carries a 64 x 64 output tile through summing, colour stage, curves
 * and filtering in a per-thread scratch square, while the whole-image route runs each step over
 * the full buffer so that diffraction and denoising can see neighbouring pixels. Both routes share
 * sumPixel, colourStage and the parameter builders, and split their work through runTaskSlots,
 * which waits before returning because the contexts live on the caller's stack. PipelineScratch
 * keeps images, task objects and the denoiser between calls, so one scratch must not serve two
 * calls at once. toNonLinearSpace is a separate last step that encodes the result for display.
 */
#include "render/imaging/ImagingPipeline.h"

#include "core/ConPrint.h"
#include "core/Matrix3d.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/PrintOutput.h"
#include "core/SmallArray.h"
#include "core/TaskManager.h"
#include "graphics/Bitmap.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageResize.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/ReinhardToneMapper.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/MasterBuffer.h"
#include "render/spectral/SpectralTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>


namespace ImagingPipeline
{

// Counts output pixels on the tiled path and work image pixels in the tone-map tasks. A width of
// 130 gives (130 + 63) / 64 = 3 tiles, the last one 2 pixels wide.
static const int64_t TILE_SIZE = 64;

// Diffraction is tried at most this many times with a ten times higher brightness threshold
// when too many pixels count as bright.
static const int MAX_THRESHOLD_ROUNDS = 10;
// Bounds the cost of spreadDiffractedImage, where a bright pixel writes a whole window: with sigma
// 2 the radius is 10 and one pixel costs up to 20 x 20 = 400 writes.
static const size_t MAX_BRIGHT_PIXELS = 100000;


// A render region in buffer pixels: [x0, x1) x [y0, y1).
struct BufferRegion
{
	// Signed, so a region that shrinks to nothing or turns inside out just matches no pixel.
	int64_t x0, y0, x1, y1;
};


// Region r (output pixels) in buffer pixels at supersample factor s and margin m. Pixels on
// the region's edge also hold samples from outside it: keep them out.
static inline BufferRegion toBufferRegion(const RenderRegion& r, int64_t s, int64_t m)
{
	// With s = 2 and m = 1, an output range of 10 to 20 becomes 2 * 11 + 1 = 23 to 2 * 21 - 1 =
	// 41, so 18 of the 20 buffer columns count. At s = 1 a region two pixels wide becomes empty.
	return BufferRegion{ s * (r.x0 + m) + 1, s * (r.y0 + m) + 1, s * (r.x1 + m) - 1, s * (r.y1 + m) - 1 };
}

static inline bool regionsActive(const RenderChannels& rc)
{
	// The same pixel index is used in both buffers, so region data of another size cannot be read
	// and is ignored as a whole.
	return rc.regionDataPresent && rc.regionData.size() == rc.frontData.size();
}


// Everything the per-pixel sum reads. Lives on the caller's stack while the tasks run.
struct SumContext
{
	const float* main_data;
	const float* region_data;
	// The floats of one pixel lie together: pixel (x, y) starts at (y * buf_width + x) * stride,
	// and the layer, alpha and channel offsets count floats from there.
	size_t buf_width, buf_height, stride;

	const Colour4f* main_weights;   // layer gain times main scale; fourth lane 0
	const Colour4f* region_weights; // layer gain times region scale
	const int32_t* layer_offsets;
	size_t num_layers;

	// Used directly on channel and spectral values. The layer sum does not need them, since its
	// weights already contain the scale.
	float main_scale, region_scale;
	float main_alpha_factor, region_alpha_factor;
	bool alpha_flag;
	int64_t alpha_offset;

	// When false, the region list and zero_outside_regions have no effect and each pixel comes
	// from main_data.
	bool regions_active;
	const BufferRegion* regions;
	size_t num_regions;
	bool zero_outside_regions;

	bool has_channel;
	bool spectral;
	int64_t channel_offset;
	int channel_components;
	float spectral_start, spectral_bucket_width;

	Image4f* work_image; // sumBuffers only
};


// Owns the small per-call arrays a SumContext points into; up to 32 layers and 8 regions
// without touching the heap.
struct SumInputs
{
	SumInputs(const RenderChannels& rc, const RenderChannel* channel, const Colour3f* weights, size_t num_weights,
		float main_scale, float region_scale, const RenderRegion* in_regions, size_t num_regions, uint64_t margin, uint64_t ss,
		bool zero_outside, float area_fraction, bool alpha_flag)
	:	main_weights(std::min(rc.layers.size(), num_weights), Colour4f(0.f)),
		region_weights(main_weights.size(), Colour4f(0.f)),
		layer_offsets(main_weights.size(), 0),
		regions(num_regions, BufferRegion{0, 0, 0, 0})
	{
		// Layers without a weight, and weights without a layer, are left out: the arrays have the
		// smaller of the two counts.
		for(size_t l = 0; l < main_weights.size(); ++l)
		{
			main_weights[l] = Colour4f(weights[l].r * main_scale, weights[l].g * main_scale, weights[l].b * main_scale, 0.f);
			region_weights[l] = Colour4f(weights[l].r * region_scale, weights[l].g * region_scale, weights[l].b * region_scale, 0.f);
			layer_offsets[l] = rc.layers[l].offset;
		}
		const int64_t s = (int64_t)ss, m = (int64_t)margin;
		for(size_t i = 0; i < num_regions; ++i)
			regions[i] = toBufferRegion(in_regions[i], s, m);

		c.main_data = rc.frontData.data();
		c.region_data = rc.regionData.data();
		c.buf_width = (size_t)rc.width;
		c.buf_height = (size_t)rc.height;
		c.stride = (size_t)rc.stride;
		c.main_weights = main_weights.data();
		c.region_weights = region_weights.data();
		c.layer_offsets = layer_offsets.data();
		c.num_layers = main_weights.size();
		c.main_scale = main_scale;
		c.region_scale = region_scale;
		c.main_alpha_factor = (1 + main_scale) * main_scale;
		c.region_alpha_factor = (1 + area_fraction) * region_scale;
		// Without an alpha channel there is nothing to read: alpha stays 1.
		c.alpha_flag = alpha_flag && rc.alpha.isPresent();
		c.alpha_offset = rc.alpha.offset;
		c.regions_active = regionsActive(rc);
		c.regions = regions.data();
		c.num_regions = regions.size();
		c.zero_outside_regions = zero_outside;
		c.has_channel = channel != nullptr;
		// The spectral branch of sumPixel divides by the bucket count, so a channel with no
		// components must not enter it.
		c.spectral = channel && channel->type == RenderChannelType_Spectral && channel->numComponents > 0;
		c.channel_offset = channel ? channel->offset : 0;
		c.channel_components = channel ? channel->numComponents : 0;
		c.spectral_start = rc.spectralStartWavelength;
		c.spectral_bucket_width = rc.spectralBucketWidth;
		// Tiles sum into scratch squares and leave this null. SumBuffersTask dereferences it, so
		// whoever starts that task has to set it first.
		c.work_image = nullptr;
	}

	// Must stay the first member: members are initialised in declaration order, and the next two
	// arrays take their size from this one.
	SmallArray<Colour4f, 32> main_weights;
	SmallArray<Colour4f, 32> region_weights;
	SmallArray<int32_t, 32> layer_offsets;
	SmallArray<BufferRegion, 8> regions;
	// Holds raw pointers into the arrays above. A copied SumInputs would still point into the
	// original, so keep the object in place until the tasks reading c have finished.
	SumContext c;
};


// The value of buffer pixel (x, y). spectral_out, for a spectral channel, receives the
// scaled bucket values.
static inline void sumPixel(const SumContext& c, size_t x, size_t y, Colour4f& out, float* spectral_out)
{
	// These four values belong together and are switched together for a pixel inside a region, so
	// that region samples are not weighted by the main buffer's scale.
	const float* data = c.main_data;
	const Colour4f* weights = c.main_weights;
	float scale = c.main_scale;
	float alpha_factor = c.main_alpha_factor;

	if(c.regions_active)
	{
		bool in_region = false;
		// The search stops at the first match, so overlapping regions do not add a pixel twice.
		for(size_t r = 0; r < c.num_regions; ++r)
		{
			const BufferRegion& reg = c.regions[r];
			if((int64_t)x >= reg.x0 && (int64_t)x < reg.x1 && (int64_t)y >= reg.y0 && (int64_t)y < reg.y1)
			{
				in_region = true;
				break;
			}
		}
		if(in_region)
		{
			data = c.region_data;
			weights = c.region_weights;
			scale = c.region_scale;
			alpha_factor = c.region_alpha_factor;
		}
		else if(c.zero_outside_regions || c.main_scale == 0)
		{
			// Nothing was rendered here (or it is to be cut away): black, and transparent only
			// when zero alpha outside the regions is asked for.
			out = Colour4f(0, 0, 0, c.zero_outside_regions ? 0.f : 1.f);
			// The bucket scratch is reused from tile to tile. Without this the pixel would show
			// the buckets of an earlier tile.
			if(spectral_out)
				for(int i = 0; i < c.channel_components; ++i)
					spectral_out[i] = 0;
			return;
		}
	}

	// In a buffer 10 pixels wide with stride 8, pixel (3, 2) starts at float (2 * 10 + 3) * 8 =
	// 184.
	const float* pixel = data + (y * c.buf_width + x) * c.stride;
	if(c.spectral)
	{
		const float* buckets = pixel + c.channel_offset;
		const int n = c.channel_components;
		float X = 0, Y = 0, Z = 0;
		for(int i = 0; i < n; ++i)
		{
			const float v = buckets[i] * scale;
			if(spectral_out)
				spectral_out[i] = v;
			// The half puts the wavelength at the centre of the bucket: with a start of 400 and a
			// width of 10, bucket 0 is looked up at 405 and bucket 3 at 435.
			const float wavelength = c.spectral_start + ((float)i + 0.5f) * c.spectral_bucket_width;
			const float* cmf = XYZColourMatchingTable[spectralBinIndex(wavelength)];
			X += cmf[0] * v;
			Y += cmf[1] * v;
			Z += cmf[2] * v;
		}
		// Averages over the buckets, so the brightness does not grow when the same range is cut
		// into more of them.
		const float inv_n = 1.f / (float)n;
		out = Colour4f(X * inv_n, Y * inv_n, Z * inv_n, 1.f);
		return;
	}

	Colour4f v;
	if(c.has_channel)
	{
		const float* ch = pixel + c.channel_offset;
		if(c.channel_components < 3)
			v = Colour4f(ch[0] * scale);
		else
			v = Colour4f(ch[0] * scale, ch[1] * scale, ch[2] * scale, c.channel_components >= 4 ? ch[3] * scale : 0.f);
	}
	else
	{
		// A layer's fourth float is not part of it (its weight lane is 0), so it is not read.
		v = Colour4f(0.f);
		for(size_t l = 0; l < c.num_layers; ++l)
		{
			const float* layer = pixel + c.layer_offsets[l];
			v.x[0] += weights[l].x[0] * layer[0];
			v.x[1] += weights[l].x[1] * layer[1];
			v.x[2] += weights[l].x[2] * layer[2];
		}
	}
	// Alpha comes from the alpha channel even when another channel is shown, and is 1 when it is
	// not wanted. The spectral branch has already returned with alpha 1.
	v.x[3] = c.alpha_flag ? alpha_factor * pixel[c.alpha_offset] : 1.f;
	out = v;
}


// The colour stage: shadow pass, tone mapping, or a 4 x 4 matrix with a floor.
struct ColourParams
{
	// Checked in this order by colourStage: the shadow pass wins over a tone mapper, and the
	// matrix is used when neither is set.
	bool shadow_pass;
	const ToneMapper* tone_mapper; // null: the matrix branch
	ToneMapParams tone_map_params;
	float matrix[16];              // row-major
	float floor;
};


// Works in place, so a pixel must pass through once per run. The rectangle is cut to the image,
// which lets callers hand in full tiles at the edges: on an image 100 wide, the tile from 64 to
// 128 covers 64 to 99.
static void colourStage(const ColourParams& c, Image4f& image, int x0, int y0, int x1, int y1)
{
	x0 = std::max(0, x0);
	y0 = std::max(0, y0);
	x1 = std::min((int)image.getWidth(), x1);
	y1 = std::min((int)image.getHeight(), y1);
	if(c.shadow_pass)
	{
		for(int y = y0; y < y1; ++y)
			for(int x = x0; x < x1; ++x)
			{
				Colour4f& p = image.getPixel(x, y);
				// The first two lanes are read as a ratio. (0.2, 0.8) gives a shadow of 0.25 and
				// so alpha 0.75; a positive value over 0 is infinite, clamps to 1 and gives alpha
				// 0; 0 over 0 gives alpha 1.
				const float q = p.x[0] / p.x[1];
				const float shadow = q > 0 ? (q < 1 ? q : 1.f) : 0.f; // NaN counts as 0
				p = Colour4f(0, 0, 0, 1 - shadow);
			}
	}
	else if(c.tone_mapper)
		c.tone_mapper->toneMap(c.tone_map_params, image, x0, y0, x1, y1);
	else
	{
		const float* M = c.matrix;
		for(int y = y0; y < y1; ++y)
			for(int x = x0; x < x1; ++x)
			{
				Colour4f& p = image.getPixel(x, y);
				// Copied because p is overwritten one lane at a time while the later rows still
				// need the old lanes.
				const Colour4f in = p;
				for(int r = 0; r < 4; ++r)
				{
					const float v = M[4 * r] * in.x[0] + M[4 * r + 1] * in.x[1] + M[4 * r + 2] * in.x[2] + M[4 * r + 3] * in.x[3];
					p.x[r] = std::max(v, c.floor);
				}
			}
	}
}


// Shared by the tile tasks, which read it without a lock. A task writes just the output pixels of
// its own tiles and the scratch of the thread it runs on.
struct TiledContext
{
	const SumContext* sum;
	const ColourParams* colour;
	const ToneCurveTable* curves; // null for identity curves
	PipelineScratch* scratch;
	Image4f* output;
	ImageMapFloat* spectral_output; // null unless a spectral channel is shown
	size_t num_buckets;
	// half_e0 is how far, in buffer pixels, the source rectangle of a tile reaches past its
	// outermost filter centres; filter_half_width is the reach of the weight table itself.
	int64_t ss, margin, half_e0, filter_half_width;
	const float* filter_table;
	// One buffer pixel per output pixel: tiles are copied with the margin offset and the filter
	// table is not read.
	bool one_to_one;
	int side; // scratch square side
	size_t out_width, out_height, tiles_x;
};


struct ToneMapContext
{
	const ColourParams* colour;
	Image4f* image;
	size_t tiles_x;
};


// Shared by the conversion tasks, whose begin and end are pixel indices into both arrays.
struct ConversionContext
{
	Colour4f* pixels;
	uint8_t* bitmap_bytes; // 4 per pixel, or null
	bool keep_alpha_linear, dither, square_root;
};


// Cuts [0, n) into max(1, min(max_tasks, n)) contiguous ranges of ceil(n / tasks) items,
// runs them on the task objects of slots (made once, then reused) and waits.
template <class TaskType, class Context>
static void runTaskSlots(std::vector<Reference<TaskType>>& slots, Veltra::TaskManager& task_manager, const Context* context,
	size_t n, size_t max_tasks)
{
	if(n == 0)
		return;
	const size_t num_tasks = std::max<size_t>(1, std::min(max_tasks, n));
	// Rounded up so that the ranges cover n: 10 items on 4 tasks give chunks of 3, 3, 3 and 1.
	const size_t chunk = (n + num_tasks - 1) / num_tasks;
	if(slots.size() < num_tasks)
		slots.resize(num_tasks);
	for(size_t i = 0; i < num_tasks; ++i)
	{
		const size_t begin = std::min(n, i * chunk), end = std::min(n, begin + chunk);
		// Rounding up can use up the items early. With 5 items on 4 tasks the chunk is 2, the
		// ranges are 0-2, 2-4 and 4-5, and the fourth task has nothing to do.
		if(begin >= end)
			continue;
		if(!slots[i])
			slots[i] = new TaskType();
		// A task object from an earlier call can be refilled here because that call waited until
		// the task was done.
		slots[i]->context = context;
		slots[i]->begin = begin;
		slots[i]->end = end;
		task_manager.addTask(Veltra::TaskRef(slots[i].getPointer()));
	}
	// The context and what it points to usually sit on the caller's stack, so returning before the
	// tasks end would leave them with dangling pointers.
	task_manager.waitForTasksToComplete();
}


static size_t numTaskThreads(Veltra::TaskManager& task_manager)
{
	// A manager made with 0 threads runs its tasks on the waiting thread, so there must still be
	// one task and one scratch square.
	return std::max<size_t>(1, task_manager.getNumThreads());
}


// Takes one output tile from the render buffers to the output: sum the source rectangle, run the
// colour stage, then copy or filter. Spectral buckets travel beside the colours in their own
// scratch and skip the colour stage and the curves.
static void processTile(const TiledContext& c, size_t tile, Image4f& scratch_image, float* spectral_scratch)
{
	// Tiles are numbered row by row: with 3 tiles across, tile 5 starts at x = (5 % 3) * 64 = 128
	// and y = (5 / 3) * 64 = 64.
	const int64_t x0 = (int64_t)(tile % c.tiles_x) * TILE_SIZE;
	const int64_t y0 = (int64_t)(tile / c.tiles_x) * TILE_SIZE;
	const int64_t x1 = std::min<int64_t>(x0 + TILE_SIZE, (int64_t)c.out_width);
	const int64_t y1 = std::min<int64_t>(y0 + TILE_SIZE, (int64_t)c.out_height);
	const int64_t s = c.ss, m = c.margin;
	const SumContext& sum = *c.sum;
	const size_t N = c.num_buckets;
	float* const spectral_out = c.spectral_output ? spectral_scratch : nullptr;

	int64_t sx0, sx1, sy0, sy1;
	if(c.one_to_one)
	{
		sx0 = x0 + m;
		sy0 = y0 + m;
		sx1 = std::min<int64_t>(x1 + m, (int64_t)sum.buf_width);
		sy1 = std::min<int64_t>(y1 + m, (int64_t)sum.buf_height);
	}
	else
	{
		// Output pixel x is centred on buffer pixel s * (x + m), and the rectangle reaches half_e0
		// - 1 pixels past the first and last centre. With s = 2, m = 1 and half_e0 = 2, a tile
		// from 0 to 64 reads from 1 up to but not including 130, which is 129 pixels and fits a
		// side of 132.
		sx0 = s * (x0 + m) - c.half_e0 + 1;
		sy0 = s * (y0 + m) - c.half_e0 + 1;
		sx1 = s * (x1 - 1 + m) + c.half_e0;
		sy1 = s * (y1 - 1 + m) + c.half_e0;
	}
	// Becomes 0 when the tile lies wholly beyond the buffer, so that the loops and index sums
	// below do not see a negative width.
	const int64_t rw = std::max<int64_t>(0, sx1 - sx0);

	// Sum the source rectangle densely (row stride rw) into the scratch square. Source pixels
	// outside the buffer (margins narrower than the filter) count as black.
	Colour4f* const sp = scratch_image.getPixelData();
	for(int64_t sy = sy0; sy < sy1; ++sy)
		for(int64_t sx = sx0; sx < sx1; ++sx)
		{
			const size_t i = (size_t)((sy - sy0) * rw + (sx - sx0));
			float* bucket_out = spectral_out ? spectral_out + i * N : nullptr;
			if(sx >= 0 && sy >= 0 && sx < (int64_t)sum.buf_width && sy < (int64_t)sum.buf_height)
				sumPixel(sum, (size_t)sx, (size_t)sy, sp[i], bucket_out);
			else
			{
				sp[i] = Colour4f(0.f);
				if(bucket_out)
					std::memset(bucket_out, 0, N * sizeof(float));
			}
		}

	// The pixels are packed with row stride rw, not side, so the rectangle does not line up with
	// the scratch image's own rows. Running over the full square reaches them whatever rw is,
	// which works because the matrix and shadow branches do not depend on position.
	colourStage(*c.colour, scratch_image, 0, 0, c.side, c.side);

	Image4f& output = *c.output;
	if(c.one_to_one)
	{
		for(int64_t y = y0; y < y1; ++y)
			for(int64_t x = x0; x < x1; ++x)
			{
				// Must be tested before sp[i] is used: past the end of a row, i would land on the
				// first pixels of the next one. Output pixels that the buffer does not reach start
				// from black.
				const bool inside = x + m < sx1 && y + m < sy1;
				const size_t i = (size_t)((y - y0) * rw + (x - x0));
				Colour4f p = inside ? sp[i] : Colour4f(0.f);
				if(c.curves)
					c.curves->apply(p);
				output.getPixel((size_t)x, (size_t)y) = p;
				if(spectral_out)
				{
					float* dst = c.spectral_output->getPixel((size_t)x, (size_t)y);
					for(size_t b = 0; b < N; ++b)
						dst[b] = inside ? spectral_out[i * N + b] : 0.f;
				}
			}
		return;
	}

	// Here the curves act on source pixels before the filter, while runWholeImagePipeline applies
	// them after downsizing.
	if(c.curves)
	{
		const size_t n = (size_t)c.side * (size_t)c.side;
		for(size_t i = 0; i < n; ++i)
			c.curves->apply(sp[i]);
	}

	const int64_t window = 2 * c.filter_half_width + 1;
	for(int64_t y = y0; y < y1; ++y)
		for(int64_t x = x0; x < x1; ++x)
		{
			// The window's first source pixel. One output step moves s source pixels, so with s =
			// 2 and rw = 129 the pixel 3 right and 1 down from the tile's corner starts at 1 * 2 *
			// 129 + 3 * 2 = 264.
			const size_t base = (size_t)((y - y0) * s * rw + (x - x0) * s);
			Colour4f acc(0.f);
			// The weights are stored row by row, window * window of them, and the pointer runs on
			// through both loops. They are applied as they are, with no division by their sum.
			const float* w = c.filter_table;
			for(int64_t wy = 0; wy < window; ++wy)
			{
				const Colour4f* row = sp + base + (size_t)(wy * rw);
				for(int64_t wx = 0; wx < window; ++wx)
					acc += row[wx] * *w++;
			}
			output.getPixel((size_t)x, (size_t)y) = acc;

			if(spectral_out)
			{
				float* dst = c.spectral_output->getPixel((size_t)x, (size_t)y);
				for(size_t b = 0; b < N; ++b)
				{
					float bucket_acc = 0;
					const float* wb = c.filter_table;
					for(int64_t wy = 0; wy < window; ++wy)
					{
						// Buckets of one source pixel lie next to each other, so the same bucket
						// of the next source pixel is N floats further on.
						const float* row = spectral_out + (base + (size_t)(wy * rw)) * N + b;
						for(int64_t wx = 0; wx < window; ++wx)
							bucket_acc += row[(size_t)wx * N] * *wb++;
					}
					dst[b] = bucket_acc;
				}
			}
		}
}


// Scratch is chosen by thread, not by task, so tiles running at the same time do not share a
// square. runTiledPipeline must have sized the per-thread arrays to cover thread_index beforehand.
void ImagePipelineTask::run(size_t thread_index)
{
	const TiledContext& c = *context;
	Image4f& scratch_image = c.scratch->thread_images[thread_index];
	float* spectral_scratch = c.spectral_output ? c.scratch->thread_spectral_maps[thread_index]->getData() : nullptr;
	for(size_t t = begin; t < end; ++t)
		processTile(c, t, scratch_image, spectral_scratch);
}


// begin and end are buffer rows. Tasks write separate rows of the work image and just read the
// rest, so no lock is needed.
void SumBuffersTask::run(size_t)
{
	const SumContext& c = *context;
	Image4f& work = *c.work_image;
	for(size_t y = begin; y < end; ++y)
		for(size_t x = 0; x < c.buf_width; ++x)
			sumPixel(c, x, y, work.getPixel(x, y), nullptr);
}


// begin and end are tile numbers. Tiles at the right and bottom edge are passed at full size and
// cut by colourStage.
void ToneMapTask::run(size_t)
{
	const ToneMapContext& c = *context;
	for(size_t t = begin; t < end; ++t)
	{
		const int x0 = (int)((t % c.tiles_x) * TILE_SIZE), y0 = (int)((t / c.tiles_x) * TILE_SIZE);
		colourStage(*c.colour, *c.image, x0, y0, x0 + (int)TILE_SIZE, y0 + (int)TILE_SIZE);
	}
}


// Hashes the index into a value from -0.5 to 0.5; the unsigned products wrap by design of the
// type. The result depends on i alone, so the noise pattern is the same for any number of threads.
// A final g of 0x80000000 gives 0.
float ditherNoise(uint32_t i)
{
	uint32_t g = (i ^ 0xbc602fu) * 0x9e3779b9u;
	g ^= (g << 6) | (g >> 26);
	g *= 0x9e3779b9u;
	g += (g << 5) ^ (g >> 12);
	return (float)((double)g * (1.0 / 4294967296.0) - 0.5);
}


// v > 0 ? v : 0, with NaN going to 0.
static inline float atLeastZero(float v) { return v > 0 ? v : 0.f; }


void ToNonLinearSpaceTask::run(size_t)
{
	const ConversionContext& c = *context;
	for(size_t i = begin; i < end; ++i)
	{
		Colour4f p = c.pixels[i];
		// This branch takes the root of alpha too, so keep_alpha_linear matters just for the sRGB
		// branch.
		if(c.square_root)
		{
			for(int k = 0; k < 4; ++k)
				p.x[k] = std::sqrt(p.x[k]);
		}
		else
		{
			for(int k = 0; k < 3; ++k)
				p.x[k] = sRGBFromLinear(p.x[k]);
			if(!c.keep_alpha_linear)
				p.x[3] = sRGBFromLinear(p.x[3]);
		}

		// Added after encoding, so the noise spans one 8-bit step: at most half of 1/255 up or
		// down. The three lanes get the same offset, which keeps greys grey.
		if(c.dither)
		{
			const float n = ditherNoise((uint32_t)i) * (1.f / 255.f);
			for(int k = 0; k < 3; ++k)
				p.x[k] += n;
		}

		// The noise can push dark values below 0. They are lifted before the division, since a
		// negative lane over zero alpha would become negative infinity.
		for(int k = 0; k < 4; ++k)
			p.x[k] = atLeastZero(p.x[k]);
		// Undoes the multiplication by alpha: a lane of 0.3 with alpha 0.5 becomes 0.6. The
		// divisor is alpha as it stands after the encoding above.
		for(int k = 0; k < 3; ++k)
			p.x[k] /= p.x[3]; // alpha 0: a positive lane becomes inf (then 1), a zero lane NaN (then 0)
		for(int k = 0; k < 4; ++k)
			p.x[k] = p.x[k] >= 1 ? 1.f : atLeastZero(p.x[k]);
		c.pixels[i] = p;

		// The cast truncates, so a factor of 255.9 lets values from about 0.9965 reach 255, while
		// 1 gives 255.9 and still fits a byte. 0.5 gives 127.95 and is stored as 127.
		if(c.bitmap_bytes)
			for(int k = 0; k < 4; ++k)
				c.bitmap_bytes[4 * i + k] = (uint8_t)(p.x[k] * 255.9f);
	}
}


static void setCurveToIdentity(ToneCurveTable& t, int c)
{
	// The same values build would derive for a curve from 0 to 1: 63 / (1 - 0) = 63 table steps
	// per unit.
	t.x0[c] = 0;
	t.x1[c] = 1;
	t.scale[c] = 63;
	for(int k = 0; k < 64; ++k)
		t.table[c][k] = (float)k / 63;
}


static bool isIdentityCurve(const SplineFloat* curve)
{
	// These five numbers are exact in binary, so comparing with != does not suffer from rounding.
	static const float diagonal[5] = { 0.f, 0.25f, 0.5f, 0.75f, 1.f };
	if(curve->numKeys() != 5)
		return false;
	for(int i = 0; i < 5; ++i)
		if(curve->x[i] != diagonal[i] || curve->y[i] != diagonal[i])
			return false;
	return true;
}


bool ToneCurveTable::isIdentity(const RendererSettings& settings)
{
	const SplineFloat* curves[4] = { settings.overall_curve.getPointer(), settings.red_curve.getPointer(),
		settings.green_curve.getPointer(), settings.blue_curve.getPointer() };
	bool all_absent = true, all_diagonal = true;
	for(const SplineFloat* c : curves)
	{
		all_absent = all_absent && !c;
		// The null test has to come before isIdentityCurve, which dereferences its argument.
		all_diagonal = all_diagonal && c && isIdentityCurve(c);
	}
	// A mix of absent and diagonal curves does not count as identity; build then fills tables for
	// it.
	return all_absent || all_diagonal;
}


bool ToneCurveTable::build(const RendererSettings& settings)
{
	// On false the tables are left unfilled, so a caller may use apply only after a true result.
	if(isIdentity(settings))
		return false;
	const SplineFloat* curves[4] = { settings.overall_curve.getPointer(), settings.red_curve.getPointer(),
		settings.green_curve.getPointer(), settings.blue_curve.getPointer() };
	for(int c = 0; c < 4; ++c)
	{
		// Absent or keyless curves (which the settings never hold) pass values through.
		if(!curves[c] || curves[c]->numKeys() == 0)
		{
			setCurveToIdentity(*this, c);
			continue;
		}
		const SplineFloat& curve = *curves[c];
		x0[c] = curve.x.front();
		x1[c] = curve.x.back();
		// Table steps per unit of x. Keys from 0 to 2 give 63 / 2 = 31.5, and entry 63 is then
		// sampled at x = 2, the last key.
		scale[c] = 63.f / (x1[c] - x0[c]);
		for(int k = 0; k < 64; ++k)
			table[c][k] = curve.evaluate(x0[c] + (float)k * (x1[c] - x0[c]) / 63.f);
	}
	return true;
}


// Each region's share of the image with its margins on both sides, added up; overlapping regions
// count twice, and no regions at all means 1. Without a margin, a 50 x 25 region in a 100 x 50
// image gives 0.5 * 0.5 = 0.25.
float regionAreaFraction(const RenderRegion* regions, size_t num_regions, uint64_t image_width, uint64_t image_height, uint64_t margin)
{
	if(num_regions == 0)
		return 1.f;
	const double W = (double)image_width, H = (double)image_height, m = (double)margin;
	double sum = 0;
	for(size_t i = 0; i < num_regions; ++i)
	{
		const RenderRegion& r = regions[i];
		const double w = std::min(W, (double)r.x1) - std::max((double)r.x0, 0.0);
		const double h = std::min(H, (double)r.y1) - std::max((double)r.y0, 0.0);
		sum += w / (W + 2 * m) * (h / (H + 2 * m));
	}
	return (float)sum;
}


// Tone-mapper parameters for this call: the white-balance matrix and, for Reinhard, the
// luminance statistics of the whole buffer.
static ToneMapParams makeToneMapParams(const RendererSettings& settings, const RenderChannels& rc,
	const Colour3f* layer_weights, size_t num_layer_weights, float main_scale)
{
	ToneMapParams params(settings.white_balance_converter ? settings.white_balance_converter->combined : Matrix3d::identity());

	// The statistics need a pass over the whole buffer, so they are gathered just for the tone
	// mapper that uses them. A null tone mapper also fails the cast.
	if(dynamic_cast<const ReinhardToneMapper*>(settings.tone_mapper.getPointer()))
	{
		const size_t num_layers = std::min(rc.layers.size(), num_layer_weights);
		const size_t num_pixels = (size_t)(rc.width * rc.height);
		if(num_layers > 0 && num_pixels > 0 && rc.frontData.size() >= rc.numFloats())
		{
			LightLayerBuffers buffers;
			buffers.data = rc.frontData.data() + rc.layers[0].offset;
			buffers.num_pixels = num_pixels;
			buffers.floats_per_pixel = (size_t)rc.stride;
			buffers.num_layers = num_layers;
			// Taken from the first two layers and used for all of them, so the layers must lie at
			// equal distances within a pixel.
			buffers.layer_stride = num_layers > 1 ? (size_t)(rc.layers[1].offset - rc.layers[0].offset) : 0;
			ReinhardToneMapper::computeAverageAndMaxLuminance(buffers, layer_weights, main_scale,
				params.average_luminance, params.max_luminance);
		}
	}
	return params;
}


static bool isColourKind(const RenderChannel* channel)
{
	// A null channel stands for the weighted sum of the layers, so it gets the same treatment as a
	// colour channel.
	return !channel || channel->type == RenderChannelType_Layer || channel->type == RenderChannelType_Lighting;
}


static void makeColourParams(ColourParams& c, const RendererSettings& settings, const RenderChannel* channel,
	bool do_tone_mapping, const ToneMapParams& params)
{
	c.shadow_pass = settings.shadow_pass;
	// sumPixel has already turned the buckets of a spectral channel into X, Y and Z, so it can be
	// tone mapped. Other data channels go through the matrix branch even when tone mapping is on.
	const bool tone_mappable = isColourKind(channel) || channel->type == RenderChannelType_Spectral;
	c.tone_mapper = (do_tone_mapping && tone_mappable) ? settings.tone_mapper.getPointer() : nullptr;
	c.tone_map_params = params;

	// Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix.
	for(int i = 0; i < 16; ++i)
		c.matrix[i] = (i % 5 == 0) ? 1.f : 0.f;
	// Fills just the upper left 3 x 3 part, so alpha still passes unchanged. Channels that are not
	// colour, spectral ones included, keep the identity.
	if(isColourKind(channel))
		for(int r = 0; r < 3; ++r)
			for(int k = 0; k < 3; ++k)
				c.matrix[4 * r + k] = params.colour_matrix[3 * r + k];
	// Auxiliary channels may hold negative values, which a floor of 0 would wipe out; minus
	// infinity lets them through.
	c.floor = (channel && channel->type == RenderChannelType_Auxiliary) ? -std::numeric_limits<float>::infinity() : 0.f;
}


static bool alphaWanted(const RendererSettings& settings)
{
	// Light map baking needs alpha whatever the foreground setting is, because dilateLightMap
	// reads it as the coverage of a texel.
	return settings.render_foreground_alpha || settings.light_map_baking_ob_uid >= 0;
}


void sumBuffers(const Colour3f* layer_weights, size_t num_layer_weights, float main_scale, float region_scale,
	const RenderChannels& render_channels, const RenderChannel* channel,
	const RenderRegion* regions, size_t num_regions, uint64_t margin, uint64_t ss_factor,
	bool zero_alpha_outside_region, float region_area_fraction, bool alpha_flag,
	Image4f& work_image, Veltra::TaskManager& task_manager)
{
	work_image.resizeNoCopy((size_t)render_channels.width, (size_t)render_channels.height);
	SumInputs inputs(render_channels, channel, layer_weights, num_layer_weights, main_scale, region_scale, regions, num_regions,
		margin, ss_factor, zero_alpha_outside_region, region_area_fraction, alpha_flag);
	inputs.c.work_image = &work_image;

	// The task objects are short-lived here: sumBuffers has no scratch of its own.
	std::vector<Reference<SumBuffersTask>> slots;
	runTaskSlots(slots, task_manager, &inputs.c, (size_t)render_channels.height, numTaskThreads(task_manager));
}


namespace
{
class NullPrintOutput : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};
}


// Spreads the bright pixels of the diffracted image over their neighbourhood with a Gaussian
// of deviation sigma and adds the others back in place, into work (zeroed by the caller).
static void spreadDiffractedImage(const Image4f& diffracted, Image4f& work, float threshold_start, float sigma)
{
	const size_t W = diffracted.getWidth(), H = diffracted.getHeight();
	const Colour4f* d = diffracted.getPixelData();
	const size_t n = W * H;
	// Alpha is left out, so an opaque dark pixel does not count as bright.
	auto mean = [](const Colour4f& p) { return (p.x[0] + p.x[1] + p.x[2]) * (1.f / 3.f); };

	float threshold = threshold_start;
	for(int round = 0; round < MAX_THRESHOLD_ROUNDS; ++round)
	{
		size_t count = 0;
		for(size_t i = 0; i < n; ++i)
			if(mean(d[i]) > threshold)
				++count;
		if(count < MAX_BRIGHT_PIXELS)
			break;
		// From a start of 10 the next rounds test 100 and 1000. If the rounds run out, the last
		// raised value is used without another count.
		threshold *= 10;
	}

	const double two_sigma2 = 2.0 * (double)sigma * (double)sigma;
	const double norm = 1.0 / (3.14159265358979323846 * two_sigma2);
	// At five deviations the Gaussian is close to 0. With sigma 2 the radius is 10 pixels.
	const int64_t R = (int64_t)std::ceil(5.0 * (double)sigma);
	const double g_R = norm * std::exp(-(double)(R * R) / two_sigma2);

	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			const Colour4f& p = diffracted.getPixel(x, y);
			if(mean(p) > threshold)
			{
				// The range leaves out x + R. Nothing is lost, because the weight there is already
				// 0.
				const int64_t qx0 = std::max<int64_t>(0, (int64_t)x - R), qx1 = std::min<int64_t>((int64_t)W, (int64_t)x + R);
				const int64_t qy0 = std::max<int64_t>(0, (int64_t)y - R), qy1 = std::min<int64_t>((int64_t)H, (int64_t)y + R);
				for(int64_t qy = qy0; qy < qy1; ++qy)
					for(int64_t qx = qx0; qx < qx1; ++qx)
					{
						const double dx = (double)(qx - (int64_t)x), dy = (double)(qy - (int64_t)y);
						// Subtracting the value at distance R lets the kernel fall to 0 at its rim
						// instead of ending in a step. The corners of the square lie further out
						// and would go negative, hence the max.
						const double weight = std::max(0.0, norm * std::exp(-(dx * dx + dy * dy) / two_sigma2) - g_R);
						// Writes to pixels other than (x, y), so the loop cannot simply be split
						// into tasks, and the source must be a separate image.
						work.getPixel((size_t)qx, (size_t)qy) += p * (float)weight;
					}
			}
			else
				work.getPixel(x, y) += p;
			work.getPixel(x, y).x[3] = p.x[3];
		}
}


void copyChannelToImage(const RenderChannels& rc, const RenderRegion* regions, size_t num_regions,
	int64_t channel_offset, float main_scale, float region_scale, uint64_t margin, uint64_t ss_factor, Image4f& dest)
{
	const size_t W = (size_t)rc.width, H = (size_t)rc.height, stride = (size_t)rc.stride;
	dest.resizeNoCopy(W, H);
	const bool active = regionsActive(rc);
	// Without usable region data the list is empty, and each pixel comes from the main buffer.
	SmallArray<BufferRegion, 8> buffer_regions(active ? num_regions : 0, BufferRegion{0, 0, 0, 0});
	for(size_t i = 0; i < buffer_regions.size(); ++i)
		buffer_regions[i] = toBufferRegion(regions[i], (int64_t)std::max<uint64_t>(1, ss_factor), (int64_t)margin);
	// A channel of fewer than four floats at the end of a pixel: read only what the pixel has.
	const int64_t n = channel_offset < 0 ? 0 : std::min<int64_t>(4, (int64_t)stride - channel_offset);

	for(size_t y = 0; y < H; ++y)
		for(size_t x = 0; x < W; ++x)
		{
			const float* data = rc.frontData.data();
			float scale = main_scale;
			// Picks the buffer as sumPixel does, but pixels outside the regions keep their main
			// buffer value rather than being blanked.
			for(size_t r = 0; r < buffer_regions.size(); ++r)
			{
				const BufferRegion& reg = buffer_regions[r];
				if((int64_t)x >= reg.x0 && (int64_t)x < reg.x1 && (int64_t)y >= reg.y0 && (int64_t)y < reg.y1)
				{
					data = rc.regionData.data();
					scale = region_scale;
					break;
				}
			}
			const float* src = data + (y * W + x) * stride + channel_offset;
			Colour4f& d = dest.getPixel(x, y);
			// Lanes the pixel does not have become 0: with stride 20 and offset 18, n is 2 and the
			// last two lanes are cleared. A negative offset makes n 0 and the image black.
			for(int64_t k = 0; k < 4; ++k)
				d.x[k] = k < n ? src[k] * scale : 0.f;
		}
}


bool denoiseProgressCallback(void* user_ptr, double /*progress*/)
{
	// The denoiser goes on while the result is true and stops on false. Without a cancel object
	// there is nothing that could stop it.
	if(!user_ptr)
		return true;
	return !static_cast<ShouldCancelCallback*>(user_ptr)->shouldCancel();
}


// Filters the work image in place with the denoiser, guided by the albedo and normals channels
// when they are rendered. The buffer lock is let go once the guides have been copied.
static void denoiseWorkImage(PipelineScratch& scratch, const RenderChannels& rc, const RendererSettings& settings,
	const RenderRegion* regions, size_t num_regions, float main_scale, float region_scale, uint64_t margin, uint64_t ss_factor,
	MasterBufferLockHolder* lock_holder, ShouldCancelCallback* should_cancel)
{
	// Device and filter are made at first use and kept in the scratch, whose destructor releases
	// them.
	if(!scratch.denoise_device)
	{
		scratch.denoise_device = oidnNewDevice(OIDN_DEVICE_TYPE_DEFAULT);
		oidnCommitDevice(scratch.denoise_device);
	}
	if(!scratch.denoise_filter)
		scratch.denoise_filter = oidnNewFilter(scratch.denoise_device, settings.light_map_baking_ob_uid >= 0 ? "RTLightmap" : "RT");
	OIDNFilter filter = scratch.denoise_filter;

	Image4f& work = scratch.work_image;
	const bool has_albedo = rc.albedo.offset >= 0;
	const bool has_normals = rc.normals.offset >= 0;
	const bool baking = settings.light_map_baking_ob_uid >= 0;
	auto fill_guide = [&](const RenderChannel& ch, Image4f& image) {
		copyChannelToImage(rc, regions, num_regions, ch.offset, main_scale, region_scale, margin, ss_factor, image);
	};
	// Every image is bound as three floats of a Colour4f pixel.
	auto bind = [&](const char* name, Image4f& image) {
		// The filter works directly on the image's memory, so the pixels must stay allocated until
		// it has run. The byte stride of a full Colour4f makes it step over the fourth float,
		// leaving alpha as it was.
		oidnSetSharedFilterImage(filter, name, image.getPixelData(), OIDN_FORMAT_FLOAT3, image.getWidth(), image.getHeight(),
			0, sizeof(Colour4f), sizeof(Colour4f) * image.getWidth());
	};

	// Compares what was recorded at the last commit with this call: the images, their size and
	// which guides exist. If it all matches, the commit is skipped and just the guide pixels are
	// refreshed.
	const bool binding_valid = scratch.bound_work_image == &work && scratch.bound_albedo_image == &scratch.albedo_image &&
		scratch.bound_normal_image == &scratch.normal_image &&
		scratch.bound_width == work.getWidth() && scratch.bound_height == work.getHeight() &&
		(scratch.bound_had_albedo != 0) == has_albedo && (scratch.bound_had_normals != 0) == has_normals;
	if(binding_valid)
	{
		if(has_albedo)
			fill_guide(rc.albedo, scratch.albedo_image);
		if(has_normals)
			fill_guide(rc.normals, scratch.normal_image);
	}
	else
	{
		// Said only when an earlier binding is replaced, not when the filter is first set up.
		if(scratch.bound_work_image)
			conPrint("Last commmit invalid, resetting denoise args.");
		bind("color", work);
		// A guide whose channel has gone is unbound: left bound it would guide by stale
		// pixels, or fail the commit once the size changes.
		if(has_albedo && !baking)
		{
			fill_guide(rc.albedo, scratch.albedo_image);
			bind("albedo", scratch.albedo_image);
		}
		else
			oidnSetSharedFilterImage(filter, "albedo", nullptr, OIDN_FORMAT_FLOAT3, 0, 0, 0, 0, 0);
		if(has_normals && !baking)
		{
			fill_guide(rc.normals, scratch.normal_image);
			bind("normal", scratch.normal_image);
		}
		else
			oidnSetSharedFilterImage(filter, "normal", nullptr, OIDN_FORMAT_FLOAT3, 0, 0, 0, 0, 0);
		// The same image is bound as input and output, so the result replaces the noisy pixels and
		// the later steps need no switch.
		bind("output", work);
		// Denoising runs before the colour stage, so values may be well above 1 and must not be
		// clipped to the display range.
		oidnSetFilter1b(filter, "hdr", true);
		const int max_memory_mb = std::max(100, settings.denoising_max_memory_mb);
		conPrint("Setting maxMemoryMB to " + StringUtils::toString((int32_t)max_memory_mb));
		oidnSetFilter1i(filter, "maxMemoryMB", max_memory_mb);
		Timer timer;
		oidnCommitFilter(filter);
		conPrint("oidnCommitFilter took " + timer.elapsedString());

		// Recorded after the commit, as the state the next call is compared with.
		scratch.bound_work_image = &work;
		scratch.bound_albedo_image = &scratch.albedo_image;
		scratch.bound_normal_image = &scratch.normal_image;
		scratch.bound_width = work.getWidth();
		scratch.bound_height = work.getHeight();
		scratch.bound_had_albedo = has_albedo ? 1 : 0;
		scratch.bound_had_normals = has_normals ? 1 : 0;
	}

	// Set on each call, outside the binding check, because the cancel object may be a different
	// one each time.
	oidnSetFilterProgressMonitorFunction(filter, &denoiseProgressCallback, should_cancel);

	// The work image now holds everything the step needs from the buffers.
	if(lock_holder && lock_holder->held)
		lock_holder->release();

	Timer timer;
	oidnExecuteFilter(filter);
	conPrint("Filtering took " + timer.elapsedString());

	const char* message = nullptr;
	const OIDNError error = oidnGetDeviceError(scratch.denoise_device, &message);
	// A cancelled run is an expected outcome and is not printed. The pipeline then carries on with
	// the work image as the filter left it.
	if(error != OIDN_ERROR_NONE && error != OIDN_ERROR_CANCELLED)
		conPrint(std::string("OIDN Error: ") + (message ? message : ""));
}


// The order of the steps matters: the statistics need the unsummed layers, diffraction and
// denoising need values from before tone mapping, and the margins stay until the end so that
// filters near the edge have real neighbours. Resizes output itself.
void runWholeImagePipeline(PipelineScratch& scratch, const RenderChannels& rc, const RenderChannel* channel,
	uint64_t image_width, uint64_t image_height, uint64_t ss_factor,
	const RenderRegion* regions, size_t num_regions,
	const Colour3f* layer_weights, size_t num_layer_weights,
	float main_scale, float region_scale,
	const RendererSettings& settings, const float* filter_table,
	const Reference<PostProcessDiffraction>& diffraction_filter,
	Image4f& output, uint64_t margin, Veltra::TaskManager& task_manager,
	bool do_tone_mapping, bool allow_denoising,
	MasterBufferLockHolder* lock_holder, ShouldCancelCallback* should_cancel)
{
	const size_t num_threads = numTaskThreads(task_manager);

	// 1. Tone-mapper parameters, statistics from the unsummed buffers.
	const ToneMapParams params = makeToneMapParams(settings, rc, layer_weights, num_layer_weights, main_scale);

	// 2. Sum every buffer row into the work image.
	Image4f& work = scratch.work_image;
	work.resizeNoCopy((size_t)rc.width, (size_t)rc.height);
	{
		const float area_fraction = regionAreaFraction(regions, num_regions, image_width, image_height, margin);
		SumInputs inputs(rc, channel, layer_weights, num_layer_weights, main_scale, region_scale, regions, num_regions,
			margin, ss_factor, settings.zero_alpha_outside_region, area_fraction, alphaWanted(settings));
		inputs.c.work_image = &work;
		runTaskSlots(scratch.sum_tasks, task_manager, &inputs.c, (size_t)rc.height, num_threads);
	}

	// 3. Post-process aperture diffraction.
	if(settings.aperture_diffraction && settings.post_process_diffraction && diffraction_filter)
	{
		NullPrintOutput print_output; // the filter reports failures on the console itself
		applyDiffractionFilterImage(*diffraction_filter, work, scratch.diffraction_image, print_output, task_manager);
		// spreadDiffractedImage adds into its target, so the undiffracted sum has to be cleared
		// first.
		work.zero();
		// Just pixels above ten times the white level are spread. The deviation equals the
		// supersample factor, which keeps the spread at about one output pixel at any factor.
		const float white_level = settings.tone_mapper ? settings.tone_mapper->getWhiteLevel(params) : 1.f;
		spreadDiffractedImage(scratch.diffraction_image, work, 10 * white_level, (float)ss_factor);
	}

	// 4. Denoising. The work image now holds everything the buffers had to give.
	const bool denoise = allow_denoising && settings.denoise && isColourKind(channel);
	if(denoise)
		denoiseWorkImage(scratch, rc, settings, regions, num_regions, main_scale, region_scale, margin, ss_factor,
			lock_holder, should_cancel);

	// 5. Colour stage over 64 x 64 tiles.
	ColourParams colour;
	makeColourParams(colour, settings, channel, do_tone_mapping, params);
	ToneMapContext tone_map_context{ &colour, &work, (work.getWidth() + TILE_SIZE - 1) / TILE_SIZE };
	const size_t num_tiles = tone_map_context.tiles_x * ((work.getHeight() + TILE_SIZE - 1) / TILE_SIZE);
	runTaskSlots(scratch.tone_map_tasks, task_manager, &tone_map_context, num_tiles, num_threads);

	// 6. Crop the margins and downsize.
	const int64_t s = (int64_t)std::max<uint64_t>(1, ss_factor), m = (int64_t)margin;
	const int64_t W = (int64_t)work.getWidth(), H = (int64_t)work.getHeight();
	// A work image 204 wide with s = 2 and m = 1 gives 204 / 2 - 2 = 100 output columns. Margins
	// wider than the image give 0 rather than a negative size.
	const int64_t out_w = std::max<int64_t>(0, W / s - 2 * m), out_h = std::max<int64_t>(0, H / s - 2 * m);
	output.resizeNoCopy((size_t)out_w, (size_t)out_h);
	// Without supersampling there is nothing to filter, so cutting off the margins is enough.
	if(ss_factor <= 1)
		work.blitToImage((int)m, (int)m, (int)(W - m), (int)(H - m), output);
	else if(out_w > 0 && out_h > 0)
	{
		ImageResize::DownsampleImageParams p;
		p.src_pixels = work.getPixelData();
		p.dst_pixels = output.getPixelData();
		p.filter_weights = filter_table;
		p.ss_factor = (int)s;
		p.margin = (int)m;
		p.src_width = (int)W;
		p.src_height = (int)H;
		p.filter_r = FilterFunction::kernelHalfWidth(settings.downsize_filter->supportRadius(), (unsigned int)s);
		p.dst_width = (int)out_w;
		p.dst_height = (int)out_h;
		ImageResize::downsampleImage(task_manager, p, (int)out_h);
	}

	// 7. Colour curves.
	ToneCurveTable curves;
	if(curves.build(settings))
	{
		Colour4f* pixels = output.getPixelData();
		for(size_t i = 0; i < output.numPixels(); ++i)
			curves.apply(pixels[i]);
	}
}


static void runTiledPipeline(PipelineScratch& scratch, const RenderChannels& rc, const RenderChannel* channel,
	uint64_t image_width, uint64_t image_height, uint64_t ss_factor,
	const RenderRegion* regions, size_t num_regions,
	const Colour3f* layer_weights, size_t num_layer_weights,
	float main_scale, float region_scale,
	const RendererSettings& settings, const float* filter_table,
	Image4f& output, const Reference<ImageMapFloat>& spectral_output,
	uint64_t margin, Veltra::TaskManager& task_manager, uint64_t res_divisor, bool do_tone_mapping)
{
	ToneCurveTable curves;
	const bool apply_curves = curves.build(settings);
	const ToneMapParams params = makeToneMapParams(settings, rc, layer_weights, num_layer_weights, main_scale);
	const float area_fraction = regionAreaFraction(regions, num_regions, image_width, image_height, margin);

	const int64_t s = (int64_t)std::max<uint64_t>(1, ss_factor);
	// The filter's full width in buffer pixels: a support radius of 1.5 at s = 2 gives ceil(3) * 2
	// = 6.
	const int64_t e0 = (int64_t)std::ceil(2 * settings.downsize_filter->supportRadius()) * s;
	const bool one_to_one = (uint64_t)s <= res_divisor;
	// Large enough for a full tile's source rectangle: with e0 = 6 and s = 2 the side is 134,
	// while the rectangle needs 2 * 63 + 6 - 1 = 131.
	const int side = one_to_one ? (int)TILE_SIZE : (int)(e0 + TILE_SIZE * s);

	// The caller must have sized output already: the tile grid follows from it, and unlike the
	// whole-image path this one does not resize it.
	const size_t out_w = output.getWidth(), out_h = output.getHeight();
	const size_t tiles_x = (out_w + TILE_SIZE - 1) / TILE_SIZE, tiles_y = (out_h + TILE_SIZE - 1) / TILE_SIZE;
	const size_t num_tiles = tiles_x * tiles_y;

	const bool spectral = channel && channel->type == RenderChannelType_Spectral && channel->numComponents > 0;
	// Without a target map the spectral channel is still shown as colour; its buckets are just not
	// kept.
	ImageMapFloat* spectral_map = spectral ? spectral_output.getPointer() : nullptr;
	const size_t num_buckets = spectral ? (size_t)channel->numComponents : 0;
	if(spectral_map && (spectral_map->mapWidth() != out_w || spectral_map->mapHeight() != out_h || spectral_map->channelCount() != num_buckets))
		spectral_map->resize(out_w, out_h, num_buckets);

	// Per-thread scratch squares, zeroed.
	const size_t num_threads = numTaskThreads(task_manager);
	if(scratch.thread_images.size() < num_threads)
		scratch.thread_images.resize(num_threads);
	if(spectral_map && scratch.thread_spectral_maps.size() < num_threads)
		scratch.thread_spectral_maps.resize(num_threads);
	for(size_t t = 0; t < num_threads; ++t)
	{
		scratch.thread_images[t].resizeNoCopy((size_t)side, (size_t)side);
		// The colour stage runs over the full square, including entries no tile has filled yet, so
		// these need defined values.
		scratch.thread_images[t].zero();
		if(spectral_map)
		{
			Reference<ImageMapFloat>& map = scratch.thread_spectral_maps[t];
			if(!map)
				map = new ImageMapFloat((size_t)side, (size_t)side, num_buckets);
			else
				map->resize((size_t)side, (size_t)side, num_buckets);
			std::memset(map->getData(), 0, map->numElements() * sizeof(float));
		}
	}

	// s is passed instead of ss_factor, so a factor of 0 is treated as 1 in the region bounds as
	// well.
	SumInputs inputs(rc, channel, layer_weights, num_layer_weights, main_scale, region_scale, regions, num_regions,
		margin, (uint64_t)s, settings.zero_alpha_outside_region, area_fraction, alphaWanted(settings));
	ColourParams colour;
	makeColourParams(colour, settings, channel, do_tone_mapping, params);

	TiledContext c;
	c.sum = &inputs.c;
	c.colour = &colour;
	c.curves = apply_curves ? &curves : nullptr;
	c.scratch = &scratch;
	c.output = &output;
	c.spectral_output = spectral_map;
	c.num_buckets = num_buckets;
	c.ss = s;
	c.margin = (int64_t)margin;
	c.half_e0 = e0 / 2;
	c.filter_half_width = FilterFunction::kernelHalfWidth(settings.downsize_filter->supportRadius(), (unsigned int)s);
	c.filter_table = filter_table;
	c.one_to_one = one_to_one;
	c.side = side;
	c.out_width = out_w;
	c.out_height = out_h;
	c.tiles_x = tiles_x;
	runTaskSlots(scratch.tile_tasks, task_manager, &c, num_tiles, num_threads);
}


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
	MasterBufferLockHolder* lock_holder, ShouldCancelCallback* should_cancel)
{
	const bool denoise_path = res_divisor == 1 && allow_denoising && settings.denoise && isColourKind(channel);
	const bool diffraction = settings.aperture_diffraction && settings.post_process_diffraction && diffraction_filter;
	// The layer sum at full resolution takes the whole-image path when it has no margin or when
	// diffraction is on, as diffraction is not done per tile.
	const bool whole_path_needed = !channel && res_divisor == 1 && (margin == 0 || diffraction);
	bool whole_image = denoise_path || whole_path_needed;
	// Overrides the choice in both directions. Forcing tiles also drops denoising and diffraction,
	// which exist just on the other path.
	if(scratch.forced_path == PipelineScratch::ForcedPath::Tiled)
		whole_image = false;
	else if(scratch.forced_path == PipelineScratch::ForcedPath::WholeImage)
		whole_image = true;

	// The lock can be released early on the whole-image path, when denoising runs. The tiled path
	// does not touch lock_holder, so callers should look at its held flag afterwards.
	if(whole_image)
		runWholeImagePipeline(scratch, render_channels, channel, image_width, image_height, ss_factor, regions, num_regions,
			layer_weights, num_layer_weights, main_scale, region_scale, settings, filter_table, diffraction_filter, output,
			margin, task_manager, do_tone_mapping, allow_denoising && res_divisor == 1, lock_holder, should_cancel);
	else
		runTiledPipeline(scratch, render_channels, channel, image_width, image_height, ss_factor, regions, num_regions,
			layer_weights, num_layer_weights, main_scale, region_scale, settings, filter_table, output, spectral_output,
			margin, task_manager, res_divisor, do_tone_mapping);

	if(settings.light_map_baking_ob_uid >= 0)
		dilateLightMap(output, scratch.dilation_copy);

	output_is_squared_out = settings.tone_mapper ? settings.tone_mapper->outputIsSquared() : false;
}


void dilateLightMap(Image4f& image, Image4f& copy)
{
	const size_t W = image.getWidth(), H = image.getHeight(), n = W * H;
	Colour4f* pixels = image.getPixelData();
	const float valid = 0.1f;

	// Partly covered texels: un-premultiply.
	for(size_t i = 0; i < n; ++i)
	{
		const float a = pixels[i].x[3];
		// A texel covered by half has alpha 0.5 and is doubled, which brings its alpha to 1.
		if(a > valid && a < 1)
			pixels[i] *= 1 / a;
	}

	// One pass grows the covered area by one texel, so colours reach at most 12 texels past the
	// baked edge.
	for(int pass = 0; pass < 12; ++pass)
	{
		// Neighbours are read from this snapshot. Reading the image being written would let a
		// colour run along the scan direction within a single pass.
		copy.resizeNoCopy(W, H);
		if(n > 0)
			std::memcpy(copy.getPixelData(), pixels, n * sizeof(Colour4f));
		for(size_t y = 0; y < H; ++y)
			for(size_t x = 0; x < W; ++x)
			{
				Colour4f& p = image.getPixel(x, y);
				if(!(p.x[3] < valid))
					continue;
				const Colour4f* best = nullptr;
				// One more than the largest squared distance in the 3 x 3 block, which is 2 at the
				// corners. Edge neighbours at distance 1 therefore beat corners, and a tie goes to
				// the one met first.
				int best_d2 = 3;
				for(int dy = -1; dy <= 1; ++dy)
					for(int dx = -1; dx <= 1; ++dx)
					{
						const int64_t qx = (int64_t)x + dx, qy = (int64_t)y + dy;
						if(qx < 0 || qy < 0 || qx >= (int64_t)W || qy >= (int64_t)H)
							continue;
						const Colour4f& q = copy.getPixel((size_t)qx, (size_t)qy);
						const int d2 = dx * dx + dy * dy;
						if(q.x[3] > valid && d2 < best_d2)
						{
							best = &q;
							best_d2 = d2;
						}
					}
				// Dividing by its alpha gives the filled texel alpha 1, so it can serve as a
				// source in the next pass. Texels without a covered neighbour wait for a later
				// pass.
				if(best)
					p = *best * (1 / best->x[3]);
			}
	}

	// Alpha served as coverage up to here. The finished map is opaque, including texels no pass
	// has reached.
	for(size_t i = 0; i < n; ++i)
		pixels[i].x[3] = 1;
}


void toNonLinearSpace(Veltra::TaskManager& task_manager, PipelineScratch& scratch, bool keep_alpha_linear, bool dither,
	Image4f& image, bool square_root, Bitmap* bitmap)
{
	// Four bytes per pixel, matching the 4 * i + k index the conversion tasks write to.
	if(bitmap)
		bitmap->resizeNoCopy(image.getWidth(), image.getHeight(), 4);
	ConversionContext c{ image.getPixelData(), bitmap ? bitmap->getData() : nullptr, keep_alpha_linear, dither, square_root };
	// The image is converted in place even when a bitmap is filled, so running it twice on one
	// image would encode it twice.
	runTaskSlots(scratch.conversion_tasks, task_manager, &c, image.numPixels(), numTaskThreads(task_manager));
}


PipelineScratch::PipelineScratch() {}
PipelineScratch::~PipelineScratch()
{
	oidnReleaseFilter(denoise_filter); // the filter before its device
	oidnReleaseDevice(denoise_device);
}

} // namespace ImagingPipeline
