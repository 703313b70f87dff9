#pragma once

#include <string>

// Developer tool: compares two 8-bit PNG renders and writes a PNG of their signed difference
// around mid-grey, with a grey reference patch and a caption naming the inputs and the scale.
namespace ImageDiff
{

// Output pixel = clamp(trunc((B - A) * scale + 128), 0, 255) per colour channel; an alpha
// channel (of a grey+alpha or RGBA picture) is 255, opaque. The bottom-right 100 x 100 pixels
// are the reference grey 128. font_dir holds font.png and font.ini.
// Every failure (unreadable or non-8-bit input, mismatched sizes, font or write errors) is
// thrown as Veltra::Exception; nothing is written unless all steps before the write succeed.
void diffImages(const std::string& font_dir, const std::string& path_a, const std::string& path_b,
	const std::string& out_path, float scale);

} // namespace ImageDiff
