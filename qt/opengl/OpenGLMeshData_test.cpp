/*
 * Checks the mesh building, upload and vertex array setup by comparing their output with data
 * worked out independently from the input. For random meshes, makeMesh turns a MeshSpec into a
 * Mesh, decodeByMaterial reads the built bytes back into triangles, expectedByMaterial derives the
 * same triangles from the Mesh, and expectSameTriangles compares the two in order. The small cases
 * pin exact indices, strides, vertex splitting and error messages. The last two tests need a GL
 * context and read buffers and attribute state back from it. Decoding works on the CPU copies, so
 * it has to happen before uploadMeshData frees them.
 */
#include "qt/opengl/OpenGLMeshData.h"

#include "qt/opengl/GLEntryPoints.h"
#include "qt/opengl/OpenGLEngine.h"
#include "qt/opengl/testsupport/GLTestContext.h"

#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/PCG32.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

using Veltra::Mesh;

namespace
{

struct MeshSpec
{
	// Must be at least 1, because makeMesh takes random numbers modulo this count.
	uint32_t num_verts = 3;
	uint32_t num_materials = 1; // 0 stands for a mesh that names none: every index 0
	bool interleaved = false;
	bool normals = false;
	bool colours = false;
	uint32_t uv_mappings = 0;
	// Lets about one pair in ten spread over -15 to 15 instead of -10 to 10, so a mesh may, but
	// need not, end up with a value beyond 10.
	bool wide_uvs = false;
	bool quads = false;
	// Matters when quads is set: without quads, every primitive is a triangle whatever this says.
	bool triangles = true;
	// When false, the UV indices are drawn at random from a pool of a different size, which
	// normally rules out the direct path for a mesh with UVs.
	bool uv_indices_equal = true;
};

// A mesh in which every vertex is used, of unique random positions.
Mesh makeMesh(const MeshSpec& s, PCG32& rng)
{
	Mesh m;
	for(uint32_t i = 0; i < s.num_verts; ++i)
	{
		m.vert_positions.push_back({rng.unitRandom() * 10 - 5, rng.unitRandom() * 10 - 5, rng.unitRandom() * 10 - 5});
		if(s.normals)
		{
			float x = rng.unitRandom() * 2 - 1, y = rng.unitRandom() * 2 - 1, z = rng.unitRandom() * 2 - 1;
			// The small term keeps the division finite if all three components come out as zero.
			// It also leaves the length just under 1, so no component leaves the range that
			// packNormal can hold.
			const float len = std::sqrt(x * x + y * y + z * z) + 1e-6f;
			m.vert_normals.push_back({x / len, y / len, z / len});
		}
		if(s.colours)
			m.vert_colours.push_back({rng.unitRandom(), rng.unitRandom(), rng.unitRandom()});
	}

	const uint32_t k = s.uv_mappings;
	m.num_uv_mappings = k;
	// The random pool holds between 1 and 2 * num_verts entries, so UV indices can be fewer or
	// more than the vertices. Each entry owns k consecutive pairs, one for each mapping.
	const uint32_t num_uv_indices = s.uv_indices_equal ? s.num_verts : 1 + rng.nextUInt() % (2 * s.num_verts);
	if(k != 0)
		for(uint32_t i = 0; i < num_uv_indices * k; ++i)
		{
			const float range = s.wide_uvs && rng.unitRandom() < 0.1f ? 30.f : 20.f; // beyond +-10 now and then
			// Coarse values repeat, so that a vertex is met with one UV more than once.
			m.uv_pairs.push_back({std::round((rng.unitRandom() - 0.5f) * range * 4) / 4, (rng.unitRandom() - 0.5f) * range});
		}

	std::vector<uint32_t> order(s.num_verts);
	std::iota(order.begin(), order.end(), 0u);
	// Shuffles the vertices, so that the order of first use differs from the order of the
	// positions. Without this, renumbering by first use would often look the same as keeping the
	// mesh's own numbers.
	for(uint32_t i = s.num_verts; i > 1; --i)
		std::swap(order[i - 1], order[rng.nextUInt() % i]);

	// Zero materials still need a modulus of at least 1; every index is then 0 while
	// used_materials stays empty.
	const uint32_t mats = std::max(1u, s.num_materials);
	size_t next = 0;
	size_t prim_count = 0;
	const size_t expected_prims = s.num_verts / 3 + 4;
	// Without interleaving, the material rises slowly with the primitive number, giving long runs.
	// With 30 vertices and 3 materials expected_prims is 14, so primitives 0 to 4 get 5 * 0 / 14
	// style quotients of 0 and primitives 5 to 9 get material 1 (5 * 3 / 14 = 1).
	const auto material = [&]() {
		return s.interleaved ? rng.nextUInt() % mats : (uint32_t)(prim_count * mats / expected_prims) % mats;
	};
	// Deals out the shuffled list first, which is what guarantees that every vertex is used, and
	// then picks at random. Late primitives can therefore repeat a vertex, even within themselves.
	const auto vertex = [&]() { return next < order.size() ? order[next++] : rng.nextUInt() % s.num_verts; };
	const auto uv_index = [&](uint32_t v) { return s.uv_indices_equal ? v : rng.nextUInt() % num_uv_indices; };
	while(next < order.size() || prim_count < 4)
	{
		const bool quad = s.quads && (!s.triangles || rng.unitRandom() < 0.5f);
		if(quad)
		{
			Veltra::Quad q;
			for(int c = 0; c < 4; ++c)
			{
				q.vertex_indices[c] = vertex();
				q.uv_indices[c] = uv_index(q.vertex_indices[c]);
			}
			q.material_index = material();
			m.quads.push_back(q);
		}
		else
		{
			Veltra::Triangle t;
			for(int c = 0; c < 3; ++c)
			{
				t.vertex_indices[c] = vertex();
				t.uv_indices[c] = uv_index(t.vertex_indices[c]);
			}
			t.material_index = material();
			m.triangles.push_back(t);
		}
		prim_count++;
	}
	for(uint32_t i = 0; i < s.num_materials; ++i)
		m.used_materials.push_back(Veltra::String("m" + std::to_string(i)));
	m.validate();
	return m;
}

// One triangle corner with its attributes unpacked to floats. Both decodeVertex and
// expectedByMaterial start from zeros, so an attribute the mesh lacks compares equal.
struct Corner
{
	float pos[3];
	float normal[3];
	float uv[2];
	float colour[3];
};

struct Tri
{
	Corner c[3];
};

// Widens the indices to 32 bits whichever of the three vectors holds them. Call it before the
// upload, which empties those vectors.
std::vector<uint32_t> decodeIndices(const OpenGLMeshData& d)
{
	if(d.index_type == GL_UNSIGNED_BYTE)
		return std::vector<uint32_t>(d.indices_8.begin(), d.indices_8.end());
	if(d.index_type == GL_UNSIGNED_SHORT)
		return std::vector<uint32_t>(d.indices_16.begin(), d.indices_16.end());
	return d.indices_32;
}

uint32_t indexBytes(const OpenGLMeshData& d) { return d.index_type == GL_UNSIGNED_BYTE ? 1 : d.index_type == GL_UNSIGNED_SHORT ? 2 : 4; }
// Reads the stride from attribute 0, so the layout must not be empty. This does not work after
// buildFromArrays, which leaves the layout without attributes.
uint32_t strideOf(const OpenGLMeshData& d) { return d.vertex_layout.attributes[0].stride; }
size_t vertexCount(const OpenGLMeshData& d) { return d.vertex_data.size() / strideOf(d); }

// Unpacks one vertex by the offsets in the layout, where attribute 0 is the position, 1 the
// normal, 2 the UV and 3 the colour. The index is not checked here; callers must keep it below
// vertexCount.
Corner decodeVertex(const OpenGLMeshData& d, uint32_t index)
{
	Corner c{};
	const uint8_t* v = d.vertex_data.data() + (size_t)index * strideOf(d);
	const auto& a = d.vertex_layout.attributes;
	std::memcpy(c.pos, v, 12);
	if(a[1].enabled)
	{
		uint32_t packed;
		std::memcpy(&packed, v + a[1].offset, 4);
		for(int i = 0; i < 3; ++i)
		{
			int32_t bits = (packed >> (10 * i)) & 0x3FF;
			// Extends the sign of the 10-bit field: 513 has bit 9 set, so it becomes 513 - 1024 =
			// -511, which the division turns into -1.
			if(bits & 0x200)
				bits -= 0x400;
			c.normal[i] = bits / 511.f;
		}
	}
	if(a[2].enabled)
	{
		if(a[2].type == GL_HALF_FLOAT)
		{
			half h[2];
			std::memcpy(h, v + a[2].offset, 4);
			c.uv[0] = h[0];
			c.uv[1] = h[1];
		}
		else
			std::memcpy(c.uv, v + a[2].offset, 8);
	}
	if(a[3].enabled)
		std::memcpy(c.colour, v + a[3].offset, 12);
	return c;
}

// The triangles of each material as the built data draws them, batch by batch.
std::map<uint32_t, std::vector<Tri>> decodeByMaterial(const OpenGLMeshData& d)
{
	// Batches of the same material append to one list, so a material split over several batches
	// still compares as a single sequence of triangles.
	std::map<uint32_t, std::vector<Tri>> out;
	const std::vector<uint32_t> indices = decodeIndices(d);
	for(const DrawBatch& b : d.batches)
	{
		EXPECT_EQ(b.offset_bytes % indexBytes(d), 0u);
		// Offsets are in bytes, so they are divided by the index size: an offset of 18 means index
		// 9 with 16-bit indices.
		const size_t start = b.offset_bytes / indexBytes(d);
		EXPECT_LE(start + b.index_count, indices.size());
		EXPECT_EQ(b.index_count % 3, 0u);
		for(size_t i = start; i + 2 < start + b.index_count; i += 3)
			out[b.material_index].push_back(Tri{{decodeVertex(d, indices[i]), decodeVertex(d, indices[i + 1]), decodeVertex(d, indices[i + 2])}});
	}
	return out;
}

// What the mesh itself says each material's triangles are: triangles in order, then quads in
// order, each quad as (a, b, c) and (a, c, d).
std::map<uint32_t, std::vector<Tri>> expectedByMaterial(const Mesh& m, bool uvs, bool half_uvs)
{
	const auto corner = [&](uint32_t v, uint32_t t) {
		Corner c{};
		std::memcpy(c.pos, &m.vert_positions[v], 12);
		if(!m.vert_normals.empty())
			std::memcpy(c.normal, &m.vert_normals[v], 12);
		if(uvs)
		{
			// The pairs of all mappings lie side by side for each UV index, and the first mapping
			// is the one expected in the vertex. With two mappings, UV index 3 reads pair 6.
			const Mesh::Vec2f uv = m.uv_pairs[(size_t)t * m.num_uv_mappings];
			// Rounding the expected value through half gives exactly what a half-float attribute
			// decodes to, so the UVs can be compared without a tolerance.
			c.uv[0] = half_uvs ? float(half(uv.x)) : uv.x;
			c.uv[1] = half_uvs ? float(half(uv.y)) : uv.y;
		}
		if(!m.vert_colours.empty())
			std::memcpy(c.colour, &m.vert_colours[v], 12);
		return c;
	};
	std::map<uint32_t, std::vector<Tri>> out;
	for(const auto& t : m.triangles)
		out[t.material_index].push_back(Tri{{corner(t.vertex_indices[0], t.uv_indices[0]), corner(t.vertex_indices[1], t.uv_indices[1]),
			corner(t.vertex_indices[2], t.uv_indices[2])}});
	for(const auto& q : m.quads)
	{
		const uint32_t* v = q.vertex_indices;
		const uint32_t* t = q.uv_indices;
		out[q.material_index].push_back(Tri{{corner(v[0], t[0]), corner(v[1], t[1]), corner(v[2], t[2])}});
		out[q.material_index].push_back(Tri{{corner(v[0], t[0]), corner(v[2], t[2]), corner(v[3], t[3])}});
	}
	return out;
}

// Compares triangles position by position, so the build must keep the order of the primitives
// within each material. A failed ASSERT returns from this function but does not stop the calling
// test.
void expectSameTriangles(const std::map<uint32_t, std::vector<Tri>>& got, const std::map<uint32_t, std::vector<Tri>>& expected)
{
	ASSERT_EQ(got.size(), expected.size());
	for(const auto& [material, tris] : expected)
	{
		ASSERT_EQ(got.count(material), 1u) << "material " << material;
		const std::vector<Tri>& g = got.at(material);
		ASSERT_EQ(g.size(), tris.size()) << "material " << material;
		for(size_t i = 0; i < tris.size(); ++i)
			for(int c = 0; c < 3; ++c)
			{
				const Corner& a = g[i].c[c];
				const Corner& b = tris[i].c[c];
				for(int j = 0; j < 3; ++j)
				{
					ASSERT_EQ(a.pos[j], b.pos[j]) << "material " << material << " triangle " << i;
					// Packing truncates, which loses less than 1/511 for each component.
					// Positions, colours and UVs are stored without such a loss and must match
					// exactly.
					ASSERT_NEAR(a.normal[j], b.normal[j], 1.f / 511 + 1e-6f) << "material " << material << " triangle " << i;
					ASSERT_EQ(a.colour[j], b.colour[j]);
				}
				ASSERT_EQ(a.uv[0], b.uv[0]) << "material " << material << " triangle " << i;
				ASSERT_EQ(a.uv[1], b.uv[1]);
			}
	}
}

// Returns the message of the Veltra::Exception thrown by the build, or an empty string when the
// build succeeds. Exceptions of other types pass through to the test framework.
std::string buildError(const Mesh& m)
{
	try
	{
		OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
	}
	catch(Veltra::Exception& e)
	{
		return e.what();
	}
	return "";
}

} // namespace

