/*
 * Turns the contents of a render's buffers into EXR files: the tone-mapped float image, the linear
 * sum of the light layers, or the separate render channels. Both linear kinds go through
 * runUntonemappedPipeline, which scales the accumulated sums and reduces them to the final size.
 * The results go either to EXRCodec::write or, for the combined file, straight to the OpenEXR
 * library. Each write is made through writeThroughTempFile, and its message is printed only once
 * that has returned. The save() methods at the end gather options and settings, take the locks and
 * then call the free functions, which take no locks themselves.
 */
#include "sdk_library/SaveEXRTasks.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"
#include "graphics/Colour3f.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"
#include "graphics/ImageMapHalf.h"
#include "graphics/RenderChannels.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/camera/RendererSettings.h"
#include "render/imaging/ImagingPipeline.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/FloatBuffer.h"
#include "sdk/OStream.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/XMLWriteUtils.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfStringAttribute.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>

namespace Veltra
{

const char* const exr_scene_data_attribute = "veltraSceneData";

EXRCodec::CompressionMethod parseEXRCompressionMethod(const std::string& name)
{
	static const struct { const char* name; EXRCodec::CompressionMethod method; } methods[] = {
		{ "None", EXRCodec::CompressionMethod_None },
		{ "RLE", EXRCodec::CompressionMethod_RLE },
		{ "ZIP", EXRCodec::CompressionMethod_ZIP },
		{ "PIZ", EXRCodec::CompressionMethod_PIZ },
		{ "PXR24", EXRCodec::CompressionMethod_PXR24 },
		{ "B44A", EXRCodec::CompressionMethod_B44A },
		{ "DWAB", EXRCodec::CompressionMethod_DWAB },
	};
	for(const auto& m : methods)
		if(name == m.name)
			return m.method;
	// An unknown name does not fail the save: "zip" matches no entry, because the comparison is
	// case-sensitive, and ends up here.
	return EXRCodec::CompressionMethod_PIZ;
}

EXRCodec::SaveOptions makeEXRSaveOptions(const Settings& settings)
{
	EXRCodec::SaveOptions options;
	// A setting of 24, like other values that are not 16, gives 32-bit output.
	options.bit_depth = settings.exr_bit_depth == 16 ? EXRCodec::BitDepth_16 : EXRCodec::BitDepth_32;
	options.compression_method = parseEXRCompressionMethod(settings.exr_compression_method);
	return options;
}

bool shouldWriteEXRAlpha(bool buffer_has_alpha, const RendererSettings& rs)
{
	// Baking overrides the other three conditions. With render regions present and a uid of 3 the
	// result is false; with a uid of -1 it is true.
	return (buffer_has_alpha || !rs.render_regions.empty() || rs.shadow_pass) && rs.light_map_baking_ob_uid < 0;
}

std::string spectralBucketName(const RenderChannels& channels, size_t k)
{
	// With a start of 400 and a bucket width of 10, bucket 2 gives 420, which becomes
	// "wavelength420_00".
	const float wavelength = channels.spectralStartWavelength + (float)k * channels.spectralBucketWidth; // nm
	// The decimal point has to go because a dot separates layer from component in EXR channel
	// names: "spectral.wavelength420.00" would read as component "00" of a layer
	// "spectral.wavelength420".
	return "wavelength" + StringUtils::replaceAll(StringUtils::doubleToStringDecimals(wavelength, 2), ".", "_");
}

namespace
{

// OpenEXR readers take the text before the last '.' as the layer: a channel without a name
// gives plain "R", "G", "B" (the image itself), never ".R" (a layer with an empty name).
std::string layerComponent(const std::string& layer, const std::string& component)
{
	return layer.empty() ? component : layer + "." + component;
}

} // namespace

std::string channelNameInFiles(const RenderChannel& channel, const RenderChannels& channels)
{
	// Unnamed layers of a render with several would all be written under one name (and so only
	// one kept): each gets the name a layer without settings is given.
	if(channel.type == RenderChannelType_Layer && channel.name.empty() && channels.layers.size() > 1)
		for(size_t i = 0; i < channels.layers.size(); ++i)
			if(channels.layers[i].offset == channel.offset)
				return "Layer " + StringUtils::toString((uint64_t)i);
	// A single unnamed layer also arrives here, so the result may be empty; layerComponent copes
	// with that.
	return channel.name;
}

// The names must follow the order of the image's interleaved components, one for each.
// writeCombinedEXR uses a name's index as the component's offset within a pixel and the length of
// the list as the pixel stride.
std::vector<std::string> combinedEXRChannelNames(const RenderChannel& channel, size_t num_components, const RenderChannels& channels)
{
	const std::string L = channelNameInFiles(channel, channels);
	switch(channel.type)
	{
	case RenderChannelType_Layer:
		if(num_components == 4)
			return { layerComponent(L, "R"), layerComponent(L, "G"), layerComponent(L, "B"), layerComponent(L, "A") };
		return { layerComponent(L, "R"), layerComponent(L, "G"), layerComponent(L, "B") };
	case RenderChannelType_Alpha:
		// The channel's own name is ignored, so that readers see this as the alpha of the unnamed
		// main image.
		return { "A" };
	case RenderChannelType_Auxiliary:
		// A single value such as depth needs no component suffix; its channel name is the whole
		// name.
		if(num_components == 1)
			return { L };
		return { layerComponent(L, "X"), layerComponent(L, "Y"), layerComponent(L, "Z") };
	case RenderChannelType_MaterialMask:
		return { "material mask " + L };
	case RenderChannelType_ObjectMask:
		return { "object mask " + L };
	case RenderChannelType_Lighting:
		return { layerComponent(L, "R"), layerComponent(L, "G"), layerComponent(L, "B") };
	case RenderChannelType_Spectral:
	{
		std::vector<std::string> names;
		for(size_t k = 0; k < num_components; ++k)
			names.push_back(layerComponent(L, spectralBucketName(channels, k)));
		return names;
	}
	}
	throw Exception("Unknown render channel type " + StringUtils::toString((int)channel.type) + ".");
}


namespace
{

// What the pipeline needs besides the channel: the scales that turn accumulated sums into
// pixel values, and the down-size filter's table.
struct PipelineInputs
{
	PipelineInputs(const RenderChannels& channels, double num_samples, double num_region_samples, uint64_t super_sample_factor,
		const RendererSettings& rs)
	{
		// The buffer's own pixel count is used, including margin and super-sampling, not that of
		// the final image. For an 8 x 6 image with margin 4 and factor 2 the buffer is 32 x 28 =
		// 896 pixels; 3584 samples are 4 per pixel, so the scale is 896 / 3584 = 0.25. With no
		// samples the scale is 0 instead of a division by zero.
		const float num_pixels = (float)channels.width * (float)channels.height;
		main_scale = num_samples != 0 ? num_pixels / (float)num_samples : 0.f;
		region_scale = num_region_samples != 0 ? num_pixels / (float)num_region_samples : 0.f;
		// The table belongs to this factor, so the pipeline must be run with the same one.
		rs.downsize_filter->makeFilterTable((unsigned int)super_sample_factor, filter_table);
	}

