// Host polygon objects converted into the renderer's meshes: every host polygon comes back from
// the mesh's faces with its corners scaled and axis-swapped, vertices are shared exactly where
// point and corner normal agree, texture tags give each polygon its slot and UVs.

#include "exporters/cveltra/source/SceneExport/MeshConversion.h"

#include "exporters/cveltra/fakehost/Evaluation.h"
#include "exporters/cveltra/fakehost/Material.h"
#include "exporters/cveltra/source/SceneExport/ExportGeometry.h"
#include "exporters/cveltra/source/SceneExport/ExportObjectData.h"
#include "core/PCG32.h"
#include "core/TestUtils.h"
#include "sdk/VeltraException.h"
#include "sdk_client/testsupport/RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>

using fakehost::BaseObject;
using fakehost::Vector;

namespace
{

// The cube's corner coordinate of 100 host units comes out at 1 metre. The mesh helpers below
// divide by this value again to get from a vertex back to its host polygon.
constexpr double SCALE = 0.01;

// A polygon is four indices into points, listed in order round the face. A triangle repeats its
// third index as the fourth: { 0, 2, 1, 1 } has the corners 0, 2 and 1. The indices are stored
// unchecked, so callers keep them below points.size().
std::shared_ptr<BaseObject> polygonObject(const std::string& name, const std::vector<Vector>& points, const std::vector<std::array<int32_t, 4>>& polygons)
{
	auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, name);
	o->points = points;
	o->polygons = polygons;
	return o;
}

std::shared_ptr<BaseObject> cube(const std::string& name = "Cube")
{
	// The bits of the index choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Point 5
	// (binary 101) is (100, -100, 100).
	std::vector<Vector> p;
	for(int i = 0; i < 8; ++i)
		p.push_back({ i & 1 ? 100.0 : -100.0, i & 2 ? 100.0 : -100.0, i & 4 ? 100.0 : -100.0 });
	// With this numbering 0, 1, 3, 2 walks round a face, while 0, 1, 2, 3 would cross itself. All
	// six faces turn the same way relative to the cube's inside, so the three face normals at a
	// corner add up along its diagonal, as the soft phong normals need.
	return polygonObject(name, p, { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 }, { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } });
}

// Every fixture kind: quads, triangles, both, points shared between polygons, phong with hard
// and with soft edges.
struct Fixture
{
	const char* name;
	std::shared_ptr<BaseObject> object;
};

// The objects are built anew on each call, so a test may change its own. Tests find fixtures by
// name as well as by position: the statistics test takes the pyramid as entry 2, so new fixtures
// belong after it.
std::vector<Fixture> fixtures()
{
	std::vector<Fixture> f;
	f.push_back({ "quads", cube() });
	f.push_back({ "triangles", polygonObject("Tetra", { { 0, 0, 0 }, { 100, 0, 0 }, { 0, 100, 0 }, { 0, 0, 100 } },
								   { { 0, 2, 1, 1 }, { 0, 1, 3, 3 }, { 0, 3, 2, 2 }, { 1, 2, 3, 3 } }) });
	f.push_back({ "mixed", polygonObject("Pyramid", { { -50, 0, -50 }, { 50, 0, -50 }, { 50, 0, 50 }, { -50, 0, 50 }, { 0, 80, 0 } },
							   { { 0, 1, 2, 3 }, { 0, 4, 1, 1 }, { 1, 4, 2, 2 }, { 2, 4, 3, 3 }, { 3, 4, 0, 0 } }) });
	// A 3 x 2 grid of quads over 12 points, slightly bent, and a stray point no polygon uses.
	std::vector<Vector> grid;
	// Point (i, j) has the index 4 * j + i. Odd columns rise by 5 units per row, so row 0 is flat
	// and the folds between neighbouring cells get sharper with j.
	for(int j = 0; j < 3; ++j)
		for(int i = 0; i < 4; ++i)
			grid.push_back({ 30.0 * i, 5.0 * (i % 2) * j, 30.0 * j });
	// This point has index 12, while the cells reach only up to 11. It shows whether vertices are
	// made from polygon corners or from the point list.
	grid.push_back({ 999, 999, 999 });
	std::vector<std::array<int32_t, 4>> cells;
	// Corners run round the cell: i = 0, j = 0 gives 0, 1, 5, 4. Inner points serve up to four
	// cells, which is what makes vertex sharing visible.
	for(int j = 0; j < 2; ++j)
		for(int i = 0; i < 3; ++i)
			cells.push_back({ j * 4 + i, j * 4 + i + 1, (j + 1) * 4 + i + 1, (j + 1) * 4 + i });
	f.push_back({ "shared points", polygonObject("Grid", grid, cells) });
	auto hard = cube("Hard");
	fakehost::Tag* phong = hard->addTag(fakehost::TAG_PHONG);
	phong->data.setBool(fakehost::PHONG_ANGLE_LIMIT, true);
	// The cube's faces meet at 90 degrees, well over this limit, so all its edges are hard.
	phong->data.set(fakehost::PHONG_ANGLE, 40 * M_PI / 180);
	f.push_back({ "phong hard edges", hard });
	auto soft = cube("Soft");
	soft->addTag(fakehost::TAG_PHONG)->data.setBool(fakehost::PHONG_ANGLE_LIMIT, false);
	f.push_back({ "phong soft edges", soft });
	auto bent = polygonObject("Bent", grid, cells);
	phong = bent->addTag(fakehost::TAG_PHONG);
	phong->data.setBool(fakehost::PHONG_ANGLE_LIMIT, true);
	// The limit is low enough that some of the grid's folds count as hard while others stay soft.
	phong->data.set(fakehost::PHONG_ANGLE, 10 * M_PI / 180);
	f.push_back({ "phong mixed edges", bent });
	return f;
}

