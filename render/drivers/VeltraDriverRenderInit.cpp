// Render initialisation: the step between loading a scene and starting the render threads.

#include "render/drivers/VeltraDriver.h"

#include "render/drivers/DriverMessages.h"
#include "render/integrators/MasterBuffer.h"
#include "sdk/RenderBuffer.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "render/materials/NullMaterial.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "scene_io/VliFile.h"
#include "graphics/TextDrawer.h"
#include "core/CancelledException.h"
#include "core/FileUtils.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/TaskManager.h"

#include <algorithm>
#include <new>

// Names the scene so that the user learns which one lacks a light; an empty path gives "Nothing in
// it" instead of a quoted name. initRendering throws this text when the built world has neither a
// background emitter nor an entry in its light list.
std::string noLightSourceMessage(const std::string& scene_path)
{
	return "Scene must contain at least one light source. " +
		(scene_path.empty() ? std::string("Nothing in it") : "Nothing in '" + scene_path + "'") +
		" emits light: give the material of an object a <base_emission>, or add a <background_settings> element "
		"whose material emits (an even sky, or a <sunsky>).";
}

namespace
{

// Where the focus goes when the focus ray hits nothing, in metres.
const double NO_HIT_FOCUS_DISTANCE = 1000000;

// A resumed render without a seed of its own continues with fresh random numbers.
const int32_t RESUME_SEED_OFFSET = 1000000;

// The most render threads per usable processor.
const int32_t MAX_THREADS_PER_PROCESSOR = 4;

// Turns a cancel request into an exception, which unwinds initRendering past its bad_alloc
// handler, so the caller receives the CancelledException itself and any BufferLock on the way is
// released by its destructor.
void checkCancel(ShouldCancelCallback& cancel)
{
	if(cancel.shouldCancel())
		throw Veltra::CancelledException();
}

std::string boolString(bool b) { return StringUtils::boolToString(b); }

// Meant for buffer sizes and counts. Signed settings go straight to StringUtils::toString instead,
// because -1 passed here would print as 18446744073709551615.
std::string intString(uint64_t x) { return StringUtils::toString(x); }

// Ray-traced geometry carries the coordinate sets its materials read; the lens object has none.
uint32_t maxNumTexCoordSets(const World& world)
{
	// Stays 0 when the lens object is the only object in the world.
	uint32_t n = 0;
	for(const RenderObjectRef& ob : world.objects)
		if(ob.getPointer() != world.lens_object.getPointer())
			n = std::max(n, (uint32_t)ob->getGeometry().getNumTexCoordSets());
	return n;
}

// Joins the names with commas, as in "beauty, (unnamed layer)"; no channels give an empty string.
// It only words the mismatch message and takes no part in the comparison.
std::string channelList(const std::vector<RenderChannel>& channels)
{
	std::string list;
	for(const RenderChannel& c : channels)
		list += (list.empty() ? "" : ", ") + (c.name.empty() ? std::string("(unnamed layer)") : c.name);
	return list;
}

std::string imageDescription(uint64_t width, uint64_t height, uint64_t ss_factor)
{
	return intString(width) + " x " + intString(height) + " pixels at super-sample factor " + intString(ss_factor);
}

// "; the image is ... pixels at super-sample factor ...; this scene renders ...": the sizes a
// user chose, beside the buffer sizes of the messages they complete.
std::string imageSizes(const VliFileInfo& info, const MasterBuffer& buffer)
{
	return " (the image is " + imageDescription(info.width, info.height, info.ss_factor) + "; this scene renders " +
		imageDescription(buffer.imageWidth, buffer.imageHeight, buffer.superSampleFactor) + ")";
}

// What the buffer sizes and the layer count do not show: an image of another size and
// super-sampling with the same buffer size, or with other render channels, would be added to
// pixels and channels it does not belong to. Refused, naming both sides.
void checkResumedImageMatches(const VliFileInfo& info, const RenderChannels& resumed, const MasterBuffer& buffer,
	const std::vector<RenderChannel>& rendered, uint64_t rendered_stride)
{
	if(info.width != buffer.imageWidth || info.height != buffer.imageHeight || info.ss_factor != buffer.superSampleFactor)
		throw Veltra::Exception("Resuming image size does not match" + imageSizes(info, buffer) + ".");
	// Count and stride are compared first and the loop runs only while they agree, so index i is
	// in range for both lists. Channels are matched by position, type and number of components; a
	// different name alone is accepted.
	bool same = resumed.allChannels.size() == rendered.size() && resumed.stride == rendered_stride;
	for(size_t i = 0; same && i < rendered.size(); ++i)
		same = resumed.allChannels[i].type == rendered[i].type && resumed.allChannels[i].numComponents == rendered[i].numComponents;
	if(!same)
		throw Veltra::Exception("Resuming render channels do not match: the image holds " + channelList(resumed.allChannels) +
			"; this scene renders " + channelList(rendered) + ".");
}

} // namespace


