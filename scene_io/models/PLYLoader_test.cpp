/*
 * Builds small PLY files in memory and checks the mesh, or the exact error text, that loadPLYFile
 * gives for them. cubeElements and gridElements make tables of elements, writePLY turns a table
 * into ASCII or binary bytes, and the fixture stores these as m.ply and loads them. Where formats
 * are compared, the ASCII form is the reference, so both forms must come from equal tables. Bad
 * input is hand-written text, a table with changed records or finished bytes cut short, and the
 * expected offsets follow from the record sizes. The last two tests also load with worker threads
 * and expect identical results.
 */
#include "scene_io/models/PLYLoader.h"

#include "scene_io/models/ModelTestUtils.h"
#include "sdk/Mesh.h"
#include "core/TaskManager.h"

#include <gtest/gtest.h>

#include <cstring>

using Veltra::Mesh;

namespace
{

// One property line of the header. With an empty count_type it is a scalar, otherwise each record
// stores the list's length as count_type and then that many values of type.
struct PlyProp
{
	std::string type;
	std::string name;
	std::string count_type; // non-empty for a list
};

// An element's header count is taken from records.size(), so a table always declares what it
// holds. A test that needs a false count writes the header by hand or cuts the finished bytes.
struct PlyElement
{
	std::string name;
	std::vector<PlyProp> props;
	// A scalar is a vector of one value, and a list's length is the size of its vector: { { 0, 1,
	// 2 } } is a record with a single list of three. Each record needs one entry per property, in
	// the order of props.
	std::vector<std::vector<std::vector<double>>> records; // per record, per property: its values
};

// Converts v to the named PLY type and appends its bytes. A name missing from the chain falls
// through to an eight-byte double, so a misspelt type changes the record size instead of failing.
void appendBinary(std::string& s, const std::string& type, double v, bool big_endian)
{
	uint8_t b[8];
	size_t n = 0;
	auto put = [&](const void* p, size_t size) { std::memcpy(b, p, size); n = size; };
	if(type == "char") { int8_t x = (int8_t)v; put(&x, 1); }
	else if(type == "uchar") { uint8_t x = (uint8_t)v; put(&x, 1); }
	else if(type == "short") { int16_t x = (int16_t)v; put(&x, 2); }
	else if(type == "ushort") { uint16_t x = (uint16_t)v; put(&x, 2); }
	else if(type == "int") { int32_t x = (int32_t)v; put(&x, 4); }
	else if(type == "uint") { uint32_t x = (uint32_t)v; put(&x, 4); }
	else if(type == "float") { float x = (float)v; put(&x, 4); }
	else { put(&v, 8); }
	// memcpy leaves the value in the host's byte order, so the reversal relies on a little-endian
	// host. There the int 1 is 01 00 00 00 and turns into 00 00 00 01.
	if(big_endian)
		std::reverse(b, b + n);
	s.append((const char*)b, n);
}

// Declares all elements first and then writes their records in the same order, since a reader
// finds the data only by following the declarations. Any format other than the ASCII and
// big-endian names is written as little-endian binary.
std::string writePLY(const std::string& format, const std::vector<PlyElement>& elements)
{
	std::string s = "ply\nformat " + format + " 1.0\ncomment written by the test\n";
	for(const PlyElement& e : elements)
	{
		s += "element " + e.name + " " + std::to_string(e.records.size()) + "\n";
		for(const PlyProp& p : e.props)
			s += p.count_type.empty() ? "property " + p.type + " " + p.name + "\n"
				: "property list " + p.count_type + " " + p.type + " " + p.name + "\n";
	}
	s += "end_header\n";

	const bool ascii = format == "ascii";
	const bool big = format == "binary_big_endian";
	for(const PlyElement& e : elements)
		for(const auto& rec : e.records)
		{
			for(size_t i = 0; i < e.props.size(); ++i)
			{
				const PlyProp& p = e.props[i];
				if(!p.count_type.empty())
				{
					if(ascii)
						s += std::to_string(rec[i].size()) + " ";
					else
						appendBinary(s, p.count_type, (double)rec[i].size(), big);
				}
				for(double v : rec[i])
				{
					if(ascii)
					{
						char buf[64];
						// Nine significant digits are enough to bring every float back exactly,
						// which lets tests compare positions from ASCII and binary files for
						// equality.
						std::snprintf(buf, sizeof(buf), "%.9g ", v);
						s += buf;
					}
					else
						appendBinary(s, p.type, v, big);
				}
			}
			if(ascii)
				s += "\n";
		}
	return s;
}

// The cube with a vertex per face corner, normals and UVs; coordinates in three different types.
std::vector<PlyElement> cubeElements(const char* u_name = "u", const char* v_name = "v")
{
	// The mixed types make a record of 35 bytes and put nx at offset 14, so the floats after z are
	// not aligned to four bytes.
	PlyElement verts{ "vertex", { { "float", "x", "" }, { "double", "y", "" }, { "short", "z", "" },
		{ "float", "nx", "" }, { "float", "ny", "" }, { "float", "nz", "" }, { "float", u_name, "" }, { "float", v_name, "" },
		{ "uchar", "red", "" } }, {} };
	// The scalar after the list means that a face record is more than its index list, which keeps
	// the cube away from the bulk read tested further down.
	PlyElement faces{ "face", { { "int", "vertex_indices", "uchar" }, { "uchar", "flags", "" } }, {} };
	const double uv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	for(const auto& q : CUBE_QUADS)
	{
		// The corner numbers in CUBE_QUADS start at one, hence the subtraction here and below.
		const float* a = CUBE_CORNERS[q[0] - 1];
		const float* b = CUBE_CORNERS[q[1] - 1];
		const float* c = CUBE_CORNERS[q[2] - 1];
		// The face normal: the axis on which all four corners agree.
		double n[3] = { 0, 0, 0 };
		// Three corners of a square already settle the axis. The cube's coordinates are 1 or -1,
		// so the shared coordinate is itself the unit normal's component: three corners at z = -1
		// give 0, 0, -1.
		for(int k = 0; k < 3; ++k)
			if(a[k] == b[k] && b[k] == c[k])
				n[k] = a[k];
		std::vector<double> idx;
		for(int i = 0; i < 4; ++i)
		{
			const float* p = CUBE_CORNERS[q[i] - 1];
			// The index is taken before the vertex is added, so it names the vertex pushed next.
			// No vertex is shared: the first face gets 0 to 3 and the sixth 20 to 23.
			idx.push_back((double)verts.records.size());
			verts.records.push_back({ { p[0] }, { p[1] }, { p[2] }, { n[0] }, { n[1] }, { n[2] }, { uv[i][0] }, { uv[i][1] }, { 200 } });
		}
		faces.records.push_back({ idx, { 1 } });
	}
	// An element of no interest between the two, with a list, skipped by its layout.
	PlyElement other{ "material", { { "float", "values", "ushort" }, { "int", "id", "" } }, { { { 0.5, 0.25 }, { 7 } }, { { }, { 8 } } } };
	// The two records differ in length, 14 and 6 bytes in binary, because the second list is
	// empty. The faces are found only if each list's count is read while skipping.
	return { verts, other, faces };
}

const char* FORMATS[] = { "ascii", "binary_little_endian", "binary_big_endian" };

// Gives the tests a temporary directory and one file name. The helpers for expected messages
// repeat the name m.ply, so it has to stay the same here and in write.
class PLYLoaderTest : public ModelTempDir
{
protected:
	// Passes no task manager, so tests of threaded loading call loadPLYFile themselves.
	Mesh load(const std::string& bytes, float scale = 1.f)
	{
		Mesh mesh;
		loadPLYFile(write("m.ply", bytes), mesh, scale);
		return mesh;
	}

