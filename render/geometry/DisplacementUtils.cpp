/*
 * Refines a triangle and quad mesh level by level into quads and moves its vertices along their
 * normals by the material's displacement, or only displaces a mesh that keeps its resolution.
 * subdivideAndDisplace merges corners and links neighbours with buildSubdivisionMesh, runs
 * subdivideLevel back and forth between two buffers, then calls displaceAndComputeNormals and
 * writes triangles. Within a level a serial pass numbers the new vertices and parallel tasks fill
 * them in. A vertex shared by several polygons is computed by one owner, so the result does not
 * depend on the thread count. displaceWithoutSubdivision works separately, through hash tables on
 * vertices and positions.
 */
#include "render/geometry/DisplacementUtils.h"

#include "render/geometry/DisplaceContext.h"
#include "render/geometry/DUViewClip.h"
#include "render/geometry/MaterialDisplacement.h"
#include "core/CancelledException.h"
#include "core/Exception.h"
#include "core/ParallelFor.h"
#include "core/PrintOutput.h"
#include "core/ShouldCancelCallback.h"
#include "core/StringUtils.h"
#include "core/Task.h"
#include "core/Timer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>


// With max_num_subdivisions at 0 no level runs, so a caller has to raise it to get any refinement.
// The curvature threshold of 0 stands for no limit: curvatureNeedsSubdivision then asks for
// refinement everywhere.
DUOptions::DUOptions()
:	object_to_camera(Matrix4f::identity()),
	view_dependent_subdivision(false),
	pixel_height(1.0),
	subdivide_pixel_threshold(0),
	subdivide_curvature_threshold(0),
	displacement_error_threshold(0),
	max_num_subdivisions(0),
	num_smoothings(2),
	subdivision_smoothing(true)
{}


namespace
{

const float INF = std::numeric_limits<float>::infinity();

inline Vec2f operator+(const Vec2f& a, const Vec2f& b) { return Vec2f(a.x + b.x, a.y + b.y); }
inline Vec2f operator*(const Vec2f& a, float s) { return Vec2f(a.x * s, a.y * s); }
// Marks a vertex, midpoint or child index that is not assigned. subdivideLevel relies on it to
// tell whether a neighbour has already made a shared midpoint.
const uint32_t NO_VERT = UINT32_MAX;

// Key floats are equal unless one is less or greater than the other.
inline bool floatKeyEqual(float a, float b) { return !(a < b) && !(a > b); }

inline bool floatsKeyEqual(const float* a, const float* b, int n)
{
	for(int i = 0; i < n; ++i)
		if(!floatKeyEqual(a[i], b[i]))
			return false;
	return true;
}

// 64-bit FNV-1a, folded with its upper half.
inline uint64_t foldedFNV1a(const unsigned char* bytes, size_t n)
{
	uint64_t h = 14695981039346656037ULL;
	for(size_t i = 0; i < n; ++i)
	{
		h ^= bytes[i];
		h *= 1099511628211ULL;
	}
	// OpenTable uses only the low bits of a hash as the slot, so the upper half is folded in to
	// take part.
	return h ^ (h >> 32);
}

// Gives 1 for 0 and 64 for 33. The power of two matters because OpenTable turns a hash into a slot
// with a mask.
inline uint32_t nextPow2AtLeast(size_t n)
{
	size_t c = 1;
	while(c < n)
		c *= 2;
	return (uint32_t)std::min<size_t>(c, (size_t)1 << 31);
}

// Open addressing with linear probing, power-of-two capacity, no deletion; doubles when an
// insertion would bring the entry count to half the capacity.
template <class Entry, class Traits>
class OpenTable
{
public:
	// The capacity is at least 32 and a power of two, so a request for 100 gives 128. Too low an
	// estimate costs only rehashing.
	explicit OpenTable(size_t min_capacity) : num_entries(0)
	{
		slots.resize(std::max<size_t>(32, nextPow2AtLeast(min_capacity)));
		for(Entry& e : slots)
			Traits::makeEmpty(e);
	}

	// Returns null for an absent key. The probe ends because insert keeps some slots empty. The
	// pointer leads into the slot array, so an insertion that grows the table invalidates it.
	Entry* find(const Entry& key)
	{
		const size_t mask = slots.size() - 1;
		for(size_t i = Traits::hash(key) & mask;; i = (i + 1) & mask)
		{
			Entry& e = slots[i];
			if(Traits::isEmpty(e))
				return nullptr;
			if(Traits::keyEqual(e, key))
				return &e;
		}
	}

	// The key must be absent.
	void insert(const Entry& entry)
	{
		// With 32 slots the sixteenth insertion first doubles the table, as 2 * 16 >= 32. Staying
		// below half full keeps probe runs short and guarantees the empty slot that ends a search.
		if(2 * (num_entries + 1) >= slots.size())
			grow();
		insertNoGrow(entry);
		num_entries++;
	}

	// Every slot, empty ones included (for work split over slots).
	size_t capacity() const { return slots.size(); }
	// The pointer holds until an insertion grows the table, so take it after the last insert.
	Entry* slotData() { return slots.data(); }

private:
	void insertNoGrow(const Entry& entry)
	{
		const size_t mask = slots.size() - 1;
		size_t i = Traits::hash(entry) & mask;
		while(!Traits::isEmpty(slots[i]))
			i = (i + 1) & mask;
		slots[i] = entry;
	}

	// Each entry has to be placed anew, because its slot depends on the mask and the mask gains a
	// bit. No key comparison is needed, since the old entries were distinct.
	void grow()
	{
		std::vector<Entry> old;
		old.swap(slots);
		slots.resize(old.size() * 2);
		for(Entry& e : slots)
			Traits::makeEmpty(e);
		for(const Entry& e : old)
			if(!Traits::isEmpty(e))
				insertNoGrow(e);
	}

	std::vector<Entry> slots;
	size_t num_entries;
};

struct EdgeTraits
{
	// Infinite positions mark an empty slot, so an edge whose six floats are all infinite cannot
	// be stored.
	static void makeEmpty(DUEdgeInfo& e) { std::memset((void*)&e, 0, sizeof(e)); for(float& f : e.pos) f = INF; }
	static bool isEmpty(const DUEdgeInfo& e)
	{
		for(float f : e.pos)
			if(f != INF)
				return false;
		return true;
	}
	// hashPos reads three floats, so only the lesser end of the edge is hashed; edges that share
	// it start at the same slot and keyEqual tells them apart by all six floats. UVs, normals and
	// direction stay out of the key, so both sides of a seam meet in one entry.
	static uint64_t hash(const DUEdgeInfo& e) { return DisplacementUtils::hashPos(e.pos); }
	static bool keyEqual(const DUEdgeInfo& a, const DUEdgeInfo& b) { return floatsKeyEqual(a.pos, b.pos, 6); }
};

struct VertKeyTraits
{
	static void makeEmpty(DUVertKey& k)
	{
		std::memset((void*)&k, 0, sizeof(k));
		k.pos[0] = k.pos[1] = k.pos[2] = INF;
		k.uv = Vec2f(INF, INF);
		k.normal[0] = k.normal[1] = k.normal[2] = INF;
	}
	static bool isEmpty(const DUVertKey& k)
	{
		return k.pos[0] == INF && k.pos[1] == INF && k.pos[2] == INF && k.uv.x == INF && k.uv.y == INF &&
			k.normal[0] == INF && k.normal[1] == INF && k.normal[2] == INF;
	}
	// Hashing the position alone makes the split copies of one point start probing at the same
	// slot; keyEqual separates them by UV and normal.
	static uint64_t hash(const DUVertKey& k) { return DisplacementUtils::hashPos(k.pos); }
	static bool keyEqual(const DUVertKey& a, const DUVertKey& b)
	{
		return floatsKeyEqual(a.pos, b.pos, 3) && floatKeyEqual(a.uv.x, b.uv.x) && floatKeyEqual(a.uv.y, b.uv.y) &&
			floatsKeyEqual(a.normal, b.normal, 3);
	}
};

// Lexicographic x, then y, then z.
inline bool posLess(const float* a, const float* b)
{
	if(a[0] != b[0]) return a[0] < b[0];
	if(a[1] != b[1]) return a[1] < b[1];
	return a[2] < b[2];
}

// The C++ remainder takes the sign of the dividend. Adding n and reducing again brings it into [0,
// n): modN(-1, 4) is 3, not -1.
inline int modN(int i, int n) { return ((i % n) + n) % n; }

// The first exception thrown by any task of one parallel step; rethrown by the waiting thread
// (an exception leaving a task on a runner thread would end the program).
struct TaskErrors
{
	TaskErrors() : has_error(false) {}
	void capture()
	{
		// Only the thread that flips the flag writes the pointer, so later exceptions are dropped
		// and two captures cannot collide. The flag is set before the pointer, so rethrowIfAny may
		// be called only after the tasks have finished.
		bool expected = false;
		if(has_error.compare_exchange_strong(expected, true))
			error = std::current_exception();
	}
	void rethrowIfAny()
	{
		if(has_error.load())
			std::rethrow_exception(error);
	}
	std::atomic<bool> has_error;
	std::exception_ptr error;
};

// Runs f(begin, end) over consecutive chunks of [0, n) on the task manager.
struct RangeFunc
{
	std::function<void(size_t, size_t)> f;
};

// Adapts one chunk to the task interface. run does not catch, so the function handed to
// parallelFor must not throw.
class RangeFuncTask : public Veltra::Task
{
public:
	RangeFuncTask(RangeFunc* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}
	void run(size_t) override { context->f(begin, end); }

private:
	RangeFunc* context;
	size_t begin, end;
};

void parallelFor(Veltra::TaskManager& task_manager, size_t n, std::function<void(size_t, size_t)> f)
{
	// The context lives in this stack frame and the tasks hold a pointer to it, so they all have
	// to finish before this function returns.
	RangeFunc context{ std::move(f) };
	Veltra::runParallelForTasks<RangeFuncTask>(task_manager, &context, n);
}

// The lowest-indexed polygon holding each vertex computes it (and so does so whatever the
// thread count), at the first of its corners holding it. An atomic minimum gives the same
// answer on any number of threads.
void computeVertOwners(Veltra::TaskManager& task_manager, const DUQuadVector& polys, size_t num_verts, std::vector<uint32_t>& owner,
	std::vector<uint8_t>& owner_corner)
{
	owner.assign(num_verts, UINT32_MAX);
	owner_corner.assign(num_verts, 0);
	parallelFor(task_manager, polys.size(), [&](size_t begin, size_t end) {
		for(size_t i = begin; i < end; ++i)
		{
			const DUQuad& q = polys[i];
			for(int j = 0; j < q.numSides(); ++j)
			{
				// Several threads may lower the same slot at once. A failed compare_exchange_weak
				// reloads cur, so the loop stops as soon as a smaller index is in place: with
				// polygons 7 and 3 on a vertex, 3 remains in either order. Relaxed ordering is
				// enough because no other data is published through this value.
				std::atomic_ref<uint32_t> o(owner[q.vertex_indices[j]]);
				uint32_t cur = o.load(std::memory_order_relaxed);
				while((uint32_t)i < cur && !o.compare_exchange_weak(cur, (uint32_t)i, std::memory_order_relaxed))
				{}
			}
		}
	});
	// The owners have to be settled before this pass. Only the owning polygon then writes a
	// vertex's corner, so plain stores are enough.
	parallelFor(task_manager, polys.size(), [&](size_t begin, size_t end) {
		for(size_t i = begin; i < end; ++i)
		{
			const DUQuad& q = polys[i];
			for(int j = q.numSides() - 1; j >= 0; --j) // the first corner holding the vertex wins
				if(owner[q.vertex_indices[j]] == i)
					owner_corner[q.vertex_indices[j]] = (uint8_t)j;
		}
	});
}

// One polygon around a vertex and the vertex's corner in it.
struct RingElem
{
	uint32_t poly;
	int corner;
};

// The polygons around the vertex at corner k of polygon p, in winding order. Closed ring:
// rotated to start at its lowest polygon index; open ring: from the backward end to the
// forward end. Either way the order is the same from every polygon of the ring (and from every
// split copy of the vertex), so sums over it round the same. Returns whether it is closed.
bool walkRing(const DUQuadVector& polys, uint32_t p, int k, std::vector<RingElem>& ring, std::vector<RingElem>& scratch)
{
	const size_t max_len = polys.size() + 1; // guards against links that never lead back
	ring.clear();
	ring.push_back(RingElem{ p, k });
	bool closed = false;
	uint32_t cur = p;
	int e = k;
	while(ring.size() <= max_len)
	{
		const DUQuad& cq = polys[cur];
		const int32_t q = cq.adjacent_quad_index[e];
		if(q < 0)
			break;
		if((uint32_t)q == p)
		{
			closed = true;
			break;
		}
		const int nq = polys[q].numSides();
		// The walk crosses the edge that leaves the vertex. The neighbour runs along that edge the
		// other way, so the vertex is at the far end of its edge t, which is corner t + 1. If the
		// crossed edge is edge 2 of quad q, the vertex is corner 3 of q, and the walk goes on
		// through edge 3. This needs consistent winding.
		const int c = modN(cq.nbrEdge(e) + 1, nq);
		ring.push_back(RingElem{ (uint32_t)q, c });
		cur = (uint32_t)q;
		e = c;
	}

	if(closed)
	{
		size_t start = 0;
		for(size_t i = 1; i < ring.size(); ++i)
			if(ring[i].poly < ring[start].poly)
				start = i;
		std::rotate(ring.begin(), ring.begin() + start, ring.end());
		return true;
	}

	// Open: the backward walk, prepended in reverse.
	scratch.clear();
	cur = p;
	e = modN(k - 1, polys[p].numSides());
	while(scratch.size() + ring.size() <= max_len)
	{
		const DUQuad& cq = polys[cur];
		const int32_t q = cq.adjacent_quad_index[e];
		if(q < 0 || (uint32_t)q == p)
			break;
		const int nq = polys[q].numSides();
		// Going backward, the crossed edge ends at the vertex here and therefore starts at it in
		// the neighbour. So the vertex is corner t itself, without the + 1 of the forward walk,
		// and the next edge to cross is the one before it.
		const int c = cq.nbrEdge(e);
		scratch.push_back(RingElem{ (uint32_t)q, c });
		cur = (uint32_t)q;
		e = modN(c - 1, nq);
	}
	// The backward walk met the farthest polygon last, so its list goes in front of p in reverse.
	ring.insert(ring.begin(), scratch.rbegin(), scratch.rend());
	return false;
}

// Null unless a test sets it. subdivideLevel asks it about polygons that an adaptive level has
// already chosen, so it can turn a choice down but not add one.
DisplacementUtils::SubdivideFilter subdivide_filter_for_testing = nullptr;

} // namespace


