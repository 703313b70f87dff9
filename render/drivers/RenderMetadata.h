#pragma once

#include <cstddef>
#include <map>
#include <string>

class RendererSettings;

// The text entries a tone-mapped PNG carries, by key: the program version, the scene file,
// the render's figures (samples, rates, time) and the settings that shaped the picture.
// samples_per_pixel is taken over the bitmap's pixels; "width" is the settings' width, which a
// reduced bitmap need not have. A render time of 0 gives an infinite rate, written as such.
std::map<std::string, std::string> makePNGRenderMetadata(size_t bitmap_width, size_t bitmap_height, double num_samples,
	double render_time, const std::string& scene_file_path, const RendererSettings& settings);
