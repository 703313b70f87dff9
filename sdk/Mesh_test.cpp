#include "sdk/Mesh.h"
#include "sdk/VeltraException.h"
#include "core/Exception.h"

#include "core/TestUtils.h"
#include "sdk/SDKTestUtils.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using namespace Veltra;

namespace
{

std::vector<uint8_t> readBytes(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b)
{
	std::ofstream f(path, std::ios::binary);
	f.write((const char*)b.data(), (std::streamsize)b.size());
}

// Little-endian byte builder for hand-made files.
struct Bytes
{
	std::vector<uint8_t> b;
	Bytes& u32(uint32_t x) { for(int i = 0; i < 4; ++i) b.push_back((uint8_t)(x >> (8 * i))); return *this; }
	Bytes& u64(uint64_t x) { for(int i = 0; i < 8; ++i) b.push_back((uint8_t)(x >> (8 * i))); return *this; }
	Bytes& f32(float f) { uint32_t x; std::memcpy(&x, &f, 4); return u32(x); }
	Bytes& str(const std::string& s) { u32((uint32_t)s.size()); b.insert(b.end(), s.begin(), s.end()); return *this; }
	Bytes& raw(const std::vector<uint8_t>& r) { b.insert(b.end(), r.begin(), r.end()); return *this; }
};

std::string errorOf(const std::function<void()>& f) { return SDKTestUtils::errorOf<VeltraException, Veltra::Exception>(f); }

std::string readError(const std::string& path)
{
	return errorOf([&] { Mesh m; Mesh::readFromFile(path, m); });
}

// Two UV sets, two materials, a triangle and a quad, with normals and vertex colours.
MeshRef makeTestMesh()
{
	MeshRef m = new Mesh();
	m->num_uv_mappings = 2;
	m->addMaterialUsed("red");
	m->addMaterialUsed("blue");
	m->addMaterialUsed("red");
	const Mesh::Vec3f p[5] = { {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 2} };
	for(const auto& v : p)
		m->addVertex(v, Mesh::Vec3f{0, 0, 2});
	m->vert_colours.push_back(Mesh::Vec3f{1, 0, 0});
	for(int i = 0; i < 3; ++i)
		m->addUVs(Vector<Mesh::Vec2f>{ {0.25f * i, 0.5f}, {0.75f, 0.125f * i} });
	const uint32_t tv[3] = {0, 1, 4}, tuv[3] = {0, 1, 2};
	m->addTriangle(tv, tuv, 0);
	const uint32_t qv[4] = {0, 1, 2, 3}, quv[4] = {2, 1, 0, 1};
	m->addQuad(qv, quv, 1);
	m->validate();
	return m;
}

void expectSameGeometry(const Mesh& a, const Mesh& b)
{
	EXPECT_EQ(a.num_uv_mappings, b.num_uv_mappings);
	EXPECT_TRUE(a.used_materials == b.used_materials);
	EXPECT_TRUE(a.vert_positions == b.vert_positions);
	EXPECT_TRUE(a.vert_normals == b.vert_normals);
	EXPECT_EQ(a.uv_layout, b.uv_layout);
	EXPECT_TRUE(a.uv_pairs == b.uv_pairs);
	ASSERT_EQ(a.triangles.size(), b.triangles.size());
	for(size_t i = 0; i < a.triangles.size(); ++i)
		EXPECT_EQ(0, std::memcmp(&a.triangles[i], &b.triangles[i], sizeof(Triangle)));
	ASSERT_EQ(a.quads.size(), b.quads.size());
	for(size_t i = 0; i < a.quads.size(); ++i)
		EXPECT_EQ(0, std::memcmp(&a.quads[i], &b.quads[i], sizeof(Quad)));
}

} // namespace


