#pragma once

// Geometry of the stand-in host: the triangle mesh Mesh with smoothing groups, material ids,
// edge visibility, map channels and specified normals, and the polygon mesh MNMesh with
// n-gons, map channels of their own face counts and specified normals. A normal check fills
// every normal that is not explicit from the smoothing groups, as the host does.

#include "exporters/max/fakehost/MaxTypes.h"

#include <memory>
#include <vector>

namespace MaxSDK
{

typedef USHORT MtlID;
typedef Point3 UVVert;

// Map channels 0 (vertex colour) to 99.
constexpr int MAX_MESHMAPS = 100;

// A triangle of a Mesh: vertex indices, smoothing-group bits, and in its flags the edge
// visibility (bits 0 to 2) and the material id (upper 16 bits).
class Face
{
public:
	DWORD v[3] = { 0, 0, 0 };
	DWORD smGroup = 0;
	DWORD flags = 7; // all edges visible, material 0

	void setVerts(int a, int b, int c) { v[0] = a; v[1] = b; v[2] = c; }
	DWORD getVert(int i) const { return v[i]; }
	void setSmGroup(DWORD g) { smGroup = g; }
	DWORD getSmGroup() const { return smGroup; }
	MtlID getMatID() const { return (MtlID)(flags >> 16); }
	void setMatID(MtlID id) { flags = (flags & 0xFFFF) | ((DWORD)id << 16); }
	void setEdgeVisFlags(int va, int vb, int vc) { flags = (flags & ~7u) | (va ? 1 : 0) | (vb ? 2 : 0) | (vc ? 4 : 0); }
	int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
};

// A triangle of a map channel: indices into the channel's vertices.
class TVFace
{
public:
	DWORD t[3] = { 0, 0, 0 };
	void setTVerts(int a, int b, int c) { t[0] = a; t[1] = b; t[2] = c; }
	DWORD getTVert(int i) const { return t[i]; }
};

// One map channel of a Mesh: its vertices and one face per mesh face.
class MeshMap
{
public:
	std::vector<UVVert> tv;
	std::vector<TVFace> tf;
	bool supported = false;

	int getNumVerts() const { return (int)tv.size(); }
	int getNumFaces() const { return (int)tf.size(); }
};

// The normal ids of one face's corners, and whether each corner's normal is explicit (kept by
// the normal check).
class MeshNormalFace
{
public:
	int nid[3] = { -1, -1, -1 };
	bool specified[3] = { false, false, false };

	int GetNormalID(int corner) const { return nid[corner]; }
	void SetNormalID(int corner, int id) { nid[corner] = id; }
	bool GetSpecified(int corner) const { return specified[corner]; }
	void SetSpecified(int corner, bool on = true) { specified[corner] = on; }
};

class Mesh;
class MNMesh;

// What both normal records share: the normals, one normal face per mesh face, the mesh.
template <class NormalFace, class Parent> class NormalSpecBase
{
public:
	void SetParent(Parent* mesh) { parent = mesh; }
	void SetDisplayLength(float length) { displayLength = length; }
	float GetDisplayLength() const { return displayLength; }
	int GetNumNormals() const { return (int)normals.size(); }
	void SetNumNormals(int n) { normals.resize(n < 0 ? 0 : n); }
	Point3& Normal(int i) { return normals[i]; }
	int GetNumFaces() const { return (int)faces.size(); }
	void SetNumFaces(int n) { faces.resize(n < 0 ? 0 : n); }
	NormalFace& Face(int i) { return faces[i]; }
	void ClearAndFree() { normals.clear(); faces.clear(); }

protected:
	Parent* parent = nullptr;
	float displayLength = 1.f;
	std::vector<Point3> normals;
	std::vector<NormalFace> faces;
};

class MeshNormalSpec : public NormalSpecBase<MeshNormalFace, Mesh>
{
public:
	// Gives every face of the parent a normal per corner: explicit normals stay, the others are
	// made from the smoothing groups (unit length; each corner of a face of group 0 has a
	// normal of its own, the face's).
	void CheckNormals();
};

class Mesh
{
public:
	Mesh();
	Mesh(const Mesh& other);
	Mesh& operator=(const Mesh& other);
	~Mesh();

	int getNumVerts() const { return numVerts; }
	void setNumVerts(int n);
	int getNumFaces() const { return numFaces; }
	void setNumFaces(int n);
	Point3& getVert(int i) { return verts[i]; }
	void setVert(int i, const Point3& p) { verts[i] = p; }

