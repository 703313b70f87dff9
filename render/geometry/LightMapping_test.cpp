/*
 * Tests the table that LightMapping::build() fills, mostly by comparing the texels that list a
 * triangle with a known answer or an independent overlap test. UV corners become a RayMesh, the
 * local build() runs the mapping while capturing console text, and texelsListing() turns the
 * per-texel ranges back into one triangle's texel set. checkTableShape() comes before those
 * look-ups because they trust the ranges as indices. LightMapping keeps only a raw pointer to its
 * mesh, so the tests hold a Reference beside it for as long as build() or the checks need the
 * mesh.
 */
#include "render/geometry/LightMapping.h"

#include "render/geometry/RayMesh.h"
#include "sdk/Mesh.h"
#include "core/Exception.h"
#include "core/PCG32.h"
#include "core/PrintOutput.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

typedef std::vector<std::pair<float, float>> UVTri; // three (u, v) corners

// A ray mesh of separate triangles (positions of no interest, never degenerate) whose last UV
// set holds the given corners; earlier sets (num_uv_sets - 1 of them) hold far-away values.
Reference<RayMesh> meshWithUVs(const std::vector<UVTri>& tris, uint32_t num_uv_sets)
{
	Veltra::Mesh m;
	m.num_uv_mappings = num_uv_sets;
	for(size_t t = 0; t < tris.size(); ++t)
	{
		uint32_t idx[3];
		for(int c = 0; c < 3; ++c)
		{
			// Triangles share no vertices, so one index serves for both the position and the UV
			// entry.
			idx[c] = (uint32_t)m.vert_positions.size();
			// Triangle t gets the corners (t, 0), (t + 1, 0) and (t, 1), an area of 0.5 however
			// its UVs collapse.
			m.vert_positions.push_back(Veltra::Mesh::Vec3f{ (float)t + (c == 1 ? 1.f : 0.f), c == 2 ? 1.f : 0.f, 0 });
			// Sets are interleaved per entry with the wanted one last, matching build()'s look-up
			// at index * K + (K - 1). The bound is written s + 1 < num_uv_sets because num_uv_sets
			// - 1 would wrap around for a mesh without sets.
			for(uint32_t s = 0; s + 1 < num_uv_sets; ++s)
				m.uv_pairs.push_back(Veltra::Mesh::Vec2f{ 0.9f, 0.9f });
			if(num_uv_sets > 0)
				m.uv_pairs.push_back(Veltra::Mesh::Vec2f{ tris[t][c].first, tris[t][c].second });
		}
		m.triangles.push_back(Veltra::Triangle{ { idx[0], idx[1], idx[2] }, { idx[0], idx[1], idx[2] }, 0 });
	}
	Reference<RayMesh> mesh = new RayMesh("baked", false);
	mesh->setFromMesh(m);
	return mesh;
}

// Does the triangle (texel units) meet the closed square [x0, x1] x [y0, y1]? Separating axes:
// the two box axes and the three edge normals.
bool overlaps(const double (&p)[3][2], double x0, double y0, double x1, double y1)
{
	for(int i = 0; i < 2; ++i)
	{
		const double lo = std::min({ p[0][i], p[1][i], p[2][i] }), hi = std::max({ p[0][i], p[1][i], p[2][i] });
		// Strict comparisons: a triangle that merely touches the square's border counts as meeting
		// it.
		if(hi < (i ? y0 : x0) || lo > (i ? y1 : x1))
			return false;
	}
	for(int e = 0; e < 3; ++e)
	{
		const double* a = p[e];
		const double* b = p[(e + 1) % 3];
		// The edge turned by 90 degrees: (0, 0) to (2, 0) gives (0, -2). Two equal corners give
		// (0, 0), where every projection is 0 and nothing separates, so a collapsed triangle is
		// decided by the other axes.
		const double nx = b[1] - a[1], ny = a[0] - b[0];
		const double tri_lo = std::min({ nx * p[0][0] + ny * p[0][1], nx * p[1][0] + ny * p[1][1], nx * p[2][0] + ny * p[2][1] });
		const double tri_hi = std::max({ nx * p[0][0] + ny * p[0][1], nx * p[1][0] + ny * p[1][1], nx * p[2][0] + ny * p[2][1] });
		double box_lo = 1e300, box_hi = -1e300;
		for(double x : { x0, x1 })
			for(double y : { y0, y1 })
			{
				box_lo = std::min(box_lo, nx * x + ny * y);
				box_hi = std::max(box_hi, nx * x + ny * y);
			}
		if(tri_hi < box_lo || tri_lo > box_hi)
			return false;
	}
	return true;
}

