/*
 * Turns a host polygon object into a Veltra mesh and computes the keys that identify such meshes.
 * exportPolygonMesh sets up the job and runs convertPolygonObject, which has combineTextureUVs
 * gather one UV set from the texture tags, then walks the polygons tag by tag, merging equal
 * vertices and UVs through IndexTable. The job's texture tags, matrices and scale must be filled
 * in beforehand. computeMeshKey chains hashes of geometry, tag placement and scale without
 * converting anything, and computeInstanceKey extends that key with subdivision settings.
 */
#include "exporters/cveltra/source/SceneExport/MeshConversion.h"

#include "exporters/cveltra/source/HostHelpers.h"
#include "exporters/cveltra/source/tag/mysubdivision.h"

#include <xxhash.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

// Stands for an empty bucket, the end of a chain and a failed lookup, so it must not be stored as
// a value.
constexpr uint32_t NO_INDEX = 0xFFFFFFFFu;

uint32_t floatBits(float f)
{
	f += 0.0f; // -0 hashes as +0, which it equals
	uint32_t bits;
	std::memcpy(&bits, &f, sizeof(bits));
	return bits;
}

// A hash table from keys to 32-bit indices, sized up front, with a load factor of at most 1:
// a power-of-two number of buckets (at least 8), each a chain through the entry list.
template <class Key, class Hash, class Equal>
class IndexTable
{
public:
	explicit IndexTable(size_t expected)
	{
		// The count must stay a power of two because buckets are picked by masking the hash with
		// count - 1. Expecting 100 keys gives 128 buckets; expecting 1 gives 8.
		size_t buckets = 8;
		while(buckets < expected)
			buckets *= 2;
		heads.assign(buckets, NO_INDEX);
		entries.reserve(expected);
	}

	uint32_t find(const Key& key) const
	{
		for(uint32_t e = heads[Hash()(key) & (heads.size() - 1)]; e != NO_INDEX; e = entries[e].next)
			if(Equal()(entries[e].key, key))
				return entries[e].value;
		return NO_INDEX;
	}

	// Does not look for an equal key, so callers call find first. The new entry becomes the head
	// of its bucket's chain.
	void insert(const Key& key, uint32_t value)
	{
		// Grows before the entry is added: with 8 buckets, the ninth insertion doubles them to 16.
		if(entries.size() + 1 > heads.size())
			rehash(heads.size() * 2);
		const size_t bucket = Hash()(key) & (heads.size() - 1);
		entries.push_back({ key, value, heads[bucket] });
		heads[bucket] = (uint32_t)(entries.size() - 1);
	}

	size_t bucketCount() const { return heads.size(); }

private:
	struct Entry
	{
		Key key;
		uint32_t value;
		uint32_t next;
	};

	void rehash(size_t buckets)
	{
		// Entries keep their places in the list and only the chains are rebuilt, since a key's
		// bucket depends on the mask.
		heads.assign(buckets, NO_INDEX);
		for(size_t e = 0; e < entries.size(); ++e)
		{
			const size_t bucket = Hash()(entries[e].key) & (buckets - 1);
			entries[e].next = heads[bucket];
			heads[bucket] = (uint32_t)e;
		}
	}

	std::vector<uint32_t> heads;
	std::vector<Entry> entries;
};

// A mesh vertex: a host point and, with phong, its corner normal.
struct VertexKey
{
	fakehost::Vector point;
	bool hasNormal;
	fakehost::Normal32 normal;
};
struct VertexHash
{
	// The normal is left out, so corners at one point with different normals share a chain and are
	// told apart by VertexEqual. Points with the same coordinate sum, such as (1, 2, 3) and (3, 2,
	// 1), also land together.
	size_t operator()(const VertexKey& k) const { return floatBits((float)k.point.y + (float)k.point.x + (float)k.point.z); }
};
struct VertexEqual
{
	// The stored key first, the one looked up second.
	bool operator()(const VertexKey& stored, const VertexKey& key) const
	{
		if(!(stored.point == key.point))
			return false;
		// A key without a normal matches on the point alone. This works because one conversion
		// gives either all of its vertices normals or none.
		return !key.hasNormal || (stored.normal.x == key.normal.x && stored.normal.y == key.normal.y && stored.normal.z == key.normal.z);
	}
};
typedef IndexTable<VertexKey, VertexHash, VertexEqual> VertexTable;

