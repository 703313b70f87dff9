/*
 * Turns a saved render into a PNG without tracing a ray: the VLI supplies the pixels, the scene
 * file the tone mapping, camera and settings. toneMapVLI drives the stages in a fixed order, since
 * the scene load needs the buffer size from the VLI and the pipeline needs the settings and task
 * manager held by ToneMapScene. ToneMapScene::load turns parser and loader errors into
 * Veltra::Exception with text that tells the stage. saveToneMappedPNG reports write errors as log
 * lines and a false return, which toneMapVLI turns back into an exception.
 */
#include "render/drivers/ToneMapVLI.h"

#include "render/drivers/DriverMessages.h"
#include "render/drivers/RenderMetadata.h"
#include "render/imaging/ImagingPipeline.h"
#include "render/loader/SceneLoadContext.h"
#include "render/loader/SceneLoader.h"
#include "render/loader/SceneLoaderExcep.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "render/camera/PostProcessDiffraction.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/spectral/SharedDataCache.h"
#include "scene_io/SceneParser.h"
#include "scene_io/Settings.h"
#include "scene_io/VliFile.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/VeltraException.h"
#include "graphics/Bitmap.h"
#include "graphics/Colour3f.h"
#include "graphics/FilterFunction.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/Image4f.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "graphics/RenderChannels.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"

#include <unistd.h>

#include <vector>


void ToneMapVLIPrintOutput::print(const std::string& s)
{
	postMessage(*sink, new LogMessage(s + "\n"));
}


void ToneMapVLIPrintOutput::printStr(const std::string& s)
{
	postMessage(*sink, new LogMessage(s));
}


ToneMapScene::ToneMapScene(const std::string& base_dir)
:	sharedDataCache(new SharedDataCache(base_dir)),
	world(new World())
{}


ToneMapScene::~ToneMapScene()
{
	world.reset(); // its objects may use the task manager and the data cache
}


void ToneMapScene::load(PrintOutput& out, const std::string& base_dir, const std::string& cache_dir, const std::string& scene_path,
	uint64_t buffer_width, uint64_t buffer_height)
{
	Reference<Veltra::SceneNodeRoot> root;
	{
		// The parser is needed only until the root node exists; root is declared outside the block
		// so that the graph outlives it.
		SceneParser parser;
		try
		{
			root = parser.parseSceneFile(scene_path, { FileUtils::getDirectory(scene_path), base_dir }, std::string());
		}
		catch(Veltra::SceneParserExcep& e)
		{
			throw Veltra::Exception("VeltraSceneParserExcep: " + e.what());
		}
	}
	try
	{
		root->resolvePaths(Veltra::String(scene_path));
	}
	catch(Veltra::Exception& e) // VeltraException and SceneParserExcep alike
	{
		throw Veltra::Exception(e.what());
	}

	out.print("Loading scene '" + scene_path + "'...");

	SceneLoadContext context;
	context.data_dir = FileUtils::join(base_dir, "data");
	context.base_dir = base_dir;
	context.cache_dir = cache_dir;
	context.world = world.get();
	context.print_output = &out;
	// The context holds plain pointers to the world, the output and the task manager, so it must
	// not outlive this object or out.
	context.task_manager = &taskManager;
	{
		SceneLoader loader(sharedDataCache);
		try
		{
			loader.loadScene(context, root);
			// The tone mapper needs the tone-mapping and camera nodes, which are in the context
			// only after loadScene has run.
			settings = makeRendererSettings(root->getRenderSettingsPtr(), out);
			settings.tone_mapper = createToneMapper(*context.tonemapping_node, context.camera_node, base_dir, context.path_rules);
		}
		catch(Veltra::SceneLoaderExcep& e)
		{
			throw Veltra::Exception(e.what());
		}

		// Switched off before the camera is made, because loadCamera gets these settings too.
		settings.logging = false;
		try
		{
			// Has its own try block so that a camera failure gets the camera wording and not the
			// loader's bare text.
			world->setCamera(loader.loadCamera(context.camera_node, settings, base_dir, taskManager, context.path_rules));
		}
		catch(Veltra::SceneLoaderExcep& e)
		{
			throw Veltra::Exception(SceneLoader::cameraErrorMessage(e.what()));
		}
	}

	// The factor here is still the scene's own; toneMapVLI puts the saved one into the settings
	// only after load returns. A 20 x 18 buffer with a scene factor of 3 gives the parameters 20,
	// 18, 3.
	world->camera->setDiffractionParams((int32_t)buffer_width, (int32_t)buffer_height, settings.super_sample_factor);
	if(settings.aperture_diffraction)
		world->camera->buildDiffractionFilter();
}


