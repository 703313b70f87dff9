/*
 * Holds a triangle mesh for the ray tracer: takes in the loaded geometry, prepares it, builds an
 * Embree tree over it and answers hit, shading and sampling queries. Data moves in one direction:
 * setFromMesh or addTriangle fills the arrays, subdivideAndDisplace may move vertices and turns
 * quads into triangles, and build then makes the tree that tracing needs. Each triangle caches the
 * inverse length of its edge cross product, so a hit gets its unit normal without a square root;
 * code that moves vertices must refresh that value. Hits name a triangle by index and a point by
 * the weights of corners 1 and 2, which the query methods use to interpolate corner data.
 */
#include "render/geometry/RayMesh.h"

#include "render/geometry/DisplacementUtils.h"
#include "render/geometry/EmbreeAccel.h"
#include "render/geometry/MaterialDisplacement.h"
#include "render/geometry/MeshShadingNormals.h"
#include "render/geometry/PaddingAllocator.h"
#include "render/geometry/Ray.h"
#include "sdk/Mesh.h"
#include "core/CancelledException.h"
#include "core/Exception.h"
#include "core/Matrix4f.h"
#include "core/ParallelFor.h"
#include "core/PrintOutput.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/TransformPath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <xmmintrin.h>
#include <new>

namespace
{

// Triangles whose edge cross product is shorter than this have no usable normal; nor have those
// whose cross product overflows (corners far apart: a hit's normal would be NaN) or is NaN.
const float MIN_CROSS_LENGTH = 2.0e-20f;
const float MAX_CROSS_LENGTH = std::numeric_limits<float>::max();

// Written as a negated <= so that NaN, which fails every such comparison, counts as unbounded
// along with infinity. A zero length is bounded: such a triangle is degenerate but not reported.
inline bool unboundedCross(float cross_len) { return !(cross_len <= MAX_CROSS_LENGTH); }

float l1Norm(const float* p) { return std::fabs(p[0]) + std::fabs(p[1]) + std::fabs(p[2]); }

// A corner's position in four lanes; the fourth holds the vertex's next float (its normal's x)
// and never reaches a result.
inline __m128 cornerLanes(const float* pos) { return _mm_loadu_ps(pos); }

// p0 w + p1 a + p2 b lane by lane, in the order of the Vec4f form.
inline __m128 interpolateLanes(__m128 p0, __m128 p1, __m128 p2, float w, float a, float b)
{
	// The order of the additions matters: float addition is not associative, so regrouping could
	// change the last bits and break agreement with the Vec4f form.
	return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, _mm_set1_ps(w)), _mm_mul_ps(p1, _mm_set1_ps(a))), _mm_mul_ps(p2, _mm_set1_ps(b)));
}

// The point p0 w + p1 a + p2 b (w = 1).
inline Vec4f interpolateCorners(__m128 p0, __m128 p1, __m128 p2, float w, float a, float b)
{
	// All four lanes are stored and w is then overwritten, because the fourth lane holds a blend
	// of normal components rather than a coordinate.
	Vec4f out;
	_mm_storeu_ps(&out.x, interpolateLanes(p0, p1, p2, w, a, b));
	out.w = 1;
	return out;
}

// A vertex's shading normal in lanes 1 to 3 and its position's z in lane 0: a load within the
// vertex's own 24 bytes, so a hit touches no cache line beyond its corners'.
inline __m128 normalLanes(const RayMeshVertex& v) { return _mm_loadu_ps(v.pos + 2); }

// crossProduct(p1 - p0, p2 - p0) * s, as the Vec4f form computes it (w = 0 * s).
inline Vec4f edgeCross(__m128 p0, __m128 p1, __m128 p2, float s)
{
	// The shuffles form e1.yzx * e2.zxy - e1.zxy * e2.yzx. For corners (0,0,0), (1,0,0), (0,1,0)
	// the first product is (0,0,1) and the second is zero, giving (0,0,1): counter-clockwise
	// corners face the viewer. With s = 0.5 the length is the triangle's area, with the cached
	// inverse magnitude it is 1.
	const __m128 e1 = _mm_sub_ps(p1, p0), e2 = _mm_sub_ps(p2, p0);
	Vec4f out;
	_mm_storeu_ps(&out.x, _mm_sub_ps(_mm_mul_ps(_mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 0, 2, 1)), _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 1, 0, 2))),
		_mm_mul_ps(_mm_shuffle_ps(e1, e1, _MM_SHUFFLE(3, 1, 0, 2)), _mm_shuffle_ps(e2, e2, _MM_SHUFFLE(3, 0, 2, 1)))));
	// Clears the fourth lane before scaling, since it was computed from the floats that follow the
	// positions.
	out.w = 0;
	return out * s;
}

// f(begin, end) over [0, n): in chunks on the task manager's threads when there is one.
template <class F>
void forChunks(Veltra::TaskManager* task_manager, size_t n, const F& f)
{
	// Without a task manager f runs once on the calling thread, and not at all when n is 0. With
	// one, calls may overlap, so f must write only to its own range or use atomics.
	if(task_manager)
		Veltra::parallelForChunks(*task_manager, n, f);
	else if(n > 0)
		f(0, n);
}

} // namespace


