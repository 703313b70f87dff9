#pragma once

#include "sdk/Mesh.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// Writes the mesh's positions and triangles as a binary little-endian PLY file (float x, y, z;
// a uchar-counted int list per face), as scanners and exporters write them. Returns the size
// in bytes, 0 when the file could not be written.
inline size_t writeBinaryPLY(const Veltra::Mesh& mesh, const std::string& path)
{
	FILE* f = std::fopen(path.c_str(), "wb");
	if(!f)
		return 0;
	const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(mesh.vert_positions.size()) +
		"\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(mesh.triangles.size()) +
		"\nproperty list uchar int vertex_indices\nend_header\n";
	std::vector<unsigned char> bytes(header.begin(), header.end());
	const size_t vert_start = bytes.size();
	bytes.resize(vert_start + 12 * mesh.vert_positions.size() + 13 * mesh.triangles.size());
	std::memcpy(bytes.data() + vert_start, mesh.vert_positions.data(), 12 * mesh.vert_positions.size()); // little-endian host
	unsigned char* p = bytes.data() + vert_start + 12 * mesh.vert_positions.size();
	for(const Veltra::Triangle& t : mesh.triangles)
	{
		*p++ = 3;
		std::memcpy(p, t.vertex_indices, 12);
		p += 12;
	}
	const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	return (std::fclose(f) == 0 && ok) ? bytes.size() : 0;
}