namespace DisplacementUtils
{

uint64_t hashPos(const float* pos)
{
	unsigned char bytes[12];
	std::memcpy(bytes, pos, 12);
	return foldedFNV1a(bytes, 12);
}


bool curvatureNeedsSubdivision(const Vec4f* unit_normals, float threshold, float cos_threshold)
{
	if(!(threshold > 0))
		return true; // 0, negative or NaN: no curvature limit, always refine
	// A limit above a right angle counts as never reached, even by corner normals that point
	// opposite ways.
	if(threshold > 1.5707964f)
		return false;
	const Vec4f* N = unit_normals;
	const float m = std::min(std::min(dot(N[0], N[1]), dot(N[1], N[2])), std::min(dot(N[2], N[3]), dot(N[3], N[0])));
	return cos_threshold >= m;
}


void setSubdivideFilterForTesting(SubdivideFilter filter)
{
	subdivide_filter_for_testing = filter;
}


// Triangles become polygons 0 to num_tris - 1 and the quads follow. The order of the three stages
// matters: the flood spreads the winding over the neighbour links, and the renumbering needs the
// final flip of a polygon and of its neighbours. Earlier contents of both outputs are discarded.
void buildSubdivisionMesh(const RayMeshTriangle* tris, size_t num_tris, const RayMeshQuad* quads, size_t num_quads,
	const RayMeshVertex* verts, const Vec2f* uvs, uint32_t num_uv_sets, DUQuadVector& polys_out, DUVertexSet& verts_out)
{
	const size_t num_polys = num_tris + num_quads;
	polys_out.resizeNoCopy(num_polys);
	verts_out.verts.resize(0);
	verts_out.uvs.resize(0);

	auto polyVerts = [&](size_t i) -> const uint32_t* { return i < num_tris ? tris[i].vertex_indices : quads[i - num_tris].vertex_indices; };
	auto polyUVs = [&](size_t i) -> const uint32_t* { return i < num_tris ? tris[i].uv_indices : quads[i - num_tris].uv_indices; };
	auto firstUV = [&](uint32_t uv_index) { return num_uv_sets > 0 ? uvs[(size_t)uv_index * num_uv_sets] : Vec2f(0, 0); };

	// Neighbours and seams through the edge table.
	{
		OpenTable<DUEdgeInfo, EdgeTraits> edges(4 * num_polys);
		for(size_t i = 0; i < num_polys; ++i)
		{
			const bool is_tri = i < num_tris;
			const int n = is_tri ? 3 : 4;
			const uint32_t* vi = polyVerts(i);
			const uint32_t* ui = polyUVs(i);
			DUQuad& poly = polys_out[i];
			poly.flags = 0;
			for(int k = 0; k < 4; ++k)
			{
				poly.vertex_indices[k] = (k < n) ? vi[k] : NO_VERT;
				poly.adjacent_quad_index[k] = -1;
				poly.edge_midpoint_vert_index[k] = NO_VERT;
			}
			poly.centroid_vert_index = NO_VERT;
			poly.child_quads_index = NO_VERT;
			// The low bit of tri_mat_index is the shading-normal flag and is dropped here;
			// subdivideAndDisplace sets it again from its own argument.
			poly.mat_index = (is_tri ? tris[i].tri_mat_index : quads[i - num_tris].tri_mat_index) >> 1;

			for(int k = 0; k < n; ++k)
			{
				const int k1 = (k + 1) % n;
				const uint32_t a = vi[k], b = vi[k1];
				const float* pa = verts[a].pos;
				const float* pb = verts[b].pos;
				// The key puts the lesser end first, so both polygons on an edge build the same
				// key whichever way they run along it. direction records which way that was: from
				// (0, 0, 0) to (1, 0, 0) gives 0, the reverse gives 1.
				const bool forward = posLess(pa, pb);

				DUEdgeInfo key;
				std::memcpy(key.pos, forward ? pa : pb, 12);
				std::memcpy(key.pos + 3, forward ? pb : pa, 12);
				key.direction = forward ? 0 : 1;
				// UVs and normals in vertex-index order.
				const bool a_first = a < b;
				key.uv[0] = firstUV(a_first ? ui[k] : ui[k1]);
				key.uv[1] = firstUV(a_first ? ui[k1] : ui[k]);
				std::memcpy(key.normal, verts[a_first ? a : b].normal, 12);
				std::memcpy(key.normal + 3, verts[a_first ? b : a].normal, 12);

				// The first polygon on an edge leaves its index and edge number in the table. The
				// second finds them and links both sides at once, so an edge used by one polygon
				// keeps the neighbour index -1.
				DUEdgeInfo* found = edges.find(key);
				if(!found)
				{
					key.poly_index = (int32_t)i;
					key.edge_index = k;
					key.num_uses = 1;
					edges.insert(key);
				}
				else if(found->num_uses < 2)
				{
					DUQuad& other = polys_out[found->poly_index];
					const int e = found->edge_index;
					bool seam = false;
					if(num_uv_sets > 0)
					{
						// The threshold applies to the squared distance, so UVs closer than about
						// 0.001 count as joined: 0.0005 apart gives 2.5e-7 and no seam, 0.002
						// apart gives 4e-6 and a seam.
						const float threshold = 1.0000001e-6f;
						seam = dist2(found->uv[0], key.uv[0]) > threshold || dist2(found->uv[1], key.uv[1]) > threshold;
					}
					// Normals get no tolerance. One differing component makes the edge a seam, and
					// subdivideLevel then gives each side its own midpoint.
					for(int c = 0; c < 6; ++c)
						if(found->normal[c] != key.normal[c])
							seam = true;
					if(seam)
					{
						poly.setSeam(k);
						other.setSeam(e);
					}
					poly.adjacent_quad_index[k] = found->poly_index;
					poly.setNbrEdge(k, e);
					other.adjacent_quad_index[e] = (int32_t)i;
					other.setNbrEdge(e, k);
					// Two polygons of the same winding run along their common edge in opposite
					// directions. Running the same way means that one of them has to be reversed.
					if(found->direction == key.direction)
					{
						poly.flags |= 1u << (DUQuad::SAME_DIR_BITS_SHIFT + k);
						other.flags |= 1u << (DUQuad::SAME_DIR_BITS_SHIFT + e);
					}
					found->num_uses++;
				}
				// A third polygon on an edge gets no neighbour there.
			}
		}
	}

	// Orientation: flood each connected piece from its first polygon.
	std::vector<bool> flip(num_polys, false), visited(num_polys, false);
	{
		std::vector<std::pair<uint32_t, bool>> stack;
		stack.reserve(1000);
		for(size_t s = 0; s < num_polys; ++s)
		{
			if(visited[s])
				continue;
			// A piece takes the winding of its lowest-indexed polygon, which is itself never
			// flipped.
			stack.push_back(std::make_pair((uint32_t)s, false));
			while(!stack.empty())
			{
				const std::pair<uint32_t, bool> item = stack.back();
				stack.pop_back();
				flip[item.first] = item.second;
				visited[item.first] = true;
				const DUQuad& p = polys_out[item.first];
				for(int k = 0; k < 4; ++k)
				{
					const int32_t q = p.adjacent_quad_index[k];
					// The neighbour gets this polygon's flip, inverted if both run the same way
					// along the edge: unflipped here and same direction gives flipped there. A
					// polygon can be pushed more than once before it is visited; on an orientable
					// piece each push carries the same answer.
					if(q >= 0 && !visited[q])
						stack.push_back(std::make_pair((uint32_t)q, item.second != p.sameDir(k)));
				}
			}
		}
	}

	// Vertices, merged by position, first UV and normal; flipped polygons renumbered.
	OpenTable<DUVertKey, VertKeyTraits> vert_table(2 * num_polys);
	for(size_t i = 0; i < num_polys; ++i)
	{
		DUQuad& poly = polys_out[i];
		const int n = poly.numSides();
		const uint32_t* vi = polyVerts(i);
		const uint32_t* ui = polyUVs(i);

		if(flip[i])
		{
			// Reversing a quad gives the old corners 3, 2, 1, 0, so new edge 0 is old edge 2,
			// while edges 1 and 3 keep their numbers. A triangle becomes 2, 1, 0, so edges 0 and 1
			// change places and edge 2 stays. Neighbour index, seam bit and neighbour edge number
			// have to move together.
			const int a = 0, b = (n == 3) ? 1 : 2; // edges exchanged by reversing the corners
			std::swap(poly.adjacent_quad_index[a], poly.adjacent_quad_index[b]);
			const bool seam_a = poly.isSeam(a), seam_b = poly.isSeam(b);
			poly.flags &= ~((1u << a) | (1u << b));
			if(seam_a) poly.setSeam(b);
			if(seam_b) poly.setSeam(a);
			const int t_a = poly.nbrEdge(a), t_b = poly.nbrEdge(b);
			poly.setNbrEdge(a, t_b);
			poly.setNbrEdge(b, t_a);
		}
		// A flipped neighbour has new edge numbers as well, so the stored number is mapped by the
		// same exchange. The loop reads just the flip flags and this polygon's own fields, so it
		// does not matter whether the neighbour has been processed yet.
		for(int k = 0; k < n; ++k)
		{
			const int32_t q = poly.adjacent_quad_index[k];
			if(q >= 0 && flip[q])
			{
				const int t = poly.nbrEdge(k);
				const bool q_tri = (size_t)q < num_tris;
				const int mapped = q_tri ? (t == 0 ? 1 : (t == 1 ? 0 : 2)) : (t == 0 ? 2 : (t == 2 ? 0 : t));
				poly.setNbrEdge(k, mapped);
			}
		}

		for(int j = 0; j < n; ++j)
		{
			const int c = flip[i] ? n - 1 - j : j;
			const RayMeshVertex& mv = verts[vi[c]];
			DUVertKey key;
			std::memcpy(key.pos, mv.pos, 12);
			key.uv = firstUV(ui[c]);
			std::memcpy(key.normal, mv.normal, 12);
			// Corners that agree in the whole key share one vertex. The first corner met stores it
			// and later ones take its index.
			const DUVertKey* found = vert_table.find(key);
			uint32_t index;
			if(found)
				index = found->vert_index;
			else
			{
				index = (uint32_t)verts_out.verts.size();
				DUVertex v;
				std::memset((void*)&v, 0, sizeof(v));
				std::memcpy(v.pos, mv.pos, 12);
				std::memcpy(v.normal, mv.normal, 12);
				v.parent_vert_index[0] = v.parent_vert_index[1] = NO_VERT;
				verts_out.verts.push_back(v);
				// A vertex has a run of num_uv_sets pairs starting at its index times num_uv_sets.
				// With two sets, vertex 3 uses entries 6 and 7.
				for(uint32_t s = 0; s < num_uv_sets; ++s)
					verts_out.uvs.push_back(uvs[(size_t)ui[c] * num_uv_sets + s]);
				key.vert_index = index;
				vert_table.insert(key);
			}
			poly.vertex_indices[j] = index;
		}
		// Edge j leaves corner j and edge j - 1 arrives there, so a seam on either one marks the
		// vertex. Smoothing keeps the UVs of marked vertices fixed.
		for(int j = 0; j < n; ++j)
			if(poly.isSeam(j) || poly.isSeam(modN(j - 1, n)))
				verts_out.verts[poly.vertex_indices[j]].is_seam_vert = 1;
	}
}


namespace
{

// Size of the fixed UV array in PointAttrs. subdivideAndDisplace rejects a mesh with more sets; a
// direct caller of subdivideLevel has to respect the limit too.
const int MAX_UV_SETS = 8;

// Everything a subdivision rule averages: position, provisional normal and the UV pairs.
struct PointAttrs
{
	// Has to be called before the adding methods, which build on what the record holds. Just the
	// first num_uv pairs are cleared, and the other methods touch no more than that.
	void setZero(uint32_t num_uv)
	{
		pos = Vec4f(0, 0, 0, 0);
		normal = Vec4f(0, 0, 0, 0);
		for(uint32_t s = 0; s < num_uv; ++s)
			uv[s] = Vec2f(0, 0);
	}
	void addScaled(const PointAttrs& o, float w, uint32_t num_uv) // this += o * w
	{
		pos = pos + o.pos * w;
		normal = normal + o.normal * w;
		for(uint32_t s = 0; s < num_uv; ++s)
			uv[s] = uv[s] + o.uv[s] * w;
	}
	void add(const PointAttrs& o, uint32_t num_uv)
	{
		pos = pos + o.pos;
		normal = normal + o.normal;
		for(uint32_t s = 0; s < num_uv; ++s)
			uv[s] = uv[s] + o.uv[s];
	}
	void scale(float w, uint32_t num_uv)
	{
		pos = pos * w;
		normal = normal * w;
		for(uint32_t s = 0; s < num_uv; ++s)
			uv[s] = uv[s] * w;
	}