// The mesh starts empty. planar, planar_normal and bounding_radius hold placeholders until build
// computes them, and subdivided stays false until subdivideAndDisplace has run to its end.
RayMesh::RayMesh(const std::string& name_, bool normal_smoothing_, unsigned int max_num_subdivisions_,
	double subdivide_pixel_threshold_, bool subdivision_smoothing_, double subdivide_curvature_threshold_,
	bool view_dependent_subdivision_, double displacement_error_threshold_)
:	Geometry(GeometryType_RayMesh, /*sub_elements_curved=*/false),
	name(name_),
	normal_smoothing(normal_smoothing_),
	num_uv_sets(0),
	max_num_subdivisions(max_num_subdivisions_),
	num_smoothings(2),
	subdivide_pixel_threshold(subdivide_pixel_threshold_),
	subdivide_curvature_threshold(subdivide_curvature_threshold_),
	subdivision_smoothing(subdivision_smoothing_),
	subdivided(false),
	vertex_normals_provided(false),
	view_dependent_subdivision(view_dependent_subdivision_),
	displacement_error_threshold(displacement_error_threshold_),
	num_dropped_without_normal(0),
	bounding_radius(0),
	planar(false),
	planar_normal(666, 666, 666, 666)
{
	// One allocator serves all three arrays and is set while they are still empty, so that no
	// element is ever stored in memory from another one.
	const Reference<PaddingAllocator> allocator = new PaddingAllocator();
	vertices.setAllocator(allocator);
	triangles.setAllocator(allocator);
	uvs.setAllocator(allocator);
}


// The tree (and with it the Embree scene that reads the arrays) goes first.
RayMesh::~RayMesh()
{
	tree.reset();
}


// Twice the triangle's area. The result is infinite or NaN when the corners are too far apart or
// not finite, which callers test for.
float RayMesh::crossLength(const uint32_t* v) const
{
	const Vec4f p0 = vertPos(v[0]);
	return length(crossProduct(vertPos(v[1]) - p0, vertPos(v[2]) - p0));
}


// Fills t only when the triangle is kept; on false, t is left as it was. The test is phrased as
// "not within the range" so that a NaN length is rejected too. With drop_degenerate off, a
// triangle without area is kept with an infinite inverse magnitude.
bool RayMesh::makeTriangle(const uint32_t* v, const uint32_t* uv, uint32_t tri_mat_index, bool drop_degenerate, RayMeshTriangle& t) const
{
	const float cross_len = crossLength(v);
	if(drop_degenerate && !(cross_len >= MIN_CROSS_LENGTH && cross_len <= MAX_CROSS_LENGTH))
		return false;
	for(int c = 0; c < 3; ++c)
	{
		t.vertex_indices[c] = v[c];
		t.uv_indices[c] = uv[c];
	}
	t.inv_cross_magnitude = 1 / cross_len;
	t.tri_mat_index = tri_mat_index;
	return true;
}


// Serial counterpart of appendTriangles for one triangle. A dropped triangle is counted only if
// its cross product is not finite; one that is merely too small vanishes silently. The length is
// recomputed just for dropped triangles, so kept ones pay nothing for the count.
void RayMesh::appendTriangle(const uint32_t* v, const uint32_t* uv, uint32_t tri_mat_index, bool drop_degenerate)
{
	RayMeshTriangle t;
	if(makeTriangle(v, uv, tri_mat_index, drop_degenerate, t))
		triangles.push_back(t);
	else if(unboundedCross(crossLength(v)))
		++num_dropped_without_normal;
}


// One pass over fixed chunks of the candidates, each chunk writing its kept triangles from its
// first candidate's slot on (never past its last one); then the chunks are closed up in order,
// so the order is the serial one. get returns false for a candidate with a bad index: then
// nothing is added and the first such candidate is returned (else num).
template <class GetCandidate>
size_t RayMesh::appendTriangles(Veltra::TaskManager* task_manager, size_t num, bool drop_degenerate, bool count_unbounded,
	const GetCandidate& get)
{
	if(num == 0)
		return num;
	// Taking the minimum with num gives every chunk at least one candidate. Several chunks per
	// thread even out the load when some of them drop many triangles.
	const size_t num_chunks = std::min<size_t>(num, task_manager ? 64 * task_manager->getNumThreads() : 1);
	// Splits num as evenly as integers allow: 10 candidates in 4 chunks begin at 0, 2, 5 and 7,
	// and chunk 4 would begin at 10, which closes the last one.
	const auto chunkBegin = [&](size_t c) { return num * c / num_chunks; };
	std::vector<size_t> chunk_kept(num_chunks, 0);
	std::atomic<size_t> first_bad(num);
	std::atomic<size_t> unbounded(0); // touched only for triangles without a finite normal
	const size_t base = triangles.size();
	triangles.resize(base + num); // the new elements are written below, or cut off
	// Taken after the resize, which may move the array. The array must not be resized again until
	// the chunks are done, since they all write through this pointer.
	RayMeshTriangle* const out = triangles.data() + base;
	forChunks(task_manager, num_chunks, [&](size_t begin, size_t end) {
		for(size_t c = begin; c < end; ++c)
		{
			// t advances only past kept triangles, so it never overtakes i. A dropped candidate's
			// slot is simply reused by the next one.
			RayMeshTriangle* t = out + chunkBegin(c);
			uint32_t v[3], uv[3], mat = 0;
			for(size_t i = chunkBegin(c); i < chunkBegin(c + 1); ++i)
			{
				if(!get(i, v, uv, mat))
				{
					// An atomic minimum: a failed exchange reloads seen, and the loop ends once i
					// is stored or a smaller index is there. If chunks report 900 and 40 in either
					// order, 40 remains, so the reported error does not depend on thread timing.
					size_t seen = first_bad.load();
					while(i < seen && !first_bad.compare_exchange_weak(seen, i))
					{}
					break; // later candidates of this chunk cannot come first
				}
				if(makeTriangle(v, uv, mat, drop_degenerate, *t))
					++t;
				else if(count_unbounded && unboundedCross(crossLength(v)))
					unbounded.fetch_add(1, std::memory_order_relaxed);
			}
			chunk_kept[c] = (size_t)(t - (out + chunkBegin(c)));
		}
	});
	if(first_bad.load() < num)
	{
		// Cuts off everything the chunks wrote, kept triangles included, and skips the dropped
		// count as well, so a failed call leaves no trace.
		triangles.resize(base);
		return first_bad.load();
	}

	triangles.resize(base + Veltra::closeUpChunks(out, num_chunks, chunkBegin, chunk_kept.data()));
	num_dropped_without_normal += unbounded.load();
	return num;
}