	std::string errorFor(const std::string& bytes)
	{
		return TestUtils::messageOf<Veltra::Exception>([&] { load(bytes); });
	}

	// Error texts end in one of three ways: a line counted from one for ASCII, a byte offset
	// counted from the start of the file for binary, or the file alone when the error is not tied
	// to a position.
	std::string atLine(int line) const { return "\n  at line " + std::to_string(line) + " of '" + dir + "/m.ply'"; }
	std::string atOffset(uint64_t offset) const { return "\n  at byte offset " + std::to_string(offset) + " of '" + dir + "/m.ply'"; }
	std::string inFile() const { return "\n  in file '" + dir + "/m.ply'"; }
};

} // namespace


TEST_F(PLYLoaderTest, CubeInEachFormatAtScaleTwo)
{
	for(const char* format : FORMATS)
	{
		SCOPED_TRACE(format);
		const Mesh mesh = load(writePLY(format, cubeElements()), 2.f);
		EXPECT_TRUE(mesh.done);
		EXPECT_EQ(mesh.quads.size(), 6u);
		EXPECT_EQ(mesh.triangles.size(), 0u);
		ASSERT_EQ(mesh.vert_positions.size(), 24u);
		ASSERT_EQ(mesh.vert_normals.size(), 24u);
		expectBounds(mesh, -2.f, 2.f);
		// The scale applies to positions only, so the normal keeps its unit length while the
		// bounds double.
		EXPECT_EQ(mesh.vert_normals[0], (Mesh::Vec3f{ 0, 0, -1 }));
		EXPECT_EQ(mesh.num_uv_mappings, 1u);
		ASSERT_EQ(mesh.uv_pairs.size(), 24u);
		EXPECT_EQ(mesh.uv_pairs[2], (Mesh::Vec2f{ 1, 1 }));
		for(int i = 0; i < 4; ++i)
		{
			EXPECT_EQ(mesh.quads[5].vertex_indices[i], 20u + i);
			EXPECT_EQ(mesh.quads[5].uv_indices[i], 20u + i);
		}
		ASSERT_EQ(mesh.used_materials.size(), 1u);
		EXPECT_EQ(mesh.used_materials[0], "default");
	}
}


