#pragma once

#include "core/Reference.h"
#include "core/TaskManager.h"
#include "graphics/Colour3f.h"
#include "graphics/Image4f.h"
#include "graphics/RenderChannels.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

class MasterBuffer;
class QAbstractButton;
class QLabel;
namespace ImagingPipeline { struct PipelineScratch; }
namespace Veltra { class SceneNodeRenderSettings; class SceneNodeTonemapping; }

// The widgets of one light-layer row of the render-settings panel that show its thumbnail.
struct LightLayerThumbnailRow
{
	QLabel* RGBThumbnailLabel = nullptr;
	QLabel* blackbodyThumbnailLabel = nullptr;
	QLabel* XYZThumbnailLabel = nullptr;
	QAbstractButton* buttonRgbColor = nullptr;
	QAbstractButton* buttonBlackBodyColor = nullptr;
	QAbstractButton* buttonXyzColor = nullptr;
};

// Small pictures of each light layer of the running render, each tone-mapped alone and drawn
// over a checkerboard. The render's samples are read under the master buffer's two locks into
// a buffer of at most 100 x 100 pixels; the pipeline then runs on a task manager without
// runner threads, i.e. on the calling (GUI) thread, so it never competes with the render.
class LightLayerThumbnails
{
public:
	LightLayerThumbnails();
	~LightLayerThumbnails();
	LightLayerThumbnails(const LightLayerThumbnails&) = delete;
	LightLayerThumbnails& operator=(const LightLayerThumbnails&) = delete;

	// Renders the thumbnails of min(rows, layers) layers and puts them on the rows. Below 0.2
	// samples per pixel nothing changes. Errors are printed to standard output only.
	void update(MasterBuffer& buffer, const Reference<Veltra::SceneNodeRenderSettings>& render_settings,
		const Reference<Veltra::SceneNodeTonemapping>& tone_mapping, const std::string& program_dir,
		const std::vector<LightLayerThumbnailRow>& rows);

	// At most 100 x 100, with the buffer's aspect.
	static QSize thumbnailSize(uint64_t buffer_width, uint64_t buffer_height);
	// Bilinear look-up of three floats of a pixel array at (s, t), wrapping around, t upwards.
	static void sampleLayerBilinear(const float* data, size_t width, size_t height, size_t floats_per_pixel, float s, float t,
		float out[3]);
	// A display-space pixel (r, g, b, alpha in 0 .. 1) over the 8-pixel checkerboard at (row, column).
	static QRgb overCheckerboard(float r, float g, float b, float a, int row, int column);

	Veltra::TaskManager task_manager;
	std::vector<float> filter_table;
	std::vector<Colour3f> layer_weights;
	Image4f output_image;
	RenderChannels thumb_buffer;
	std::vector<QImage> thumb_images;
	std::unique_ptr<ImagingPipeline::PipelineScratch> pipeline_scratch;
	std::unique_ptr<ImagingPipeline::PipelineScratch> display_scratch;
};
