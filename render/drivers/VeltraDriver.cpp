/*
 * Prepares one scene for rendering and answers questions about it. initialise runs any
 * command-line tool first, which may end the command, and otherwise makes an empty world;
 * loadScene then fills that world from the scene graph and gives it settings and a camera. The ray
 * queries share traceRayQuery and do nothing until the driver is initialised and has a world. Log
 * lines, progress and query results leave through one message sink. If scene files are to be
 * confined, confineSceneFiles must run before loadScene, which copies the path rules into the
 * loader's context.
 */
#include "render/drivers/VeltraDriver.h"

#include "render/drivers/CacheDirectories.h"
#include "render/drivers/CommandLineOptions.h"
#include "render/drivers/CoreMain.h"
#include "render/drivers/DriverMessages.h"
#include "render/drivers/GlobalLibrary.h"
#include "render/loader/SceneLoader.h"
#include "render/world/World.h"
#include "render/camera/Camera.h"
#include "render/camera/RenderSettingsBuilder.h"
#include "render/geometry/FullHitInfo.h"
#include "render/geometry/Ray.h"
#include "render/materials/Material.h"
#include "render/spectral/AllowedPathRoots.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "scene_io/VeltraScenePacker.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "graphics/ImFormatExcep.h"
#include "graphics/ImageDiff.h"
#include "graphics/PNGCodec.h"
#include "graphics/PerlinNoise.h"
#include "graphics/TextDrawer.h"
#include "core/CancelledException.h"
#include "core/ConPrint.h"
#include "core/FileUtils.h"
#include "core/MyThread.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{

// Sent as the distance when a ray hits nothing; traceRayQuery itself leaves 1 in the result then.
const double NO_HIT_DISTANCE = 1000000;
const double COMPARE_PERIOD = 10; // seconds between comparisons with the reference image

std::string vecToString(const Vec4f& v)
{
	return StringUtils::floatToString(v.x) + ", " + StringUtils::floatToString(v.y) + ", " + StringUtils::floatToString(v.z);
}

} // namespace


// scene_path may be empty here; initialise decides whether that is an error. message_sink must not
// be null and must outlive the driver, since print uses it without a check. args starts as a
// parser over one empty string and is replaced in initialise.
VeltraDriver::VeltraDriver(const std::string& base_dir, const std::string& app_data_dir, const std::string& scene_path,
	const std::string& cache_dir, Veltra::RenderBuffer* render_buffer_holder, const Reference<SharedDataCache>& shared_data_cache,
	ThreadMessageSink* message_sink)
:	resumedRenderTime(0),
	compareEnabled(false),
	scenePath(scene_path),
	baseDir(base_dir),
	appDataDir(app_data_dir),
	cacheDir(cache_dir),
	seed(1),
	messageSink(message_sink),
	args(std::vector<std::string>(1), ArgumentParser::SyntaxMap()),
	initialised(false),
	renderBufferHolder(render_buffer_holder),
	sharedDataCache(shared_data_cache),
	taskManager("VeltraDriver task manager", (size_t)-1),
	priority_raise_refused_logged(false)
{
	sceneLoader.reset(new SceneLoader(sharedDataCache));
	// The driver passes itself as the print output, so this has to stay in the body, after the
	// mutex and the sink pointer have been set up.
	createCacheDirectories(cacheDir, this);
}


VeltraDriver::~VeltraDriver()
{
	// The world's objects may refer to the task manager and the shared data cache, so the
	// loader and the world go first; the members then end in reverse order.
	sceneLoader.reset();
	world.reset();
}


void VeltraDriver::print(const std::string& s)
{
	// The mutex is shared with printStr, so lines from different threads are posted one at a time.
	Lock lock(printMutex);
	postMessage(*messageSink, new LogMessage(s + "\n"));
}


void VeltraDriver::printStr(const std::string& s)
{
	Lock lock(printMutex);
	postMessage(*messageSink, new LogMessage(s));
}