// Copies positions, normals, UVs, triangles and quads out of the loaded mesh, checking every index
// on the way. Vertices must be in place before triangles, because makeTriangle reads corner
// positions to measure each one.
void RayMesh::setFromMesh(const Veltra::Mesh& mesh, Veltra::TaskManager* task_manager)
{
	const uint32_t n = mesh.num_uv_mappings;
	if(n > MAX_NUM_UV_SETS)
		throw Veltra::Exception("Too many UV sets: " + StringUtils::toString(n) + ", max is " + StringUtils::toString(MAX_NUM_UV_SETS));
	num_uv_sets = std::max(num_uv_sets, n);

	const size_t num_verts = mesh.vert_positions.size();
	vertices.resizeNoCopy(num_verts);
	// Normals count as provided only when there is one per vertex. Otherwise they are zeroed here,
	// and subdivideAndDisplace later has computeShadingNormals fill them in.
	vertex_normals_provided = !mesh.vert_normals.empty() && mesh.vert_normals.size() == num_verts;
	forChunks(task_manager, num_verts, [&](size_t begin, size_t end) {
		for(size_t i = begin; i < end; ++i)
		{
			const Veltra::Mesh::Vec3f& p = mesh.vert_positions[i];
			RayMeshVertex& v = vertices[i];
			v.pos[0] = p.x;
			v.pos[1] = p.y;
			v.pos[2] = p.z;
			if(vertex_normals_provided)
			{
				const Veltra::Mesh::Vec3f& nv = mesh.vert_normals[i];
				v.normal[0] = nv.x;
				v.normal[1] = nv.y;
				v.normal[2] = nv.z;
			}
			else
				v.normal[0] = v.normal[1] = v.normal[2] = 0;
		}
	});
	vert_curvature.resize(num_verts);

	const size_t num_pairs = mesh.uv_pairs.size();
	uvs.resizeNoCopy(num_pairs);
	if(n > 0)
	{
		if(mesh.uv_layout == 0)
			for(size_t i = 0; i < num_pairs; ++i)
				uvs[i] = Vec2f(mesh.uv_pairs[i].x, mesh.uv_pairs[i].y);
		else
		{
			// Set-major (all pairs of set 0, then set 1, ...) to index-major.
			const size_t m = num_pairs / n;
			// Pair j of set i moves from m * i + j to j * n + i. With 2 sets of 3 pairs, the first
			// pair of set 1 goes from slot 3 to slot 1, next to the first pair of set 0, so one UV
			// index reaches all sets.
			for(size_t i = 0; i < n; ++i)
				for(size_t j = 0; j < m; ++j)
					uvs[j * n + i] = Vec2f(mesh.uv_pairs[m * i + j].x, mesh.uv_pairs[m * i + j].y);
		}
		// Infinite or NaN coordinates become 0, each component on its own, so that they cannot
		// spread through interpolation into shading.
		for(size_t i = 0; i < num_pairs; ++i)
		{
			if(!std::isfinite(uvs[i].x))
				uvs[i].x = 0;
			if(!std::isfinite(uvs[i].y))
				uvs[i].y = 0;
		}
	}

	// A UV index addresses a group with one pair per set, not a single pair: 12 pairs in 2 sets
	// allow indices 0 to 5. With no sets, UV indices are not checked, and the query methods do not
	// read them.
	const size_t num_uv_indices = num_uv_sets > 0 ? num_pairs / num_uv_sets : 0;
	const uint32_t smoothing_bit = normal_smoothing ? 1 : 0;

	// Every index is checked before any triangle is added; the error names the first bad one.
	const size_t num_tris = mesh.triangles.size();
	const size_t first_bad = appendTriangles(task_manager, num_tris, /*drop_degenerate=*/true, /*count_unbounded=*/true,
		[&](size_t i, uint32_t* v, uint32_t* uv, uint32_t& mat) {
			// Runs on several threads at once, so it only reads the mesh and reports a bad index
			// by its return value; the exception is thrown below, on the calling thread.
			const Veltra::Triangle& t = mesh.triangles[i];
			for(int c = 0; c < 3; ++c)
			{
				if(t.vertex_indices[c] >= num_verts || (num_uv_sets > 0 && t.uv_indices[c] >= num_uv_indices))
					return false;
				v[c] = t.vertex_indices[c];
				uv[c] = t.uv_indices[c];
			}
			// The lowest bit carries the smoothing flag and the rest the material: material 3
			// gives 7 with smoothing and 6 without.
			mat = t.material_index * 2 + smoothing_bit;
			return true;
		});
	if(first_bad < num_tris)
	{
		// Repeats the callback's tests corner by corner to find which index failed. The conditions
		// must stay the same as there, or a bad triangle could pass through here without an error.
		const Veltra::Triangle& t = mesh.triangles[first_bad];
		for(int c = 0; c < 3; ++c)
		{
			if(t.vertex_indices[c] >= num_verts)
				throw Veltra::Exception("Triangle vertex index is out of bounds.  (vertex index=" + StringUtils::toString(t.vertex_indices[c]) +
					", num verts: " + StringUtils::toString((uint64_t)num_verts) + ")");
			if(num_uv_sets > 0 && t.uv_indices[c] >= num_uv_indices)
				throw Veltra::Exception("Triangle uv index is out of bounds.  (uv index=" + StringUtils::toString(t.uv_indices[c]) + ")");
		}
	}

	quads.reserve(quads.size() + mesh.quads.size());
	for(const Veltra::Quad& q : mesh.quads)
	{
		RayMeshQuad rq;
		for(int c = 0; c < 4; ++c)
		{
			if(q.vertex_indices[c] >= num_verts)
				throw Veltra::Exception("Quad vertex index is out of bounds.  (vertex index=" + StringUtils::toString(q.vertex_indices[c]) + ")");
			if(num_uv_sets > 0 && q.uv_indices[c] >= num_uv_indices)
				throw Veltra::Exception("Quad uv index is out of bounds.  (uv index=" + StringUtils::toString(q.uv_indices[c]) + ")");
			rq.vertex_indices[c] = q.vertex_indices[c];
			rq.uv_indices[c] = q.uv_indices[c];
		}
		rq.tri_mat_index = q.material_index * 2 + smoothing_bit;
		// The halves are made when the quads are split; those without a finite normal are
		// counted here, where the scene loader can still say so.
		const uint32_t halves[2][3] = { { rq.vertex_indices[0], rq.vertex_indices[1], rq.vertex_indices[2] },
			{ rq.vertex_indices[0], rq.vertex_indices[2], rq.vertex_indices[3] } };
		for(const uint32_t* h : halves)
			if(unboundedCross(crossLength(h)))
				++num_dropped_without_normal;
		quads.push_back(rq);
	}
}


