/*
 * Compiles a user's height function and the function bounding it, and traces rays against the
 * surface they describe. The constructor fetches native pointers to both, takes the z range of the
 * whole quad and creates a grid without nodes; subdivideAndDisplace then fills that grid, finer
 * near the camera, and build passes the box to Embree. A ray goes from DisplacedQuad::traceRay
 * into the grid's walk, which visits cells front to back and has marchCell sample the height. Hits
 * carry object-space x and y, from which later queries evaluate height and normal again. Filling
 * the grid replaces the nodes rays read, so the two must not overlap.
 */
#include "render/shading/DisplacedQuad.h"

#include "render/shading/ShaderLimits.h"
#include "render/shading/ShaderEnv.h"
#include "render/shading/ShaderVectorTypes.h"
#include "render/shading/VSLExternalFunctions.h"
#include "render/geometry/EmbreeUserGeometry.h"
#include "render/geometry/Ray.h"
#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/VirtualMachine.h"
#include "core/ConPrint.h"
#include "core/Exception.h"
#include "core/Matrix2f.h"
#include "core/Matrix4f.h"
#include "core/StringUtils.h"
#include "core/Timer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace Sorvel;

namespace
{

typedef float (*EvalDisplacementEntry)(const ShaderEnv* env, const float* uv);
typedef void (*GetBoundsEntry)(float* result, const ShaderEnv* env, const float* lo, const float* hi);

// The environment the height functions get: defined and empty, so externals that read it see
// no hit, no textures and no directions.
const ShaderEnv& emptyEnv()
{
	static const ShaderEnv env;
	return env;
}

// Finite on purpose: a zero distance times this is 0, where zero times infinity would put a NaN
// into the boundary times.
const float LARGEST = std::numeric_limits<float>::max();

// 1 / d, with the largest float for d = +-0. Positive for -0 as well: the walk steps upwards
// on an axis with d >= 0 (true for -0), and a negative boundary time there would be taken
// first and send the walk backwards.
float finiteRecip(float d)
{
	const float r = 1.f / d;
	return std::isinf(r) ? LARGEST : r;
}

// Inverse of the x, y, z split in buildNode: cell (1, 2, 3) is bit 1 + 4 * (2 + 4 * 3) = 57.
inline int cellBit(const int c[3]) { return c[0] + 4 * (c[1] + 4 * c[2]); }

} // namespace


MultiLevelGrid::MultiLevelGrid(const js::AABBox& bounds, const DisplacedQuad* quad_)
:	quad(quad_)
{
	const Vec4f extent = bounds.max - bounds.min;
	const float side = std::max(extent.x, std::max(extent.y, extent.z));
	gridMin = bounds.min;
	gridMax = bounds.min + Vec4f(side, side, side, 0);
	// Entry k is the cell width of a node at depth k, side / 4^(k + 1): a side of 8 gives 2, 0.5,
	// 0.125 and so on. A node at depth k is therefore four of these wide.
	double w = (double)side * 0.25;
	for(int k = 0; k < 64; ++k)
	{
		cellWidths[k] = (float)w;
		recipCellWidths[k] = 1.f / (float)w;
		w *= 0.25;
	}
}