// The default tag list is one null entry: a single slot without a texture tag, which needs no UVs.
// The job holds plain pointers, so the tags' object must outlive the call.
Reference<Veltra::Mesh> convert(BaseObject& object, std::vector<fakehost::Tag*> tags = { nullptr }, bool verbose = false)
{
	MeshExportJob job;
	job.textureTags = tags;
	job.scale = SCALE;
	return exportPolygonMesh(job, nullptr, &object, verbose);
}

Veltra::Mesh::Vec3f swapped(const Vector& p, double s)
{
	// The product is formed in double and rounded to float once, since the tests compare positions
	// exactly. Host point (10, 20, 30) at 0.01 becomes (0.1, 0.3, 0.2).
	return { (float)(s * p.x), (float)(s * p.z), (float)(s * p.y) };
}

// The mesh faces of the host polygons, in the order a single slot writes them: (vertex
// indices, UV indices) in host corner order a, b, c (, d).
struct HostFace
{
	std::vector<uint32_t> vertices, uvs;
	uint32_t material;
};
// Triangles and quads lie in separate arrays, so two cursors rebuild the host order: in the
// pyramid, polygon 0 takes quad 0 and polygons 1 to 4 take triangles 0 to 3. This holds only for a
// single material slot. The arrays are read without a bounds check, so callers compare their sizes
// with the host's polygons first.
std::vector<HostFace> facesInHostOrder(const BaseObject& object, const Veltra::Mesh& mesh)
{
	std::vector<HostFace> faces;
	size_t t = 0, q = 0;
	for(const std::array<int32_t, 4>& p : object.polygons)
	{
		HostFace f;
		if(p[2] == p[3])
		{
			const Veltra::Triangle& tri = mesh.triangles[t++];
			// Swapping two axes mirrors the object, so the conversion writes corners backwards to
			// keep the faces' orientation. Host corner a is therefore the last index of the mesh
			// face: 2 for a triangle, 3 for a quad.
			f.vertices = { tri.vertex_indices[2], tri.vertex_indices[1], tri.vertex_indices[0] };
			f.uvs = { tri.uv_indices[2], tri.uv_indices[1], tri.uv_indices[0] };
			f.material = tri.material_index;
		}
		else
		{
			const Veltra::Quad& quad = mesh.quads[q++];
			f.vertices = { quad.vertex_indices[3], quad.vertex_indices[2], quad.vertex_indices[1], quad.vertex_indices[0] };
			f.uvs = { quad.uv_indices[3], quad.uv_indices[2], quad.uv_indices[1], quad.uv_indices[0] };
			f.material = quad.material_index;
		}
		faces.push_back(f);
	}
	return faces;
}

