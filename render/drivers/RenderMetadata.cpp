/*
 * Collects the figures and settings of a render as text in a map, deriving the two sample rates
 * from the totals passed in.
 */
#include "render/drivers/RenderMetadata.h"

#include "render/drivers/GlobalLibrary.h"
#include "render/camera/RendererSettings.h"
#include "core/StringUtils.h"


std::map<std::string, std::string> makePNGRenderMetadata(size_t bitmap_width, size_t bitmap_height, double num_samples,
	double render_time, const std::string& scene_file_path, const RendererSettings& settings)
{
	// The map iterates in key order, not in the order of these assignments, so rearranging them
	// changes nothing for a reader of the result.
	std::map<std::string, std::string> metadata;
	metadata["Veltra version used"] = getVersionDescription();
	metadata["scene_file_path"] = scene_file_path;
	metadata["num_samples"] = StringUtils::doubleToString(num_samples);
	metadata["samples_per_sec"] = StringUtils::doubleToString(num_samples / render_time);
	// Each side is converted before multiplying, so the product is formed in floating point and
	// cannot wrap. 3072000 samples on 640 x 480 give 10.
	metadata["samples_per_pixel"] = StringUtils::doubleToString(num_samples / ((double)bitmap_width * (double)bitmap_height));
	metadata["render time elapsed"] = StringUtils::doubleToString(render_time);
	metadata["bidirectional"] = StringUtils::toString((int32_t)settings.bidirectional);
	metadata["metropolis"] = StringUtils::toString((int32_t)settings.metropolis);
	metadata["large_mutation_prob"] = StringUtils::doubleToString(settings.large_mutation_prob);
	metadata["max_change"] = StringUtils::doubleToString(settings.max_change);
	metadata["max_num_consec_rejections"] = StringUtils::toString(settings.max_num_consec_rejections);
	metadata["maxdepth"] = StringUtils::toString(settings.max_depth);
	metadata["num_threads"] = StringUtils::toString(settings.num_threads);
	metadata["super_sample_factor"] = StringUtils::toString(settings.super_sample_factor);
	metadata["width"] = StringUtils::toString(settings.width);
	return metadata;
}
