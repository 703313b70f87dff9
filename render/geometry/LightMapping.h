#pragma once

#include "core/ThreadSafeRefCounted.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class RayMesh;
class PrintOutput;

// The light map of a baked mesh: width x height texels addressed by the mesh's last UV set, and
// for every texel the mesh triangles whose UV image touches it. Built once on the world-build
// thread, then read by the render threads without locking. Every render thread's renderer
// holds it, and they take and drop their holds at once: the count is atomic.
class LightMapping : public ThreadSafeRefCounted
{
public:
	LightMapping() : mesh(nullptr) {}
	virtual ~LightMapping() {}

	// Optionally generates the light-map UV set first (changing the mesh's UVs and UV indices)
	// and saves the mesh with it to output_dir + "/mesh_with_lightmap_uvs.vlmesh" for inspection
	// (a failed save is reported and the build goes on); then fills the texel table at
	// width x height. Throws Veltra::Exception without a mesh, for a mesh without UV sets, and
	// when generating for a mesh that already has more than three UV sets.
	void build(const std::string& output_dir, int32_t map_width, int32_t map_height, bool generate_lightmap_uvs, PrintOutput& print_output);

	RayMesh* mesh; // the baked geometry when it is a mesh, else null

	// Per texel, in row-major order (index = row x width + column), the half-open range of
	// pixel_tri_indices listing the triangles whose last-UV-set image touches the texel, each
	// list in triangle order. UVs are clamped to [0, 1]; v = 1 lies in the last row.
	uint64_t width = 0;
	uint32_t height = 0;
	std::vector<std::pair<uint32_t, uint32_t>> pixel_tri_index_ranges;
	std::vector<uint32_t> pixel_tri_indices;
};