TEST(MeshBuild, NormalsAreNormalisedAndUVsPadded)
{
	Mesh m;
	m.num_uv_mappings = 3;
	m.addVertex(Mesh::Vec3f{1, 2, 3}, Mesh::Vec3f{0, 3, 4});
	EXPECT_FLOAT_EQ(0.6f, m.vert_normals[0].y);
	EXPECT_FLOAT_EQ(0.8f, m.vert_normals[0].z);
	EXPECT_EQ("Invalid normal", errorOf([&] { m.addVertex(Mesh::Vec3f{0, 0, 0}, Mesh::Vec3f{NAN, 0, 1}); }));
	EXPECT_EQ(1u, m.vert_positions.size());
	// A zero normal stays zero (not NaN): the renderer gives it the normal of its faces.
	m.addVertex(Mesh::Vec3f{0, 0, 0}, Mesh::Vec3f{0, 0, 0});
	EXPECT_TRUE(m.vert_normals[1] == (Mesh::Vec3f{0, 0, 0}));
	m.vert_positions.resize(1);
	m.vert_normals.resize(1);

	m.addUVs(Vector<Mesh::Vec2f>{ {0.5f, 0.25f}, {1, 1}, {2, 2}, {3, 3} });
	m.addUVs(Vector<Mesh::Vec2f>{ {0.5f, 0.25f} });
	ASSERT_EQ(6u, m.uv_pairs.size());
	EXPECT_EQ(2.f, m.uv_pairs[2].x); // extra entries beyond the set count are dropped
	EXPECT_EQ(0.f, m.uv_pairs[4].x); // missing ones padded with (0, 0)
	EXPECT_EQ(0.f, m.uv_pairs[5].y);

	Mesh no_uvs;
	no_uvs.addUVs(Vector<Mesh::Vec2f>{ {1, 1} });
	EXPECT_TRUE(no_uvs.uv_pairs.empty());
}

TEST(MeshBuild, DegenerateTrianglesAreDroppedButQuadsKept)
{
	Mesh m;
	for(int i = 0; i < 3; ++i)
		m.addVertex(Mesh::Vec3f{(float)i, (float)i, 0}, Mesh::Vec3f{0, 0, 1});
	const uint32_t v[4] = {0, 1, 2, 1}, uv[4] = {7, 7, 7, 7};
	m.addTriangle(v, uv, 0);
	m.addQuad(v, uv, 0);
	EXPECT_EQ(0u, m.triangles.size());
	EXPECT_EQ(1u, m.quads.size());
}

TEST(MeshBuild, IndexChecks)
{
	Mesh m;
	m.num_uv_mappings = 2;
	for(int i = 0; i < 3; ++i)
		m.addVertex(Mesh::Vec3f{(float)i, (float)(i * i), 0}, Mesh::Vec3f{0, 0, 1});
	m.addUVs(Vector<Mesh::Vec2f>{});
	m.addUVs(Vector<Mesh::Vec2f>{});

	struct Case { uint32_t v[4]; uint32_t uv[4]; const char* tri_error; const char* quad_error; };
	const Case cases[] = {
		{ {0, 1, 3, 0}, {0, 0, 0, 0}, "Triangle vertex index is out of bounds. (vertex index=3)", "Quad vertex index is out of bounds. (vertex index=3)" },
		{ {0, 1, 2, 0}, {0, 2, 0, 0}, "Triangle uv index is out of bounds. (uv index=2)", "Quad uv index is out of bounds. (uv index=2)" },
		// 0x80000000 * 2 wraps to 0 in 32 bits; the check must not be fooled by that.
		{ {0, 1, 2, 0}, {0x80000000u, 0, 0, 0}, "Triangle uv index is out of bounds. (uv index=2147483648)", "Quad uv index is out of bounds. (uv index=2147483648)" },
	};
	for(const Case& c : cases)
	{
		EXPECT_EQ(c.tri_error, errorOf([&] { m.addTriangle(c.v, c.uv, 0); }));
		EXPECT_EQ(c.quad_error, errorOf([&] { m.addQuad(c.v, c.uv, 0); }));
	}
	EXPECT_TRUE(m.triangles.empty());
	EXPECT_TRUE(m.quads.empty());
}

TEST(MeshBuild, Validate)
{
	Mesh empty;
	empty.validate();
	EXPECT_EQ(1u, empty.num_materials_referenced);
	EXPECT_TRUE(empty.done);
	EXPECT_TRUE(std::isinf(empty.aabb[0]) && empty.aabb[0] > 0);

	MeshRef m = makeTestMesh();
	EXPECT_EQ(2u, m->num_materials_referenced);
	EXPECT_EQ(0.f, m->aabb[0]);
	EXPECT_EQ(2.f, m->aabb[5]);

	Mesh bad_uvs;
	bad_uvs.num_uv_mappings = 2;
	bad_uvs.uv_pairs.resize(3);
	EXPECT_EQ("Mesh uv_pairs.size() must be a multiple of num_uv_mappings.  uv_pairs.size(): 3, num_uv_mappings: 2",
		errorOf([&] { bad_uvs.validate(); }));

	Mesh bad_normals;
	bad_normals.vert_positions.resize(2);
	bad_normals.vert_normals.resize(1);
	EXPECT_EQ("vert_normals must be empty, or have equal size to vert_positions", errorOf([&] { bad_normals.validate(); }));
}


