// The background record of the export scene: the background-settings node from the host's
// environment map, background colour and the presence of emitters.

#include "exporters/max/source/export/SceneRecords.h"

#include "exporters/max/source/plugin/ExportInterfaces.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"

#include <cmath>

namespace VeltraMax
{

using namespace MaxSDK;

namespace
{

// Rounds a colour channel to the nearest step of 1/255: 0.5 gives 128, and 0.001 gives 0. There is
// no clamp, so 2.0 gives 510.
uint32_t channel(float value)
{
	return (uint32_t)(int)(value * 255.f + 0.5f);
}

// Whether a material node of the scene is an exit portal.
bool holdsExitPortal(VM_Scene_Interface& scene)
{
	Reference<Veltra::SceneNodeRoot> root = scene.getRootNode();
	if(!root)
		return false;
	for(auto it = root->getUIDTable().begin(); it != root->getUIDTable().end(); ++it)
		if(it->second && it->second->getNodeType() == Veltra::SceneNodeType_Material)
		{
			const Veltra::SceneNodeMaterial* m = static_cast<const Veltra::SceneNodeMaterial*>(it->second.getPointer());
			// The material reference of a node may be empty, so it is tested before its type is
			// read.
			if(m->material && m->material->getType() == Veltra::Material::MaterialType_ExitPortal)
				return true;
		}
	return false;
}

} // namespace

// Keeps the map's handle instead of its pointer, so that update() can find out that the map has
// since been deleted. The emptied validity makes the next update() run in full.
void Scene_Background::setEnvironmentMap(Texmap* map)
{
	environmentMap = map ? map->GetHandle() : 0;
	flags |= 1;
	validity.SetEmpty();
}

void Scene_Background::setBackgroundColour(const Color& c)
{
	colour = c;
	flags |= 1;
	validity.SetEmpty();
}

// Takes the node out of the scene graph and also drops the record's own reference, so a later
// update() that needs a background builds a fresh node.
void Scene_Background::removeNode(VM_Scene_Interface& scene)
{
	if(node)
	{
		if(Reference<Veltra::SceneNodeRoot> root = scene.getRootNode())
			root->removeNode(node.getPointer());
	}
	node = Veltra::SceneNodeBackgroundSettingsRef();
	validity.SetEmpty();
}

void Scene_Background::setSunNode(INode* sun, VM_Scene_Interface& scene)
{
	if(!sun)
		return;
	// The previous sun goes back to the geometry before the new one is taken out. Passing the same
	// sun again skips this step, and null leaves the current sun in place.
	if(sunNode != 0 && sunNode != sun->GetHandle())
		scene.setNodeExcluded(sunNode, false);
	scene.setNodeExcluded(sun->GetHandle(), true);
	sunNode = sun->GetHandle();
}

void Scene_Background::update(VM_Scene_Interface& scene)
{
	Scene_Time& times = *scene.getTimeSamples();
	if(times.coveredBy(validity))
		return;
	// A colour alone never expires by time, so the range starts as FOREVER and only a map narrows
	// it.
	validity = FOREVER;
	flags &= ~1;

	Texmap* map = environmentMap ? dynamic_cast<Texmap*>(Animatable::GetAnimByHandle(environmentMap)) : nullptr;
	if(map)
	{
		validity = map->Validity(times.shutterOpen);
		times.widen(validity);
	}
	else
		environmentMap = 0;
	// Used only to tell black from not black, after rounding: (0.5, 0.25, 1) packs to 16728192,
	// while a colour whose channels all round to 0 counts as black.
	const uint32_t packed = channel(colour.r) + channel(colour.g) * 256u + channel(colour.b) * 65536u;
	const bool something_to_show = map || packed != 0;

	// Exit portals look out onto the background: a scene with one keeps it (the default sky
	// when nothing else is set), or the renderer refuses the portals.
	if(scene.getEmitterCount() > 0 && !something_to_show && !holdsExitPortal(scene))
	{
		removeNode(scene);
		// removeNode() has just emptied the validity. Without setting it again, each later
		// update() would repeat the removal.
		validity = FOREVER;
		return;
	}
	if(!node)
	{
		node = new Veltra::SceneNodeBackgroundSettings();
		scene.getRootNode()->addNode(node);
	}
	if(!something_to_show)
	{
		// The default sky.
		if(node->background_material && node->background_material->getType() == Veltra::Material::MaterialType_SunSky)
			return;
		// Reached only when the node holds no sun-sky yet, so repeated updates keep the existing
		// sky material.
		Reference<Veltra::SunSkyMaterial> sky = new Veltra::SunSkyMaterial();
		sky->model = "original";
		sky->turbidity = 2.5;
		// Three equal components of about 0.577 make a direction of length 1.
		const double n = 1.0 / std::sqrt(3.0);
		sky->sundir[0] = sky->sundir[1] = sky->sundir[2] = n;
		sky->extra_atmospheric = false;
		sky->enable_sky = true;
		sky->sun_layer = 0;
		sky->sky_layer = 0;
		node->background_material = sky;
		return;
	}
	// A map that offers the plug-in's interface may fill in the node itself. If it has no such
	// interface or returns false, the emitting diffuse below is used.
	if(map)
		if(VM_Texmap_Interface* plugin_map = static_cast<VM_Texmap_Interface*>(map->GetInterface((ULONG)VM_TEXMAP_INTERFACE_ID)))
			if(plugin_map->buildBackgroundMaterial(node, scene))
				return;
	// The node is reused between updates, so a scale left from an earlier background must not act
	// on this material.
	node->emission_scale = Veltra::EmissionScaleRef();
	Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
	// With a black albedo the background reflects nothing, and its light comes from base_emission
	// alone.
	diffuse->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::RGBSpectrum(0.0, 0.0, 0.0, 1.0));
	Veltra::MaterialRef owner = diffuse;
	scene.makeWavelengthDependentParam(owner, diffuse->base_emission, map, colour, 1.f);
	node->background_material = diffuse;
}

} // namespace VeltraMax