// The triangle gets material 0. Its vertices must already be in the mesh, since their positions
// are read at once, and the indices are not checked here.
void RayMesh::addTriangle(const unsigned int* vertex_indices, const unsigned int* uv_indices)
{
	appendTriangle(vertex_indices, uv_indices, normal_smoothing ? 1 : 0, /*drop_degenerate=*/true);
}


// Normals are written only for a smoothed mesh; otherwise the array is left empty, which
// setFromMesh reads as not provided. Layout 0 matches the way uvs is stored, so the pairs are
// copied straight through.
void RayMesh::toMesh(Veltra::Mesh& m) const
{
	m.vert_positions.resize(vertices.size());
	m.vert_normals.resize(normal_smoothing ? vertices.size() : 0);
	for(size_t i = 0; i < vertices.size(); ++i)
	{
		const RayMeshVertex& v = vertices[i];
		m.vert_positions[i] = Veltra::Mesh::Vec3f{v.pos[0], v.pos[1], v.pos[2]};
		if(normal_smoothing)
			m.vert_normals[i] = Veltra::Mesh::Vec3f{v.normal[0], v.normal[1], v.normal[2]};
	}
	m.num_uv_mappings = num_uv_sets;
	m.uv_layout = 0;
	m.uv_pairs.resize(uvs.size());
	for(size_t i = 0; i < uvs.size(); ++i)
		m.uv_pairs[i] = Veltra::Mesh::Vec2f{uvs[i].x, uvs[i].y};
	m.triangles.resize(triangles.size());
	for(size_t i = 0; i < triangles.size(); ++i)
	{
		const RayMeshTriangle& t = triangles[i];
		Veltra::Triangle& out = m.triangles[i];
		for(int c = 0; c < 3; ++c)
		{
			out.vertex_indices[c] = t.vertex_indices[c];
			out.uv_indices[c] = t.uv_indices[c];
		}
		out.material_index = t.getMatIndex();
	}
}


void RayMesh::saveToFile(const std::string& path) const
{
	Veltra::Mesh m;
	toMesh(m);
	Veltra::Mesh::writeToFile(path, m, /*use_compression=*/false);
}


// After vertices have moved (no degeneracy test at this point).
void RayMesh::recomputeInvCrossMagnitudes()
{
	// A stale inverse would give normals of the wrong length: if displacement doubles both edges,
	// the cross product grows four times and N_g would come out with length 4.
	for(RayMeshTriangle& t : triangles)
	{
		const Vec4f p0 = vertPos(t.vertex_indices[0]);
		t.inv_cross_magnitude = 1 / length(crossProduct(vertPos(t.vertex_indices[1]) - p0, vertPos(t.vertex_indices[2]) - p0));
	}
}


