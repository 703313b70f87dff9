#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"

#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportTransforms.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"

bool exportCamera(Veltra::SceneNodeCamera& camera, const Reference<Veltra::SceneNodeRenderSettings>& render_settings, ExportFrame& frame)
{
	(void)camera;
	if(render_settings.nonNull())
	{
		render_settings->setIntSetting("width", frame.imageWidth);
		render_settings->setIntSetting("height", frame.imageHeight);
	}
	return true;
}


void addCameraKeyframe(const fakehost::Matrix& camera_matrix, ExportFrame& frame)
{
	Reference<Veltra::SceneNodeCamera> camera = frame.sceneRoot->getCamera();
	if(camera.isNull())
		return;
	fakehost::Matrix m = camera_matrix;
	const double s = frame.unitScale;
	m.off.x -= frame.cameraShift[0] / s;
	m.off.y -= frame.cameraShift[1] / s;
	m.off.z -= frame.cameraShift[2] / s;
	addTransformKeyframe(camera->keyframes, m, frame);
	frame.cameraDone = true;
}


bool exportToneMapping(Veltra::SceneNodeTonemapping& tone_mapping, fakehost::Document* document)
{
	(void)tone_mapping;
	(void)document;
	return true;
}


void makeDefaultMaterials(ExportFrame& frame)
{
	frame.nullMaterial = new Veltra::SceneNodeMaterial(new Veltra::NullMaterial());
	frame.nullMaterial->setName("nullMat");
	frame.sceneRoot->addNode(frame.nullMaterial);

	Reference<Veltra::DiffuseMaterial> grey = new Veltra::DiffuseMaterial();
	grey->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.8, 0.8, 0.8, 2.2));
	frame.defaultMaterial = new Veltra::SceneNodeMaterial(grey);
	frame.defaultMaterial->setName("default");
	frame.sceneRoot->addNode(frame.defaultMaterial);
}


void exportLightLayers(Veltra::SceneNodeRenderSettings& render_settings, ExportFrame& frame)
{
	render_settings.setLayerSettings(frame.layerSettings);
}
