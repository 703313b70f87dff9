#pragma once

#include "render/camera/RendererSettings.h"
#include "core/ArgumentParser.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/Mutex.h"
#include "core/PrintOutput.h"
#include "core/RefCounted.h"
#include "core/Reference.h"
#include "core/TaskManager.h"
#include "core/Timer.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class Camera;
class RenderObject;
class SceneLoader;
struct SceneLoadContext;
class SetPriorityMessage;
class SharedDataCache;
class ShouldCancelCallback;
class TextDrawer;
class ThreadMessageSink;
class TraceRayMessage;
class TraceRayThroughPixelMessage;
class World;
namespace Veltra
{
class RenderBuffer;
class SceneNode;
class SceneNodeRoot;
}


// A one-shot tool option (--pack, --unpack, ...) finished in a host that is not the console
// program: the command ends with the tool's exit code and the host runs on. (The console
// program's process ends instead.)
class DriverCommandEnded : public Veltra::Exception
{
public:
	explicit DriverCommandEnded(int exit_code_)
	:	Veltra::Exception("Command ended with exit code " + std::to_string(exit_code_) + "."), exit_code(exit_code_) {}

	int exit_code;
};


// Bits of the world-update flags a scene update returns: which kinds of world data changed.
enum WorldUpdateFlag : int32_t
{
	WorldUpdate_ApertureRebuilt = 1,
	WorldUpdate_PortalsOrEmission = 2, // an exit portal or an emission was (re)loaded
	WorldUpdate_Geometry = 4,          // geometry added, removed or moved
	WorldUpdate_Emitters = 8,          // the set of emitters may have changed
	WorldUpdate_LightMedia = 16,       // media around the lights and the receiver
	WorldUpdate_CameraMedia = 32,      // media around the camera
	WorldUpdate_Camera = 64
};


// What a ray query found. Fields not found keep the values they had before the query.
struct RayQueryResult
{
	double distance = 1;   // from the (possibly moved) origin, at least 0.0001
	double hit_pos[3] = { 0, 0, 0 };
	int32_t hit_material_uid = -1;
	int32_t object_uid = -1;
	uint32_t triangle_index = 0;
	uint32_t material_index = 0;
	std::string description;
};


// Why a scene in which nothing emits light cannot be rendered, with what to add; for the
// build's refusal and for an edit that leaves the scene so.
std::string noLightSourceMessage(const std::string& scene_path);

// The part of a render that does not depend on where it is controlled from: the world, the
// scene loader, the renderer settings, a task manager, the command line and the paths. Every
// report, log lines included, goes to the owner's message sink. Runs on the owner's thread:
// construction, initialise, loadScene, render initialisation, then updates, queries and
// periodic checks; print may be called from any thread.
class VeltraDriver : public PrintOutput, public RefCounted
{
public:
	// Copies the paths, takes a reference to the shared data cache and makes the cache
	// directories (problems are printed, not thrown). render_buffer_holder and message_sink are
	// not owned; the sink must outlive the driver.
	VeltraDriver(const std::string& base_dir, const std::string& app_data_dir, const std::string& scene_path, const std::string& cache_dir,
		Veltra::RenderBuffer* render_buffer_holder, const Reference<SharedDataCache>& shared_data_cache, ThreadMessageSink* message_sink);
	~VeltraDriver() override;

	VeltraDriver(const VeltraDriver&) = delete;
	VeltraDriver& operator=(const VeltraDriver&) = delete;

	// A LogMessage of s and one line end.
	void print(const std::string& s) override;
	// A LogMessage of s unchanged.
	void printStr(const std::string& s) override;
	void printVerbose(const std::string& s) { printStr(s); }

	// Takes the command line, runs the one-shot tool options and makes the empty world. Throws
	// Veltra::Exception ("No Scene file path specified." without a scene path), or
	// DriverCommandEnded when a tool ended the command outside the console program.
	void initialise(const ArgumentParser& parsed_args);

	// Reads the scene graph into the world and the settings under the root's lock. The root's
	// change counter at the time of loading goes to change_counter_out, also when the load fails.
	// Throws Veltra::Exception or Veltra::CancelledException.
	void loadScene(const Reference<Veltra::SceneNodeRoot>& root, uint64_t& change_counter_out, ShouldCancelCallback& should_cancel);

	// Prepares a loaded scene for rendering: adds the camera's lens object to the world, applies
	// the GPU and light-map rules, builds the world (it must hold a light), checks the master
	// buffer against the settings or resumes it from resumeVliPath, settles the seed (seed_in
	// wins when given; the result goes to seed_out), applies --ptest, -image_save_period and
	// -t, prints the settings, loads the font, auto-focuses and posts the scene statistics.
	// Progress and log lines go to the message sink. Needs loadScene and an allocated render
	// buffer; call it once per load, before the render threads start. Throws Veltra::Exception
	// or Veltra::CancelledException (cancel is asked between the stages); initialised stays
	// false then, and both buffer locks are free.
	void initRendering(const int32_t* seed_in, int32_t* seed_out, bool merging, ShouldCancelCallback& cancel);

	// Brings the world and the settings up to date with every node in the root's changed-node
	// set (the set is left for the caller to clear), under the root's lock, and returns
	// &world_update_flags holding the WorldUpdate_* bits of what changed. Object edits need an
	// initialised driver; settings, tone-mapping and background edits apply at any time after
	// loadScene. The render threads must be paused. Throws Veltra::Exception "Error while
	// updating scene: <message>"; the nodes applied before the failing one stay applied. A
	// cancel callback is asked before each node; when it answers true the application ends
	// there with Veltra::CancelledException, the nodes before it applied, the world's shared
	// structures (instances, lights) not rebuilt: for a stopping program only.
	int32_t* applySceneUpdates(int32_t& world_update_flags, Veltra::SceneNodeRoot& root, bool restart_render_timer,
		ShouldCancelCallback* cancel = nullptr);

