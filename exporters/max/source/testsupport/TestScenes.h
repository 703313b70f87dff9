#pragma once

// Export scenes for tests: a bare scene on a root of its own (render settings, the camera's
// nodes, the fallback material), and the room's camera and tone mapping made ready to render.

#include "exporters/max/source/export/Scene.h"

#include "sdk/KeyFrame.h"

namespace VeltraMax
{

// The scene gets a new root with default render settings, the camera's nodes and the fallback
// "Invalid_Material"; host lengths are metres times unit_scale.
inline void makeBareScene(Scene& scene, double unit_scale)
{
	scene.root = new Veltra::SceneNodeRoot();
	scene.unitScale = unit_scale;
	scene.root->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
	scene.camera.createNodes(scene);
	scene.invalidMaterial = new Veltra::SceneNodeMaterial();
	scene.invalidMaterial->setName("Invalid_Material");
	scene.root->addNode(scene.invalidMaterial);
}

// The exported camera gets a keyframe when it has none, a pinhole and no autofocus; its section planes (placed
// with the camera's export) cut nothing; the tone mapping becomes linear at scale 1.
inline void readyCameraAndToneMapping(Scene& scene)
{
	Veltra::SceneNodeCameraRef camera = scene.camera.camera;
	if(camera->keyframes.empty())
		camera->keyframes.push_back(Veltra::KeyFrame());
	camera->aperture_radius = 1e-6;
	camera->autofocus = false;
	scene.camera.nearPlane->enabled = false;
	scene.camera.farPlane->enabled = false;
	Veltra::SceneNodeTonemappingRef tonemapping = scene.getTonemapping();
	tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
	tonemapping->scale = 1.0;
}

} // namespace VeltraMax