TEST_F(PLYLoaderTest, UVNamesAndNoNormals)
{
	// A UV set is read only when both names belong to the same pair. The last case mixes u with t
	// and must give no UVs, not half a set.
	const struct { const char* u; const char* v; bool read; } cases[] = {
		{ "s", "t", true }, { "texture_u", "texture_v", true }, { "u", "t", false } };
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.u);
		const Mesh mesh = load(writePLY("ascii", cubeElements(c.u, c.v)));
		EXPECT_EQ(mesh.num_uv_mappings, c.read ? 1u : 0u);
		EXPECT_EQ(mesh.uv_pairs.size(), c.read ? 24u : 0u);
	}

	PlyElement verts{ "vertex", { { "float", "x", "" }, { "float", "y", "" }, { "float", "z", "" }, { "float", "nx", "" } }, {} };
	verts.records = { { { 0 }, { 0 }, { 0 }, { 1 } }, { { 1 }, { 0 }, { 0 }, { 1 } }, { { 0 }, { 1 }, { 0 }, { 1 } } };
	PlyElement faces{ "face", { { "uint", "vertex_index", "uint" } }, { { { 0, 1, 2 } } } };
	const Mesh mesh = load(writePLY("binary_little_endian", { verts, faces }));
	EXPECT_TRUE(mesh.vert_normals.empty()); // nx alone is not a normal
	EXPECT_EQ(mesh.triangles.size(), 1u);
}


TEST_F(PLYLoaderTest, FansAndFacesBeforeVertices)
{
	// The five-sided face becomes the fan (0,1,2), (0,2,3), (0,3,4), and the second face adds one
	// more triangle, four in all. The faces stand before the vertices they refer to, so the loader
	// must accept either order.
	PlyElement faces{ "face", { { "int", "vertex_indices", "uchar" } }, { { { 0, 1, 2, 3, 4 } }, { { 4, 0, 2 } } } };
	PlyElement verts{ "vertex", { { "float", "x", "" }, { "float", "y", "" }, { "float", "z", "" } }, {} };
	const double pts[5][2] = { { 0, 0 }, { 1, 0 }, { 2, 1 }, { 1, 2 }, { 0, 1 } };
	for(const auto& p : pts)
		verts.records.push_back({ { p[0] }, { p[1] }, { 0 } });
	for(const char* format : FORMATS)
	{
		SCOPED_TRACE(format);
		const Mesh mesh = load(writePLY(format, { faces, verts }));
		ASSERT_EQ(mesh.triangles.size(), 4u);
		EXPECT_EQ(mesh.triangles[2].vertex_indices[0], 0u);
		EXPECT_EQ(mesh.triangles[2].vertex_indices[1], 3u);
		EXPECT_EQ(mesh.triangles[2].vertex_indices[2], 4u);
	}
}


