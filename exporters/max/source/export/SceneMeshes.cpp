/*
 * Builds renderer meshes from procedural shapes or host geometry, and hangs a mesh under a named
 * model node in the scene graph. The quad and sphere builders write plain renderer data, while
 * host nodes and host meshes go through Scene_Object::convertMesh, which applies the unit scale
 * and checks the extent. The resulting mesh is not in the graph until makeMeshModel wraps it and
 * adds its nodes to the root.
 */
#include "exporters/max/source/export/Scene.h"

#include "exporters/max/fakehost/Objects.h"

#include "sdk/Rotation.h"

#include <cmath>

namespace VeltraMax
{

// A null model is created and added to the root; an existing one is reused, and its old mesh node
// leaves the root first so that it does not stay behind unreferenced. For a node "Box", index 0
// gives "Box_mesh" and "Box_model", index 3 "Box_mesh_0003" and "Box_model_0003".
Veltra::SceneNodeMeshRef& Scene::makeMeshModel(Veltra::SceneNodeMeshRef& mesh_out, Veltra::SceneNodeModelRef& model, const Veltra::MeshRef& mesh,
	MaxSDK::INode* node, int index)
{
	if(model.isNull())
	{
		model = new Veltra::SceneNodeModel();
		model->rotation = new Veltra::MatrixRotation();
		root->addNode(model);
	}
	else if(!model->geometry.isNull())
		root->removeNode(model->geometry.getPointer());
	mesh_out = new Veltra::SceneNodeMesh();
	mesh_out->mesh = mesh;
	root->addNode(mesh_out);
	model->geometry = mesh_out;
	if(node)
	{
		MaxSDK::MSTR mesh_name, model_name;
		if(index <= 0)
		{
			mesh_name.printf("%s_mesh", node->GetName());
			model_name.printf("%s_model", node->GetName());
		}
		else
		{
			mesh_name.printf("%s_mesh_%04d", node->GetName(), index);
			model_name.printf("%s_model_%04d", node->GetName(), index);
		}
		mesh_out->setName(mesh_name.ToUTF8());
		model->setName(model_name.ToUTF8());
	}
	return mesh_out;
}

// The quad is centred on the origin in the z = 0 plane and faces +z: width 2 and height 4 give
// corners at x = +-1, y = +-2.
Veltra::MeshRef Scene::makeQuadMesh(float width, float height)
{
	Veltra::MeshRef mesh = new Veltra::Mesh();
	mesh->num_uv_mappings = 1;
	Veltra::Quad q;
	for(uint32_t i = 0; i < 4; ++i)
		q.vertex_indices[i] = q.uv_indices[i] = i;
	q.material_index = 0;
	mesh->quads.push_back(q);
	const float x = width / 2, y = height / 2;
	const Veltra::Mesh::Vec3f corners[4] = { { -x, -y, 0.f }, { x, -y, 0.f }, { x, y, 0.f }, { -x, y, 0.f } };
	const Veltra::Mesh::Vec2f uvs[4] = { { 0.f, 0.f }, { 1.f, 0.f }, { 1.f, 1.f }, { 0.f, 1.f } };
	for(int i = 0; i < 4; ++i)
	{
		mesh->vert_positions.push_back(corners[i]);
		mesh->vert_normals.push_back(Veltra::Mesh::Vec3f{ 0.f, 0.f, 1.f });
		mesh->uv_pairs.push_back(uvs[i]);
	}
	mesh->validate();
	return mesh;
}

namespace
{

typedef Veltra::Mesh::Vec3f Vec3f;

// Pushes the midpoint of a and b out to the sphere. The two must not lie opposite each other, as
// their midpoint would have no direction.
Vec3f onSphere(const Vec3f& a, const Vec3f& b, float radius)
{
	const Vec3f m{ (a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2 };
	const float length = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
	return Vec3f{ m.x * radius / length, m.y * radius / length, m.z * radius / length };
}

void subdivide(Veltra::Mesh& mesh, const Vec3f& a, const Vec3f& b, const Vec3f& c, int depth, float radius)
{
	if(depth <= 0)
	{
		// Triangles share no vertices: each leaf appends three of its own, so two subdivisions
		// give 20 * 4 * 4 = 320 triangles and 960 vertices.
		const uint32_t base = (uint32_t)mesh.vert_positions.size();
		mesh.vert_positions.push_back(a);
		mesh.vert_positions.push_back(b);
		mesh.vert_positions.push_back(c);
		Veltra::Triangle t;
		t.vertex_indices[0] = base;
		// The face table runs clockwise seen from outside; swapping the last two corners turns the
		// triangle outward.
		t.vertex_indices[1] = base + 2;
		t.vertex_indices[2] = base + 1;
		t.uv_indices[0] = t.uv_indices[1] = t.uv_indices[2] = 0;
		t.material_index = 0;
		mesh.triangles.push_back(t);
		return;
	}
	const Vec3f ab = onSphere(a, b, radius), bc = onSphere(b, c, radius), ca = onSphere(c, a, radius);
	subdivide(mesh, a, ab, ca, depth - 1, radius);
	subdivide(mesh, b, bc, ab, depth - 1, radius);
	subdivide(mesh, c, ca, bc, depth - 1, radius);
	subdivide(mesh, ab, bc, ca, depth - 1, radius);
}

} // namespace

Veltra::MeshRef Scene::makeSphereMesh(float radius, int subdivisions)
{
	const float X = 0.5257311f * radius, Z = 0.8506508f * radius;
	const Vec3f v[12] = { { -X, 0, Z }, { X, 0, Z }, { -X, 0, -Z }, { X, 0, -Z }, { 0, Z, X }, { 0, Z, -X }, { 0, -Z, X }, { 0, -Z, -X },
		{ Z, X, 0 }, { -Z, X, 0 }, { Z, -X, 0 }, { -Z, -X, 0 } };
	static const int faces[20][3] = { { 0, 4, 1 }, { 0, 9, 4 }, { 9, 5, 4 }, { 4, 5, 8 }, { 4, 8, 1 }, { 8, 10, 1 }, { 8, 3, 10 }, { 5, 3, 8 },
		{ 5, 2, 3 }, { 2, 7, 3 }, { 7, 10, 3 }, { 7, 6, 10 }, { 7, 11, 6 }, { 11, 0, 6 }, { 0, 1, 6 }, { 6, 1, 10 }, { 9, 0, 11 }, { 9, 11, 2 },
		{ 9, 2, 5 }, { 7, 2, 11 } };
	Veltra::MeshRef mesh = new Veltra::Mesh();
	mesh->num_uv_mappings = 0;
	for(const auto& f : faces)
		subdivide(*mesh, v[f[0]], v[f[1]], v[f[2]], subdivisions, radius);
	mesh->validate();
	return mesh;
}

Veltra::MeshRef Scene::makeNodeMesh(MaxSDK::INode* node)
{
	if(!node)
		return Veltra::MeshRef();
	const MaxSDK::TimeValue t = getTime();
	MaxSDK::Object* object = node->EvalWorldState(t, MaxSDK::TRUE).obj;
	if(!object)
		return Veltra::MeshRef();
	MaxSDK::Object* converted = object->ConvertToType(t, MaxSDK::triObjectClassID);
	MaxSDK::TriObject* tri = dynamic_cast<MaxSDK::TriObject*>(converted);
	Veltra::MeshRef mesh;
	try
	{
		if(tri)
			mesh = Scene_Object::convertMesh(*this, tri->GetMesh());
	}
	catch(...)
	{
		if(converted && converted != object)
			converted->DeleteThis();
		throw;
	}
	// ConvertToType may answer with the object itself, which belongs to the node's pipeline; only
	// a separate temporary is deleted here.
	if(converted && converted != object)
		converted->DeleteThis();
	return mesh;
}

Veltra::MeshRef Scene::makeHostMesh(MaxSDK::Mesh& mesh) { return Scene_Object::convertMesh(*this, mesh); }

} // namespace VeltraMax