	Vec4f pos, normal;
	Vec2f uv[MAX_UV_SETS];
};

// Shared by the tasks of one level. It owns nothing: the arrays behind the pointers must outlive
// the tasks and must not be resized while they run.
struct LevelContext
{
	const int* child_counts;
	const uint32_t* first_child;
	uint32_t num_uv_sets;
	int level;
	bool smoothing;
	const DUVertexSet* verts_in;
	DUVertexSet* verts_out;
	const DUQuadVector* polys_in;
	const uint32_t* owner; // per new vertex: the old polygon that computes it
	const uint32_t* vert_map; // old vertex -> new vertex
};

// Fills in the vertices that subdivideLevel has numbered: the face point of each subdivided
// polygon, then the edge points and corners that polygon owns. The inputs come from the old mesh
// and the results go to the new one, so the order in which tasks run has no effect.
class ProcessQuadsTask : public Veltra::Task
{
public:
	ProcessQuadsTask(LevelContext* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const LevelContext& c = *context;
		const DUQuadVector& polys = *c.polys_in;
		const uint32_t nuv = c.num_uv_sets;
		for(size_t pi = begin; pi < end; ++pi)
		{
			// An unsubdivided polygon creates no vertices, and copyCorner has already copied its
			// corners.
			if(c.child_counts[pi] <= 1)
				continue;
			const DUQuad& p = polys[pi];
			const int n = p.numSides();

			PointAttrs F;
			facePoint(p, F);
			writeVert(p.centroid_vert_index, F);

			for(int k = 0; k < n; ++k)
			{
				const uint32_t e = p.edge_midpoint_vert_index[k];
				// Another polygon computes this point, and writing it here as well would be a data
				// race. On a seam each side has its own copy and computes it.
				if(c.owner[e] != pi)
					continue;
				const int k1 = (k + 1) % n;
				PointAttrs a, b, r;
				load(p.vertex_indices[k], a);
				load(p.vertex_indices[k1], b);
				const int32_t nb = p.adjacent_quad_index[k];
				r.setZero(nuv);
				if(c.smoothing && nb >= 0)
				{
					const DUQuad& N = polys[nb];
					PointAttrs FN;
					facePoint(N, FN);
					if((uint32_t)nb > pi)
					{
						// The edge point is the mean of both ends and both face points. Ends at x
						// = 0 and 2 with face points at 1 and 3 give 6 / 4 = 1.5, where the plain
						// midpoint would be 1.
						r.add(a, nuv); r.add(b, nuv); r.add(F, nuv); r.add(FN, nuv);
						r.scale(0.25f, nuv);
					}
					else
					{
						// A seam copy computed from the higher-indexed side: the position is summed
						// in the other side's order so that both copies land on the same point;
						// the UVs are this side's own.
						const int t = p.nbrEdge(k);
						PointAttrs na, nb1;
						load(N.vertex_indices[t], na);
						load(N.vertex_indices[(t + 1) % N.numSides()], nb1);
						r.add(na, nuv); r.add(nb1, nuv); r.add(FN, nuv); r.add(F, nuv);
						r.scale(0.25f, nuv);
						for(uint32_t s = 0; s < nuv; ++s)
							r.uv[s] = (a.uv[s] + b.uv[s] + F.uv[s] + FN.uv[s]) * 0.25f;
					}
				}
				else
				{
					// A boundary edge gets the plain midpoint, and so does each edge on a level
					// without smoothing.
					r.add(a, nuv);
					r.add(b, nuv);
					r.scale(0.5f, nuv);
				}
				if(c.verts_in->verts[p.vertex_indices[k]].is_seam_vert)
					for(uint32_t s = 0; s < nuv; ++s)
						r.uv[s] = (a.uv[s] + b.uv[s]) * 0.5f;
				writeVert(e, r);
			}

			for(int k = 0; k < n; ++k)
			{
				const uint32_t v = p.vertex_indices[k];
				const uint32_t w = c.vert_map[v];
				if(c.owner[w] != pi)
					continue;
				PointAttrs vv;
				load(v, vv);
				if(!c.smoothing)
				{
					// Without smoothing the old corner keeps its place; just its number changes.
					writeVert(w, vv);
					continue;
				}
				PointAttrs res;
				vertexPoint((uint32_t)pi, k, vv, res);
				// A seam vertex keeps its own UVs, because the ring average would mix in
				// coordinates from the other side of the seam.
				if(c.verts_in->verts[v].is_seam_vert)
					for(uint32_t s = 0; s < nuv; ++s)
						res.uv[s] = vv.uv[s];
				writeVert(w, res);
			}
		}
	}

private:
	void load(uint32_t v, PointAttrs& out) const
	{
		const DUVertexSet& vs = *context->verts_in;
		out.pos = vs.verts[v].getPos();
		out.normal = vs.verts[v].getNormal();
		const uint32_t nuv = context->num_uv_sets;
		for(uint32_t s = 0; s < nuv; ++s)
			out.uv[s] = vs.uvs[(size_t)v * nuv + s];
	}