TEST_F(PLYLoaderTest, HugeCountsFailBeforeAllocating)
{
	for(const char* format : FORMATS)
	{
		SCOPED_TRACE(format);
		std::string s = std::string("ply\nformat ") + format + " 1.0\nelement vertex 1000000000\nproperty float x\nproperty float y\n"
			"property float z\nelement face 1000000000\nproperty list uchar int vertex_indices\nend_header\n";
		const size_t data_offset = s.size();
		s.resize(1024, '1');
		AllocTracking::Scope tracking;
		const std::string where = std::string(format) == "ascii" ? atLine(10) : atOffset(data_offset);
		EXPECT_EQ(errorFor(s), "PLY file truncated: element 'vertex' declares 1000000000 records but only " +
			std::to_string(1024 - data_offset) + " bytes follow." + where);
		// Storage for a billion positions of three floats would take 12 GB. Staying below 1 MiB
		// shows that the declared count is checked against the remaining bytes before memory is
		// reserved for it.
		EXPECT_LT(AllocTracking::largest.load(), (size_t)1 << 20);
	}
}


TEST_F(PLYLoaderTest, BadHeaderMessages)
{
	const std::string end = "end_header\n";
	const std::string xyz = "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n";
	const struct { std::string text; std::string what; int line; } cases[] = {
		{ "plx\n", "the file does not start with 'ply'.", 1 },
		{ "ply\nformat binary 1.0\n", "unknown format 'binary'.", 2 },
		{ "ply\nformat ascii 2.0\n", "unsupported version '2.0'.", 2 },
		{ "ply\nformat ascii 1.0\n" + xyz, "missing 'end_header'.", 7 },
		{ "ply\nformat ascii 1.0\nproperty float x\n", "property before any element.", 3 },
		{ "ply\nformat ascii 1.0\nelement vertex 1\nproperty half x\n", "unknown property type 'half'.", 4 },
		{ "ply\nformat ascii 1.0\nelement vertex 1\nproperty list float int vertex_indices\n", "invalid list count type 'float'.", 4 },
		{ "ply\nformat ascii 1.0\nelement vertex -1\n", "invalid count '-1' of element 'vertex'.", 3 },
		{ "ply\nformat ascii 1.0\nelement vertex 1\nelement vertex 2\n", "element 'vertex' is declared twice.", 4 },
		{ "ply\nelement vertex 0\n" + end, "missing 'format' line.", 3 },
		{ "ply\nformat ascii 1.0\nhello\n", "unknown keyword 'hello'.", 3 },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(errorFor(c.text), "Invalid PLY header: " + c.what + atLine(c.line));
	}

	// Missing properties concern an element as a whole, so these two messages name the file and no
	// line.
	EXPECT_EQ(errorFor("ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\n" + end + "1 2\n"),
		"Invalid PLY header: element 'vertex' needs the properties x, y and z." + inFile());
	EXPECT_EQ(errorFor("ply\nformat ascii 1.0\n" + xyz + "element face 1\nproperty list uchar int corners\n" + end + "1 2 3\n3 0 0 0\n"),
		"Invalid PLY header: element 'face' has no list property 'vertex_indices'." + inFile());
}