// The fixed seed makes every run build the same meshes, so a failure can be repeated from the mesh
// number in the trace.
TEST(OpenGLMeshDataTest, RandomMeshesDecodeToTheirPrimitives)
{
	PCG32 rng(1234);
	// The index type changes at 256 and 65536 output vertices, so these counts sit on both sides
	// of each limit. The last one is well into 32-bit indices.
	std::vector<uint32_t> vertex_counts = {255, 256, 257, 65535, 65536, 70000};
	for(int i = 0; i < 120; ++i)
		vertex_counts.push_back(3 + rng.nextUInt() % 400);

	int direct_count = 0, sorting_count = 0;
	for(size_t n = 0; n < vertex_counts.size(); ++n)
	{
		MeshSpec s;
		s.num_verts = vertex_counts[n];
		s.num_materials = rng.nextUInt() % 4;
		s.interleaved = rng.unitRandom() < 0.5f;
		s.normals = rng.unitRandom() < 0.5f;
		s.colours = rng.unitRandom() < 0.5f;
		s.uv_mappings = rng.nextUInt() % 3;
		s.wide_uvs = rng.unitRandom() < 0.3f;
		s.quads = rng.unitRandom() < 0.6f;
		// Triangles are forced on when quads are off, so that the spec always names at least one
		// kind of primitive.
		s.triangles = !s.quads || rng.unitRandom() < 0.5f;
		s.uv_indices_equal = rng.unitRandom() < 0.6f;
		SCOPED_TRACE("mesh " + std::to_string(n) + ": " + std::to_string(s.num_verts) + " vertices, " + std::to_string(s.num_materials) +
			" materials" + (s.interleaved ? " interleaved" : "") + ", " + std::to_string(s.uv_mappings) + " UV mappings" +
			(s.uv_indices_equal ? "" : " indexed apart"));
		const Mesh m = makeMesh(s, rng);

		// One value beyond 10 in any pair, used or not and of either mapping, switches the whole
		// mesh to float UVs. With no pairs this stays true, and the disabled UV attribute is still
		// expected to have the half-float type.
		bool half_uvs = true;
		for(const auto& uv : m.uv_pairs)
			half_uvs = half_uvs && std::fabs(uv.x) <= 10 && std::fabs(uv.y) <= 10;
		const bool uvs = m.num_uv_mappings != 0; // random pairs: never a single (0, 0)

		// The path the mesh calls for.
		size_t runs = 0, corners = 0;
		// The starting value matches no material index, so the first primitive opens a run. It
		// carries over from the triangles to the quads, so a quad that continues the last
		// triangle's material does not open a new one.
		uint32_t prev = ~0u, max_material = 0;
		bool indices_match = true;
		for(const auto& t : m.triangles)
		{
			runs += t.material_index != prev;
			prev = t.material_index;
			max_material = std::max(max_material, t.material_index);
			indices_match = indices_match && std::equal(t.vertex_indices, t.vertex_indices + 3, t.uv_indices);
			corners += 3;
		}
		for(const auto& q : m.quads)
		{
			runs += q.material_index != prev;
			prev = q.material_index;
			max_material = std::max(max_material, q.material_index);
			indices_match = indices_match && std::equal(q.vertex_indices, q.vertex_indices + 4, q.uv_indices);
			corners += 4;
		}
		// Restates the builder's choice of path. The direct path needs UVs that can follow the
		// vertex numbering and at most two runs for each material index up to the highest: with
		// materials 0 and 1, four runs are direct and five are sorted.
		const bool direct = (m.num_uv_mappings == 0 || m.uv_pairs.size() == 1 || indices_match) && runs <= 2 * (max_material + 1);

		OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
		ASSERT_EQ(d->uvs_present, uvs);
		ASSERT_EQ(d->normals_present, s.normals);
		ASSERT_EQ(d->vert_colours_present, s.colours);
		ASSERT_EQ(d->vertex_layout.attributes.size(), 4u);
		// Normals take 4 bytes packed and UVs 4 or 8. With everything present the stride is 12 + 4
		// + 4 + 12 = 32 for half UVs and 36 for float UVs.
		ASSERT_EQ(strideOf(*d), 12u + (s.normals ? 4 : 0) + (uvs ? (half_uvs ? 4 : 8) : 0) + (s.colours ? 12 : 0));
		ASSERT_EQ(d->vertex_layout.attributes[2].type, (uint32_t)(half_uvs ? GL_HALF_FLOAT : GL_FLOAT));
		ASSERT_EQ(reinterpret_cast<uintptr_t>(d.getPointer()) % 16, 0u);
		ASSERT_EQ(reinterpret_cast<uintptr_t>(d->vertex_data.data()) % 16, 0u);

		const size_t num_out = vertexCount(*d);
		ASSERT_EQ(d->vertex_data.size(), num_out * strideOf(*d));
		// The type follows the number of vertices built, not the highest index: 256 vertices
		// already use 16-bit indices, although index 255 would fit in a byte.
		ASSERT_EQ(d->index_type, (uint32_t)(num_out < 256 ? GL_UNSIGNED_BYTE : num_out < 65536 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT));
		// On the sorting path a corner adds at most one vertex. On the direct path the limit holds
		// because makeMesh uses every vertex at least once.
		ASSERT_LE(num_out, corners);

		const std::vector<uint32_t> indices = decodeIndices(*d);
		for(uint32_t i : indices)
			ASSERT_LT(i, num_out);
		if(direct)
		{
			// One GL vertex per mesh vertex, indices as the mesh gives them.
			direct_count++;
			ASSERT_EQ(num_out, m.vert_positions.size());
			for(size_t v = 0; v < num_out; ++v)
				ASSERT_EQ(std::memcmp(d->vertex_data.data() + v * strideOf(*d), &m.vert_positions[v], 12), 0);
		}
		else
		{
			// New vertices are numbered in the order the primitives first use them.
			sorting_count++;
			// Each index may repeat an earlier vertex or introduce the next number: 0, 1, 2, 3, 2,
			// 4 passes, while 0, 2 fails at the 2. Ending at num_out shows that no vertex was
			// built without being used.
			uint32_t next_new = 0;
			for(uint32_t i : indices)
			{
				ASSERT_LE(i, next_new);
				if(i == next_new)
					next_new++;
			}
			ASSERT_EQ(next_new, num_out);
		}

		expectSameTriangles(decodeByMaterial(*d), expectedByMaterial(m, uvs, half_uvs));
		EXPECT_EQ(d->bounds_min, Vec4f(m.aabb[0], m.aabb[1], m.aabb[2], 1));
		EXPECT_EQ(d->bounds_max, Vec4f(m.aabb[3], m.aabb[4], m.aabb[5], 1));
	}
	// Guards the test itself: if the random specs drifted towards one path, the other would go
	// nearly unchecked without any failure.
	EXPECT_GT(direct_count, 10);
	EXPECT_GT(sorting_count, 10);
}