struct UVHash
{
	size_t operator()(const Veltra::Mesh::Vec2f& uv) const { return floatBits(uv.x * 73856096.0f + uv.y * 83492792.0f); }
};
struct UVEqual
{
	bool operator()(const Veltra::Mesh::Vec2f& a, const Veltra::Mesh::Vec2f& b) const { return a.x == b.x && a.y == b.y; }
};
typedef IndexTable<Veltra::Mesh::Vec2f, UVHash, UVEqual> UVTable;

// Returns the index of the mesh vertex for this corner, adding it on first use. Vertices are
// matched by the host's unscaled coordinates rather than by point index, so separate host points
// at the same place merge, while one point with two different normals becomes two vertices.
uint32_t addMeshVertex(const fakehost::Vector& point, const fakehost::Normal32* normal, VertexTable& table, Veltra::Mesh& mesh, double scale)
{
	const VertexKey key{ point, normal != nullptr, normal ? *normal : fakehost::Normal32{} };
	const uint32_t found = table.find(key);
	if(found != NO_INDEX)
		return found;
	const uint32_t index = (uint32_t)mesh.vert_positions.size();
	// Y and z swap places between host and mesh: with scale 0.01, host point (100, 200, 300)
	// becomes (1, 3, 2). The swap mirrors the shape, which is why convertPolygonObject reverses
	// the corner order.
	mesh.vert_positions.push_back(Veltra::Mesh::Vec3f{ (float)(scale * point.x), (float)(scale * point.z), (float)(scale * point.y) });
	// Pushed together with the position, so that one index serves both arrays. The normal gets the
	// same axis swap but no scale.
	if(normal)
		mesh.vert_normals.push_back(Veltra::Mesh::Vec3f{ normal->x, normal->z, normal->y });
	table.insert(key, index);
	return index;
}

uint32_t addMeshUV(const fakehost::Vector& corner, UVTable& table, Veltra::Mesh& mesh)
{
	// V is flipped, so corner (0.25, 0.2) is stored as (0.25, 0.8). Matching uses the converted
	// floats, so corners that round to the same pair share an index.
	const Veltra::Mesh::Vec2f uv{ (float)corner.x, (float)(1.0 - corner.y) };
	const uint32_t found = table.find(uv);
	if(found != NO_INDEX)
		return found;
	const uint32_t index = (uint32_t)mesh.uv_pairs.size();
	mesh.uv_pairs.push_back(uv);
	table.insert(uv, index);
	return index;
}

// The polygon ranges an entry of the texture-tag list covers: its restriction's selection, or
// every polygon when it has none (or the selection selects nothing).
std::vector<std::pair<int32_t, int32_t>> entryRanges(const fakehost::BaseObject& object, const fakehost::Tag* entry)
{
	const int32_t count = (int32_t)object.polygons.size();
	std::vector<std::pair<int32_t, int32_t>> ranges;
	// Ranges are inclusive and cut to the object's polygons: with 10 polygons, 8 to 12 becomes 8
	// to 9, and a range starting at 10 is dropped. A null entry has no restriction and so covers
	// everything.
	if(const fakehost::Tag* selection = findPolygonSelectionTag(&object, getTextureTagRestriction(entry)))
		for(std::pair<int32_t, int32_t> r : fakehost::selectionRanges(*selection))
			if(r.first < count)
				ranges.push_back({ r.first, std::min(r.second, count - 1) });
	if(ranges.empty() && count > 0)
		ranges.push_back({ 0, count - 1 });
	return ranges;
}