TEST(MeshConversionTest, FixtureObjectsComeBackFromTheirFaces)
{
	for(const Fixture& fixture : fixtures())
	{
		SCOPED_TRACE(fixture.name);
		fakehost::state().reset();
		const BaseObject& o = *fixture.object;
		Reference<Veltra::Mesh> mesh = convert(*fixture.object);
		ASSERT_TRUE(mesh.nonNull());
		EXPECT_NO_THROW(mesh->validate());
		EXPECT_NO_THROW(mesh->checkIndices());
		EXPECT_EQ(mesh->num_uv_mappings, 1u);
		size_t triangles = 0;
		for(const auto& p : o.polygons)
			triangles += p[2] == p[3];
		// These have to be assertions that end the test, because facesInHostOrder below would read
		// past the arrays if a face were missing.
		ASSERT_EQ(mesh->triangles.size(), triangles);
		ASSERT_EQ(mesh->quads.size(), o.polygons.size() - triangles);

		const bool phong = o.findTag(fakehost::TAG_PHONG) != nullptr;
		// Empty for an object without a phong tag, so it is indexed only where phong is true.
		const std::vector<std::array<fakehost::Normal32, 4>> normals = fakehost::phongNormals(o);
		EXPECT_EQ(mesh->vert_normals.size(), phong ? mesh->vert_positions.size() : 0u);
		std::set<std::tuple<double, double, double, float, float, float>> distinct;
		const std::vector<HostFace> faces = facesInHostOrder(o, *mesh);
		for(size_t i = 0; i < o.polygons.size(); ++i)
		{
			const int corners = o.polygons[i][2] == o.polygons[i][3] ? 3 : 4;
			ASSERT_EQ(faces[i].vertices.size(), (size_t)corners);
			for(int c = 0; c < corners; ++c)
			{
				const Vector& p = o.points[(size_t)o.polygons[i][c]];
				EXPECT_TRUE(mesh->vert_positions[faces[i].vertices[c]] == swapped(p, SCALE)) << "polygon " << i << " corner " << c;
				EXPECT_EQ(faces[i].uvs[c], 0u);
				EXPECT_EQ(faces[i].material, 0u);
				// Without a phong tag this keeps its initial value for all corners, and position
				// alone then decides which corners are distinct.
				fakehost::Normal32 n;
				if(phong)
				{
					n = normals[i][c];
					const Veltra::Mesh::Vec3f& m = mesh->vert_normals[faces[i].vertices[c]];
					// Normals get the same y and z swap as positions but no scale, and they are
					// copied without recomputation, so exact equality holds.
					EXPECT_TRUE(m.x == n.x && m.y == n.z && m.z == n.y) << "polygon " << i << " corner " << c;
				}
				distinct.insert({ p.x, p.y, p.z, n.x, n.y, n.z });
			}
		}
		// Counting distinct positions stands for counting distinct points because no fixture has
		// two points in one place. Too many vertices would mean missed sharing, too few a wrong
		// merge or a lost corner.
		EXPECT_EQ(mesh->vert_positions.size(), distinct.size());
		// With no texture tag all corners share one pair at (0, 0). The v flip seen with real
		// coordinates does not apply here, or the pair would be (0, 1).
		ASSERT_EQ(mesh->uv_pairs.size(), 1u);
		EXPECT_TRUE(mesh->uv_pairs[0] == (Veltra::Mesh::Vec2f{ 0.f, 0.f }));
		ASSERT_EQ(mesh->used_materials.size(), 1u);
		EXPECT_EQ(mesh->used_materials[0].str(), "default0");
	}
}

TEST(MeshConversionTest, PhongEdgesDecideWhichCornersShareAVertex)
{
	fakehost::state().reset();
	std::map<std::string, size_t> vertices;
	for(const Fixture& fixture : fixtures())
		vertices[fixture.name] = convert(*fixture.object)->vert_positions.size();
	EXPECT_EQ(vertices["quads"], 8u);
	EXPECT_EQ(vertices["phong soft edges"], 8u); // one normal per corner point
	EXPECT_EQ(vertices["phong hard edges"], 24u); // every face its own normals
	EXPECT_EQ(vertices["shared points"], 12u); // the stray point is not written
	// 12 would be full sharing, and 24 (6 quads with 4 corners) none at all. A count strictly
	// between shows that hard and soft edges are told apart within one object.
	EXPECT_GT(vertices["phong mixed edges"], 12u);
	EXPECT_LT(vertices["phong mixed edges"], 24u);
}

TEST(MeshConversionTest, VerbosePrintsTheStatisticsLine)
{
	fakehost::state().reset();
	// A standing clock makes both durations print as 0.000s, so the whole line can be compared.
	fakehost::state().fixedTimer = 5000;
	std::shared_ptr<BaseObject> o = fixtures()[2].object;
	convert(*o, { nullptr }, false);
	EXPECT_TRUE(fakehost::state().console.empty());
	convert(*o, { nullptr }, true);
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	// The pyramid's one quad and four triangles make 5 faces. Its 5 points give 5 vertices because
	// it has no phong tag to split them.
	EXPECT_EQ(fakehost::state().console[0], "--Exported Pyramid: 5 Faces, 5 Vertices, 1 UVs. Processing Time: 0.000s. Export Time: 0.000s");
}

