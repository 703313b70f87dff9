#pragma once

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"
#include "core/Reference.h"
#include "sdk/SceneNode.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ExportRenderQueue;

namespace Veltra
{
class SceneNodeBackgroundSettings;
class SceneNodeRenderSettings;
}

// The plug-in's instance object (link 10000) and the host's instance (link 1001, rendered as
// an instance when its switch 1002 is on).
constexpr int32_t OBJECT_VELTRA_INSTANCE = 1022273;
constexpr int32_t VELTRA_INSTANCE_LINK = 10000;

// Turns a host document into the renderer's scene graph, one ExportFrame per output frame,
// with motion-blur keyframes over each frame's exposure. The host's hierarchy run only hands
// the walk its start data: the walk over objects, caches and instances is the exporter's own.
class VeltraSceneExporter : public fakehost::HierarchyWalker
{
public:
	// Build flags 4 for exports to files and the external renderer, 2 for the realtime preview
	// and in-host rendering in the editor; the thread is asked for breaks (none: never).
	VeltraSceneExporter(int32_t build_flags, bool verbose, fakehost::Thread* thread);
	~VeltraSceneExporter() override;

	VeltraSceneExporter(const VeltraSceneExporter&) = delete;
	VeltraSceneExporter& operator=(const VeltraSceneExporter&) = delete;

	// The host's hierarchy walker: ExportObjectData records; Do runs the whole walk from the
	// document's first object with the start record and stops the host's run.
	void* allocData() override;
	void freeData(void* data) override;
	void copyData(const void* source, void* destination) override;
	bool Do(void* data, fakehost::BaseObject* object, const fakehost::Matrix& global, bool control_object) override;

	// Exports the document frames first to last (stepped by frame step, each output frame
	// covering its exposure when motion blur is on). Without a render queue: the scene root of
	// the first finished frame. With one: every frame is written as a scene file (numbered
	// "_frame" + six digits when asked), queued, and the result is null. Null also after a
	// break or a failure to finalise or write a frame (with its error line).
	Reference<Veltra::SceneNodeRoot> exportScene(fakehost::Document* document, int32_t first_frame, int32_t last_frame, double fps,
		bool motion_blur, bool limit_exposure, int32_t frame_step, const std::string& scene_path, const std::string& output_path, int32_t width,
		int32_t height, bool material_preview, bool number_frame_files, ExportRenderQueue* render_queue, ExportProgress* progress,
		double aspect_ratio);

	// Writes the material and the nodes it depends on as a material file (".vlm") at the path,
	// its baked images in the textures folder beside it (emptied first). False when the document
	// or material is missing or the scene cannot be finalised (with its error line).
	bool exportMaterialFile(fakehost::Document* document, fakehost::Material* material, const std::string& path);

	// Evaluates the document frame by frame from its current time to the end frame, so that
	// what depends on the frame before reaches its state; stops early on a break.
	void stepDocumentToFrame(fakehost::Document* document, int32_t end_frame, double fps, ExportProgress* progress);

	// Walks an object, its following siblings and everything below them.
	void exportHierarchy(const ExportObjectData& parent, fakehost::BaseObject* first, bool number_siblings);
	// Hands one visited object to every open frame; true when a node was made or a camera
	// keyframe added.
	bool exportObject(fakehost::BaseObject* object, const ExportObjectData& record);

	// The frame's render settings, from the document's render-settings effect; false when
	// there is none.
	bool exportRendererSettings(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame);
	// The frame's background from the render settings' mode (ExportBackground.cpp): sun and sky,
	// the background material (a plug-in material with its emission on) with its emission
	// scale, the two summed by their weights, or none; a uniform white emitter without render
	// settings. False, with no background, when the mode's background material is unusable.
	bool exportBackground(Veltra::SceneNodeBackgroundSettings& background, ExportFrame& frame);