	float main_scale;
	float region_scale;
	std::vector<float> filter_table;
};

// The untone-mapped pipeline result at the final size: RGBA in output; a spectral channel's
// buckets in spectral_output.
void runUntonemappedPipeline(const MasterBuffer& buffer, const RenderChannels& channels, const RenderChannel* channel,
	const std::vector<Colour3f>& layer_weights, double num_samples, double num_region_samples,
	uint64_t final_width, uint64_t final_height, uint64_t super_sample_factor, const RendererSettings& rs,
	TaskManager& task_manager, Image4f& output, const Reference<ImageMapFloat>& spectral_output)
{
	// Must stay alive until runPipeline returns, since the pipeline gets a raw pointer into its
	// filter table.
	const PipelineInputs in(channels, num_samples, num_region_samples, super_sample_factor, rs);
	ImagingPipeline::PipelineScratch scratch;
	output.resizeNoCopy((size_t)final_width, (size_t)final_height);
	bool output_is_squared = false;
	// A null channel asks for the weighted sum of all layers, otherwise the given channel is
	// produced. layer_weights must hold one entry per layer of the buffer, as both callers ensure.
	ImagingPipeline::runPipeline(scratch, channels, channel, final_width, final_height, super_sample_factor,
		buffer.renderRegions.data(), buffer.renderRegions.size(), layer_weights.data(), layer_weights.size(),
		in.main_scale, in.region_scale, rs, in.filter_table.data(), Reference<PostProcessDiffraction>(),
		output, spectral_output, output_is_squared, buffer.margin, task_manager, /*res_divisor=*/1,
		/*do_tone_mapping=*/false, /*allow_denoising=*/true, /*lock_holder=*/nullptr, /*should_cancel=*/nullptr);
}

// The text in what ends with an opening quote; the closing one is added here after the path.
void printSaved(PrintOutput& print_output, const std::string& what, const std::string& path)
{
	print_output.print(what + path + "'.");
}

} // namespace


void writeUnToneMappedEXR(const MasterBuffer& buffer, const std::string& path, double num_samples, double num_region_samples,
	const RendererSettings& rs, PrintOutput& print_output, TaskManager& task_manager, const EXRCodec::SaveOptions& options)
{
	const RenderChannels& channels = buffer.channels;
	// A buffer without light layers, for example one rendered with only an alpha channel, is
	// refused with this same text.
	if(channels.layers.empty() || channels.width == 0 || channels.height == 0)
		throw Exception("Not saving image, has zero width or height.");

	// Starting from untonemapped_scale covers layers that have no setting. With three layers, a
	// scale of 0.25 and two settings, the first with gain 2 and the second disabled, the weights
	// become 0.5, 0 and 0.25.
	std::vector<Colour3f> layer_weights(channels.layers.size(), Colour3f(rs.untonemapped_scale));
	// Bounded by both lists, since there may be fewer or more settings than layers.
	for(size_t i = 0; i < layer_weights.size() && i < rs.layer_settings.size(); ++i)
	{
		const RendererLayerSetting& setting = rs.layer_settings[i];
		layer_weights[i] = setting.enabled
			? Colour3f((float)setting.gain_xyz[0], (float)setting.gain_xyz[1], (float)setting.gain_xyz[2]) * rs.untonemapped_scale
			: Colour3f(0.f);
	}

	Image4f image;
	runUntonemappedPipeline(buffer, channels, nullptr, layer_weights, num_samples, num_region_samples, buffer.imageWidth, buffer.imageHeight,
		buffer.superSampleFactor, rs, task_manager, image, Reference<ImageMapFloat>());

	const bool write_alpha = shouldWriteEXRAlpha(channels.alpha.isPresent(), rs);
	writeThroughTempFile(path, [&](const std::string& temp_path) {
		// The image has four floats per pixel in either case; write_alpha only decides whether the
		// fourth is stored.
		EXRCodec::write(&image.getPixelData()->x[0], image.getWidth(), image.getHeight(), 4, write_alpha, temp_path, std::string(), options);
	});
	printSaved(print_output, "Saved un-tone-mapped EXR to '", path);
}


Reference<ImageMapFloat> computeChannelImage(const MasterBuffer& buffer, const RenderChannels& channels,
	const RenderChannel& channel, uint64_t final_width, uint64_t final_height, uint64_t super_sample_factor,
	const RendererSettings& rs, TaskManager& task_manager)
{
	// Unit weights keep the layer gains and untonemapped_scale out of the channel files, unlike in
	// writeUnToneMappedEXR.
	const std::vector<Colour3f> layer_weights(channels.layers.size(), Colour3f(1.f));

	Reference<ImageMapFloat> spectral;
	// The clamp comes before the cast: a negative component count would turn into a huge size_t.
	// For other channel types the reference stays null.
	if(channel.type == RenderChannelType_Spectral)
		spectral = new ImageMapFloat((size_t)final_width, (size_t)final_height, (size_t)std::max(0, channel.numComponents));

	Image4f rgba;
	runUntonemappedPipeline(buffer, channels, &channel, layer_weights, buffer.frontSamples, buffer.regionSamples, final_width, final_height,
		super_sample_factor, rs, task_manager, rgba, spectral);
	if(channel.type == RenderChannelType_Spectral)
		return spectral;

	// The colour part is capped at 3 before the alpha is added, so a four-component layer gives 3
	// + 1 = 4 and not 5. Without foreground alpha the same layer gives 3, and a depth channel
	// gives 1.
	const size_t w = (size_t)std::min(3, std::max(0, channel.numComponents)) +
		((channel.type == RenderChannelType_Layer && rs.render_foreground_alpha) ? 1 : 0);
	// Sized as the pipeline's result: render settings changed since the buffer was built must
	// not make the copy read past it.
	const size_t width = rgba.getWidth(), height = rgba.getHeight();
	Reference<ImageMapFloat> image = new ImageMapFloat(width, height, w);
	const Colour4f* src = rgba.getPixelData();
	float* dst = image->getData();
	// w is at most 4, so the index stays within the Colour4f, and a fourth component is the
	// pipeline's alpha.
	for(size_t i = 0; i < width * height; ++i)
		for(size_t c = 0; c < w; ++c)
			dst[i * w + c] = src[i].x[c];
	return image;
}


namespace
{

// One channel image of the combined file, kept in the form its slices point into.
struct CombinedChannel
{
	// One entry per component of the image. An empty entry marks a component that is not written
	// but still takes up its place in each pixel.
	std::vector<std::string> names;
	// Once stored in the list, just one of the two images is set: this one for 32-bit output,
	// half_image for 16-bit.
	Reference<ImageMapFloat> float_image;
	Reference<ImageMapHalf> half_image;
};

// Works in a fixed order: fill the header and make all images, open the output file, point the
// frame buffer into the images, write. The images must live until writePixels returns, because the
// slices hold plain pointers into them.
void writeCombinedEXR(const MasterBuffer& buffer, const std::string& path, const RendererSettings& rs,
	TaskManager& task_manager, const EXRCodec::SaveOptions& options)
{
	const RenderChannels& channels = buffer.channels;
	const uint64_t width = buffer.imageWidth, height = buffer.imageHeight;
	const bool floats = options.bit_depth == EXRCodec::BitDepth_32;
	const Imf::PixelType pixel_type = floats ? Imf::FLOAT : Imf::HALF;

	writeThroughTempFile(path, [&](const std::string& temp_path) {
		try
		{
			const int num_threads = EXRCodec::setLibraryThreadCount();
			// The stream objects are declared before the OutputFile so that they are destroyed
			// after it: the library still writes its line offset table when the file object is
			// destroyed.
			std::ofstream os(FileUtils::toOSPath(temp_path), std::ios::out | std::ios::binary | std::ios::trunc);
			Imf::StdOFStream stream(os, temp_path.c_str());

			// Box2i includes its maximum corner, so a width of 8 spans x from 0 to 7.
			const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i((int)width - 1, (int)height - 1));
			Imf::Header header(window, window);
			// A value outside the enumeration makes libraryCompression throw, before any channel
			// image has been computed.
			header.compression() = (Imf::Compression)EXRCodec::libraryCompression(options.compression_method);
			for(const auto& a : options.text_attributes)
				header.insert(a.first, Imf::StringAttribute(a.second));

			// Each channel is made, named and, for half output, converted at once: only one
			// float image is alive beside the half copies.
			std::vector<CombinedChannel> images;
			images.reserve(channels.allChannels.size());
			for(const RenderChannel& channel : channels.allChannels)
			{
				CombinedChannel c;
				c.float_image = computeChannelImage(buffer, channels, channel, width, height, buffer.superSampleFactor, rs, task_manager);
				c.names = combinedEXRChannelNames(channel, c.float_image->channelCount(), channels);
				// A name already taken (an unnamed layer's "A" beside the alpha channel) keeps
				// its first channel: the file holds each name once.
				for(std::string& name : c.names)
				{
					// The name is cleared, not erased from the list: removing it would shift the
					// later components and change the stride taken from names.size().
					if(header.channels().findChannel(name))
						name.clear();
					else
						header.channels().insert(name, Imf::Channel(pixel_type, 1, 1, false));
				}
				if(!floats)
				{
					// The half range ends at 65504; larger values that do not round down to it
					// become infinity in the file.
					const ImageMapFloat& f = *c.float_image;
					c.half_image = new ImageMapHalf(f.width, f.height, f.num_channels);
					const float* src = f.getData();
					half* dst = c.half_image->getData();
					for(size_t i = 0; i < f.numElements(); ++i)
						dst[i] = half(src[i]); // nearest, ties to even
					// Releases the float image, so f and src must not be used after this point.
					c.float_image = Reference<ImageMapFloat>();
				}
				images.push_back(std::move(c));
			}

			// The constructor writes the header to the stream, so the channels and attributes have
			// to be complete by now.
			Imf::OutputFile file(stream, header, num_threads);

			Imf::FrameBuffer frame_buffer;
			for(const CombinedChannel& c : images)
			{
				// Counts cleared names too, since this is the number of interleaved values per
				// pixel.
				const size_t N = c.names.size();
				for(size_t j = 0; j < N; ++j)
				{
					if(c.names[j].empty())
						continue;
					// The library finds pixel (x, y) at base + x * xStride + y * yStride, in
					// bytes. For three float components and a width of 8 the strides are 12 and
					// 96, and component 1 starts 4 bytes in. The base needs no shift because the
					// data window starts at (0, 0).
					if(floats)
						frame_buffer.insert(c.names[j], Imf::Slice(Imf::FLOAT, (char*)(c.float_image->getData() + j),
							sizeof(float) * N, sizeof(float) * N * (size_t)width));
					else
						frame_buffer.insert(c.names[j], Imf::Slice(Imf::HALF, (char*)(c.half_image->getData() + j),
							sizeof(half) * N, sizeof(half) * N * (size_t)width));
				}
			}
			file.setFrameBuffer(frame_buffer);
			file.writePixels((int)height);
		}
		catch(std::exception& e) // the library's own errors
		{
			// Converts library errors to the exception type callers are told to expect.
			throw Exception(std::string("Error writing EXR file: ") + e.what());
		}
	});
}

} // namespace