// The geometry is changed only on the first call; later calls for the same mesh just repeat the
// section plane test, whose planes may differ per object. The return value tells whether some
// triangle corner lies outside a section plane, not whether the mesh changed.
bool RayMesh::subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
	const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
	ShouldCancelCallback& cancel)
{
	if(subdivided)
	{
		// View-dependent subdivision fits the mesh to one camera transform, so the result cannot
		// be shared by a second instance placed elsewhere.
		if(view_dependent_subdivision && max_num_subdivisions > 0)
			throw Veltra::Exception("Tried to do a view-dependent subdivision on instanced mesh '" + name + "'.");
	}
	else
	{
		computeShadingNormals(*this, task_manager, /*update_normals=*/!vertex_normals_provided, print_output, verbose);

		if(max_num_subdivisions > 0)
		{
			if(verbose)
				print_output.print("Subdividing and displacing mesh '" + name + "', (max num subdivisions = " +
					StringUtils::toString((uint32_t)max_num_subdivisions) + ") ...");
			DUOptions options;
			options.object_to_camera = object_to_camera;
			options.view_dependent_subdivision = view_dependent_subdivision;
			options.pixel_height = pixel_size;
			options.subdivide_pixel_threshold = subdivide_pixel_threshold;
			options.subdivide_curvature_threshold = subdivide_curvature_threshold;
			options.displacement_error_threshold = displacement_error_threshold;
			options.max_num_subdivisions = max_num_subdivisions;
			options.num_smoothings = num_smoothings;
			options.subdivision_smoothing = subdivision_smoothing;
			options.view_frustum_clip_planes = camera_clip_planes_os;
			// Works on its own storage and writes the arrays only once it has finished, so a
			// cancel or failure leaves the mesh as it was.
			if(DisplacementUtils::subdivideAndDisplace(name, task_manager, print_output, materials, triangles, quads, vertices,
				uvs, vert_curvature, num_uv_sets, options, normal_smoothing, displacement_time ? *displacement_time : 0.f, &cancel))
				quads.clearAndFreeMem();
			if(verbose)
				print_output.print("\tDone.");

			// Done whatever the call returned. Quads are freed only when it returned true; any
			// that remain are split below and measured there.
			recomputeInvCrossMagnitudes();
		}
		else if(std::any_of(materials.begin(), materials.end(), [](const Material* m) { return materialDisplacing(m); }))
		{
			DisplacementUtils::displaceWithoutSubdivision(task_manager, materials, triangles, quads, vertices, uvs, num_uv_sets,
				displacement_time ? *displacement_time : 0.f);
			// Overwrites even normals that came with the mesh, as they describe the surface before
			// it was displaced.
			computeShadingNormals(*this, task_manager, /*update_normals=*/true, print_output, verbose);
			recomputeInvCrossMagnitudes();
		}
		// Otherwise no vertex has moved, so every triangle's inv_cross_magnitude from
		// setFromMesh or addTriangle still holds.

		if(!quads.empty())
		{
			// Quad (0, 1, 2, 3) becomes (0, 1, 2) and (0, 2, 3); a half without area is dropped
			// rather than kept with an infinite inverse cross magnitude.
			appendTriangles(&task_manager, 2 * quads.size(), /*drop_degenerate=*/true, /*count_unbounded=*/false, [&](size_t i, uint32_t* v, uint32_t* uv, uint32_t& mat) {
				// Candidates 2q and 2q + 1 are the halves of quad q: candidate 7 is the second
				// half of quad 3, with corners 0, 2 and 3. Halves without a finite normal were
				// counted in setFromMesh, so counting is off here to avoid adding them twice.
				const RayMeshQuad& q = quads[i / 2];
				const int corners[2][3] = { { 0, 1, 2 }, { 0, 2, 3 } };
				for(int c = 0; c < 3; ++c)
				{
					v[c] = q.vertex_indices[corners[i % 2][c]];
					uv[c] = q.uv_indices[corners[i % 2][c]];
				}
				mat = q.tri_mat_index;
				return true; // checked when the quads were read
			});
			quads.clearAndFreeMem();
		}
		// Set last, so an exception on the way leaves the flag false.
		subdivided = true;
	}

	// True as soon as a vertex is not on the kept side of a section plane (NaN counts as outside).
	for(const Plane& plane : section_planes_os)
		for(const RayMeshTriangle& t : triangles)
			for(int c = 0; c < 3; ++c)
				if(!(dot(vertPos(t.vertex_indices[c]), plane.normal) - plane.d >= 0))
					return true;
	// A corner exactly on a plane has distance 0 and counts as kept. With no section planes the
	// answer is always false.
	return false;
}


