#pragma once

#include "sdk/Mesh.h"

#include <cmath>

// The benchmarks' stand-in for a real model: 709 x 709 vertices, 708^2 quads as 1,002,528
// triangles over a rolling surface.
inline void generateBenchMesh(Veltra::Mesh& mesh)
{
	const int n = 709;
	mesh.vert_positions.reserve((size_t)n * n);
	for(int j = 0; j < n; ++j)
		for(int i = 0; i < n; ++i)
		{
			const float x = (float)i / (n - 1), y = (float)j / (n - 1);
			mesh.vert_positions.push_back(Veltra::Mesh::Vec3f{x, y, 0.05f * std::sin(20 * x) * std::cos(13 * y)});
		}
	mesh.triangles.reserve((size_t)2 * (n - 1) * (n - 1));
	for(int j = 0; j + 1 < n; ++j)
		for(int i = 0; i + 1 < n; ++i)
		{
			const uint32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
			mesh.triangles.push_back(Veltra::Triangle{ {a, b, c}, {0, 0, 0}, 0 });
			mesh.triangles.push_back(Veltra::Triangle{ {a, c, d}, {0, 0, 0}, 0 });
		}
}