TEST_F(PLYLoaderTest, BadDataMessages)
{
	const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
		"element face 1\nproperty list uchar int vertex_indices\nend_header\n";
	const std::string verts = "0 0 0\n1 0 0\n0 1 0\n";
	const struct { std::string text; std::string message; } cases[] = {
		{ header + verts + "2 0 1\n", "Invalid PLY data in element 'face' (record 0): a face needs at least 3 vertices, found 2." + atLine(13) },
		{ header + verts + "3 0 1 3\n", "Vertex index 3 of face 0 is out of bounds (3 vertices)." + inFile() },
		{ header + verts + "3 0 1 -1\n", "Invalid PLY data in element 'face' (record 0): invalid vertex index -1." + atLine(13) },
		{ header + verts + "3 0 1 1.5\n", "Invalid PLY data in element 'face' (record 0): expected an integer but found 1.5." + atLine(13) },
		{ header + "0 0 0\n1 abc 0\n0 1 0\n3 0 1 2\n", "Invalid PLY data in element 'vertex' (record 1): 'abc' is not a number." + atLine(11) },
		{ header + verts + "3 0 1\n", "PLY file truncated in element 'face' (record 0)." + atLine(14) },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(errorFor(c.text), c.message);
	}

	// A binary file cut inside its second vertex.
	std::string bin = writePLY("binary_little_endian", cubeElements());
	// The 11 is the length of end_header with its line break, so this is the offset of the first
	// data byte.
	const size_t data_offset = bin.find("end_header\n") + 11;
	// The terms are x, y, z, the five floats for normal and UVs, and red: 35 bytes. The cut leaves
	// 45 bytes, too few for 24 vertices, and the error points at the start of the data, not at the
	// cut.
	const size_t vertex_size = 4 + 8 + 2 + 5 * 4 + 1;
	bin.resize(data_offset + vertex_size + 10);
	EXPECT_EQ(errorFor(bin), "PLY file truncated: element 'vertex' declares 24 records but only " + std::to_string(vertex_size + 10) +
		" bytes follow." + atOffset(data_offset));
	bin = writePLY("binary_big_endian", cubeElements());
	// List lengths are not in the header, so this cut shows only while the record is read. The
	// three bytes removed are the flags and half of the last index, and the offset is where that
	// index starts.
	bin.resize(bin.size() - 3); // inside the last index of the last face, which starts 2 bytes before the end
	EXPECT_EQ(errorFor(bin), "PLY file truncated in element 'face' (record 5)." + atOffset(bin.size() - 2));
}


TEST_F(PLYLoaderTest, FuzzNeverCrashes)
{
	// The formats use the fixed seeds 11, 12 and 13.
	uint32_t seed = 11;
	for(const char* format : FORMATS)
		fuzzLoader(writePLY(format, cubeElements()), dir + "/fuzz.ply", [](const std::string& path)
		{
			Mesh mesh;
			loadPLYFile(path, mesh, 1.f);
		}, 1500, seed++);
}


// Faces of nothing but their index list are read in bulk from binary files: for every index
// type, both byte orders, triangles, quads and fans, the mesh is the ASCII file's.
TEST_F(PLYLoaderTest, BinaryFaceListsReadAsTheASCIIFile)
{
	PlyElement verts{ "vertex", { { "float", "x", "" }, { "float", "y", "" }, { "float", "z", "" } }, {} };
	// Vertex i, j has the index 4 * j + i. The heights are 0, 0.25 or 0.5, which a float holds
	// exactly, so the comparison below can ask for equality.
	for(int j = 0; j < 4; ++j)
		for(int i = 0; i < 4; ++i)
			verts.records.push_back({ { (double)i }, { (double)j }, { 0.25 * (i * j % 3) } });
	const std::vector<std::vector<double>> corners = { { 0, 1, 5 }, { 0, 5, 4 }, { 1, 2, 6, 5 }, { 2, 3, 7, 11, 10 }, { 4, 5, 9, 8 },
		{ 5, 6, 10 }, { 8, 9, 13, 12 }, { 9, 10, 14 }, { 10, 11, 15, 14 }, { 6, 7, 11 }, { 0, 0, 1 } }; // the last is degenerate
	// Each pair is the count type followed by the index type.
	const std::pair<const char*, const char*> types[] = { { "uchar", "int" }, { "uchar", "uint" }, { "int", "int" }, { "uint", "uint" },
		{ "ushort", "int" }, { "uchar", "ushort" } };
	for(const auto& t : types)
	{
		PlyElement faces{ "face", { { t.second, "vertex_indices", t.first } }, {} };
		for(const auto& c : corners)
			faces.records.push_back({ c });
		const Mesh ascii = load(writePLY("ascii", { verts, faces }));
		EXPECT_EQ(ascii.quads.size(), 4u);
		// Six faces have three corners and the five-sided one gives three triangles, nine in all.
		// The degenerate face is dropped, which leaves eight.
		EXPECT_EQ(ascii.triangles.size(), 8u);
		for(const char* format : { "binary_little_endian", "binary_big_endian" })
		{
			SCOPED_TRACE(testing::Message() << format << " " << t.first << " " << t.second);
			const Mesh bin = load(writePLY(format, { verts, faces }));
			ASSERT_EQ(bin.vert_positions.size(), ascii.vert_positions.size());
			for(size_t i = 0; i < bin.vert_positions.size(); ++i)
				EXPECT_EQ(bin.vert_positions[i], ascii.vert_positions[i]);
			ASSERT_EQ(bin.triangles.size(), ascii.triangles.size());
			for(size_t i = 0; i < bin.triangles.size(); ++i)
				EXPECT_EQ(std::memcmp(&bin.triangles[i], &ascii.triangles[i], sizeof(Veltra::Triangle)), 0) << "triangle " << i;
			ASSERT_EQ(bin.quads.size(), ascii.quads.size());
			for(size_t i = 0; i < bin.quads.size(); ++i)
				EXPECT_EQ(std::memcmp(&bin.quads[i], &ascii.quads[i], sizeof(Veltra::Quad)), 0) << "quad " << i;
		}
	}
}


