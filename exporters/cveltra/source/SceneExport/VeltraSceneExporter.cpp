/*
 * Steps through the document frames and builds one scene graph for each output frame. exportScene
 * opens an ExportFrame where an output frame starts, evaluates the document and runs the host's
 * hierarchy, whose call into Do starts the walk. exportHierarchy makes a record of placement and
 * identity for each object; exportObject hands it to the frames in openFrames, where the identity
 * decides between a new node and another keyframe. Once a frame's exposure is covered, finishFrame
 * finalises it and returns or writes it. currentFrame, document and openFrames are shared by these
 * steps, so an exporter runs one export at a time.
 */
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"
#include "exporters/cveltra/source/SceneExport/ExportMetadata.h"
#include "exporters/cveltra/source/SceneExport/ExportRenderQueue.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"
#include "exporters/cveltra/source/SceneExport/MeshCache.h"
#include "exporters/cveltra/source/TextAndPathUtils.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>

namespace
{

const char* const SEPARATOR_LINE =
	".__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--._.-._.-.__.--._.-.__.--.";

// Hashed into the identity where the walk leaves the hierarchy for an instance's target or an
// object's cache, so that the same objects reached that way are told apart.
const int32_t IDENTITY_BRANCH = -666;

// The plug-in's instance, or the host's with its render-instance switch on.
bool isInstance(const fakehost::BaseObject* o)
{
	// With the switch off, a host instance is walked like a generator, through the cache that the
	// evaluation gave it.
	return o->type == OBJECT_VELTRA_INSTANCE || (o->type == fakehost::OBJECT_INSTANCE && o->data.getBool(fakehost::INSTANCE_RENDER));
}

// The instances whose targets the walk is in, on this thread.
thread_local std::vector<const fakehost::BaseObject*> instances_followed;

std::string elapsedText(uint32_t start)
{
	// The unsigned difference stays right when the millisecond counter wraps between the two
	// readings: from 4294967290 to 4 it gives 10, hence 0.010 s.
	return realToHostText((double)(uint32_t)(fakehost::timerMilliseconds() - start) / 1000.0) + " s";
}

} // namespace


const char* const NO_LIGHT_TEXT = "Nothing in the scene gives light: add a light object, switch on Emission or Base emission in the Veltra "
	"material of an object, or set Background in the Veltra render settings to a sun and sky or to an emitting background material.";


bool sceneGivesLight(Veltra::SceneNodeRoot& root)
{
	// Any background material is an emitter to the renderer (a sun and sky among them).
	if(Reference<Veltra::SceneNodeBackgroundSettings> background = root.getBackgroundSettings();
		background.nonNull() && background->background_material.nonNull())
		return true;
	for(const auto& [uid, node] : root.getUIDTable())
	{
		(void)uid;
		// An entry of the table can be null, and the type test below reads through the pointer.
		if(node.isNull())
			continue;
		// Host lights need no case of their own, because they are exported as geometry that
		// carries an emitting material.
		if(node->getNodeType() == Veltra::SceneNodeType_Model)
		{
			// One emitting slot is enough; whether any polygon uses that slot is not looked at.
			for(const Veltra::SceneNodeRef& material : static_cast<const Veltra::SceneNodeModel&>(*node).materials)
				if(Veltra::isEmittingMaterialNode(material.getPointer()))
					return true;
		}
		else if(node->getNodeType() == Veltra::SceneNodeType_Sphere &&
			Veltra::isEmittingMaterialNode(static_cast<const Veltra::SceneNodeSphere&>(*node).material.getPointer()))
			return true;
	}
	return false;
}


// The old identity is the seed, so an identity depends on the whole path from the start record and
// on its order: 1 then 2 gives another value than 2 then 1.
uint64_t extendIdentity(uint64_t identity, int32_t value)
{
	// The bytes are taken out by shifts, so the hash does not depend on the machine's byte order.
	// IDENTITY_BRANCH, -666, is 0xFFFFFD66 and is hashed as 66 FD FF FF.
	const unsigned char bytes[4] = { (unsigned char)(value & 0xFF), (unsigned char)((value >> 8) & 0xFF), (unsigned char)((value >> 16) & 0xFF),
		(unsigned char)(((uint32_t)value >> 24) & 0xFF) };
	return XXH64(bytes, sizeof(bytes), identity);
}