	void facePoint(const DUQuad& q, PointAttrs& F) const
	{
		const uint32_t nuv = context->num_uv_sets;
		const int n = q.numSides();
		F.setZero(nuv);
		PointAttrs c;
		for(int k = 0; k < n; ++k)
		{
			load(q.vertex_indices[k], c);
			F.add(c, nuv);
		}
		F.scale(n == 3 ? 0.33333334f : 0.25f, nuv);
		// A third has no exact float, so the scaled w may miss 1 slightly.
		F.pos.w = 1;
	}

	void writeVert(uint32_t w, const PointAttrs& a) const
	{
		DUVertexSet& vs = *context->verts_out;
		vs.verts[w].setPos(a.pos);
		vs.verts[w].setNormal(a.normal);
		const uint32_t nuv = context->num_uv_sets;
		for(uint32_t s = 0; s < nuv; ++s)
			vs.uvs[(size_t)w * nuv + s] = a.uv[s];
	}

	// Catmull-Clark vertex point of the vertex at corner k of polygon p.
	void vertexPoint(uint32_t p, int k, const PointAttrs& v, PointAttrs& out)
	{
		const DUQuadVector& polys = *context->polys_in;
		const uint32_t nuv = context->num_uv_sets;
		const bool closed = walkRing(polys, p, k, ring, scratch);
		PointAttrs tmp, far;
		if(closed)
		{
			PointAttrs sum_F, sum_R;
			sum_F.setZero(nuv);
			sum_R.setZero(nuv);
			for(const RingElem& r : ring)
			{
				const DUQuad& q = polys[r.poly];
				facePoint(q, tmp);
				sum_F.add(tmp, nuv);
				// sum_R collects edge midpoints, each halfway between v and the far end of the
				// edge that leaves v in that polygon. On a closed ring this counts each edge at v
				// once.
				load(q.vertex_indices[(r.corner + 1) % q.numSides()], far);
				far.add(v, nuv);
				sum_R.addScaled(far, 0.5f, nuv);
			}
			// The result is (F + 2R + (n - 3)v) / n, with F the mean face point and R the mean
			// edge midpoint. For n = 4, v at height 0, midpoints at 1 and face points at 2, that
			// is (2 + 2 + 0) / 4 = 1. With n = 3 the term in v vanishes, and v acts through the
			// averages alone.
			const float n_v = (float)ring.size();
			out.setZero(nuv);
			out.addScaled(sum_R, 2.f / n_v, nuv);
			out.addScaled(sum_F, 1.f / n_v, nuv); // as many faces as edges on a closed ring
			out.addScaled(v, n_v - 3.f, nuv);
			out.scale(1.f / n_v, nuv);
			out.pos.w = 1;
			return;
		}

		// Boundary: the far ends a and b of the two boundary edges at v.
		const RingElem& first = ring.front();
		const RingElem& last = ring.back();
		const DUQuad& qf = polys[first.poly];
		const DUQuad& ql = polys[last.poly];
		PointAttrs a, b;
		// The first polygon of an open ring has no neighbour across the edge arriving at v, and
		// the last has none across the edge leaving it. The far ends of these two edges alone
		// enter the result, so a border curve depends on border points and not on the interior.
		load(qf.vertex_indices[modN(first.corner - 1, qf.numSides())], a);
		load(ql.vertex_indices[(last.corner + 1) % ql.numSides()], b);
		out.setZero(nuv);
		// Both forms come to a / 8 + 3v / 4 + b / 8 and differ only in rounding. With a and b at 0
		// and v at 4 the vertex moves to 3.
		if(ring.size() == 1)
		{
			// ((a + b) * 0.5 + v) * 0.25 + v * 0.5
			tmp.setZero(nuv);
			tmp.add(a, nuv);
			tmp.add(b, nuv);
			tmp.scale(0.5f, nuv);
			tmp.add(v, nuv);
			out.addScaled(tmp, 0.25f, nuv);
		}
		else
		{
			// ((a + v) * 0.5 + (b + v) * 0.5) * 0.25 + v * 0.5
			PointAttrs ma = a, mb = b;
			ma.add(v, nuv);
			mb.add(v, nuv);
			tmp.setZero(nuv);
			tmp.addScaled(ma, 0.5f, nuv);
			tmp.addScaled(mb, 0.5f, nuv);
			out.addScaled(tmp, 0.25f, nuv);
		}
		out.addScaled(v, 0.5f, nuv);
		out.pos.w = 1;
	}

	LevelContext* context;
	size_t begin, end;
	// Members, so that the storage is reused from one vertex to the next. Each task has its own.
	std::vector<RingElem> ring, scratch;
};

// Child polygon and child edge of one half of parent edge k (half 0 starts at corner k).
inline void edgeHalf(bool parent_tri, int k, int half, int& child, int& child_edge)
{
	if(half == 0)
	{
		// Child k has parent corner k at its own corner k, so the half that starts there is its
		// edge k.
		child = k;
		child_edge = k;
	}
	else if(parent_tri)
	{
		child = (k + 1) % 3;
		// Child 0 of a triangle runs along parent edge 2 with its edge 3, from the midpoint back
		// to corner 0. The second halves of edges 0 and 1 keep the parent's edge number.
		child_edge = (k == 2) ? 3 : k;
	}
	else
	{
		child = (k + 1) % 4;
		child_edge = k;
	}
}

// Writes side a only. Inner edges take two calls, one for each side; across a parent edge each
// parent writes its own side, so two tasks never write the same child.
inline void linkEdge(DUQuad& a, int ea, int32_t b_index, int eb)
{
	a.adjacent_quad_index[ea] = b_index;
	a.setNbrEdge(ea, eb);
}

} // namespace


} // namespace DisplacementUtils


namespace
{

// What the adaptive-level criteria read.
struct SubdivideCriteriaData
{
	const DUOptions* options;
	int level;
	int num_uniform_levels; // leading levels of a view-dependent subdivision that refine everything
	uint32_t num_uv_sets;
	int* child_counts;
	const DUVertex* verts; // the displaced current mesh (positions, normals, displacements)
	const DUQuadVector* polys;
	const Vec2f* uvs;
	const std::vector<const Material*>* materials;
	const float* clip_planes; // five floats per frustum plane
	size_t num_clip_planes;
	TaskErrors* errors;
};

// Decides which polygons of an adaptive level are subdivided: leading uniform levels, then
// visibility and projected size, then corner-normal spread, then the material's displacement
// error over the polygon.
class BuildSubdividingQuadTask : public Veltra::Task
{
public:
	BuildSubdividingQuadTask(SubdivideCriteriaData* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const SubdivideCriteriaData& c = *context;
		try
		{
			const DUOptions& o = *c.options;
			const double theta = o.subdivide_curvature_threshold;
			const float cos_theta = (std::isnan(theta) || theta < 0) ? 1.f : (theta > 1.5707963267948966 ? 0.f : (float)std::cos(theta));
			// With few polygons each one covers more of the surface and gets a finer sampling
			// grid: 1024 polygons give 512 / 32 = 16 per side, while 65536 would give 2 and are
			// held at 4.
			const int samples_per_side = std::max(4, (int)(512.f / std::sqrt((float)c.polys->size())));
			std::vector<Vec3f> clipped, clip_scratch;
			clipped.reserve(32);
			clip_scratch.reserve(32);
			std::vector<Vec2f> corner_uvs((size_t)c.num_uv_sets * 4);
			// One evaluator and one set of buffers per task, because their contents are
			// overwritten from polygon to polygon.
			DisplaceUVCoordEvaluator evaluator;
			evaluator.texcoords.resize(c.num_uv_sets);

			for(size_t pi = begin; pi < end; ++pi)
			{
				const DUQuad& p = (*c.polys)[pi];
				bool sub;
				// The frozen test comes first, so no later rule can revive a polygon that was left
				// whole. Triangles are split without further tests, since the tests below read
				// four corners.
				if(p.isFrozen())
					sub = false;
				else if(c.level < c.num_uniform_levels || p.isTri())
					sub = true;
				else
				{
					const DUVertex* corner[4];
					for(int k = 0; k < 4; ++k)
						corner[k] = &c.verts[p.vertex_indices[k]];
					// The view test goes first; a quad that is out of view or small on screen
					// skips the curvature and displacement tests.
					sub = true;
					if(o.view_dependent_subdivision)
						sub = largeInView(c, corner, clipped, clip_scratch);
					if(sub)
					{
						Vec4f normals[4];
						for(int k = 0; k < 4; ++k)
							normals[k] = corner[k]->getNormal();
						sub = DisplacementUtils::curvatureNeedsSubdivision(normals, (float)theta, cos_theta);
						if(!sub && o.displacement_error_threshold <= 0)
							sub = true;
						else if(!sub)
						{
							const Material* m = p.mat_index < c.materials->size() ? (*c.materials)[p.mat_index] : nullptr;
							if(m)
							{
								PolygonDisplaceContext q;
								for(int k = 0; k < 4; ++k)
								{
									q.vert_pos_os[k] = corner[k]->getPos();
									q.vert_displacements[k] = corner[k]->displacement;
									// Laid out set by set, the way vertexTexCoords reads it:
									// corner 2 of set 1 is at 1 * 4 + 2 = 6.
									for(uint32_t set = 0; set < c.num_uv_sets; ++set)
										corner_uvs[set * 4 + k] = c.uvs[(size_t)p.vertex_indices[k] * c.num_uv_sets + set];
								}
								q.evaluator = &evaluator;
								q.vert_texcoords = corner_uvs.data();
								q.num_verts = 4;
								q.num_uv_sets = c.num_uv_sets;
								q.error_threshold = (float)o.displacement_error_threshold;
								q.N = samples_per_side;
								sub = materialDisplacementVariesOverPolygon(*m, q);
							}
						}
					}
				}
				// A count of 1 means that the polygon is copied whole. subdivideLevel derives the
				// position of the children from these counts.
				c.child_counts[pi] = sub ? p.numSides() : 1;
			}
		}
		catch(...)
		{
			c.errors->capture();
		}
	}

private:
	// Whether the part of the quad inside the view frustum projects larger than the pixel threshold.
	static bool largeInView(const SubdivideCriteriaData& c, const DUVertex* const* corner, std::vector<Vec3f>& poly,
		std::vector<Vec3f>& scratch)
	{
		poly.clear();
		for(int k = 0; k < 4; ++k)
			poly.push_back(Vec3f(corner[k]->pos[0], corner[k]->pos[1], corner[k]->pos[2]));
		bool any_outside = false;
		// A quad inside all planes is used as it stands; clipping is needed only if some corner
		// lies outside. The sum is dot(normal, (p, 1)) - d, which is positive on the outer side.
		for(size_t i = 0; i < c.num_clip_planes && !any_outside; ++i)
		{
			const float* pl = c.clip_planes + 5 * i;
			for(int k = 0; k < 4; ++k)
				if(pl[0] * poly[k].x + pl[1] * poly[k].y + pl[2] * poly[k].z + pl[3] - pl[4] > 0)
					any_outside = true;
		}
		if(any_outside)
			clipPolygonToPlanes(c.clip_planes, c.num_clip_planes, poly, scratch);
		if(poly.empty())
			return false; // outside the view

		const Matrix4f& m = c.options->object_to_camera;
		float min_u = INF, max_u = -INF, min_v = INF, max_v = -INF;
		size_t num_behind = 0;
		for(const Vec3f& q : poly)
			if(!(m.mul(Vec4f(q.x, q.y, q.z, 1)).y > 0))
				num_behind++;
		// The projection is meaningless at or behind the camera plane: wholly behind, the quad
		// is out of view; partly, it reaches the camera and is unboundedly large on screen.
		if(num_behind == poly.size())
			return false;
		if(num_behind > 0)
			return true;
		for(const Vec3f& q : poly)
		{
			const Vec4f cam = m.mul(Vec4f(q.x, q.y, q.z, 1));
			const float u = cam.x / cam.y, v = cam.z / cam.y; // y is depth
			min_u = std::min(min_u, u);
			max_u = std::max(max_u, u);
			min_v = std::min(min_v, v);
			max_v = std::max(max_v, v);
		}
		// Takes the longer side of the bounding box of the projection. With a pixel_height of
		// 0.001 and a threshold of 8 the limit is 0.008, so a quad spanning 0.02 is refined and
		// one spanning 0.005 is not.
		const double extent = std::max((double)max_u - (double)min_u, (double)max_v - (double)min_v);
		return extent > c.options->subdivide_pixel_threshold * c.options->pixel_height;
	}