TEST(MeshConversionTest, MissingObjectGivesNoMesh)
{
	MeshExportJob job;
	// Verbose is on because the statistics line names the object: the missing object has to be
	// caught before its name is needed.
	EXPECT_TRUE(exportPolygonMesh(job, nullptr, nullptr, true).isNull());
}

TEST(MeshConversionTest, RefusedTemporaryTagSkipsTheObjectWithItsName)
{
	fakehost::state().reset();
	std::shared_ptr<BaseObject> o = cube("Boxy");
	fakehost::Tag* texture = o->addTag(fakehost::TAG_TEXTURE);
	texture->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_CUBIC);
	// The refusal stays on to the end of the test, so the last conversion, whose only slot is
	// null, succeeds while the host still refuses tags.
	fakehost::state().refuseTemporaryTags = true;
	MeshExportJob job;
	job.textureTags = { texture };
	EXPECT_TRUE(exportPolygonMesh(job, nullptr, o.get(), false).isNull());
	ASSERT_EQ(fakehost::state().console.size(), 1u);
	EXPECT_EQ(fakehost::state().console[0], "Could not convert 'Boxy': the host could not make a UVW tag for its 6 polygons. The object is skipped.");
	// Without texture tags no UVW tag is needed.
	EXPECT_TRUE(convert(*o).nonNull());
}

// An object of separate quads, polygon i over x = 10 i ... 10 i + 5, so that a face's polygon is
// known from its position.
std::shared_ptr<BaseObject> strip(int n)
{
	std::vector<Vector> points;
	std::vector<std::array<int32_t, 4>> polygons;
	for(int i = 0; i < n; ++i)
	{
		// Polygon 2 spans x = 20 to 25 and owns points 8 to 11. No two polygons share a point, so
		// a vertex belongs to just one of them.
		const double x = 10.0 * i;
		for(const Vector& p : { Vector{ x, 0, 0 }, Vector{ x + 5, 0, 0 }, Vector{ x + 5, 0, 5 }, Vector{ x, 0, 5 } })
			points.push_back(p);
		polygons.push_back({ 4 * i, 4 * i + 1, 4 * i + 2, 4 * i + 3 });
	}
	return polygonObject("Strip", points, polygons);
}

// The material index of each host polygon of a strip.
std::vector<uint32_t> materialsOfStrip(const Veltra::Mesh& mesh, size_t n)
{
	// 99 is no slot index used here, so a polygon whose face is missing shows up in the
	// comparison.
	std::vector<uint32_t> m(n, 99);
	for(const Veltra::Quad& q : mesh.quads)
	{
		const double x = mesh.vert_positions[q.vertex_indices[3]].x / SCALE; // corner a
		// Rounding to nearest absorbs the float error: corner a of polygon 3 is stored as about
		// 0.3, and a quotient just under 3 would be cut to 2 by a plain cast.
		m[(size_t)std::lround(x / 10)] = q.material_index;
	}
	return m;
}

