// The scene's background from the render-settings object: sun and sky, a background material,
// the two summed, or nothing; a uniform white environment without render settings.

#include "exporters/cveltra/fakehost/ContainerReads.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/shader/MaterialConversion.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/Spectrum.h"

namespace
{

// The plug-in material's emission channel switch.
constexpr int32_t MATERIAL_EMISSION_ON = 6007;

// Reads the sun and sky from the settings q. Without a linked sun object the direction stays at
// (1, 1, 1), which is not normalised here.
Reference<Veltra::SunSkyMaterial> makeSunSky(const fakehost::Container& q, ExportFrame& frame)
{
	Reference<Veltra::SunSkyMaterial> s = new Veltra::SunSkyMaterial();
	// The sun shines along its object's z axis; the host's second and third axes swap.
	if(const fakehost::BaseObject* sun = fakehost::getLinkedObject(q, RS_SUN_OBJECT, frame.document))
	{
		// The object's z axis is the way the light travels, so its negation points towards the
		// sun. An object aimed straight down, z = (0, -1, 0), gives sundir (0, 0, 1): overhead, as
		// the renderer's third axis is up.
		const fakehost::Vector& z = sun->globalMatrix.v3;
		s->sundir[0] = -z.x;
		s->sundir[1] = -z.z;
		s->sundir[2] = -z.y;
	}
	else
		s->sundir[0] = s->sundir[1] = s->sundir[2] = 1;
	s->turbidity = q.getReal(RS_TURBIDITY);
	s->extra_atmospheric = q.getBool(RS_EXTRA_ATMOSPHERIC);
	s->sun_layer = frame.mapLightLayer((int32_t)q.getInt(RS_SUN_LAYER));
	s->sky_layer = frame.mapLightLayer((int32_t)q.getInt(RS_SKY_LAYER));
	s->model = Veltra::String(q.getBool(RS_CAPTURED_SKY) ? "captured-simulation" : "original");
	return s;
}

// The parts of a sum are held as scene nodes, not bare materials, so each part gets a named node
// under the scene root.
Reference<Veltra::SceneNodeMaterial> addMaterialNode(const char* name, const Veltra::MaterialRef& material, ExportFrame& frame)
{
	Reference<Veltra::SceneNodeMaterial> node = new Veltra::SceneNodeMaterial(material);
	node->setName(Veltra::String(name));
	frame.sceneRoot->addNode(node);
	return node;
}

} // namespace

// Returns false only when the mode needs a background material and the linked one can't be used.
// An unknown mode returns true and leaves the background as it was.
bool VeltraSceneExporter::exportBackground(Veltra::SceneNodeBackgroundSettings& background, ExportFrame& frame)
{
	const fakehost::Container* q = frame.settings;
	if(!q)
	{
		Reference<Veltra::DiffuseMaterial> white = new Veltra::DiffuseMaterial();
		white->albedo = Veltra::WavelengthDependentParamRef();
		white->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0));
		background.background_material = white;
		return true;
	}
	const int64_t mode = q->getInt(RS_BACKGROUND);
	if(mode == RS_BACKGROUND_NONE)
	{
		background.background_material = Veltra::MaterialRef();
		return true;
	}
	Reference<Veltra::SunSkyMaterial> sun_sky;
	if(mode == RS_BACKGROUND_SUN_SKY || mode == RS_BACKGROUND_BOTH)
	{
		sun_sky = makeSunSky(*q, frame);
		if(mode == RS_BACKGROUND_SUN_SKY)
			background.background_material = sun_sky;
	}
	if(mode != RS_BACKGROUND_MATERIAL && mode != RS_BACKGROUND_BOTH)
		return true;

	// Only a plug-in material with its emission on lights the scene.
	const fakehost::Material* material =
		fakehost::getLinkedMaterial(*q, RS_BACKGROUND_MATERIAL_LINK, document ? document : frame.document);
	// In the summed mode an unusable material clears the whole background: the sun and sky built
	// above are dropped, not used alone.
	if(!material || material->type != VELTRA_MATERIAL_ID || !material->data.getBool(MATERIAL_EMISSION_ON))
	{
		background.background_material = Veltra::MaterialRef();
		return false;
	}
	const Veltra::MaterialRef converted = getBackgroundMaterialNode(material, frame);
	if(mode == RS_BACKGROUND_MATERIAL)
	{
		background.background_material = converted;
		// The material stands directly in the background here, without a node of its own, so the
		// scale is given a null node.
		background.emission_scale = materialEmissionScale(*material, Veltra::SceneNodeMaterialRef());
		return true;
	}
	// weights[i] belongs to mats[i], so both lists must be filled in the same order, sun and sky
	// first. Weights of 0.3 and 0.7 give 0.3 of the sky plus 0.7 of the material.
	Reference<Veltra::SumMaterial> sum = new Veltra::SumMaterial();
	sum->mats.push_back(addMaterialNode("Sun material", sun_sky, frame));
	sum->mats.push_back(addMaterialNode("Background material", converted, frame));
	sum->weights.push_back(new Veltra::ConstantDisplacementParam(q->getReal(RS_SUN_SKY_WEIGHT)));
	sum->weights.push_back(new Veltra::ConstantDisplacementParam(q->getReal(RS_BACKGROUND_WEIGHT)));
	background.background_material = sum;
	return true;
}
