/*
 * Builds new meshes from an existing one, either as a plain copy or cut down to the kept side of a
 * list of planes. Both paths start from the source's settings and its vertex, UV and curvature
 * arrays, then fill in triangles. Clipping runs one plane at a time, and each plane's surviving
 * triangles are the next one's input. Cut points are only appended, so indices held by earlier
 * triangles stay valid. The source mesh is not changed.
 */
#include "render/geometry/RayMesh.h"

#include <cmath>
#include <vector>


namespace
{

// Appends the vertex (1 - t) a + t b (position, shading normal, curvature and, for every UV
// set, the pair at the two corners' UV indices). Returns the new vertex and UV indices.
void appendEdgeVertex(RayMesh& m, const RayMeshTriangle& tri, int a, int b, float t, uint32_t& vert_out, uint32_t& uv_out)
{
	const uint32_t va = tri.vertex_indices[a], vb = tri.vertex_indices[b];
	// Copies: push_back may move the arrays.
	const RayMeshVertex A = m.vertices[va], B = m.vertices[vb];
	RayMeshVertex v;
	for(int k = 0; k < 3; ++k)
	{
		v.pos[k] = (1 - t) * A.pos[k] + t * B.pos[k];
		// The blended normal is not rescaled, so it can be shorter than its two ends.
		v.normal[k] = (1 - t) * A.normal[k] + t * B.normal[k];
	}
	vert_out = (uint32_t)m.vertices.size();
	m.vertices.push_back(v);
	if(va < m.vert_curvature.size() && vb < m.vert_curvature.size())
		m.vert_curvature.push_back((1 - t) * m.vert_curvature[va] + t * m.vert_curvature[vb]);
	else
		m.vert_curvature.push_back(0.f);

	const uint32_t n = m.num_uv_sets;
	// Must be taken before the pairs are pushed: with 2 sets and 6 pairs stored, the new UV index
	// is 3.
	uv_out = n > 0 ? (uint32_t)(m.uvs.size() / n) : 0;
	for(uint32_t s = 0; s < n; ++s)
	{
		const Vec2f p = m.uvs[(size_t)tri.uv_indices[a] * n + s], q = m.uvs[(size_t)tri.uv_indices[b] * n + s];
		m.uvs.push_back(Vec2f((1 - t) * p.x + t * q.x, (1 - t) * p.y + t * q.y));
	}
}

// Material word and inv_cross_magnitude come along from src; the latter no longer fits the new
// corners until clipToPlanes recomputes it at the end.
RayMeshTriangle makeTri(const RayMeshTriangle& src, uint32_t v0, uint32_t uv0, uint32_t v1, uint32_t uv1, uint32_t v2, uint32_t uv2)
{
	RayMeshTriangle t = src;
	t.vertex_indices[0] = v0;
	t.vertex_indices[1] = v1;
	t.vertex_indices[2] = v2;
	t.uv_indices[0] = uv0;
	t.uv_indices[1] = uv1;
	t.uv_indices[2] = uv2;
	return t;
}

} // namespace


// Leaves triangles and quads empty for the caller to fill.
Reference<RayMesh> RayMesh::newWithSettings() const
{
	Reference<RayMesh> m = new RayMesh(name, normal_smoothing, max_num_subdivisions, subdivide_pixel_threshold, subdivision_smoothing,
		subdivide_curvature_threshold, view_dependent_subdivision, displacement_error_threshold);
	m->num_smoothings = num_smoothings;
	m->vertices = vertices;
	m->num_uv_sets = num_uv_sets;
	m->uvs = uvs;
	m->vert_curvature = vert_curvature;
	return m;
}


Reference<RayMesh> RayMesh::clone() const
{
	Reference<RayMesh> m = newWithSettings();
	m->triangles = triangles;
	m->quads = quads;
	m->bounding_radius = bounding_radius;
	m->planar = planar;
	m->planar_normal = planar_normal;
	return m;
}