// seed_in may be null, which means that no seed was given; seed_out must point to an integer.
// Errors found here leave as Veltra::Exception and a cancel as CancelledException. Either can come
// after settings have already been changed or the buffer replaced by a resumed image, so a caller
// cannot take the driver to be as it was before the call.
void VeltraDriver::initRendering(const int32_t* seed_in, int32_t* seed_out, bool merging, ShouldCancelCallback& cancel)
{
	try
	{
		if(!world || !world->camera || !renderBufferHolder || !renderBufferHolder->masterBuffer)
			throw Veltra::Exception("Internal error: render initialisation needs a loaded scene and an allocated render buffer.");
		MasterBuffer& buffer = *renderBufferHolder->masterBuffer;

		// No thread would ever render: refused before anything is built, naming the setting. (A GPU
		// render runs one thread per device whatever the count.)
		if(!settings.gpu && !args.isArgPresent("-t") && !settings.auto_choose_num_threads && settings.num_threads < 1)
			throw Veltra::Exception("Invalid render setting num_threads " + StringUtils::toString(settings.num_threads) +
				(scenePath.empty() ? std::string() : " in '" + scenePath + "'") +
				": with auto_choose_num_threads false it must be at least 1.");

		// Added before world->build so that the build sees the lens along with the scene's
		// objects. The pointer is kept in the world because later steps must tell it apart, as
		// maxNumTexCoordSets does.
		world->lens_object = makeCameraObject(world->camera_ref);
		world->addObject(world->lens_object);

		// Must come before the build, which is handed these settings, and before the settings are
		// printed, so that the log shows the value in force.
		if(settings.gpu)
		{
			print("Rendering with GPU acceleration");
			print("Forcing bidirectional = false");
			settings.bidirectional = false;
		}

		// A local copy, since baking can overrule the caller's wish. A light_map_baking_ob_uid of
		// 0 or more names the object to bake; a negative one means no baking.
		bool use_merging = merging;
		if(settings.light_map_baking_ob_uid >= 0)
		{
			settings.allow_high_quality_bvh = false;
			print("Forcing allow_high_quality_bvh = false due to lightmap baking.");
			print("Forcing merging = false due to lightmap baking.");
			use_merging = false;
		}

		checkCancel(cancel);

		postMessage(*messageSink, new BuildProgressMessage(0.4, "Building world."));
		print("Building meshes and the acceleration structure...");
		Timer build_timer;
		const std::string build_report = world->build(baseDir, appDataDir, cacheDir, (double)settings.height, settings, use_merging,
			*this, taskManager, cancel, /*subdivided_meshes_dir=*/appDataDir);
		print("Built meshes and the acceleration structure (" + build_timer.elapsedStringDecimals(2) + ").");
		// One of the two is enough: a scene lit by its background alone passes with an empty light
		// list.
		if(!world->background_emitter && world->light_list.empty())
			throw Veltra::Exception(noLightSourceMessage(scenePath));

		checkCancel(cancel);

		postMessage(*messageSink, new BuildProgressMessage(0.6, "Allocating master buffer."));
		// These three are taken now because a resume overwrites buffer.channels further down. They
		// are what the loaded image is then measured against.
		const size_t num_layers = buffer.channels.layers.size();
		const uint64_t full_width = buffer.layerWidth;
		const uint64_t full_height = buffer.layerHeight;
		if(buffer.channels.stride == 0)
			throw Veltra::Exception("No render channels are enabled.");
		// The cast through int64_t keeps the sign, so a negative setting becomes a huge unsigned
		// number and fails the comparison instead of matching by accident.
		if(buffer.getImageWidth() != (uint64_t)(int64_t)settings.width)
			throw Veltra::Exception("Render buffer had incorrect width.  Render Buffer width: " + intString(buffer.getImageWidth()) +
				", renderer settings width: " + StringUtils::toString(settings.width));
		if(buffer.getImageHeight() != (uint64_t)(int64_t)settings.height)
			throw Veltra::Exception("Render buffer had incorrect height.  Render Buffer height: " + intString(buffer.getImageHeight()) +
				", renderer settings height: " + StringUtils::toString(settings.height));
		// A progressive buffer may hold a reduced level: its channels must match the buffer's
		// size at its current resolution, which is the full size at full resolution.
		if(buffer.channels.width != buffer.getLayerWidth())
			throw Veltra::Exception("Render buffer had incorrect full width.");
		if(buffer.channels.height != buffer.getLayerHeight())
			throw Veltra::Exception("Render buffer had incorrect full height.");

		checkCancel(cancel);

		postMessage(*messageSink, new BuildProgressMessage(0.8, "Allocating auxiliary buffers."));
		print("Num buffer layers: " + intString(num_layers));
		// Summed in 64 bits over all three arrays, then multiplied by the four bytes of a float
		// for the log line.
		const uint64_t num_floats = (uint64_t)buffer.channels.frontData.size() + buffer.channels.backData.size() +
			buffer.channels.regionData.size();
		print("Master buffer size: " + StringUtils::formatByteSize(4 * num_floats));

		// Has to precede buildDiffractionFilter. It is given the internal layer size, not the
		// picture size: 80 x 64 for a 32 x 24 image at super-sample factor 2.
		world->camera->setDiffractionParams((int32_t)full_width, (int32_t)full_height, settings.super_sample_factor);

		// The last cancel check sits in this branch, so without aperture diffraction a cancel
		// asked for after the auxiliary buffer message is not noticed by this method.
		if(settings.aperture_diffraction)
		{
			checkCancel(cancel);
			postMessage(*messageSink, new BuildProgressMessage(0.9, "Building diffraction filter"));
			world->camera->buildDiffractionFilter();
		}

		// An empty path means a fresh render. The lock is held over the whole replacement, so no
		// holder of the same lock sees the new pixels beside the old counters; it is released on a
		// throw as well.
		if(!resumeVliPath.empty())
		{
			BufferLock lock(buffer);
			try
			{
				RenderChannels& channels = buffer.channels;
				// The reader replaces every array; what was in use is set up again afterwards.
				const bool back_in_use = channels.backData.size() > 0;
				const bool region_in_use = channels.regionDataPresent;

				// Copies, not references: the read below overwrites allChannels and stride, and
				// checkResumedImageMatches needs both sides.
				const std::vector<RenderChannel> rendered_channels = channels.allChannels;
				const uint64_t rendered_stride = channels.stride;
				VliFileInfo info;
				VliFile::read(resumeVliPath, channels, info);

				if(back_in_use)
				{
					// Sized from the front array just read, so that the two have equal length,
					// then zeroed because nothing has been accumulated in it yet.
					channels.backData.resizeNoCopy(channels.frontData.size());
					std::fill(channels.backData.begin(), channels.backData.end(), 0.f);
				}
				if(region_in_use)
				{
					channels.regionDataPresent = true;
					channels.regionData.resizeNoCopy(channels.frontData.size());
					std::fill(channels.regionData.begin(), channels.regionData.end(), 0.f);
				}

				// The coarse checks run first, width before height before layers, so a file that
				// differs in several ways is reported by the first of them. The channel comparison
				// follows once the layouts agree.
				if(channels.width != full_width)
					throw Veltra::Exception("Resuming buffer width does not match: loaded VLI has " + intString(channels.width) + " vs " +
						intString(full_width) + imageSizes(info, buffer));
				if(channels.height != full_height)
					throw Veltra::Exception("Resuming buffer height does not match: loaded VLI has " + intString(channels.height) + " vs " +
						intString(full_height) + imageSizes(info, buffer));
				if(channels.layers.size() != num_layers)
					throw Veltra::Exception("Resuming buffer num layers does not match: loaded VLI has " + intString(channels.layers.size()) +
						" vs " + intString(num_layers));
				checkResumedImageMatches(info, channels, buffer, rendered_channels, rendered_stride);

				// Kept twice: getRenderTimeElapsed adds the driver's value to its own timer, and
				// the buffer carries a copy.
				resumedRenderTime = info.render_time;
				buffer.resumedRenderTime = info.render_time;
				buffer.frontSamples = info.num_samples;
				buffer.samplesAtLastPass = info.num_samples; // the rate counts only this render's samples
				// The passes go on from the image's samples: a first pass from none would end
				// at once, its rate that of the threads' start.
				const double image_pixels = (double)buffer.imageWidth * (double)buffer.imageHeight;
				// Counted per pixel of the picture, not of the internal layer. With 18944 samples
				// and a 32 x 24 picture this is 18944 / 768, about 24.67. The test on image_pixels
				// avoids dividing by zero.
				buffer.lastPassSamplesPerPixel = image_pixels > 0 ? info.num_samples / image_pixels : 0;

				// Continue at full resolution; the image read is a full-resolution front.
				buffer.setResolutionDivisor(1);
				buffer.frontDivisor = 1;
				buffer.levelRestart = false;
				buffer.clearBack();
				buffer.bucketSize = buffer.gpu ? 1024 : 32; // 1024: the largest power of two whose square is at most 2^20
				buffer.resolutionLevel = 1;
				// Whole samples already taken per internal pixel, rounded down: 18944 / (80 * 64)
				// is 3.7 and gives 3. Here the divisor is the layer size, unlike in
				// lastPassSamplesPerPixel.
				buffer.sampleIndexBase = (int32_t)(info.num_samples / ((double)full_width * (double)full_height));
				buffer.levelTimer.reset();

				// Bucketed modes share one seed between all render threads, so the saved one is kept.
				seed = info.seed;
				// A saved seed of 5 becomes 1000005, so that the new samples do not repeat those
				// already in the image; when needsDisplayPreprocess holds it stays 5.
				if(!settings.needsDisplayPreprocess())
					seed += RESUME_SEED_OFFSET;
			}
			catch(Veltra::Exception& e)
			{
				// Puts the file name before the reader's errors and the mismatch messages alike. A
				// bad_alloc is not caught here and goes on to the outer handler.
				throw Veltra::Exception("Error while trying to resume with image buffer '" + resumeVliPath + "': " + e.what());
			}
		}

		// Placed after the resume so that a seed from the caller beats both the saved one and the
		// driver's own.
		if(seed_in)
			seed = *seed_in;
		*seed_out = seed;
		{
			// A lock of its own, since the resume's lock has ended and a fresh render never took
			// one.
			BufferLock lock(buffer);
			buffer.seed = seed;
		}

		// The performance test sets a save period of 1e9 seconds, far beyond its 10 second halt
		// time. An explicit -image_save_period is read afterwards and therefore wins even with
		// --ptest.
		if(args.isArgPresent("--ptest"))
		{
			print("**********Running performance test...************");
			settings.image_save_period = 1e9;
			settings.halt_time = 10.0;
		}
		if(args.isArgPresent("-image_save_period"))
			settings.image_save_period = args.getArgDoubleValue("-image_save_period");

		print("Settings:");
		print("\tImage width: " + StringUtils::toString(settings.width) + " px");
		print("\tImage height: " + StringUtils::toString(settings.height) + " px");
		print("\tSupersample factor: " + StringUtils::toString(settings.super_sample_factor));
		print("\tInternal image width: " + intString(full_width) + " px");
		print("\tInternal image height: " + intString(full_height) + " px");
		print("\tVerbose: " + boolString(settings.verbose));
		print("\tImage save period: " + StringUtils::doubleToString(settings.image_save_period) + " s");
		print("\tSplat filter: " + settings.splatter->getDescription());
		print("\tDownsize filter: " + settings.downsize_filter->description());
		print("\tMetropolis: " + boolString(settings.metropolis));
		print("\tBidirectional: " + boolString(settings.bidirectional));
		print("\tAperture diffraction: " + boolString(settings.aperture_diffraction));
		print("\tPost-process diffraction: " + boolString(settings.post_process_diffraction));

		// The option beats the automatic choice, which beats the loaded count. The printed
		// settings block leaves the count out, as it is settled only here.
		if(args.isArgPresent("-t"))
		{
			settings.num_threads = args.getArgIntValue("-t");
			if(settings.num_threads < 1)
				throw Veltra::Exception("Need to have at least one thread.");
			print("Using " + StringUtils::toString(settings.num_threads) + " thread(s).");
		}
		else if(settings.auto_choose_num_threads)
		{
			const int32_t n = (int32_t)std::max<size_t>(1, Veltra::TaskManager::getNumUsableProcessors());
			print("Auto setting number of threads to " + StringUtils::toString(n) + ".");
			settings.num_threads = n;
		}
		{
			// More threads than this only cost memory and switching; a typing slip in -t would
			// otherwise start thousands.
			const int32_t cap = (int32_t)std::max<size_t>(1, Veltra::TaskManager::getNumUsableProcessors()) * MAX_THREADS_PER_PROCESSOR;
			// Applies wherever the count came from. With 8 usable processors the cap is 32, so -t
			// 1000 is cut to 32 while -t 20 stays.
			if(settings.num_threads > cap)
			{
				print("Limiting the number of threads to " + StringUtils::toString(cap) + " (" +
					StringUtils::toString(MAX_THREADS_PER_PROCESSOR) + " per processor).");
				settings.num_threads = cap;
			}
		}

		try
		{
			// When the constructor throws, nothing is assigned and textDrawer keeps its former
			// value. The error is rethrown as Veltra::Exception, the type used for the other
			// failures here.
			textDrawer = new TextDrawer(FileUtils::join(baseDir, "font.png"), FileUtils::join(baseDir, "font.ini"));
		}
		catch(TextDrawerExcep& e)
		{
			throw Veltra::Exception("TextDrawerExcep: " + e.what());
		}

		// Entries already loaded keep their values and missing ones are filled with an enabled
		// layer of gain 1; if there are more entries than layers, the surplus at the end is
		// dropped. One entry for three layers gains two.
		if(settings.layer_settings.size() != num_layers)
		{
			RendererLayerSetting new_layer;
			new_layer.gain_xyz[0] = new_layer.gain_xyz[1] = new_layer.gain_xyz[2] = 1.0;
			new_layer.enabled = true;
			settings.layer_settings.resize(num_layers, new_layer);
		}

		print("Finished initialisation (Time Taken: " + renderTimer.elapsedStringDecimals(2) + ")");
		// From here the timer measures rendering only, which getRenderTimeElapsed relies on.
		renderTimer.reset();
		initialised = true;

		// Needs the built world, because the distance comes from a ray query into it.
		if(world->camera->isAutoFocus())
			autoFocusCamera(/*log_distance=*/true);

		const SceneStatistics stats = world->getSceneStatistics();
		const std::string memory_report =
			"Mesh data:" + StringUtils::formatByteSize((uint64_t)stats.mesh_data_bytes) + "\n" +
			"Accel struct peak:" + StringUtils::formatByteSize((uint64_t)stats.embree_peak_bytes) + "\n" +
			"Accel struct final:" + StringUtils::formatByteSize((uint64_t)stats.embree_current_bytes) + "\n" +
			sharedDataCache->texture_server->getMemUsageReport();
		// objects.size() includes the lens object, so a scene with one object reports 2.
		postMessage(*messageSink, new SceneInfoMessage(maxNumTexCoordSets(*world), (uint32_t)world->objects.size(),
			(uint64_t)stats.num_animated_objects, (uint64_t)stats.num_emitting_objects, (uint64_t)stats.num_unique_mesh_triangles,
			(uint64_t)stats.num_instanced_triangles, (uint64_t)stats.num_distinct_materials, memory_report, build_report));
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory allocation failure while initialising Veltra.");
	}
}