// The table's shape: width x height ranges, back to back over all indices, each list
// strictly increasing (triangle order).
void checkTableShape(const LightMapping& lm, uint64_t w, uint32_t h)
{
	EXPECT_EQ(w, lm.width);
	EXPECT_EQ(h, lm.height);
	// A failed ASSERT returns from this helper only; the calling test carries on.
	ASSERT_EQ(w * h, lm.pixel_tri_index_ranges.size());
	// The end of the previous texel's range. Each range must start there and the last must end at
	// the index count, which rules out gaps and overlaps; a texel without triangles has first ==
	// second.
	uint32_t next = 0;
	for(const std::pair<uint32_t, uint32_t>& r : lm.pixel_tri_index_ranges)
	{
		ASSERT_EQ(next, r.first);
		ASSERT_LE(r.first, r.second);
		// Strict order also excludes a triangle listed twice for one texel.
		for(uint32_t i = r.first + 1; i < r.second; ++i)
			EXPECT_LT(lm.pixel_tri_indices[i - 1], lm.pixel_tri_indices[i]);
		next = r.second;
	}
	EXPECT_EQ(next, lm.pixel_tri_indices.size());
}

// Collects the (column, row) pairs of the texels listing tri by scanning the whole table. With
// width 10, range 35 is column 35 % 10 = 5, row 35 / 10 = 3.
std::set<std::pair<uint32_t, uint32_t>> texelsListing(const LightMapping& lm, uint32_t tri)
{
	std::set<std::pair<uint32_t, uint32_t>> out;
	for(size_t i = 0; i < lm.pixel_tri_index_ranges.size(); ++i)
		for(uint32_t k = lm.pixel_tri_index_ranges[i].first; k < lm.pixel_tri_index_ranges[i].second; ++k)
			if(lm.pixel_tri_indices[k] == tri)
				out.insert({ (uint32_t)(i % lm.width), (uint32_t)(i / lm.width) });
	return out;
}

// Returns the lines sent to the PrintOutput; what went to the console is kept apart and handed out
// through stdout_text if that is given.
std::vector<std::string> build(LightMapping& lm, const std::string& dir, int32_t w, int32_t h, bool generate, std::string* stdout_text = nullptr)
{
	BufferedPrintOutput out;
	testing::internal::CaptureStdout();
	try
	{
		lm.build(dir, w, h, generate, out);
	}
	catch(...)
	{
		// googletest permits one stdout capture at a time, so it has to end on this path too, or
		// the next build() could not start its own. The exception then travels on to the tests
		// that compare its message.
		testing::internal::GetCapturedStdout();
		throw;
	}
	const std::string printed = testing::internal::GetCapturedStdout();
	if(stdout_text)
		*stdout_text = printed;
	return out.lines;
}

} // namespace


