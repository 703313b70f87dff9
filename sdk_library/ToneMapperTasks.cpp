/*
 * Runs tone mapping as tasks over one shared ToneMapperState. The update tasks store settings,
 * channel, layer and mode values there; a later ToneMapTask reads them, sends the master buffer
 * through the imaging pipeline into the state's working image, and copies that into whichever
 * output buffers are set. The state has no lock, so the tasks must run one after another, while
 * each output buffer is filled under its own mutex. Errors and cancellation end inside the task,
 * and the API's imageUpdated flag then stays as it was.
 */
#include "sdk_library/ToneMapperState.h"
#include "sdk_library/SaveTask.h"

#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "graphics/ImageMap.h"
#include "graphics/LogoDrawer.h"
#include "graphics/TextDrawer.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/ApertureShape.h"
#include "sdk/FloatBuffer.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk_client/ToneMapperDLLAPI.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Veltra
{

// renderBuffer and api start null, but ToneMapTask dereferences both, so they must be set before
// one runs.
ToneMapperState::ToneMapperState()
:	renderBuffer(nullptr),
	uint8Buffer(nullptr),
	floatBuffer(nullptr),
	pipelineTaskManager("tone_map_task_manager"),
	api(nullptr),
	sourceRenderChannel(0),
	soloLayer(-1),
	realtime(false),
	upsampleSubres(true)
{}


ToneMapperState::~ToneMapperState() {}


// Computes 2^(1.1 log2 |x|), with the logarithm's whole part read from the exponent bits. For x =
// 2, e and m are 1, so t is 1.1, i is 1, f is 0.1 and the result is about 2.1437 against an exact
// 2.1435.
float displayReferredPow(float x)
{
	// log2 |x| = e + log2 m, 1 <= m < 2, log2 m ~ p(m) (m - 1).
	uint32_t bits;
	const float ax = std::fabs(x);
	std::memcpy(&bits, &ax, 4);
	// Zero has exponent bits 0, so e is -127 and m is 1; the lower clamp on t then makes the
	// result about 5.9e-39, not exactly 0.
	const int e = (int)((bits >> 23) & 0xFF) - 127;
	const uint32_t m_bits = (bits & 0x7FFFFF) | 0x3F800000;
	float m;
	std::memcpy(&m, &m_bits, 4);
	const float p = (((0.05965155f * m - 0.46572563f) * m + 1.4811665f) * m - 2.5207496f) * m + 2.8882704f;
	const float log2x = (float)e + p * (m - 1.f);

	// 2^t = 2^i 2^f, 0 <= f <= 1, 2^f ~ q(f).
	const float t = std::min(129.f, std::max(-126.99999f, 1.1f * log2x));
	// A floor, except that halves round to even: t = 1 gives i = 0 and f = 1, so q must also hold
	// at f = 1.
	const float i = std::nearbyint(t - 0.5f);
	const float f = t - i;
	const float q = ((0.078024521f * f + 0.22606716f) * f + 0.69583356f) * f + 0.99992520f;
	return std::ldexp(q, (int)i);
}


template <class T>
void copyWorkingImage(const T* src, size_t w_src, size_t h_src, T* dest, size_t w_dest, size_t h_dest, size_t n, bool upsample, int shift)
{
	if(!upsample)
	{
		// Rows stay packed at w_src pixels, not w_dest, and the rest of dest is left untouched.
		std::memcpy(dest, src, w_src * h_src * n * sizeof(T));
		return;
	}
	for(size_t y = 0; y < h_dest; ++y)
	{
		// With shift 1, a dest 5 pixels wide reads source columns 0, 0, 1, 1, 2, so src must have
		// 3 columns; toneMap's rounded-up working size provides them.
		const T* src_row = src + (y >> shift) * w_src * n;
		T* dest_row = dest + y * w_dest * n;
		for(size_t x = 0; x < w_dest; ++x)
			for(size_t k = 0; k < n; ++k)
				dest_row[x * n + k] = src_row[(x >> shift) * n + k];
	}
}

template void copyWorkingImage<float>(const float*, size_t, size_t, float*, size_t, size_t, size_t, bool, int);
template void copyWorkingImage<uint8_t>(const uint8_t*, size_t, size_t, uint8_t*, size_t, size_t, size_t, bool, int);


std::string makeInfoOverlayText(const MasterBuffer& master_buffer, uint64_t num_pixels)
{
	const double samples_per_pixel = num_pixels > 0 ? master_buffer.frontSamples / (double)num_pixels : 0.0;
	double samples_per_second = master_buffer.getSamplesPerSecond();
	if(!std::isfinite(samples_per_second))
		samples_per_second = 0;
	return getVersionDescription() + " Elapsed: " + StringUtils::formatSecondsHMS((int32_t)master_buffer.getRenderTimeElapsed()) +
		", " + StringUtils::doubleToStringDecimals(samples_per_pixel, 2) + " s/px, " +
		StringUtils::doubleToStringDecimals(samples_per_second * 0.000001, 3) + " M s/sec";
}


namespace
{
// Runs f, which returns whether it made its result. An exception must not leave a task (it
// would end the program): it becomes an error line on standard output and no result.
template <class F>
bool runPrintingErrors(F f)
{
	try
	{
		return f();
	}
	catch(CancelledException&)
	{}
	catch(Veltra::Exception& e)
	{
		conPrint("Error: " + std::string(e.what()));
	}
	catch(std::bad_alloc&)
	{
		// bad_alloc derives from std::exception, so its handler has to come first to be reached.
		conPrint("Error: memory allocation failure.");
	}
	catch(std::exception& e)
	{
		conPrint("Error: " + std::string(e.what()));
	}
	catch(...)
	{
		conPrint("Error: unknown exception.");
	}
	// Also reached after a cancellation, which prints nothing because stopping was asked for.
	return false;
}
} // namespace


void UpdateTask::run(size_t)
{
	if(!active)
		return;
	runPrintingErrors([&] {
		state->settings = settings;
		if(postProcessDiffraction)
		{
			state->diffraction = new PostProcessDiffraction();
			PostProcessDiffractionInputs in;
			in.obstacle_map_path = obstacleMapPath;
			in.aperture = aperture;
			in.aperture_radius = apertureRadius;
			in.sensor_width = sensorWidth;
			in.lens_sensor_distance = lensSensorDistance;
			in.base_dir = baseDir.str();
			in.app_data_dir = appDataDir.str();
			in.cache_dir = cacheDir.str();
			in.write_aperture_preview = writeAperturePreview;
			in.image_width = imageWidth;
			in.image_height = imageHeight;
			in.supersample_factor = superSampleFactor;
			in.margin = margin;
			// printOutput is dereferenced, so it must be set whenever the flag is. No tone mapping
			// uses the task manager meanwhile, as both run on the same runner.
			buildDiffractionFilterImage(*state->diffraction, in, *printOutput, state->pipelineTaskManager);
		}
		return true;
	});
}


// These setters take their turn among the tasks, so no value changes in the middle of a
// tone-mapping run.
void UpdateSourceRenderChannelTask::run(size_t) { state->sourceRenderChannel = code; }
void UpdateSoloLayerTask::run(size_t) { state->soloLayer = layer; }
void UpdateUpsampleSubresTask::run(size_t) { state->upsampleSubres = upsample; }
void SetRealtimeTask::run(size_t) { state->realtime = realtime; }


void ToneMapTask::run(size_t)
{
	if(!active)
		return;
	const bool made = runPrintingErrors([&] { return toneMap(); });
	// cancel() may come after toneMap has returned true, so the flag is read again before the
	// image is announced.
	if(made && !cancelled)
	{
		Lock lock(state->api->mutex);
		state->api->imageUpdated = true;
	}
}


bool ToneMapTask::toneMap()
{
	ToneMapperState& s = *state;
	MasterBuffer& mb = *s.renderBuffer->masterBuffer;

	bool display_referred = false;
	uint64_t w, h, d;
	double samples_per_pixel;
	RenderStatistics stats;
	{
		// Taken before the first look at the channels, so that sizes, sample counts and pixels
		// belong to the same moment of the render; the early returns release it too.
		MasterBufferLockHolder lock_holder(mb); // released by the pipeline once it has read the buffers
		const RenderChannels& channels = mb.channels;

		const RenderChannel* channel = channels.getChannelForType(s.sourceRenderChannel); // throws for an unknown code
		if(channel && !channel->isPresent())
		{
			conPrint("Error: source channel for tonemapping is not enabled.");
			return false;
		}
		if(!channel && channels.layers.empty())
		{
			conPrint("Error: source main beauty channel for tonemapping is not enabled.");
			return false;
		}

		w = mb.imageWidth;
		h = mb.imageHeight;
		const uint64_t ss = mb.superSampleFactor;
		// The front's level: below 2 the full-resolution buffer of ss x ss samples per image
		// pixel; else one buffer pixel per d image pixels (d is 1 at the level of divisor ss).
		const uint64_t front_divisor = std::max<uint64_t>(1, mb.frontDivisor);
		// With ss = 2, a front divisor of 1 or 2 gives d = 1, and 8 gives d = 4. An image 1921
		// pixels wide then gets a working width of 481, rounded up to keep the partial last
		// column.
		d = front_divisor;
		if(d != 1)
			d /= std::max<uint64_t>(1, ss);
		d = std::max<uint64_t>(1, d);
		s.image.resizeNoCopy((size_t)((w + d - 1) / d), (size_t)((h + d - 1) / d));

		const double num_buffer_pixels = (double)channels.width * (double)channels.height;
		samples_per_pixel = w * h > 0 ? mb.frontSamples / ((double)w * (double)h) : 0;
		stats = getRenderStatistics(mb);
		// Buffer pixels per sample, the inverse of a buffer pixel's mean sample count: 100 pixels
		// with 400 samples give 0.25. No samples gives 0 instead of a division by zero.
		const float main_scale = mb.frontSamples != 0 ? (float)(num_buffer_pixels / mb.frontSamples) : 0.f;
		const float region_scale = mb.regionSamples != 0 ? (float)(num_buffer_pixels / mb.regionSamples) : 0.f;

		s.settings.downsize_filter->makeFilterTable((unsigned int)ss, s.filterTable);

		computeLayerWeights(s.settings, channels.layers.size(), s.soloLayer, s.layerWeights);

		// Remade when the working size changes too: the pipeline writes the whole working image.
		if(channel && channel->type == RenderChannelType_Spectral && (s.channelImage.isNull() ||
			s.channelImage->width != s.image.getWidth() || s.channelImage->height != s.image.getHeight() ||
			s.channelImage->num_channels != (size_t)channel->numComponents))
			s.channelImage = new ImageMapFloat(s.image.getWidth(), s.image.getHeight(), (size_t)channel->numComponents);

				ImagingPipeline::runPipeline(s.pipelineScratch, channels, channel, w, h, ss,
			mb.renderRegions.data(), mb.renderRegions.size(), s.layerWeights.data(), s.layerWeights.size(),
			main_scale, region_scale, s.settings, s.filterTable.data(), s.diffraction, s.image, s.channelImage, display_referred,
			mb.margin, s.pipelineTaskManager, front_divisor, /*do_tone_mapping=*/true, /*allow_denoising=*/!s.realtime, &lock_holder, this);
	} // the master buffer's locks, if the pipeline kept them

	// A cancelled pipeline may leave the working image partly written, so nothing is copied out.
	if(cancelled)
		return false;

	const size_t iw = s.image.getWidth(), ih = s.image.getHeight();
	const bool full_size = iw == w && ih == h;
	// x >> shift equals x / d only when d is a power of two; d = 4 gives shift 2.
	const int shift = (int)std::lround(std::log2((double)d));

	if(s.floatBuffer)
	{
		FloatBuffer& fb = *s.floatBuffer;
		Lock lock(fb.mutex);
		fb.width = w;
		fb.height = h;
		fb.pixels.resize((size_t)(w * h * 4));
		copyWorkingImage(&s.image.getPixelData()->x[0], iw, ih, fb.pixels.data(), (size_t)w, (size_t)h, 4, !full_size && s.upsampleSubres, shift);
		if(display_referred)
		{
			// Covers just the values written above: a 960 x 540 image kept small in a 1920 x 1080
			// buffer fills 2,073,600 of its 8,294,400 floats.
			const size_t n = full_size || !s.upsampleSubres ? iw * ih * 4 : fb.pixels.size();
			float* p = fb.pixels.data();
			for(size_t i = 0; i < n; ++i)
				p[i] = displayReferredPow(p[i]);
		}
	}

	if(s.uint8Buffer)
	{
		UInt8Buffer& ub = *s.uint8Buffer;
		if(!full_size) // converted outside the buffer's lock, then enlarged into it
			ImagingPipeline::toNonLinearSpace(s.pipelineTaskManager, s.conversionScratch, s.settings.shadow_pass, s.settings.dithering,
				s.image, display_referred, &s.convertedImage);

		Lock lock(ub.mutex);
		if(cancelled)
			return false; // asked to stop while waiting for the display's hold on the buffer
		if(full_size)
		{
			ImagingPipeline::toNonLinearSpace(s.pipelineTaskManager, s.conversionScratch, s.settings.shadow_pass, s.settings.dithering,
				s.image, display_referred, &ub.image);
			ub.width = w;
			ub.height = h;
		}
		else
		{
			// The bitmap gets the full image size, while width and height below report the
			// converted picture's size, even when it is enlarged.
			ub.image.resizeNoCopy((size_t)w, (size_t)h, 4);
			ub.width = s.convertedImage.getWidth();
			ub.height = s.convertedImage.getHeight();
			copyWorkingImage(s.convertedImage.getData(), iw, ih, ub.image.getData(), (size_t)w, (size_t)h, 4, s.upsampleSubres, shift);
		}
		// Drawn after the copy, which would overwrite the text, and so not enlarged with the
		// picture.
		if(s.settings.info_overlay)
			drawInfoOverlay(mb, ub.image);
		if(s.settings.watermark) // bottom right, beside the overlay's line on the left
			LogoDrawer::drawWatermark(ub.image);
		ub.samples_per_pixel = samples_per_pixel;
		ub.num_samples = stats.numSamples;
		ub.render_time = stats.renderTime;
		// Set under the same lock as the rest, so a reader holding it sees the flag together with
		// matching pixels and statistics.
		ub.updated = true;
	}
	return true;
}


void ToneMapTask::drawInfoOverlay(const MasterBuffer& master_buffer, Bitmap& image)
{
	if(state->textDrawer.isNull())
		return;
	const std::string text = makeInfoOverlayText(master_buffer, (uint64_t)image.getWidth() * image.getHeight());
	// The cast precedes the subtraction, so an image under 14 rows gives a negative y instead of
	// wrapping round; 1080 rows give 1066.
	state->textDrawer->drawText(text, image, 0, (int)image.getHeight() - 14);
}

} // namespace Veltra