TEST(MeshConversionTest, TextureTagArrangementsGiveThePolygonsTheirSlots)
{
	// Tags left to right as (name, restriction); selections on the object as (name, polygons).
	struct Case
	{
		const char* what;
		std::vector<std::pair<std::string, std::string>> tags;
		std::vector<std::pair<std::string, std::vector<int32_t>>> selections;
		std::vector<std::string> slots; // names; "" for the empty slot
		std::vector<uint32_t> materials; // of polygons 0 to 4
		// Can be smaller than the number of slots: in the last case slot 1 is left without a
		// polygon and gets no name.
		size_t names; // material names written
	};
	// Slots are read from the rightmost tag leftwards and end at the first unrestricted one. In
	// "two unrestricted tags" this gives C, then A2, and A1 and B are never reached. Tags
	// restricted to a missing or empty selection drop out. Where selections overlap the lower slot
	// wins: polygon 1 lies in both S and T and goes to C, slot 0. Without an unrestricted tag, a
	// null slot at the end takes the remaining polygons.
	const std::vector<Case> cases = {
		{ "no texture tag", {}, {}, { "" }, { 0, 0, 0, 0, 0 }, 1 },
		{ "restricted to an existing, a missing selection", { { "A", "" }, { "B", "S" }, { "C", "nothing" } }, { { "S", { 1, 2 } } }, { "B", "A" },
			{ 1, 0, 0, 1, 1 }, 2 },
		{ "restricted to an empty selection", { { "A", "" }, { "B", "E" } }, { { "E", {} } }, { "A" }, { 0, 0, 0, 0, 0 }, 1 },
		{ "restricted only", { { "B", "S" } }, { { "S", { 4 } } }, { "B", "" }, { 1, 1, 1, 1, 0 }, 2 },
		{ "two unrestricted tags", { { "A1", "" }, { "B", "S" }, { "A2", "" }, { "C", "T" } }, { { "S", { 0 } }, { "T", { 3, 4 } } }, { "C", "A2" },
			{ 1, 1, 1, 0, 0 }, 2 },
		{ "overlapping selections", { { "A", "" }, { "B", "S" }, { "C", "T" } }, { { "S", { 0, 1 } }, { "T", { 1, 2 } } }, { "C", "B", "A" },
			{ 1, 0, 0, 2, 2 }, 3 },
		{ "first slot takes every polygon", { { "A", "" }, { "B", "S" } }, { { "S", { 0, 1, 2, 3, 4 } } }, { "B", "A" }, { 0, 0, 0, 0, 0 }, 1 },
	};
	for(const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		fakehost::state().reset();
		std::shared_ptr<BaseObject> o = strip(5);
		for(const auto& [name, polygons] : c.selections)
			fakehost::addPolygonSelection(*o, name, polygons);
		for(const auto& [name, restriction] : c.tags)
		{
			// addTag appends, so the order in the table is the left-to-right order on the object,
			// and the slot order depends on it.
			fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE, name);
			t->data.set(fakehost::TEXTURE_RESTRICTION, restriction);
			// The strip has no UVW tag; a flat projection yields coordinates without one.
			t->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
		}
		// The slots go straight into the conversion below, so the test also covers that both agree
		// on the order and on the null entry.
		const std::vector<fakehost::Tag*> slots = getMaterialSlots(o.get(), ExportObjectData());
		std::vector<std::string> names;
		for(const fakehost::Tag* t : slots)
			names.push_back(t ? t->name : "");
		EXPECT_EQ(names, c.slots);
		Reference<Veltra::Mesh> mesh = convert(*o, slots);
		ASSERT_TRUE(mesh.nonNull());
		EXPECT_EQ(materialsOfStrip(*mesh, 5), c.materials);
		ASSERT_EQ(mesh->used_materials.size(), c.names);
		for(size_t k = 0; k < c.names; ++k)
			EXPECT_EQ(mesh->used_materials[k].str(), "default" + std::to_string(k));
	}
}

TEST(MeshConversionTest, TextureTagsOfTheTextureOwnerGiveTheSlots)
{
	fakehost::state().reset();
	std::shared_ptr<BaseObject> owner = fakehost::makeObject(5140, "Group");
	fakehost::Tag* t = owner->addTag(fakehost::TAG_TEXTURE, "Outer");
	std::shared_ptr<BaseObject> o = strip(2);
	// The selection sits on the polygon object while the tag restricted to it sits on the group:
	// restriction names are looked up on the object being exported, not on the texture owner.
	fakehost::addPolygonSelection(*o, "S", { 1 });
	owner->addTag(fakehost::TAG_TEXTURE, "Sel")->data.set(fakehost::TEXTURE_RESTRICTION, std::string("S"));
	ExportObjectData r;
	r.textureOwner = owner.get();
	const std::vector<fakehost::Tag*> slots = getMaterialSlots(o.get(), r);
	ASSERT_EQ(slots.size(), 2u);
	EXPECT_EQ(slots[0]->name, "Sel");
	EXPECT_EQ(slots[1], t);
}

// The UV pair of corner c (0 = a) of host polygon i of a strip.
Veltra::Mesh::Vec2f uvOfStrip(const Veltra::Mesh& mesh, size_t i, int c)
{
	// Corner a identifies the polygon by its x position. As faces are written backwards, host
	// corner c is at index 3 - c: a at 3, d at 0.
	for(const Veltra::Quad& q : mesh.quads)
		if((size_t)std::lround(mesh.vert_positions[q.vertex_indices[3]].x / SCALE / 10) == i)
			return mesh.uv_pairs[q.uv_indices[3 - c]];
	// This records a failure without ending the test, so the caller goes on with a zero pair.
	ADD_FAILURE() << "no face of polygon " << i;
	return {};
}

