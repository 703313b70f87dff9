#pragma once

#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"
#include "sdk/LayerSetting.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/VeltraVector.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The plug-in's camera tag and its shutter speed (1 / seconds).
constexpr int32_t TAG_CAMERA = 1022083;
constexpr int32_t CAMERA_TAG_SHUTTER_SPEED = 1926;
// The exposure of a camera without the tag, in seconds.
constexpr double DEFAULT_EXPOSURE = 0.05;

// One output frame being exported: its scene graph and everything the converters share while
// the document frames of its exposure are walked.
class ExportFrame
{
public:
	// Makes the scene root and the textures directory (scene directory / "textures." + scene
	// name); the exposure comes from the camera tag of the active view's camera, the unit scale
	// and settings container from the document's render settings. A negative aspect ratio
	// means width / height.
	ExportFrame(fakehost::Document* document, const std::string& scene_path, int32_t start_frame, int32_t frame_index, int32_t width,
		int32_t height, double aspect_ratio, bool verbose, bool material_preview);
	~ExportFrame();

	ExportFrame(const ExportFrame&) = delete;
	ExportFrame& operator=(const ExportFrame&) = delete;

	// The scene's layer index of a host light layer: given in order of first use from 0; 0
	// (nothing entered) without render settings or for a layer the settings do not define.
	int32_t mapLightLayer(int32_t host_layer);

	fakehost::Document* document;
	std::map<int32_t, int32_t> lightLayerMap; // host light layer -> index in the scene's layers
	std::string sceneDirectory;
	std::string texturesDirectory;
	std::string sceneName; // the scene file's name without extension
	int32_t startFrame; // the document frame the frame was opened at
	int32_t frameIndex; // start frame / frame step: numbers the frame's files
	int32_t imageWidth;
	int32_t imageHeight;
	double aspectRatio;
	double exposure; // seconds
	double unitScale; // metres per host unit
	bool clayRender;
	bool verbose;
	bool materialPreview;
	bool gpu;
	double clayColour[3];
	Veltra::Vector<Veltra::LayerSettingRef> layerSettings;
	Reference<Veltra::SceneNodeRoot> sceneRoot;
	Veltra::SceneNodeMaterialRef nullMaterial;
	Veltra::SceneNodeMaterialRef defaultMaterial;
	Veltra::SceneNodeMaterialRef lightMaterial;
	Veltra::SceneNodeMaterialRef exitPortalMaterial;
	// Converted host materials: the node objects are given, and the inner node.
	std::map<const fakehost::Material*, std::pair<Veltra::SceneNodeRef, Veltra::SceneNodeRef>> materialMap;
	std::map<const fakehost::Material*, Veltra::SceneNodeRef> mediumMap;
	std::map<uint64_t, Veltra::SceneNodeMeshRef> meshNodeMap;
	std::map<uint64_t, Veltra::SceneNodeRef> objectMap; // object identity -> its node in this frame
	double cameraShift[3]; // subtracted from camera positions
	double timeFraction; // the current document frame's place in the exposure, 0 to 1
	bool cameraDone; // the camera keyframe of the current document frame exists
	fakehost::Container* settings; // the render-settings effect's data; null when absent or off
	int32_t instances;
	int32_t reusedMeshes;
	int32_t uniqueMeshes;
};

// The caller's view of a running export: the driver sets busy and keeps current and total.
struct ExportProgress
{
	int32_t current = 0;
	int32_t total = 0;
	int32_t busy = 0;
};