fakehost::BaseObject* getInstanceTarget(fakehost::Document* document, fakehost::BaseObject* instance)
{
	if(!document || !instance)
		return nullptr;
	// The two instance types keep their link under different ids.
	const int32_t id = instance->type == OBJECT_VELTRA_INSTANCE ? VELTRA_INSTANCE_LINK : fakehost::INSTANCE_LINK;
	const fakehost::Value* value = instance->data.find(id);
	// A value of another type than a link gives null here and is treated like an empty link.
	const fakehost::Link* link = value ? std::get_if<fakehost::Link>(value) : nullptr;
	fakehost::BaseObject* target = link ? fakehost::findObject(*document, *link) : nullptr;
	// A target that is the instance itself or stands above it would lead the walk back to this
	// instance through its own children, without end.
	if(!target || isSelfOrAncestor(instance, target) || !instance->enabled)
		return nullptr;
	return target;
}


VeltraSceneExporter::VeltraSceneExporter(int32_t build_flags, bool verbose_, fakehost::Thread* thread_)
	: keepLastFrame(false), currentFrame(0), document(nullptr), buildFlags(build_flags), verbose(verbose_), thread(thread_)
{
	globalMeshCache(); // made once per process, by the first exporter
}


VeltraSceneExporter::~VeltraSceneExporter() = default;


// exportScene makes the start record with this and hands it to the host as an untyped pointer;
// freeData has to release it, since only there is the type restored for the delete.
void* VeltraSceneExporter::allocData()
{
	return new ExportObjectData();
}


void VeltraSceneExporter::freeData(void* data)
{
	delete static_cast<ExportObjectData*>(data);
}


void VeltraSceneExporter::copyData(const void* source, void* destination)
{
	static_cast<ExportObjectData*>(destination)->copyFrom(*static_cast<const ExportObjectData*>(source));
}


// The host's object and matrix are ignored: the walk starts again at the document's first object,
// with the start record as the parent of the top level.
bool VeltraSceneExporter::Do(void* data, fakehost::BaseObject* object, const fakehost::Matrix& global, bool control_object)
{
	(void)object;
	(void)global;
	(void)control_object;
	// The memo is keyed by object address, and the same object can have other geometry at the next
	// document time, so its hashes hold for one walk only.
	geometryHashMemo.clear();
	if(document)
		exportHierarchy(*static_cast<const ExportObjectData*>(data), document->firstObject(), true);
	// False ends the host's run after this first call; otherwise each further object would start
	// the whole walk again.
	return false;
}


// number_siblings is on for ordinary children, whose identities need the place among their
// siblings. It is off for an instance's target and for a cache, which take over the parent's
// identity as it is, already extended by IDENTITY_BRANCH.
void VeltraSceneExporter::exportHierarchy(const ExportObjectData& parent, fakehost::BaseObject* o, bool number_siblings)
{
	for(int32_t k = 1; o; o = o->next(), ++k)
	{
		// A new record for every sibling keeps what one object changes, such as its identity or
		// render mode, from reaching the next one.
		ExportObjectData r;
		r.copyFrom(parent);
		r.update(o);
		if(number_siblings)
		{
			// Below a generator that flags unique indices, the index replaces the position, so a
			// clone keeps its identity when another one vanishes. With clones 5, 6, 7 reduced to
			// 6, 7, clone 6 still hashes 6, where its position would change from 2 to 1. Indices
			// of 0 or less fall back to the position.
			const int32_t v = parent.uniqueIndex && o->uniqueIndex > 0 ? o->uniqueIndex : k;
			r.identity = extendIdentity(r.identity, v);
		}
		// A control object is not exported itself, but its children and its cache are still
		// walked.
		const bool control = (o->bits & fakehost::OBJECT_BIT_CONTROL) != 0;
		// Children come before the object's own geometry.
		if(o->down())
		{
			// The target's children keep their own names.
			ExportObjectData below = r;
			below.instance = nullptr;
			exportHierarchy(below, o->down(), true);
		}
		if(!control && isInstance(o) && o->enabled)
		{
			// The branch value keeps the target's identity apart from the identity the same object
			// has at its own place in the hierarchy, so both get a node.
			r.identity = extendIdentity(r.identity, IDENTITY_BRANCH);
			r.instanceTarget = true;
			// A target that is an instance the walk is already following is not entered again:
			// instances linking each other would otherwise follow each other for ever.
			fakehost::BaseObject* target = getInstanceTarget(document, o);
			if(target && std::find(instances_followed.begin(), instances_followed.end(), target) == instances_followed.end())
			{
				// The instance is pushed, not its target. When A links B and B links A, the walk
				// enters B with A on the list, and B then finds its target A there and stops. The
				// push and the pop have to stay paired around the recursion.
				instances_followed.push_back(o);
				r.instance = o;
				exportHierarchy(r, target, false);
				instances_followed.pop_back();
			}
		}
		else
		{
			// Set after the children were walked, so this object's flag governs the numbering in
			// its cache and not among its ordinary children.
			r.uniqueIndex = (o->info & fakehost::OBJECT_INFO_UNIQUE_INDEX) != 0;
			// The deformed result takes the place of the undeformed cache; walking both would
			// export the geometry twice.
			fakehost::BaseObject* cache = o->deformCache ? o->deformCache.get() : o->cache.get();
			if(cache)
			{
				// The record itself is extended, so the object exported below has the same
				// identity as the top object of its cache. If that one made a node, the object
				// adds to its keyframes and makes no second node.
				r.identity = extendIdentity(r.identity, IDENTITY_BRANCH);
				exportHierarchy(r, cache, false);
			}
			if(!control)
				exportObject(o, r);
		}
		// An instance's target stands alone: its siblings are not the instance's.
		if(parent.instanceTarget)
			break;
	}
}