// Never returns: it either exits the process or throws DriverCommandEnded. Callers rely on this
// and have no return after it. std::exit does not unwind the stack, so destructors of local
// objects do not run on that path.
void VeltraDriver::endCommand(const std::string& option, int exit_code)
{
	if(isConsoleProcess())
		std::exit(exit_code);
	// In a GUI or SDK host only the command ends; the host runs on.
	print("'" + option + "' finished; the command ends with exit code " + std::to_string(exit_code) + ".");
	throw DriverCommandEnded(exit_code);
}


// The options are tested in a fixed order and the first one that ends the command wins: with both
// --pack and --unpack given, only the packing runs. The method returns only if no tool was asked
// for, or after a successful --diff that has a scene beside it.
void VeltraDriver::runToolOptions()
{
	if(args.isArgPresent("--pack"))
	{
		try
		{
			// Complex-IOR tables not beside the scene are taken from this program's folder, where
			// its renderer reads them.
			const std::vector<std::string> missing = VeltraScenePacker::packScene(args.getArgStringValue("--pack", 0),
				args.getArgStringValue("--pack", 1), nullptr, 0, FileUtils::ScenePathRules(), baseDir);
			// Files that could not be found are listed but do not fail the command; the exit code
			// is still 0.
			for(const std::string& m : missing)
				print(m);
		}
		catch(VeltraScenePackerExcep& e)
		{
			throw Veltra::Exception("VeltraScenePackerExcep: " + e.what());
		}
		// Kept outside the try block, so that ending the command is not mixed up with a packing
		// error.
		endCommand("--pack", 0);
	}

	if(args.isArgPresent("--unpack"))
	{
		// The extraction refuses entries that would land outside the target directory.
		try
		{
			VeltraScenePacker::extractZip(args.getArgStringValue("--unpack", 0), args.getArgStringValue("--unpack", 1), nullptr);
		}
		catch(VeltraScenePackerExcep& e)
		{
			throw Veltra::Exception("VeltraScenePackerExcep: " + e.what());
		}
		endCommand("--unpack", 0);
	}

	if(args.isArgPresent("--dumpmetadata"))
	{
		try
		{
			const std::map<std::string, std::string> metadata = PNGCodec::readMetadata(args.getArgStringValue("--dumpmetadata", 0));
			print("------------ Metadata --------------");
			// The map is ordered, so entries come out sorted by key.
			for(const auto& entry : metadata)
				print(entry.first + ": " + entry.second);
		}
		catch(ImFormatExcep& e)
		{
			throw Veltra::Exception("ImFormatExcep: " + e.what());
		}
		endCommand("--dumpmetadata", 0);
	}

	if(args.isArgPresent("--diff"))
	{
		try
		{
			// The fourth argument is converted inside the try block, so a malformed number ends
			// the command with code 1 like an unreadable image.
			ImageDiff::diffImages(baseDir, args.getArgStringValue("--diff", 0), args.getArgStringValue("--diff", 1),
				args.getArgStringValue("--diff", 2), StringUtils::stringToFloat(args.getArgStringValue("--diff", 3)));
		}
		catch(Veltra::Exception& e) // argument, image and number-conversion errors alike
		{
			conPrint(e.what());
			// A failed comparison ends the command even when a scene was given, so that scene is
			// not rendered.
			endCommand("--diff", 1);
		}
		// The picture alone is the whole command; beside a scene, the scene is rendered next.
		if(scenePath.empty())
			endCommand("--diff", 0);
	}

	for(const char* option : { "--buildspeedtest", "--speedtest" })
		if(args.isArgPresent(option))
		{
			conPrint("Veltra has to be compiled with BUILD_TESTS to run this test.");
			endCommand(option, 0);
		}
}


