#include "sdk_library/SaveVliTask.h"

#include "core/FileUtils.h"
#include "graphics/RenderChannels.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/integrators/MasterBuffer.h"
#include "scene_io/VliFile.h"
#include "sdk_client/RenderBuffer.h"

namespace Veltra
{

void writeVliFile(const RenderChannels& channels, const std::string& path, double num_samples, double render_time,
	uint64_t super_sample_factor, uint64_t margin, int32_t seed, const std::string& scene_file_path,
	const std::string& metadata_text, PrintOutput& print_output)
{
	if(channels.width == 0 || channels.height == 0)
		throw Exception("Not saving image, has zero width or height.");
	// Guards against a division by zero and a size that would wrap below zero.
	if(super_sample_factor == 0 || channels.width / super_sample_factor < 2 * margin || channels.height / super_sample_factor < 2 * margin)
		throw Exception("Not saving image, buffer size does not fit the super-sample factor and margin.");

	const uint64_t image_width = channels.width / super_sample_factor - 2 * margin;
	const uint64_t image_height = channels.height / super_sample_factor - 2 * margin;

	writeThroughTempFile(path, [&](const std::string& temp_path) {
		VliFile::write(channels, num_samples, (uint32_t)image_width, (uint32_t)image_height, (uint32_t)super_sample_factor, temp_path,
			render_time, seed, scene_file_path, metadata_text);
	});
	print_output.print("Saved Veltra image (.vli) to '" + path + "'.");
}


SaveVliTask::SaveVliTask(SaveImageInfo* info_, const std::string& outputPath_, const std::string& metadataText_, const Settings& settings_)
:	SaveTask(info_, outputPath_, settings_),
	metadataText(metadataText_)
{}

void SaveVliTask::save()
{
	MasterBuffer& buffer = getMasterBuffer(*info);
	BufferLock lock(buffer);
	// Until the first full-resolution pass folds in, the front is laid out at a preview level of
	// fewer buffer pixels: a file of it could be neither resumed nor merged with a full render.
	// No file is written, so an earlier one at the path stays as it was.
	if(buffer.channels.width > 0 && buffer.channels.height > 0 && isSubsampled(buffer))
		throw Exception("Not saving '" + outputPath + "': the render holds only a reduced-resolution preview so far; "
			"a .vli can be saved once its first full-resolution pass has ended.");
	const RenderStatistics stats = getRenderStatistics(buffer);
	const RendererSettings renderer_settings = makeRendererSettings(info->renderSettingsNode, printOutput());
	const std::string scene_file_path = info->sceneFilePath.str();
	if(!buffer.channels.regionDataPresent || !(buffer.regionSamples > 0))
	{
		writeVliFile(buffer.channels, outputPath, stats.numSamples, stats.renderTime, (uint64_t)renderer_settings.super_sample_factor,
			buffer.margin, buffer.seed, scene_file_path, metadataText, printOutput());
		return;
	}

	// A render with regions holds their samples apart from the front. The file has one image
	// and one sample count: the regions go into the front as its own samples would (a render of
	// regions alone takes the regions' count), and the buffer is put back as it was.
	const AllocatorBackedVector<float, 16> front = buffer.channels.frontData;
	const double front_samples = buffer.frontSamples;
	const auto restore = [&] {
		buffer.channels.frontData = front;
		buffer.frontSamples = front_samples;
	};
	try
	{
		if(!(buffer.frontSamples > 0))
			buffer.frontSamples = buffer.regionSamples;
		buffer.compositeRegionIntoFront();
		writeVliFile(buffer.channels, outputPath, buffer.frontSamples, stats.renderTime, (uint64_t)renderer_settings.super_sample_factor,
			buffer.margin, buffer.seed, scene_file_path, metadataText, printOutput());
	}
	catch(...)
	{
		restore();
		throw;
	}
	restore();
}

} // namespace Veltra