void RayMesh::build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
	Veltra::TaskManager& task_manager)
{
	Timer timer;
	if(triangles.empty())
		throw Veltra::Exception("No triangles in mesh.");
	// Tested after the check for triangles, so an empty mesh throws on every call. Once a tree
	// exists, the options of later calls have no effect.
	if(tree)
		return; // a mesh shared by several objects is built once

	// Radius about the object's own origin, not about the mesh's centre: vertices (3,4,0) and
	// (1,0,0) give a squared maximum of 25 and a radius of 5. A NaN length is passed over, because
	// std::max keeps its first argument then.
	float max_len2 = 0;
	for(size_t i = 0; i < vertices.size(); ++i)
		max_len2 = std::max(max_len2, dot3(vertPos((uint32_t)i), vertPos((uint32_t)i)));
	bounding_radius = std::sqrt(max_len2);

	// Compares each unit normal with the first triangle's, so the test is on direction alone. A
	// triangle facing the other way fails it, (0,0,1) against (0,0,-1) differing by 2 in z. The
	// negated comparison makes a NaN normal count as different, and a single triangle passes.
	planar = true;
	for(size_t i = 0; i < triangles.size(); ++i)
	{
		const RayMeshTriangle& t = triangles[i];
		const Vec4f p0 = vertPos(t.vertex_indices[0]);
		const Vec4f n = normalise(crossProduct(vertPos(t.vertex_indices[1]) - p0, vertPos(t.vertex_indices[2]) - p0));
		if(i == 0)
		{
			planar_normal = n;
			continue;
		}
		const Vec4f diff = abs(n - planar_normal);
		if(!(diff.x <= 1.0e-5f && diff.y <= 1.0e-5f && diff.z <= 1.0e-5f && diff.w <= 1.0e-5f))
		{
			planar = false;
			break;
		}
	}

	// Kept in a local until it is fully built, so that a cancel or failure leaves tree null and
	// the mesh can be built again.
	std::unique_ptr<EmbreeAccel> accel(new EmbreeAccel(this, options));

	if(verbose)
	{
		print_output.print("Building Mesh '" + name + "'...");
		print_output.print(StringUtils::toString((uint64_t)vertices.size()) + " vertices (" + StringUtils::formatByteSize(vertices.size() * sizeof(RayMeshVertex)) + ")");
		print_output.print(StringUtils::toString((uint64_t)triangles.size()) + " triangles (" + StringUtils::formatByteSize(triangles.size() * sizeof(RayMeshTriangle)) + ")");
		print_output.print(StringUtils::toString((uint64_t)uvs.size()) + " UVs (" + StringUtils::formatByteSize(uvs.size() * sizeof(Vec2f)) + ")");
	}

	try
	{
		accel->build(print_output, cancel, verbose, task_manager);
	}
	catch(Veltra::CancelledException&)
	{
		// Cancelling keeps its own exception type, without the mesh name added, so callers can
		// tell it from a failure.
		throw Veltra::CancelledException();
	}
	catch(Veltra::Exception& e)
	{
		throw Veltra::Exception("Exception while building mesh '" + name + "': " + e.what());
	}
	catch(std::bad_alloc&)
	{
		throw Veltra::Exception("Memory allocation failure while building mesh '" + name + "'.");
	}
	// From here on the queries use the tree, and the arrays it was built from must not change or
	// move.
	tree = std::move(accel);

	if(verbose)
		print_output.print("Done Building Mesh. (Time taken: " + timer.elapsedStringDecimals(3) + ")");
}


RTCSceneTy* RayMesh::getEmbreeScene()
{
	// The cast yields null both before build and for a tree of another kind, so callers must check
	// the result.
	EmbreeAccel* accel = dynamic_cast<EmbreeAccel*>(tree.get());
	return accel ? accel->getEmbreeScene() : nullptr;
}


RTCGeometryTy* RayMesh::newWorldGeometry() const
{
	const EmbreeAccel* accel = dynamic_cast<const EmbreeAccel*>(tree.get());
	return accel ? accel->newWorldGeometry() : nullptr;
}


js::AABBox RayMesh::getAABBox() const
{
	// A built tree already knows its bounds. Before that they are gathered from all vertices,
	// including ones no triangle uses.
	if(tree)
		return *tree->getAABBox();
	if(vertices.empty())
		return js::AABBox(Vec4f(0, 0, 0, 1), Vec4f(0, 0, 0, 1));
	js::AABBox box = js::AABBox::emptyAABBox();
	for(size_t i = 0; i < vertices.size(); ++i)
		box.enlargeToHoldPoint(vertPos((uint32_t)i));
	return box;
}


js::AABBox RayMesh::getTightAABBoxWS(const TransformPath& path) const
{
	// Transforms the object-space box, not the single vertices, so its cost does not depend on the
	// size of the mesh.
	js::AABBox box;
	path.transformedBounds(box, getAABBox());
	return box;
}


double RayMesh::traceRay(const Ray& ray, HitInfo& hitinfo_out) const
{
	// A negative distance means no hit, which is also the answer before the tree is built.
	return tree ? tree->traceRay(ray, hitinfo_out) : -1.0;
}


void RayMesh::getAllHits(const Ray& ray, std::vector<DistanceHitInfo>& hitinfos_out) const
{
	if(tree)
		tree->getAllHits(ray, hitinfos_out);
}


// Inline: read for every hit record and light sample.
inline void RayMesh::getUVPairs(const RayMeshTriangle& tri, unsigned int set, Vec2f& q0, Vec2f& q1, Vec2f& q2) const
{
	// The cast comes before the multiplication so that large indices do not wrap at 32 bits. UV
	// index 5 with 2 sets and set 1 reads slot 11. The caller must have checked that set is below
	// num_uv_sets.
	q0 = uvs[(size_t)tri.uv_indices[0] * num_uv_sets + set];
	q1 = uvs[(size_t)tri.uv_indices[1] * num_uv_sets + set];
	q2 = uvs[(size_t)tri.uv_indices[2] * num_uv_sets + set];
}