// Returns normally only when there is a scene path; by then the world exists but is empty, and
// loadScene can be called.
void VeltraDriver::initialise(const ArgumentParser& parsed_args)
{
	// A caller may pass the driver's own args back in; the test avoids assigning the object to
	// itself.
	if(&parsed_args != &args)
		args = parsed_args;

	print(getVersionDescription());

	// Comes before the scene path is looked at, because the tools work without a scene.
	runToolOptions();

	PerlinNoise::init();

	// Cleared first so that a second call without -r does not resume from the path of an earlier
	// one.
	resumeVliPath.clear();
	if(args.isArgPresent("-r"))
	{
		resumeVliPath = args.getArgStringValue("-r", 0);
		print("Resuming with veltra image buffer '" + resumeVliPath + "'...");
	}

	if(!scenePath.empty())
	{
		compareEnabled = args.isArgPresent("--compare");
		print("Scene file path: '" + scenePath + "'");
		world.reset(new World()); // World is 16-byte aligned; new honours that
		return;
	}

	// Reached only when no tool ended the command and there is no scene, so the user sees the
	// usage text before the error.
	printUsage();
	throw Veltra::Exception("No Scene file path specified.");
}


// Loads objects and materials, then makes the settings and the tone mapper, then the camera, which
// needs those settings. Cancelling is checked between the stages and leaves as CancelledException;
// other failures become Veltra::Exception with text for their stage. After a failure the world may
// be partly filled.
void VeltraDriver::loadScene(const Reference<Veltra::SceneNodeRoot>& root, uint64_t& change_counter_out, ShouldCancelCallback& should_cancel)
{
	try
	{
		if(!world || root.isNull())
			throw Veltra::Exception("Internal error: loadScene needs an initialised driver and a scene root.");

		{
			StatusMessage* status = new StatusMessage();
			status->status = 0;
			postMessage(*messageSink, status);
		}
		postMessage(*messageSink, new BuildProgressMessage(0, "Loading scene."));

		SceneLoadContext context;
		// Takes the texture compression flags from the driver's present settings; they are
		// replaced below once the scene's own settings node has been read.
		fillSceneLoadContext(context);

		{
			Lock lock(root->mutex); // the graph cannot change under the loader
			try
			{
				// Read under the lock, so the value belongs to exactly the graph state that is
				// about to be loaded.
				change_counter_out = root->change_counter;

				const Veltra::SceneNodeRenderSettings* settings_node = root->getRenderSettingsPtr();
				if(!settings_node)
					throw Veltra::Exception("No settings node in scene.");

				// Applies to CPU rendering only: with gpu on, the combination is let through here.
				// With gpu off, metropolis together with either bucketed rendering or optimising
				// for denoising is refused before any loading time is spent.
				if(!settings_node->gpu.value && settings_node->metropolis.value &&
					(settings_node->cpu_bucketed_rendering.value || settings_node->optimise_for_denoising.value))
					throw Veltra::Exception("Bucketed rendering is not supported for MLT render modes.");

				// One setting gives two flags: 0 sets neither, 1 sets only compress_textures, and
				// 2 sets both.
				context.compress_textures = settings_node->compress_textures.value != 0;
				context.compress_all_textures = settings_node->compress_textures.value == 2;

				print("Loading the scene: textures, materials and objects...");
				Timer load_timer;
				sceneLoader->loadScene(context, root);
				print("Loaded the scene (" + load_timer.elapsedStringDecimals(2) + ": textures " +
					StringUtils::doubleToStringDecimals(sceneLoader->texture_load_time, 2) + " s, materials " +
					StringUtils::doubleToStringDecimals(sceneLoader->material_load_time, 2) + " s).");

				// Leaving here skips clearChangedNodes, so the nodes stay marked as changed after
				// a cancelled load.
				if(should_cancel.shouldCancel())
					throw Veltra::CancelledException();

				// Missing assets do not fail the load; their messages are gathered into one post
				// for the receiver.
				if(!context.missing_asset_messages.empty())
				{
					Veltra::Vector<Veltra::String> paths;
					for(const std::string& p : context.missing_asset_messages)
						paths.push_back(Veltra::String(p));
					postMessage(*messageSink, new AssetsMissingMessage(paths));
				}

				// Has to follow loadScene, which puts the tone-mapping and camera nodes into the
				// context.
				settings = makeRendererSettings(settings_node, *this);
				settings.tone_mapper = createToneMapper(*context.tonemapping_node, context.camera_node, baseDir, context.path_rules);
				// Copied only after the tone mapper has been set, so the world's settings hold it
				// too.
				world->settings = settings;

				// Everything just loaded counts as up to date.
				root->clearChangedNodes();
			}
			catch(Veltra::CancelledException&)
			{
				// Passed on unchanged, so the caller can tell a cancelled load from a failed one
				// by its type.
				throw;
			}
			catch(Veltra::Exception& e)
			{
				throw Veltra::Exception("Error while building scene: " + e.what());
			}
			catch(Veltra::SceneLoaderExcep& e)
			{
				throw Veltra::Exception("Error while building scene: " + e.what());
			}
		}

		if(should_cancel.shouldCancel())
			throw Veltra::CancelledException();

		postMessage(*messageSink, new BuildProgressMessage(0.2, "Building Camera."));

		try
		{
			// Outside the inner try block, so camera errors get their own wording without the
			// "Error while building scene" prefix.
			world->setCamera(sceneLoader->loadCamera(context.camera_node, settings, baseDir, taskManager, context.path_rules));
		}
		catch(Veltra::SceneLoaderExcep& e)
		{
			throw Veltra::Exception(SceneLoader::cameraErrorMessage(e.what()));
		}
	}
	catch(std::bad_alloc&)
	{
		// The outer try block covers every stage, so running out of memory anywhere in the load
		// reaches the caller as a Veltra::Exception.
		throw Veltra::Exception("Memory allocation failure while initialising Veltra.");
	}
}