class MeshFileTest : public ::testing::TestWithParam<bool>
{
protected:
	TestUtils::TempDir dir{"veltra_mesh_test"};
};

TEST_P(MeshFileTest, RoundTrip)
{
	const bool compressed = GetParam();
	MeshRef m = makeTestMesh();
	m->addMaterialUsed(String(std::string(1024, 'x'))); // longest name allowed
	const std::string path = dir.file("a.vlmesh");
	Mesh::writeToFile(path, *m, compressed);
	EXPECT_EQ(compressed, Mesh::isFileCompressed(path));

	Mesh r;
	Mesh::readFromFile(path, r);
	expectSameGeometry(*m, r);
	EXPECT_TRUE(r.done);
	EXPECT_TRUE(r.vert_colours.empty());
	EXPECT_EQ(2u, r.num_materials_referenced);

	const std::vector<uint8_t> bytes = readBytes(path);
	const uint8_t header[16] = {0x6F, 0x43, 0x53, 0x00, 4, 0, 0, 0, (uint8_t)(compressed ? 1 : 0), 0, 0, 0, 1, 0, 0, 0};
	ASSERT_GE(bytes.size(), 16u);
	EXPECT_EQ(0, std::memcmp(header, bytes.data(), 16));
	EXPECT_TRUE(std::filesystem::directory_iterator(dir.path()) != std::filesystem::directory_iterator());
	int num_files = 0;
	for(auto& e : std::filesystem::directory_iterator(dir.path())) { (void)e; ++num_files; }
	EXPECT_EQ(1, num_files); // no temporary file left behind
}

TEST_P(MeshFileTest, LargeIndicesSurviveDeltaCoding)
{
	Mesh m;
	for(int i = 0; i < 300; ++i)
		m.addVertex(Mesh::Vec3f{(float)i, (float)((i * 7) % 13), (float)(i % 5)}, Mesh::Vec3f{0, 1, 0});
	const uint32_t a[3] = {299, 0, 150}, b[3] = {1, 298, 2}, uv[3] = {0, 0, 0};
	m.addTriangle(a, uv, 3);
	m.addTriangle(b, uv, 0);
	const uint32_t q[4] = {250, 3, 299, 0}, quv[4] = {0, 0, 0, 0};
	m.addQuad(q, quv, 2);
	m.validate();
	const std::string path = dir.file("b.vlmesh");
	Mesh::writeToFile(path, m, GetParam());
	Mesh r;
	Mesh::readFromFile(path, r);
	expectSameGeometry(m, r);
}

TEST_P(MeshFileTest, TruncatedFilesFailCleanly)
{
	MeshRef m = makeTestMesh();
	const std::string path = dir.file("c.vlmesh");
	Mesh::writeToFile(path, *m, GetParam());
	const std::vector<uint8_t> bytes = readBytes(path);
	const std::string cut = dir.file("cut.vlmesh");
	for(size_t len = 0; len < bytes.size(); ++len)
	{
		writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + (std::ptrdiff_t)len));
		Mesh r;
		r.addMaterialUsed("keep");
		EXPECT_NE("(no error)", errorOf([&] { Mesh::readFromFile(cut, r); })) << "length " << len;
		EXPECT_EQ(1u, r.used_materials.size());
		EXPECT_TRUE(r.vert_positions.empty());
	}
	// Headers and names are cut with the file's read error; the compressed block with its own.
	writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
	EXPECT_EQ("Read failed.", readError(cut));
	writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
	EXPECT_EQ(GetParam() ? "Compressed data extends past end of file (file truncated?)" : "Read failed.", readError(cut));
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, MeshFileTest, ::testing::Bool());