// Edits one mesh step by step and rebuilds it after each change, so later cases depend on the
// positions and normals set at the top.
TEST(OpenGLMeshDataTest, SmallCasesGiveTheirExactData)
{
	Mesh m;
	m.vert_positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
	m.vert_normals = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
	m.triangles.push_back(Veltra::Triangle{{0, 1, 2}, {0, 1, 2}, 0});
	m.validate();
	OpenGLMeshDataRef one = OpenGLEngine::buildMeshData(m);
	EXPECT_EQ(one->index_type, (uint32_t)GL_UNSIGNED_BYTE);
	EXPECT_EQ(one->indices_8, (std::vector<uint8_t>{0, 1, 2}));
	ASSERT_EQ(one->batches.size(), 1u);
	EXPECT_EQ(one->batches[0].material_index, 0u);
	EXPECT_EQ(one->batches[0].offset_bytes, 0u);
	EXPECT_EQ(one->batches[0].index_count, 3u);
	EXPECT_FALSE(one->uvs_present);
	EXPECT_EQ(strideOf(*one), 16u);
	uint32_t packed[2];
	// The normal follows the 12 position bytes; with a stride of 16, the second vertex has its
	// normal at byte 28.
	std::memcpy(&packed[0], one->vertex_data.data() + 12, 4);
	std::memcpy(&packed[1], one->vertex_data.data() + 16 + 12, 4);
	EXPECT_EQ(packed[0], 511u);
	EXPECT_EQ(packed[1], 513u); // the 10-bit pattern of -511
	EXPECT_EQ(packNormal(0, 0, -1), 513u << 20);

	m.triangles.clear();
	m.quads.push_back(Veltra::Quad{{0, 1, 2, 3}, {0, 1, 2, 3}, 0});
	m.validate();
	EXPECT_EQ(OpenGLEngine::buildMeshData(m)->indices_8, (std::vector<uint8_t>{0, 1, 2, 0, 2, 3}));

	// One UV pair of (0, 0): no texture coordinates, though the mesh has a mapping.
	m.num_uv_mappings = 1;
	m.uv_pairs = {{0, 0}};
	m.quads[0] = Veltra::Quad{{0, 1, 2, 3}, {0, 0, 0, 0}, 0};
	EXPECT_FALSE(OpenGLEngine::buildMeshData(m)->uvs_present);
	EXPECT_FALSE(OpenGLEngine::buildMeshData(m)->vertex_layout.attributes[2].enabled);

	// One UV pair of (0.5, 0.5): every vertex takes it.
	m.uv_pairs = {{0.5f, 0.5f}};
	OpenGLMeshDataRef single = OpenGLEngine::buildMeshData(m);
	ASSERT_TRUE(single->uvs_present);
	for(uint32_t v = 0; v < 4; ++v)
	{
		EXPECT_EQ(decodeVertex(*single, v).uv[0], 0.5f);
		EXPECT_EQ(decodeVertex(*single, v).uv[1], 0.5f);
	}

	// A UV of 10.5 anywhere: float UVs for the whole mesh (stride 24 with normals).
	m.uv_pairs = {{0.f, 0.f}, {0.25f, 1.f}, {10.5f, 0.f}, {1.f, 1.f}};
	m.quads[0] = Veltra::Quad{{0, 1, 2, 3}, {0, 1, 2, 3}, 0};
	EXPECT_EQ(strideOf(*OpenGLEngine::buildMeshData(m)), 24u);
	// The limit of 10 is inclusive in both directions, so the UVs go back to half floats and the
	// stride to 12 + 4 + 4 = 20.
	m.uv_pairs[2] = {10.f, -10.f};
	EXPECT_EQ(strideOf(*OpenGLEngine::buildMeshData(m)), 20u);
}

