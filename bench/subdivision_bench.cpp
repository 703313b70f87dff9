// Times subdivision and displacement of a generated mesh of 100,000 quads (a 400 x 250 rolling
// height field with UVs) by two smooth levels, on 1, 2, 4, 8 and all threads, and prints wall
// time, output size and the speed-up over one thread.
//
// Usage: subdivision_bench [levels]

#include "render/geometry/DisplacementUtils.h"
#include "core/PrintOutput.h"
#include "core/TaskManager.h"
#include "core/Timer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Input
{
	AlignedVector<RayMeshQuad, 16> quads;
	std::vector<RayMeshVertex> verts;
	std::vector<Vec2f> uvs;
};

void generate(Input& in)
{
	const int nx = 400, ny = 250;
	for(int j = 0; j <= ny; ++j)
		for(int i = 0; i <= nx; ++i)
		{
			const float x = (float)i / nx, y = (float)j / ny;
			in.verts.push_back(RayMeshVertex{ { x, y, 0.05f * std::sin(20 * x) * std::cos(13 * y) }, { 0, 0, 0 } });
			in.uvs.push_back(Vec2f(x, y));
		}
	for(int j = 0; j < ny; ++j)
		for(int i = 0; i < nx; ++i)
		{
			const uint32_t v0 = (uint32_t)(j * (nx + 1) + i);
			RayMeshQuad q;
			const uint32_t v[4] = { v0, v0 + 1, v0 + nx + 2, v0 + nx + 1 };
			for(int k = 0; k < 4; ++k)
				q.vertex_indices[k] = q.uv_indices[k] = v[k];
			q.tri_mat_index = 1;
			in.quads.push_back(q);
		}
}

} // namespace


int main(int argc, char** argv)
{
	const unsigned int levels = argc > 1 ? (unsigned int)std::atoi(argv[1]) : 2;
	Input in;
	generate(in);
	std::printf("subdivision_bench: %zu quads, %zu vertices, %u smooth levels\n", in.quads.size(), in.verts.size(), levels);

	DUOptions options;
	options.max_num_subdivisions = levels;
	options.num_smoothings = levels;

	const size_t all = std::max(1u, std::thread::hardware_concurrency());
	double one_thread = 0;
	for(const size_t threads : { (size_t)1, (size_t)2, (size_t)4, (size_t)8, all })
	{
		AlignedVector<RayMeshTriangle, 32> tris;
		AllocatorBackedVector<RayMeshVertex, 32> verts;
		for(const RayMeshVertex& v : in.verts) verts.push_back(v);
		AlignedVector<Vec2f, 32> uvs;
		for(const Vec2f& uv : in.uvs) uvs.push_back(uv);
		AlignedVector<float, 16> curvature;
		Veltra::TaskManager task_manager(threads);
		BufferedPrintOutput print; // the driver's own lines are not timed output here

		Timer timer;
		DisplacementUtils::subdivideAndDisplace("bench", task_manager, print, {}, tris, in.quads, verts, uvs, curvature, 1, options,
			true, 0.f, nullptr);
		const double t = timer.elapsed();
		if(threads == 1)
			one_thread = t;
		std::printf("threads %3zu: %8.3f s, %zu triangles, %zu vertices, speed-up %.2f\n", threads, t, tris.size(), verts.size(),
			one_thread / t);
	}
	return 0;
}
