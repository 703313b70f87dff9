#include "render/drivers/VeltraDriverCompare.h"

#include "render/drivers/VeltraDriver.h"

#include "render/imaging/ImagingPipeline.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/camera/PostProcessDiffraction.h"
#include "scene_io/VliFile.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"
#include "graphics/RenderChannels.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/Plotter.h"
#include "core/StringUtils.h"

#include <cmath>
#include <fstream>
#include <sstream>


namespace
{

const char* const DIMENSION_ERROR = "ERROR: Ref image and current image have different dimensions.";

// Gain of every layer: the layer setting's gain, enabled or not, so that the comparison sees
// each layer as the reference saved it; 1 for a layer beyond the settings. (The sample scale is
// applied by the pipeline once, not again in these gains.)
void comparisonLayerWeights(const RendererSettings& settings, size_t num_layers, std::vector<Colour3f>& weights)
{
	weights.assign(num_layers, Colour3f(1.f));
	for(size_t i = 0; i < num_layers && i < settings.layer_settings.size(); ++i)
	{
		const double* g = settings.layer_settings[i].gain_xyz;
		weights[i] = Colour3f((float)g[0], (float)g[1], (float)g[2]);
	}
}

// The display picture of a full-resolution buffer laid out like the master buffer.
void displayImage(const RenderChannels& channels, const MasterBuffer& layout, float sample_scale, const RendererSettings& settings,
	Veltra::TaskManager& task_manager, Image4f& image)
{
	std::vector<Colour3f> weights;
	comparisonLayerWeights(settings, channels.layers.size(), weights);

	std::vector<float> filter_table;
	settings.downsize_filter->makeFilterTable((unsigned int)layout.superSampleFactor, filter_table);

	ImagingPipeline::PipelineScratch scratch;
	bool display_referred = false;
	image.resizeNoCopy((size_t)layout.imageWidth, (size_t)layout.imageHeight);
	ImagingPipeline::runPipeline(scratch, channels, /*channel=*/nullptr, layout.imageWidth, layout.imageHeight, layout.superSampleFactor,
		layout.renderRegions.data(), layout.renderRegions.size(), weights.data(), weights.size(), sample_scale, sample_scale, settings,
		filter_table.data(), Reference<PostProcessDiffraction>(), image, Reference<ImageMapFloat>(), display_referred, layout.margin,
		task_manager, /*res_divisor=*/1, /*do_tone_mapping=*/true, /*allow_denoising=*/false, /*lock_holder=*/nullptr, nullptr);

	ImagingPipeline::toNonLinearSpace(task_manager, scratch, settings.shadow_pass, settings.dithering, image, display_referred, nullptr);
}

// The pipeline reads the full-resolution layout of the master buffer; a buffer of any other
// size cannot be shown at it.
bool hasFullLayout(const RenderChannels& channels, const MasterBuffer& layout)
{
	return channels.width == layout.layerWidth && channels.height == layout.layerHeight;
}

// Sum over the colour channels of each channel's root-mean-squared difference.
float displayRMSE(const Image4f& a, const Image4f& b)
{
	double sum[3] = { 0, 0, 0 };
	const size_t n = a.numPixels();
	for(size_t i = 0; i < n; ++i)
		for(int c = 0; c < 3; ++c)
		{
			const float d = a.getPixelData()[i].x[c] - b.getPixelData()[i].x[c];
			sum[c] += d * d;
		}
	return (float)(std::sqrt(sum[0] / (double)n) + std::sqrt(sum[1] / (double)n) + std::sqrt(sum[2] / (double)n));
}

// A reference curve file: its first line names the curve, then whitespace-separated x y pairs
// up to the end or the first pair that does not read. A file that does not open gives an
// unnamed, empty curve.
Plotter::DataSet readDataSetFile(const std::string& path)
{
	Plotter::DataSet data;
	std::ifstream file(FileUtils::toOSPath(path));
	if(!file)
		return data;
	std::getline(file, data.name);
	if(!data.name.empty() && data.name.back() == '\r')
		data.name.pop_back(); // a file written with CR LF line ends
	float x, y;
	while(file >> x >> y)
		data.points.push_back(Vec2f(x, y));
	return data;
}

} // namespace


std::vector<Plotter::DataSet> readReferenceCurves(const std::string& dir)
{
	std::vector<Plotter::DataSet> curves;
	for(const std::string& name : FileUtils::listDirectory(dir))
		if(FileUtils::hasExtension(name, "txt"))
			curves.push_back(readDataSetFile(FileUtils::join(dir, name)));
	return curves;
}


void VeltraDriver::compareWithReference(const std::string& reference_path, const std::string& label)
{
	conPrint("----compareWithReference()----");
	const Timer timer;

	if(!renderBufferHolder || !renderBufferHolder->masterBuffer)
		return; // no render buffer yet: nothing to compare
	MasterBuffer& buffer = *renderBufferHolder->masterBuffer;
	BufferLock lock(buffer); // held to the end: render threads wait meanwhile

	const double num_samples = buffer.frontSamples;
	if(!(num_samples > 0))
		return;
	if(!hasFullLayout(buffer.channels, buffer))
	{
		conPrint(DIMENSION_ERROR); // still at a reduced progressive level
		return;
	}

	const RenderChannels& current_channels = buffer.channels;
	const float scale = (float)(((double)current_channels.width * (double)current_channels.height) / num_samples);
	const double samples_per_pixel = num_samples / ((double)settings.width * (double)settings.height);
	Image4f current;
	displayImage(current_channels, buffer, scale, settings, taskManager, current);

	try
	{
		RenderChannels reference_channels;
		VliFileInfo reference_info;
		VliFile::read(reference_path, reference_channels, reference_info);

		Image4f reference;
		if(hasFullLayout(reference_channels, buffer))
		{
			const float reference_scale =
				(float)(((double)reference_channels.width * (double)reference_channels.height) / reference_info.num_samples);
			displayImage(reference_channels, buffer, reference_scale, settings, taskManager, reference);
		}
		if(reference.getWidth() != current.getWidth() || reference.getHeight() != current.getHeight())
		{
			conPrint(DIMENSION_ERROR);
			return;
		}

		const float rmse = displayRMSE(current, reference);
		conPrint("RMSE: " + StringUtils::floatToString(rmse));
		rmseHistory.push_back(std::make_pair((float)samples_per_pixel, rmse));

		std::vector<Plotter::DataSet> data;
		if(FileUtils::fileExists("datasets"))
			data = readReferenceCurves("datasets");

		const std::string scene = FileUtils::getFilename(scenePath);
		Plotter::DataSet history;
		history.name = label;
		for(const std::pair<float, float>& p : rmseHistory)
			history.points.push_back(Vec2f(p.first, p.second));
		data.push_back(history);

		Plotter::PlotOptions options;
		options.w = 1800;
		options.h = 1200;
		options.x_axis_log = true;
		options.y_axis_log = true;
		Plotter::plot("RMSE_plot_" + scene + ".png", "Root-mean-squared error vs. reference image, " + scene, "samples / pixel", "RMSE",
			data, options);

		std::ostringstream text;
		text << label << "\n";
		for(const std::pair<float, float>& p : rmseHistory)
			text << p.first << " " << p.second << "\n";
		FileUtils::writeEntireFileTextMode("RMSE_" + label + "_" + scene + ".txt", text.str());
	}
	catch(Veltra::Exception& e)
	{
		conPrint("ERROR: " + e.what());
	}

	conPrint("\tcompareWithRef took " + timer.elapsedStringDecimals(3));
}