// Walks the cells in ray order with an explicit stack. On entering a child, the parent's state,
// already moved to its next cell, is pushed; leaving the child pops it. The first hit found ends
// the walk.
void MultiLevelGrid::traceRay(const Ray& ray, float max_t, HitInfo& hit_out, float& t_out) const
{
	// Before subdivideAndDisplace has run there are no nodes; hit_out keeps the caller's "no hit"
	// value.
	if(nodes.empty())
		return;
	const float o[3] = { ray.origin.x, ray.origin.y, ray.origin.z };
	const float d[3] = { ray.dir.x, ray.dir.y, ray.dir.z };
	const float inv[3] = { finiteRecip(ray.dir.x), finiteRecip(ray.dir.y), finiteRecip(ray.dir.z) };
	const float gmin[3] = { gridMin.x, gridMin.y, gridMin.z };
	const float gmax[3] = { gridMax.x, gridMax.y, gridMax.z };

	// Slab test against the grid cube.
	float entry = -LARGEST, exit = LARGEST;
	for(int a = 0; a < 3; ++a)
	{
		const float t0 = (gmin[a] - o[a]) * inv[a];
		const float t1 = (gmax[a] - o[a]) * inv[a];
		entry = std::max(entry, std::min(t0, t1));
		exit = std::min(exit, std::max(t0, t1));
	}
	const float t_near = std::max(entry, ray.min_t);
	float t_far = std::min(exit, max_t);
	// Written negated so that a NaN bound also ends the trace here.
	if(!(t_far >= t_near))
		return;

	// Going up, a cell is left through its upper face (offset 1) and the node at index 4; going
	// down, through its lower face (offset 0) and the node at index -1.
	int step[3], exit_index[3], offset[3];
	for(int a = 0; a < 3; ++a)
	{
		const bool pos = d[a] >= 0;
		step[a] = pos ? 1 : -1;
		exit_index[a] = pos ? 4 : -1;
		offset[a] = pos ? 1 : 0;
	}

	// All that is needed to resume a node. The ray distance t is not part of it, because a child
	// is left at the point where the parent's next cell begins.
	struct State
	{
		int depth;
		int node;
		int cell[3];
		float node_min[3];
		float next_t[3];
	};
	State s;
	float delta[3];
	float t = t_near;

	// Starts a node at the current t: finds the cell holding the ray point and the time of the
	// next boundary on each axis. With m = 0, c = 2 and a point at 5, the cell is 2 and the next
	// boundary upwards is 3 * 2 = 6.
	const auto enter = [&](int node, int depth, const float m[3])
	{
		s.node = node;
		s.depth = depth;
		const float c = cellWidths[depth], r = recipCellWidths[depth];
		for(int a = 0; a < 3; ++a)
		{
			s.node_min[a] = m[a];
			const float f = std::floor((o[a] + t * d[a] - m[a]) * r);
			// Rounding on a face can give index -1 or 4, so the result is clamped to 0..3. The
			// clamp in float comes first, since converting an out-of-range float to int is
			// undefined.
			s.cell[a] = std::clamp(std::isnan(f) ? 0 : (int)std::clamp(f, -1.f, 4.f), 0, 3);
			s.next_t[a] = (((float)(s.cell[a] + offset[a])) * c + m[a] - o[a]) * inv[a];
			delta[a] = c * std::fabs(inv[a]);
		}
	};
	// The axis whose boundary comes first; ties go to z, then y, then x.
	const auto chooseAxis = [](const float nt[3])
	{
		// Indexed by the three comparisons: times (3, 1, 2) set only the last one, giving entry 4,
		// which is y. Entries 2 and 5 would need contradictory orderings.
		static const int table[8] = { 2, 2, 0, 0, 1, 0, 1, 0 };
		return table[(nt[1] > nt[0]) + 2 * (nt[2] > nt[0]) + 4 * (nt[2] > nt[1])];
	};

	// Holds at most one pending state per interior level, so MAX_DEPTH keeps it far below 64
	// entries.
	State stack[64];
	int stack_size = 0;
	enter(0, 0, gmin);

	for(;;)
	{
		// Descend through occupied cells of interior nodes.
		for(;;)
		{
			const MultiLevelGridNode& node = nodes[s.node];
			const int bit = cellBit(s.cell);
			// An empty cell of an interior node also ends the descent; marchCell then returns at
			// once and the walk steps over the whole cell.
			if(node.firstChild == 0 || !((node.cellMask >> bit) & 1))
				break;
			const int axis = chooseAxis(s.next_t);
			// Nothing is pushed when the next cell lies outside this node: the ray leaves both
			// child and node together, and the pop goes straight to an ancestor.
			if(s.cell[axis] + step[axis] != exit_index[axis] && stack_size < 64)
			{
				State& cont = stack[stack_size++];
				cont = s;
				cont.cell[axis] += step[axis];
				cont.next_t[axis] += delta[axis];
			}
			// Children are stored in bit order, so the number of set bits below this one is the
			// child's offset: with bits 2, 5 and 9 set, the child of bit 5 is firstChild + 1.
			const int child = node.firstChild + std::popcount(node.cellMask & ((uint64_t(1) << bit) - 1));
			const float c = cellWidths[s.depth];
			const float child_min[3] = { s.node_min[0] + (float)s.cell[0] * c, s.node_min[1] + (float)s.cell[1] * c, s.node_min[2] + (float)s.cell[2] * c };
			enter(child, s.depth + 1, child_min);
		}

		const float cell_exit = std::min(s.next_t[0], std::min(s.next_t[1], s.next_t[2]));
		// t_far goes by reference: marchCell lowers it to -1 to stop the walk, which the
		// comparison with cell_exit below picks up.
		quad->marchCell(*this, ray, cellBit(s.cell), nodes[s.node], t, cell_exit, t_far, hit_out, t_out);

		const int axis = chooseAxis(s.next_t);
		t = s.next_t[axis];
		s.cell[axis] += step[axis];
		// delta belongs to the current depth; recompute after a pop.
		s.next_t[axis] += cellWidths[s.depth] * std::fabs(inv[axis]);
		if(t_far < cell_exit)
			return; // a hit, a stop, or the ray's end inside this cell
		if(s.cell[axis] == exit_index[axis])
		{
			if(stack_size == 0)
				return;
			// The popped state already points at the cell after the child just left, and t is that
			// child's exit, so the walk goes on without a gap.
			s = stack[--stack_size];
			for(int a = 0; a < 3; ++a)
				delta[a] = cellWidths[s.depth] * std::fabs(inv[a]);
		}
	}
}