TEST(LightMapping, RandomTrianglesListedInEveryTexelTheyTouchAndNoFurther)
{
	// Unequal sides, so that swapped rows and columns would show.
	const uint32_t W = 23, H = 17;
	PCG32 rng(11);
	std::vector<UVTri> tris;
	for(int t = 0; t < 300; ++t)
	{
		// Small, medium and large triangles anywhere in the square.
		const float size = t % 3 == 0 ? 0.02f : (t % 3 == 1 ? 0.2f : 1.f);
		// On 23 columns the three sizes spread a triangle over at most 0.46, 4.6 and 23 texels.
		// Clamping the corners to [0, 1] means the reference coordinates below need no clamp of
		// their own.
		const float cx = rng.unitRandom(), cy = rng.unitRandom();
		UVTri tri;
		for(int c = 0; c < 3; ++c)
			tri.push_back({ std::min(std::max(cx + size * (rng.unitRandom() - 0.5f), 0.f), 1.f),
				std::min(std::max(cy + size * (rng.unitRandom() - 0.5f), 0.f), 1.f) });
		tris.push_back(tri);
	}
	LightMapping lm;
	Reference<RayMesh> mesh = meshWithUVs(tris, 1);
	lm.mesh = mesh.getPointer();
	build(lm, "/nonexistent", W, H, false);
	checkTableShape(lm, W, H);

	for(uint32_t t = 0; t < tris.size(); ++t)
	{
		double p[3][2];
		for(int c = 0; c < 3; ++c)
		{
			p[c][0] = (double)W * tris[t][c].first;
			p[c][1] = (double)H * tris[t][c].second;
		}
		const std::set<std::pair<uint32_t, uint32_t>> listed = texelsListing(lm, t);
		for(uint32_t y = 0; y < H; ++y)
			for(uint32_t x = 0; x < W; ++x)
			{
				// The two directions are judged differently: a touched texel must be listed, while
				// a listed but untouched one is tolerated if the triangle comes within one texel
				// of it, since float rounding can push an edge across a texel border.
				const bool is_listed = listed.count({ x, y }) > 0;
				if(overlaps(p, x, y, x + 1, y + 1))
				{
					EXPECT_TRUE(is_listed) << "triangle " << t << " misses texel " << x << ", " << y;
				}
				else if(is_listed)
				{
					// The double literals matter: x and y are unsigned, and x - 1 at column 0
					// would wrap instead of giving -1.
					EXPECT_TRUE(overlaps(p, x - 1.0, y - 1.0, x + 2.0, y + 2.0)) << "triangle " << t << " too far from texel " << x << ", " << y;
				}
			}
	}
}


TEST(LightMapping, EdgeCasesOfTheRasterisation)
{
	typedef std::set<std::pair<uint32_t, uint32_t>> Texels;
	struct Case { const char* name; UVTri uvs; Texels expected; };
	// All cases use a 10 x 10 map, so UV 0.55, 0.35 is texel-space 5.5, 3.5 and lands in texel (5,
	// 3), while 1 becomes 10 and is clamped to index 9. The aligned right triangle has corners (0,
	// 0), (2, 0) and (0, 2): its slanted edge meets texel (1, 1) only at the point (1, 1), and its
	// tips add (2, 0) and (0, 2).
	const Case cases[] = {
		{ "all corners equal", { { 0.55f, 0.35f }, { 0.55f, 0.35f }, { 0.55f, 0.35f } }, { { 5, 3 } } },
		{ "all corners at the top right", { { 1, 1 }, { 1, 1 }, { 1, 1 } }, { { 9, 9 } } },
		{ "beyond u = 1: last column", { { 1.5f, 0.25f }, { 2, 0.35f }, { 1.7f, 0.55f } }, { { 9, 2 }, { 9, 3 }, { 9, 4 }, { 9, 5 } } },
		{ "below v = 0: first row", { { 0.25f, -1 }, { 0.45f, -0.5f }, { 0.35f, -2 } }, { { 2, 0 }, { 3, 0 }, { 4, 0 } } },
		{ "touching v = 1: last row", { { 0.15f, 0.95f }, { 0.35f, 1 }, { 0.25f, 1 } }, { { 1, 9 }, { 2, 9 }, { 3, 9 } } },
		// Touching a texel at one edge or corner counts.
		{ "texel-aligned right triangle", { { 0, 0 }, { 0.2f, 0 }, { 0, 0.2f } }, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 0, 2 } } },
		{ "horizontal sliver", { { 0.12f, 0.5f }, { 0.47f, 0.5f }, { 0.3f, 0.5f } }, { { 1, 5 }, { 2, 5 }, { 3, 5 }, { 4, 5 } } },
	};
	for(const Case& c : cases)
	{
		LightMapping lm;
		Reference<RayMesh> mesh = meshWithUVs({ c.uvs }, 1);
		lm.mesh = mesh.getPointer();
		build(lm, "/nonexistent", 10, 10, false);
		checkTableShape(lm, 10, 10);
		EXPECT_EQ(c.expected, texelsListing(lm, 0)) << c.name;
	}

	// A triangle covering the square lists itself everywhere; the size comes from the
	// settings whatever the mesh.
	LightMapping lm;
	Reference<RayMesh> mesh = meshWithUVs({ { { 0, 0 }, { 1, 0 }, { 1, 1 } }, { { 0, 0 }, { 1, 1 }, { 0, 1 } } }, 1);
	lm.mesh = mesh.getPointer();
	build(lm, "/nonexistent", 600, 450, false);
	checkTableShape(lm, 600, 450);
	// ASSERT stops at the first empty texel instead of reporting up to 270000 of them.
	for(const std::pair<uint32_t, uint32_t>& r : lm.pixel_tri_index_ranges)
		ASSERT_LE(1u, r.second - r.first);
}