TEST(OpenGLMeshDataTest, InterleavedMaterialsTakeTheSortingPath)
{
	Mesh m;
	for(int i = 0; i < 18; ++i)
		m.vert_positions.push_back({(float)i, (float)(i * i), 1.f});
	// Alternating materials give six runs where two materials allow four. The mesh has no UV
	// mapping, so the runs alone force the sorting.
	for(uint32_t t = 0; t < 6; ++t)
		m.triangles.push_back(Veltra::Triangle{{3 * t, 3 * t + 1, 3 * t + 2}, {0, 0, 0}, t % 2});
	m.validate();
	OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
	// 6 runs over 2 materials: sorted into two batches.
	ASSERT_EQ(d->batches.size(), 2u);
	EXPECT_EQ(d->batches[0].material_index, 0u);
	EXPECT_EQ(d->batches[0].index_count, 9u);
	EXPECT_EQ(d->batches[1].material_index, 1u);
	EXPECT_EQ(d->batches[1].offset_bytes, 9u); // 8-bit indices
	EXPECT_EQ(d->batches[1].index_count, 9u);
	EXPECT_EQ(d->indices_8[0], 0);
	EXPECT_EQ(decodeVertex(*d, d->indices_8[9]).pos[0], 3.f); // the second triangle of the mesh
}