// Fills in plain pointers to the driver, its world and its task manager. A context must therefore
// not be kept after the driver ends or after initialise has replaced the world.
void VeltraDriver::fillSceneLoadContext(SceneLoadContext& context)
{
	context.data_dir = FileUtils::join(baseDir, "data");
	context.base_dir = baseDir;
	context.cache_dir = cacheDir;
	context.world = world.get();
	context.print_output = this;
	context.driver_flag = true;
	context.task_manager = &taskManager;
	context.compress_textures = settings.compress_textures != 0;
	context.compress_all_textures = settings.compress_textures == 2;
	context.path_rules = scenePathRules;
}


// Sets the limits in two places: the path rules that go to the loader, and the allowed roots of
// the shared data cache. The cache is shared, so the new roots hold for its other users as well.
void VeltraDriver::confineSceneFiles(const std::string& scene_dir)
{
	scenePathRules.confined = true;
	scenePathRules.scene_dir = scene_dir;
	scenePathRules.data_dir = FileUtils::join(baseDir, "data");
	// The scene folder is always a root; the program's data and nkdata folders are added only if
	// they exist.
	std::vector<std::string> roots{ scene_dir };
	if(FileUtils::isDirectory(scenePathRules.data_dir))
		roots.push_back(scenePathRules.data_dir);
	// The program's complex-IOR tables, which scenes name as "nkdata/...".
	const std::string nk_dir = FileUtils::join(baseDir, "nkdata");
	if(FileUtils::isDirectory(nk_dir))
		roots.push_back(nk_dir);
	if(sharedDataCache.nonNull())
		sharedDataCache->setAllowedRoots(AllowedPathRoots(roots));
}


void VeltraDriver::removeTexture(const std::string& path)
{
	try
	{
		sharedDataCache->texture_server->removeTexture(path);
	}
	catch(TextureServerExcep& e)
	{
		// Failing to remove a texture is only logged, so the caller carries on and gets no sign of
		// it.
		conPrint("Error while removing texture: " + e.what());
	}
}