Vec2f RayMesh::getUVCoords(const HitInfo& hit, unsigned int set) const
{
	if(set >= num_uv_sets)
		return Vec2f(0, 0);
	// a weighs corner 1, b corner 2 and the rest corner 0. With a = b = 0.25 and u values 0, 1, 1
	// the result is u = 0.5.
	const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1], w = 1 - a - b;
	Vec2f q0, q1, q2;
	getUVPairs(triangles[hit.sub_elem_index], set, q0, q1, q2);
	return Vec2f(w * q0.x + a * q1.x + b * q2.x, w * q0.y + a * q1.y + b * q2.y);
}


inline Vec2f RayMesh::interpolatedUV0(const RayMeshTriangle& tri, float a, float b) const
{
	if(num_uv_sets == 0)
		return Vec2f(0, 0);
	Vec2f q0, q1, q2;
	getUVPairs(tri, 0, q0, q1, q2);
	const float w = 1 - a - b;
	return Vec2f(w * q0.x + a * q1.x + b * q2.x, w * q0.y + a * q1.y + b * q2.y);
}


Vec2f RayMesh::getUVCoordsAndPartials(const HitInfo& hit, unsigned int set, Matrix2f& M) const
{
	if(set >= num_uv_sets)
	{
		M = Matrix2f::identity();
		return Vec2f(0, 0);
	}
	const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1], w = 1 - a - b;
	Vec2f q0, q1, q2;
	getUVPairs(triangles[hit.sub_elem_index], set, q0, q1, q2);
	// Arguments in order: du/da, du/db, dv/da, dv/db. They are plain corner differences, since UVs
	// vary linearly over the triangle, so every hit on it gets the same matrix.
	M = Matrix2f(q1.x - q0.x, q2.x - q0.x, q1.y - q0.y, q2.y - q0.y);
	return Vec2f(w * q0.x + a * q1.x + b * q2.x, w * q0.y + a * q1.y + b * q2.y);
}


// Inline: the common part of getPosAndGeomNormal and getInfoForHit.
inline void RayMesh::hitPosAndGeomNormal(const RayMeshTriangle& t, const HitInfo& hit, Vec4f& pos, float& pos_error, Vec4f& N_g) const
{
	// The raw corner pointers are also needed for pos_error, which grows with the corners'
	// distance from the origin. With each l1 norm 10 and a = b = 0.25 it is about 1.19e-6 +
	// 3.28e-6 = 4.5e-6.
	const float* const c0 = vertices[t.vertex_indices[0]].pos;
	const float* const c1 = vertices[t.vertex_indices[1]].pos;
	const float* const c2 = vertices[t.vertex_indices[2]].pos;
	const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1];
	const __m128 p0 = cornerLanes(c0), p1 = cornerLanes(c1), p2 = cornerLanes(c2);
	pos = interpolateCorners(p0, p1, p2, 1 - a - b, a, b);
	// Unit length, because the cached factor is the inverse of this very cross product's length.
	N_g = edgeCross(p0, p1, p2, t.inv_cross_magnitude);
	// Rounding of the barycentric interpolation, in units of each corner's size.
	pos_error = (l1Norm(c1) * a + l1Norm(c2) * b) * 2.3841858e-7f + l1Norm(c0) * ((a + b) * 2.9802322e-7f + 1.7881393e-7f);
}


void RayMesh::getPosAndGeomNormal(const HitInfo& hit, Vec4f& pos, float& pos_error, Vec4f& N_g) const
{
	hitPosAndGeomNormal(triangles[hit.sub_elem_index], hit, pos, pos_error, N_g);
}


// Meant to be called in two steps, with other work in between: stage 0 requests the triangle
// record, and a later stage reads that record to learn which vertices and UVs to request. Going
// straight to the later stage would wait on the triangle itself. Results never depend on these
// calls.
void RayMesh::prefetchHitRecord(const HitInfo& hit, int stage) const
{
	const RayMeshTriangle& t = triangles[hit.sub_elem_index];
	if(stage == 0)
	{
		_mm_prefetch(reinterpret_cast<const char*>(&t), _MM_HINT_T0); // 32 bytes, 32-byte aligned: one line
		return;
	}
	for(int k = 0; k < 3; ++k)
	{
		// A 24-byte vertex may reach into the next line.
		const char* v = reinterpret_cast<const char*>(&vertices[t.vertex_indices[k]]);
		// Requests the first and the last byte. A vertex starting 48 bytes into a 64-byte line
		// ends at byte 71, in the next one; when both fall in one line the second request costs
		// little.
		_mm_prefetch(v, _MM_HINT_T0);
		_mm_prefetch(v + sizeof(RayMeshVertex) - 1, _MM_HINT_T0);
		if(num_uv_sets != 0)
			_mm_prefetch(reinterpret_cast<const char*>(&uvs[(size_t)t.uv_indices[k] * num_uv_sets]), _MM_HINT_T0);
	}
}


// The hit's position and geometric normal, then the shading normal from the same triangle
// (no second dispatch or triangle read).
void RayMesh::getInfoForHit(const HitInfo& hit, Vec4f& N_g, Vec4f& N_s, unsigned int& mat_index, Vec4f& pos, float& pos_error, Vec2f& uv0) const
{
	const RayMeshTriangle& t = triangles[hit.sub_elem_index];
	hitPosAndGeomNormal(t, hit, pos, pos_error, N_g);
	mat_index = t.getMatIndex();
	const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1];
	if(t.usesShadingNormals())
	{
		// The blend is not renormalised, so N_s is usually a little shorter than unit length where
		// the corner normals differ.
		const __m128 n = interpolateLanes(normalLanes(vertices[t.vertex_indices[0]]), normalLanes(vertices[t.vertex_indices[1]]),
			normalLanes(vertices[t.vertex_indices[2]]), 1 - a - b, a, b);
		// Rotates the lanes by one, moving the normal from lanes 1 to 3 down to x, y and z. The
		// blended position z lands in w and is cleared next.
		_mm_storeu_ps(&N_s.x, _mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 3, 2, 1)));
		N_s.w = 0;
	}
	else
		N_s = N_g;
	uv0 = interpolatedUV0(t, a, b);
}


