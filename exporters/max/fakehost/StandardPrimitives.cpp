/*
 * Builds triangle meshes for a cylinder and a sphere from their parameters and hands them out as
 * new triangle objects. ConvertToType calls the BuildMesh of the actual class, which places the
 * vertices, sizes the face array and then fills it through addFace with a running index. Planar
 * texture coordinates come last because they are derived from the finished vertices and faces.
 */
#include "exporters/max/fakehost/StandardPrimitives.h"

#include <algorithm>
#include <cmath>

namespace MaxSDK
{

namespace
{

constexpr float TWO_PI = 6.28318530718f;

// f is the next free face and moves on by one; the caller must have sized the face array
// beforehand.
void addFace(Mesh& mesh, int& f, int a, int b, int c, DWORD group)
{
	mesh.faces[f].setVerts(a, b, c);
	mesh.faces[f].setSmGroup(group);
	mesh.faces[f].setEdgeVisFlags(1, 1, 1);
	++f;
}

// Planar texture coordinates from the positions, one per vertex, faces as the mesh's.
void addPlanarUVs(Mesh& mesh, float extent)
{
	mesh.setMapSupport(1, TRUE);
	mesh.setNumMapVerts(1, mesh.getNumVerts());
	// Maps -extent..extent to 0..1: with extent 10, x = -10 gives 0 and x = 10 gives 1. Without a
	// positive extent every vertex lands on 0.5.
	const float s = extent > 0.f ? 0.5f / extent : 0.f;
	for(int i = 0; i < mesh.getNumVerts(); ++i)
		mesh.Map(1).tv[i] = Point3(0.5f + mesh.verts[i].x * s, 0.5f + mesh.verts[i].y * s, 0.f);
	mesh.Map(1).tf.resize(mesh.getNumFaces());
	for(int i = 0; i < mesh.getNumFaces(); ++i)
		mesh.Map(1).tf[i].setTVerts(mesh.faces[i].v[0], mesh.faces[i].v[1], mesh.faces[i].v[2]);
}

} // namespace

Object* SimpleObject::ConvertToType(TimeValue t, Class_ID obtype)
{
	if(obtype != triObjectClassID)
		return nullptr;
	TriObject* tri = CreateNewTriObject();
	BuildMesh(t, tri->GetMesh());
	return tri;
}

void GenCylinder::BuildMesh(TimeValue, Mesh& mesh)
{
	const int n = std::max(3, sides);
	const int rings = std::max(1, heightSegments);
	// Vertices: the two cap centres, then rings + 1 circles of n from the bottom up.
	mesh.setNumVerts(2 + (rings + 1) * n);
	mesh.setVert(0, Point3(0.f, 0.f, 0.f));
	mesh.setVert(1, Point3(0.f, 0.f, height));
	for(int r = 0; r <= rings; ++r)
		for(int i = 0; i < n; ++i)
		{
			const float a = TWO_PI * i / n;
			mesh.setVert(2 + r * n + i, Point3(radius * std::cos(a), radius * std::sin(a), height * r / rings));
		}
	// One triangle per side for each cap and two per side quad: 18 sides and 1 height segment give
	// 36 + 36 = 72.
	mesh.setNumFaces(2 * n + 2 * n * rings);
	int f = 0;
	const DWORD side_group = smooth ? 1u : 0u;
	for(int i = 0; i < n; ++i)
	{
		const int j = (i + 1) % n;
		// The bottom fan takes j before i and the top fan i before j, so both caps face outwards.
		// Their smoothing groups differ from the side's, which keeps the rims sharp.
		addFace(mesh, f, 0, 2 + j, 2 + i, smooth ? 2u : 0u);
		addFace(mesh, f, 1, 2 + rings * n + i, 2 + rings * n + j, smooth ? 4u : 0u);
		for(int r = 0; r < rings; ++r)
		{
			const int a = 2 + r * n + i, b = 2 + r * n + j, c = a + n, d = b + n;
			addFace(mesh, f, a, b, d, side_group);
			addFace(mesh, f, a, d, c, side_group);
		}
	}
	if(genUVs)
		addPlanarUVs(mesh, radius);
}

void GenSphere::BuildMesh(TimeValue, Mesh& mesh)
{
	const int around = std::max(4, segments);
	const int rings = std::max(2, segments / 2);
	// The two poles, then rings - 1 circles of around vertices from the top down.
	mesh.setNumVerts(2 + (rings - 1) * around);
	mesh.setVert(0, Point3(0.f, 0.f, radius));
	mesh.setVert(1, Point3(0.f, 0.f, -radius));
	for(int r = 1; r < rings; ++r)
	{
		const float polar = 0.5f * TWO_PI * r / rings;
		for(int i = 0; i < around; ++i)
		{
			const float a = TWO_PI * i / around;
			mesh.setVert(2 + (r - 1) * around + i,
				Point3(radius * std::sin(polar) * std::cos(a), radius * std::sin(polar) * std::sin(a), radius * std::cos(polar)));
		}
	}
	mesh.setNumFaces(2 * around + 2 * around * (rings - 2));
	int f = 0;
	const DWORD group = smooth ? 1u : 0u;
	// First vertex of the lowest circle: 16 segments give 8 rings, so 2 + 6 * 16 = 98.
	const int last = 2 + (rings - 2) * around;
	for(int i = 0; i < around; ++i)
	{
		const int j = (i + 1) % around;
		addFace(mesh, f, 0, 2 + i, 2 + j, group);
		addFace(mesh, f, 1, last + j, last + i, group);
		for(int r = 0; r < rings - 2; ++r)
		{
			const int a = 2 + r * around + i, b = 2 + r * around + j, c = a + around, d = b + around;
			addFace(mesh, f, a, c, d, group);
			addFace(mesh, f, a, d, b, group);
		}
	}
	if(genUVs)
		addPlanarUVs(mesh, radius);
}

} // namespace MaxSDK