	// Map channels: whether channel mp is on, switching it on with one face per mesh face.
	BOOL mapSupport(int mp) const { return mp >= 0 && mp < MAX_MESHMAPS && maps[mp].supported; }
	void setMapSupport(int mp, BOOL support = TRUE);
	MeshMap& Map(int mp) { return maps[mp]; }
	int getNumMapVerts(int mp) const { return mapSupport(mp) ? maps[mp].getNumVerts() : 0; }
	void setNumMapVerts(int mp, int n) { maps[mp].tv.resize(n < 0 ? 0 : n); }
	UVVert* mapVerts(int mp) { return mapSupport(mp) && !maps[mp].tv.empty() ? maps[mp].tv.data() : nullptr; }
	TVFace* mapFaces(int mp) { return mapSupport(mp) && !maps[mp].tf.empty() ? maps[mp].tf.data() : nullptr; }

	// The specified-normals record, or null; SpecifyNormals makes an empty one.
	MeshNormalSpec* GetSpecifiedNormals() { return specifiedNormals.get(); }
	void SpecifyNormals();
	void ClearSpecifiedNormals() { specifiedNormals.reset(); }

	int numVerts = 0;
	int numFaces = 0;
	std::vector<Point3> verts;
	std::vector<Face> faces;

private:
	MeshMap maps[MAX_MESHMAPS];
	std::unique_ptr<MeshNormalSpec> specifiedNormals;
};

// A polygon of an MNMesh.
class MNFace
{
public:
	int deg = 0;
	std::vector<int> vtx;
	DWORD smGroup = 0;
	MtlID material = 0;

	void SetDeg(int d) { deg = d; vtx.resize(d < 0 ? 0 : d); }
	// Corner indices (0 to deg - 1), three per triangle, covering the polygon as a fan.
	void GetTriangles(Tab<int>& tri) const;
};

class MNMapFace
{
public:
	int deg = 0;
	std::vector<int> tv;
	void SetSize(int d) { deg = d; tv.resize(d < 0 ? 0 : d); }
};

// One map channel of an MNMesh, with its own vertex and face counts.
class MNMap
{
public:
	std::vector<UVVert> v;
	std::vector<MNMapFace> f;
	int VNum() const { return (int)v.size(); }
	int FNum() const { return (int)f.size(); }
	UVVert& V(int i) { return v[i]; }
	MNMapFace* F(int i) { return &f[i]; }
};

class MNNormalFace
{
public:
	int deg = 0;
	std::vector<int> nid;
	std::vector<bool> specified;

	int GetDegree() const { return deg; }
	void SetDegree(int d) { deg = d; nid.assign(d < 0 ? 0 : d, -1); specified.assign(d < 0 ? 0 : d, false); }
	int GetNormalID(int corner) const { return nid[corner]; }
	void SetNormalID(int corner, int id) { nid[corner] = id; }
	bool GetSpecified(int corner) const { return specified[corner]; }
	void SetSpecified(int corner, bool on = true) { specified[corner] = on; }
};

class MNNormalSpec : public NormalSpecBase<MNNormalFace, MNMesh>
{
public:
	// As MeshNormalSpec::CheckNormals, over the parent's polygons.
	void CheckNormals();
};

class MNVert
{
public:
	Point3 p;
};

class MNMesh
{
public:
	MNMesh();
	MNMesh(const MNMesh& other);
	MNMesh& operator=(const MNMesh& other);
	~MNMesh();

	int VNum() const { return (int)v.size(); }
	int FNum() const { return (int)f.size(); }
	MNVert* V(int i) { return &v[i]; }
	MNFace* F(int i) { return &f[i]; }
	Point3& P(int i) { return v[i].p; }
	// Appends a vertex or a polygon; the index of the new element.
	int NewVert(const Point3& p);
	int NewFace(int degree, const int* vertices, DWORD smoothing = 0, MtlID material = 0);

	// Map channel mp, or null when the mesh has none.
	MNMap* M(int mp) { return mp >= 0 && mp < MAX_MESHMAPS ? maps[mp].get() : nullptr; }
	// Switches channel mp on (empty) or off.
	void SetMapNum(int mp, bool on);

	MNNormalSpec* GetSpecifiedNormals() { return specifiedNormals.get(); }
	void SpecifyNormals();
	void ClearSpecifiedNormals() { specifiedNormals.reset(); }

	// The triangle mesh of the same surface: polygons become fans, with their smoothing groups,
	// material ids and the map channels whose face count is the mesh's.
	void OutToTri(Mesh& out);

	std::vector<MNVert> v;
	std::vector<MNFace> f;

private:
	std::unique_ptr<MNMap> maps[MAX_MESHMAPS];
	std::unique_ptr<MNNormalSpec> specifiedNormals;
};

} // namespace MaxSDK