DisplacedQuad::DisplacedQuad(float width_, float height_, const std::string* shared_code, const std::string& shader_code, const std::string& data_dir)
:	Geometry(GeometryType_DisplacedQuad, true),
	width(width_), height(height_), evalDisplacementFunc(nullptr), getBoundsFunc(nullptr)
{
	const TypeRef real = new Float();
	const TypeRef vec2 = makeVec2Type();
	const FunctionSignature eval_sig("evalDisplacement", { new OpaqueType(), vec2 });
	const FunctionSignature bounds_sig("getBounds", { new OpaqueType(), vec2, vec2 });
	// Errors from the language are rethrown as Veltra::Exception, so callers need to know only
	// that type.
	try
	{
		VMArgs args;
		setSceneShaderLimits(args);
		// VSL: real is single precision, unsuffixed literals too, and ints are not widened to
		// double first.
		args.floating_point_literals_default_to_double = false;
		args.try_coerce_int_to_double_first = false;
		args.real_is_double = false;
		// No environment rewriter: the user code declares the environment argument itself.
		addVSLExternalFunctions(args.external_functions, new OpaqueType());
		addVSLStdLibSourceBuffers(args.source_buffers, data_dir);
		// shared_code may be null; when given, it is added ahead of the shader's own source.
		if(shared_code)
			args.source_buffers.push_back(new SourceBuffer("shared source", *shared_code));
		args.source_buffers.push_back(new SourceBuffer("buffer", shader_code));
		args.entry_point_sigs.push_back(eval_sig);
		args.entry_point_sigs.push_back(bounds_sig);
		vm = std::make_unique<VirtualMachine>(args);

		// func is a reference to the member, so the loop below fills evalDisplacementFunc and
		// getBoundsFunc directly.
		const struct { const FunctionSignature& sig; const TypeRef type; const char* type_name; void*& func; } entries[] = {
			{ eval_sig, real, "real", evalDisplacementFunc },
			{ bounds_sig, vec2, "vec2", getBoundsFunc },
		};
		for(const auto& e : entries)
		{
			const FunctionDefinitionRef def = vm->findMatchingFunction(e.sig);
			if(def.isNull())
				throw Veltra::Exception("Failed to find function '" + e.sig.toString() + "'");
			// The pointers are later cast to fixed C signatures, a real returned by value and a
			// vec2 through a result pointer, so another return type must be refused here.
			if(def->returnType()->differsFrom(*e.type))
				throw Veltra::Exception(e.sig.toString() + "  must return " + e.type_name + ".");
			e.func = vm->getNativeFunctionPointer(e.sig);
		}
	}
	catch(BaseException& e)
	{
		throw Veltra::Exception(e.what());
	}

	float lo, hi;
	// Needs getBoundsFunc, so it can only come after the compilation above.
	getBounds(0, 0, width, height, lo, hi);
	conPrint("bounds: (" + StringUtils::floatToString(lo) + "," + StringUtils::floatToString(hi) + ")");
	bounds = js::AABBox(Vec4f(0, 0, lo, 1), Vec4f(width, height, hi, 1));
	grid = std::make_unique<MultiLevelGrid>(bounds, this);
}


// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the complete types.
DisplacedQuad::~DisplacedQuad() {}


float DisplacedQuad::evalDisplacement(float u, float v) const
{
	alignas(16) const float uv[4] = { u, v, 0, 0 };
	return reinterpret_cast<EvalDisplacementEntry>(evalDisplacementFunc)(&emptyEnv(), uv);
}