TEST(MeshConversionTest, OffsetsAndLengthsMapCornersAsPlaced)
{
	// The fixed seed repeats the same 50 rounds in each run, so a failing round number can be
	// reproduced.
	PCG32 rng(202);
	for(int round = 0; round < 50; ++round)
	{
		SCOPED_TRACE(round);
		fakehost::state().reset();
		std::shared_ptr<BaseObject> o = strip(3);
		fakehost::Tag* uvw = o->addTag(fakehost::TAG_UVW);
		for(int i = 0; i < 3; ++i)
		{
			std::array<Vector, 4> corners;
			for(Vector& v : corners)
				v = { rng.unitRandom(), rng.unitRandom(), 0 };
			uvw->uvw.push_back(corners);
		}
		const double ox = 2 * rng.unitRandom() - 1, oy = 2 * rng.unitRandom() - 1;
		// Lengths stay at least 0.2 away from zero because the placement is undone by dividing by
		// them. U is also drawn negative, which mirrors the texture.
		const double lx = (0.2 + 3 * rng.unitRandom()) * (rng.unitRandom() < 0.5 ? -1 : 1), ly = 0.2 + 3 * rng.unitRandom();
		// A tag projecting through the UVW tag: the host places the coordinates, the conversion
		// takes the placement out again. A flat tag whose texture space is degenerate gives no
		// coordinates of its own: the UVW tag after it stands in, with the placement taken out.
		for(bool generated : { true, false })
		{
			SCOPED_TRACE(generated ? "generated" : "from the UVW tag");
			fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE);
			t->data.set(fakehost::TEXTURE_OFFSET_U, ox);
			t->data.set(fakehost::TEXTURE_OFFSET_V, oy);
			t->data.set(fakehost::TEXTURE_LENGTH_U, lx);
			t->data.set(fakehost::TEXTURE_LENGTH_V, ly);
			if(!generated)
			{
				t->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
				// Three zero axes leave the texture space without an inverse, which makes the flat
				// projection give up and sends the conversion to the UVW tag.
				t->matrix.v1 = t->matrix.v2 = t->matrix.v3 = Vector{ 0, 0, 0 };
				// Only the owning pointers trade places, so t and uvw stay valid. This relies on
				// the object holding just these two tags.
				std::swap(o->tags[0], o->tags[1]); // the UVW tag after the texture tag
			}
			Reference<Veltra::Mesh> mesh = convert(*o, { t });
			ASSERT_TRUE(mesh.nonNull());
			for(size_t i = 0; i < 3; ++i)
				for(int c = 0; c < 4; ++c)
				{
					const Vector& raw = uvw->uvw[i][(size_t)c];
					// Taking the placement out is (raw - offset) / length. In the generated case
					// the host has applied the placement first, so the two cancel and the raw
					// value comes back.
					const double u = generated ? raw.x : (raw.x - ox) / lx, v = generated ? raw.y : (raw.y - oy) / ly;
					const Veltra::Mesh::Vec2f uv = uvOfStrip(*mesh, i, c);
					EXPECT_NEAR(uv.x, u, 1e-5 * (1 + std::fabs(u)));
					// The renderer's v runs the other way, hence 1 - v. The tolerance grows with
					// the value, since a length of 0.2 can stretch coordinates to about 10 and the
					// mesh stores floats.
					EXPECT_NEAR(uv.y, 1 - v, 1e-5 * (1 + std::fabs(v)));
				}
			// Must follow the checks, since it destroys t. A tag left over from the first pass
			// would break the swap of entries 0 and 1 in the second.
			o->tags.erase(std::find_if(o->tags.begin(), o->tags.end(), [&](const auto& tag) { return tag.get() == t; }));
		}
	}
}

TEST(MeshConversionTest, PlacementExampleAndSharedUVPairs)
{
	fakehost::state().reset();
	std::shared_ptr<BaseObject> o = strip(2);
	fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE);
	t->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_FLAT);
	t->data.set(fakehost::TEXTURE_OFFSET_U, 0.5);
	t->data.set(fakehost::TEXTURE_LENGTH_U, 0.5);
	t->matrix.v1 = t->matrix.v2 = t->matrix.v3 = Vector{ 0, 0, 0 };
	fakehost::Tag* uvw = o->addTag(fakehost::TAG_UVW);
	const std::array<Vector, 4> corners = { Vector{ 0.75, 0.2, 0 }, Vector{ 1, 0.2, 0 }, Vector{ 1, 1, 0 }, Vector{ 0.75, 1, 0 } };
	uvw->uvw = { corners, corners };
	Reference<Veltra::Mesh> mesh = convert(*o, { t });
	// Corner a has u = (0.75 - 0.5) / 0.5 = 0.5 and, with no placement set for v, v = 1 - 0.2 =
	// 0.8.
	EXPECT_TRUE(uvOfStrip(*mesh, 0, 0) == (Veltra::Mesh::Vec2f{ 0.5f, 0.8f }));
	EXPECT_EQ(mesh->uv_pairs.size(), 4u); // the second polygon's corners are the first's
	// UV pairs are shared independently of vertices: the polygons lie apart, so none of their 8
	// corners merge.
	EXPECT_EQ(mesh->vert_positions.size(), 8u);
}