// Writes one texture tag's UVs for the polygons it covers that no earlier tag has filled. UVs
// generated by the host take precedence over a UVW tag; with neither, the polygons stay open to
// later tags.
void applyTextureTagUVs(MeshExportJob& job, const fakehost::BaseObject& object, const fakehost::Tag& texture_tag, fakehost::Tag& temporary,
	std::vector<bool>& done)
{
	const std::shared_ptr<fakehost::Tag> generated = fakehost::generateUVW(object, job.objectMatrix, texture_tag, job.projectionMatrix);
	const fakehost::Tag* source = generated.get();
	if(!source)
		source = findUVWTagForTextureTag(&texture_tag, &object);
	if(!source)
		return;
	const double offset_x = texture_tag.data.getReal(fakehost::TEXTURE_OFFSET_U, 0), offset_y = texture_tag.data.getReal(fakehost::TEXTURE_OFFSET_V, 0);
	const double length_x = texture_tag.data.getReal(fakehost::TEXTURE_LENGTH_U, 1), length_y = texture_tag.data.getReal(fakehost::TEXTURE_LENGTH_V, 1);
	for(std::pair<int32_t, int32_t> range : entryRanges(object, &texture_tag))
		for(int32_t i = range.first; i <= range.second; ++i)
		{
			// A polygon beyond the end of either UV list is skipped without being marked done, so
			// a later tag can still supply it.
			if(done[(size_t)i] || (size_t)i >= source->uvw.size() || (size_t)i >= temporary.uvw.size())
				continue;
			done[(size_t)i] = true;
			std::array<fakehost::Vector, 4> corners = source->uvw[(size_t)i];
			for(fakehost::Vector& c : corners)
			{
				// Bakes the tag's offset and length into the coordinates: with offset 0.5 and
				// length 2, a corner at 1.5 moves to 0.5.
				c.x = (c.x - offset_x) / length_x;
				c.y = (c.y - offset_y) / length_y;
			}
			temporary.uvw[(size_t)i] = corners;
		}
}

// The running hash goes in as the seed, so the result depends on every earlier piece and on their
// order.
uint64_t hashBytes(const void* data, size_t size, uint64_t seed)
{
	return XXH64(data, size, seed);
}

// Hashes the raw bytes of the value, so it suits only types without padding. Callers turn bools
// into uint8_t and integers into int32_t first.
template <class T>
uint64_t hashValue(const T& value, uint64_t seed)
{
	return XXH64(&value, sizeof(T), seed);
}

uint64_t hashMatrixRows(const fakehost::Matrix& m, uint64_t h)
{
	for(const fakehost::Vector* row : { &m.off, &m.v1, &m.v2, &m.v3 })
	{
		const double xyz[3] = { row->x, row->y, row->z };
		h = hashBytes(xyz, sizeof(xyz), h);
	}
	return h;
}

// Covers what the object itself contributes to its mesh: UVW data, points, polygons and phong
// settings. Texture tags and scale are added by computeMeshKey, which lets this costlier part be
// remembered per object.
uint64_t geometryHash(const fakehost::BaseObject& object)
{
	uint64_t h = 0;
	if(const fakehost::Tag* uvw = object.findTag(fakehost::TAG_UVW))
		h = hashBytes(uvw->uvw.data(), uvw->uvw.size() * sizeof(uvw->uvw[0]), h);
	static_assert(sizeof(fakehost::Vector) == 24 && sizeof(std::array<int32_t, 4>) == 16, "points and polygons are hashed as the host holds them");
	h = hashBytes(object.points.data(), object.points.size() * sizeof(fakehost::Vector), h);
	h = hashBytes(object.polygons.data(), object.polygons.size() * sizeof(std::array<int32_t, 4>), h);
	if(const fakehost::Tag* phong = object.findTag(fakehost::TAG_PHONG))
	{
		const uint8_t limit = phong->data.getBool(fakehost::PHONG_ANGLE_LIMIT) ? 1 : 0;
		const uint8_t breaks = phong->data.getBool(fakehost::PHONG_USE_EDGE_BREAKS) ? 1 : 0;
		// A missing angle counts as 89, so it hashes the same as one set to 89 explicitly.
		const double angle = phong->data.find(fakehost::PHONG_ANGLE) ? phong->data.getReal(fakehost::PHONG_ANGLE) : 89.0;
		h = hashValue(limit, h);
		h = hashValue(breaks, h);
		h = hashValue(angle, h);
	}
	return h;
}

std::string secondsText(uint32_t milliseconds)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%.3f", milliseconds / 1000.0);
	return text;
}

} // namespace