// The result is used as the user's code returns it. It has to enclose the height over the
// rectangle, since a range that is too narrow leaves cells unmarked and rays pass through the
// surface there.
void DisplacedQuad::getBounds(float u0, float v0, float u1, float v1, float& lo_out, float& hi_out) const
{
	alignas(16) const float lo[4] = { u0, v0, 0, 0 };
	alignas(16) const float hi[4] = { u1, v1, 0, 0 };
	alignas(16) float result[4] = { 0, 0, 0, 0 };
	reinterpret_cast<GetBoundsEntry>(getBoundsFunc)(result, &emptyEnv(), lo, hi);
	lo_out = result[0];
	hi_out = result[1];
}


// Takes three height evaluations, with a step that scales with the quad. For a slope of 1 along u,
// e - d = eps and the vector is (-eps^2, 0, eps^2), which normalises to about (-0.707, 0, 0.707).
float DisplacedQuad::evalNormalAndDisplacement(float u, float v, Vec4f& normal_out) const
{
	const float extent = std::max(width, height);
	const float eps = 1e-5f * extent;
	const float d = evalDisplacement(u, v);
	const float e = evalDisplacement(u + eps, v);
	const float f = evalDisplacement(u, v + eps);
	// (-eps dh/du, -eps dh/dv, eps^2) with the differences taken over eps.
	normal_out = normalise(Vec4f(-eps * (e - d), -eps * (f - d), extent * extent * 1e-10f, 0));
	return d;
}


// Returns the hit distance, or -1 for a miss, in which case hitinfo_out is left alone.
double DisplacedQuad::traceRay(const Ray& ray, HitInfo& hitinfo_out) const
{
	HitInfo hit;
	hit.sub_elem_index = 1; // no hit
	hit.sub_elem_coords[0] = hit.sub_elem_coords[1] = 0;
	float t = 0;
	grid->traceRay(ray, ray.max_t, hit, t);
	// The march may step past the ray's end inside its last cell: such hits are not the ray's.
	if(hit.sub_elem_index == 0 && !std::isnan(hit.sub_elem_coords[0]) && !std::isnan(hit.sub_elem_coords[1]) && t < 1e7f &&
		t >= ray.min_t && t <= ray.max_t)
	{
		hitinfo_out = HitInfo(0, hit.sub_elem_coords[0], hit.sub_elem_coords[1]);
		return t;
	}
	return -1.0;
}


// Samples the ray from the cell's entry to its exit and stops at the first sample on or below the
// surface. The reported distance is that sample's, not refined back to the crossing.
void DisplacedQuad::marchCell(const MultiLevelGrid& grid_, const Ray& ray, int cell_bit, const MultiLevelGridNode& node, float t_enter,
	float t_exit, float& t_far, HitInfo& hit_out, float& t_out) const
{
	if(!((node.cellMask >> cell_bit) & 1))
		return;
	const auto test = [&](float t)
	{
		const Vec4f p = ray.pointAt(t);
		const float h = evalDisplacement(p.x, p.y);
		if(p.z <= h)
		{
			if(p.x >= 0 && p.x <= width && p.y >= 0 && p.y <= height)
			{
				hit_out = HitInfo(0, p.x, p.y);
				t_out = t;
			}
			t_far = -1; // below the surface: the walk ends, with or without a hit
			return true;
		}
		return false;
	};
	float t = t_enter;
	while(t <= t_exit)
	{
		const Vec4f p = ray.pointAt(t);
		if(test(t))
			return;
		const float h = evalDisplacement(p.x, p.y);
		// Steps by the height above the surface, with floors that keep t moving: a gap of 0.02 at
		// t = 1000 steps 0.1. A NaN height makes t NaN, which ends the loop without a hit, and the
		// walk goes on to the next cell.
		t += std::max(std::max(p.z - h, 0.01f), 0.0001f * t);
	}
	// Tests the first point past the exit too, since the surface may be crossed within the last
	// step; the next cell starts again from its own entry.
	test(t);
}


