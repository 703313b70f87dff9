/*
 * Turns the light layers of a running render into small pictures and puts each on its row of the
 * panel. update() samples the render into thumb_buffer while it holds the master buffer's locks,
 * lets go of them, and then runs the imaging pipeline once per layer with the other layers
 * weighted zero. The static helpers choose the picture size, read the source with wrap-around and
 * blend the result over a checkerboard. Scratch space, buffers and images are members that the
 * next call reuses, so two calls on one object must not overlap.
 */
#include "qt/panels/LightLayerThumbnails.h"

#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImageMap.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/imaging/ImagingPipeline.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace
{

const int MAX_SIZE = 100;
// Below this many samples per pixel the pictures are mostly noise; the old ones stay.
const double MIN_SAMPLES_PER_PIXEL = 0.2;

// Collects the settings builders' notes, which the thumbnails have no use for.
class DroppedPrintOutput : public PrintOutput
{
public:
	void print(const std::string&) override {}
	void printStr(const std::string&) override {}
};

} // namespace

LightLayerThumbnails::LightLayerThumbnails()
:	task_manager("task manager", 0), pipeline_scratch(new ImagingPipeline::PipelineScratch()),
	display_scratch(new ImagingPipeline::PipelineScratch())
{}

// Defined here and not in the header, where PipelineScratch is only declared: unique_ptr can
// delete it only where the type is complete.
LightLayerThumbnails::~LightLayerThumbnails() {}

QSize LightLayerThumbnails::thumbnailSize(uint64_t buffer_width, uint64_t buffer_height)
{
	// A height of zero counts as a square. Otherwise the longer side becomes 100 and the shorter
	// is rounded down: 300 x 100 gives a = 3 and 100 x 33.
	const float a = buffer_height > 0 ? (float)buffer_width / (float)buffer_height : 1.0f;
	if(a > 1)
		return QSize(MAX_SIZE, (int)std::floor(MAX_SIZE / a));
	if(a < 1)
		return QSize((int)std::floor(MAX_SIZE * a), MAX_SIZE);
	return QSize(MAX_SIZE, MAX_SIZE);
}

void LightLayerThumbnails::sampleLayerBilinear(const float* data, size_t width, size_t height, size_t floats_per_pixel, float s, float t,
	float out[3])
{
	// Only the fraction counts, so s = 1.25 and s = -0.75 both read at 0.25.
	const float fs = s - std::floor(s);
	// Negating t before wrapping turns the direction round: with two rows, t = 0.25 becomes 0.75
	// and y = 1.5, halfway between row 1 and row 0.
	const float ft = -t - std::floor(-t);
	const float x = fs * (float)width, y = ft * (float)height;
	// A tiny negative s can round up to fs = 1, which makes x equal to width. The clamp then keeps
	// x0 on the last column, and dx = 1 gives the whole weight to x1 = 0, the correct wrapped
	// pixel.
	const size_t x0 = std::min((size_t)x, width - 1), y0 = std::min((size_t)y, height - 1);
	const size_t x1 = x0 + 1 >= width ? 0 : x0 + 1, y1 = y0 + 1 >= height ? 0 : y0 + 1;
	const float dx = x - (float)x0, dy = y - (float)y0;
	const float* p00 = data + (y0 * width + x0) * floats_per_pixel;
	const float* p10 = data + (y0 * width + x1) * floats_per_pixel;
	const float* p01 = data + (y1 * width + x0) * floats_per_pixel;
	const float* p11 = data + (y1 * width + x1) * floats_per_pixel;
	for(int c = 0; c < 3; ++c)
		out[c] = (1 - dx) * (1 - dy) * p00[c] + dx * (1 - dy) * p10[c] + (1 - dx) * dy * p01[c] + dx * dy * p11[c];
}