std::string getTextureTagRestriction(const fakehost::Tag* texture_tag)
{
	return texture_tag ? texture_tag->data.getString(fakehost::TEXTURE_RESTRICTION) : std::string();
}


fakehost::Tag* findPolygonSelectionTag(const fakehost::BaseObject* object, const std::string& name)
{
	if(!object || name.empty())
		return nullptr;
	for(const std::shared_ptr<fakehost::Tag>& t : object->tags)
		if(t->type == fakehost::TAG_POLYGON_SELECTION && t->name == name)
			return t.get();
	return nullptr;
}


// Picks the UVW tag that goes with a texture tag by their order in the object's tag list. The
// first UVW tag after the texture tag wins; failing that, the first one in the list. With A,
// texture, B the answer is B; with A, C, texture it is A.
fakehost::Tag* findUVWTagForTextureTag(const fakehost::Tag* texture_tag, const fakehost::BaseObject* object)
{
	if(!texture_tag || !object)
		return nullptr;
	if(texture_tag->object == object)
	{
		bool after = false;
		for(const std::shared_ptr<fakehost::Tag>& t : object->tags)
		{
			if(t.get() == texture_tag)
				after = true;
			else if(after && t->type == fakehost::TAG_UVW)
				return t.get();
		}
	}
	// Reached when no UVW tag follows the texture tag, or when the texture tag belongs to another
	// object. In the latter case the loop never meets it and simply returns the object's first UVW
	// tag.
	for(const std::shared_ptr<fakehost::Tag>& t : object->tags)
	{
		if(t.get() == texture_tag)
			return nullptr;
		if(t->type == fakehost::TAG_UVW)
			return t.get();
	}
	return nullptr;
}


void combineTextureUVs(MeshExportJob& job, fakehost::BaseObject* object, fakehost::Tag& temporary)
{
	// Shared by all the tags in the list, so each polygon takes its UVs from the first entry able
	// to supply them.
	std::vector<bool> done(object->polygons.size(), false);
	for(const fakehost::Tag* entry : job.textureTags)
		if(entry)
			applyTextureTagUVs(job, *object, *entry, temporary, done);
}


