#pragma once

#include "core/Vec2f.h"
#include "core/Vec3f.h"

#include <cstdint>
#include <vector>

// Vertex and index arrays of a mesh the engine makes itself (positions, normals, one UV set,
// 32-bit indices), before upload.
struct BuiltinMeshArrays
{
	std::vector<Vec3f> positions;
	std::vector<Vec3f> normals;
	std::vector<Vec2f> uvs;
	std::vector<uint32_t> indices;
};

// The unit sphere: 100 steps in longitude and 50 in colatitude, one quad of four unshared
// vertices per step pair, pole at +z; normal = position, uv = (phi, theta) in radians.
BuiltinMeshArrays makeUnitSphereArrays();
// The segment from (0,0,0) to (1,0,0), drawn as a line.
BuiltinMeshArrays makeLineArrays();
// The unit cube [0,1]^3: four vertices per face, faces -x, +x, -y, +y, -z, +z, outward normals.
BuiltinMeshArrays makeUnitCubeArrays();
// The unit quad [0,1]^2 at z = 0, facing +z.
BuiltinMeshArrays makeUnitQuadArrays();