	SubdivideCriteriaData* context;
	size_t begin, end;
};

} // namespace


namespace DisplacementUtils
{

void subdivideLevel(Veltra::TaskManager& task_manager, DUQuadVector& polys_in, const DUVertexSet& verts_in,
	uint32_t num_uv_sets, int level, bool smoothing, DUQuadVector& polys_out, DUVertexSet& verts_out,
	const DUOptions* options, const std::vector<const Material*>* materials, float time)
{
	const size_t num_old = polys_in.size();
	const size_t num_old_verts = verts_in.verts.size();

	// Child counts: level 0 and smoothing levels refine everything; adaptive levels ask the
	// criteria (without options, every polygon not frozen).
	std::vector<int> child_counts(num_old);
	const bool all = (level == 0) || smoothing;
	if(!all && options)
	{
		static const std::vector<const Material*> no_materials;
		if(!materials)
			materials = &no_materials;
		// The criteria that look at the surface read it displaced.
		AlignedVector<DUVertex, 16> displaced;
		// The displacement test reads displaced vertices too, but it is reached only with a
		// positive curvature limit, so that condition already covers it.
		const bool needs_displaced = options->view_dependent_subdivision || options->subdivide_curvature_threshold > 0;
		if(needs_displaced)
			displaceAndComputeNormals(task_manager, *materials, polys_in, verts_in.verts, verts_in.uvs, num_uv_sets,
				/*final_pass=*/false, time, displaced);
		std::vector<float> clip_planes;
		for(const Plane& pl : options->view_frustum_clip_planes)
			clip_planes.insert(clip_planes.end(), { pl.normal.x, pl.normal.y, pl.normal.z, pl.normal.w, pl.d });
		TaskErrors errors;
		SubdivideCriteriaData data;
		data.options = options;
		data.level = level;
		// With 6 subdivisions allowed, levels 0 to 2 of a view-dependent run refine without asking
		// for the size on screen; with 5 it is levels 0 and 1.
		data.num_uniform_levels = options->view_dependent_subdivision ? (int)(options->max_num_subdivisions / 2) : 0;
		data.num_uv_sets = num_uv_sets;
		data.child_counts = child_counts.data();
		data.verts = needs_displaced ? displaced.data() : verts_in.verts.data();
		data.polys = &polys_in;
		data.uvs = verts_in.uvs.data();
		data.materials = materials;
		data.clip_planes = clip_planes.data();
		data.num_clip_planes = options->view_frustum_clip_planes.size();
		data.errors = &errors;
		Veltra::runParallelForTasks<BuildSubdividingQuadTask>(task_manager, &data, num_old);
		// Rethrown before the child counts are used, since a failed task leaves part of them unset
		// by the criteria.
		errors.rethrowIfAny();
	}
	else
		for(size_t i = 0; i < num_old; ++i)
			child_counts[i] = (all || !polys_in[i].isFrozen()) ? polys_in[i].numSides() : 1;
	if(!all && subdivide_filter_for_testing)
		for(size_t i = 0; i < num_old; ++i)
			if(child_counts[i] > 1 && !subdivide_filter_for_testing((uint32_t)i, level))
				child_counts[i] = 1;

	std::vector<uint32_t> first_child(num_old);
	size_t total = 0;
	for(size_t i = 0; i < num_old; ++i)
	{
		// Running sum: child counts 4, 1, 4 give first children 0, 4, 5 and a total of 9. The
		// children of one parent are contiguous, so child i is found by adding i.
		first_child[i] = (uint32_t)total;
		total += (size_t)child_counts[i];
	}
	// Neighbour indices are int32_t, with negative values for no neighbour, so polygon indices
	// have to stay below 2^31.
	if(total >= ((size_t)1 << 31))
		throw Veltra::Exception("Subdivision produced too many polygons (" + std::to_string((unsigned long long)total) + ").");
	polys_out.resizeNoCopy(total);

	verts_out.verts.resize(0);
	verts_out.uvs.resize(0);
	verts_out.verts.reserve(4 * num_old_verts);
	verts_out.uvs.reserve(4 * verts_in.uvs.size());
	std::vector<uint32_t> vert_map(num_old_verts, NO_VERT);
	std::vector<uint32_t> owner;
	owner.reserve(4 * num_old_verts);

	// Extends vertices, UVs and owners in step, so one index serves all three. The new UV entries
	// are filled by copyCorner or by the owning task.
	auto appendVert = [&](const DUVertex& v, uint32_t own) -> uint32_t {
		const uint32_t index = (uint32_t)verts_out.verts.size();
		verts_out.verts.push_back(v);
		verts_out.uvs.resize(verts_out.uvs.size() + num_uv_sets);
		owner.push_back(own);
		return index;
	};
	// Returns the new index of an old vertex and copies the vertex at its first use. An
	// unsubdivided polygon passes UINT32_MAX, so the copy has no owner and no task recomputes it.
	// The first subdivided polygon to meet it takes over: a vertex on the unsubdivided polygon 0
	// and the subdivided polygons 2 and 5 is owned by 2.
	auto copyCorner = [&](uint32_t old_v, uint32_t own) -> uint32_t {
		uint32_t w = vert_map[old_v];
		if(w == NO_VERT)
		{
			w = appendVert(verts_in.verts[old_v], own);
			for(uint32_t s = 0; s < num_uv_sets; ++s)
				verts_out.uvs[(size_t)w * num_uv_sets + s] = verts_in.uvs[(size_t)old_v * num_uv_sets + s];
			vert_map[old_v] = w;
		}
		else if(owner[w] == UINT32_MAX)
			owner[w] = own;
		return w;
	};

	DUVertex blank;
	std::memset((void*)&blank, 0, sizeof(blank));
	blank.parent_vert_index[0] = blank.parent_vert_index[1] = NO_VERT;

	// First pass: new vertex numbering (in polygon order, so independent of the thread count).
	for(size_t pi = 0; pi < num_old; ++pi)
	{
		DUQuad& p = polys_in[pi];
		const int n = p.numSides();
		const uint32_t f = first_child[pi];
		p.child_quads_index = f;
		if(child_counts[pi] == 1)
		{
			DUQuad copy = p;
			for(int k = 0; k < n; ++k)
				copy.vertex_indices[k] = copyCorner(p.vertex_indices[k], UINT32_MAX);
			// The old neighbour indices refer to the old mesh, and midpoints belong to one level,
			// so neither may be carried over.
			for(int k = 0; k < 4; ++k)
			{
				copy.adjacent_quad_index[k] = -1;
				copy.edge_midpoint_vert_index[k] = NO_VERT;
			}
			copy.centroid_vert_index = NO_VERT;
			copy.child_quads_index = NO_VERT;
			copy.flags |= DUQuad::FROZEN_FLAG;
			p.flags |= DUQuad::FROZEN_FLAG;
			polys_out[f] = copy;
			continue;
		}

		const uint32_t own = (uint32_t)pi;
		const uint32_t F = appendVert(blank, own);
		p.centroid_vert_index = F;
		uint32_t c[4];
		for(int k = 0; k < n; ++k)
			c[k] = copyCorner(p.vertex_indices[k], own);
		uint32_t e[4];
		for(int k = 0; k < n; ++k)
		{
			const int32_t nb = p.adjacent_quad_index[k];
			// The neighbour has made the midpoint only if it came earlier and was subdivided;
			// otherwise its slot still holds NO_VERT. On a seam the midpoint is duplicated in any
			// case, so that each side can carry its own UVs.
			const uint32_t shared = (nb >= 0) ? polys_in[nb].edge_midpoint_vert_index[p.nbrEdge(k)] : NO_VERT;
			if(nb < 0 || shared == NO_VERT || p.isSeam(k))
			{
				DUVertex ev = blank;
				// The parents are in the new numbering already. They come into use only if the
				// neighbour pass below marks this vertex as a T-junction.
				ev.parent_vert_index[0] = c[k];
				ev.parent_vert_index[1] = c[(k + 1) % n];
				ev.is_seam_vert = p.isSeam(k) ? 1 : 0;
				e[k] = appendVert(ev, own);
			}
			else
				e[k] = shared;
			p.edge_midpoint_vert_index[k] = e[k];
		}

		const uint32_t seam_bits = p.flags & 0xF;
		const uint32_t same_dir_bits = (p.flags >> DUQuad::SAME_DIR_BITS_SHIFT) & 0xF;
		// Child i has parent corner i at its own corner i and keeps the winding; edgeHalf and the
		// link tables below depend on this layout. F is the face point and e[k] the midpoint of
		// edge k, so a triangle turns into three quads.
		const uint32_t corners_tri[3][4] = { { c[0], e[0], F, e[2] }, { e[0], c[1], e[1], F }, { F, e[1], c[2], e[2] } };
		const uint32_t corners_quad[4][4] = { { c[0], e[0], F, e[3] }, { e[0], c[1], e[1], F }, { F, e[1], c[2], e[2] }, { e[3], F, e[2], c[3] } };
		for(int ch = 0; ch < n; ++ch)
		{
			DUQuad& q = polys_out[f + ch];
			for(int k = 0; k < 4; ++k)
			{
				q.vertex_indices[k] = (n == 3) ? corners_tri[ch][k] : corners_quad[ch][k];
				q.adjacent_quad_index[k] = -1;
				q.edge_midpoint_vert_index[k] = NO_VERT;
			}
			q.centroid_vert_index = NO_VERT;
			q.child_quads_index = NO_VERT;
			q.mat_index = p.mat_index;
			uint32_t flags = 0;
			if(n == 3)
			{
				// Edge 3 of child 0 lies on parent edge 2, so that seam bit moves from position 2
				// to 3. The other outer edges keep their numbers.
				if(ch == 0)
					flags = (seam_bits & 1) | (((seam_bits >> 2) & 1) << 3);
				else if(ch == 1)
					flags = seam_bits & 3;
				else
					flags = seam_bits & 6;
			}
			else
			{
				// Only edges ch and ch - 1 of a child lie on the parent's border; for child 2 the
				// mask holds bits 2 and 1. The two inner edges are new and carry no seam.
				const uint32_t mask = (1u << ch) | (1u << ((ch + 3) % 4));
				flags = (seam_bits & mask) | ((same_dir_bits & mask) << DUQuad::SAME_DIR_BITS_SHIFT);
			}
			q.flags = flags;
		}
	}

	// Copies of earlier T-junction vertices: parents in the new numbering.
	for(DUVertex& v : verts_out.verts)
		if(v.is_t_junction)
			for(int i = 0; i < 2; ++i)
				v.parent_vert_index[i] = vert_map[v.parent_vert_index[i]];

	// All vertices have been appended by now, so the pointers into the vectors stay valid while
	// the tasks write.
	LevelContext context;
	context.child_counts = child_counts.data();
	context.first_child = first_child.data();
	context.num_uv_sets = num_uv_sets;
	context.level = level;
	context.smoothing = smoothing;
	context.verts_in = &verts_in;
	context.verts_out = &verts_out;
	context.polys_in = &polys_in;
	context.owner = owner.data();
	context.vert_map = vert_map.data();
	Veltra::runParallelForTasks<ProcessQuadsTask>(task_manager, &context, num_old);

	// Second pass: neighbours of the children. Each parent writes only its own children (and
	// the T-junction mark of edge vertices it created), so parents run in parallel.
	parallelFor(task_manager, num_old, [&](size_t begin, size_t end) {
		for(size_t pi = begin; pi < end; ++pi)
		{
			if(child_counts[pi] == 1)
				continue;
			DUQuad& p = polys_in[pi];
			const int n = p.numSides();
			const uint32_t f = first_child[pi];
			DUQuad* ch = &polys_out[f];
			if(n == 4)
			{
				// Each row names child, edge, child, edge for one inner edge. In the first row
				// child 0 runs from e[0] to F on its edge 1, and child 1 runs back from F to e[0]
				// on its edge 3.
				const int pairs[4][4] = { { 0, 1, 1, 3 }, { 0, 2, 3, 0 }, { 1, 2, 2, 0 }, { 2, 3, 3, 1 } };
				for(const auto& pr : pairs)
				{
					linkEdge(ch[pr[0]], pr[1], (int32_t)(f + pr[2]), pr[3]);
					linkEdge(ch[pr[2]], pr[3], (int32_t)(f + pr[0]), pr[1]);
				}
			}
			else
			{
				const int pairs[3][4] = { { 0, 1, 1, 3 }, { 0, 2, 2, 3 }, { 1, 2, 2, 0 } };
				for(const auto& pr : pairs)
				{
					linkEdge(ch[pr[0]], pr[1], (int32_t)(f + pr[2]), pr[3]);
					linkEdge(ch[pr[2]], pr[3], (int32_t)(f + pr[0]), pr[1]);
				}
			}

			for(int k = 0; k < n; ++k)
			{
				const int32_t nb = p.adjacent_quad_index[k];
				if(nb < 0)
					continue;
				if(child_counts[nb] == 1)
				{
					// The unsubdivided neighbour keeps the whole edge, so the new midpoint hangs
					// on it. The mark makes evalTJunctionVertPos hold the vertex on the straight
					// line between its parents; moved by its own displacement it would open a
					// crack. The children on this edge keep -1 as neighbour.
					verts_out.verts[p.edge_midpoint_vert_index[k]].is_t_junction = 1;
					continue;
				}
				const int t = p.nbrEdge(k);
				const bool nb_tri = polys_in[nb].isTri();
				const uint32_t g = first_child[nb];
				int c0, e0, c1, e1, nc0, ne0, nc1, ne1;
				edgeHalf(n == 3, k, 0, c0, e0);
				edgeHalf(n == 3, k, 1, c1, e1);
				// The neighbour runs along the edge in the opposite direction, so the first half
				// here meets its second half, and the reverse.
				edgeHalf(nb_tri, t, 1, nc1, ne1);
				edgeHalf(nb_tri, t, 0, nc0, ne0);
				linkEdge(ch[c0], e0, (int32_t)(g + nc1), ne1);
				linkEdge(ch[c1], e1, (int32_t)(g + nc0), ne0);
			}
		}
	});
}


namespace
{

struct DisplaceContextData
{
	const std::vector<const Material*>* materials;
	const DUQuadVector* polys;
	const AlignedVector<DUVertex, 16>* verts_pos; // positions read by the normal tasks
	const AlignedVector<DUVertex, 16>* verts_in;
	AlignedVector<DUVertex, 16>* verts_out;
	const AlignedVector<Vec2f, 16>* uvs;
	uint32_t num_uv_sets;
	float time;
	const uint32_t* owner;
	const uint8_t* owner_corner;
	Vec4f* poly_normals;
	float* vert_displacement; // per vertex: smallest displacement among its split copies
	bool compute_curvature;
	TaskErrors* errors;
};

inline const Material* materialOf(const DisplaceContextData& c, uint32_t mat_index)
{
	return mat_index < c.materials->size() ? (*c.materials)[mat_index] : nullptr;
}

// Evaluates the displacement once per vertex, with the material of the owning polygon, and stores
// it without moving anything. Where two materials share a vertex, the polygon with the lower index
// decides at this stage.
class EvalVertDisplaceMentTask : public Veltra::Task
{
public:
	EvalVertDisplaceMentTask(DisplaceContextData* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const DisplaceContextData& c = *context;
		try
		{
			DisplaceUVCoordEvaluator evaluator;
			evaluator.texcoords.resize(c.num_uv_sets);
			const HitInfo hitinfo(0, -666.f, -666.f); // no ray hit
			DisplaceEvalContext dc;
			dc.hitinfo = &hitinfo;
			dc.uvcoord_evaluator = &evaluator;
			// Displacement is evaluated before the normals and the curvature are computed, so the
			// material sees zeros for them.
			dc.N_ws = Vec4f(0, 0, 0, 0);
			dc.N_os = Vec4f(0, 0, 0, 0);
			dc.mean_curvature = 0;
			dc.time = c.time;
			for(size_t pi = begin; pi < end; ++pi)
			{
				const DUQuad& p = (*c.polys)[pi];
				const Material* m = materialOf(c, p.mat_index);
				const bool displacing = materialDisplacing(m);
				for(int j = 0; j < p.numSides(); ++j)
				{
					const uint32_t v = p.vertex_indices[j];
					if(c.owner[v] != pi)
						continue;
					float d = 0;
					if(displacing)
					{
						evaluator.pos_os = (*c.verts_in)[v].getPos();
						for(uint32_t s = 0; s < c.num_uv_sets; ++s)
							evaluator.texcoords[s] = (*c.uvs)[(size_t)v * c.num_uv_sets + s];
						d = evalMaterialDisplacement(*m, dc);
					}
					(*c.verts_out)[v].displacement = d;
				}
			}
		}
		catch(...)
		{
			c.errors->capture();
		}
	}

private:
	DisplaceContextData* context;
	size_t begin, end;
};

// Takes the normal from the first three corners; the fourth corner of a quad has no influence. If
// those three lie on a line the zero vector stays, and the polygon adds nothing to the normals of
// its vertices.
class EvalQuadNormalsTask : public Veltra::Task
{
public:
	EvalQuadNormalsTask(DisplaceContextData* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const DisplaceContextData& c = *context;
		for(size_t pi = begin; pi < end; ++pi)
		{
			const DUQuad& p = (*c.polys)[pi];
			const Vec4f p0 = withW((*c.verts_pos)[p.vertex_indices[0]].getPos(), 0);
			const Vec4f p1 = withW((*c.verts_pos)[p.vertex_indices[1]].getPos(), 0);
			const Vec4f p2 = withW((*c.verts_pos)[p.vertex_indices[2]].getPos(), 0);
			Vec4f N = crossProduct(p1 - p0, p2 - p0);
			if(N.x != 0 || N.y != 0 || N.z != 0)
				N = N * (1 / length(N));
			c.poly_normals[pi] = N;
		}
	}

private:
	DisplaceContextData* context;
	size_t begin, end;
};

// Works on the ring of polygons around a vertex, not just on those that use its index. Split
// copies on both sides of a seam therefore sum the same polygons and get the same normal and
// displacement.
class EvalTopologicalVertNormalsAndDisplacementTask : public Veltra::Task
{
public:
	EvalTopologicalVertNormalsAndDisplacementTask(DisplaceContextData* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const DisplaceContextData& c = *context;
		const DUQuadVector& polys = *c.polys;
		for(size_t pi = begin; pi < end; ++pi)
		{
			const DUQuad& p = polys[pi];
			for(int j = 0; j < p.numSides(); ++j)
			{
				const uint32_t v = p.vertex_indices[j];
				// The corner test makes sure that a vertex is handled once, even if its owner
				// holds it at two corners.
				if(c.owner[v] != pi || c.owner_corner[v] != j)
					continue;
				walkRing(polys, (uint32_t)pi, j, ring, scratch);
				Vec4f S_N(0, 0, 0, 0), K(0, 0, 0, 0), S(0, 0, 0, 0);
				float m = (*c.verts_out)[v].displacement;
				for(const RingElem& r : ring)
				{
					const DUQuad& q = polys[r.poly];
					const int nq = q.numSides();
					const Vec4f N = c.poly_normals[r.poly];
					S_N = S_N + N;
					// Split copies can differ in displacement through their UVs or materials.
					// Taking the smallest makes them move alike: 0.3 and 0.1 give 0.1 for both,
					// and the seam stays closed.
					m = std::min(m, (*c.verts_out)[q.vertex_indices[r.corner]].displacement);
					if(c.compute_curvature)
					{
						const Vec4f A = withW((*c.verts_pos)[q.vertex_indices[(r.corner + 1) % nq]].getPos(), 0);
						const Vec4f B = withW((*c.verts_pos)[q.vertex_indices[modN(r.corner - 1, nq)]].getPos(), 0);
						// K adds the normal crossed with the chord between the two ring
						// neighbours, and S adds up to twice the area of the closed ring as a
						// vector. For a flat ring with neighbours at (1, 0), (0, 1), (-1, 0) and
						// (0, -1) the chords cancel, so K and the curvature are 0 while S has
						// length 4.
						K = K + crossProduct(N, B - A);
						S = S + crossProduct(A, B);
					}
				}
				// If the normals cancel or all polygons of the ring are degenerate, the z axis
				// stands in, which avoids a division by zero.
				const Vec4f normal = (S_N.x == 0 && S_N.y == 0 && S_N.z == 0) ? Vec4f(0, 0, 1, 0) : S_N * (1 / length(S_N));
				DUVertex& out = (*c.verts_out)[v];
				out.setNormal(normal);
				// Goes to a separate array, because other tasks may still be reading the
				// displacement field of this vertex for their own minimum.
				c.vert_displacement[v] = m;
				// For a ring of quads K . n / |S| is already the mean curvature (exactly 1 / r
				// on a sphere for every valence); the 1.5 of triangle rings would overstate it.
				if(c.compute_curvature)
					out.H = -dot3(K, normal) / length(S);
			}
		}
	}

private:
	DisplaceContextData* context;
	size_t begin, end;
	std::vector<RingElem> ring, scratch;
};

} // namespace


// Places the vertex halfway between its displaced parents instead of along its own normal. A
// parent that is itself a T-junction is resolved first; parents are older than their child, so the
// recursion ends. verts_in must hold the undisplaced positions and verts_out the normals used for
// the move.
Vec4f evalTJunctionVertPos(uint32_t v, const AlignedVector<DUVertex, 16>& verts_in, const AlignedVector<DUVertex, 16>& verts_out,
	const std::vector<float>& displacements)
{
	Vec4f sum(0, 0, 0, 0);
	for(int i = 0; i < 2; ++i)
	{
		const uint32_t p = verts_in[v].parent_vert_index[i];
		const Vec4f pos = verts_in[p].is_t_junction ? evalTJunctionVertPos(p, verts_in, verts_out, displacements)
			: verts_in[p].getPos() + verts_out[p].getNormal() * displacements[p];
		sum = sum + pos;
	}
	return withW(sum * 0.5f, 1);
}


// The steps have a fixed order: displacement per vertex, polygon normals of the undisplaced
// surface, vertex normals with the ring minimum, then the move along those normals. If a material
// displaces, the normals are computed again from the moved positions. verts_out may be the same
// array as verts_in_arg.
void displaceAndComputeNormals(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const DUQuadVector& polys, const AlignedVector<DUVertex, 16>& verts_in_arg, const AlignedVector<Vec2f, 16>& uvs,
	uint32_t num_uv_sets, bool final_pass, float time, AlignedVector<DUVertex, 16>& verts_out)
{
	// Working on a copy when the output is the input keeps every read of an input record valid.
	AlignedVector<DUVertex, 16> in_copy;
	if(&verts_out == &verts_in_arg)
		in_copy = verts_in_arg;
	const AlignedVector<DUVertex, 16>& verts_in = (&verts_out == &verts_in_arg) ? in_copy : verts_in_arg;
	if(&verts_out != &verts_in_arg)
		verts_out = verts_in;

	const size_t num_verts = verts_in.size();
	bool any_displacing = false;
	for(const Material* m : materials)
		any_displacing = any_displacing || materialDisplacing(m);

	std::vector<uint32_t> owner;
	std::vector<uint8_t> owner_corner;
	computeVertOwners(task_manager, polys, num_verts, owner, owner_corner);
	std::vector<Vec4f> poly_normals(polys.size());
	std::vector<float> displacements(num_verts, 0.f);
	TaskErrors errors;

	DisplaceContextData c;
	c.materials = &materials;
	c.polys = &polys;
	c.verts_pos = &verts_in;
	c.verts_in = &verts_in;
	c.verts_out = &verts_out;
	c.uvs = &uvs;
	c.num_uv_sets = num_uv_sets;
	c.time = time;
	c.owner = owner.data();
	c.owner_corner = owner_corner.data();
	c.poly_normals = poly_normals.data();
	c.vert_displacement = displacements.data();
	// Without displacement the first normal pass already sees the final positions and can compute
	// the curvature; otherwise that waits for the second pass.
	c.compute_curvature = final_pass && !any_displacing;
	c.errors = &errors;

	Veltra::runParallelForTasks<EvalVertDisplaceMentTask>(task_manager, &c, polys.size());
	errors.rethrowIfAny();
	Veltra::runParallelForTasks<EvalQuadNormalsTask>(task_manager, &c, polys.size());
	Veltra::runParallelForTasks<EvalTopologicalVertNormalsAndDisplacementTask>(task_manager, &c, polys.size());

	// A T-junction reads its parents' positions from verts_in and their normals from verts_out,
	// and this loop changes neither, so the order of the vertices does not matter. It has to
	// finish before the passes below replace the normals.
	for(size_t v = 0; v < num_verts; ++v)
	{
		DUVertex& out = verts_out[v];
		const Vec4f pos = verts_in[v].is_t_junction ? evalTJunctionVertPos((uint32_t)v, verts_in, verts_out, displacements)
			: verts_in[v].getPos() + out.getNormal() * displacements[v];
		out.setPos(pos);
		out.displacement = displacements[v];
	}

	if(any_displacing)
	{
		c.verts_pos = &verts_out;
		c.compute_curvature = final_pass;
		Veltra::runParallelForTasks<EvalQuadNormalsTask>(task_manager, &c, polys.size());
		// The minimum displacements are rewritten with the same values; positions stay.
		Veltra::runParallelForTasks<EvalTopologicalVertNormalsAndDisplacementTask>(task_manager, &c, polys.size());
	}
}


// triangles, vertices and uvs are input and output at once. quads is only read; its polygons come
// back as pairs of triangles. Failure and cancellation are reported by exceptions, so the return
// value is true whenever the call returns.
bool subdivideAndDisplace(const std::string& mesh_name, Veltra::TaskManager& task_manager, PrintOutput& print_output,
	const std::vector<const Material*>& materials, AlignedVector<RayMeshTriangle, 32>& triangles,
	const AlignedVector<RayMeshQuad, 16>& quads, AllocatorBackedVector<RayMeshVertex, 32>& vertices,
	AlignedVector<Vec2f, 32>& uvs, AlignedVector<float, 16>& vert_curvature, uint32_t num_uv_sets, const DUOptions& options,
	bool use_shading_normals, float time, ShouldCancelCallback* should_cancel)
{
	Timer timer;

	if(num_uv_sets > (uint32_t)MAX_UV_SETS)
		throw Veltra::Exception("Mesh '" + mesh_name + "': too many UV sets for subdivision.");

	DUQuadVector polys_a, polys_b;
	DUVertexSet verts_a, verts_b;
	buildSubdivisionMesh(triangles.data(), triangles.size(), quads.data(), quads.size(), vertices.data(), uvs.data(),
		num_uv_sets, polys_a, verts_a);

	// Each level reads cur and writes next, then the pointers are swapped. Two buffers thus serve
	// any number of levels, and cur is the latest mesh.
	DUQuadVector* cur_polys = &polys_a;
	DUQuadVector* next_polys = &polys_b;
	DUVertexSet* cur_verts = &verts_a;
	DUVertexSet* next_verts = &verts_b;
	for(unsigned int level = 0; level < options.max_num_subdivisions; ++level)
	{
		print_output.print("\tSubdividing '" + mesh_name + "', level " + StringUtils::uint32ToDecimal(level) + "...");
		const bool smoothing = options.subdivision_smoothing && level < options.num_smoothings;
		subdivideLevel(task_manager, *cur_polys, *cur_verts, num_uv_sets, (int)level, smoothing, *next_polys, *next_verts,
			&options, &materials, time);
		print_output.print("\t\tresulting num vertices: " + StringUtils::uint32ToDecimal((uint32_t)next_verts->verts.size()));
		print_output.print("\t\tresulting num quads: " + StringUtils::uint32ToDecimal((uint32_t)next_polys->size()));
		print_output.print("\t\tDone.");
		const size_t num_in = cur_polys->size();
		std::swap(cur_polys, next_polys);
		std::swap(cur_verts, next_verts);
		// The caller's arrays have not been written yet, so cancelling leaves the mesh as it was.
		if(should_cancel && should_cancel->shouldCancel())
			throw Veltra::CancelledException();
		// A subdivided polygon gives three or four children, so an unchanged count means that all
		// were copied whole. They are frozen now, and further levels would change nothing.
		if(cur_polys->size() == num_in)
		{
			print_output.print("\tNo quads were subdivided, subdivision is finished!");
			break;
		}
	}

	// next_verts is free after the swap and receives the displaced vertices. The UVs remain in
	// cur_verts under the same vertex numbers, so next_verts->uvs must not be used from here on.
	displaceAndComputeNormals(task_manager, materials, *cur_polys, cur_verts->verts, cur_verts->uvs, num_uv_sets,
		/*final_pass=*/true, time, next_verts->verts);
	const AlignedVector<DUVertex, 16>& final_verts = next_verts->verts;

	// Every polygon is a quad after level 0; with no level at all the input polygons stay, and
	// a triangle among them is written as one triangle.
	const DUQuadVector& polys = *cur_polys;
	// Running sum of triangle counts, so that chunks can write independently: a quad, a triangle
	// and a quad start at 0, 2 and 3, with 5 in total.
	std::vector<uint32_t> first_tri(polys.size() + 1, 0);
	for(size_t i = 0; i < polys.size(); ++i)
		first_tri[i + 1] = first_tri[i] + (polys[i].isTri() ? 1 : 2);
	triangles.resizeNoCopy(first_tri[polys.size()]);
	parallelFor(task_manager, polys.size(), [&](size_t begin, size_t end) {
		for(size_t i = begin; i < end; ++i)
		{
			const DUQuad& q = polys[i];
			// The inverse of the shift in buildSubdivisionMesh: material 5 with shading normals
			// becomes 11.
			const uint32_t mat_word = (q.mat_index << 1) | (use_shading_normals ? 1u : 0u);
			const uint32_t* v = q.vertex_indices;
			// A quad is cut along the diagonal from corner 0 to corner 2.
			const uint32_t tri_corners[2][3] = { { v[0], v[1], v[2] }, { v[0], v[2], v[3] } };
			for(int h = 0; h < (q.isTri() ? 1 : 2); ++h)
			{
				RayMeshTriangle& tri = triangles[first_tri[i] + h];
				for(int c = 0; c < 3; ++c)
				{
					tri.vertex_indices[c] = tri_corners[h][c];
					// UVs are stored per vertex by now, so the vertex index serves as the UV index
					// too.
					tri.uv_indices[c] = tri_corners[h][c];
				}
				tri.inv_cross_magnitude = 0;
				tri.tri_mat_index = mat_word;
			}
		}
	});

	vertices.resizeNoCopy(final_verts.size());
	vert_curvature.resizeNoCopy(final_verts.size());
	parallelFor(task_manager, final_verts.size(), [&](size_t begin, size_t end) {
		for(size_t i = begin; i < end; ++i)
		{
			std::memcpy(vertices[i].pos, final_verts[i].pos, 12);
			std::memcpy(vertices[i].normal, final_verts[i].normal, 12);
			vert_curvature[i] = final_verts[i].H;
		}
	});
	uvs.resizeNoCopy(cur_verts->uvs.size());
	if(!cur_verts->uvs.empty())
		std::memcpy((void*)uvs.data(), (const void*)cur_verts->uvs.data(), cur_verts->uvs.size() * sizeof(Vec2f));

	print_output.print("Subdivision and displacement took " + timer.elapsedStringDecimals(5)); // the text ends in " s"
	return true;
}

} // namespace DisplacementUtils


