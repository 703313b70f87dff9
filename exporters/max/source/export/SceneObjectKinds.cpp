// Export records of objects that are not meshes: plug-in objects that hand out ready-made SDK
// nodes, the host's standard lights, which render as small emitting spheres, and particle
// systems, one model per particle over a mesh per shape.

#include "exporters/max/source/export/SceneObject.h"

#include "exporters/max/source/plugin/ExportInterfaces.h"
#include "exporters/max/source/export/VM_Scene_Interface.h"

#include "exporters/max/fakehost/Lights.h"
#include "exporters/max/fakehost/Core.h"
#include "exporters/max/fakehost/Node.h"
#include "exporters/max/fakehost/Particles.h"

#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace VeltraMax
{

namespace
{

// A standard light without an area shadow: the radius of its sphere in metres, and the size in
// system units whose sphere's power it keeps.
constexpr double SMALL_LIGHT_RADIUS = 0.01;
constexpr double UNSIZED_LIGHT_UNITS = 2.0;

} // namespace

void Scene_Object::exportPluginObject(VM_Scene_Interface& scene, VM_Object_Interface& plugin, MaxSDK::INode* node)
{
	plugin.beginExport(scene, node);
	for(int i = 0; i < plugin.getNodeCount(); ++i)
	{
		Veltra::SceneNodeRef out;
		if(!plugin.getNode(scene, i, out) || out.isNull())
			continue;
		if(out->getNodeType() == Veltra::SceneNodeType_Material)
			materials.push_back(out);
		else if(out->getNodeType() == Veltra::SceneNodeType_Model)
		{
			Model_Entry entry;
			entry.model = Veltra::SceneNodeModelRef(static_cast<Veltra::SceneNodeModel*>(out.getPointer()));
			entry.followsNodeTransform = plugin.followsNodeTransform(i);
			entry.usesNodeMaterial = plugin.usesNodeMaterial(i);
			if(entry.followsNodeTransform)
				plugin.getNodeTransforms(scene, i, entry.transforms);
			models.push_back(entry);
		}
	}
	if(plugin.isEmitter())
		scene.addEmitter();
	plugin.endExport(scene);
}

void Scene_Object::exportHostLight(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::INode* node, MaxSDK::TimeValue t)
{
	MaxSDK::GenLight* light = dynamic_cast<MaxSDK::GenLight*>(object);
	if(!light)
		return;
	if(!light->GetUseLight())
	{
		// Nothing renders; the record stays current while the light's object does.
		const MaxSDK::Interval kept = validity;
		clear(scene);
		validity = kept;
		return;
	}
	// Without an area shadow the light has no size of its own. A sphere of 2 system units (4 m
	// across in a scene of metres) shows as a glowing ball; it becomes a small emitter of the
	// same power instead: its radiance grows as its area shrinks.
	double radius = SMALL_LIGHT_RADIUS;
	double radiance_scale = 1.0;
	bool sized = false;
	if(MaxSDK::ShadowType* shadow = light->GetShadowGenerator())
		if(MaxSDK::IAreaShadowType* area = static_cast<MaxSDK::IAreaShadowType*>(shadow->GetInterface(MaxSDK::AREA_SHADOW_INTERFACE_ID)))
		{
			radius = area->GetLength(t) * scene.getUnitScale();
			sized = true;
		}
	if(!sized)
	{
		const double unsized = UNSIZED_LIGHT_UNITS * scene.getUnitScale();
		radiance_scale = (unsized * unsized) / (radius * radius);
	}

	const MaxSDK::Point3 colour = light->GetRGBColor(t) * light->GetIntensity(t) * (float)radiance_scale;
	// An emission a float cannot hold would fail the whole render: the light is left out, named.
	for(const float c : { colour.x, colour.y, colour.z })
		if(!(std::pow(std::max(0.0, (double)c * 1e9), scene.getGamma()) <= (double)std::numeric_limits<float>::max()))
		{
			clear(scene);
			char text[200];
			std::snprintf(text, sizeof(text), "its colour times its intensity (%g) gives an emission of %g, more than the renderer can hold (at most "
				"3.4e+38); lower its intensity.", (double)light->GetIntensity(t), (double)c * 1e9);
			throw Veltra::VeltraException(text);
		}
	if(models.empty())
	{
		Model_Entry entry;
		Veltra::SceneNodeMeshRef mesh_node;
		scene.makeMeshModel(mesh_node, entry.model, scene.makeSphereMesh(1.f, 0), node, 0);
		Reference<Veltra::DiffuseMaterial> diffuse = new Veltra::DiffuseMaterial();
		diffuse->random_triangle_colours = false;
		diffuse->layer = 0;
		Veltra::SceneNodeMaterialRef material = new Veltra::SceneNodeMaterial(diffuse);
		material->setName(MaxSDK::MSTR(node->GetName()).ToUTF8() + "_material");
		scene.getRootNode()->addNode(material);
		materials.push_back(material);
		entry.model->materials.clear();
		entry.model->materials.push_back(material);
		entry.followsNodeTransform = true;
		entry.usesNodeMaterial = false;
		models.push_back(entry);
	}

	MaxSDK::Matrix3 scale;
	scale.SetScale(MaxSDK::Point3((float)radius, (float)radius, (float)radius));
	models[0].transforms.assign(1, scale);
	if(!materials.empty())
		if(Veltra::SceneNodeMaterial* material = dynamic_cast<Veltra::SceneNodeMaterial*>(materials[0].getPointer()))
			if(Veltra::DiffuseMaterial* diffuse = dynamic_cast<Veltra::DiffuseMaterial*>(material->material.getPointer()))
			{
				diffuse->base_emission = new Veltra::ConstantWavelengthDependentParam(
					new Veltra::RGBSpectrum(colour.x * 1e9, colour.y * 1e9, colour.z * 1e9, scene.getGamma()));
				material->setDirtyFlags(Veltra::SceneNodeDirtyFlag_Changed | Veltra::SceneNodeDirtyFlag_Emission);
			}
}

void Scene_Object::exportParticles(VM_Scene_Interface& scene, MaxSDK::Object* object, MaxSDK::INode* node, MaxSDK::TimeValue t)
{
	MaxSDK::IParticleObjectExt* particles = static_cast<MaxSDK::IParticleObjectExt*>(object->GetInterface(MaxSDK::PARTICLEOBJECTEXT_INTERFACE));
	if(!particles || !object->IsRenderable())
		return;
	MaxSDK::IParticleGroup* group = static_cast<MaxSDK::IParticleGroup*>(object->GetInterface(MaxSDK::PARTICLEGROUP_INTERFACE));
	if(!group)
		return;
	MaxSDK::IParticleContainer* container = group->GetParticleContainer();
	const auto channel = [&](const MaxSDK::Interface_ID& id) { return container ? container->GetChannel(id) : nullptr; };
	const auto* positions = static_cast<const MaxSDK::IParticleChannelPoint3R*>(channel(MaxSDK::PARTICLECHANNELPOSITIONR_INTERFACE));
	const auto* orientations = static_cast<const MaxSDK::IParticleChannelQuatR*>(channel(MaxSDK::PARTICLECHANNELORIENTATIONR_INTERFACE));
	const auto* scales = static_cast<const MaxSDK::IParticleChannelPoint3R*>(channel(MaxSDK::PARTICLECHANNELSCALER_INTERFACE));
	const auto* material_indices = static_cast<const MaxSDK::IParticleChannelIntR*>(channel(MaxSDK::PARTICLECHANNELMTLINDEXR_INTERFACE));
	MaxSDK::Mtl* group_material = group->GetMaterial();
	// A plain group material leaves every particle the node's materials.
	if(!group_material || group_material->NumSubMtls() == 0)
		material_indices = nullptr;

	const MaxSDK::Matrix3 to_object = MaxSDK::Inverse(node->GetObjectTM(t));
	const MaxSDK::TimeValue step = scene.getTimeSamples()->sampleStep;
	const float ticks = (float)MaxSDK::GetTicksPerFrame();
	// Particles of one shape share its SDK mesh.
	std::map<const MaxSDK::Mesh*, Veltra::MeshRef> shapes;
	for(int i = 0; i < particles->NumParticles(); ++i)
	{
		particles->SetCurrentParticle(i);
		MaxSDK::Mesh* shape = particles->GetCurrentParticleShape();
		if(!shape)
			continue;
		auto found = shapes.find(shape);
		if(found == shapes.end())
			found = shapes.emplace(shape, convertMesh(scene, *shape)).first;
		if(found->second.isNull())
			continue;
		Model_Entry entry;
		Veltra::SceneNodeMeshRef mesh_node;
		scene.makeMeshModel(mesh_node, entry.model, found->second, node, i);
		if(positions)
		{
			MaxSDK::Matrix3 m;
			if(orientations)
				m.SetRotate(orientations->GetValue(i));
			if(scales)
				m.PreScale(scales->GetValue(i));
			m.SetTrans(positions->GetValue(i));
			m = m * to_object;
			entry.transforms.push_back(m);
			if(step > 0)
			{
				m.Translate(particles->GetCurrentParticleSpeed() * ticks);
				entry.transforms.push_back(m);
			}
		}
		if(material_indices)
		{
			entry.usesNodeMaterial = false;
			entry.model->materials.clear();
			entry.model->materials.push_back(scene.getMaterial(group_material->GetSubMtl(material_indices->GetValue(i))));
		}
		entry.followsNodeTransform = true;
		models.push_back(entry);
	}
}

} // namespace VeltraMax