// Fills job.mesh, which must be fresh, using the hasUVs and hasPhong flags set by
// exportPolygonMesh. Returns false only when the host cannot make the temporary UVW tag, before
// anything is added to the mesh.
bool convertPolygonObject(MeshExportJob& job, fakehost::BaseObject* object)
{
	Veltra::Mesh& mesh = *job.mesh;
	const std::vector<fakehost::Vector>& points = object->points;
	const std::vector<std::array<int32_t, 4>>& polygons = object->polygons;

	std::shared_ptr<fakehost::Tag> uvs;
	if(job.hasUVs)
	{
		uvs = fakehost::makeUVWTag((int32_t)polygons.size());
		if(!uvs)
			return false;
		combineTextureUVs(job, object, *uvs);
	}
	std::vector<std::array<fakehost::Normal32, 4>> normals;
	if(job.hasPhong)
		normals = fakehost::phongNormals(*object);
	// Normals are used only when there is one set per polygon, since they are looked up by polygon
	// index below.
	const bool with_normals = job.hasPhong && normals.size() == polygons.size();

	VertexTable vertices(points.size());
	UVTable uv_table(job.hasUVs ? points.size() : 1);
	mesh.vert_positions.reserve(points.size());
	if(with_normals)
		mesh.vert_normals.reserve(points.size());
	// Without UVs a single (0, 0) pair is stored, and the zero-initialised UV indices of every
	// polygon refer to it.
	if(job.hasUVs)
		mesh.uv_pairs.reserve(points.size());
	else
		mesh.uv_pairs.push_back(Veltra::Mesh::Vec2f{ 0.f, 0.f });

	std::vector<bool> assigned(polygons.size(), false);
	size_t assigned_count = 0;
	for(size_t k = 0; k < job.textureTags.size() && assigned_count < polygons.size(); ++k)
	{
		// Added for each entry visited, even if all its polygons are already taken, so that
		// material index k keeps matching list position k. Entries after the last polygon is
		// assigned get no material.
		mesh.used_materials.push_back(Veltra::String("default" + std::to_string(k)));
		for(std::pair<int32_t, int32_t> range : entryRanges(*object, job.textureTags[k]))
			for(int32_t i = range.first; i <= range.second; ++i)
			{
				// The first entry covering a polygon decides its material. If entry 0 covers
				// polygons 0 to 3 of 10 and entry 1 covers all, 4 to 9 get material 1.
				if(assigned[(size_t)i])
					continue;
				// Marked before the validity check, so a polygon with a bad index is still counted
				// and later entries do not try it again.
				assigned[(size_t)i] = true;
				++assigned_count;
				const std::array<int32_t, 4>& p = polygons[(size_t)i];
				bool valid = true;
				for(int32_t index : p)
					valid = valid && index >= 0 && (size_t)index < points.size();
				if(!valid)
					continue; // names a point the object does not have
				// The host stores a triangle as a quad whose last two indices are equal.
				const bool triangle = p[2] == p[3];
				const int corners = triangle ? 3 : 4;
				uint32_t v[4] = { 0, 0, 0, 0 }, t[4] = { 0, 0, 0, 0 };
				auto vertex = [&](int c) {
					v[c] = addMeshVertex(points[(size_t)p[c]], with_normals ? &normals[(size_t)i][c] : nullptr, vertices, mesh, job.scale);
				};
				// This order only decides how new vertices are numbered. For a first triangle with
				// distinct corners, corners 0, 2 and 1 get indices 0, 1 and 2, so the triangle
				// below is stored as 1, 2, 0.
				vertex(0);
				vertex(2);
				vertex(1);
				if(!triangle)
					vertex(3);
				if(job.hasUVs)
					for(int c = 0; c < corners; ++c)
						t[c] = addMeshUV(uvs->uvw[(size_t)i][c], uv_table, mesh);
				if(triangle)
				{
					Veltra::Triangle tri;
					// Corners are written backwards to undo the mirroring from the axis swap and
					// keep the facing. The UV indices must be reversed in step, or they would
					// belong to the wrong corners.
					tri.vertex_indices[0] = v[2], tri.vertex_indices[1] = v[1], tri.vertex_indices[2] = v[0];
					tri.uv_indices[0] = t[2], tri.uv_indices[1] = t[1], tri.uv_indices[2] = t[0];
					tri.material_index = (uint32_t)k;
					mesh.triangles.push_back(tri);
				}
				else
				{
					Veltra::Quad quad;
					for(int c = 0; c < 4; ++c)
					{
						quad.vertex_indices[c] = v[3 - c];
						quad.uv_indices[c] = t[3 - c];
					}
					quad.material_index = (uint32_t)k;
					mesh.quads.push_back(quad);
				}
			}
	}
	// Replaces the host's counts with those of the mesh, which differ when points merge, split by
	// normal or go unused, or when invalid polygons are left out.
	job.pointCount = (uint32_t)mesh.vert_positions.size();
	job.polygonCount = (uint32_t)(mesh.triangles.size() + mesh.quads.size());
	job.uvCount = (uint32_t)mesh.uv_pairs.size();
	return true;
}


Reference<Veltra::Mesh> exportPolygonMesh(MeshExportJob& job, fakehost::Document* document, fakehost::BaseObject* object, bool verbose)
{
	if(!object)
		return Reference<Veltra::Mesh>();
	job.mesh = new Veltra::Mesh();
	const uint32_t t0 = fakehost::timerMilliseconds();
	job.document = document;
	job.polygonCount = (uint32_t)object->polygons.size();
	job.pointCount = (uint32_t)object->points.size();
	job.hasPhong = object->findTag(fakehost::TAG_PHONG) != nullptr;
	job.hasUVs = false;
	// One real texture tag is enough to build UVs for the whole object; null entries only claim
	// polygons for a material.
	for(const fakehost::Tag* entry : job.textureTags)
		job.hasUVs = job.hasUVs || entry != nullptr;

	// A mesh whose conversion could not be done is not handed on: cached, it would hide the
	// object in every later export of the scene.
	if(!convertPolygonObject(job, object))
	{
		fakehost::printConsole("Could not convert '" + object->name + "': the host could not make a UVW tag for its " +
			std::to_string(object->polygons.size()) + " polygons. The object is skipped.");
		job.mesh = Reference<Veltra::Mesh>();
		return Reference<Veltra::Mesh>();
	}
	job.mesh->num_uv_mappings = 1;
	job.mesh->validate();
	const uint32_t t1 = fakehost::timerMilliseconds();
	const uint32_t t2 = fakehost::timerMilliseconds();
	if(verbose)
		fakehost::printConsole("--Exported " + object->name + ": " + std::to_string(job.polygonCount) + " Faces, " + std::to_string(job.pointCount) +
			" Vertices, " + std::to_string(job.uvCount) + " UVs. Processing Time: " + secondsText(t1 - t0) + "s. Export Time: " + secondsText(t2 - t0) + "s");
	return job.mesh;
}


