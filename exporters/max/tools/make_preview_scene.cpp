// make_preview_scene: writes the material editor's preview scene of the 3ds Max plug-in with the
// SDK's scene writer: a sphere on a plane, a camera looking at it, sun and sky. The sphere's
// material node has the unique id 666: a material preview puts the previewed material there.
//
// Usage: make_preview_scene OUTPUT.vls

#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "sdk/VeltraException.h"

#include <cmath>
#include <iostream>

namespace
{

using Veltra::Mesh;

// A sphere of latitude rings, radius r about (0, 0, r): it rests on the plane z = 0.
Veltra::MeshRef sphere(float r, uint32_t rings, uint32_t segments)
{
	// Every ring, both poles included, gets exactly segments vertices, so vertex (i, j) sits at
	// index i * segments + j, which the triangle loop below relies on. With 24 rings and 48
	// segments that makes 25 * 48 = 1200 vertices.
	Veltra::MeshRef mesh = new Mesh();
	mesh->num_uv_mappings = 0;
	const double pi = 3.14159265358979323846;
	for(uint32_t i = 0; i <= rings; ++i)
	{
		const double theta = pi * i / rings;
		for(uint32_t j = 0; j < segments; ++j)
		{
			const double phi = 2 * pi * j / segments;
			// The unit direction serves as the normal and, scaled by r and lifted by r, as the
			// position. theta runs from 0 at the top to pi at the bottom, so ring 0 lies at z = 2r
			// and the last one at z = 0.
			const Mesh::Vec3f n{ (float)(std::sin(theta) * std::cos(phi)), (float)(std::sin(theta) * std::sin(phi)), (float)std::cos(theta) };
			mesh->vert_positions.push_back(Mesh::Vec3f{ n.x * r, n.y * r, n.z * r + r });
			mesh->vert_normals.push_back(n);
		}
	}
	const uint32_t uv[3] = { 0, 0, 0 };
	for(uint32_t i = 0; i < rings; ++i)
		for(uint32_t j = 0; j < segments; ++j)
		{
			// a and b are neighbours on ring i, c and d the vertices below them on ring i + 1. The
			// modulo closes the ring: with 48 segments, j = 47 pairs with vertex 0 of the same
			// ring, so no seam column is stored twice.
			const uint32_t a = i * segments + j, b = i * segments + (j + 1) % segments;
			const uint32_t c = a + segments, d = b + segments;
			// At the top pole a and b coincide, and at the bottom pole c and d do, so the triangle
			// that would have no area is left out there. The others are wound counter-clockwise
			// seen from outside, matching the outward normals.
			if(i > 0)
			{
				const uint32_t t[3] = { a, c, b };
				mesh->addTriangle(t, uv, 0);
			}
			if(i + 1 < rings)
			{
				const uint32_t t[3] = { b, c, d };
				mesh->addTriangle(t, uv, 0);
			}
		}
	mesh->validate();
	return mesh;
}

// The square of side s on z = 0, facing +z.
Veltra::MeshRef plane(float s)
{
	Veltra::MeshRef mesh = new Mesh();
	mesh->num_uv_mappings = 0;
	const float h = s / 2;
	for(const Mesh::Vec3f& p : { Mesh::Vec3f{ -h, -h, 0.f }, Mesh::Vec3f{ h, -h, 0.f }, Mesh::Vec3f{ h, h, 0.f }, Mesh::Vec3f{ -h, h, 0.f } })
	{
		mesh->vert_positions.push_back(p);
		mesh->vert_normals.push_back(Mesh::Vec3f{ 0.f, 0.f, 1.f });
	}
	const uint32_t uv[3] = { 0, 0, 0 };
	// Both triangles run counter-clockwise seen from above, in line with the +z normals, and share
	// the diagonal from corner 0 to corner 2.
	const uint32_t t0[3] = { 0, 1, 2 }, t1[3] = { 0, 2, 3 };
	mesh->addTriangle(t0, uv, 0);
	mesh->addTriangle(t1, uv, 0);
	mesh->validate();
	return mesh;
}

// A material node that reflects the same fraction, albedo, at all wavelengths. It comes back
// unnamed and outside any scene: the caller names it and adds it to the root.
Veltra::SceneNodeMaterialRef diffuse(double albedo)
{
	Reference<Veltra::DiffuseMaterial> m = new Veltra::DiffuseMaterial();
	m->albedo = new Veltra::ConstantWavelengthDependentParam(new Veltra::UniformSpectrum(albedo));
	return new Veltra::SceneNodeMaterial(m);
}

// Adds the mesh node and then a model node that refers to it, named "Sphere_mesh" and "Sphere" for
// example. The material node is only referenced here, so the caller has to add it to the root
// itself.
void addModel(Veltra::SceneNodeRoot& root, const char* name, const Veltra::MeshRef& mesh, const Veltra::SceneNodeMaterialRef& material)
{
	Reference<Veltra::SceneNodeMesh> geometry = new Veltra::SceneNodeMesh();
	geometry->setName(Veltra::String(name) + "_mesh");
	geometry->mesh = mesh;
	root.addNode(geometry);
	Reference<Veltra::SceneNodeModel> model = new Veltra::SceneNodeModel();
	model->setName(Veltra::String(name));
	model->geometry = geometry;
	// The meshes here give material index 0 to each triangle, which selects this single entry.
	model->materials.push_back(material);
	// The geometry is already built where it belongs, so the keyframe is pushed without setting a
	// position.
	model->keyframes.push_back(Veltra::KeyFrame());
	root.addNode(model);
}

} // namespace

