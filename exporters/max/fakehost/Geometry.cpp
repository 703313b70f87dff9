/*
 * Builds and copies triangle and polygon meshes, computes their missing normals and turns polygons
 * into triangles. Both normal records translate their faces into plain lists of corners, ids,
 * flags and smoothing groups, let checkNormals do the work, and take the new ids back. A normal
 * record points to the mesh that owns it, so SpecifyNormals and the mesh assignments set that
 * parent; without one, the check does nothing. OutToTri relies on the corner fans of GetTriangles
 * for the faces and again for the map channels.
 */
#include "exporters/max/fakehost/Geometry.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace MaxSDK
{

namespace
{

// Twice the area-weighted normal of a polygon (Newell's method): zero for a degenerate one.
Point3 polygonNormal(const std::vector<Point3>& positions, const std::vector<int>& corners)
{
	// For the unit square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third edge adds to the sum,
	// (1 - 0) * (1 + 1), giving (0,0,2): length twice the area, direction by the winding.
	Point3 n;
	const size_t d = corners.size();
	for(size_t i = 0; i < d; ++i)
	{
		const Point3& a = positions[corners[i]];
		const Point3& b = positions[corners[(i + 1) % d]];
		n.x += (a.y - b.y) * (a.z + b.z);
		n.y += (a.z - b.z) * (a.x + b.x);
		n.z += (a.x - b.x) * (a.y + b.y);
	}
	return n;
}

int findRoot(std::vector<int>& parent, int i)
{
	// Each step also links i to its grandparent, which shortens the chain for later searches
	// without changing the root.
	while(parent[i] != i)
		i = parent[i] = parent[parent[i]];
	return i;
}

// The host's normal check over any polygons. ids[f][c] and specified[f][c] are the normal ids
// and explicit flags of the corners; normals holds the explicit normals. Corners that are not
// explicit get a normal shared by the faces around their vertex that are joined by common
// smoothing bits (through a chain of neighbours); a corner of a face of group 0 has a normal of
// its own, the face's.
void checkNormals(const std::vector<Point3>& positions, const std::vector<std::vector<int>>& polygons, const std::vector<DWORD>& groups,
	std::vector<std::vector<int>>& ids, const std::vector<std::vector<bool>>& specified, std::vector<Point3>& normals)
{
	const int num_faces = (int)polygons.size();
	std::vector<Point3> face_normals(num_faces);
	for(int f = 0; f < num_faces; ++f)
		face_normals[f] = polygonNormal(positions, polygons[f]);

	// Faces around each vertex.
	std::map<int, std::vector<int>> around;
	for(int f = 0; f < num_faces; ++f)
		for(int vtx : polygons[f])
		{
			std::vector<int>& list = around[vtx];
			// A polygon may name a vertex twice. Faces arrive in order, so comparing with the last
			// entry is enough to list each once.
			if(list.empty() || list.back() != f)
				list.push_back(f);
		}

	std::vector<Point3> out;
	std::vector<std::vector<int>> new_ids(num_faces);
	// Explicit normals first, in face order.
	for(int f = 0; f < num_faces; ++f)
	{
		// -1 marks a corner that the second pass still has to fill.
		new_ids[f].assign(polygons[f].size(), -1);
		// A corner flagged explicit whose id lies outside the normals is treated as not explicit
		// and gets a computed normal.
		for(size_t c = 0; c < polygons[f].size(); ++c)
			if(c < specified[f].size() && specified[f][c] && ids[f][c] >= 0 && ids[f][c] < (int)normals.size())
			{
				new_ids[f][c] = (int)out.size();
				out.push_back(normals[ids[f][c]]);
			}
	}

	std::map<std::pair<int, int>, int> smooth_ids; // (vertex, cluster root face) -> normal id
	for(int f = 0; f < num_faces; ++f)
		for(size_t c = 0; c < polygons[f].size(); ++c)
		{
			if(new_ids[f][c] >= 0)
				continue;
			if(groups[f] == 0)
			{
				new_ids[f][c] = (int)out.size();
				out.push_back(face_normals[f].Normalize());
				continue;
			}
			const int vtx = polygons[f][c];
			const std::vector<int>& faces = around[vtx];
			// Joins the faces of this vertex that share smoothing bits, directly or through others.
			std::vector<int> parent(faces.size());
			std::iota(parent.begin(), parent.end(), 0);
			// With groups 1, 3 and 2 around a vertex, the first and last share no bit, but both
			// share one with the middle face, so all three end in one cluster.
			for(size_t i = 0; i < faces.size(); ++i)
				for(size_t j = i + 1; j < faces.size(); ++j)
					if(groups[faces[i]] & groups[faces[j]])
						parent[findRoot(parent, (int)i)] = findRoot(parent, (int)j);
			const int self = (int)(std::find(faces.begin(), faces.end(), f) - faces.begin());
			const int root = findRoot(parent, self);
			// The clusters are rebuilt for every corner, but the joins run in the same order each
			// time, so corners of one cluster find the same root and thus the same stored normal.
			const auto key = std::make_pair(vtx, faces[root]);
			auto it = smooth_ids.find(key);
			if(it == smooth_ids.end())
			{
				// Unit normals are summed, so a large face weighs no more than a small one.
				Point3 sum;
				for(size_t i = 0; i < faces.size(); ++i)
					if(findRoot(parent, (int)i) == root)
						sum += face_normals[faces[i]].Normalize();
				it = smooth_ids.emplace(key, (int)out.size()).first;
				out.push_back(sum.Normalize());
			}
			new_ids[f][c] = it->second;
		}
	// The ids now index the rebuilt list, so the two must be replaced together; old normals that
	// no explicit corner used are gone.
	normals.swap(out);
	ids.swap(new_ids);
}

} // namespace

void MeshNormalSpec::CheckNormals()
{
	if(!parent)
		return;
	const int n = parent->getNumFaces();
	// Faces added here start with id -1 and no explicit corner, so a newly made record can be
	// checked directly.
	faces.resize(n);
	std::vector<std::vector<int>> polygons(n), ids(n);
	std::vector<std::vector<bool>> spec(n);
	std::vector<DWORD> groups(n);
	for(int f = 0; f < n; ++f)
	{
		const MaxSDK::Face& face = parent->faces[f];
		polygons[f] = { (int)face.v[0], (int)face.v[1], (int)face.v[2] };
		ids[f] = { faces[f].nid[0], faces[f].nid[1], faces[f].nid[2] };
		spec[f] = { faces[f].specified[0], faces[f].specified[1], faces[f].specified[2] };
		groups[f] = face.smGroup;
	}
	checkNormals(parent->verts, polygons, groups, ids, spec, normals);
	for(int f = 0; f < n; ++f)
		for(int c = 0; c < 3; ++c)
		{
			// Only the ids go back. The explicit flags stay as they were, so a later check keeps
			// the same corners.
			faces[f].nid[c] = ids[f][c];
		}
}

void MNNormalSpec::CheckNormals()
{
	if(!parent)
		return;
	const int n = parent->FNum();
	faces.resize(n);
	std::vector<Point3> positions(parent->VNum());
	for(int i = 0; i < parent->VNum(); ++i)
		positions[i] = parent->P(i);
	std::vector<std::vector<int>> polygons(n), ids(n);
	std::vector<std::vector<bool>> spec(n);
	std::vector<DWORD> groups(n);
	for(int f = 0; f < n; ++f)
	{
		const MNFace& face = *parent->F(f);
		// SetDegree resets all ids and flags of the face, so its explicit normals are given up
		// when the corner count has changed.
		if(faces[f].deg != face.deg)
			faces[f].SetDegree(face.deg);
		polygons[f] = face.vtx;
		ids[f] = faces[f].nid;
		spec[f] = faces[f].specified;
		groups[f] = face.smGroup;
	}
	checkNormals(positions, polygons, groups, ids, spec, normals);
	for(int f = 0; f < n; ++f)
		faces[f].nid = ids[f];
}

Mesh::Mesh() {}

Mesh::Mesh(const Mesh& other) { *this = other; }

Mesh& Mesh::operator=(const Mesh& other)
{
	if(this == &other)
		return *this;
	numVerts = other.numVerts;
	numFaces = other.numFaces;
	verts = other.verts;
	faces = other.faces;
	for(int i = 0; i < MAX_MESHMAPS; ++i)
		maps[i] = other.maps[i];
	// The record is copied, not shared, and the copy still names the other mesh as its parent
	// until SetParent corrects it.
	specifiedNormals.reset(other.specifiedNormals ? new MeshNormalSpec(*other.specifiedNormals) : nullptr);
	if(specifiedNormals)
		specifiedNormals->SetParent(this);
	return *this;
}

Mesh::~Mesh() {}

void Mesh::setNumVerts(int n)
{
	numVerts = n < 0 ? 0 : n;
	verts.resize(numVerts);
}

void Mesh::setNumFaces(int n)
{
	numFaces = n < 0 ? 0 : n;
	faces.resize(numFaces);
	// Keeps one map face per mesh face in channels that are on; added map faces point at map
	// vertex 0.
	for(MeshMap& map : maps)
		if(map.supported)
			map.tf.resize(numFaces);
}

void Mesh::setMapSupport(int mp, BOOL support)
{
	if(mp < 0 || mp >= MAX_MESHMAPS)
		return;
	// Starts the channel afresh, so switching on one that is already on drops its vertices and
	// faces.
	maps[mp] = MeshMap();
	maps[mp].supported = support != 0;
	if(support)
		maps[mp].tf.resize(numFaces);
}

void Mesh::SpecifyNormals()
{
	if(!specifiedNormals)
	{
		specifiedNormals.reset(new MeshNormalSpec());
		specifiedNormals->SetParent(this);
	}
}

void MNFace::GetTriangles(Tab<int>& tri) const
{
	tri.ZeroCount();
	// A polygon of 4 corners gives (0,1,2) and (0,2,3); fewer than 3 corners give no triangle. The
	// fan does not look at positions, so it suits convex polygons.
	for(int i = 1; i + 1 < deg; ++i)
	{
		const int corners[3] = { 0, i, i + 1 };
		tri.Append(3, corners);
	}
}

MNMesh::MNMesh() {}

MNMesh::MNMesh(const MNMesh& other) { *this = other; }

MNMesh& MNMesh::operator=(const MNMesh& other)
{
	if(this == &other)
		return *this;
	v = other.v;
	f = other.f;
	for(int i = 0; i < MAX_MESHMAPS; ++i)
		maps[i].reset(other.maps[i] ? new MNMap(*other.maps[i]) : nullptr);
	specifiedNormals.reset(other.specifiedNormals ? new MNNormalSpec(*other.specifiedNormals) : nullptr);
	if(specifiedNormals)
		specifiedNormals->SetParent(this);
	return *this;
}

MNMesh::~MNMesh() {}

int MNMesh::NewVert(const Point3& p)
{
	MNVert vert;
	vert.p = p;
	v.push_back(vert);
	return (int)v.size() - 1;
}

int MNMesh::NewFace(int degree, const int* vertices, DWORD smoothing, MtlID material)
{
	MNFace face;
	face.SetDeg(degree);
	for(int i = 0; i < degree; ++i)
		face.vtx[i] = vertices[i];
	face.smGroup = smoothing;
	face.material = material;
	f.push_back(face);
	return (int)f.size() - 1;
}

void MNMesh::SetMapNum(int mp, bool on)
{
	if(mp < 0 || mp >= MAX_MESHMAPS)
		return;
	maps[mp].reset(on ? new MNMap() : nullptr);
}

void MNMesh::SpecifyNormals()
{
	if(!specifiedNormals)
	{
		specifiedNormals.reset(new MNNormalSpec());
		specifiedNormals->SetParent(this);
	}
}

void MNMesh::OutToTri(Mesh& out)
{
	// Clears what the target held, including its map channels and specified normals; this mesh's
	// own specified normals are not carried over.
	out = Mesh();
	out.setNumVerts(VNum());
	for(int i = 0; i < VNum(); ++i)
		out.setVert(i, v[i].p);
	// A quad followed by a triangle gives (0,0), (0,3) and (1,6). Keeping the corners lets the map
	// channels be split exactly like the faces.
	std::vector<std::pair<int, int>> tris; // (face, first corner index in the fan list)
	std::vector<int> corners;
	for(int i = 0; i < FNum(); ++i)
	{
		Tab<int> t;
		f[i].GetTriangles(t);
		for(int k = 0; k + 2 < t.Count(); k += 3)
		{
			tris.emplace_back(i, (int)corners.size());
			corners.insert(corners.end(), { t[k], t[k + 1], t[k + 2] });
		}
	}
	out.setNumFaces((int)tris.size());
	for(size_t i = 0; i < tris.size(); ++i)
	{
		const MNFace& face = f[tris[i].first];
		const int* c = &corners[tris[i].second];
		out.faces[i].setVerts(face.vtx[c[0]], face.vtx[c[1]], face.vtx[c[2]]);
		out.faces[i].setSmGroup(face.smGroup);
		out.faces[i].setMatID(face.material);
	}
	for(int mp = 0; mp < MAX_MESHMAPS; ++mp)
	{
		MNMap* map = M(mp);
		if(!map || map->FNum() != FNum())
			continue;
		// Sizes the channel by the face count, which therefore had to be set before.
		out.setMapSupport(mp, TRUE);
		out.Map(mp).tv = map->v;
		for(size_t i = 0; i < tris.size(); ++i)
		{
			const MNMapFace& mf = map->f[tris[i].first];
			const int* c = &corners[tris[i].second];
			// A map face with fewer corners than its polygon uses map vertex 0 for the rest.
			auto at = [&](int corner) { return corner < mf.deg ? mf.tv[corner] : 0; };
			out.Map(mp).tf[i].setTVerts(at(c[0]), at(c[1]), at(c[2]));
		}
	}
}

} // namespace MaxSDK
