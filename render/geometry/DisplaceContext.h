#pragma once

#include "render/geometry/Geometry.h"
#include "render/geometry/HitInfo.h"
#include "core/Vec2f.h"
#include "core/Vec4f.h"

#include <cstdint>
#include <vector>

// Where a displacement-type parameter (displacement, bump, blend factors) is evaluated: a point
// of a polygon or a hit, with the evaluator that answers its texture coordinates.
class DisplaceEvalContext
{
public:
	const HitInfo* hitinfo;
	const UVCoordEvaluator* uvcoord_evaluator;
	Vec4f N_ws; // world-space normal
	Vec4f N_os; // object-space normal
	float mean_curvature;
	float time;
};


// A UVCoordEvaluator answering from fields the caller sets per sample point: the object-space
// position and one pair of coordinates per set. Used by the polygon variation tests.
class DisplaceUVCoordEvaluator : public UVCoordEvaluator
{
public:
	// (0, 0) for a set it does not hold.
	Vec2f getUVCoords(const HitInfo& hitinfo, unsigned int texcoord_set) const override
	{
		return texcoord_set < texcoords.size() ? texcoords[texcoord_set] : Vec2f(0, 0);
	}
	// No surface parameterisation: the identity.
	Vec2f getUVCoordsAndPartials(const HitInfo& hitinfo, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const override
	{
		duv_dalphabeta = Matrix2f::identity();
		return getUVCoords(hitinfo, texcoord_set);
	}
	void getPosAndGeomNormal(const HitInfo&, Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec4f& N_g_os_out) const override
	{
		pos_os_out = pos_os;
		pos_os_rel_error_out = 0;
		N_g_os_out = Vec4f(0, 0, 1, 0);
	}

	Vec4f pos_os;
	std::vector<Vec2f> texcoords; // one per set
};


// A triangle or quad of a mesh being displaced, and the question whether its displacement,
// interpolated from the vertices, departs from the parameter's by error_threshold anywhere.
class PolygonDisplaceContext
{
public:
	int vertexCount() const { return num_verts == 3 ? 3 : 4; }
	// Vertex v's coordinates of one set: the array holds all vertices of set 0, then of set 1 ...;
	// (0, 0) for a set the polygon does not have.
	Vec2f vertexTexCoords(unsigned int set, int v) const
	{
		return set < num_uv_sets ? vert_texcoords[set * (unsigned int)vertexCount() + (unsigned int)v] : Vec2f(0, 0);
	}

	Vec4f vert_pos_os[4];
	DisplaceUVCoordEvaluator* evaluator; // the test sets its position and coordinates per sample
	const Vec2f* vert_texcoords;
	int32_t num_verts; // 3 for a triangle; any other value is a quad
	unsigned int num_uv_sets;
	float vert_displacements[4];
	float error_threshold;
	int32_t N; // sampling resolution
};
