#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"

#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/Spectrum.h"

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