std::string channelEXRPath(const std::string& output_path, const std::string& prefix, const std::string& channel_name)
{
	// The directory part with its separator, so that a path without one puts the file beside
	// it (in the working directory) and never at the filesystem root.
	const size_t sep = output_path.find_last_of("/\\");
	const std::string dir = sep == std::string::npos ? std::string() : FileUtils::getDirectory(output_path) + "/";
	// The extension is removed from the file name alone, so a dot in a directory does no harm:
	// "out/a.b/view.exr" with channel "depth" gives "out/a.b/view_depth.exr".
	return dir + prefix + FileUtils::removeExtension(FileUtils::getFilename(output_path)) + "_" + channel_name + ".exr";
}

void writeChannelEXR(const MasterBuffer& buffer, const RenderChannel& channel, const std::string& prefix,
	const std::string& output_path, const RendererSettings& rs, PrintOutput& print_output,
	TaskManager& task_manager, const EXRCodec::SaveOptions& options)
{
	// channel.name is used as it is; the caller has already replaced the name of an unnamed layer
	// where several exist.
	const std::string path = channelEXRPath(output_path, prefix, channel.name);
	const Reference<ImageMapFloat> image = computeChannelImage(buffer, buffer.channels, channel, buffer.imageWidth, buffer.imageHeight,
		buffer.superSampleFactor, rs, task_manager);

	// A copy, because the component names differ from channel to channel while the caller's
	// options serve all of them.
	EXRCodec::SaveOptions channel_options = options;
	if(channel.type == RenderChannelType_Spectral)
	{
		// The buckets go without a layer prefix here, as the file holds just this channel.
		channel_options.channel_names.resize(image->channelCount());
		for(size_t k = 0; k < channel_options.channel_names.size(); ++k)
			channel_options.channel_names[k] = spectralBucketName(buffer.channels, k);
	}
	else
		channel_options.channel_names.clear();

	// n is 4 for a layer with foreground alpha, and also for a spectral channel with four buckets.
	// In both cases the alpha flag must be on, or the fourth component would be left out.
	const size_t n = image->channelCount();
	writeThroughTempFile(path, [&](const std::string& temp_path) {
		EXRCodec::write(image->getData(), image->mapWidth(), image->mapHeight(), n, n == 4, temp_path, std::string(), channel_options);
	});
	printSaved(print_output, "Saved render channel to '", path);
}


