#include "scene_io/models/ModelLoaderUtils.h"

#include "sdk/Mesh.h"
#include "core/StringUtils.h"

#include <limits>

namespace ModelLoaderUtils
{

std::string inFile(const std::string& path)
{
	return "\n  in file '" + path + "'";
}


std::string atLine(const std::string& path, uint64_t line)
{
	return "\n  at line " + StringUtils::toString(line) + " of '" + path + "'";
}


std::string atOffset(const std::string& path, uint64_t offset)
{
	return "\n  at byte offset " + StringUtils::toString(offset) + " of '" + path + "'";
}


void finishMesh(Veltra::Mesh& mesh, bool faces_checked)
{
	if(mesh.used_materials.empty())
		mesh.addMaterialUsed("default");
	mesh.validate();
	// validate() does not look at the faces; a face naming a UV pair that never came would
	// be read past the end by the renderer.
	if(!faces_checked)
		mesh.checkIndices();
}


CornerWelder::CornerWelder(Veltra::Mesh& mesh_) : mesh(mesh_) {}


namespace
{

// A mesh holds a normal for every vertex or for none (Mesh::validate's rule and text).
const char* const MIXED_NORMALS = "vert_normals must be empty, or have equal size to vert_positions";

uint64_t floatKey(float x)
{
	if(x == 0.f)
		x = 0.f; // -0 and +0 compare equal, so they must hash alike
	uint32_t bits;
	std::memcpy(&bits, &x, 4);
	return bits;
}

uint64_t mix(uint64_t h, uint64_t x)
{
	h ^= x + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
	return h;
}

uint64_t vecKey(uint64_t h, const Veltra::Mesh::Vec3f& v)
{
	return mix(mix(mix(h, floatKey(v.x)), floatKey(v.y)), floatKey(v.z));
}

} // namespace


uint64_t CornerWelder::hash(uint32_t vertex, bool with_normal) const
{
	uint64_t h = vecKey(0, mesh.vert_positions[vertex]);
	if(with_normal)
		h = vecKey(h, mesh.vert_normals[vertex]);
	// Finalise so that the low bits, which pick the slot, depend on every input bit.
	h ^= h >> 33;
	h *= 0xFF51AFD7ED558CCDull;
	h ^= h >> 33;
	return h;
}


bool CornerWelder::equal(uint32_t a, uint32_t b, bool with_normal) const
{
	return mesh.vert_positions[a] == mesh.vert_positions[b] && (!with_normal || mesh.vert_normals[a] == mesh.vert_normals[b]);
}


void CornerWelder::grow(Table& table, bool with_normal)
{
	std::vector<uint32_t> old;
	old.swap(table.slots);
	table.slots.assign(old.empty() ? 1024 : old.size() * 2, 0);
	const size_t mask = table.slots.size() - 1;
	for(uint32_t entry : old)
		if(entry != 0)
		{
			size_t i = (size_t)hash(entry - 1, with_normal) & mask;
			while(table.slots[i] != 0)
				i = (i + 1) & mask;
			table.slots[i] = entry;
		}
}


// The vertex just appended (the last one) is looked up; when an equal one exists, the new one
// is removed again and the old index returned.
uint32_t CornerWelder::find(Table& table, bool with_normal)
{
	const uint32_t candidate = (uint32_t)(mesh.vert_positions.size() - 1);
	if((table.used + 1) * 2 > table.slots.size()) // at most half full
		grow(table, with_normal);
	const size_t mask = table.slots.size() - 1;
	size_t i = (size_t)hash(candidate, with_normal) & mask;
	while(table.slots[i] != 0)
	{
		const uint32_t existing = table.slots[i] - 1;
		if(equal(existing, candidate, with_normal))
		{
			mesh.vert_positions.pop_back();
			if(with_normal)
				mesh.vert_normals.pop_back();
			return existing;
		}
		i = (i + 1) & mask;
	}
	table.slots[i] = candidate + 1;
	table.used++;
	return candidate;
}


uint32_t CornerWelder::vertex(const Veltra::Mesh::Vec3f& position)
{
	if(mesh.vert_positions.size() >= (size_t)std::numeric_limits<uint32_t>::max())
		throw Veltra::VeltraException("Too many vertices.");
	if(!mesh.vert_normals.empty())
		throw Veltra::VeltraException(MIXED_NORMALS);
	mesh.vert_positions.push_back(position);
	return find(without_normals, false);
}


uint32_t CornerWelder::vertex(const Veltra::Mesh::Vec3f& position, const Veltra::Mesh::Vec3f& normal)
{
	if(mesh.vert_positions.size() >= (size_t)std::numeric_limits<uint32_t>::max())
		throw Veltra::VeltraException("Too many vertices.");
	if(mesh.vert_normals.size() != mesh.vert_positions.size())
		throw Veltra::VeltraException(MIXED_NORMALS);
	mesh.addVertex(position, normal);
	return find(with_normals, true);
}

} // namespace ModelLoaderUtils