class MeshFileFormatTest : public ::testing::Test
{
protected:
	// Header, no UV sets, one material name, no named UV sets.
	static Bytes header(uint32_t version, uint32_t flag = 0)
	{
		Bytes b;
		b.u32(5456751).u32(version);
		if(version == 4)
			b.u32(flag).u32(1);
		b.u32(0).u32(1).str("m").u32(0);
		return b;
	}
	static Bytes threeVerts(Bytes b)
	{
		b.u32(3);
		for(int i = 0; i < 3; ++i)
			b.f32((float)i).f32((float)(i * i)).f32(0);
		return b.u32(0);
	}
	static Bytes triangle(Bytes b, uint32_t i0, uint32_t i1, uint32_t i2)
	{
		return b.u32(1).u32(i0).u32(i1).u32(i2).u32(0).u32(0).u32(0).u32(0);
	}
	std::string put(const Bytes& b)
	{
		const std::string p = dir.file("f" + std::to_string(counter++) + ".vlmesh");
		writeBytes(p, b.b);
		return p;
	}
	static std::vector<uint8_t> zstd(const Bytes& payload)
	{
		std::vector<uint8_t> out(ZSTD_compressBound(payload.b.size()));
		out.resize(ZSTD_compress(out.data(), out.size(), payload.b.data(), payload.b.size(), 1));
		return out;
	}
	std::string putCompressed(const Bytes& payload)
	{
		const std::vector<uint8_t> c = zstd(payload);
		Bytes b = header(4, 1);
		b.u64(c.size()).raw(c);
		return put(b);
	}

	TestUtils::TempDir dir{"veltra_mesh_test"};
	int counter = 0;
};

TEST_F(MeshFileFormatTest, OlderVersions)
{
	// Version 1: no uv_layout word, no quads.
	Mesh v1;
	Mesh::readFromFile(put(triangle(threeVerts(header(1)).u32(0), 0, 1, 2)), v1);
	EXPECT_EQ(1u, v1.triangles.size());
	EXPECT_EQ(0u, v1.quads.size());
	EXPECT_EQ(0u, v1.uv_layout);
	EXPECT_EQ(String("m"), v1.used_materials[0]);

	// Version 2 adds quads; version 3 the uv_layout word; version 4 plain is laid out as 3.
	Mesh v2;
	Mesh::readFromFile(put(triangle(threeVerts(header(2)).u32(0), 0, 1, 2).u32(1).u32(0).u32(1).u32(2).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0)), v2);
	EXPECT_EQ(1u, v2.quads.size());
	Mesh v3, v4;
	Mesh::readFromFile(put(triangle(threeVerts(header(3)).u32(1).u32(0), 0, 1, 2).u32(0)), v3);
	Mesh::readFromFile(put(triangle(threeVerts(header(4, 0)).u32(1).u32(0), 0, 1, 2).u32(0)), v4);
	EXPECT_EQ(1u, v3.uv_layout);
	expectSameGeometry(v3, v4);
}

TEST_F(MeshFileFormatTest, NamedUVSetsAreSkipped)
{
	Bytes b;
	b.u32(5456751).u32(3).u32(0).u32(0).u32(2).str("uv0").u32(0).str("uv1").u32(1);
	Mesh m;
	Mesh::readFromFile(put(triangle(threeVerts(b).u32(0).u32(0), 0, 1, 2).u32(0)), m);
	EXPECT_EQ(1u, m.triangles.size());
}