void writeLayersAndChannelsEXR(const MasterBuffer& buffer, const std::string& path, const RendererSettings& rs,
	PrintOutput& print_output, TaskManager& task_manager, const EXRCodec::SaveOptions& options, bool combine)
{
	if(combine)
	{
		writeCombinedEXR(buffer, path, rs, task_manager, options);
		printSaved(print_output, "Saved combined render channels to '", path);
		return;
	}
	// An exception ends the loop: files already written stay, and the remaining channels are not
	// attempted.
	for(const RenderChannel& channel : buffer.channels.allChannels)
	{
		// The prefix keeps a mask apart from another channel of the same name: "wood" as a
		// material mask goes to material_mask_view_wood.exr, as a layer to view_wood.exr.
		const char* prefix = channel.type == RenderChannelType_MaterialMask ? "material_mask_"
			: channel.type == RenderChannelType_ObjectMask ? "object_mask_" : "";
		// Only the name of the copy changes. Its type and offset still describe where the data
		// lies in the buffer, which the pipeline needs.
		RenderChannel named = channel;
		named.name = channelNameInFiles(channel, buffer.channels);
		writeChannelEXR(buffer, named, prefix, path, rs, print_output, task_manager, options);
	}
}


namespace
{

const char* const subsampled_text = "Image is currently subsampled, cannot save.";

} // namespace


