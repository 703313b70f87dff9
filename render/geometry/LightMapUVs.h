#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Veltra { class Mesh; }
class PrintOutput;

// Light-map unwrapping: splits a mesh into nearly planar charts, projects each chart onto its
// seed polygon's plane, packs the chart rectangles into the unit square and appends the result
// as a new last UV set, with four UV entries of their own per polygon (triangles, then quads).
// Earlier UV sets are copied unchanged into the new entries; positions, normals, polygons and
// materials stay as they are. The print output is not used.
void generateLightMapUVs(Veltra::Mesh& mesh, PrintOutput& print_output);

// generateLightMapUVs, returning the chart of every polygon (triangles, then quads). Charts
// are numbered in the order of their seed polygons.
std::vector<uint32_t> generateLightMapUVsWithCharts(Veltra::Mesh& mesh);


// An edge identified by geometry: position A, position B, normal A, normal B, where A is the end
// whose position is lexicographically smaller (missing normals are zero).
struct LightMapEdgeKey
{
	float v[12];

	bool operator==(const LightMapEdgeKey& other) const; // bitwise
};


// Open-addressing map from edge key to edge number: 64-bit FNV-1a over the key's bytes, linear
// probing, the all-+infinity key marking empty slots. Starts at the smallest power of two
// >= 4 x the expected polygon count (at least 32) and doubles before the count reaches half
// the capacity.
class EdgeHashMap
{
public:
	explicit EdgeHashMap(size_t num_polygons);

	// The edge number of key, or nullptr.
	const uint32_t* find(const LightMapEdgeKey& key) const;
	// key must not be in the map yet.
	void insert(const LightMapEdgeKey& key, uint32_t edge_number);

	size_t size() const { return count; }
	size_t capacity() const { return keys.size(); }

	static uint64_t hash(const LightMapEdgeKey& key);

private:
	size_t slotFor(const LightMapEdgeKey& key) const; // its slot, or the empty one where it would go
	void grow();

	std::vector<LightMapEdgeKey> keys;
	std::vector<uint32_t> values;
	size_t count;
};
