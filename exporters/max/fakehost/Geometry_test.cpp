// The stand-in's meshes: the normal check from smoothing groups, polygon triangulation, and the
// polygon mesh's conversion to triangles with its channels.

#include "exporters/max/fakehost/Geometry.h"

#include <gtest/gtest.h>

using namespace MaxSDK;

namespace
{

// The box of side 2 about the origin: six outward quads with the given smoothing words.
MNMesh box(const DWORD (&groups)[6])
{
	MNMesh mm;
	for(int i = 0; i < 8; ++i)
		mm.NewVert(Point3((i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f));
	const int quads[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
	for(int f = 0; f < 6; ++f)
		mm.NewFace(4, quads[f], groups[f], (MtlID)(f + 1));
	return mm;
}

bool near(const Point3& a, const Point3& b) { return (a - b).Length() < 1e-5f; }

} // namespace

struct NormalCase
{
	DWORD groups[6];
	int normals;
};

// One group shares a normal per vertex (the diagonal), six groups one per face and vertex, group
// 0 one per corner (the two smooth faces of the last case are opposite and share no vertex);
// every normal has unit length and points out; on both mesh kinds.
TEST(Geometry, CheckNormalsFollowsSmoothingGroups)
{
	const NormalCase cases[] = { { { 1, 1, 1, 1, 1, 1 }, 8 }, { { 1, 2, 4, 8, 16, 32 }, 24 }, { { 0, 0, 0, 0, 0, 0 }, 24 },
		{ { 1, 1, 0, 0, 0, 0 }, 24 } };
	for(const NormalCase& c : cases)
	{
		MNMesh mm = box(c.groups);
		mm.SpecifyNormals();
		MNNormalSpec* spec = mm.GetSpecifiedNormals();
		spec->CheckNormals();
		EXPECT_EQ(spec->GetNumNormals(), c.normals);
		ASSERT_EQ(spec->GetNumFaces(), 6);
		for(int f = 0; f < 6; ++f)
			for(int k = 0; k < 4; ++k)
			{
				const Point3 n = spec->Normal(spec->Face(f).GetNormalID(k));
				EXPECT_NEAR(n.Length(), 1.f, 1e-6f);
				EXPECT_GT(n % mm.P(mm.F(f)->vtx[k]), 0.f);
			}
		if(c.normals == 8)
		{
			EXPECT_TRUE(near(spec->Normal(spec->Face(0).GetNormalID(0)), Point3(-1.f, -1.f, -1.f).Normalize()));
		}

		Mesh tri;
		mm.OutToTri(tri);
		tri.SpecifyNormals();
		tri.GetSpecifiedNormals()->CheckNormals();
		// Group-0 quads become two triangles of three corners each.
		const int expected = c.groups[0] == 0 ? 36 : c.groups[2] == 0 ? 32 : c.normals;
		EXPECT_EQ(tri.GetSpecifiedNormals()->GetNumNormals(), expected);
	}
}

// An explicit normal survives the check; the others are filled in.
TEST(Geometry, CheckNormalsKeepsExplicitNormals)
{
	MNMesh mm = box({ 1, 1, 1, 1, 1, 1 });
	mm.SpecifyNormals();
	MNNormalSpec* spec = mm.GetSpecifiedNormals();
	spec->SetNumFaces(6);
	spec->SetNumNormals(1);
	spec->Normal(0) = Point3(0.f, 0.f, -1.f);
	spec->Face(0).SetDegree(4);
	spec->Face(0).SetNormalID(2, 0);
	spec->Face(0).SetSpecified(2);
	spec->CheckNormals();
	EXPECT_EQ(spec->GetNumNormals(), 9);
	EXPECT_TRUE(near(spec->Normal(spec->Face(0).GetNormalID(2)), Point3(0.f, 0.f, -1.f)));
	EXPECT_TRUE(spec->Face(0).GetSpecified(2));
	EXPECT_NE(spec->Face(0).GetNormalID(0), spec->Face(0).GetNormalID(2));
}

// A polygon of n corners is n - 2 fan triangles; the triangle mesh keeps smoothing words and
// material ids and takes the channels of full face count only, short map faces padded with 0.
TEST(Geometry, PolygonsBecomeTriangles)
{
	MNMesh mm;
	int pentagon[5];
	for(int i = 0; i < 5; ++i)
		pentagon[i] = mm.NewVert(Point3(std::cos(i * 1.2566f), std::sin(i * 1.2566f), 0.f));
	mm.NewFace(5, pentagon, 4, 7);
	Tab<int> tri;
	mm.F(0)->GetTriangles(tri);
	ASSERT_EQ(tri.Count(), 9);
	const int fan[9] = { 0, 1, 2, 0, 2, 3, 0, 3, 4 };
	for(int i = 0; i < 9; ++i)
		EXPECT_EQ(tri[i], fan[i]);

	mm.SetMapNum(1, true);
	mm.M(1)->v = { UVVert(0.f, 0.f, 0.f), UVVert(1.f, 0.f, 0.f), UVVert(1.f, 1.f, 0.f) };
	MNMapFace mf;
	mf.SetSize(3);
	mf.tv = { 0, 1, 2 };
	mm.M(1)->f.push_back(mf);
	mm.SetMapNum(2, true); // no faces: not carried
	Mesh out;
	mm.OutToTri(out);
	ASSERT_EQ(out.getNumFaces(), 3);
	EXPECT_EQ(out.getNumVerts(), 5);
	EXPECT_EQ(out.faces[2].v[2], 4u);
	EXPECT_EQ(out.faces[1].getSmGroup(), 4u);
	EXPECT_EQ(out.faces[1].getMatID(), 7);
	EXPECT_TRUE(out.mapSupport(1));
	EXPECT_FALSE(out.mapSupport(2));
	EXPECT_EQ(out.getNumMapVerts(1), 3);
	EXPECT_EQ(out.mapFaces(1)[1].t[1], 2u);
	EXPECT_EQ(out.mapFaces(1)[1].t[2], 0u); // past the map face's corners
	EXPECT_EQ(out.getNumMapVerts(2), 0);
	EXPECT_EQ(out.mapVerts(2), nullptr);
}