// The camera itself serves as the geometry of the object. A single keyframe at time 0 with no
// translation, rotation or stretch leaves it where the camera is.
Reference<RenderObject> VeltraDriver::makeCameraObject(const Reference<Camera>& camera)
{
	TransformKeyframe keyframe;
	keyframe.translation = Vec4f(0, 0, 0, 0);
	keyframe.rotation = Quatf::identity();
	keyframe.stretch = Matrix4f::identity();
	keyframe.time = 0;
	const Reference<Geometry> camera_geometry = camera;
	return new RenderObject(camera_geometry, &keyframe, 1, Matrix3f::identity(), { Reference<Material>(new LensMaterial()) }, {}, {},
		/*invisible_to_camera=*/false);
}


void VeltraDriver::autoFocusCamera(bool log_distance)
{
	RayQueryResult result;
	// result is read only when the query reports a hit. A wall 3 m ahead gives 3; with nothing
	// ahead the focus goes to 1000000 m.
	const double distance = autoFocusAt(0.5, 0.5, result) ? result.distance : NO_HIT_FOCUS_DISTANCE;
	world->camera->setFocusDistance(distance);
	if(log_distance)
		print("AutoFocus: setting camera focus distance to " + StringUtils::doubleToStringDecimals(distance, 3) + " m.");
	// Posted whether or not the distance is logged, so that listeners learn the new focus in both
	// cases.
	AutofocusDoneMessage* m = new AutofocusDoneMessage();
	m->focusDistance = distance;
	postMessage(*messageSink, m);
}


double VeltraDriver::getRenderTimeElapsed() const
{
	return renderTimer.elapsed() + resumedRenderTime;
}