// A bad face record met by the bulk read is reported as the record-by-record reader reports
// it: the same record, the same byte offset.
TEST_F(PLYLoaderTest, BinaryFaceListErrorsNameTheRecord)
{
	PlyElement verts{ "vertex", { { "float", "x", "" }, { "float", "y", "" }, { "float", "z", "" } },
		{ { { 0 }, { 0 }, { 0 } }, { { 1 }, { 0 }, { 0 } }, { { 0 }, { 1 }, { 0 } }, { { 1 }, { 1 }, { 0 } } } };
	// Each file made here has fewer than ten faces, so the header keeps its length and faces_start
	// holds for all of them.
	const auto file = [&](const std::vector<std::vector<double>>& corners) {
		PlyElement faces{ "face", { { "int", "vertex_indices", "uchar" } }, {} };
		for(const auto& c : corners)
			faces.records.push_back({ c });
		return writePLY("binary_little_endian", { verts, faces });
	};
	const std::vector<double> tri = { 0, 1, 2 };
	std::string bin = file({ tri, tri, tri, { 1, 3 }, tri });
	const size_t faces_start = bin.find("end_header\n") + 11 + 4 * 12;
	// A triangle record is a count byte and three four-byte indices, 13 bytes. Offsets for bad
	// values point just past the value: 1 after a bad count, 13 after a bad third index. A
	// truncation points at the start of the value that is cut, here 9.
	EXPECT_EQ(errorFor(bin), "Invalid PLY data in element 'face' (record 3): a face needs at least 3 vertices, found 2." +
		atOffset(faces_start + 3 * 13 + 1));
	bin = file({ tri, tri, { 1, 3, -2 }, tri });
	EXPECT_EQ(errorFor(bin), "Invalid PLY data in element 'face' (record 2): invalid vertex index -2." + atOffset(faces_start + 2 * 13 + 13));
	bin = file({ tri, tri, tri, tri });
	bin.resize(bin.size() - 2);
	EXPECT_EQ(errorFor(bin), "PLY file truncated in element 'face' (record 3)." + atOffset(faces_start + 3 * 13 + 9));
	bin = file({ tri, { 0, 1, 7 } });
	EXPECT_EQ(errorFor(bin), "Vertex index 7 of face 1 is out of bounds (4 vertices)." + inFile());
}