// There is a single material run here, so it is the differing UV indices that rule out the direct
// path. Corners that repeat a vertex's first UV share its new vertex, while those with a later UV
// get another one, even if an identical vertex exists.
TEST(OpenGLMeshDataTest, VertexMetWithSeveralUVsIsSplitAndOnlyItsFirstUVShared)
{
	Mesh m;
	m.vert_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
	m.num_uv_mappings = 1;
	m.uv_pairs = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {0.5f, 0.5f}, {0.25f, 0.25f}};
	// Vertex 0 is met with UV 0, then UV 3, then UV 0 again, then UV 4, then UV 3 again.
	m.triangles.push_back(Veltra::Triangle{{0, 1, 2}, {0, 1, 2}, 0});
	m.triangles.push_back(Veltra::Triangle{{0, 2, 3}, {3, 2, 1}, 0});
	m.triangles.push_back(Veltra::Triangle{{0, 1, 3}, {0, 1, 1}, 0});
	m.triangles.push_back(Veltra::Triangle{{0, 1, 3}, {4, 1, 1}, 0});
	m.triangles.push_back(Veltra::Triangle{{0, 1, 3}, {3, 1, 1}, 0});
	m.validate();
	OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
	// New vertices: 0 (v0 uv0), 1, 2, 3 (v0 uv3), 4 (v3), 5 (v0 uv4), 6 (v0 uv3 again: not shared).
	EXPECT_EQ(d->indices_8, (std::vector<uint8_t>{0, 1, 2, 3, 2, 4, 0, 1, 4, 5, 1, 4, 6, 1, 4}));
	EXPECT_EQ(vertexCount(*d), 7u);
	EXPECT_EQ(decodeVertex(*d, 3).uv[0], 0.5f);
	EXPECT_EQ(decodeVertex(*d, 6).uv[0], 0.5f);
	EXPECT_EQ(decodeVertex(*d, 5).uv[0], 0.25f);
}

