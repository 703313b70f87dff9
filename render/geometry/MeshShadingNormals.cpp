#include "render/geometry/MeshShadingNormals.h"

#include "render/geometry/RayMesh.h"
#include "core/ParallelFor.h"
#include "core/PrintOutput.h"
#include "core/Task.h"
#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{

struct ShadingNormalsContext
{
	RayMeshVertex* vertices;
	const RayMeshTriangle* triangles;
	const RayMeshQuad* quads;
	float* vert_curvature;
	bool update_normals;
	uint32_t* vert_num_polys; // counted by CountVertexPolysTask
	uint32_t* vert_polys;     // sorted per vertex by ComputeVertInfoTask
	const uint32_t* vert_poly_offsets;
	uint32_t num_tris;
};

inline Vec4f posOf(const RayMeshVertex* verts, uint32_t i) { const float* p = verts[i].pos; return Vec4f(p[0], p[1], p[2], 0); }

// The unit normal of a polygon from its first three corners (a quad's too); zero for a polygon
// without area, which contributes nothing to its vertices.
inline Vec4f polyNormal(const RayMeshVertex* verts, const uint32_t* v)
{
	const Vec4f p0 = posOf(verts, v[0]);
	const Vec4f cross = crossProduct(posOf(verts, v[1]) - p0, posOf(verts, v[2]) - p0);
	const float len = length(cross);
	return (len > 0 && std::isfinite(len)) ? cross * (1 / len) : Vec4f(0.f);
}

class CountVertexPolysTask : public Veltra::Task
{
public:
	CountVertexPolysTask(ShadingNormalsContext* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t thread_index) override
	{
		const ShadingNormalsContext& c = *context;
		for(size_t i = begin; i < end; ++i)
		{
			const uint32_t* v = (i < c.num_tris) ? c.triangles[i].vertex_indices : c.quads[i - c.num_tris].vertex_indices;
			for(uint32_t k = 0, corners = (i < c.num_tris) ? 3 : 4; k < corners; ++k)
				std::atomic_ref<uint32_t>(c.vert_num_polys[v[k]]).fetch_add(1, std::memory_order_relaxed);
		}
	}

private:
	ShadingNormalsContext* context;
	size_t begin, end;
};

class ComputeVertInfoTask : public Veltra::Task
{
public:
	ComputeVertInfoTask(ShadingNormalsContext* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t thread_index) override
	{
		const ShadingNormalsContext& c = *context;
		for(size_t vi = begin; vi < end; ++vi)
		{
			Vec4f sum_N(0.f), sum_A(0.f), sum_G(0.f);
			const uint32_t first = c.vert_poly_offsets[vi];
			// Filled in any order on many threads: sums in increasing polygon order, as one thread
			// would. A vertex has a few polygons (about six in a closed triangle mesh): sorted by
			// insertion.
			uint32_t* const polys = c.vert_polys + first;
			const uint32_t num = c.vert_num_polys[vi];
			if(num > 32)
				std::sort(polys, polys + num);
			else
				for(uint32_t k = 1; k < num; ++k)
				{
					const uint32_t x = polys[k];
					uint32_t j = k;
					for(; j > 0 && polys[j - 1] > x; --j)
						polys[j] = polys[j - 1];
					polys[j] = x;
				}
			for(uint32_t k = 0; k < c.vert_num_polys[vi]; ++k)
			{
				const uint32_t poly = c.vert_polys[first + k];
				const bool is_tri = poly < c.num_tris;
				const uint32_t* v = is_tri ? c.triangles[poly].vertex_indices : c.quads[poly - c.num_tris].vertex_indices;
				// Worked out again for each corner: cheaper than a stored normal per polygon.
				const Vec4f N = polyNormal(c.vertices, v);
				if(N.x == 0 && N.y == 0 && N.z == 0)
					continue;
				const uint32_t n = is_tri ? 3 : 4;
				uint32_t corner = 0;
				while(corner < n && v[corner] != vi)
					++corner;
				const Vec4f p_next = posOf(c.vertices, v[(corner + 1) % n]);
				const Vec4f p_prev = posOf(c.vertices, v[(corner + n - 1) % n]);
				sum_N += N;
				sum_A += crossProduct(p_next, p_prev);
				sum_G += crossProduct(N, p_prev - p_next);
			}

			float* normal = c.vertices[vi].normal;
			const Vec4f supplied(normal[0], normal[1], normal[2], 0);
			const bool supplied_usable = isFinite(supplied) && length2(supplied) > 0;
			const float sum_N_len = length(sum_N);
			if((c.update_normals || !supplied_usable) && sum_N_len > 0)
			{
				const Vec4f n = sum_N * (1 / sum_N_len);
				normal[0] = n.x;
				normal[1] = n.y;
				normal[2] = n.z;
			}
			else if(!supplied_usable)
			{
				// No polygon with area uses this vertex, so no triangle that is drawn reads it.
				normal[0] = normal[1] = normal[2] = 0;
			}

			const Vec4f n(normal[0], normal[1], normal[2], 0);
			const float area_len = length(sum_A);
			c.vert_curvature[vi] = area_len > 0 ? -1.5f * dot(n, sum_G) / area_len : 0.f;
		}
	}

private:
	ShadingNormalsContext* context;
	size_t begin, end;
};

} // namespace