namespace
{

// The vertices of a grid of n x n cells (with UVs: a double u and a float v), and its cells as
// faces: the cells before first_quad as two triangle records each (the first of every 97th cell
// without area), the rest as quads.
std::vector<PlyElement> gridElements(int n, int first_quad, const std::string& count_type, const std::string& index_type, bool uvs = false)
{
	PlyElement verts{ "vertex", { { "float", "x", "" }, { "float", "y", "" }, { "float", "z", "" } }, {} };
	if(uvs)
		verts.props.insert(verts.props.end(), { { "double", "u", "" }, { "float", "v", "" } });
	for(int j = 0; j <= n; ++j)
		for(int i = 0; i <= n; ++i)
		{
			verts.records.push_back({ { (double)i }, { (double)j }, { 0.125 * ((i * 7 + j * 3) % 5) } });
			if(uvs)
				verts.records.back().insert(verts.records.back().end(), { { i / (double)n }, { 1 - j / (double)n } });
		}
	PlyElement faces{ "face", { { index_type, "vertex_indices", count_type } }, {} };
	for(int c = 0; c < n * n; ++c)
	{
		// A row has n + 1 vertices, so d lies one row beyond a. With n = 160, cell 161 is the
		// second cell of the second row, and a, b, d, e are 162, 163, 323, 324.
		const double a = (c / n) * (n + 1) + c % n, b = a + 1, d = a + n + 1, e = d + 1;
		if(c < first_quad)
		{
			// Repeating a leaves the triangle without area. This hits cells 5, 102, 199 and so on,
			// and the loader is expected to drop these records.
			faces.records.push_back({ c % 97 == 5 ? std::vector<double>{ a, b, a } : std::vector<double>{ a, b, e } });
			faces.records.push_back({ { a, e, d } });
		}
		else
			faces.records.push_back({ { a, b, e, d } });
	}
	return { verts, faces };
}

// The sizes are asserted before memcmp so that it cannot read past the shorter array. A failed
// assertion leaves only this helper, and the calling test goes on.
void expectSameMesh(const Mesh& a, const Mesh& b)
{
	EXPECT_EQ(a.vert_positions.stdVector(), b.vert_positions.stdVector());
	EXPECT_EQ(a.num_uv_mappings, b.num_uv_mappings);
	EXPECT_EQ(a.uv_pairs.stdVector(), b.uv_pairs.stdVector());
	ASSERT_EQ(a.triangles.size(), b.triangles.size());
	EXPECT_EQ(std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof(Veltra::Triangle)), 0);
	ASSERT_EQ(a.quads.size(), b.quads.size());
	EXPECT_EQ(std::memcmp(a.quads.data(), b.quads.data(), a.quads.size() * sizeof(Veltra::Quad)), 0);
	for(int i = 0; i < 6; ++i)
		EXPECT_EQ(a.aabb[i], b.aabb[i]);
}

} // namespace


// Binary triangle lists are converted in chunks of records, on a task manager's threads when
// one is given, up to the first face that is no triangle: files whose faces turn from triangles
// to quads at a chunk's start, inside a chunk or never give the ASCII file's mesh.
TEST_F(PLYLoaderTest, BinaryTrianglesTurningToQuadsReadAsTheASCIIFile)
{
	const int n = 160; // 25600 cells: up to 51200 triangle records, more than one chunk
	Veltra::TaskManager threads(3);
	const std::pair<const char*, const char*> types[] = { { "uchar", "int" }, { "uint", "uint" }, { "int", "int" } };
	// The runs of triangle records before the first quad are 6, 32768 and 40002 long, and in the
	// last case all 51200 records are triangles.
	for(const int first_quad : { 3, 16384, 20001, n * n })
	{
		const Mesh ascii = load(writePLY("ascii", gridElements(n, first_quad, "uchar", "int")), 2.f);
		EXPECT_EQ(ascii.quads.size(), (size_t)(n * n - first_quad));
		// The subtracted term counts the cells 5, 102, 199 and so on below first_quad, whose first
		// triangle is dropped. For 3 it is 94 / 97 = 0, for 20001 it is 207.
		EXPECT_EQ(ascii.triangles.size(), (size_t)(2 * first_quad - (first_quad + 91) / 97));
		for(const auto& t : types)
			for(const char* format : { "binary_little_endian", "binary_big_endian" })
				for(Veltra::TaskManager* task_manager : { (Veltra::TaskManager*)nullptr, &threads })
				{
					SCOPED_TRACE(testing::Message() << first_quad << " " << t.first << " " << t.second << " " << format << (task_manager ? " threads" : ""));
					Mesh bin;
					loadPLYFile(write("m.ply", writePLY(format, gridElements(n, first_quad, t.first, t.second))), bin, 2.f, task_manager);
					expectSameMesh(bin, ascii);
				}
	}

	// UVs (one pair per vertex, the triangles' UV indices their vertex indices) come the same way.
	const Mesh ascii = load(writePLY("ascii", gridElements(n, 20001, "uchar", "int", true)), 2.f);
	ASSERT_EQ(ascii.uv_pairs.size(), (size_t)(n + 1) * (n + 1));
	for(const char* format : { "binary_little_endian", "binary_big_endian" })
	{
		SCOPED_TRACE(format);
		Mesh bin;
		loadPLYFile(write("m.ply", writePLY(format, gridElements(n, 20001, "uchar", "int", true))), bin, 2.f, &threads);
		expectSameMesh(bin, ascii);
		// The first dropped triangle belongs to cell 5, so triangle 7 is still record 7, the
		// second of cell 3, and its last index is 164.
		EXPECT_EQ(bin.triangles[7].uv_indices[2], bin.triangles[7].vertex_indices[2]);
	}
}