TEST(MeshConversionTest, UVWTagOfATextureTag)
{
	fakehost::state().reset();
	std::shared_ptr<BaseObject> o = strip(1);
	std::shared_ptr<BaseObject> other = strip(1);
	fakehost::Tag* u1 = o->addTag(fakehost::TAG_UVW, "U1");
	fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE, "T");
	// U1 stands before the texture tag and is found only because nothing follows it.
	EXPECT_EQ(findUVWTagForTextureTag(t, o.get()), u1);
	fakehost::Tag* u2 = o->addTag(fakehost::TAG_UVW, "U2");
	EXPECT_EQ(findUVWTagForTextureTag(t, o.get()), u2); // the first after it
	fakehost::Tag* foreign = other->addTag(fakehost::TAG_TEXTURE, "F");
	EXPECT_EQ(findUVWTagForTextureTag(foreign, o.get()), u1); // another object's tag: the first
	fakehost::Tag* first = other->addTag(fakehost::TAG_TEXTURE, "First");
	// Rotating through reverse iterators moves the last tag to the front: F, First becomes First,
	// F. The UVW tag added next is then entry 2, behind both texture tags.
	std::rotate(other->tags.rbegin(), other->tags.rbegin() + 1, other->tags.rend());
	other->addTag(fakehost::TAG_UVW);
	EXPECT_EQ(findUVWTagForTextureTag(first, other.get()), other->tags[2].get());
	EXPECT_EQ(findUVWTagForTextureTag(foreign, other.get()), other->tags[2].get());
	std::shared_ptr<BaseObject> bare = strip(1);
	fakehost::Tag* lone = bare->addTag(fakehost::TAG_TEXTURE);
	bare->tags.insert(bare->tags.begin(), bare->tags.back());
	bare->tags.pop_back();
	EXPECT_EQ(findUVWTagForTextureTag(lone, bare.get()), nullptr);
	EXPECT_EQ(findUVWTagForTextureTag(nullptr, bare.get()), nullptr);
}

TEST(MeshConversionTest, SelectionTagsByName)
{
	fakehost::state().reset();
	std::shared_ptr<BaseObject> o = strip(4);
	// Given out of order on purpose: the ranges read back below are sorted, joined and inclusive,
	// so 0 and 1 form one range and 3 stands alone.
	fakehost::Tag* s = fakehost::addPolygonSelection(*o, "S", { 3, 0, 1 });
	fakehost::addPolygonSelection(*o, "S", { 2 });
	EXPECT_EQ(findPolygonSelectionTag(o.get(), "S"), s);
	EXPECT_EQ(findPolygonSelectionTag(o.get(), "s"), nullptr);
	EXPECT_EQ(findPolygonSelectionTag(o.get(), ""), nullptr);
	EXPECT_EQ(fakehost::selectionRanges(*s), (std::vector<std::pair<int32_t, int32_t>>{ { 0, 1 }, { 3, 3 } }));
	EXPECT_EQ(getTextureTagRestriction(nullptr), "");
}

} // namespace