// The meshes are passed on without a call to validate, so the messages have to come out of
// buildMeshData.
TEST(OpenGLMeshDataTest, BadMeshesGiveTheirMessages)
{
	Mesh empty;
	empty.vert_positions = {{0, 0, 0}};
	EXPECT_EQ(buildError(empty), "Mesh empty.");

	Mesh m;
	m.vert_positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	m.num_uv_mappings = 1;
	m.uv_pairs = {{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}};
	// Direct path (UV indices equal the vertex indices, one run).
	m.triangles.push_back(Veltra::Triangle{{0, 1, 3}, {0, 1, 3}, 0});
	// Index 3 is one past the end of both the positions and the UV pairs; the vertex message is
	// the one expected.
	EXPECT_EQ(buildError(m), "vert index out of bounds");
	// Sorting path (UV indices differ).
	m.triangles[0] = Veltra::Triangle{{0, 1, 3}, {0, 1, 1}, 0};
	EXPECT_EQ(buildError(m), "vert index out of bounds");
	m.triangles[0] = Veltra::Triangle{{0, 1, 2}, {0, 1, 3}, 0}; // UV index equal to the pair count
	EXPECT_EQ(buildError(m), "UV index out of bounds");
	m.triangles[0] = Veltra::Triangle{{0, 1, 2}, {0, 2, 1}, 0};
	// The same mesh with valid but reordered UV indices must build, which shows that differing
	// indices are not an error in themselves.
	EXPECT_EQ(buildError(m), "");

	// Direct path over a vertex no primitive uses, with no UV pair of its own: (0, 0).
	m.vert_positions.push_back({5, 5, 5});
	m.triangles[0] = Veltra::Triangle{{0, 1, 2}, {0, 1, 2}, 0};
	OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
	ASSERT_EQ(vertexCount(*d), 4u);
	EXPECT_EQ(decodeVertex(*d, 3).uv[0], 0.f);
	EXPECT_EQ(decodeVertex(*d, 3).uv[1], 0.f);
}