	// The last finished frame when keepLastFrame is on (the realtime preview takes it over).
	std::unique_ptr<ExportFrame> keptFrame;
	bool keepLastFrame;
	std::deque<std::unique_ptr<ExportFrame>> openFrames; // in creation order
	int32_t currentFrame;
	fakehost::Document* document;
	int32_t buildFlags;
	bool verbose;
	fakehost::Thread* thread;
	std::map<const fakehost::BaseObject*, uint64_t> geometryHashMemo; // emptied at every walk
	// Set when a finished frame holds nothing that gives light (the console was told, in the
	// host's terms, what to do); the renderer would refuse it.
	bool frameWithoutLight = false;

	// Geometry (ExportGeometry.cpp). A polygon object's model, or null for an object without
	// polygons or one that could not be converted.
	Veltra::SceneNodeRef exportPolygonObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame);
	// The object's mesh node, filling its material slots: shared within the frame by objects of
	// equal mesh and subdivision keys (an instance), else made over the cached mesh (re-used) or
	// a newly converted one (unique), counted in the frame. Objects with view-dependent
	// subdivision always get a node of their own. Null when the conversion fails.
	Veltra::SceneNodeMeshRef getMeshNode(
		fakehost::BaseObject* object, std::vector<fakehost::Tag*>& slots, const ExportObjectData& record, ExportFrame& frame, bool emitter);
	// A model of the mesh node at the global matrix, with the slots' materials for a surface,
	// the exit-portal material or the light material for every slot otherwise, added to the
	// frame's scene. Emitters without a host light make none.
	Veltra::SceneNodeRef makeModel(const fakehost::BaseObject* geometry, const Veltra::SceneNodeMeshRef& mesh_node, const fakehost::Matrix& global,
		ModelKind kind, const fakehost::BaseObject* light, const std::vector<fakehost::Tag*>& slots, const ExportObjectData& record,
		ExportFrame& frame);

	// Lights (ExportLights.cpp): emitting geometry by the light's type (omni, spot, area), with
	// the light's material; null for other types, shapes or when the host fails.
	Veltra::SceneNodeRef exportLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame);
	Veltra::SceneNodeRef exportOmniLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame);
	Veltra::SceneNodeRef exportSpotLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame);
	Veltra::SceneNodeRef exportAreaLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame);
	// The light tag's emission scale and IES profile (a relative file joined to the document's
	// directory) on an emitter's model.
	void applyLightTag(Veltra::SceneNodeModel& model, const fakehost::Tag& tag, ExportFrame& frame);

protected:
	// The node for an object first met in a frame, added to the frame's scene: polygon objects,
	// spheres and lights go to their converters, other types make none (null).
	virtual Veltra::SceneNodeRef convertObject(fakehost::BaseObject* object, const ExportObjectData& record, ExportFrame& frame);

private:
	void print(const std::string& line) const;
	void printVerbose(const std::string& line) const;
	// Finishes the frame at that place of the queue; the result of the export when it ends it.
	// The primitive made editable in a temporary document, as a model of that kind carrying the
	// light's material.
	Veltra::SceneNodeRef exportLightPrimitive(const std::shared_ptr<fakehost::BaseObject>& primitive, ModelKind kind, fakehost::BaseObject* light,
		const ExportObjectData& record, ExportFrame& frame);
	bool finishFrame(size_t index, bool number_frame_files, const std::string& output_path, ExportRenderQueue* render_queue,
		uint32_t start_time, Reference<Veltra::SceneNodeRoot>& result);
};

// The object an instance stands for, in the document; null when the link is empty, names the
// instance or one of its ancestors, or the instance is disabled.
fakehost::BaseObject* getInstanceTarget(fakehost::Document* document, fakehost::BaseObject* instance);

// Whether the scene has a background material or a model or sphere whose material emits.
bool sceneGivesLight(Veltra::SceneNodeRoot& root);
// What a host user is told of a scene without light.
extern const char* const NO_LIGHT_TEXT;

// XXH64 of the value as a 4-byte little-endian integer, seeded with the identity.
uint64_t extendIdentity(uint64_t identity, int32_t value);