namespace
{

TEST(HostPhongNormalsTest, SoftCornersAverageHardCornersKeepTheFace)
{
	for(bool soft : { true, false })
	{
		SCOPED_TRACE(soft ? "soft" : "hard");
		std::shared_ptr<BaseObject> o = cube();
		fakehost::Tag* phong = o->addTag(fakehost::TAG_PHONG);
		phong->data.setBool(fakehost::PHONG_ANGLE_LIMIT, true);
		// The cube's edges bend by 90 degrees, so limits of 100 and 80 fall on either side of it.
		phong->data.set(fakehost::PHONG_ANGLE, (soft ? 100 : 80) * M_PI / 180);
		const auto normals = fakehost::phongNormals(*o);
		ASSERT_EQ(normals.size(), o->polygons.size());
		for(size_t i = 0; i < normals.size(); ++i)
		{
			const Vector face = fakehost::faceNormal(*o, o->polygons[i]);
			for(int c = 0; c < 4; ++c)
			{
				const fakehost::Normal32& n = normals[i][c];
				EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-6);
				// Soft: along the corner's direction from the centre (the mean of three faces);
				// hard: the polygon's own face normal.
				const Vector& p = o->points[(size_t)o->polygons[i][c]];
				// 173.20508 is 100 times the square root of 3, a corner's distance from the
				// centre, so the soft expectation has unit length.
				const Vector expected = soft ? Vector{ p.x / 173.20508, p.y / 173.20508, p.z / 173.20508 } : face;
				const double along = n.x * expected.x + n.y * expected.y + n.z * expected.z;
				// The absolute value accepts either sign, because this check does not depend on
				// whether the face normals point into or out of the cube. The next check ties the
				// sign to the face; for a soft corner that product is about 0.58.
				EXPECT_NEAR(std::fabs(along), 1.0, 1e-5) << i << " " << c;
				EXPECT_GT(n.x * face.x + n.y * face.y + n.z * face.z, 0.0); // on the face's side
			}
		}
	}
	EXPECT_TRUE(fakehost::phongNormals(*cube()).empty()); // no phong tag
}

// The mesh key of a fixed object, printed for the run below when asked.
uint64_t fixedObjectKey()
{
	std::shared_ptr<BaseObject> o = cube();
	o->addTag(fakehost::TAG_PHONG)->data.set(fakehost::PHONG_ANGLE, 0.7);
	fakehost::Tag* t = o->addTag(fakehost::TAG_TEXTURE);
	t->data.set(fakehost::TEXTURE_PROJECTION, (int64_t)fakehost::PROJECTION_SPHERICAL);
	// A new memo per call makes the key be computed from the object. Entries are found by address,
	// so a memo outliving its objects could return the key of an earlier one at the same address.
	std::map<const BaseObject*, uint64_t> memo;
	fakehost::Matrix global;
	global.off = { 1, 2, 3 };
	return computeMeshKey(o.get(), false, 0.01, { t }, global, fakehost::Matrix(), memo);
}

TEST(MeshKeyTest, PrintsTheKeyForAnotherRun)
{
	// Skipped in an ordinary run; the test below starts this one in a child process with the
	// variable set.
	if(!std::getenv("CVELTRA_PRINT_MESH_KEY"))
		GTEST_SKIP() << "run by KeysAreEqualAcrossRuns";
	std::printf("mesh key %llu\n", (unsigned long long)fixedObjectKey());
}

TEST(MeshKeyTest, KeysAreEqualAcrossRuns)
{
	// Another process (its own address layout) computes the same key.
	const std::string command = "CVELTRA_PRINT_MESH_KEY=1 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
		"' --gtest_filter=MeshKeyTest.PrintsTheKeyForAnotherRun 2>&1";
	// The child is this same test binary, found through /proc, with its error output merged into
	// the text so that a failure can be shown.
	const CommandResult run = runCommand(command);
	ASSERT_EQ(run.status, 0) << run.text;
	const std::string expected = "mesh key " + std::to_string(fixedObjectKey());
	// The exit status is not enough, as a skipped test also ends with 0. The text has to match the
	// printf above exactly, and it is searched for among the test framework's own lines.
	EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), expected), run.lines.end()) << run.text;
}

} // namespace

namespace
{

TEST(HostDocumentFileTest, GeometryAndSelectionsAreNotSavedInPart)
{
	fakehost::state().reset();
	TestUtils::TempDir dir("cveltra_geometry_document");
	// Pass 0 has only a polygon, pass 1 only a selection tag, each in a new document, so either
	// one alone must make the save refuse.
	for(int kind = 0; kind < 2; ++kind)
	{
		fakehost::Document document;
		auto o = fakehost::makeObject(fakehost::OBJECT_POLYGON, "Mesh");
		if(kind == 0)
			o->polygons = { { 0, 1, 2, 2 } };
		else
			fakehost::addPolygonSelection(*o, "S", { 0 });
		document.addObject(o);
		std::string error;
		EXPECT_FALSE(fakehost::saveDocument(document, dir.file("d.c4d"), error));
		EXPECT_EQ(error, dir.file("d.c4d") + ": object 'Mesh' holds children, caches, geometry, a motion, a layer or tag links, which the file does not keep");
		// The refusal has to come before anything is written, so no partial document is left
		// behind.
		EXPECT_FALSE(std::filesystem::exists(dir.file("d.c4d")));
	}
}

} // namespace