bool DisplacedQuad::subdivideAndDisplace(Veltra::TaskManager& task_manager, const std::vector<const Material*>& materials,
	const Matrix4f& object_to_camera, double pixel_size, const std::vector<Plane>& camera_clip_planes_os,
	const std::vector<Plane>& section_planes_os, const float* displacement_time, PrintOutput& print_output, bool verbose,
	ShouldCancelCallback& cancel)
{
	conPrint("Building MLG");
	Timer timer;
	// The root is marked used from the start, so compaction keeps it at index 0 even if nothing
	// below it is occupied.
	grid->nodes.assign(1, MultiLevelGridNode{ 0, 0 });
	nodeUsed.assign(1, true);
	buildNode(0, grid->gridMin, 0, object_to_camera);

	conPrint("\tCompacting...");
	Timer compact_timer;
	const size_t old_count = grid->nodes.size();
	// new_index[i] counts the used nodes before i: flags 1, 0, 1, 1 give 0, 1, 1, 2.
	std::vector<int32_t> new_index(old_count);
	int32_t used = 0;
	for(size_t i = 0; i < old_count; ++i)
	{
		new_index[i] = used;
		if(nodeUsed[i])
			++used;
	}
	std::vector<MultiLevelGridNode> compacted;
	compacted.reserve(used);
	for(size_t i = 0; i < old_count; ++i)
		if(nodeUsed[i])
		{
			MultiLevelGridNode n = grid->nodes[i];
			// The first child may itself have been dropped; its entry then equals that of the next
			// used sibling, which is the right new start.
			if(n.firstChild != 0)
				n.firstChild = new_index[n.firstChild];
			compacted.push_back(n);
		}
	grid->nodes.swap(compacted);

	conPrint("\told num nodes: " + StringUtils::toString((uint64_t)old_count));
	conPrint("\tnew num nodes: " + StringUtils::toString((uint64_t)grid->nodes.size()));
	conPrint("\tCompacting done.  (Elapsed: " + compact_timer.elapsedString() + ")");
	conPrint("Done.  (Elapsed: " + timer.elapsedString() + ")");
	conPrint("grid->nodes.size(): " + StringUtils::toString((uint64_t)grid->nodes.size()));
	return false;
}


// Fills node n, whose minimum corner is m, and returns the number of occupied leaf cells in its
// subtree. Zero tells the parent to drop the node.
int DisplacedQuad::buildNode(int n, const Vec4f& m, int depth, const Matrix4f& object_to_camera)
{
	const float c = grid->cellWidths[depth];
	const float r = grid->recipCellWidths[depth];
	const Vec4f centre = m + Vec4f(2 * c, 2 * c, 2 * c, 0);
	const float dist = length(Vec4f(0, 0, 0, 1) - object_to_camera.mul(centre));

	// Cells (x, y, z) of column (x, y) that the surface's range over the column reaches.
	const auto zRange = [&](int x, int y, int& z0, int& z1)
	{
		const float x0 = m.x + (float)x * c, y0 = m.y + (float)y * c;
		float lo, hi;
		getBounds(x0, y0, x0 + c, y0 + c, lo, hi);
		// Heights in cell units from the node's floor: with m.z = 0, c = 2 and a range of 3 to 5
		// they are 1.5 and 2.5, marking layers 1 and 2. A range above the node gives z0 > z1, so
		// the loops mark nothing.
		const float a = (lo - m.z) * r, b = (hi - m.z) * r;
		// Integer parts, kept in int range first (a NaN range marks nothing).
		z0 = std::isnan(a) ? 4 : std::max((int)std::clamp(a, -8.f, 8.f), 0);
		z1 = std::isnan(b) ? -1 : std::min((int)std::clamp(b, -8.f, 8.f), 3);
	};

	// Refines while the node's side is at least 2% of its distance from the camera: a side of 1 is
	// split at distance 40 (0.8) but not at 60 (1.2). The negation makes a NaN distance a leaf.
	const bool leaf = depth >= MultiLevelGrid::MAX_DEPTH || !(4 * c >= 0.02f * dist);
	if(leaf)
	{
		MultiLevelGridNode& node = grid->nodes[n];
		node.firstChild = 0;
		node.cellMask = 0;
		for(int y = 0; y < 4; ++y)
			for(int x = 0; x < 4; ++x)
			{
				int z0, z1;
				zRange(x, y, z0, z1);
				for(int z = z0; z <= z1; ++z)
					node.cellMask |= uint64_t(1) << (x + 4 * (y + 4 * z));
			}
		return std::popcount(grid->nodes[n].cellMask);
	}

	uint64_t mask = 0;
	for(int y = 0; y < 4; ++y)
		for(int x = 0; x < 4; ++x)
		{
			const float x0 = m.x + (float)x * c, y0 = m.y + (float)y * c;
			// The grid is a cube, so for a quad that is not square some columns start beyond its
			// edge and get no children.
			if(!(x0 <= width && y0 <= height))
				continue;
			int z0, z1;
			zRange(x, y, z0, z1);
			for(int z = z0; z <= z1; ++z)
				mask |= uint64_t(1) << (x + 4 * (y + 4 * z));
		}
	const int num_children = std::popcount(mask);
	const int32_t first_child = (int32_t)grid->nodes.size();
	// Access goes through the index each time, because the resize below and the recursion can
	// reallocate nodes and would leave a reference dangling.
	grid->nodes[n].firstChild = first_child;
	grid->nodes[n].cellMask = mask;
	// All children are allocated before any recursion, which keeps siblings consecutive; nodeUsed
	// grows in step, as both share one numbering.
	grid->nodes.resize(grid->nodes.size() + num_children, MultiLevelGridNode{ 0, 0 });
	nodeUsed.resize(nodeUsed.size() + num_children, false);

	int count = 0;
	int child = first_child;
	for(int bit = 0; bit < 64; ++bit)
	{
		if(!((mask >> bit) & 1))
			continue;
		const int x = bit & 3, y = (bit >> 2) & 3, z = bit >> 4;
		const int result = buildNode(child, m + Vec4f((float)x * c, (float)y * c, (float)z * c, 0), depth + 1, object_to_camera);
		nodeUsed[child] = result >= 1;
		// From here until compaction the mask has fewer bits than there are child slots, so
		// traceRay's bit counting holds only on the compacted array.
		if(result == 0)
			grid->nodes[n].cellMask &= ~(uint64_t(1) << bit);
		count += result;
		++child;
	}
	return count;
}