bool VeltraSceneExporter::exportObject(fakehost::BaseObject* o, const ExportObjectData& r)
{
	// Cameras are handled before the visibility tests, so a view camera that is disabled or on a
	// hidden layer still places the scene camera.
	if(o->type == fakehost::OBJECT_CAMERA)
	{
		bool added = false;
		// cameraDone is cleared for every document frame. A frame that has it set takes no other
		// placement, as when the camera is met again through an instance.
		for(std::unique_ptr<ExportFrame>& frame : openFrames)
			if(frame->document && fakehost::activeViewCamera(*frame->document) == o && !frame->cameraDone)
			{
				// The position in m is kept; only its axes are replaced. The test is written as a
				// negated comparison so that a NaN determinant also ends up there.
				fakehost::Matrix m = r.globalMatrix;
				// Axes of no volume (a scale of 0) give no direction to look in: the picture would
				// be black. The camera looks from its place without its rotation, and the user is told.
				if(!(std::fabs(axesDeterminant(m)) >= 1e-11))
				{
					print("Camera '" + o->name + "': its axes have no volume (a scale of 0 or axes in one plane), so it has no direction to look " +
						"in; it renders from its position without its rotation. Give it axes of a non-zero scale.");
					m.v1 = { 1, 0, 0 };
					m.v2 = { 0, 1, 0 };
					m.v3 = { 0, 0, 1 };
				}
				addCameraKeyframe(m, *frame);
				added = true;
			}
		return added;
	}
	// Only this object is left out, since its children and cache were walked before. The
	// determinant falls with the cube of a uniform scale: 0.001 gives 1e-9 and is kept, 0.0001
	// gives 1e-12 and is skipped.
	if(r.renderMode == RENDER_MODE_OFF || std::fabs(axesDeterminant(r.globalMatrix)) < 1e-11 || (o->layer && !o->layer->render) || !o->enabled)
		return false;

	bool made = false;
	for(std::unique_ptr<ExportFrame>& frame : openFrames)
	{
		// An identity has three states in a frame: unknown, known with a null entry (refused
		// earlier, not tried again), or known with a node that takes further keyframes. Unknown
		// ones are converted only in the frame's first document frame, so an object that appears
		// during the exposure makes no node.
		auto known = frame->objectMap.find(r.identity);
		if(known != frame->objectMap.end())
		{
			if(known->second.isNull())
				continue;
			// A motion that takes the object where the renderer cannot hold it would fail the
			// whole render: the object goes from the scene, named, as at its first placement.
			try
			{
				checkObjectAt(*o, r.globalMatrix, frame->unitScale);
			}
			catch(const Veltra::Exception& e)
			{
				print("Object '" + r.nameOf(*o) + "' is skipped: " + e.what());
				// The map's reference keeps the node alive during the removal and is cleared only
				// afterwards.
				frame->sceneRoot->removeNode(known->second.getPointer());
				known->second = Veltra::SceneNodeRef();
				continue;
			}
			appendNodeKeyframe(*known->second, r.globalMatrix, *frame);
		}
		else if(frame->startFrame == currentFrame)
		{
			Veltra::SceneNodeRef node;
			// An object the SDK or the checks refuse is left out of the scene, and the user told
			// which and why; the rest of the scene is exported. Its null entry keeps later
			// keyframes from trying it again.
			try
			{
				node = convertObject(o, r, *frame);
			}
			catch(const Veltra::Exception& e)
			{
				print("Object '" + r.nameOf(*o) + "' is skipped: " + e.what());
				frame->objectMap[r.identity] = Veltra::SceneNodeRef();
				continue;
			}
			catch(const std::bad_alloc&)
			{
				print("Object '" + r.nameOf(*o) + "' is skipped: there is not enough memory to export it.");
				frame->objectMap[r.identity] = Veltra::SceneNodeRef();
				continue;
			}
			// A plain null is not recorded, unlike a refusal. A generator can so still be
			// converted after the top object of its cache, which has the same identity, made no
			// node.
			if(node.nonNull())
			{
				frame->objectMap[r.identity] = node;
				made = true;
			}
		}
	}
	// Keyframes added to known nodes do not count; only a new node gives true.
	return made;
}