TEST_F(MeshFileFormatTest, Rejections)
{
	Bytes bad_magic;
	bad_magic.u32(1234).u32(3);
	Bytes long_name;
	long_name.u32(5456751).u32(3).u32(0).u32(1).str(std::string(1025, 'n'));
	Bytes negative_count;
	negative_count.u32(5456751).u32(3).u32(0).u32(0x80000000u);

	struct Case { std::string path; const char* error; };
	const Case cases[] = {
		{ put(bad_magic), "Invalid magic number." },
		{ put(Bytes().u32(5456751).u32(5)), "Unsupported format version 5." },
		{ put(Bytes().u32(5456751).u32(0)), "Unsupported format version 0." },
		{ put(long_name), "String too long." },
		{ put(negative_count), "Vector too long." },
		{ put(threeVerts(header(3)).u32(2)), "Invalid uv_layout value 2" },
		{ put(Bytes(threeVerts(header(3))).u32(0).u32(0x7FFFFFFF)), "Read failed." },
		// Indices past the vertex or UV arrays are refused rather than handed to the renderer.
		{ put(triangle(threeVerts(header(3)).u32(0).u32(0), 0, 1, 3).u32(0)), "Triangle vertex index is out of bounds. (vertex index=3)" },
		{ put(threeVerts(header(3)).u32(0).u32(0).u32(0).u32(1).u32(0).u32(1).u32(2).u32(9).u32(0).u32(0).u32(0).u32(0).u32(0)), "Quad vertex index is out of bounds. (vertex index=9)" },
		{ put(triangle(threeVerts(header(3)).u32(0).u32(0), 0, 1, 2).u32(0)), "(no error)" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.error, readError(c.path)) << c.path;

	// A UV index past the pairs, with one UV set.
	Bytes uv;
	uv.u32(5456751).u32(3).u32(1).u32(0).u32(0);
	uv = threeVerts(uv);
	uv.u32(0).u32(2).f32(0).f32(0).f32(1).f32(1);
	uv.u32(1).u32(0).u32(1).u32(2).u32(0).u32(1).u32(2).u32(0).u32(0);
	EXPECT_EQ("Triangle uv index is out of bounds. (uv index=2)", readError(put(uv)));
}

TEST_F(MeshFileFormatTest, CompressedPayloadErrors)
{
	Bytes verts;
	verts.u32(3);
	for(int i = 0; i < 9; ++i)
		verts.f32((float)(i % 4));
	verts.u32(0);

	struct Case { Bytes payload; const char* error; };
	const Case cases[] = {
		{ Bytes().u32(3).f32(0), "Read past end of buffer." },
		{ Bytes(verts).u32(2), "Invalid uv_layout value 2" },
		{ Bytes(verts).u32(0).u32(0).u32(2).u32(0).u32(1).u32(2), "Read past end of file." },
		{ Bytes(verts).u32(0).u32(0).u32(0).u32(1).u32(0), "Read past end of file." },
		{ Bytes(verts).u32(0).u32(0).u32(0), "Read past end of buffer." },
		{ Bytes(verts).u32(0).u32(0).u32(1).u32(0).u32(1).u32(2).u32(0).u32(0).u32(0).u32(0).u32(0), "(no error)" },
	};
	for(const Case& c : cases)
		EXPECT_EQ(c.error, readError(putCompressed(c.payload)));

	// A size field as large as the file fails before decompression is tried.
	Bytes big = header(4, 1);
	big.u64(1000).u32(0);
	EXPECT_EQ("Compressed data extends past end of file (file truncated?)", readError(put(big)));

	// A frame without a recorded content size.
	std::vector<uint8_t> frame(64);
	ZSTD_CCtx* cctx = ZSTD_createCCtx();
	ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
	ZSTD_inBuffer in = { verts.b.data(), verts.b.size(), 0 };
	ZSTD_outBuffer out = { frame.data(), frame.size(), 0 };
	ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
	ZSTD_freeCCtx(cctx);
	frame.resize(out.pos);
	Bytes unknown = header(4, 1);
	unknown.u64(frame.size()).raw(frame);
	EXPECT_EQ("Failed to get decompressed_size", readError(put(unknown)));

	// A frame header claiming a terabyte (single segment, 8-byte content size) before one raw
	// block: the claim fails as a format error, not as an allocation of that size.
	const uint32_t block_header = 1u | ((uint32_t)verts.b.size() << 3); // last block, raw
	Bytes lying = Bytes().raw({ 0x28, 0xB5, 0x2F, 0xFD, 0xE0 }).u64(1ull << 40)
		.raw({ (uint8_t)block_header, (uint8_t)(block_header >> 8), (uint8_t)(block_header >> 16) }).raw(verts.b);
	Bytes claims_a_terabyte = header(4, 1);
	claims_a_terabyte.u64(lying.b.size()).raw(lying.b);
	EXPECT_EQ(0u, readError(put(claims_a_terabyte)).find("Decompression of buffer failed")) << readError(put(claims_a_terabyte));
}

TEST_F(MeshFileFormatTest, CompressedIndicesAreDeltaDecoded)
{
	// Words written by hand: first corners relative to the previous record's (starting at 0
	// for the triangles and again for the quads), other corners relative to the first corner.
	Bytes payload;
	payload.u32(4);
	for(int i = 0; i < 12; ++i)
		payload.f32((float)i);
	payload.u32(0).u32(0).u32(0); // no normals, layout 0, no UV pairs
	payload.u32(2);
	payload.u32(1).u32(1).u32(2).u32(5).u32(1).u32(2).u32(7);
	payload.u32(0xFFFFFFFFu).u32(1).u32(2).u32(3).u32(0).u32(0).u32(0);
	payload.u32(1);
	payload.u32(2).u32(1).u32(0xFFFFFFFFu).u32(1).u32(4).u32(0).u32(1).u32(2).u32(3);

	Mesh m;
	Mesh::readFromFile(putCompressed(payload), m);
	ASSERT_EQ(2u, m.triangles.size());
	ASSERT_EQ(1u, m.quads.size());
	const Triangle& t0 = m.triangles[0];
	const Triangle& t1 = m.triangles[1];
	const Quad& q = m.quads[0];
	EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 5, 6, 7, 7}), (std::vector<uint32_t>{t0.vertex_indices[0], t0.vertex_indices[1], t0.vertex_indices[2], t0.uv_indices[0], t0.uv_indices[1], t0.uv_indices[2], t0.material_index}));
	EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 8, 8, 8, 0}), (std::vector<uint32_t>{t1.vertex_indices[0], t1.vertex_indices[1], t1.vertex_indices[2], t1.uv_indices[0], t1.uv_indices[1], t1.uv_indices[2], t1.material_index}));
	EXPECT_EQ((std::vector<uint32_t>{2, 3, 1, 3, 4, 4, 5, 6, 3}), (std::vector<uint32_t>{q.vertex_indices[0], q.vertex_indices[1], q.vertex_indices[2], q.vertex_indices[3], q.uv_indices[0], q.uv_indices[1], q.uv_indices[2], q.uv_indices[3], q.material_index}));
}

