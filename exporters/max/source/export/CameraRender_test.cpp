// The camera export through the console program: a scene of the stand-in host, the plug-in's
// camera looking at a white, glowing quad under the default sky, written to a scene file and rendered by
// veltra_console, shows the quad's edges where the camera's field of view puts them.

#include "exporters/max/source/export/Scene.h"

#include "exporters/max/source/plugin/ClassRegistry.h"
#include "exporters/max/source/objects/VM_Camera.h"
#include "exporters/max/source/testsupport/ConsoleRender.h"

#include "exporters/max/fakehost/Camera.h"
#include "exporters/max/fakehost/Core.h"

#include "core/TestUtils.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VeltraMax;
using namespace MaxSDK;

TEST(CameraRenderTest, QuadEdgesLandWhereTheFieldOfViewPutsThem)
{
	state().reset();
	state().masterScale = 0.01; // centimetres
	TestUtils::TempDir dir("veltramax_camera_render");
	const int width = 80, height = 60;

	Scene scene;
	scene.unitScale = 0.01;
	scene.root = new Veltra::SceneNodeRoot();
	scene.renderSettings = Veltra::SceneNodeRenderSettings::getDefaults();
	scene.renderSettings->setIntSetting("width", width);
	scene.renderSettings->setIntSetting("height", height);
	scene.root->addNode(scene.renderSettings);
	scene.tonemapping = new Veltra::SceneNodeTonemapping();
	// The sky shows dim, the quad (which also glows, so that its edges stand out sharply from
	// any sky) saturates.
	scene.tonemapping->scale = 1e-9;
	scene.root->addNode(scene.tonemapping);
	scene.camera.createNodes(scene);

	// The camera at the origin looks down the host's -Z with +Y up, focused 2 m away.
	VM_Camera* camera = static_cast<VM_Camera*>(classDescriptor(16)->Create(FALSE));
	INode* node = GetCOREInterface()->CreateObjectNode(camera);
	node->SetName("Cam01");
	const float fov = 40.f;
	camera->pblock->SetValue(cam_fov, 0, fov);
	camera->pblock->SetValue(cam_manual_focus, 0, 1);
	camera->pblock->SetValue(cam_focus_distance, 0, 200.f);
	camera->pblock->SetValue(cam_f_number, 0, 360.f);
	scene.camera.setCameraNode(node);
	scene.camera.update(scene);
	scene.background.setBackgroundColour(Color(0.f, 0.f, 0.f));
	scene.background.update(scene);

	// A white quad facing the camera 2 m away, spanning columns 30 to 70 and rows 20 to 50: in
	// units of the half width the field of view covers there, x from -0.25 to 0.75 and y from
	// 0.25 down to -0.5 (a pixel is 1/40 of it).
	const double distance = 2.0;
	const double half = distance * std::tan(0.5 * fov * 0.017453292f);
	Veltra::SceneNodeMeshRef mesh;
	Veltra::SceneNodeModelRef model;
	scene.makeMeshModel(mesh, model, scene.makeQuadMesh((float)(1.0 * half), (float)(0.75 * half)), nullptr, 0);
	Reference<Veltra::DiffuseMaterial> white = new Veltra::DiffuseMaterial();
	white->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.9));
	white->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1e10));
	Veltra::SceneNodeMaterialRef material = new Veltra::SceneNodeMaterial(white);
	scene.root->addNode(material);
	model->materials.push_back(material);
	Veltra::KeyFrame key;
	key.pos[0] = 0.25 * half;
	key.pos[1] = -0.125 * half;
	key.pos[2] = -distance;
	model->keyframes.push_back(key);

	const ConsolePicture picture = renderWithConsole(*scene.root, dir, "quad", width, height);
	ASSERT_FALSE(picture.empty());
	auto grey = [&](int x, int y) { return 255 * picture.grey(x, y); };
	// The first and last pixel brighter than halfway between the quad and the background.
	auto span = [&](bool along_row, int at, int count) {
		double lo = 1e9, hi = -1e9;
		for(int i = 0; i < count; ++i)
		{
			const double g = along_row ? grey(i, at) : grey(at, i);
			lo = std::min(lo, g);
			hi = std::max(hi, g);
		}
		EXPECT_GT(hi - lo, 30.0) << "the quad stands out: " << lo << " " << hi;
		int first = -1, last = -1;
		for(int i = 0; i < count; ++i)
			if((along_row ? grey(i, at) : grey(at, i)) > 0.5 * (lo + hi))
			{
				if(first < 0)
					first = i;
				last = i;
			}
		return std::make_pair(first, last);
	};
	const auto columns = span(true, 35, width);
	EXPECT_NEAR(columns.first, 30, 1);
	EXPECT_NEAR(columns.second, 69, 1);
	const auto rows = span(false, 50, height);
	EXPECT_NEAR(rows.first, 20, 1);
	EXPECT_NEAR(rows.second, 49, 1);

	scene.clear();
	GetCOREInterface()->DeleteNode(node);
}
