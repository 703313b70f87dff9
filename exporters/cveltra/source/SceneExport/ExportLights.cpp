/*
 * Turns a host light into scene geometry that emits. exportLight picks a method by light type;
 * each builds a host primitive sized in host units, and all but the visible omni sphere outside
 * GPU rendering go through exportLightPrimitive, which tessellates the primitive in a throwaway
 * document and makes a mesh and a model of it. The light's material travels through
 * frame.lightMaterial rather than as an argument, so makeLightMaterial has to run before whatever
 * attaches that material. A null node means that nothing was exported, while an area light without
 * surface throws instead.
 */
#include "exporters/cveltra/source/SceneExport/ExportLights.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/Lights.h"
#include "exporters/cveltra/source/SceneExport/ExportFrame.h"
#include "exporters/cveltra/source/SceneExport/ExportSceneSettings.h"
#include "exporters/cveltra/source/SceneExport/VeltraSceneExporter.h"
#include "exporters/cveltra/source/videopost/VeltraRenderSettings.h"
#include "sdk/EmissionScale.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeSphere.h"
#include "sdk/VeltraException.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

// Omni lights are spheres of this radius and spot lights squares of this side, in scene units.
constexpr double OMNI_RADIUS = 0.01;
constexpr double SPOT_SIDE = 0.001;
// Orientation +Z: discs, planes and cylinders face along the light's own z axis.
constexpr int32_t ORIENTATION_PLUS_Z = 4;
// A regular polygon with 50 corners on the circle covers about 99.7 % of it, so round lights lose
// under 0.3 % of their area.
constexpr int32_t ROUND_SEGMENTS = 50;

} // namespace


std::shared_ptr<fakehost::BaseObject> makeEditable(fakehost::BaseObject* primitive, fakehost::Document& document)
{
	std::vector<std::shared_ptr<fakehost::BaseObject>> result;
	// Success with an empty result list counts as failure too, because front() on an empty vector
	// is undefined.
	if(!fakehost::sendModelingCommand(fakehost::MCOMMAND_MAKEEDITABLE, document, primitive, result) || result.empty())
		return nullptr;
	return result.front();
}


void addLightTagEmissionScale(const fakehost::Container& tag, Veltra::SceneNodeModel& model, ExportFrame& frame)
{
	if(!tag.getBool(LIGHT_TAG_EMISSION_SCALE_ON))
		return;
	Reference<Veltra::EmissionScale> scale = new Veltra::EmissionScale();
	// Takes whatever material the frame holds at this moment, so the light's own material must
	// already be in place.
	scale->material = frame.lightMaterial;
	switch(tag.getInt(LIGHT_TAG_EMISSION_MEASURE))
	{
	case LIGHT_TAG_MEASURE_INTENSITY: scale->measure = Veltra::EmissionScale::Measure_LuminousIntensity; break;
	case LIGHT_TAG_MEASURE_LUMINANCE: scale->measure = Veltra::EmissionScale::Measure_Luminance; break;
	case LIGHT_TAG_MEASURE_EMITTANCE: scale->measure = Veltra::EmissionScale::Measure_LuminousEmittance; break;
	// Catches LIGHT_TAG_MEASURE_FLUX and also values outside the known four: a stored 1, for
	// instance, gives luminous flux.
	default: scale->measure = Veltra::EmissionScale::Measure_LuminousFlux;
	}
	scale->value = tag.getReal(LIGHT_TAG_EMISSION_SCALE_VALUE, 100);
	model.emission_scales.push_back(scale);
}


// The two switches are independent: the emission scale is handled first, and turning the IES
// profile off leaves that scale on the model.
void VeltraSceneExporter::applyLightTag(Veltra::SceneNodeModel& model, const fakehost::Tag& tag, ExportFrame& frame)
{
	addLightTagEmissionScale(tag.data, model, frame);
	if(!tag.data.getBool(LIGHT_TAG_IES_ON))
		return;
	const fakehost::Filename* file = tag.data.getFilename(LIGHT_TAG_IES_FILE);
	// The file parameter may be held as a Filename or as a plain string; the string is read only
	// when there is no Filename.
	const std::string path = file ? file->path : tag.data.getString(LIGHT_TAG_IES_FILE);
	// No file chosen: a profile without a path would fail the render.
	if(!path.empty())
		addIESProfile(model, frame.lightMaterial, documentRelativePath(path, frame.document));
}