// A null result means that there is nothing to export. Failures are thrown as exceptions, and
// exportObject turns them into a skipped object with a console line.
Veltra::SceneNodeRef VeltraSceneExporter::convertObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame)
{
	if(object->type == fakehost::OBJECT_POLYGON)
		return exportPolygonObject(object, record, frame);
	if(object->type == fakehost::OBJECT_SPHERE)
		return exportSphere(object, false, record, frame);
	if(object->type == fakehost::OBJECT_LIGHT)
		return exportLight(object, record, frame);
	// Other objects (the section plane among them, which only marks a plane in the editor) make no node.
	return Veltra::SceneNodeRef();
}


bool VeltraSceneExporter::exportRendererSettings(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame)
{
	// The leading :: is needed: without it the name finds this two-argument member and not the
	// free function.
	return ::exportRendererSettings(render_settings, frame, buildFlags);
}


void VeltraSceneExporter::print(const std::string& line) const
{
	fakehost::printConsole(line);
}


void VeltraSceneExporter::printVerbose(const std::string& line) const
{
	if(verbose)
		fakehost::printConsole(line);
}


Reference<Veltra::SceneNodeRoot> VeltraSceneExporter::exportScene(fakehost::Document* document_, int32_t first_frame, int32_t last_frame,
	double fps, bool motion_blur, bool limit_exposure, int32_t frame_step, const std::string& scene_path, const std::string& output_path,
	int32_t width, int32_t height, bool material_preview, bool number_frame_files, ExportRenderQueue* render_queue, ExportProgress* progress,
	double aspect_ratio)
{
	const uint32_t start_time = fakehost::timerMilliseconds();
	if(progress)
		progress->busy = 1;
	document = document_;
	if(!document)
		return Reference<Veltra::SceneNodeRoot>();
	printVerbose(SEPARATOR_LINE);
	printVerbose("Starting export...");
	openFrames.clear();
	printVerbose("Exporting materials, objects and lights...");
	// A step below 1 would number no frame and divide by zero: each frame is its own step then.
	const int32_t step = std::max(1, frame_step);

	currentFrame = first_frame;
	int32_t end_frame = last_frame;
	Reference<Veltra::SceneNodeRoot> result;
	while(currentFrame <= end_frame)
	{
		// Asked once per document frame, before its evaluation. A break drops the open frames,
		// while scenes already written and queued stay.
		if(thread && thread->testBreak())
		{
			openFrames.clear();
			return Reference<Veltra::SceneNodeRoot>();
		}
		// The walk runs on past last_frame to cover the last exposures, and no new frame may open
		// there.
		const bool open = (currentFrame - first_frame) % step == 0 && currentFrame <= last_frame;
		if(open)
		{
			printVerbose("Creating frame.");
			// The frame's index is its document frame divided by the step, so frames 10, 15 and 20
			// at a step of 5 are numbered 2, 3 and 4.
			openFrames.push_back(std::make_unique<ExportFrame>(document, scene_path, currentFrame, currentFrame / step, width, height, aspect_ratio,
				verbose, material_preview));
			ExportFrame& frame = *openFrames.back();
			Veltra::SceneNodeRoot& root = *frame.sceneRoot;
			exportMetadata(frame);
			Reference<Veltra::SceneNodeRenderSettings> render_settings = Veltra::SceneNodeRenderSettings::getDefaults();
			root.addNode(render_settings);
			exportRendererSettings(*render_settings, frame);
			Reference<Veltra::SceneNodeCamera> camera = new Veltra::SceneNodeCamera();
			root.addNode(camera);
			exportCamera(*camera, render_settings, frame);
			Reference<Veltra::SceneNodeBackgroundSettings> background = new Veltra::SceneNodeBackgroundSettings();
			root.addNode(background);
			exportBackground(*background, frame);
			Reference<Veltra::SceneNodeTonemapping> tone_mapping = new Veltra::SceneNodeTonemapping();
			root.addNode(tone_mapping);
			exportToneMapping(*tone_mapping, document);
			makeDefaultMaterials(frame);

			// The limit has to come before end_frame and the time fractions are worked out from
			// the exposure. A step of 2 at 25 frames per second caps 0.1 s at 0.08 s.
			if(limit_exposure && step / fps < frame.exposure)
			{
				frame.exposure = step / fps;
				printVerbose("Limiting exposure to time between frames.");
			}
			// The document is evaluated up to the end of the new frame's exposure.
			if(motion_blur)
				end_frame = std::max(end_frame, (int32_t)std::ceil((currentFrame / fps + frame.exposure) * fps));
		}
		if(progress)
		{
			// The total can grow on the way. For frames 0 to 3 with exposures of two frames it is
			// 3 at first, 4 once frame 2 is open and 5 once frame 3 is.
			progress->current = currentFrame - first_frame;
			progress->total = end_frame - first_frame;
		}
		for(std::unique_ptr<ExportFrame>& frame : openFrames)
		{
			// The position in the exposure, 0 at its start and 1 at its end: one frame at 25
			// frames per second in an exposure of 0.08 s is 0.5. Values within 1e-7 of 1 are set
			// to 1, since a result just below it would leave the frame unfinished when the loop
			// ends.
			double fraction = ((currentFrame - frame->startFrame) / fps) / frame->exposure;
			if(std::fabs(fraction - 1.0) < 1e-7)
				fraction = 1.0;
			frame->timeFraction = fraction;
			frame->cameraDone = false;
		}

		// The order matters: the walk reads the matrices and caches that the evaluation makes for
		// this time.
		fakehost::setDocumentTime(*document, fakehost::timeOfFrame(currentFrame, fps));
		fakehost::evaluateDocument(*document, thread, true, true, true, buildFlags);
		void* start_data = allocData();
		fakehost::runHierarchy(*this, document, true, 1.0, false, buildFlags, start_data, thread);
		freeData(start_data);

		if(open)
			printVerbose("Removed " + std::to_string(globalMeshCache().purge()) + " meshes from cache.");

		// The index moves on only past unfinished frames. finishFrame removes its frame from the
		// queue, so the next one then stands at the same index.
		for(size_t i = 0; i < openFrames.size();)
		{
			ExportFrame& frame = *openFrames[i];
			if(!frame.cameraDone)
			{
				// Without a view camera the scene camera stands at the origin.
				const fakehost::BaseObject* view_camera = fakehost::activeViewCamera(*frame.document);
				// The walk did not reach the view camera, so there is no global matrix from its
				// parents and its local matrix is used.
				addCameraKeyframe(view_camera ? view_camera->localMatrix : fakehost::Matrix(), frame);
			}
			if(frame.startFrame == currentFrame)
				if(Veltra::SceneNodeRenderSettings* render_settings = frame.sceneRoot->getRenderSettingsPtr())
					exportLightLayers(*render_settings, frame);
			// Without motion blur the first document frame of an output frame is also its last.
			const bool finished = motion_blur ? frame.timeFraction >= 1.0 : frame.startFrame == currentFrame;
			if(!finished)
			{
				++i;
				continue;
			}
			// True ends the whole export, on a failure as well as on success without a render
			// queue; result is null for a failure.
			if(finishFrame(i, number_frame_files, output_path, render_queue, start_time, result))
				return result;
		}
		++currentFrame;
	}
	printVerbose("Processing time: " + elapsedText(start_time));
	return Reference<Veltra::SceneNodeRoot>();
}