// Traces one ray and describes what it hits. Returns false on a miss, with the distance, position
// and ids set to the defaults below. The caller must make sure that the world exists.
bool VeltraDriver::traceRayQuery(const Vec4f& origin_in, const Vec4f& dir, RayQueryResult& result, bool want_description)
{
	// Start on the kept side of every section plane the camera sees through.
	Vec4f origin = origin_in;
	for(const SectionPlane& plane : world->camera_section_planes)
	{
		// The kept side is where the dot product exceeds the offset. For normal (0,0,1) and offset
		// 2, an origin at z = 0 with direction z = 1 gives t = (2 - 0) / 1 = 2 and moves to z = 2;
		// with direction z = -1, t is -2 and the other branch is taken.
		const float d = dot3(origin, plane.normal);
		if(d > plane.offset)
			continue;
		const float t = (plane.offset - d) / dot3(dir, plane.normal);
		if(t > 0)
			origin = origin + dir * t;
		else
		{
			// Pointing away from the kept side: start far beyond the scene.
			origin = origin + dir * (10 * world->scene_radius);
			// The origin is now ten scene radii further along the ray, so the remaining planes are
			// not looked at.
			break;
		}
	}

	result.distance = 1;
	result.hit_pos[0] = result.hit_pos[1] = result.hit_pos[2] = 0;
	result.hit_material_uid = -1;
	result.object_uid = -1;
	result.material_index = 0;

	const float BIG = std::numeric_limits<float>::max();
	Ray ray(Vec4f(origin.x, origin.y, origin.z, 1), Vec4f(dir.x, dir.y, dir.z, 0), 1e-5f, BIG);
	// A zero direction component can give an infinite reciprocal, and infinity times zero is NaN,
	// which makes comparisons fail. The largest finite float gives 0 there. Infinities of either
	// sign become the positive value.
	for(float* r : { &ray.recip_dir.x, &ray.recip_dir.y, &ray.recip_dir.z })
		if(std::isinf(*r))
			*r = BIG;

	FullHitInfo hit;
	const double traced = world->traceRay(ray, 0.f, /*camera_ray=*/true, hit);
	if(traced < 0 || !hit.hitobject)
		return false;

	// Keeps the reported distance above zero: a hit at 0 is returned as 0.0001. The description
	// further down shows the traced value unchanged.
	result.distance = std::max(traced, 0.0001);
	const uint32_t prim = hit.hitinfo.sub_elem_index;
	result.triangle_index = prim;

	// Several source objects can be joined into one merged object. A hit on it is traced back
	// through the triangle index, so the caller gets the uid of the source object. If the index
	// has no entry in the table, the merged object's own uid is used.
	const bool merged = world->merged_object && hit.hitobject == world->merged_object;
	if(merged && prim < world->merged_triangle_sources.size())
		result.object_uid = world->merged_triangle_sources[prim].source_uid;
	else
		result.object_uid = hit.hitobject->uid;

	uint32_t mat_index = hit.hitobject->getGeometry().getMaterialIndexForTri(prim);
	if(merged && mat_index < world->merged_material_origins.size())
		mat_index = world->merged_material_origins[mat_index].second; // the slot in the source model
	result.material_index = mat_index;

	// Without a material the uid stays at the -1 set above.
	if(hit.material)
		result.hit_material_uid = (int32_t)hit.material->uid;

	if(want_description)
		result.description = "Distance:" + StringUtils::doubleToString(traced) + "\n" +
			"Hit position:" + vecToString(hit.hitpos) + "\n" +
			"Shading normal:" + vecToString(hit.shading_normal) + "\n" +
			"Geometric normal:" + vecToString(hit.geometric_normal) + "\n" +
			"uv 0:" + StringUtils::floatToString(hit.uv0.x) + ", " + StringUtils::floatToString(hit.uv0.y) + "\n";

	result.hit_pos[0] = hit.hitpos.x;
	result.hit_pos[1] = hit.hitpos.y;
	result.hit_pos[2] = hit.hitpos.z;
	return true;
}