QRgb LightLayerThumbnails::overCheckerboard(float r, float g, float b, float a, int row, int column)
{
	// Bit 8 of row ^ column changes every 8 pixels in either direction, so (0, 0) and (8, 8) are
	// both light and (8, 0) is dark. The grey is already weighted by 1 - a here, which leaves only
	// an addition for each channel.
	const float grey = (((row ^ column) & 8) ? 100.0f : 150.0f) * 255.0f / 256.0f * (1 - a);
	// Truncates, so a fully clear pixel shows 149 (from 149.4) or 99 (from 99.6). The inputs must
	// lie in 0 .. 1: nothing is clamped, and a larger value would spill into the bits of the next
	// channel.
	const auto channel = [&](float v) { return (uint32_t)(int)(a * v * 255.0f + grey); };
	return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

void LightLayerThumbnails::update(MasterBuffer& buffer, const Reference<Veltra::SceneNodeRenderSettings>& render_settings,
	const Reference<Veltra::SceneNodeTonemapping>& tone_mapping, const std::string& program_dir,
	const std::vector<LightLayerThumbnailRow>& rows)
{
	if(!render_settings || !tone_mapping)
		return;
	try
	{
		DroppedPrintOutput dropped;
		RendererSettings settings = makeRendererSettings(render_settings.getPointer(), dropped);
		settings.tone_mapper = createToneMapper(*tone_mapping, nullptr, program_dir);
		// thumb_buffer already has the final size, so nothing is left to scale down; the filter
		// table is built for the same factor of 1.
		settings.super_sample_factor = 1;
		settings.downsize_filter->makeFilterTable(1, filter_table);

		// Declared outside the locked block because the pipeline part needs these values after the
		// locks are gone.
		size_t num_layers = 0;
		QSize size;
		double front_samples = 0, region_samples = 0;
		uint64_t buffer_pixels = 0;
		{
			MasterBufferLockHolder lock(buffer);
			const RenderChannels& channels = buffer.channels;
			size = thumbnailSize(channels.width, channels.height);
			num_layers = std::min(rows.size(), channels.layers.size());
			const bool alpha = channels.alpha.isPresent();
			const size_t w = (size_t)size.width(), h = (size_t)size.height();

			// The buffer is kept between calls, so last time's layers must go before new ones are
			// pushed. Each pixel then holds three floats per layer and the alpha last: two layers
			// with alpha get offsets 0, 3 and 6 and a stride of 7.
			thumb_buffer.clearLayout();
			thumb_buffer.width = w;
			thumb_buffer.height = h;
			thumb_buffer.stride = 3 * num_layers + (alpha ? 1 : 0);
			for(size_t j = 0; j < num_layers; ++j)
				thumb_buffer.layers.push_back(RenderChannel(RenderChannelType_Layer, channels.layers[j].name, (int32_t)(3 * j), 3));
			if(alpha)
				thumb_buffer.alpha = RenderChannel(RenderChannelType_Alpha, channels.alpha.name, (int32_t)(3 * num_layers), 1);
			thumb_buffer.rebuildAllChannels();
			thumb_buffer.frontData.resize(thumb_buffer.stride * w * h);

			// Leaving here has changed only thumb_buffer; the images and widgets still hold the
			// old pictures. The test for zero pixels comes first because the next one divides by
			// them. For 40 x 20 pixels the limit is 160 samples.
			const uint64_t image_pixels = buffer.imageWidth * buffer.imageHeight;
			if(image_pixels == 0 || buffer.frontSamples / (double)image_pixels < MIN_SAMPLES_PER_PIXEL || channels.width == 0 ||
				channels.height == 0 || channels.frontData.size() < channels.numFloats())
				return; // the lock holder leaves both locks, the second first

			const float* data = channels.frontData.data();
			float v[3];
			for(size_t j = 0; j < num_layers; ++j)
				for(size_t k = 0; k < h; ++k)
					for(size_t m = 0; m < w; ++m)
					{
						// The look-up flips t, so thumbnail rows run against the source rows: with
						// 20 source rows and h = 50, k = 10 gives t = 0.2 and reads at y = 16.
						sampleLayerBilinear(data + channels.layers[j].offset, channels.width, channels.height, channels.stride,
							(float)m / (float)w, (float)k / (float)h, v);
						float* dst = thumb_buffer.frontData.data() + (k * w + m) * thumb_buffer.stride + 3 * j;
						dst[0] = v[0];
						dst[1] = v[1];
						dst[2] = v[2];
					}
			if(alpha)
				for(size_t k = 0; k < h; ++k)
					for(size_t m = 0; m < w; ++m)
					{
						// Three floats are read; past the alpha they are ignored (the buffer has slack).
						sampleLayerBilinear(data + channels.alpha.offset, channels.width, channels.height, channels.stride,
							(float)m / (float)w, (float)k / (float)h, v);
						thumb_buffer.frontData[(k * w + m) * thumb_buffer.stride + 3 * num_layers] = v[0];
					}
			front_samples = buffer.frontSamples;
			region_samples = buffer.regionSamples;
			buffer_pixels = channels.width * channels.height;
			lock.release();
		}

		// The channels hold sums that grow with the sample count, and this factor evens that out:
		// 800 pixels with 1600 samples give 0.5. Without samples it is 0, which avoids a division
		// by zero.
		const float main_scale = front_samples > 0 ? (float)(buffer_pixels / front_samples) : 0.0f;
		const float region_scale = region_samples > 0 ? (float)(buffer_pixels / region_samples) : 0.0f;
		layer_weights.resize(num_layers);
		thumb_images.resize(num_layers);
		output_image.resize((size_t)size.width(), (size_t)size.height());

		for(size_t j = 0; j < num_layers; ++j)
		{
			// Zero for the others isolates layer j. It keeps its own gain from the settings, or 1
			// where the settings have no entry for it.
			for(size_t i = 0; i < num_layers; ++i)
				layer_weights[i] = Colour3f(0.0f);
			layer_weights[j] = j < settings.layer_settings.size()
				? Colour3f((float)settings.layer_settings[j].gain_xyz[0], (float)settings.layer_settings[j].gain_xyz[1],
					(float)settings.layer_settings[j].gain_xyz[2])
				: Colour3f(1.0f);

			// Handed to runPipeline and then on to toNonLinearSpace, so the two calls must stay in
			// this order.
			bool squared = false;
			ImagingPipeline::runPipeline(*pipeline_scratch, thumb_buffer, nullptr, (uint64_t)size.width(), (uint64_t)size.height(), 1,
				nullptr, 0, layer_weights.data(), layer_weights.size(), main_scale, region_scale, settings, filter_table.data(),
				Reference<PostProcessDiffraction>(), output_image, Reference<ImageMapFloat>(), squared, 0, task_manager, 1,
				/*do_tone_mapping=*/true, /*allow_denoising=*/false, nullptr, nullptr);
			ImagingPipeline::toNonLinearSpace(task_manager, *display_scratch, /*keep_alpha_linear=*/true, /*dither=*/false, output_image,
				squared, nullptr);

			QImage& thumb = thumb_images[j];
			if(thumb.size() != size)
				thumb = QImage(size, QImage::Format_ARGB32);
			for(int r = 0; r < size.height(); ++r)
			{
				// scanLine() detaches an image whose pixels are shared, so drawing here cannot
				// alter a pixmap that an earlier call handed out.
				QRgb* line = reinterpret_cast<QRgb*>(thumb.scanLine(size.height() - 1 - r)); // the buffer's rows go upwards
				for(int c = 0; c < size.width(); ++c)
				{
					const Colour4f& p = output_image.getPixel((size_t)c, (size_t)r);
					line[c] = overCheckerboard(p.x[0], p.x[1], p.x[2], p.x[3], r, c);
				}
			}

			const LightLayerThumbnailRow& row = rows[j];
			const QPixmap pixmap = QPixmap::fromImage(thumb, Qt::NoFormatConversion);
			for(QLabel* label : { row.RGBThumbnailLabel, row.blackbodyThumbnailLabel, row.XYZThumbnailLabel })
				if(label)
					label->setPixmap(pixmap);
			for(QAbstractButton* button : { row.buttonRgbColor, row.buttonBlackBodyColor, row.buttonXyzColor })
				if(button)
					button->setMaximumHeight(size.height());
		}
	}
	catch(Veltra::Exception& e)
	{
		// Rows finished before the throw keep their new pictures. Exceptions of other types go on
		// to the caller.
		conPrint(e.what());
	}
}