// The object must not be null. The memo keeps its geometry hash by address, so it may be reused
// only while the geometry stays unchanged; the remaining inputs are hashed afresh on each call.
uint64_t computeMeshKey(const fakehost::BaseObject* object, bool flag, double scale, const std::vector<fakehost::Tag*>& texture_tags,
	const fakehost::Matrix& object_matrix, const fakehost::Matrix& owner_matrix, std::map<const fakehost::BaseObject*, uint64_t>& memo)
{
	auto known = memo.find(object);
	uint64_t h = known != memo.end() ? known->second : (memo[object] = geometryHash(*object));
	for(const fakehost::Tag* tag : texture_tags)
	{
		if(!tag)
			continue;
		const double placement[4] = { -tag->data.getReal(fakehost::TEXTURE_OFFSET_U, 0), -tag->data.getReal(fakehost::TEXTURE_OFFSET_V, 0),
			tag->data.getReal(fakehost::TEXTURE_LENGTH_U, 1), tag->data.getReal(fakehost::TEXTURE_LENGTH_V, 1) };
		h = hashBytes(placement, sizeof(placement), h);
		const int32_t projection = (int32_t)tag->data.getInt(fakehost::TEXTURE_PROJECTION, fakehost::PROJECTION_UVW);
		h = hashValue(projection, h);
		// Other projections depend on where the tag sits relative to the object, so that placement
		// enters the key. With UVW projection the matrices are left out, and moving the object
		// does not change its key.
		if(projection != fakehost::PROJECTION_UVW)
		{
			fakehost::Matrix owner_inverse;
			fakehost::Matrix relative;
			if(fakehost::invertMatrix(owner_matrix, owner_inverse))
				relative = object_matrix * owner_inverse;
			// All matrices that isIdentityMatrix accepts are replaced by the same one, so they
			// give the same key.
			if(isIdentityMatrix(relative))
				relative = fakehost::Matrix();
			h = hashMatrixRows(relative * tag->matrix, h);
		}
	}
	const uint8_t flag_byte = flag ? 1 : 0;
	h = hashValue(flag_byte, h);
	// Scale belongs in the key because the mesh stores positions already multiplied by it.
	return hashValue(scale, h);
}


// Without a subdivision tag, or with levels at 0 or below, the mesh key is returned unchanged and
// the other settings have no effect. Otherwise five settings are chained onto it, so objects with
// equal geometry but different subdivision get keys of their own.
uint64_t computeInstanceKey(const fakehost::BaseObject* object, uint64_t mesh_key)
{
	const fakehost::Tag* tag = object ? object->findTag(SUBDIVISION_TAG_ID) : nullptr;
	if(!tag || tag->data.getInt(SUBDIVISION_LEVELS) <= 0)
		return mesh_key;
	const int32_t levels = (int32_t)tag->data.getInt(SUBDIVISION_LEVELS);
	const double curvature = tag->data.getReal(SUBDIVISION_CURVATURE_THRESHOLD);
	const double displacement = tag->data.getReal(SUBDIVISION_DISPLACEMENT_ERROR);
	const uint8_t smoothing = tag->data.getBool(SUBDIVISION_SMOOTHING) ? 1 : 0;
	const int32_t smoothings = (int32_t)tag->data.getInt(SUBDIVISION_SMOOTHINGS);
	uint64_t h = hashValue(levels, mesh_key);
	h = hashValue(curvature, h);
	h = hashValue(displacement, h);
	h = hashValue(smoothing, h);
	return hashValue(smoothings, h);
}