void SaveToneMappedEXRTask::save()
{
	// Loaded once, so that the null check and the later accesses use the same pointer.
	FloatBuffer* float_buffer = info->floatBuffer.load();
	if(!float_buffer)
	{
		info->reportError("Failed to save EXR, float buffer was NULL");
		return;
	}

	// Read under the master buffer's locks and let go before the float buffer's lock is taken:
	// no lock is held inside another, and a rebuild of the buffer cannot change it meanwhile.
	bool buffer_has_alpha;
	{
		MasterBuffer& buffer = getMasterBuffer(*info);
		BufferLock lock(buffer);
		buffer_has_alpha = buffer.channels.alpha.isPresent();
	}
	const RendererSettings rs = makeRendererSettings(info->renderSettingsNode, printOutput());
	// The plain options are used, so a tone-mapped file gets no scene data attribute; its pixels
	// already include the tone mapping.
	const EXRCodec::SaveOptions options = makeEXRSaveOptions(settings);
	const bool write_alpha = shouldWriteEXRAlpha(buffer_has_alpha, rs);

	// Held for the whole write, because the codec reads the pixels directly from the shared
	// buffer.
	Lock lock(float_buffer->mutex);
	writeThroughTempFile(outputPath, [&](const std::string& temp_path) {
		EXRCodec::write(float_buffer->pixels.data(), float_buffer->width, float_buffer->height, 4, write_alpha, temp_path, std::string(), options);
	});
	printSaved(printOutput(), "Saved tone-mapped EXR to '", outputPath);
}


