#pragma once

#include "sdk_library/SaveTask.h"

#include <string>

class Bitmap;
class PrintOutput;
class RendererSettings;

namespace Veltra
{

// Writes the tone-mapped bitmap (1 to 4 bytes per pixel: grey, grey + alpha, RGB, RGBA) as an
// 8-bit PNG whose text chunks hold the render's figures and settings. Throws Veltra::Exception.
void writeTonemappedPNG(const Bitmap& bitmap, const std::string& path, PrintOutput& print_output, double num_samples,
	double render_time, const std::string& scene_file_path, const RendererSettings& settings);

// Writes the bitmap as an RGB JPEG, its transparency shown over a grey checkerboard of 8 x 8
// squares. Pixels of 1 to 3 bytes read as grey, grey + alpha and RGB; no alpha is opaque.
// Throws Veltra::Exception.
void writeJPEGWithCheckerboard(const Bitmap& bitmap, const std::string& path, PrintOutput& print_output, int quality);


// The saves of the tone mapper's 8-bit image; each holds the image's lock while it writes.
class SavePngTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save PNG: "; }
};

class SaveJpegTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save JPEG: "; }
};

// The image unchanged, every byte per pixel kept.
class SaveTiffTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save TIFF: "; }
};

} // namespace Veltra