int main(int argc, char** argv)
{
	if(argc != 2)
	{
		std::cerr << "Usage: make_preview_scene OUTPUT.vls\n";
		return 2;
	}
	try
	{
		Reference<Veltra::SceneNodeRoot> root = new Veltra::SceneNodeRoot();
		root->addNode(Veltra::SceneNodeRenderSettings::getDefaults());
		// Reinhard: a sunlit sample of any material stays within the picture's range.
		Veltra::SceneNodeTonemappingRef tonemapping = new Veltra::SceneNodeTonemapping();
		tonemapping->tonemap_type = Veltra::SceneNodeTonemapping::TonemapType_Reinhard;
		tonemapping->pre_scale = 1.0;
		tonemapping->post_scale = 1.0;
		tonemapping->burn = 6.0;
		root->addNode(tonemapping);

		// Looking down at the sphere from the front, 20 degrees above the plane.
		Veltra::SceneNodeCameraRef camera = new Veltra::SceneNodeCamera();
		camera->setName("Preview camera");
		// The camera sits 4 from the point (0, 0, 0.5), the centre of the sphere. That gives a
		// position of about (0, -3.76, 1.87).
		const double elevation = 20.0 * 3.14159265358979323846 / 180.0, distance = 4.0, target_z = 0.5;
		Veltra::KeyFrame key;
		key.pos[0] = 0.0;
		key.pos[1] = -distance * std::cos(elevation);
		key.pos[2] = target_z + distance * std::sin(elevation);
		camera->keyframes.push_back(key);
		// The unit vector from the camera to the target, about (0, 0.94, -0.34). The up vector
		// below is perpendicular to it: 0.94 * 0.34 - 0.34 * 0.94 = 0. A change of elevation keeps
		// both right, since position and axes derive from the same angle.
		camera->forwards[0] = 0.0;
		camera->forwards[1] = std::cos(elevation);
		camera->forwards[2] = -std::sin(elevation);
		camera->up[0] = 0.0;
		camera->up[1] = std::sin(elevation);
		camera->up[2] = std::cos(elevation);
		camera->focus_distance = distance;
		camera->aperture_radius = 1e-6;
		camera->autofocus = false;
		// At distance 4 the picture spans 0.036 / 0.07 * 4, about 2.06 across, so the sphere of
		// diameter 1 fills roughly half the width.
		camera->sensor_width = 0.036;
		camera->lens_sensor_dist = 0.07;
		root->addNode(camera);

		Reference<Veltra::SunSkyMaterial> sky = new Veltra::SunSkyMaterial();
		sky->model = "original";
		sky->turbidity = 2.5;
		// Scales (-1, -1, 1) to unit length. The vector points upwards, to the camera's side (-y)
		// and to its left (-x).
		const double n = 1.0 / std::sqrt(3.0);
		sky->sundir[0] = -n;
		sky->sundir[1] = -n;
		sky->sundir[2] = n;
		sky->extra_atmospheric = false;
		Veltra::SceneNodeBackgroundSettingsRef background = new Veltra::SceneNodeBackgroundSettings();
		background->background_material = sky;
		root->addNode(background);

		// The sphere has a material node of its own, apart from the ground's, so that replacing it
		// leaves the plane as it is.
		Veltra::SceneNodeMaterialRef sphere_material = diffuse(0.7);
		sphere_material->setName("Preview material");
		sphere_material->setUID(Veltra::SceneNodeUID(666));
		root->addNode(sphere_material);
		Veltra::SceneNodeMaterialRef ground = diffuse(0.5);
		ground->setName("Ground");
		root->addNode(ground);

		// Radius 0.5 puts the centre at z = 0.5, the height the camera aims at: change the radius
		// and target_z together.
		addModel(*root, "Sphere", sphere(0.5f, 24, 48), sphere_material);
		addModel(*root, "Plane", plane(20.f), ground);

		root->writeToXMLFile(Veltra::String(argv[1]), false, nullptr);
	}
	catch(const Veltra::VeltraException& e)
	{
		std::cerr << "make_preview_scene: " << argv[1] << ": " << e.what() << "\n";
		return 1;
	}
	return 0;
}
