/*
 * Runs the life of an export scene: begin builds the root and its fixed nodes, clear drops all
 * that was made, and end clears and also lets go of the context. The begun flag makes repeated
 * begin or end calls do nothing; clear leaves it set, so a new root takes end and then begin.
 */
#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/export/ScatterProxies.h"

#include "exporters/max/fakehost/Core.h"
#include "exporters/max/source/export/Instancer_Registry.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"

#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Spectrum.h"

namespace VeltraMax
{

Scene::Scene()
:	gamma(1.0),
	unitScale(1.0),
	exportMode(EXPORT_RENDER),
	emitterCount(0),
	begun(false),
	modified(false)
{
	time.reset();
}

// Takes this scene's entries out of the shared registry even when end was not called.
Scene::~Scene() { Instancer_Registry::instance().clear(*this); }

void Scene::begin()
{
	if(begun)
		return;
	// Metres per system unit: a host working in inches gives 0.0254.
	unitScale = MaxSDK::GetMasterScale(MaxSDK::UNITS_METERS);
	gamma = 1.0;
	context = VM_Plugin_Instance::instance()->getContext();
	root = new Veltra::SceneNodeRoot();
	renderSettings = Veltra::SceneNodeRenderSettings::getDefaults();
	root->addNode(renderSettings);
	tonemapping = new Veltra::SceneNodeTonemapping();
	root->addNode(tonemapping);
	camera.createNodes(*this);

	// The fallback: magenta, so that a material that could not be converted shows.
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(1.0, 0.0, 1.0, gamma));
	invalidMaterial = new Veltra::SceneNodeMaterial(diffuse);
	invalidMaterial->setName("Invalid_Material");
	root->addNode(invalidMaterial);
	begun = true;
}

void Scene::end()
{
	if(!begun)
		return;
	clear();
	context = Reference<Veltra::VeltraContext>();
	begun = false;
}

void Scene::clear()
{
	nodeMap.clear();
	materialMap.clear();
	mediumMap.clear();
	invalidMaterial = Veltra::SceneNodeMaterialRef();
	wireMaterialMap.clear();
	defaultLights.clear();
	Instancer_Registry::instance().clear(*this);
	emitterCount = 0;
	camera.releaseNodes();
	background.releaseNode();
	objectCache.clear();
	objectValidity.SetEmpty();
	bitmapUses.clear();
	fileWarnings.clear();
	// The proxy list is shared by the export scenes; it holds references to models, which would
	// otherwise outlive the root.
	scatterProxies().dropProxies(*this);
	// Releasing the root releases the nodes it holds: they are not removed one by one.
	renderSettings = Veltra::SceneNodeRenderSettingsRef();
	tonemapping = Veltra::SceneNodeTonemappingRef();
	root = Reference<Veltra::SceneNodeRoot>();
}

void Scene::setOverrideMaterial(MaxSDK::Mtl* material, const MaxSDK::ExclList* list)
{
	overrideMaterial.set(material, list);
	for(auto& entry : nodeMap)
		entry.second.invalidateMaterials();
}

void Scene::addEmitter()
{
	// The first emitter decides again between the default sky and no background.
	if(emitterCount == 0)
		background.validity.SetEmpty();
	// Counted after the test: the first emitter sees 0 and empties the validity, the second sees 1
	// and leaves it.
	++emitterCount;
}

} // namespace VeltraMax