// Displacement of a mesh that is not subdivided.
namespace
{

const uint32_t NO_KEY = 0x7fffffffu; // largest int32: the empty key

// Material and vertex index form the key; polygon and corner just tell where the UVs are found. A
// vertex used by two displacing materials has two entries.
struct DisplaceEntry
{
	uint32_t mat_index;
	uint32_t vert_index;
	uint32_t poly_index; // triangle t is polygon t, quad q is polygon (triangle count) + q
	uint32_t corner;
	float displacement;
};

struct DisplaceEntryTraits
{
	static void makeEmpty(DisplaceEntry& e) { e = DisplaceEntry{ NO_KEY, NO_KEY, 0, 0, 0.f }; }
	static bool isEmpty(const DisplaceEntry& e) { return e.mat_index == NO_KEY && e.vert_index == NO_KEY; }
	static uint64_t hash(const DisplaceEntry& e)
	{
		unsigned char bytes[8]; // material index, then vertex index, little-endian
		std::memcpy(bytes, &e.mat_index, 4);
		std::memcpy(bytes + 4, &e.vert_index, 4);
		return foldedFNV1a(bytes, 8);
	}
	static bool keyEqual(const DisplaceEntry& a, const DisplaceEntry& b) { return a.mat_index == b.mat_index && a.vert_index == b.vert_index; }
};

struct PosSumEntry
{
	float pos[3];
	float sum[3]; // sum of displacement vectors of the displacing corners here
	int32_t count;
};

struct PosSumTraits
{
	static void makeEmpty(PosSumEntry& e) { e = PosSumEntry{ { INF, INF, INF }, { 0, 0, 0 }, 0 }; }
	static bool isEmpty(const PosSumEntry& e) { return e.pos[0] == INF && e.pos[1] == INF && e.pos[2] == INF; }
	static uint64_t hash(const PosSumEntry& e) { return DisplacementUtils::hashPos(e.pos); }
	static bool keyEqual(const PosSumEntry& a, const PosSumEntry& b) { return floatsKeyEqual(a.pos, b.pos, 3); }
};

struct ComputeDisplaceData
{
	DisplaceEntry* entries;
	const RayMeshTriangle* tris;
	size_t num_tris;
	const RayMeshQuad* quads;
	const RayMeshVertex* verts;
	const Vec2f* uvs;
	uint32_t num_uv_sets;
	const std::vector<const Material*>* materials;
	float time;
	TaskErrors* errors;
};

// Evaluates the displacement of every occupied table slot in [begin, end).
class ComputeDisplaceTask : public Veltra::Task
{
public:
	ComputeDisplaceTask(ComputeDisplaceData* c, size_t begin_, size_t end_) : context(c), begin(begin_), end(end_) {}