void toneMapVLI(ThreadMessageSink& sink, const std::string& base_dir, const std::string& app_data_dir,
	const std::string& scene_path, const std::string& vli_path, const std::string& output_path)
{
	ToneMapVLIPrintOutput out(&sink);

	// Checked before anything is read or written, so a refused call leaves both inputs as they
	// were.
	for(const std::string& input : { scene_path, vli_path })
		if(FileUtils::isSameFile(output_path, input))
			throw Veltra::Exception("The output path '" + output_path + "' is an input of the tone-mapping ('" + input + "'); it would be overwritten.");

	Settings app_settings;
	try
	{
		app_settings = Settings::load(base_dir, app_data_dir);
	}
	catch(Veltra::Exception& e)
	{
		// print adds a line end of its own, so this message is followed by an empty line in the
		// log.
		out.print("Error parsing settings: " + e.what() + "\n");
		app_settings = Settings();
	}

	out.print("Loading VLI '" + vli_path + "'...");
	RenderChannels channels;
	VliFileInfo info;
	uint64_t margin = 0;
	try
	{
		VliFile::read(vli_path, channels, info);
		// Worked out inside the try block so that a header that doesn't fit its buffer, such as 7
		// x 5 pixels over a 20 x 18 buffer at factor 2, is reported as a VLI read error with the
		// path.
		margin = vliBufferMargin(channels, info);
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Error while trying to read veltra image (VLI) from '" + vli_path + "': " + e.what());
	}

	conPrint("image_data.num_samples: " + StringUtils::doubleToString(info.num_samples));

	ToneMapScene scene(base_dir);
	// The buffer size counts margins and super-sampling: 6 x 5 pixels with a margin of 2 at factor
	// 2 make (6 + 4) * 2 = 20 by (5 + 4) * 2 = 18.
	scene.load(out, base_dir, app_settings.getCacheDirectory(app_data_dir), scene_path, channels.width, channels.height);
	RendererSettings& settings = scene.settings;

	// The saved buffer was made at its own factor, whatever the scene says now.
	settings.super_sample_factor = (int32_t)info.ss_factor;

	Image4f image(info.width, info.height);
	// Buffer pixels per sample, which turns summed samples into averages: 20 * 18 / 1440 = 0.25.
	// The product and the division are done in double and narrowed only at the end.
	const float sample_scale = (float)(((double)channels.width * (double)channels.height) / info.num_samples);

	std::vector<Colour3f> layer_weights;
	// One weight for each layer in the file, not for each setting in the scene. With layer 0 at
	// gain 2, layer 1 disabled and no setting for layer 2, the layers count 2, 0 and 1 times.
	computeLayerWeights(settings, channels.layers.size(), /*solo_layer=*/-1, layer_weights);

	std::vector<float> filter_table;
	// The table must be made for the same factor that runPipeline gets below, so both take it from
	// the VLI header.
	settings.downsize_filter->makeFilterTable(info.ss_factor, filter_table);

	ImagingPipeline::PipelineScratch scratch;
	bool display_referred = false;
	ImagingPipeline::runPipeline(scratch, channels, /*channel=*/nullptr, info.width, info.height, info.ss_factor,
		/*regions=*/nullptr, 0, layer_weights.data(), layer_weights.size(), sample_scale, sample_scale, settings, filter_table.data(),
		Reference<PostProcessDiffraction>(), image, Reference<ImageMapFloat>(), display_referred, margin, scene.taskManager,
		/*res_divisor=*/1, /*do_tone_mapping=*/true, /*allow_denoising=*/false, /*lock_holder=*/nullptr, /*should_cancel=*/nullptr);

	Bitmap bitmap(info.width, info.height, 3); // the conversion makes it RGBA
	// Takes the scratch and the display_referred flag that went through runPipeline, so the two
	// calls must stay in this order and share both variables.
	ImagingPipeline::toNonLinearSpace(scene.taskManager, scratch, settings.shadow_pass, settings.dithering, image, display_referred, &bitmap);

	if(!saveToneMappedPNG(bitmap, output_path, out, info.num_samples, info.render_time, scene_path, settings))
		throw Veltra::Exception("The tone-mapped PNG could not be written to '" + output_path + "'.");
}


bool saveToneMappedPNG(const Bitmap& bitmap, const std::string& path, PrintOutput& out, double num_samples, double render_time,
	const std::string& scene_path, const RendererSettings& settings)
{
	// Stands before the try block, so an empty bitmap throws to the caller and does not become a
	// warning with a false return.
	if(bitmap.getWidth() == 0 || bitmap.getHeight() == 0)
		throw Veltra::Exception("zero width or height when trying to save PNG.");

	out.print("Saving tone-mapped PNG to '" + path + "'");

	try
	{
		const std::map<std::string, std::string> metadata = makePNGRenderMetadata(bitmap.getWidth(), bitmap.getHeight(), num_samples,
			render_time, scene_path, settings);
		// The codec must write to temp_path and not to path; a failure halfway then leaves no
		// partial picture under the final name.
		FileUtils::writeOutputFile(path, [&](const std::string& temp_path) {
			PNGCodec::write(bitmap.getData(), (uint32_t)bitmap.getWidth(), (uint32_t)bitmap.getHeight(), (uint32_t)bitmap.getBytesPP(),
				metadata, temp_path);
		});
		out.print("\tDone.");
		return true;
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		out.print("Warning: FileUtils::FileUtilsExcep: " + e.what());
	}
	catch(ImFormatExcep& e)
	{
		out.print("Warning: ImFormatExcep: " + e.what());
	}
	catch(Veltra::Exception& e)
	{
		out.print("Warning: " + e.what());
	}
	return false; // a half-written or unmoved file has been removed

}