void computeShadingNormals(RayMesh& mesh, Veltra::TaskManager& task_manager, bool update_normals, PrintOutput& print_output, bool verbose)
{
	if(verbose)
		print_output.print("Computing shading normals for mesh '" + mesh.name + "'.");
	Timer timer;

	const uint32_t num_verts = (uint32_t)mesh.vertices.size();
	const uint32_t num_tris = (uint32_t)mesh.triangles.size();
	const uint32_t num_quads = (uint32_t)mesh.quads.size();
	mesh.vert_curvature.resize(num_verts);

	// How many polygons use each vertex (atomic counters: many threads).
	const uint32_t num_polys = num_tris + num_quads;
	std::vector<uint32_t> vert_num_polys(num_verts, 0);

	ShadingNormalsContext context;
	context.vertices = mesh.vertices.data();
	context.triangles = mesh.triangles.data();
	context.quads = mesh.quads.data();
	context.vert_curvature = mesh.vert_curvature.data();
	context.update_normals = update_normals;
	context.vert_num_polys = vert_num_polys.data();
	context.num_tris = num_tris;
	Veltra::runParallelForTasks<CountVertexPolysTask>(task_manager, &context, num_polys);

	// The polygons of each vertex (triangles, then quads at num_tris + q), listed on many threads
	// in any order; ComputeVertInfoTask sorts each vertex's list before it sums over it.
	std::vector<uint32_t> vert_poly_offsets(num_verts);
	uint32_t total = 0;
	for(uint32_t v = 0; v < num_verts; ++v)
	{
		vert_poly_offsets[v] = total;
		total += vert_num_polys[v];
	}
	std::vector<uint32_t> cursor = vert_poly_offsets;
	AlignedVector<uint32_t, 64> vert_polys(total); // every element written below
	Veltra::parallelForChunks(task_manager, num_polys, [&](size_t begin, size_t end) {
		for(size_t poly = begin; poly < end; ++poly)
		{
			const bool is_tri = poly < num_tris;
			const uint32_t* v = is_tri ? mesh.triangles[poly].vertex_indices : mesh.quads[poly - num_tris].vertex_indices;
			for(uint32_t c = 0, n = is_tri ? 3 : 4; c < n; ++c)
				vert_polys[std::atomic_ref<uint32_t>(cursor[v[c]]).fetch_add(1, std::memory_order_relaxed)] = (uint32_t)poly;
		}
	});

	context.vert_polys = vert_polys.data();
	context.vert_poly_offsets = vert_poly_offsets.data();
	Veltra::runParallelForTasks<ComputeVertInfoTask>(task_manager, &context, num_verts);

	if(verbose)
		print_output.print("\tElapsed: " + timer.elapsedStringDecimals(3));
}
