#include "render/geometry/LightMapUVs.h"

#include "sdk/Mesh.h"
#include "core/SmallVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{

struct V3
{
	float x, y, z;
};

inline V3 operator-(const V3& a, const V3& b) { return V3{ a.x - b.x, a.y - b.y, a.z - b.z }; }
inline V3 operator*(const V3& a, float s) { return V3{ a.x * s, a.y * s, a.z * s }; }
inline float dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b) { return V3{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
inline float length(const V3& a) { return std::sqrt(dot(a, a)); }

// A unit vector, or false when v has no usable length (zero or not finite).
inline bool normalise(const V3& v, V3& out)
{
	const float len = length(v);
	if(!(len > 0) || !std::isfinite(len))
		return false;
	out = v * (1 / len);
	return true;
}

struct Polygon
{
	uint32_t num_corners; // 3 or 4
	uint32_t verts[4];
	uint32_t uv_indices[4];
	uint32_t edges[4];
	float proj[4][2]; // corners projected onto the chart's plane
};

// Projection plane of a chart: the seed's normal n, tangent t and bitangent b = n x t.
struct Frame
{
	V3 n, t, b;
	bool zero_size; // the polygon has no area: all its corners go to (0, 0)
};

inline V3 position(const Veltra::Mesh& mesh, uint32_t v)
{
	const Veltra::Mesh::Vec3f& p = mesh.vert_positions[v];
	return V3{ p.x, p.y, p.z };
}

// The frame from the polygon's first three corners, or false when its first edge has no length
// or those corners make no normal.
bool firstCornersFrame(const Veltra::Mesh& mesh, const Polygon& P, Frame& f)
{
	const V3 p0 = position(mesh, P.verts[0]);
	const V3 e = position(mesh, P.verts[1]) - p0;
	if(!normalise(cross(e, position(mesh, P.verts[2]) - p0), f.n) || !normalise(e, f.t))
		return false;
	f.b = cross(f.n, f.t);
	f.zero_size = false;
	return true;
}

// For a polygon whose first corners give no frame: its area normal (summed over all corners)
// and its longest edge, made perpendicular to that normal. No area: a chart of zero size.
Frame fallbackFrame(const Veltra::Mesh& mesh, const Polygon& P)
{
	Frame f;
	f.zero_size = true;
	V3 area{ 0, 0, 0 };
	V3 longest{ 0, 0, 0 };
	float longest_len = -1;
	for(uint32_t i = 0; i < P.num_corners; ++i)
	{
		const V3 a = position(mesh, P.verts[i]);
		const V3 b = position(mesh, P.verts[(i + 1) % P.num_corners]);
		const V3 c = cross(a, b);
		area = V3{ area.x + c.x, area.y + c.y, area.z + c.z };
		const V3 e = b - a;
		const float len = length(e);
		if(len > longest_len)
		{
			longest_len = len;
			longest = e;
		}
	}
	if(!normalise(area, f.n))
		return f;
	if(!normalise(longest - f.n * dot(longest, f.n), f.t))
		return f;
	f.b = cross(f.n, f.t);
	f.zero_size = false;
	return f;
}

// Zero signs are folded so that +0 and -0 make one key.
inline float keyFloat(float x) { return x + 0.0f; }

LightMapEdgeKey edgeKey(const Veltra::Mesh& mesh, uint32_t first, uint32_t second)
{
	const Veltra::Mesh::Vec3f& p = mesh.vert_positions[first];
	const Veltra::Mesh::Vec3f& q = mesh.vert_positions[second];
	const bool first_is_a = p.x < q.x || (p.x == q.x && (p.y < q.y || (p.y == q.y && p.z < q.z)));
	const uint32_t a = first_is_a ? first : second;
	const uint32_t b = first_is_a ? second : first;
	const bool have_normals = mesh.vert_normals.size() == mesh.vert_positions.size();
	const Veltra::Mesh::Vec3f zero{ 0, 0, 0 };
	const Veltra::Mesh::Vec3f* vs[4] = { &mesh.vert_positions[a], &mesh.vert_positions[b],
		have_normals ? &mesh.vert_normals[a] : &zero, have_normals ? &mesh.vert_normals[b] : &zero };
	LightMapEdgeKey key;
	for(int i = 0; i < 4; ++i)
	{
		key.v[3 * i + 0] = keyFloat(vs[i]->x);
		key.v[3 * i + 1] = keyFloat(vs[i]->y);
		key.v[3 * i + 2] = keyFloat(vs[i]->z);
	}
	return key;
}

LightMapEdgeKey emptyKey()
{
	LightMapEdgeKey key;
	for(float& x : key.v)
		x = std::numeric_limits<float>::infinity();
	return key;
}

struct ChartRect
{
	double w, h;   // grown by the margins while packing
	double x, y;   // packed position, normalised to the unit square after packing
	double inv_w, inv_h; // 1 / packed width, 1 / packed height
	uint32_t chart;
	bool rotated;
};

struct Shelf
{
	double start;     // across the shelves
	double thickness;
	double fill;      // used along the shelf
};

// Shelf packing, largest area first; rectangle positions in packed units, returns the packed
// width and height.
void packShelves(std::vector<ChartRect>& rects, double& packed_w, double& packed_h)
{
	std::stable_sort(rects.begin(), rects.end(), [](const ChartRect& a, const ChartRect& b) { return a.w * a.h > b.w * b.h; });
	double sum_area = 0;
	for(const ChartRect& r : rects)
		sum_area += r.w * r.h;
	const double limit = std::sqrt(sum_area) * 1.2;

	std::vector<Shelf> shelves;
	for(ChartRect& r : rects)
	{
		size_t best = shelves.size();
		bool best_rotated = false;
		double best_waste = std::numeric_limits<double>::infinity();
		for(size_t i = 0; i < shelves.size(); ++i)
		{
			const Shelf& s = shelves[i];
			if(s.fill + r.w <= limit && r.h <= s.thickness && s.thickness - r.h < best_waste)
			{
				best = i;
				best_rotated = false;
				best_waste = s.thickness - r.h;
			}
			if(s.fill + r.h <= limit && r.w <= s.thickness && s.thickness - r.w < best_waste)
			{
				best = i;
				best_rotated = true;
				best_waste = s.thickness - r.w;
			}
		}
		if(best < shelves.size())
		{
			Shelf& s = shelves[best];
			r.x = s.fill;
			r.y = s.start;
			r.rotated = best_rotated;
			s.fill += best_rotated ? r.h : r.w;
		}
		else
		{
			Shelf s;
			s.start = shelves.empty() ? 0 : shelves.back().start + shelves.back().thickness;
			s.thickness = std::min(r.w, r.h);
			s.fill = std::max(r.w, r.h);
			r.x = 0;
			r.y = s.start;
			r.rotated = r.h > r.w; // the long side along the shelf
			shelves.push_back(s);
		}
	}
	packed_w = 0;
	for(const Shelf& s : shelves)
		packed_w = std::max(packed_w, s.fill);
	packed_h = shelves.empty() ? 0 : shelves.back().start + shelves.back().thickness;
}

} // namespace


bool LightMapEdgeKey::operator==(const LightMapEdgeKey& other) const
{
	return std::memcmp(v, other.v, sizeof(v)) == 0;
}


EdgeHashMap::EdgeHashMap(size_t num_polygons)
:	count(0)
{
	size_t capacity = 32;
	while(capacity < 4 * num_polygons)
		capacity *= 2;
	keys.assign(capacity, emptyKey());
	values.resize(capacity);
}


uint64_t EdgeHashMap::hash(const LightMapEdgeKey& key)
{
	unsigned char bytes[sizeof(key.v)];
	std::memcpy(bytes, key.v, sizeof(bytes));
	uint64_t h = 0xcbf29ce484222325ull;
	for(unsigned char c : bytes)
	{
		h ^= c;
		h *= 0x100000001b3ull;
	}
	return h;
}


size_t EdgeHashMap::slotFor(const LightMapEdgeKey& key) const
{
	static const LightMapEdgeKey empty = emptyKey();
	const size_t mask = keys.size() - 1;
	size_t slot = (size_t)hash(key) & mask;
	while(!(keys[slot] == key) && !(keys[slot] == empty))
		slot = (slot + 1) & mask;
	return slot;
}


const uint32_t* EdgeHashMap::find(const LightMapEdgeKey& key) const
{
	const size_t slot = slotFor(key);
	return keys[slot] == key ? &values[slot] : nullptr;
}


void EdgeHashMap::insert(const LightMapEdgeKey& key, uint32_t edge_number)
{
	if(count + 1 >= keys.size() / 2)
		grow();
	const size_t slot = slotFor(key);
	keys[slot] = key;
	values[slot] = edge_number;
	++count;
}


void EdgeHashMap::grow()
{
	const LightMapEdgeKey empty = emptyKey();
	std::vector<LightMapEdgeKey> old_keys(2 * keys.size(), empty);
	std::vector<uint32_t> old_values(2 * keys.size());
	old_keys.swap(keys);
	old_values.swap(values);
	for(size_t i = 0; i < old_keys.size(); ++i)
		if(!(old_keys[i] == empty))
		{
			const size_t slot = slotFor(old_keys[i]);
			keys[slot] = old_keys[i];
			values[slot] = old_values[i];
		}
}


std::vector<uint32_t> generateLightMapUVsWithCharts(Veltra::Mesh& mesh)
{
	const size_t num_tris = mesh.triangles.size();
	const size_t num_polys = num_tris + mesh.quads.size();

	std::vector<Polygon> polys(num_polys);
	for(size_t l = 0; l < num_polys; ++l)
	{
		Polygon& P = polys[l];
		P.num_corners = l < num_tris ? 3 : 4;
		const uint32_t* v = l < num_tris ? mesh.triangles[l].vertex_indices : mesh.quads[l - num_tris].vertex_indices;
		const uint32_t* uv = l < num_tris ? mesh.triangles[l].uv_indices : mesh.quads[l - num_tris].uv_indices;
		for(uint32_t c = 0; c < 4; ++c)
		{
			P.verts[c] = c < P.num_corners ? v[c] : 0;
			P.uv_indices[c] = c < P.num_corners ? uv[c] : 0;
			P.edges[c] = 0;
			P.proj[c][0] = P.proj[c][1] = 0;
		}
	}

	// 1. Edges, matched by geometry in one pass.
	EdgeHashMap edge_map(num_polys);
	std::vector<SmallVector<uint32_t, 2>> edge_polys;
	for(size_t l = 0; l < num_polys; ++l)
	{
		Polygon& P = polys[l];
		for(uint32_t c = 0; c < P.num_corners; ++c)
		{
			const LightMapEdgeKey key = edgeKey(mesh, P.verts[c], P.verts[(c + 1) % P.num_corners]);
			const uint32_t* found = edge_map.find(key);
			uint32_t edge;
			if(found)
				edge = *found;
			else
			{
				edge = (uint32_t)edge_polys.size();
				edge_map.insert(key, edge);
				edge_polys.emplace_back();
			}
			edge_polys[edge].push_back((uint32_t)l);
			P.edges[c] = edge;
		}
	}

	// 2. Charts by flood fill, each polygon compared with its chart's seed.
	std::vector<Frame> frames(num_polys);
	std::vector<bool> has_frame(num_polys);
	for(size_t l = 0; l < num_polys; ++l)
		has_frame[l] = firstCornersFrame(mesh, polys[l], frames[l]);

	std::vector<uint32_t> polygon_chart(num_polys);
	std::vector<std::vector<uint32_t>> charts;
	std::vector<bool> assigned(num_polys, false);
	std::vector<uint32_t> stack;
	for(size_t s = 0; s < num_polys; ++s)
	{
		if(assigned[s])
			continue;
		const uint32_t chart = (uint32_t)charts.size();
		charts.emplace_back();
		// A seed without a frame of its own (no first edge or no normal) would project to NaN
		// and spoil the packing: it makes a chart alone.
		const Frame f = has_frame[s] ? frames[s] : fallbackFrame(mesh, polys[s]);
		assigned[s] = true;
		stack.push_back((uint32_t)s);
		while(!stack.empty())
		{
			const uint32_t p = stack.back();
			stack.pop_back();
			Polygon& P = polys[p];
			for(uint32_t c = 0; c < P.num_corners; ++c)
			{
				const V3 x = position(mesh, P.verts[c]);
				P.proj[c][0] = f.zero_size ? 0.f : dot(x, f.t);
				P.proj[c][1] = f.zero_size ? 0.f : dot(x, f.b);
			}
			charts[chart].push_back(p);
			polygon_chart[p] = chart;
			if(!has_frame[s])
				continue;
			for(uint32_t c = 0; c < P.num_corners; ++c)
				for(uint32_t q : edge_polys[P.edges[c]])
					if(!assigned[q] && has_frame[q] && dot(f.n, frames[q].n) > 0.9f)
					{
						assigned[q] = true;
						stack.push_back(q);
					}
		}
	}

	// 3. Chart boxes.
	const size_t num_charts = charts.size();
	std::vector<float> box_min(2 * num_charts), box_max(2 * num_charts);
	std::vector<ChartRect> rects(num_charts);
	double sum_area = 0;
	for(size_t k = 0; k < num_charts; ++k)
	{
		float lo[2] = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
		float hi[2] = { -lo[0], -lo[1] };
		for(uint32_t p : charts[k])
			for(uint32_t c = 0; c < polys[p].num_corners; ++c)
				for(int i = 0; i < 2; ++i)
				{
					lo[i] = std::min(lo[i], polys[p].proj[c][i]);
					hi[i] = std::max(hi[i], polys[p].proj[c][i]);
				}
		for(int i = 0; i < 2; ++i)
		{
			box_min[2 * k + i] = lo[i];
			box_max[2 * k + i] = hi[i];
		}
		ChartRect& r = rects[k];
		r.w = (double)hi[0] - lo[0];
		r.h = (double)hi[1] - lo[1];
		r.chart = (uint32_t)k;
		sum_area += r.w * r.h;
	}

	// 4. Margins, 5. packing.
	const double margin = std::sqrt(sum_area) * 0.0024;
	for(ChartRect& r : rects)
	{
		r.w += 2 * margin;
		r.h += 2 * margin;
	}
	double packed_w, packed_h;
	packShelves(rects, packed_w, packed_h);
	// Only charts of zero size leave no extent: any scale keeps them at the inset.
	if(!(packed_w > 0))
		packed_w = 1;
	if(!(packed_h > 0))
		packed_h = 1;

	// 6. Into the unit square, each chart inset from its rectangle's corner by 0.002, but never
	// by more than its margin, so that it stays inside its own rectangle.
	const double inset_u = std::min(0.002, margin / packed_w);
	const double inset_v = std::min(0.002, margin / packed_h);
	std::vector<const ChartRect*> chart_rect(num_charts);
	for(ChartRect& r : rects)
	{
		r.inv_w = 1 / packed_w;
		r.inv_h = 1 / packed_h;
		r.x = r.x * r.inv_w + inset_u;
		r.y = r.y * r.inv_h + inset_v;
		r.w -= 2 * margin;
		r.h -= 2 * margin;
		chart_rect[r.chart] = &r;
	}

	// 7. The new UV set: four entries per polygon, earlier sets copied.
	const uint32_t old_k = mesh.num_uv_mappings;
	const uint32_t K = old_k + 1;
	const size_t old_pairs = mesh.uv_pairs.size();
	const size_t old_num_indices = old_k > 0 ? old_pairs / old_k : 0;
	Veltra::Vector<Veltra::Mesh::Vec2f> uvs(4 * num_polys * K, Veltra::Mesh::Vec2f{ 0, 0 });
	for(size_t l = 0; l < num_polys; ++l)
	{
		const Polygon& P = polys[l];
		const uint32_t k = polygon_chart[l];
		const ChartRect& r = *chart_rect[k];
		const double umin = box_min[2 * k], vmin = box_min[2 * k + 1];
		for(uint32_t c = 0; c < P.num_corners; ++c)
		{
			Veltra::Mesh::Vec2f* out = &uvs[(4 * l + c) * K];
			const size_t old_index = P.uv_indices[c];
			if(old_index < old_num_indices)
				for(uint32_t s = 0; s < old_k; ++s)
					out[s] = mesh.uv_layout == 0 ? mesh.uv_pairs[old_index * old_k + s] : mesh.uv_pairs[s * old_num_indices + old_index];
			const double du = (double)P.proj[c][0] - umin;
			const double dv = (double)P.proj[c][1] - vmin;
			out[old_k].x = (float)(r.x + (r.rotated ? dv : du) * r.inv_w);
			out[old_k].y = (float)(r.y + (r.rotated ? du : dv) * r.inv_h);
		}
	}

	mesh.num_uv_mappings = K;
	mesh.uv_layout = 0;
	mesh.uv_pairs = std::move(uvs);
	for(size_t l = 0; l < num_polys; ++l)
	{
		uint32_t* uv = l < num_tris ? mesh.triangles[l].uv_indices : mesh.quads[l - num_tris].uv_indices;
		for(uint32_t c = 0; c < polys[l].num_corners; ++c)
			uv[c] = (uint32_t)(4 * l + c);
	}
	return polygon_chart;
}


void generateLightMapUVs(Veltra::Mesh& mesh, PrintOutput& /*print_output*/)
{
	generateLightMapUVsWithCharts(mesh);
}