	void run(size_t) override
	{
		const ComputeDisplaceData& c = *context;
		try
		{
			DisplaceUVCoordEvaluator evaluator;
			evaluator.texcoords.resize(c.num_uv_sets);
			const HitInfo hitinfo(0, -666.f, -666.f); // no ray hit
			DisplaceEvalContext dc;
			dc.hitinfo = &hitinfo;
			dc.uvcoord_evaluator = &evaluator;
			dc.N_ws = Vec4f(0, 0, 0, 0);
			dc.N_os = Vec4f(0, 0, 0, 0);
			dc.mean_curvature = 0;
			dc.time = c.time;
			// The work is split over slots, so a chunk can contain empty ones. A task writes just
			// the displacement of its slots, which is not part of the key, so lookups keep
			// working.
			for(uint64_t i = begin; i < end; ++i)
			{
				DisplaceEntry& e = c.entries[i];
				if(DisplaceEntryTraits::isEmpty(e))
					continue;
				// With 10 triangles, polygon 12 is quad 2.
				const uint32_t uv_index = e.poly_index < c.num_tris ? c.tris[e.poly_index].uv_indices[e.corner] :
					c.quads[e.poly_index - c.num_tris].uv_indices[e.corner];
				const RayMeshVertex& v = c.verts[e.vert_index];
				evaluator.pos_os = Vec4f(v.pos[0], v.pos[1], v.pos[2], 1);
				for(uint32_t s = 0; s < c.num_uv_sets; ++s)
					evaluator.texcoords[s] = c.uvs[(size_t)uv_index * c.num_uv_sets + s];
				// The material index needs no check here: entries are made only for displacing
				// materials within the list.
				e.displacement = evalMaterialDisplacement(*(*c.materials)[e.mat_index], dc);
			}
		}
		catch(...)
		{
			c.errors->capture();
		}
	}

private:
	ComputeDisplaceData* context;
	uint64_t begin, end;
};

} // namespace


