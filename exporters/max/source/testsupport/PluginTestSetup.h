#pragma once

// Test set-up shared by the plug-in's scene tests: the stand-in host reset with maxsim as its
// program and a settings folder of the test's own, the plug-in environment made on the built
// plug-in folder, and the export scene's camera placed at the origin, looking along +y, as a
// pinhole with linear tone mapping.

#include "exporters/max/source/Scene.h"
#include "exporters/max/source/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"

#include "core/TestUtils.h"
#include "sdk/KeyFrame.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeSectionPlane.h"

#include <cstdlib>
#include <string>

namespace VeltraMax
{

inline void preparePluginEnvironment(TestUtils::TempDir& tmp)
{
	MaxSDK::state().reset();
	MaxSDK::state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
	::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	if(!pluginInstance)
		VM_Plugin_Instance::instance();
}

inline void placePinholeCamera(Scene& scene)
{
	Veltra::SceneNodeCameraRef camera = scene.camera.camera;
	camera->keyframes.push_back(Veltra::KeyFrame());
	camera->aperture_radius = 1e-6;
	camera->autofocus = false;
	// The camera's section planes are placed with the camera's export; here they cut nothing.
	scene.camera.nearPlane->enabled = false;
	scene.camera.farPlane->enabled = false;
	scene.getTonemapping()->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Linear;
	scene.getTonemapping()->scale = 1.0;
}

} // namespace VeltraMax
