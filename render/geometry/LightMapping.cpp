#include "render/geometry/LightMapping.h"

#include "render/geometry/LightMapUVs.h"
#include "render/geometry/RayMesh.h"
#include "sdk/Mesh.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/PrintOutput.h"
#include "core/SmallVector.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

typedef SmallVector<uint32_t, 8> PixelList;

inline float clampUnit(float x) { return x > 0 ? (x < 1 ? x : 1) : 0; } // NaN -> 0

inline int64_t clampIndex(float x, int64_t n) { return std::min(std::max((int64_t)std::floor(x), (int64_t)0), n - 1); }

// Conservative rasterisation of one triangle given in texel units (corners within [0, W] x
// [0, H]): every texel whose closed square the triangle touches gets tri. Returns the entries
// appended.
size_t rasteriseTriangle(const float (&corner)[3][2], int64_t W, int64_t H, uint32_t tri, std::vector<PixelList>& lists)
{
	int order[3] = { 0, 1, 2 };
	std::sort(order, order + 3, [&](int a, int b) { return corner[a][1] < corner[b][1]; });
	const float* p[3] = { corner[order[0]], corner[order[1]], corner[order[2]] };
	const float y_lo = p[0][1], y_hi = p[2][1];

	size_t count = 0;
	const auto addSpan = [&](int64_t row, float x_min, float x_max)
	{
		const int64_t c1 = clampIndex(x_max, W);
		for(int64_t c = clampIndex(x_min, W); c <= c1; ++c)
		{
			lists[(size_t)(row * W + c)].push_back(tri);
			++count;
		}
	};

	if(!(y_lo < y_hi))
	{
		// A horizontal sliver: one row. v = 1 (y = H) belongs to the last row, as for any triangle.
		float x_min = p[0][0], x_max = p[0][0];
		for(int i = 1; i < 3; ++i)
		{
			x_min = std::min(x_min, p[i][0]);
			x_max = std::max(x_max, p[i][0]);
		}
		addSpan(clampIndex(y_lo, H), x_min, x_max);
		return count;
	}

	const int64_t r0 = clampIndex(y_lo, H), r1 = clampIndex(y_hi, H);
	for(int64_t r = r0; r <= r1; ++r)
	{
		// The triangle's section of the band [b0, b1]: its x extremes lie where the edges cross
		// the band's borders, or at corners inside the band.
		const float b0 = std::max((float)r, y_lo);
		const float b1 = std::min((float)(r + 1), y_hi);
		float x_min = std::numeric_limits<float>::infinity(), x_max = -x_min;
		const auto include = [&](float x)
		{
			x_min = std::min(x_min, x);
			x_max = std::max(x_max, x);
		};
		for(int i = 0; i < 3; ++i)
		{
			if(p[i][1] >= b0 && p[i][1] <= b1)
				include(p[i][0]);
			const float* a = p[i];
			const float* b = p[(i + 1) % 3];
			if(a[1] == b[1])
				continue; // a horizontal edge's ends are corners
			for(float y : { b0, b1 })
				if(y >= std::min(a[1], b[1]) && y <= std::max(a[1], b[1]))
				{
					const float t = std::min(std::max((y - a[1]) / (b[1] - a[1]), 0.f), 1.f);
					include(a[0] + t * (b[0] - a[0]));
				}
		}
		if(x_min <= x_max)
			addSpan(r, x_min, x_max);
	}
	return count;
}

} // namespace


void LightMapping::build(const std::string& output_dir, int32_t map_width, int32_t map_height, bool generate_lightmap_uvs, PrintOutput& print_output)
{
	if(!mesh)
		throw Veltra::Exception("Can't generate a lightmap for a geometry that is not a triangle mesh.");

	if(generate_lightmap_uvs)
	{
		print_output.print("==========Generating lightmap UVs==========");
		// The new set comes last; the mesh file and the GPU path carry at most four.
		if(mesh->num_uv_sets > 3)
			throw Veltra::Exception("Can't generate lightmap UVs for mesh '" + mesh->name + "': it has " + StringUtils::toString(mesh->num_uv_sets) +
				" UV sets, at most 3 are allowed.");

		Veltra::Mesh sdk_mesh;
		mesh->toMesh(sdk_mesh);
		generateLightMapUVs(sdk_mesh, print_output);
		// setFromMesh replaces vertices and UVs but appends polygons. Positions and vertex indices
		// are unchanged, so arrays shared with an accelerator keep their size and place.
		mesh->triangles.resize(0);
		mesh->quads.resize(0);
		mesh->setFromMesh(sdk_mesh);

		const std::string path = output_dir + "/mesh_with_lightmap_uvs.vlmesh";
		print_output.print("Saving mesh with generated lightmap UVs to '" + path + "'...");
		try
		{
			Veltra::Mesh::writeToFile(path, sdk_mesh, /*use_compression=*/true);
			conPrint("Done.");
			print_output.print("Done.");
		}
		catch(Veltra::Exception& e)
		{
			conPrint("Error: failed to save mesh to '" + path + "': " + e.what());
		}
	}

	if(mesh->num_uv_sets == 0)
		throw Veltra::Exception("Can't generate a lightmap for a mesh with zero UV sets.  Use 'generate_lightmap_uvs' render setting to generate UVs");

	const int64_t W = std::max<int64_t>(map_width, 0), H = std::max<int64_t>(map_height, 0);
	width = (uint64_t)W;
	height = (uint32_t)H;
	std::vector<PixelList> lists((size_t)(W * H));

	conPrint("Generating pixel_tri_indices...");
	Timer timer;
	const uint32_t K = mesh->num_uv_sets;
	size_t num_entries = 0;
	if(W > 0 && H > 0)
		for(size_t t = 0; t < mesh->triangles.size(); ++t)
		{
			float corner[3][2];
			for(int c = 0; c < 3; ++c)
			{
				const Vec2f& uv = mesh->uvs[(size_t)mesh->triangles[t].uv_indices[c] * K + (K - 1)];
				corner[c][0] = (float)W * clampUnit(uv.x);
				corner[c][1] = (float)H * clampUnit(uv.y);
			}
			num_entries += rasteriseTriangle(corner, W, H, (uint32_t)t, lists);
		}
	conPrint("Done generating pixel_tri_indices.");

	pixel_tri_index_ranges.resize(lists.size());
	pixel_tri_indices.clear();
	pixel_tri_indices.reserve(num_entries);
	for(size_t i = 0; i < lists.size(); ++i)
	{
		const uint32_t begin = (uint32_t)pixel_tri_indices.size();
		pixel_tri_indices.insert(pixel_tri_indices.end(), lists[i].begin(), lists[i].end());
		pixel_tri_index_ranges[i] = std::make_pair(begin, (uint32_t)pixel_tri_indices.size());
	}

	conPrint("Tri rasterisation took " + timer.elapsedStringSigFigs() + " for " + StringUtils::toString((uint64_t)mesh->triangles.size()) +
		" tris.  grid cells: " + StringUtils::toString((uint64_t)(W * H)) + ", total_num_indices: " + StringUtils::toString((uint64_t)num_entries));
	conPrint("LightMapping::build() done.");
}