TEST(LightMapping, UsesTheLastUVSetAndRefusesMeshesWithoutOne)
{
	// Set 0 lies at (0.9, 0.9), the last set at (0.05, 0.05): only texel (0, 0) lists it.
	LightMapping lm;
	Reference<RayMesh> mesh = meshWithUVs({ { { 0.05f, 0.05f }, { 0.05f, 0.06f }, { 0.06f, 0.05f } } }, 2);
	lm.mesh = mesh.getPointer();
	build(lm, "/nonexistent", 10, 10, false);
	// The extra parentheses keep the preprocessor from splitting the macro argument at the commas.
	EXPECT_EQ((std::set<std::pair<uint32_t, uint32_t>>{ { 0, 0 } }), texelsListing(lm, 0));

	LightMapping none;
	Reference<RayMesh> bare = meshWithUVs({ { { 0, 0 }, { 0, 0 }, { 0, 0 } } }, 0);
	none.mesh = bare.getPointer();
	EXPECT_EQ("Can't generate a lightmap for a mesh with zero UV sets.  Use 'generate_lightmap_uvs' render setting to generate UVs",
		TestUtils::messageOf<Veltra::Exception>([&] { build(none, "/nonexistent", 10, 10, false); }));

	// One set above the limit of three; build() throws before converting the mesh.
	LightMapping four;
	Reference<RayMesh> many = meshWithUVs({ { { 0, 0 }, { 0, 0 }, { 0, 0 } } }, 4);
	four.mesh = many.getPointer();
	EXPECT_EQ("Can't generate lightmap UVs for mesh 'baked': it has 4 UV sets, at most 3 are allowed.",
		TestUtils::messageOf<Veltra::Exception>([&] { build(four, "/nonexistent", 10, 10, true); }));

	// mesh stays null from the constructor. Only the presence of a message is checked, not its
	// wording.
	LightMapping no_mesh;
	EXPECT_NE("", TestUtils::messageOf<Veltra::Exception>([&] { build(no_mesh, "/nonexistent", 10, 10, false); }));
}


