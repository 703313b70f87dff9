#pragma once

// Host polygon objects as the renderer's meshes: shared vertices and UV pairs, the host's Y-up
// axes swapped into Z-up, positions in metres, a material slot per polygon from the object's
// texture tags and UVs from those tags' projections; and the keys under which converted meshes
// are cached from one export to the next.

#include "exporters/cveltra/fakehost/Geometry.h"
#include "exporters/cveltra/fakehost/Host.h"
#include "core/Reference.h"
#include "sdk/Mesh.h"

#include <cstdint>
#include <map>
#include <vector>

// What the scene export hands the conversion for one object, and what the conversion reports.
struct MeshExportJob
{
	// The texture tags giving the material slots, slot 0 first; an entry may be null (the
	// object's last slot when no unrestricted texture tag was found).
	std::vector<fakehost::Tag*> textureTags;
	fakehost::Matrix objectMatrix; // the object's global matrix
	fakehost::Matrix projectionMatrix; // the global matrix the texture tags project from
	fakehost::Document* document = nullptr;
	// On entry the object's polygon and point counts; after the conversion the number of faces
	// (triangles and quads) and of mesh vertices.
	uint32_t polygonCount = 0;
	uint32_t pointCount = 0;
	uint32_t uvCount = 0; // UV pairs of the mesh after the conversion
	bool hasPhong = false;
	bool hasUVs = false; // some entry of textureTags is a tag
	double scale = 1; // metres per host unit
	Reference<Veltra::Mesh> mesh;
};

// Converts the object into a new, validated mesh, printing the statistics line when verbose:
// "--Exported <name>: <faces> Faces, <vertices> Vertices, <uvs> UVs. Processing Time: <s>s.
// Export Time: <s>s". Null for a missing object, and null (with a console line naming the
// object) when the conversion could not be done, so that nothing half-made is cached.
Reference<Veltra::Mesh> exportPolygonMesh(MeshExportJob& job, fakehost::Document* document, fakehost::BaseObject* object, bool verbose);

// Fills the job's mesh from the object; false only when the temporary UVW tag cannot be made
// (the mesh then has no faces).
bool convertPolygonObject(MeshExportJob& job, fakehost::BaseObject* object);

// Fills the temporary UVW tag (one entry per polygon) from the job's texture tags: each polygon
// takes the coordinates of the first tag (in list order) that covers it and can give any,
// with that tag's offsets and lengths taken out.
void combineTextureUVs(MeshExportJob& job, fakehost::BaseObject* object, fakehost::Tag& temporary);

// The UVW tag a texture tag takes its coordinates from: the first after it on its own object,
// else the first of the object's tags before the texture tag is met; null for none.
fakehost::Tag* findUVWTagForTextureTag(const fakehost::Tag* texture_tag, const fakehost::BaseObject* object);
// The object's first polygon-selection tag of that name; null for none (and for an empty name).
fakehost::Tag* findPolygonSelectionTag(const fakehost::BaseObject* object, const std::string& name);
// The texture tag's selection restriction; empty for no tag.
std::string getTextureTagRestriction(const fakehost::Tag* texture_tag);

// The object's geometry, texture projections, the caller's flag and the scale as an XXH64
// key. The geometry part is kept in the memo, by object, and computed once while it is there.
uint64_t computeMeshKey(const fakehost::BaseObject* object, bool flag, double scale, const std::vector<fakehost::Tag*>& texture_tags,
	const fakehost::Matrix& object_matrix, const fakehost::Matrix& owner_matrix, std::map<const fakehost::BaseObject*, uint64_t>& memo);
// The mesh key continued over the object's subdivision settings when it carries the plug-in's
// subdivision tag with levels above 0; else the key unchanged.
uint64_t computeInstanceKey(const fakehost::BaseObject* object, uint64_t mesh_key);
