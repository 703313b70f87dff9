#pragma once

#include "sdk_library/SaveTask.h"

#include <cstdint>
#include <string>

class PrintOutput;
class RenderChannels;

namespace Veltra
{

// Writes the render channels as a .vli image that a later render can resume or merge. The
// image size recorded is the channels' size divided by the super-sample factor, less the
// margin on each side. Throws Veltra::Exception.
void writeVliFile(const RenderChannels& channels, const std::string& path, double num_samples, double render_time,
	uint64_t super_sample_factor, uint64_t margin, int32_t seed, const std::string& scene_file_path,
	const std::string& metadata_text, PrintOutput& print_output);

// Saves the render's master buffer, holding both of its locks throughout. A buffer whose front
// still holds a reduced preview level is refused: the file always holds the full-size buffer.
class SaveVliTask : public SaveTask
{
public:
	SaveVliTask(SaveImageInfo* info, const std::string& outputPath, const std::string& metadataText, const Settings& settings);

	std::string metadataText; // the scene's settings as XML text, stored in the file

protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save VLI: "; }
};

} // namespace Veltra