// The coordinates are object-space x and y, running to width and height and not to 1.
Vec2f DisplacedQuad::getUVCoords(const HitInfo& h, unsigned int texcoord_set) const
{
	return Vec2f(h.sub_elem_coords[0], h.sub_elem_coords[1]);
}


Vec2f DisplacedQuad::getUVCoordsAndPartials(const HitInfo& h, unsigned int texcoord_set, Matrix2f& duv_dalphabeta) const
{
	duv_dalphabeta = Matrix2f(1, 0, 0, 1);
	return getUVCoords(h, texcoord_set);
}


void DisplacedQuad::getPosAndGeomNormal(const HitInfo& h, Vec4f& pos_os, float& pos_os_rel_error, Vec4f& N_g_os) const
{
	const float u = h.sub_elem_coords[0], v = h.sub_elem_coords[1];
	// The height is evaluated again, so the position lies on the height field itself and not at
	// the marched sample, which may be below it.
	const float z = evalNormalAndDisplacement(u, v, N_g_os);
	pos_os = Vec4f(u, v, z, 1);
	pos_os_rel_error = 1.f;
}


Vec4f DisplacedQuad::getGeometricNormalAndMatIndex(const HitInfo& h, unsigned int& mat_index_out) const
{
	mat_index_out = 0;
	Vec4f N;
	evalNormalAndDisplacement(h.sub_elem_coords[0], h.sub_elem_coords[1], N);
	// Points towards +z whichever side the ray came from.
	return N;
}


void DisplacedQuad::getInfoForHit(const HitInfo& h, Vec4f& N_g_os_out, Vec4f& N_s_os_out, unsigned int& mat_index_out,
	Vec4f& pos_os_out, float& pos_os_rel_error_out, Vec2f& uv0_out) const
{
	getPosAndGeomNormal(h, pos_os_out, pos_os_rel_error_out, N_g_os_out);
	N_s_os_out = N_g_os_out;
	mat_index_out = 0;
	uv0_out = getUVCoords(h, 0);
}


void DisplacedQuad::getPartialDerivs(const HitInfo& h, Vec4f& dp_du_out, Vec4f& dp_dv_out) const
{
	dp_du_out = Vec4f(0.f);
	dp_dv_out = Vec4f(0.f);
}


void DisplacedQuad::getIntrinsicCoordsPartialDerivs(const HitInfo& h, Vec4f& dp_dalpha_out, Vec4f& dp_dbeta_out) const
{
	dp_dalpha_out = Vec4f(width, 0, 0, 0);
	dp_dbeta_out = Vec4f(0, height, 0, 0);
}


void DisplacedQuad::build(const BuildOptions& options, ShouldCancelCallback& cancel, PrintOutput& print_output, bool verbose,
	Veltra::TaskManager& task_manager)
{
	// Rays reach the quad only through Embree; the grid (built before this) does the work.
	if(!embree_scene)
		embree_scene = std::make_unique<EmbreeUserGeometryScene>(this);
	embree_scene->build(options, bounds);
}


RTCSceneTy* DisplacedQuad::getEmbreeScene()
{
	// Null until build has run.
	return embree_scene ? embree_scene->getScene() : nullptr;
}