TEST(LightMapping, GeneratedUVsAreSavedForInspectionAndUsed)
{
	// A unit square of two triangles with one UV set of its own.
	Veltra::Mesh m;
	m.num_uv_mappings = 1;
	const float xs[4] = { 0, 1, 1, 0 }, ys[4] = { 0, 0, 1, 1 };
	for(int i = 0; i < 4; ++i)
	{
		m.vert_positions.push_back(Veltra::Mesh::Vec3f{ xs[i], ys[i], 0 });
		// Offsets 5 and 7 make the old set recognisable. Were it used for the table, every corner
		// would clamp to (1, 1) and only texel (15, 15) would be listed.
		m.uv_pairs.push_back(Veltra::Mesh::Vec2f{ 5 + xs[i], 7 + ys[i] });
	}
	m.triangles.push_back(Veltra::Triangle{ { 0, 1, 2 }, { 0, 1, 2 }, 0 });
	m.triangles.push_back(Veltra::Triangle{ { 0, 2, 3 }, { 0, 2, 3 }, 0 });

	for(bool can_save : { true, false })
	{
		SCOPED_TRACE(can_save);
		TestUtils::TempDir dir;
		// The second pass names a subdirectory that is not created here, so the save fails; the
		// mesh and table checks below must hold all the same.
		const std::string out_dir = can_save ? dir.path() : dir.path() + "/missing";
		const std::string path = out_dir + "/mesh_with_lightmap_uvs.vlmesh";
		// A new RayMesh per pass, since build() replaces its UVs and would otherwise find two sets
		// the second time.
		Reference<RayMesh> mesh = new RayMesh("square", false);
		mesh->setFromMesh(m);
		LightMapping lm;
		lm.mesh = mesh.getPointer();
		std::string printed;
		const std::vector<std::string> lines = build(lm, out_dir, 16, 16, true, &printed);

		std::vector<std::string> expected_lines = { "==========Generating lightmap UVs==========", "Saving mesh with generated lightmap UVs to '" + path + "'..." };
		// A failed save is reported on the console alone, so the PrintOutput simply lacks this
		// line.
		if(can_save)
			expected_lines.push_back("Done.");
		EXPECT_EQ(expected_lines, lines);
		const std::string tail = "Generating pixel_tri_indices...\nDone generating pixel_tri_indices.\nTri rasterisation took ";
		if(can_save)
			EXPECT_EQ(0u, printed.find("Done.\n" + tail)) << printed;
		else
			EXPECT_EQ(0u, printed.find("Error: failed to save mesh to '" + path + "': ")) << printed;
		EXPECT_NE(std::string::npos, printed.find(" s for 2 tris.  grid cells: 256, total_num_indices: " + std::to_string(lm.pixel_tri_indices.size()) +
			"\nLightMapping::build() done.\n")) << printed;

		// The mesh now has the old set and the light-map set, four entries per triangle.
		ASSERT_EQ(2u, mesh->num_uv_sets);
		ASSERT_EQ(2u, mesh->triangles.size());
		// 2 triangles x 4 entries x 2 sets = 16.
		ASSERT_EQ(16u, mesh->uvs.size());
		for(uint32_t t = 0; t < 2; ++t)
			for(int c = 0; c < 3; ++c)
			{
				EXPECT_EQ(4 * t + c, mesh->triangles[t].uv_indices[c]);
				const uint32_t v = mesh->triangles[t].vertex_indices[c];
				// Set 0 of entry e is uvs[e * 2]. For t = 1, c = 2 that is uvs[12], and vertex 3
				// expects (5, 8). Such small whole numbers are exact in float, so equality is
				// fair.
				EXPECT_EQ(5 + xs[v], mesh->uvs[(4 * t + c) * 2].x);
				EXPECT_EQ(7 + ys[v], mesh->uvs[(4 * t + c) * 2].y);
			}
		// The table follows the new set: every triangle is listed, and only where its new UVs lie.
		checkTableShape(lm, 16, 16);
		for(uint32_t t = 0; t < 2; ++t)
		{
			const std::set<std::pair<uint32_t, uint32_t>> listed = texelsListing(lm, t);
			EXPECT_FALSE(listed.empty());
			for(const std::pair<uint32_t, uint32_t>& texel : listed)
			{
				bool near = false;
				for(int c = 0; c < 3; ++c)
				{
					const Vec2f uv = mesh->uvs[(4 * t + c) * 2 + 1];
					near = near || (std::fabs(texel.first + 0.5 - 16 * uv.x) <= 16.5 && std::fabs(texel.second + 0.5 - 16 * uv.y) <= 16.5);
				}
				EXPECT_TRUE(near);
			}
		}

		if(can_save)
		{
			Veltra::Mesh read;
			Veltra::Mesh::readFromFile(path, read);
			ASSERT_EQ(2u, read.num_uv_mappings);
			// Sizes are asserted first because the loop indexes both arrays.
			ASSERT_EQ(mesh->uvs.size(), read.uv_pairs.size());
			for(size_t i = 0; i < mesh->uvs.size(); ++i)
			{
				EXPECT_EQ(mesh->uvs[i].x, read.uv_pairs[i].x);
				EXPECT_EQ(mesh->uvs[i].y, read.uv_pairs[i].y);
			}
			ASSERT_EQ(2u, read.triangles.size());
			for(uint32_t t = 0; t < 2; ++t)
				for(int c = 0; c < 3; ++c)
					EXPECT_EQ(mesh->triangles[t].uv_indices[c], read.triangles[t].uv_indices[c]);
		}
	}
}
