/*
 * Sets up the state that the converters of one output frame share, and numbers its light layers.
 * The constructor derives the scene paths, then fetches the render settings before the unit scale,
 * which is read from them. mapLightLayer later consults the same settings and fills lightLayerMap
 * on demand.
 */
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/SceneExport/ExportCamera.h"

#include <filesystem>

namespace
{

// The exposure of the active view camera's tag; the default without a tag.
double cameraExposure(fakehost::Document* document)
{
	fakehost::BaseObject* camera = document ? fakehost::activeViewCamera(*document) : nullptr;
	const fakehost::Tag* tag = camera ? camera->findTag(TAG_CAMERA) : nullptr;
	return tag ? cameraTagExposure(tag->data) : DEFAULT_EXPOSURE;
}

} // namespace


// Only a negative aspect ratio is replaced; the casts keep the fraction, so 1920 by 1080 gives
// about 1.78, not 1.
ExportFrame::ExportFrame(fakehost::Document* document_, const std::string& scene_path, int32_t start_frame, int32_t frame_index, int32_t width,
	int32_t height, double aspect_ratio, bool verbose_, bool material_preview)
	: document(document_), startFrame(start_frame), frameIndex(frame_index), imageWidth(width), imageHeight(height),
	  aspectRatio(aspect_ratio < 0 ? (double)width / (double)height : aspect_ratio), exposure(cameraExposure(document_)), unitScale(1.0),
	  clayRender(false), verbose(verbose_), materialPreview(material_preview), gpu(false), clayColour{ 0.71, 0.62, 0.53 },
	  sceneRoot(new Veltra::SceneNodeRoot()), cameraShift{ 0, 0, 0 }, timeFraction(0), cameraDone(false), settings(nullptr), instances(0),
	  reusedMeshes(0), uniqueMeshes(0)
{
	// out/shot.ext gives directory out, name shot and textures directory out/textures.shot. A bare
	// shot.ext has no parent, so no directory is created.
	const std::filesystem::path path(scene_path);
	sceneDirectory = path.parent_path().string();
	sceneName = path.stem().string();
	texturesDirectory = (path.parent_path() / ("textures." + sceneName)).string();
	if(!sceneDirectory.empty())
		fakehost::createDirectory(texturesDirectory);
	settings = getRenderSettingsContainer(document);
	unitScale = getSceneScale(settings);
}


ExportFrame::~ExportFrame() = default;


int32_t ExportFrame::mapLightLayer(int32_t host_layer)
{
	if(!settings || host_layer >= settings->getInt(RS_LIGHT_LAYER_COUNT))
		return 0;
	auto it = lightLayerMap.find(host_layer);
	if(it != lightLayerMap.end())
		return it->second;
	// The size before insertion is the next free index: with 8 layers defined, host layers 5, 2, 5
	// map to 0, 1, 0.
	const int32_t index = (int32_t)lightLayerMap.size();
	lightLayerMap.emplace(host_layer, index);
	return index;
}