Vec4f RayMesh::getGeometricNormalAndMatIndex(const HitInfo& hit, unsigned int& mat_index) const
{
	const RayMeshTriangle& t = triangles[hit.sub_elem_index];
	mat_index = t.getMatIndex();
	// The factor 0.5 makes the length the triangle's area, unlike the unit normal of
	// getInfoForHit; callers needing a direction must normalise it.
	return edgeCross(cornerLanes(vertices[t.vertex_indices[0]].pos), cornerLanes(vertices[t.vertex_indices[1]].pos),
		cornerLanes(vertices[t.vertex_indices[2]].pos), 0.5f);
}


void RayMesh::getIntrinsicCoordsPartialDerivs(const HitInfo& hit, Vec4f& dp_dalpha, Vec4f& dp_dbeta) const
{
	const RayMeshTriangle& t = triangles[hit.sub_elem_index];
	// The point is p0 + a (p1 - p0) + b (p2 - p0), so the derivatives are the two edges, the same
	// all over the triangle.
	const Vec4f p0 = vertPos(t.vertex_indices[0]);
	dp_dalpha = withW(vertPos(t.vertex_indices[1]) - p0, 0);
	dp_dbeta = withW(vertPos(t.vertex_indices[2]) - p0, 0);
}


void RayMesh::getSubElementSurfaceAreas(const Matrix4f& to_parent, std::vector<float>& areas) const
{
	// Drops the translation, leaving the linear part that acts on edges. Areas must be measured
	// after the transform, as uneven scaling changes them by direction: under a uniform scale of
	// 2, a right triangle with unit legs goes from 0.5 to 2.
	Matrix4f L = to_parent;
	L.e[12] = L.e[13] = L.e[14] = 0;
	areas.resize(triangles.size());
	for(size_t i = 0; i < triangles.size(); ++i)
	{
		const RayMeshTriangle& t = triangles[i];
		const Vec4f p0 = vertPos(t.vertex_indices[0]);
		const Vec4f e1 = L.mul(withW(vertPos(t.vertex_indices[2]) - p0, 0));
		const Vec4f e2 = L.mul(withW(vertPos(t.vertex_indices[1]) - p0, 0));
		areas[i] = 0.5f * length(withW(crossProduct(e1, e2), 0));
	}
}


void RayMesh::sampleSubElement(unsigned int sub_elem_index, const Vec2f& samples, Vec4f& pos, Vec4f& N_g, HitInfo& hit,
	unsigned int& mat_index, Vec2f& uv0) const
{
	const RayMeshTriangle& t = triangles[sub_elem_index];
	const __m128 p0 = cornerLanes(vertices[t.vertex_indices[0]].pos), p1 = cornerLanes(vertices[t.vertex_indices[1]].pos),
		p2 = cornerLanes(vertices[t.vertex_indices[2]].pos);
	// The square root spreads points evenly over the area; without it they would crowd towards
	// corner 0. Samples (0.25, 0.5) give r = 0.5, a = b = 0.25 and weight 0.5 for corner 0. Both
	// samples must lie in [0, 1] for the point to stay inside the triangle.
	const float r = std::sqrt(samples.x);
	const float a = (1 - samples.y) * r, b = samples.y * r;
	pos = interpolateCorners(p0, p1, p2, 1 - r, a, b);
	// As in getGeometricNormalAndMatIndex, the length is the triangle's area, not 1.
	N_g = edgeCross(p0, p1, p2, 0.5f);
	hit = HitInfo(sub_elem_index, a, b);
	mat_index = t.getMatIndex();
	uv0 = interpolatedUV0(t, a, b);
}


void RayMesh::sampleSurface(const Vec2f& samples, GeomSampleResults& results) const
{
	const size_t n = triangles.size();
	// Picks each triangle with equal chance, whatever its area, and reuses the fraction as a fresh
	// sample: 4 triangles and x = 0.6 give 2.4, so triangle 2 and 0.4. The clamp keeps x = 1 on
	// the last triangle, with a fraction of 1. The mesh must have at least one triangle.
	const int t = std::max(0, std::min((int)(n * samples.x), (int)n - 1));
	unsigned int mat_index;
	Vec2f uv0;
	sampleSubElement((unsigned int)t, Vec2f(n * samples.x - t, samples.y), results.pos, results.N_g, results.hitinfo, mat_index, uv0);
}


float RayMesh::getCurvature(const HitInfo& hit) const
{
	// Blends the per-vertex values with the same corner weights as the UVs, so curvature is
	// continuous across edges whose triangles share vertices.
	const RayMeshTriangle& t = triangles[hit.sub_elem_index];
	const float a = hit.sub_elem_coords[0], b = hit.sub_elem_coords[1];
	return vert_curvature[t.vertex_indices[0]] * (1 - a - b) + vert_curvature[t.vertex_indices[1]] * a + vert_curvature[t.vertex_indices[2]] * b;
}