bool VeltraSceneExporter::finishFrame(size_t index, bool number_frame_files, const std::string& output_path, ExportRenderQueue* render_queue,
	uint32_t start_time, Reference<Veltra::SceneNodeRoot>& result)
{
	ExportFrame& frame = *openFrames[index];
	std::string suffix;
	if(number_frame_files)
	{
		// Index 7 gives the suffix "_frame000007", which goes to the scene file and the output
		// file alike.
		char digits[32];
		std::snprintf(digits, sizeof(digits), "%06d", frame.frameIndex);
		suffix = std::string("_frame") + digits;
	}
	const std::string scene_file = (std::filesystem::path(frame.sceneDirectory) / (frame.sceneName + suffix + ".vls")).string();
	const std::string output_file = output_path.empty() ? std::string() : output_path + suffix;

	completeNodeKeyframes(frame);
	if(Reference<Veltra::SceneNodeCamera> camera = frame.sceneRoot->getCamera(); camera.nonNull())
		completeKeyframes(camera->keyframes);

	if(!sceneGivesLight(*frame.sceneRoot))
	{
		print(NO_LIGHT_TEXT);
		frameWithoutLight = true;
	}

	printVerbose("Finalising frame.");
	try
	{
		frame.sceneRoot->resolvePaths(scene_file);
	}
	catch(Veltra::VeltraException& e)
	{
		print("Error finalising scene: " + e.what());
		openFrames.clear();
		result = Reference<Veltra::SceneNodeRoot>();
		return true;
	}
	printVerbose("Instances: " + std::to_string(frame.instances));
	printVerbose("Re-used meshes: " + std::to_string(frame.reusedMeshes));
	printVerbose("Unique meshes: " + std::to_string(frame.uniqueMeshes));
	printVerbose("Total mesh objects: " + std::to_string(frame.instances + frame.reusedMeshes + frame.uniqueMeshes));

	// The frame is moved out before the erase, which would otherwise destroy it. The reference
	// taken above stays valid, because the object itself does not move.
	std::unique_ptr<ExportFrame> finished = std::move(openFrames[index]);
	openFrames.erase(openFrames.begin() + (std::ptrdiff_t)index);

	if(!render_queue)
	{
		// The result holds its own reference to the root, so the root lives on when the frame is
		// not kept.
		result = finished->sceneRoot;
		if(keepLastFrame)
			keptFrame = std::move(finished);
		if(!openFrames.empty())
		{
			// The frames still open are not finished; they are let go here rather than kept.
			print("Warning. Leaking memory.");
			openFrames.clear();
		}
		printVerbose("Processing time: " + elapsedText(start_time));
		return true;
	}

	const uint32_t save_start = fakehost::timerMilliseconds();
	try
	{
		finished->sceneRoot->writeToXMLFile(scene_file, false, nullptr);
	}
	catch(Veltra::VeltraException& e)
	{
		print("Error writing scene: " + e.what());
		openFrames.clear();
		result = Reference<Veltra::SceneNodeRoot>();
		return true;
	}
	printVerbose("Saved scene to: " + scene_file);
	printVerbose("Saving time: " + elapsedText(save_start));
	// Queued only after the write succeeded, so the queue names no scene file whose writing
	// failed.
	if(const Veltra::SceneNodeRenderSettings* render_settings = finished->sceneRoot->getRenderSettingsPtr())
		render_queue->addItem(scene_file, output_file, *render_settings);
	return false;
}


void VeltraSceneExporter::stepDocumentToFrame(fakehost::Document* document_, int32_t end_frame, double fps, ExportProgress* progress)
{
	if(progress)
		progress->busy = 0;
	if(!document_)
		return;
	// The document is first evaluated at its exact current time, which may lie between two frames.
	// The loop then starts at the frame of that time, so a document standing on a frame is
	// evaluated there twice.
	const fakehost::Time now = document_->time;
	const int32_t start_frame = fakehost::frameOfTime(now, fps);
	fakehost::setDocumentTime(*document_, now);
	fakehost::evaluateDocument(*document_, thread, true, true, true, buildFlags);
	if(progress)
		progress->total = end_frame - start_frame;
	// An end frame before the current one leaves the loop without a pass, and the total is then
	// negative.
	for(int32_t i = start_frame; i <= end_frame; ++i)
	{
		if(thread && thread->testBreak())
			break;
		if(progress)
			progress->current = i - start_frame;
		fakehost::setDocumentTime(*document_, fakehost::timeOfFrame(i, fps));
		fakehost::evaluateDocument(*document_, thread, true, true, true, buildFlags);
	}
}
