#pragma once

#include "core/Reference.h"
#include "graphics/EXRCodec.h"
#include "sdk_library/SaveTask.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MasterBuffer;
class PrintOutput;
class RendererSettings;
class RenderChannels;
struct RenderChannel;
class FloatComponentValueTraits;
template <class V, class Traits> class ImageMap;
typedef ImageMap<float, FloatComponentValueTraits> ImageMapFloat;

namespace Veltra
{

class TaskManager;

// The compression named by the settings' exr_compression_method: "None", "RLE", "ZIP", "PIZ",
// "PXR24", "B44A" or "DWAB", compared exactly; any other text gives PIZ.
// The header attribute of the EXR files saved here that holds the scene data the picture was
// shown with ("<scenedata>" and the tone-mapping element, as a .vli keeps them), so that the file
// opens as it looked.
extern const char* const exr_scene_data_attribute;

EXRCodec::CompressionMethod parseEXRCompressionMethod(const std::string& name);

// The write options of every EXR save: floats unless exr_bit_depth is exactly 16, the parsed
// compression, the codec's default channel names.
EXRCodec::SaveOptions makeEXRSaveOptions(const Settings& settings);

// Whether the fourth value of a tone-mapped or untone-mapped RGBA image is written as "A":
// when the buffer has an alpha channel, or there are render regions, or the shadow pass is on,
// and no light map is being baked.
bool shouldWriteEXRAlpha(bool buffer_has_alpha, const RendererSettings& renderer_settings);

// The name a channel is written under: its own, but "Layer <index>" for an unnamed layer among
// several (their files or components would otherwise share one name).
std::string channelNameInFiles(const RenderChannel& channel, const RenderChannels& channels);

// Component names of a channel in the combined file, for its image of num_components
// (a light layer gets ".A" only from a 4-component image); a channel without a name (after
// channelNameInFiles) gives the bare component names ("R", not ".R").
std::vector<std::string> combinedEXRChannelNames(const RenderChannel& channel, size_t num_components,
	const RenderChannels& channels);

// "wavelength400_00" for bucket k of the channels' spectral range.
std::string spectralBucketName(const RenderChannels& channels, size_t k);

// Runs the imaging pipeline over the master buffer without tone mapping (the layers weighted
// by the layer settings and untonemapped_scale) and writes the linear RGBA result through
// "<path>_temp". The caller holds both buffer locks. Throws Veltra::Exception.
void writeUnToneMappedEXR(const MasterBuffer& buffer, const std::string& path, double num_samples, double num_region_samples,
	const RendererSettings& renderer_settings, PrintOutput& print_output, TaskManager& task_manager,
	const EXRCodec::SaveOptions& options);

// Writes every render channel of the master buffer: combined into one multi-channel file at
// path, or one file per channel beside it (writeChannelEXR). The caller holds both buffer
// locks. Throws Veltra::Exception.
void writeLayersAndChannelsEXR(const MasterBuffer& buffer, const std::string& path, const RendererSettings& renderer_settings,
	PrintOutput& print_output, TaskManager& task_manager, const EXRCodec::SaveOptions& options, bool combine);

// The final-size image of one channel: the spectral buckets for a spectral channel; otherwise
// up to 3 components (plus alpha for a light layer when foreground alpha is rendered) of the
// pipeline's untone-mapped result.
Reference<ImageMapFloat> computeChannelImage(const MasterBuffer& buffer, const RenderChannels& channels,
	const RenderChannel& channel, uint64_t final_width, uint64_t final_height, uint64_t super_sample_factor,
	const RendererSettings& renderer_settings, TaskManager& task_manager);

// The file of one channel in separate mode: <dir>/<prefix><stem>_<channel name>.exr beside the
// output path (just the name when the path has no directory part).
std::string channelEXRPath(const std::string& output_path, const std::string& prefix, const std::string& channel_name);

// Writes one channel's file (through "<file>_temp") and prints its line. Throws Veltra::Exception.
void writeChannelEXR(const MasterBuffer& buffer, const RenderChannel& channel, const std::string& prefix,
	const std::string& output_path, const RendererSettings& renderer_settings, PrintOutput& print_output,
	TaskManager& task_manager, const EXRCodec::SaveOptions& options);


// The tone mapper's float RGBA image. Reads whether the render has an alpha channel under the
// master buffer's locks and lets go of them before it takes the float buffer's lock.
class SaveToneMappedEXRTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save EXR: "; }
};

// The linear beauty image; holds both master-buffer locks throughout.
class SaveUnToneMappedEXRTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save un-tonemapped EXR: "; }
};

// Every render channel, combined or one file each by combine_layers_and_channels; holds both
// master-buffer locks throughout.
class SaveLayersAndChannelsEXRTask : public SaveTask
{
public:
	using SaveTask::SaveTask;
protected:
	void save() override;
	std::string failurePrefix() const override { return "Failed to save un-tonemapped EXR: "; }
};

} // namespace Veltra
