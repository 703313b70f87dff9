/*
 * Generates vertex and index arrays for a few fixed shapes on the CPU. Each function fills
 * positions, normals and uvs in step, so one index addresses all three. The solid shapes are built
 * from quads of four vertices, split into triangles 0,1,2 and 0,2,3, while the line has just two
 * indices and must be drawn as a line.
 */
#include "qt/opengl/BuiltinMeshes.h"

#include <cmath>

BuiltinMeshArrays makeUnitSphereArrays()
{
	const int phi_res = 100;
	// Has to stay half of phi_res, because both angles use the same step: 50 steps of 2π/100 make
	// π.
	const int theta_res = 50;
	// One step for both angles, in single precision, so theta ends at pi.
	const float d = 6.2831855f / (float)phi_res;

	BuiltinMeshArrays m;
	// 100 × 50 quads give 20000 vertices and, at six per quad, 30000 indices.
	m.positions.reserve(phi_res * theta_res * 4);
	m.normals.reserve(phi_res * theta_res * 4);
	m.uvs.reserve(phi_res * theta_res * 4);
	m.indices.reserve(phi_res * theta_res * 6);

	const auto add = [&](float phi, float theta) {
		const Vec3f p(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
		m.positions.push_back(p);
		m.normals.push_back(p);
		m.uvs.push_back(Vec2f(phi, theta));
	};
	for(int i = 0; i < phi_res; ++i)
		for(int j = 0; j < theta_res; ++j)
		{
			// Read before the four corners are added, so it is the index of the first of them.
			const uint32_t v = (uint32_t)m.positions.size();
			const float phi0 = (float)i * d, phi1 = (float)(i + 1) * d;
			const float theta0 = (float)j * d, theta1 = (float)(j + 1) * d;
			// In the first row theta0 is 0, so the first two corners both lie on the pole and
			// triangle 0,1,2 has no area.
			add(phi0, theta0);
			add(phi1, theta0);
			add(phi1, theta1);
			add(phi0, theta1);
			for(uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
				m.indices.push_back(v + k);
		}
	return m;
}

BuiltinMeshArrays makeLineArrays()
{
	BuiltinMeshArrays m;
	m.positions = {Vec3f(0, 0, 0), Vec3f(1, 0, 0)};
	m.normals = {Vec3f(0, 0, 1), Vec3f(0, 0, 1)};
	m.uvs = {Vec2f(0, 0), Vec2f(1, 0)};
	m.indices = {0, 1};
	return m;
}

BuiltinMeshArrays makeUnitCubeArrays()
{
	struct Corner
	{
		float x, y, z, u, v;
	};
	// Corners run anticlockwise as seen from outside. For -x, the edges (0,0,1) and (0,1,1) have
	// the cross product (-1,0,0), the outward normal. The order of the faces must match
	// face_normals.
	static const Corner corners[6][4] = {
		{{0, 0, 0, 1, 0}, {0, 0, 1, 1, 1}, {0, 1, 1, 0, 1}, {0, 1, 0, 0, 0}}, // -x
		{{1, 0, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 1, 1, 1}, {1, 0, 1, 0, 1}}, // +x
		{{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 1, 1, 1}, {0, 0, 1, 0, 1}}, // -y
		{{0, 1, 0, 1, 0}, {0, 1, 1, 1, 1}, {1, 1, 1, 0, 1}, {1, 1, 0, 0, 0}}, // +y
		{{0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 0, 0, 0, 1}}, // -z
		{{0, 0, 1, 0, 0}, {1, 0, 1, 1, 0}, {1, 1, 1, 1, 1}, {0, 1, 1, 0, 1}}, // +z
	};
	static const Vec3f face_normals[6] = {Vec3f(-1, 0, 0), Vec3f(1, 0, 0), Vec3f(0, -1, 0), Vec3f(0, 1, 0), Vec3f(0, 0, -1),
		Vec3f(0, 0, 1)};

	BuiltinMeshArrays m;
	for(uint32_t f = 0; f < 6; ++f)
	{
		for(const Corner& c : corners[f])
		{
			m.positions.push_back(Vec3f(c.x, c.y, c.z));
			m.normals.push_back(face_normals[f]);
			m.uvs.push_back(Vec2f(c.u, c.v));
		}
		// Face f owns vertices 4f to 4f + 3; face 2, for instance, uses 8 to 11.
		for(uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
			m.indices.push_back(4 * f + k);
	}
	return m;
}

BuiltinMeshArrays makeUnitQuadArrays()
{
	BuiltinMeshArrays m;
	m.positions = {Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)};
	m.normals.assign(4, Vec3f(0, 0, 1));
	m.uvs = {Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 1), Vec2f(0, 1)};
	m.indices = {0, 1, 2, 0, 2, 3};
	return m;
}
