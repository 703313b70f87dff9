#pragma once

// Helpers shared by the model importers.

#include "sdk/VeltraException.h"
#include "core/Exception.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/Mesh.h"

namespace ModelLoaderUtils
{

// Location suffixes appended to importer messages.
std::string inFile(const std::string& path); // "\n  in file '<path>'"
std::string atLine(const std::string& path, uint64_t line); // "\n  at line L of '<path>'"
std::string atOffset(const std::string& path, uint64_t offset); // "\n  at byte offset N of '<path>'"

// Completes an imported mesh: names the material "default" when none is used, validates it and
// checks every face index against the stored vertices and UV pairs (unless faces_checked: the
// importer added every face after all vertices and UV pairs, each checked as it came). Throws
// Veltra::VeltraException.
void finishMesh(Veltra::Mesh& mesh, bool faces_checked = false);

// Runs body, the reading of the file at path. The importer's own exception (Excep) passes
// through; the mesh's errors are reported as Excep naming the file, and a file that cannot be
// opened or mapped as Excep with its message (which names the file).
template <class Excep, class Body>
void runLoader(const std::string& path, Body body)
{
	try
	{
		body();
	}
	catch(Excep&)
	{
		throw;
	}
	catch(Veltra::VeltraException& e)
	{
		throw Excep(e.what() + inFile(path));
	}
	catch(Veltra::Exception& e) // the file could not be opened or mapped; the message names it
	{
		throw Excep(e.what());
	}
}

// Gives the corners of a model's faces one mesh vertex per distinct position (and normal, when
// the corners carry one), so that formats storing a position per corner (OBJ, STL) share
// vertices as indexed formats do: the mesh is as small, and normal smoothing sees which faces
// meet. Equality is exact (+0 and -0 are equal); an open-addressed hash table of vertex indices
// keeps the whole welding linear in the number of corners. UVs are not part of the key: the
// mesh indexes them per corner, apart from the vertices. Corners with and without normals are
// never welded together.
class CornerWelder
{
public:
	explicit CornerWelder(Veltra::Mesh& mesh);

	// The index of the vertex at position, appended to mesh.vert_positions when new.
	uint32_t vertex(const Veltra::Mesh::Vec3f& position);
	// The index of the vertex with this position and normal; a new one is added through
	// Mesh::addVertex (which normalises the normal, and throws for a non-finite one), and the
	// normalised normal is what is compared.
	uint32_t vertex(const Veltra::Mesh::Vec3f& position, const Veltra::Mesh::Vec3f& normal);

private:
	struct Table
	{
		std::vector<uint32_t> slots; // vertex index + 1; 0 = empty
		size_t used = 0;
	};
	uint32_t find(Table& table, bool with_normal);
	void grow(Table& table, bool with_normal);
	uint64_t hash(uint32_t vertex, bool with_normal) const;
	bool equal(uint32_t a, uint32_t b, bool with_normal) const;

	Veltra::Mesh& mesh;
	Table without_normals, with_normals;
};

inline uint16_t readU16LE(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t readU32LE(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }
inline uint64_t readU64LE(const uint8_t* p) { return (uint64_t)readU32LE(p) | ((uint64_t)readU32LE(p + 4) << 32); }
inline uint16_t readU16BE(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
inline uint32_t readU32BE(const uint8_t* p) { return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3]; }
inline uint64_t readU64BE(const uint8_t* p) { return ((uint64_t)readU32BE(p) << 32) | (uint64_t)readU32BE(p + 4); }

inline float bitsToFloat(uint32_t bits) { float f; std::memcpy(&f, &bits, 4); return f; }
inline double bitsToDouble(uint64_t bits) { double d; std::memcpy(&d, &bits, 8); return d; }

} // namespace ModelLoaderUtils