	// Treats the scene as one from outside (received from a render master): the files its loads
	// read, and the textures and data the shared cache opens, must lie inside scene_dir or the
	// installation's data directory. Call before loadScene.
	void confineSceneFiles(const std::string& scene_dir);

	// Seconds rendered: the render timer plus the time of a resumed image.
	double getRenderTimeElapsed() const;

	// Makes the shared texture server forget the file, so its next use reads it again.
	void removeTexture(const std::string& path);

	// Ray queries (need an initialised driver: before that they post nothing).
	// True when the ray hit an object; result fields as RayQueryResult describes.
	bool traceRayQuery(const Vec4f& origin, const Vec4f& dir, RayQueryResult& result, bool want_description);
	void traceRayThroughPixel(const TraceRayThroughPixelMessage& msg);
	void traceRay(const TraceRayMessage& msg);
	// The query for the camera ray through a normalised image position; false when not
	// initialised or nothing was hit.
	bool autoFocusAt(double x, double y, RayQueryResult& result);

	// Called each time the owner's loop wakes: compares with the reference image every 10 s
	// when --compare was given.
	void checkCompare();
	// True when the periodic comparison is due now.
	bool compareDue() const;

	// Runs the imaging pipeline over the master buffer and over the .vli image at
	// reference_path, prints the RMSE of the two display images, records it against the
	// samples per pixel in rmseHistory, and writes the history to "RMSE_<label>_<scene>.txt"
	// and, with the curves of the "datasets" directory, as the plot "RMSE_plot_<scene>.png"
	// (both in the working directory). Holds both master-buffer locks throughout. Problems with
	// the reference, the plot or the files are printed to the console, not thrown; a failure of
	// the pipeline over the master buffer is thrown (Veltra::Exception), the locks released.
	void compareWithReference(const std::string& reference_path, const std::string& label);

	// Priority of the calling thread: 0 normal, 1 below normal, 2 lowest, 3 idle. A refused
	// raise is logged once and ignored. Throws Veltra::Exception "SetThreadPriority failed: <errno>".
	void setThreadPriority(const SetPriorityMessage& msg);

	Mutex printMutex;
	double resumedRenderTime; // seconds, from a resumed image
	std::unique_ptr<World> world;
	Timer renderTimer;
	Reference<TextDrawer> textDrawer;
	Timer compareTimer;
	bool compareEnabled;
	std::string scenePath;
	std::string baseDir;    // program directory (data files, fonts)
	std::string appDataDir;
	std::string cacheDir;
	RendererSettings settings;
	int32_t seed;
	ThreadMessageSink* messageSink; // not owned
	std::unique_ptr<SceneLoader> sceneLoader;
	std::string resumeVliPath; // from -r; empty otherwise
	ArgumentParser args;
	bool initialised; // set when render initialisation has finished
	std::vector<std::pair<float, float>> rmseHistory; // (samples per pixel, RMSE)
	Veltra::RenderBuffer* renderBufferHolder; // not owned
	Reference<SharedDataCache> sharedDataCache;
	Veltra::TaskManager taskManager;
	FileUtils::ScenePathRules scenePathRules; // local scenes: not confined

private:
	// Scene updates of single nodes (VeltraDriverSceneUpdate.cpp); each adds WorldUpdate_* bits.
	// The dependents, nodes built from this one, are rebuilt after it.
	void updateNodeAndDependents(Veltra::SceneNode* node, const std::set<Veltra::SceneNode*>& dependents, int32_t& flags);
	void updateNode(Veltra::SceneNode* node, int32_t& flags);
	void updateCamera(Veltra::SceneNode& node, int32_t& flags);
	void updateMaterial(Veltra::SceneNode& node, int32_t& flags);
	void updateModel(Veltra::SceneNode& node, int32_t& flags);
	// Drops what was built from a changed mesh or surface node and builds again every model in
	// the world that places it.
	void reloadModelsOf(Veltra::SceneNode& geometry_node, int32_t& flags);
	// Sets found when the model was merged into the world's merged object.
	void updateMergedModelMaterials(Veltra::SceneNode& node, int32_t& flags, bool& found);
	void updateMedium(Veltra::SceneNode& node, int32_t& flags);
	void updateBackgroundSettings(Veltra::SceneNode& node, int32_t& flags);
	void updateToneMapping(Veltra::SceneNode& node);
	// Focuses the camera on the image centre's hit (1000000 m on a miss), logs the distance
	// when asked and posts an AutofocusDoneMessage.
	void autoFocusCamera(bool log_distance);

	// The inputs of a load or reload: paths, world, print output and task manager.
	void fillSceneLoadContext(SceneLoadContext& context);
	// The camera as an object of the world (its lens), so that light paths can end on it.
	static Reference<RenderObject> makeCameraObject(const Reference<Camera>& camera);

	// Ends the process in the console program, else the command (DriverCommandEnded).
	[[noreturn]] void endCommand(const std::string& option, int exit_code);
	void runToolOptions();

	bool priority_raise_refused_logged;

	// Kept while one batch of scene updates is applied, so that each node's update costs no
	// walk over the whole world: the world's objects by the UIDs of the materials they hold
	// (empty and unbuilt after an update that may change the objects), and whether the
	// material mask index, which depends only on the scene, was rebuilt for this batch.
	std::unordered_map<uint32_t, std::vector<RenderObject*>> objectsByMaterialUID;
	bool objectsByMaterialUIDBuilt = false;
	bool materialMaskIndexBuiltForBatch = false;
};

typedef Reference<VeltraDriver> VeltraDriverRef;

