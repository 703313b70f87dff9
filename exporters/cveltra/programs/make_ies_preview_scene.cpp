// make_ies_preview_scene: writes the light tag's IES preview scene with the SDK's scene writer:
// a small emitter with an IES profile close to a grey wall, above a grey floor, seen by a camera
// in front of the wall. Its settings halt after a few samples per pixel and close the GUI at the
// halt, so a preview render ends by itself. The light tag writes the profile's path into a copy.
//
// Usage: make_ies_preview_scene OUTPUT.vls (run in the output's directory, so that the mesh
// files are named relative to it)

#include "sdk/IESProfile.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"

#include <iostream>

namespace
{

using Veltra::Mesh;

// A square of side s about the origin in the plane its two axes span, facing along their cross
// product.
Veltra::MeshRef square(float s, const Mesh::Vec3f& u, const Mesh::Vec3f& v)
{
	Veltra::MeshRef mesh = new Mesh();
	mesh->num_uv_mappings = 0;
	const float h = s / 2;
	const Mesh::Vec3f n{ u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x };
	for(const float a : { -1.f, 1.f })
		for(const float b : { -1.f, 1.f })
		{
			const float x = a * h, y = b * h * a; // corners in order around the square
			mesh->vert_positions.push_back(Mesh::Vec3f{ x * u.x + y * v.x, x * u.y + y * v.y, x * u.z + y * v.z });
			mesh->vert_normals.push_back(n);
		}
	const uint32_t uv[3] = { 0, 0, 0 };
	const uint32_t t0[3] = { 0, 1, 2 }, t1[3] = { 0, 2, 3 };
	mesh->addTriangle(t0, uv, 0);
	mesh->addTriangle(t1, uv, 0);
	mesh->validate();
	return mesh;
}

Reference<Veltra::SceneNodeModel> addModel(Veltra::SceneNodeRoot& root, const char* name, const Veltra::MeshRef& mesh,
	const Veltra::SceneNodeMaterialRef& material, double x, double y, double z)
{
	Reference<Veltra::SceneNodeMesh> geometry = new Veltra::SceneNodeMesh();
	geometry->setName(Veltra::String(name) + "_mesh");
	geometry->mesh = mesh;
	root.addNode(geometry);
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->setName(Veltra::String(name));
	model->geometry = geometry;
	model->materials.push_back(material);
	Veltra::KeyFrame key;
	key.pos[0] = x;
	key.pos[1] = y;
	key.pos[2] = z;
	model->keyframes.push_back(key);
	root.addNode(model);
	return model;
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::cerr << "Usage: make_ies_preview_scene OUTPUT.vls\n";
		return 2;
	}
	try
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		Reference<Veltra::SceneNodeRenderSettings> settings = Veltra::SceneNodeRenderSettings::getDefaults();
		settings->width.set(160);
		settings->height.set(120);
		settings->halt_samples_per_pixel.set(8.0);
		settings->close_gui_on_halt.set(true);
		root->addNode(settings);
		Veltra::SceneNodeTonemappingRef tonemapping = new Veltra::SceneNodeTonemapping();
		tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard;
		tonemapping->pre_scale = 1.0;
		tonemapping->post_scale = 1.0;
		tonemapping->burn = 6.0;
		root->addNode(tonemapping);

		// The camera stands 2 m before the wall (the plane y = 0) and looks at it along +y.
		Veltra::SceneNodeCameraRef camera = new Veltra::SceneNodeCamera();
		camera->setName("IES preview camera");
		Veltra::KeyFrame key;
		key.pos[0] = 0.0;
		key.pos[1] = -2.0;
		key.pos[2] = 1.0;
		camera->keyframes.push_back(key);
		camera->forwards[0] = 0.0;
		camera->forwards[1] = 1.0;
		camera->forwards[2] = 0.0;
		camera->up[0] = 0.0;
		camera->up[1] = 0.0;
		camera->up[2] = 1.0;
		camera->focus_distance = 2.0;
		camera->aperture_radius = 1e-6;
		camera->autofocus = false;
		camera->sensor_width = 0.036;
		camera->lens_sensor_dist = 0.03;
		root->addNode(camera);

		Reference<Veltra::DiffuseMaterial> grey = new Veltra::DiffuseMaterial();
		grey->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(0.6));
		Veltra::SceneNodeMaterialRef wall_material = new Veltra::SceneNodeMaterial(grey);
		wall_material->setName("Wall");
		root->addNode(wall_material);

		Reference<Veltra::DiffuseMaterial> emitter = new Veltra::DiffuseMaterial();
		emitter->albedo = Veltra::WavelengthDependentParamRef();
		emitter->base_emission = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(1.0e7));
		Veltra::SceneNodeMaterialRef light_material = new Veltra::SceneNodeMaterial(emitter);
		light_material->setName("IES light");
		root->addNode(light_material);

		const Mesh::Vec3f x{ 1, 0, 0 }, y{ 0, 1, 0 }, z{ 0, 0, 1 };
		addModel(*root, "Wall", square(6.f, z, x), wall_material, 0.0, 0.0, 1.0); // faces -y, towards the camera
		addModel(*root, "Floor", square(6.f, x, y), wall_material, 0.0, -1.5, 0.0); // faces +z
		// The emitter hangs 0.25 m before the wall near its top, facing down.
		Reference<Veltra::SceneNodeModel> light = addModel(*root, "IES light", square(0.02f, y, x), light_material, 0.0, -0.25, 2.0);
		light->ies_profiles.push_back(new Veltra::IESProfile(Veltra::String("../presets/default.ies"), light_material));

		root->writeToXMLFile(Veltra::String(argv[1]), false, nullptr);
	}
	catch(const Veltra::VeltraException& e)
	{
		std::cerr << "make_ies_preview_scene: " << argv[1] << ": " << e.what() << "\n";
		return 1;
	}
	return 0;
}