// Types other than omni, spot and area yield a null node before any material or geometry is made.
Veltra::SceneNodeRef VeltraSceneExporter::exportLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame)
{
	switch(fakehost::lightInt(*light, fakehost::LIGHT_TYPE))
	{
	case fakehost::LIGHT_TYPE_OMNI: return exportOmniLight(light, record, frame);
	case fakehost::LIGHT_TYPE_SPOT: return exportSpotLight(light, record, frame);
	case fakehost::LIGHT_TYPE_AREA: return exportAreaLight(light, record, frame);
	default: return Veltra::SceneNodeRef();
	}
}


// Shared last stage for lights that become meshes. The primitive may be null, so callers can pass
// on a refused allocation unchecked. Failures up to the tessellation return before
// makeLightMaterial, leaving frame.lightMaterial as it was.
Veltra::SceneNodeRef VeltraSceneExporter::exportLightPrimitive(const std::shared_ptr<fakehost::BaseObject>& primitive, ModelKind kind,
	fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame)
{
	if(!primitive)
		return Veltra::SceneNodeRef();
	std::unique_ptr<fakehost::Document> document = fakehost::allocDocument();
	if(!document)
		return Veltra::SceneNodeRef();
	fakehost::BaseObject* in_document = document->addObject(primitive);
	std::shared_ptr<fakehost::BaseObject> polygons = makeEditable(in_document, *document);
	if(!polygons)
		return Veltra::SceneNodeRef();
	// Only the document's reference is dropped; the shared pointer held by the caller keeps the
	// primitive alive.
	document->objects.erase(std::remove(document->objects.begin(), document->objects.end(), primitive), document->objects.end());

	makeLightMaterial(light, frame);
	std::vector<fakehost::Tag*> slots;
	// The slots start empty here and are handed on to makeModel together with the mesh node.
	Veltra::SceneNodeMeshRef mesh_node = getMeshNode(polygons.get(), slots, record, frame, true);
	Veltra::SceneNodeRef model;
	if(mesh_node.nonNull())
		model = makeModel(polygons.get(), mesh_node, record.globalMatrix, kind, light, slots, record, frame);
	// The polygon object goes with the temporary document: a later one may take its address.
	geometryHashMemo.erase(polygons.get());
	return model;
}


Veltra::SceneNodeRef VeltraSceneExporter::exportAreaLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame)
{
	const double x = fakehost::lightReal(*light, fakehost::LIGHT_AREA_SIZE_X);
	const double y = fakehost::lightReal(*light, fakehost::LIGHT_AREA_SIZE_Y);
	const double z = fakehost::lightReal(*light, fakehost::LIGHT_AREA_SIZE_Z);
	const int64_t shape = fakehost::lightInt(*light, fakehost::LIGHT_AREA_SHAPE);
	{
		// A shape without area (a plane 0 wide, a disc or ball of radius 0) has no triangle to
		// emit from and would fail the whole render: the light is skipped.
		const auto positive = [](double v) { return v > 0 && std::isfinite(v); };
		const bool flat = shape == 0 || shape == 1;
		// Each test mirrors how the shape is sized below. A disc uses the sum of x and y, so 0 by
		// 100 still passes with radius 25, while a plane needs both sides. A cube needs two
		// positive sides: 200 x 100 x 0 has faces to emit from, 200 x 0 x 0 has none.
		const bool has_area = shape == 1 ? positive(x) && positive(y) : shape == 0 || shape == 3 ? positive(x + y) :
			shape == 4 ? (positive(x) + positive(y) + positive(z)) >= 2 : positive(x + y + z);
		// Unknown shapes are let through without an error; the switch below returns a null node
		// for them.
		if(!has_area && shape >= 0 && shape <= 5)
		{
			char text[96];
			// The flat format reads only x and y; printf ignores the surplus z. Three %g numbers
			// take at most 13 characters each, so the buffer is large enough.
			std::snprintf(text, sizeof(text), flat ? "%g x %g" : "%g x %g x %g", x, y, z);
			throw Veltra::VeltraException("its area light size (parameters " + std::to_string(fakehost::LIGHT_AREA_SIZE_X) + (flat ? " and " : " to ") +
				std::to_string(flat ? fakehost::LIGHT_AREA_SIZE_Y : fakehost::LIGHT_AREA_SIZE_Z) + ") is " + text +
				", which has no area to emit from; give it a size above 0.");
		}
	}
	std::shared_ptr<fakehost::BaseObject> p;
	switch(shape)
	{
	case 0:
		if((p = fakehost::allocPrimitive(fakehost::OBJECT_DISC)))
		{
			// Half the mean of the two diameters: 200 and 100 give a radius of 75.
			p->data.set(fakehost::DISC_OUTER_RADIUS, (x + y) / 4);
			p->data.set(fakehost::DISC_RING_SEGMENTS, (int64_t)1);
			p->data.set(fakehost::DISC_ROTATION_SEGMENTS, (int64_t)ROUND_SEGMENTS);
			p->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)ORIENTATION_PLUS_Z);
		}
		break;
	case 1:
		if((p = fakehost::allocPrimitive(fakehost::OBJECT_PLANE)))
		{
			p->data.set(fakehost::PLANE_WIDTH, x);
			p->data.set(fakehost::PLANE_HEIGHT, y);
			p->data.set(fakehost::PLANE_WIDTH_SEGMENTS, (int64_t)1);
			p->data.set(fakehost::PLANE_HEIGHT_SEGMENTS, (int64_t)1);
			p->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)ORIENTATION_PLUS_Z);
		}
		break;
	case 2:
	case 5:
		if((p = fakehost::allocPrimitive(fakehost::OBJECT_SPHERE)))
		{
			// Half the mean of three diameters: 200, 100 and 60 give 60. The hemisphere uses the
			// same radius.
			p->data.set(fakehost::SPHERE_RADIUS, (x + y + z) / 6);
			p->data.set(fakehost::SPHERE_SEGMENTS, (int64_t)ROUND_SEGMENTS);
			if(fakehost::lightInt(*light, fakehost::LIGHT_AREA_SHAPE) == 5)
				p->data.set(fakehost::SPHERE_TYPE, (int64_t)fakehost::SPHERE_TYPE_HEMISPHERE);
		}
		break;
	case 3:
		if((p = fakehost::allocPrimitive(fakehost::OBJECT_CYLINDER)))
		{
			p->data.set(fakehost::CYLINDER_RADIUS, (x + y) / 4);
			p->data.set(fakehost::CYLINDER_HEIGHT, z);
			p->data.set(fakehost::CYLINDER_ROTATION_SEGMENTS, (int64_t)ROUND_SEGMENTS);
			p->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)ORIENTATION_PLUS_Z);
		}
		break;
	case 4:
		if((p = fakehost::allocPrimitive(fakehost::OBJECT_CUBE)))
		{
			p->data.set(fakehost::CUBE_SIZE, fakehost::Vector{ x, y, z });
			p->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)ORIENTATION_PLUS_Z);
		}
		break;
	default: return Veltra::SceneNodeRef();
	}
	// A primitive the host refused to allocate is still null here and ends as a null node.
	return exportLightPrimitive(p, MODEL_AREA_EMITTER, light, record, frame);
}