namespace DisplacementUtils
{

// Evaluates the displacement for each material and vertex pair, averages the resulting vectors
// over all corners at one position, then moves the vertices in place. The stored normals give the
// direction and are not recomputed.
void displaceWithoutSubdivision(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const AlignedVector<RayMeshTriangle, 32>& triangles, const AlignedVector<RayMeshQuad, 16>& quads,
	AllocatorBackedVector<RayMeshVertex, 32>& vertices, const AlignedVector<Vec2f, 32>& uvs, uint32_t num_uv_sets, float time)
{
	const size_t num_tris = triangles.size();
	auto displacing = [&](uint32_t mat_index) { return mat_index < materials.size() && materialDisplacing(materials[mat_index]); };

	// One entry per (material, vertex) pair of the displacing polygons; the first corner met keeps it.
	OpenTable<DisplaceEntry, DisplaceEntryTraits> table(2 * (size_t)(1.1 * (double)vertices.size()));
	auto addCorner = [&](uint32_t mat_index, uint32_t vert_index, uint32_t poly_index, uint32_t corner) {
		const DisplaceEntry e{ mat_index, vert_index, poly_index, corner, 0.f };
		if(!table.find(e))
			table.insert(e);
	};
	for(size_t t = 0; t < num_tris; ++t)
		if(displacing(triangles[t].getMatIndex()))
			for(uint32_t k = 0; k < 3; ++k)
				addCorner(triangles[t].getMatIndex(), triangles[t].vertex_indices[k], (uint32_t)t, k);
	for(size_t q = 0; q < quads.size(); ++q)
		if(displacing(quads[q].tri_mat_index >> 1))
			for(uint32_t k = 0; k < 4; ++k)
				addCorner(quads[q].tri_mat_index >> 1, quads[q].vertex_indices[k], (uint32_t)(num_tris + q), k);

	TaskErrors errors;
	// The slot pointer is taken after the last insertion, since growth would move the slots.
	ComputeDisplaceData data{ table.slotData(), triangles.data(), num_tris, quads.data(), vertices.data(), uvs.data(), num_uv_sets,
		&materials, time, &errors };
	Veltra::runParallelForTasks<ComputeDisplaceTask>(task_manager, &data, table.capacity());
	errors.rethrowIfAny();

	// Sum of displacement vectors per position, so split copies of a vertex move together.
	OpenTable<PosSumEntry, PosSumTraits> pos_table(2 * (size_t)vertices.size());
	// Adds one corner, so a vertex counts once for each displacing polygon corner that uses it.
	// Three corners displaced by 0.2 and one by 0.6 along the same normal average to 1.2 / 4 =
	// 0.3.
	auto addPosCorner = [&](uint32_t mat_index, uint32_t vert_index) {
		DisplaceEntry key;
		key.mat_index = mat_index;
		key.vert_index = vert_index;
		// The lookup succeeds because this pass visits the same corners, under the same condition,
		// as the pass that filled the table.
		const float d = table.find(key)->displacement;
		const RayMeshVertex& v = vertices[vert_index];
		const float D[3] = { d * v.normal[0], d * v.normal[1], d * v.normal[2] };
		PosSumEntry probe;
		std::memcpy(probe.pos, v.pos, 12);
		if(PosSumEntry* e = pos_table.find(probe))
		{
			for(int i = 0; i < 3; ++i)
				e->sum[i] += D[i];
			e->count++;
		}
		else
			pos_table.insert(PosSumEntry{ { v.pos[0], v.pos[1], v.pos[2] }, { D[0], D[1], D[2] }, 1 });
	};
	for(size_t t = 0; t < num_tris; ++t)
		if(displacing(triangles[t].getMatIndex()))
			for(int k = 0; k < 3; ++k)
				addPosCorner(triangles[t].getMatIndex(), triangles[t].vertex_indices[k]);
	for(size_t q = 0; q < quads.size(); ++q)
		if(displacing(quads[q].tri_mat_index >> 1))
			for(int k = 0; k < 4; ++k)
				addPosCorner(quads[q].tri_mat_index >> 1, quads[q].vertex_indices[k]);

	// The sums have to be complete before any vertex moves, because the table is keyed by the
	// original positions. All vertices are looked up, so one that belongs only to polygons without
	// displacement still moves if it coincides with a displaced one, and no gap opens.
	for(size_t i = 0; i < vertices.size(); ++i)
	{
		RayMeshVertex& v = vertices[i];
		PosSumEntry probe;
		std::memcpy(probe.pos, v.pos, 12);
		if(const PosSumEntry* e = pos_table.find(probe))
		{
			// count is at least 1, as an entry is created together with its first corner.
			const float scale = 1.f / (float)e->count;
			for(int c = 0; c < 3; ++c)
				v.pos[c] += scale * e->sum[c];
		}
	}
}

} // namespace DisplacementUtils
