#pragma once

#include <string>

// The image-resize tool: loads an image, resizes it to new_width pixels (the height keeping
// the aspect ratio) and saves it at target_path in the format of its extension (png, jpg,
// jpeg, tif, tiff, exr). Prints its progress and any error to the console; returns the
// program's exit status (0 on success, 1 on failure).
int resizeImageFile(const std::string& program_dir, const std::string& source_path, const std::string& target_path, int new_width);