namespace
{

// Posts an answer for a miss too, so that whoever asked isn't left waiting. On a miss the position
// is zero and the ids are -1, as traceRayQuery set them.
void postQueryResult(ThreadMessageSink& sink, bool hit, const RayQueryResult& r)
{
	TraceRayDoneMessage* m = new TraceRayDoneMessage();
	m->distance = hit ? r.distance : NO_HIT_DISTANCE;
	for(int i = 0; i < 3; ++i)
		m->hitPos[i] = r.hit_pos[i];
	m->hitId = r.hit_material_uid;
	m->objectUID = r.object_uid;
	m->triangleIndex = r.triangle_index;
	m->materialIndex = r.material_index;
	m->description = r.description;
	postMessage(sink, m);
}

} // namespace


// False means either that there is nothing to trace yet, in which case result is untouched, or
// that the ray missed. The ray goes through the lens centre, so the answer does not depend on a
// sampled point on the lens.
bool VeltraDriver::autoFocusAt(double x, double y, RayQueryResult& result)
{
	if(!initialised || !world || !world->camera)
		return false;
	Vec4f origin, dir;
	world->camera->getRayThroughLensCentre(Vec2f((float)x, (float)y), 0.f, origin, dir);
	return traceRayQuery(origin, dir, result, /*want_description=*/true);
}


void VeltraDriver::traceRayThroughPixel(const TraceRayThroughPixelMessage& msg)
{
	// Repeats the test made in autoFocusAt because false from there would be posted as a miss;
	// without a camera no message is sent at all.
	if(!initialised || !world || !world->camera)
		return;
	RayQueryResult result;
	const bool hit = autoFocusAt(msg.x, msg.y, result);
	postQueryResult(*messageSink, hit, result);
}


void VeltraDriver::traceRay(const TraceRayMessage& msg)
{
	// No camera is needed here, as the message brings its own ray. Its double values are narrowed
	// to float below, and the direction is used without being normalised here.
	if(!initialised || !world)
		return;
	const Vec4f origin((float)msg.origin[0], (float)msg.origin[1], (float)msg.origin[2], 1);
	const Vec4f dir((float)msg.direction[0], (float)msg.direction[1], (float)msg.direction[2], 0);
	RayQueryResult result;
	const bool hit = traceRayQuery(origin, dir, result, /*want_description=*/true);
	postQueryResult(*messageSink, hit, result);
}


bool VeltraDriver::compareDue() const
{
	// The elapsed time must be greater than the period, so exactly 10 seconds is not yet due.
	return compareEnabled && compareTimer.elapsed() > COMPARE_PERIOD;
}


// Can be called as often as the caller likes; it returns at once unless a comparison is due.
void VeltraDriver::checkCompare()
{
	try
	{
		if(!compareDue())
			return;
		compareWithReference(args.getArgStringValue("--compare", 0), args.getArgStringValue("--compare", 1));
		// Reset after the comparison, so the next period starts when this one has finished. If the
		// comparison throws, the timer runs on and the next call is due at once.
		compareTimer.reset();
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory allocation failure.");
	}
}


// Two outcomes are kept apart: an error code throws, while a refused raise is only noted, once in
// the driver's lifetime, however often the priority is set. In the log line, any priority other
// than 0 is shown as below normal.
void VeltraDriver::setThreadPriority(const SetPriorityMessage& msg)
{
	print(std::string("Setting driver thread priority to ") + (msg.priority == 0 ? "normal" : "below normal"));

	bool raise_refused = false;
	const int err = setThreadPriorityForTid(0, msg.priority, &raise_refused);
	if(err != 0)
		throw Veltra::Exception("SetThreadPriority failed: " + std::to_string(err));
	// An unprivileged process cannot raise a lowered thread again; the render goes on.
	if(raise_refused && !priority_raise_refused_logged)
	{
		print("Note: the system did not allow raising the driver thread priority; it stays lowered.");
		priority_raise_refused_logged = true;
	}
}