Veltra::SceneNodeRef VeltraSceneExporter::exportSpotLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame)
{
	std::shared_ptr<fakehost::BaseObject> p = fakehost::allocPrimitive(fakehost::OBJECT_PLANE);
	if(p)
	{
		// Dividing by the unit scale cancels the scaling applied on export: at 0.01 the side is
		// 0.1 host units, which comes out as 0.001 scene units again.
		p->data.set(fakehost::PLANE_WIDTH, SPOT_SIDE / frame.unitScale);
		p->data.set(fakehost::PLANE_HEIGHT, SPOT_SIDE / frame.unitScale);
		p->data.set(fakehost::PLANE_WIDTH_SEGMENTS, (int64_t)1);
		p->data.set(fakehost::PLANE_HEIGHT_SEGMENTS, (int64_t)1);
		p->data.set(fakehost::PRIMITIVE_ORIENTATION, (int64_t)ORIENTATION_PLUS_Z);
	}
	return exportLightPrimitive(p, MODEL_SMALL_EMITTER, light, record, frame);
}


Veltra::SceneNodeRef VeltraSceneExporter::exportOmniLight(fakehost::BaseObject* light, const ExportObjectData& record, ExportFrame& frame)
{
	std::shared_ptr<fakehost::BaseObject> p = fakehost::allocPrimitive(fakehost::OBJECT_SPHERE);
	if(!p)
		return Veltra::SceneNodeRef();
	p->data.set(fakehost::SPHERE_RADIUS, OMNI_RADIUS / frame.unitScale);
	const bool gpu = frame.settings && frame.settings->getBool(RS_GPU);
	// The exact sphere node serves only lights the camera may see, outside GPU rendering;
	// otherwise the sphere is tessellated. Missing settings count as no GPU.
	if(!record.invisibleToCamera && !gpu)
	{
		// Must come before exportSphere, which is not passed the material.
		makeLightMaterial(light, frame);
		Reference<Veltra::SceneNodeSphere> node = exportSphere(p.get(), true, record, frame);
		// The node is exported from the primitive, so the light's name has to be set here.
		node->setName(Veltra::String(light->name));
		return node;
	}
	p->data.setBool(fakehost::SPHERE_PERFECT, false);
	return exportLightPrimitive(p, MODEL_SMALL_EMITTER, light, record, frame);
}