TEST(OpenGLMeshDataTest, UploadKeepsTheBuiltBytesAndFreesTheCopies)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	PCG32 rng(77);
	// These meshes take the direct path and keep their vertex counts, so the three sizes cover 8,
	// 16 and 32-bit indices in turn.
	for(const uint32_t n : {10u, 300u, 70000u})
	{
		MeshSpec s;
		s.num_verts = n;
		s.normals = s.colours = true;
		s.uv_mappings = 1;
		s.num_materials = 2;
		const Mesh m = makeMesh(s, rng);
		OpenGLMeshDataRef d = OpenGLEngine::buildMeshData(m);
		// Copies are taken now because the upload releases the originals.
		const std::vector<uint8_t> vertex_bytes(d->vertex_data.begin(), d->vertex_data.end());
		const std::vector<uint32_t> indices = decodeIndices(*d);
		const uint32_t index_bytes = indexBytes(*d);
		const VertexLayout layout = d->vertex_layout;

		OpenGLEngine::uploadMeshData(*d);
		EXPECT_TRUE(d->vertex_data.empty());
		// A capacity of zero shows that the memory was given back, which clearing the vector alone
		// would not do.
		EXPECT_EQ(d->vertex_data.capacity(), 0u);
		EXPECT_TRUE(d->indices_8.empty() && d->indices_16.empty() && d->indices_32.empty());
		ASSERT_TRUE(d->vertex_buffer && d->index_buffer && d->vertex_array);
		EXPECT_EQ(d->vertex_buffer->target, (uint32_t)GL_ARRAY_BUFFER);
		EXPECT_EQ(d->index_buffer->target, (uint32_t)GL_ELEMENT_ARRAY_BUFFER);

		std::vector<uint8_t> back(vertex_bytes.size());
		glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer->gl_name);
		glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)back.size(), back.data());
		EXPECT_EQ(back, vertex_bytes);
		std::vector<uint8_t> index_back(indices.size() * index_bytes);
		// The index buffer is read through GL_ARRAY_BUFFER, which leaves the element array binding
		// alone.
		glBindBuffer(GL_ARRAY_BUFFER, d->index_buffer->gl_name);
		glGetBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)index_back.size(), index_back.data());
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		for(size_t i = 0; i < indices.size(); ++i)
		{
			uint32_t v = 0;
			// Copies 1, 2 or 4 bytes into the low end of a zeroed value, which gives the index on
			// a little-endian machine.
			std::memcpy(&v, index_back.data() + i * index_bytes, index_bytes);
			ASSERT_EQ(v, indices[i]);
		}

		glBindVertexArray(d->vertex_array->gl_name);
		for(GLuint a = 0; a < 4; ++a)
		{
			GLint enabled = 0, type = 0;
			glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
			glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
			EXPECT_EQ(enabled != 0, layout.attributes[a].enabled);
			EXPECT_EQ((uint32_t)type, layout.attributes[a].type);
		}
		glBindVertexArray(0);

		d->bindForDrawing();
		GLint vao = 0, element = 0;
		glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
		glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element);
		EXPECT_EQ((GLuint)vao, d->vertex_array->gl_name);
		EXPECT_EQ((GLuint)element, d->index_buffer->gl_name);
		glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		glBindVertexArray(0);
	}
	// GL keeps an error flag until it is read, so one check here covers all three sizes.
	EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(OpenGLMeshDataTest, ArraysWithInstanceBuffersAddPerInstanceAttributes)
{
	VELTRA_GL_TEST_CONTEXT(ctx);
	const std::vector<Vec3f> positions = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 1, -3}};
	const std::vector<Vec3f> normals(4, Vec3f(0, 0, 1));
	const std::vector<Vec2f> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};

	for(const bool instanced : {false, true})
	{
		SCOPED_TRACE(instanced);
		OpenGLMeshDataRef d = new OpenGLMeshData();
		std::vector<float> matrices(10 * 16, 0.f), colours(10 * 4, 1.f);
		if(instanced)
		{
			// The instance buffers must be in place before buildFromArrays, which sets up their
			// attributes along with the others. Each of the ten instances has 16 floats of matrix
			// and 4 of colour.
			d->instance_matrix_buffer = new GLBuffer(matrices.data(), matrices.size() * 4, GL_ARRAY_BUFFER);
			d->instance_colour_buffer = new GLBuffer(colours.data(), colours.size() * 4, GL_ARRAY_BUFFER);
		}
		d->buildFromArrays(positions, normals, uvs, indices);
		EXPECT_TRUE(d->uvs_present);
		EXPECT_TRUE(d->normals_present);
		EXPECT_EQ(d->index_type, (uint32_t)GL_UNSIGNED_INT);
		EXPECT_EQ(d->bounds_min, Vec4f(0, 0, -3, 1));
		EXPECT_EQ(d->bounds_max, Vec4f(1, 2, 0, 1));
		ASSERT_EQ(d->batches.size(), 1u);
		EXPECT_EQ(d->batches[0].index_count, 6u);
		EXPECT_TRUE(d->vertex_layout.attributes.empty()); // not kept
		EXPECT_EQ(d->vertex_buffer->size_bytes, 4u * 32);

		std::vector<float> back(4 * 8);
		glBindBuffer(GL_ARRAY_BUFFER, d->vertex_buffer->gl_name);
		glGetBufferSubData(GL_ARRAY_BUFFER, 0, 4 * 32, back.data());
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		// A vertex is 8 floats: position at 0, normal at 3 and UV at 6. For vertex 2 these are
		// floats 17, 21 and 23, its y of 2, normal z of 1 and v of 1.
		EXPECT_EQ(back[2 * 8 + 1], 2.f);
		EXPECT_EQ(back[2 * 8 + 5], 1.f);
		EXPECT_EQ(back[2 * 8 + 7], 1.f);

		glBindVertexArray(d->vertex_array->gl_name);
		const auto attrib = [](GLuint a, GLenum what) { GLint v = 0; glGetVertexAttribiv(a, what, &v); return v; };
		// Attribute 3, the colours, is disabled because the arrays have none, yet it still points
		// at the vertex buffer.
		for(GLuint a = 0; a < 4; ++a)
		{
			EXPECT_EQ(attrib(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED), a < 3 ? 1 : 0) << a;
			EXPECT_EQ(attrib(a, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), 0) << a;
			EXPECT_EQ((GLuint)attrib(a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING), d->vertex_buffer->gl_name) << a;
		}
		// A 4x4 matrix takes four attribute slots, 4 to 7, which share the 64-byte stride; slot 8
		// is the colour. A divisor of 1 advances them once for each instance rather than for each
		// vertex.
		for(GLuint a = 4; a < 9; ++a)
		{
			EXPECT_EQ(attrib(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED), instanced ? 1 : 0) << a;
			EXPECT_EQ(attrib(a, GL_VERTEX_ATTRIB_ARRAY_DIVISOR), instanced ? 1 : 0) << a;
			if(instanced)
			{
				EXPECT_EQ(attrib(a, GL_VERTEX_ATTRIB_ARRAY_STRIDE), a < 8 ? 64 : 16) << a;
				EXPECT_EQ((GLuint)attrib(a, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING),
					a < 8 ? d->instance_matrix_buffer->gl_name : d->instance_colour_buffer->gl_name) << a;
			}
		}
		glBindVertexArray(0);
	}
}