// A bad face record after many good triangles is reported as the record-by-record reader
// reports it, however the triangles before it were read: the first bad record, its byte offset.
TEST_F(PLYLoaderTest, BinaryTriangleErrorsAfterManyGoodOnes)
{
	const int n = 150; // 22801 vertices, 45000 triangle records
	const std::vector<PlyElement> grid = gridElements(n, n * n, "uchar", "int");
	const size_t faces_start = writePLY("binary_little_endian", grid).find("end_header\n") + 11 + 12 * grid[0].records.size();
	// Returns the grid's file with the given face records replaced, each change being a record
	// number and its new corners. The record count stays the same, so faces_start remains valid,
	// and records before the first change keep their offsets.
	const auto withFaces = [&](const std::vector<std::pair<size_t, std::vector<double>>>& changes) {
		std::vector<PlyElement> e = grid;
		for(const auto& c : changes)
			e[1].records[c.first] = { c.second };
		return writePLY("binary_little_endian", e);
	};
	const std::string verts = std::to_string(grid[0].records.size());
	struct Case { std::string bytes; std::string error; };
	std::string cut = withFaces({});
	// Six bytes of record 40000 remain: the count, the first index and one byte of the second. The
	// expected offset is 5, where the second index starts.
	cut.resize(faces_start + 40000 * 13 + 6);
	// The third case holds two bad records, and the earlier one must be reported even if a thread
	// meets the later one first. In the fourth, 22801 is the smallest index out of range and a
	// quad follows directly. Its face number counts records, so triangles dropped earlier do not
	// shift it.
	const Case cases[] = {
		{ withFaces({ { 40000, { 1, 2, -2 } } }), "Invalid PLY data in element 'face' (record 40000): invalid vertex index -2." +
			atOffset(faces_start + 40000 * 13 + 13) },
		{ withFaces({ { 40000, { 1, 2 } } }), "Invalid PLY data in element 'face' (record 40000): a face needs at least 3 vertices, found 2." +
			atOffset(faces_start + 40000 * 13 + 1) },
		{ withFaces({ { 100, { 1, -2, 3 } }, { 40000, { 1, 2 } } }), "Invalid PLY data in element 'face' (record 100): invalid vertex index -2." +
			atOffset(faces_start + 100 * 13 + 9) },
		{ withFaces({ { 40000, { 1, 2, 22801 } }, { 40001, { 1, 2, 3, 4 } } }), "Vertex index 22801 of face 40000 is out of bounds (" + verts +
			" vertices)." + inFile() },
		{ cut, "PLY file truncated in element 'face' (record 40000)." + atOffset(faces_start + 40000 * 13 + 5) },
	};
	Veltra::TaskManager threads(3);
	for(const Case& c : cases)
		for(Veltra::TaskManager* task_manager : { (Veltra::TaskManager*)nullptr, &threads })
		{
			SCOPED_TRACE(c.error);
			const std::string path = write("m.ply", c.bytes);
			EXPECT_EQ(TestUtils::messageOf<Veltra::Exception>([&] { Mesh mesh; loadPLYFile(path, mesh, 1.f, task_manager); }), c.error);
		}
}