// Reads only the triangles array, so quads take part only once they have been split.
Reference<RayMesh> RayMesh::clipToPlanes(const std::vector<Plane>& planes) const
{
	Reference<RayMesh> m = newWithSettings();
	RayMesh& out = *m;

	std::vector<RayMeshTriangle> work(triangles.begin(), triangles.end()), next;
	for(const Plane& plane : planes)
	{
		next.clear();
		next.reserve(work.size());
		for(const RayMeshTriangle& tri : work)
		{
			// Positions come from out, not this mesh, because after the first plane a triangle may
			// refer to appended vertices.
			float d[3];
			for(int c = 0; c < 3; ++c)
				d[c] = dot(out.vertPos(tri.vertex_indices[c]), plane.normal) - plane.d;

			if(d[0] >= 0 && d[1] >= 0 && d[2] >= 0)
			{
				next.push_back(tri);
				continue;
			}
			if(!(d[0] > 0 || d[1] > 0 || d[2] > 0))
				continue; // nothing on the kept side

			// A corner exactly on the plane with the other two on either side: the kept part
			// is the triangle (on-plane corner, kept corner, cut point), in the source winding.
			int zero = -1;
			// With finite distances, one corner is now in front and one behind, so at most one can
			// be zero.
			for(int c = 0; c < 3; ++c)
				if(d[c] == 0)
					zero = c;
			if(zero >= 0)
			{
				const int c1 = (zero + 1) % 3, c2 = (zero + 2) % 3;
				if((d[c1] > 0 && d[c2] < 0) || (d[c1] < 0 && d[c2] > 0))
				{
					const int pos = d[c1] > 0 ? c1 : c2, neg = d[c1] > 0 ? c2 : c1;
					uint32_t vx, uvx;
					appendEdgeVertex(out, tri, pos, neg, std::fabs(d[pos] / (d[pos] - d[neg])), vx, uvx);
					const uint32_t vz = tri.vertex_indices[zero], uvz = tri.uv_indices[zero];
					const uint32_t vp = tri.vertex_indices[pos], uvp = tri.uv_indices[pos];
					if(pos == c1)
						next.push_back(makeTri(tri, vz, uvz, vp, uvp, vx, uvx));
					else
						next.push_back(makeTri(tri, vz, uvz, vx, uvx, vp, uvp));
					continue;
				}
			}

			// The lone corner a (alone on its side) and the others b, c in winding order.
			int a, b, c;
			// Two distances with a positive product share a side, which leaves the third corner
			// alone. Each choice is a rotation of (0, 1, 2), so the winding survives.
			if(d[0] * d[1] > 0)
				a = 2, b = 0, c = 1;
			else if(d[0] * d[2] > 0)
				a = 1, b = 2, c = 0;
			else
				a = 0, b = 1, c = 2;

			uint32_t vx, uvx, vy, uvy;
			// The signs differ, so the fraction lies between 0 and 1, measured from a: distances 1
			// and -3 give 1/4. Neighbouring triangles each append their own copy of a shared cut
			// point.
			appendEdgeVertex(out, tri, a, b, std::fabs(d[a] / (d[a] - d[b])), vx, uvx);
			appendEdgeVertex(out, tri, a, c, std::fabs(d[a] / (d[a] - d[c])), vy, uvy);
			const uint32_t va = tri.vertex_indices[a], vb = tri.vertex_indices[b], vc = tri.vertex_indices[c];
			const uint32_t uva = tri.uv_indices[a], uvb = tri.uv_indices[b], uvc = tri.uv_indices[c];
			// For corners (0, 0), (2, 0), (0, 2) and the plane x >= 1 the distances are -1, 1, -1.
			// Corner 1 is alone and kept, giving (2, 0), (1, 1), (1, 0).
			if(d[a] > 0)
				next.push_back(makeTri(tri, va, uva, vx, uvx, vy, uvy));
			else if(!(d[a] == 0))
			{
				// Cutting off a leaves the quad x, b, c, y, split along the diagonal from b to y.
				next.push_back(makeTri(tri, vx, uvx, vb, uvb, vy, uvy));
				next.push_back(makeTri(tri, vy, uvy, vb, uvb, vc, uvc));
			}
		}
		work.swap(next);
	}

	out.triangles.resize(work.size());
	for(size_t i = 0; i < work.size(); ++i)
	{
		RayMeshTriangle& t = work[i];
		const Vec4f p0 = out.vertPos(t.vertex_indices[0]);
		// Recomputed from the final positions, once all planes are done, for uncut triangles too.
		t.inv_cross_magnitude = 1 / length(crossProduct(out.vertPos(t.vertex_indices[1]) - p0, out.vertPos(t.vertex_indices[2]) - p0));
		out.triangles[i] = t;
	}
	return m;
}