namespace
{

// The options of an untone-mapped save: the tone mapping of the scene the render settings belong
// to goes into the header. Read before the buffer's lock is taken, under the scene's own.
EXRCodec::SaveOptions untonemappedSaveOptions(const Settings& settings, SceneNodeRenderSettings* render_settings)
{
	EXRCodec::SaveOptions options = makeEXRSaveOptions(settings);
	// Without render settings, or with settings that belong to no scene, the file is saved without
	// the attribute.
	SceneNodeRoot* root = render_settings ? render_settings->getRoot() : nullptr;
	if(!root)
		return options;
	// Covers both finding the tone-mapping node and writing it out, and is released on return,
	// before the callers lock the master buffer.
	Lock lock(root->mutex);
	const Reference<SceneNodeTonemapping> tonemapping = root->getTonemapping();
	if(tonemapping.isNull())
		return options;
	BufferOStream data;
	XMLWriteContext context;
	try
	{
		data.write("<scenedata>");
		tonemapping->writeXML(data, 0, context);
		data.write("</scenedata>");
	}
	catch(NonFiniteNumberException&)
	{
		// A tone mapping the scene data cannot hold: the picture is saved without it.
		return options;
	}
	// Reached only when all three writes succeeded, so a half-written element never gets into a
	// header.
	options.text_attributes.push_back({ exr_scene_data_attribute, data.getString() });
	return options;
}

} // namespace


void SaveUnToneMappedEXRTask::save()
{
	// Must come before the BufferLock: it takes the scene's lock, which would otherwise be held
	// inside the buffer's.
	const EXRCodec::SaveOptions options = untonemappedSaveOptions(settings, info->renderSettingsNode);
	MasterBuffer& buffer = getMasterBuffer(*info);
	BufferLock lock(buffer);
	// Checked under the lock, which is then kept through the save, so the answer still holds while
	// the pixels are read.
	if(isSubsampled(buffer))
	{
		info->reportError(subsampled_text);
		return;
	}
	const double num_samples = buffer.frontSamples, num_region_samples = buffer.regionSamples;
	const RendererSettings rs = makeRendererSettings(info->renderSettingsNode, printOutput());
	writeUnToneMappedEXR(buffer, outputPath, num_samples, num_region_samples, rs, printOutput(), *info->subtaskManager, options);
}


void SaveLayersAndChannelsEXRTask::save()
{
	const EXRCodec::SaveOptions options = untonemappedSaveOptions(settings, info->renderSettingsNode);
	MasterBuffer& buffer = getMasterBuffer(*info);
	BufferLock lock(buffer);
	if(isSubsampled(buffer))
	{
		info->reportError(subsampled_text);
		return;
	}
	const RendererSettings rs = makeRendererSettings(info->renderSettingsNode, printOutput());
	// When combining, outputPath is the file written. Otherwise it only supplies the directory and
	// stem of the channel files, and nothing is written at that path itself.
	writeLayersAndChannelsEXR(buffer, outputPath, rs, printOutput(), *info->subtaskManager, options, settings.combine_layers_and_channels);
}

} // namespace Veltra