TEST_F(MeshFileFormatTest, FailedReadLeavesTargetUntouched)
{
	Mesh m;
	m.addMaterialUsed("existing");
	const std::string path = put(triangle(threeVerts(header(3)).u32(0).u32(0), 0, 1, 7).u32(0));
	EXPECT_ANY_THROW(Mesh::readFromFile(path, m));
	ASSERT_EQ(1u, m.used_materials.size());
	EXPECT_EQ(String("existing"), m.used_materials[0]);
	EXPECT_TRUE(m.vert_positions.empty());
	EXPECT_EQ("Failed to open file '" + dir.file("missing.vlmesh") + "': No such file or directory (code 2)", readError(dir.file("missing.vlmesh")));
}

TEST_F(MeshFileFormatTest, WriteErrorsLeaveExistingFileAlone)
{
	const std::string path = dir.file("keep.vlmesh");
	writeBytes(path, std::vector<uint8_t>{1, 2, 3});

	Mesh bad;
	bad.num_uv_mappings = 2;
	bad.uv_pairs.resize(3);
	EXPECT_EQ("Mesh uv_pairs.size() must be a multiple of num_uv_mappings.  uv_pairs.size(): 3, num_uv_mappings: 2",
		errorOf([&] { Mesh::writeToFile(path, bad, false); }));

	Mesh bad_normals;
	bad_normals.vert_positions.resize(2);
	bad_normals.vert_normals.resize(1);
	EXPECT_EQ("Must be zero normals, or normals.size() must equal verts.size()",
		errorOf([&] { Mesh::writeToFile(path, bad_normals, true); }));

	Mesh long_name;
	long_name.addMaterialUsed(String(std::string(1025, 'n')));
	EXPECT_EQ("String too long.", errorOf([&] { Mesh::writeToFile(path, long_name, false); }));
	EXPECT_EQ(3u, readBytes(path).size());

	const std::string no_dir = dir.file("no_such_dir/x.vlmesh");
	EXPECT_EQ("Failed to open file '" + no_dir + "' for writing.", errorOf([&] { Mesh::writeToFile(no_dir, Mesh(), false); }));
}


TEST_F(MeshFileFormatTest, WrittenFilesTakeTheUsualModeAndAFailedWriteKeepsTheOldFile)
{
	Mesh mesh;
	for(int i = 0; i < 3000; ++i)
		mesh.vert_positions.push_back(Mesh::Vec3f{ (float)i, 0, 0 });
	mesh.addMaterialUsed("m");
	Mesh small;
	small.addMaterialUsed("s");

	// A new file: 0666 less the umask. A replaced one keeps its mode.
	const std::string path = dir.file("modes.vlmesh");
	Mesh::writeToFile(path, small, false);
	EXPECT_EQ(SDKTestUtils::permissionsOf(path), SDKTestUtils::newFileMode());
	ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
	Mesh::writeToFile(path, small, true);
	EXPECT_EQ(SDKTestUtils::permissionsOf(path), (mode_t)0640);

	// The disk fills part-way through: the old file stays whole and no temporary file is left.
	const std::vector<uint8_t> old_bytes = readBytes(path);
	{
		SDKTestUtils::FileSizeLimit limit(4096);
		EXPECT_EQ("Error while writing to '" + path + "'.", errorOf([&] { Mesh::writeToFile(path, mesh, false); }));
	}
	EXPECT_EQ(readBytes(path), old_bytes);
	EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
