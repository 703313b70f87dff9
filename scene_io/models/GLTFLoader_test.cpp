#include "scene_io/models/GLTFLoader.h"

#include "scene_io/models/ModelTestUtils.h"
#include "sdk/Mesh.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using Veltra::Mesh;

namespace
{

std::string base64(const std::string& bytes)
{
	std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
	const int n = EVP_EncodeBlock((unsigned char*)out.data(), (const unsigned char*)bytes.data(), (int)bytes.size());
	out.resize((size_t)n);
	return out;
}

// Builds the binary buffer, buffer views and accessors of a test model.
struct GLTFBuilder
{
	std::string bin;
	std::vector<std::string> views;
	std::vector<std::string> accessors;

	int add(const std::string& bytes, int component_type, size_t count, const char* type, const std::string& extra = "")
	{
		while(bin.size() % 4)
			bin += '\0';
		views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) + ",\"byteLength\":" + std::to_string(bytes.size()) + "}");
		bin += bytes;
		accessors.push_back("{\"bufferView\":" + std::to_string(views.size() - 1) + ",\"componentType\":" + std::to_string(component_type) +
			",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}");
		return (int)accessors.size() - 1;
	}

	static std::string join(const std::vector<std::string>& v)
	{
		std::string s;
		for(size_t i = 0; i < v.size(); ++i)
			s += (i ? "," : "") + v[i];
		return s;
	}

	std::string json(const std::string& buffer_json, const std::string& rest) const
	{
		return "{\"asset\":{\"version\":\"2.0\"},\n\"buffers\":[" + buffer_json + "],\n\"bufferViews\":[" + join(views) +
			"],\n\"accessors\":[" + join(accessors) + "],\n" + rest + "}";
	}
};

template <class T>
std::string bytesOf(const std::vector<T>& v) { return std::string((const char*)v.data(), v.size() * sizeof(T)); }

const char* MATERIALS = "\"materials\":[{\"name\":\"Red\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,0.5],"
	"\"baseColorTexture\":{\"index\":0}}},{}],\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"tex%20a.png\"}]";

// The cube with a vertex per face corner: positions, normals, UVs, normalised byte colours and
// unsigned short indices (accessors 0 to 4).
GLTFBuilder cubeBuilder()
{
	std::vector<float> pos, nor, uv;
	std::vector<uint8_t> col;
	std::vector<uint16_t> idx;
	const float corner_uv[4][2] = { { 0.25f, 0.1f }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	for(const auto& q : CUBE_QUADS)
	{
		const float* a = CUBE_CORNERS[q[0] - 1];
		const float* b = CUBE_CORNERS[q[1] - 1];
		const float* c = CUBE_CORNERS[q[2] - 1];
		float n[3] = { 0, 0, 0 };
		for(int k = 0; k < 3; ++k)
			if(a[k] == b[k] && b[k] == c[k])
				n[k] = a[k];
		const uint16_t base = (uint16_t)(pos.size() / 3);
		for(int i = 0; i < 4; ++i)
		{
			for(int k = 0; k < 3; ++k)
			{
				pos.push_back(CUBE_CORNERS[q[i] - 1][k]);
				nor.push_back(n[k]);
			}
			uv.push_back(corner_uv[i][0]);
			uv.push_back(corner_uv[i][1]);
			for(uint8_t x : { 255, 51, 0, 255 })
				col.push_back(x);
		}
		for(int i : { 0, 1, 2, 0, 2, 3 })
			idx.push_back((uint16_t)(base + i));
	}
	GLTFBuilder b;
	b.add(bytesOf(pos), 5126, 24, "VEC3", ",\"min\":[-1,-1,-1],\"max\":[1,1,1]");
	b.add(bytesOf(nor), 5126, 24, "VEC3");
	b.add(bytesOf(uv), 5126, 24, "VEC2");
	b.add(bytesOf(col), 5121, 24, "VEC4", ",\"normalized\":true");
	b.add(bytesOf(idx), 5123, 36, "SCALAR");
	return b;
}

const char* CUBE_MESH = "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2,\"COLOR_0\":3},"
	"\"indices\":4,\"material\":0}]}]";

std::string cubeRest(const std::string& nodes = "[{\"mesh\":0}]")
{
	return std::string(CUBE_MESH) + ",\n" + MATERIALS + ",\n\"nodes\":" + nodes + ",\n\"scenes\":[{\"nodes\":[0]}],\"scene\":0";
}

std::string embeddedGLTF(const GLTFBuilder& b, const std::string& rest)
{
	return b.json("{\"byteLength\":" + std::to_string(b.bin.size()) + ",\"uri\":\"data:application/octet-stream;base64," + base64(b.bin) + "\"}", rest);
}

std::string glb(const std::string& json, const std::string& bin, bool with_bin_chunk = true)
{
	std::string j = json, b = bin;
	while(j.size() % 4) j += ' ';
	while(b.size() % 4) b += '\0';
	std::string s;
	appendU32(s, 0x46546C67);
	appendU32(s, 2);
	appendU32(s, (uint32_t)(12 + 8 + j.size() + (with_bin_chunk ? 8 + b.size() : 0)));
	appendU32(s, (uint32_t)j.size());
	appendU32(s, 0x4E4F534A);
	s += j;
	if(!with_bin_chunk)
		return s;
	appendU32(s, (uint32_t)b.size());
	appendU32(s, 0x004E4942);
	return s + b;
}

std::string glbOf(const GLTFBuilder& b, const std::string& rest)
{
	return glb(b.json("{\"byteLength\":" + std::to_string(b.bin.size()) + "}", rest), b.bin);
}

class GLTFLoaderTest : public ModelTempDir
{
protected:
	Mesh loadText(const std::string& json, float scale = 1.f)
	{
		materials.clear();
		Mesh mesh;
		loadGLTFFile(write("m.gltf", json), mesh, scale, materials);
		return mesh;
	}

	Mesh loadBinary(const std::string& bytes, float scale = 1.f)
	{
		materials.clear();
		Mesh mesh;
		loadGLBFile(write("m.glb", bytes), mesh, scale, materials);
		return mesh;
	}

	std::string errorFor(const std::function<void()>& f)
	{
		return TestUtils::messageOf<Veltra::Exception>([&] { f(); });
	}

	std::string textError(const std::string& json) { return errorFor([&] { loadText(json); }); }
	std::string binaryError(const std::string& bytes) { return errorFor([&] { loadBinary(bytes); }); }

	std::vector<ImportedModelMaterial> materials;
};

// Every triangle faces the way its vertex normals point.
void expectOutwardWinding(const Mesh& mesh)
{
	for(const Veltra::Triangle& t : mesh.triangles)
	{
		const Mesh::Vec3f& p0 = mesh.vert_positions[t.vertex_indices[0]];
		const Mesh::Vec3f& p1 = mesh.vert_positions[t.vertex_indices[1]];
		const Mesh::Vec3f& p2 = mesh.vert_positions[t.vertex_indices[2]];
		const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
		const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
		const Mesh::Vec3f& n = mesh.vert_normals[t.vertex_indices[0]];
		const float d = (ay * bz - az * by) * n.x + (az * bx - ax * bz) * n.y + (ax * by - ay * bx) * n.z;
		EXPECT_GT(d, 0.f);
	}
}

} // namespace


TEST_F(GLTFLoaderTest, CubeInEachContainerAtScaleTwo)
{
	const GLTFBuilder b = cubeBuilder();
	write("cube data.bin", b.bin);
	const std::string external = b.json("{\"byteLength\":" + std::to_string(b.bin.size()) + ",\"uri\":\"cube%20data.bin\"}", cubeRest());

	const struct { const char* name; std::function<Mesh()> load; } cases[] = {
		{ "embedded base64", [&] { return loadText(embeddedGLTF(b, cubeRest()), 2.f); } },
		{ "external .bin", [&] { return loadText(external, 2.f); } },
		{ "GLB", [&] { return loadBinary(glbOf(b, cubeRest()), 2.f); } },
		{ "GLB, byte-order mark and CRLF in the JSON", [&] { return loadBinary(glb("\xEF\xBB\xBF\r\n" + b.json("{\"byteLength\":" +
			std::to_string(b.bin.size()) + "}", cubeRest()), b.bin), 2.f); } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Mesh mesh = c.load();
		EXPECT_TRUE(mesh.done);
		EXPECT_EQ(mesh.triangles.size(), 12u);
		EXPECT_EQ(mesh.quads.size(), 0u);
		EXPECT_EQ(mesh.vert_positions.size(), 24u);
		EXPECT_EQ(mesh.vert_normals.size(), 24u);
		expectBounds(mesh, -2.f, 2.f);
		expectOutwardWinding(mesh);

		// V is flipped; colours come from normalised bytes.
		EXPECT_EQ(mesh.num_uv_mappings, 1u);
		ASSERT_EQ(mesh.uv_pairs.size(), 24u);
		EXPECT_FLOAT_EQ(mesh.uv_pairs[0].x, 0.25f);
		EXPECT_FLOAT_EQ(mesh.uv_pairs[0].y, 0.9f);
		ASSERT_EQ(mesh.vert_colours.size(), 24u);
		EXPECT_FLOAT_EQ(mesh.vert_colours[5].x, 1.f);
		EXPECT_FLOAT_EQ(mesh.vert_colours[5].y, 0.2f);
		EXPECT_FLOAT_EQ(mesh.vert_colours[5].z, 0.f);

		ASSERT_EQ(mesh.used_materials.size(), 1u);
		EXPECT_EQ(mesh.used_materials[0], "Red");
		ASSERT_EQ(materials.size(), 1u);
		EXPECT_TRUE(materials[0].has_base_colour);
		EXPECT_EQ(materials[0].base_colour[0], 1.f);
		EXPECT_EQ(materials[0].base_colour[3], 0.5f);
		EXPECT_EQ(materials[0].base_colour_texture_path, dir + "/tex a.png");
	}
}


TEST_F(GLTFLoaderTest, NodeTransformsAreBaked)
{
	const GLTFBuilder b = cubeBuilder();
	const struct { const char* name; std::string nodes; float lo[3]; float hi[3]; } cases[] = {
		{ "translation", "[{\"mesh\":0,\"translation\":[1,0,0]}]", { 0, -2, -2 }, { 4, 2, 2 } },
		{ "matrix", "[{\"mesh\":0,\"matrix\":[1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1]}]", { 0, -2, -2 }, { 4, 2, 2 } },
		{ "scale", "[{\"mesh\":0,\"scale\":[2,1,1]}]", { -4, -2, -2 }, { 4, 2, 2 } },
		// glTF's y is the renderer's z and glTF's z its -y.
		{ "parent and child", "[{\"children\":[1],\"translation\":[0,0,1]},{\"mesh\":0,\"translation\":[0,1,0]}]", { -2, -4, 0 }, { 2, 0, 4 } },
		{ "mirror", "[{\"mesh\":0,\"scale\":[-1,1,1],\"translation\":[0,0,-3]}]", { -2, 4, -2 }, { 2, 8, 2 } },
		{ "rotation about z", "[{\"mesh\":0,\"rotation\":[0,0,0.7071067811865476,0.7071067811865476],\"scale\":[2,1,1]}]", { -2, -2, -4 }, { 2, 2, 4 } },
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const Mesh mesh = loadText(embeddedGLTF(b, cubeRest(c.nodes)), 2.f);
		for(int i = 0; i < 3; ++i)
		{
			EXPECT_NEAR(mesh.aabb[i], c.lo[i], 1e-5);
			EXPECT_NEAR(mesh.aabb[3 + i], c.hi[i], 1e-5);
		}
		expectOutwardWinding(mesh); // normals follow the transform, mirrored faces are turned back
	}

	// The rotation turns the +x face's normal to glTF's +y, the renderer's +z.
	const Mesh rotated = loadText(embeddedGLTF(b, cubeRest("[{\"mesh\":0,\"rotation\":[0,0,0.7071067811865476,0.7071067811865476]}]")));
	const Mesh::Vec3f& n = rotated.vert_normals[12]; // first vertex of the +x face
	EXPECT_NEAR(n.x, 0, 1e-6);
	EXPECT_NEAR(n.y, 0, 1e-6);
	EXPECT_NEAR(n.z, 1, 1e-6);
}


// glTF is +Y up with the model's front towards +Z; the renderer is +Z up and its cameras look
// along +Y. A tall box standing on glTF's ground comes in standing on the renderer's.
TEST_F(GLTFLoaderTest, YUpModelsComeInZUp)
{
	const GLTFBuilder b = cubeBuilder();
	const std::string standing = "[{\"mesh\":0,\"scale\":[1,2,1],\"translation\":[0,2,0]}]"; // y in [0, 4]
	const Mesh mesh = loadText(embeddedGLTF(b, cubeRest(standing)));
	const float lo[3] = { -1, -1, 0 }, hi[3] = { 1, 1, 4 };
	for(int i = 0; i < 3; ++i)
	{
		EXPECT_NEAR(mesh.aabb[i], lo[i], 1e-6);
		EXPECT_NEAR(mesh.aabb[3 + i], hi[i], 1e-6);
	}
	expectOutwardWinding(mesh); // a rotation, not a mirror: the faces still face out

	// The top face (+y in the file) is at z = 4 facing +z; the front (+z in the file) faces -y.
	int top = 0, front = 0;
	for(size_t i = 0; i < mesh.vert_positions.size(); ++i)
	{
		const Mesh::Vec3f& n = mesh.vert_normals[i];
		if(n.z > 0.999f)
		{
			EXPECT_NEAR(mesh.vert_positions[i].z, 4.f, 1e-6);
			top++;
		}
		if(n.y < -0.999f)
		{
			EXPECT_NEAR(mesh.vert_positions[i].y, -1.f, 1e-6);
			front++;
		}
	}
	EXPECT_EQ(top, 4);
	EXPECT_EQ(front, 4);
}


TEST_F(GLTFLoaderTest, ScenesPrimitivesAndMaterials)
{
	GLTFBuilder b = cubeBuilder();
	const std::vector<uint8_t> idx8 = { 0, 1, 2 };
	b.add(bytesOf(idx8), 5121, 3, "SCALAR"); // accessor 5
	// Mesh 1: a triangle by unsigned byte indices with the unnamed material, a line primitive (skipped),
	// and a triangle without indices and without normals or material.
	const std::string cube_mesh = std::string(CUBE_MESH + 10, std::strlen(CUBE_MESH) - 11); // without "meshes":[ and ]
	const std::string meshes = "\"meshes\":[" + cube_mesh + ",{\"primitives\":["
		"{\"attributes\":{\"POSITION\":0,\"NORMAL\":1},\"indices\":5,\"material\":1},"
		"{\"attributes\":{\"POSITION\":0},\"indices\":4,\"mode\":1}]},"
		"{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":5}]}]";
	const std::string no_scenes = meshes.substr(0, meshes.size() - 1) + "]," + MATERIALS;

	// Without scenes every mesh is taken once, untransformed; mixed normals are dropped.
	Mesh mesh = loadText(embeddedGLTF(b, no_scenes));
	EXPECT_EQ(mesh.triangles.size(), 14u);
	EXPECT_TRUE(mesh.vert_normals.empty());
	EXPECT_EQ(mesh.vert_colours.size(), mesh.vert_positions.size()); // white where a primitive has none
	EXPECT_EQ(mesh.vert_colours.back(), (Mesh::Vec3f{ 1, 1, 1 }));
	ASSERT_EQ(mesh.used_materials.size(), 3u);
	EXPECT_EQ(mesh.used_materials[1], "material_1");
	EXPECT_EQ(mesh.used_materials[2], "default");
	ASSERT_EQ(materials.size(), 3u);
	EXPECT_FALSE(materials[1].has_base_colour);
	EXPECT_EQ(mesh.triangles[12].material_index, 1u);
	EXPECT_EQ(mesh.triangles[13].material_index, 2u);

	// The default scene picks which nodes are read.
	mesh = loadText(embeddedGLTF(b, meshes + ",\n" + MATERIALS + ",\"nodes\":[{\"mesh\":0},{\"mesh\":1}],\"scenes\":[{\"nodes\":[0]},{\"nodes\":[1]}],\"scene\":1"));
	EXPECT_EQ(mesh.triangles.size(), 1u);
	EXPECT_EQ(mesh.vert_normals.size(), mesh.vert_positions.size());
}


TEST_F(GLTFLoaderTest, BadInputMessages)
{
	const GLTFBuilder b = cubeBuilder();
	const std::string text_file = "\n  in file '" + dir + "/m.gltf'";
	const std::string glb_file = dir + "/m.glb'";
	const std::string good = embeddedGLTF(b, cubeRest());
	auto replaced = [&](std::string s, const std::string& from, const std::string& to)
	{
		const size_t at = s.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		return at == std::string::npos ? s : s.replace(at, from.size(), to);
	};

	const struct { const char* name; std::string json; std::string message; } text_cases[] = {
		{ "network URI", b.json("{\"byteLength\":" + std::to_string(b.bin.size()) + ",\"uri\":\"http://x/y.bin\"}", cubeRest()),
			"Unsupported buffer URI scheme in '" + dir + "/m.gltf'." },
		{ "file URI", replaced(good, "data:application/octet-stream;base64,", "file:///etc/"),
			"Unsupported buffer URI scheme in '" + dir + "/m.gltf'." },
		{ "absolute path", replaced(good, "data:application/octet-stream;base64,", "/etc/"),
			"Invalid glTF: buffers[0].uri must be relative to the model file." + text_file },
		{ "data URI without base64", replaced(good, ";base64,", ","),
			"Invalid glTF: buffers[0].uri is a data URI without base64 data; only base64 data URIs are supported." + text_file },
		{ "bad base64", replaced(good, ";base64,", ";base64,*#!?"),
			"Invalid glTF: buffers[0].uri holds invalid base64 data." + text_file },
		{ "byteLength beyond the data", replaced(good, "{\"byteLength\":" + std::to_string(b.bin.size()), "{\"byteLength\":99999"),
			"Invalid glTF: buffers[0].byteLength is 99999 but only " + std::to_string(b.bin.size()) + " bytes are present." + text_file },
		{ "accessor past its bufferView", replaced(good, "\"count\":24,\"type\":\"VEC2\"", "\"count\":25,\"type\":\"VEC2\""),
			"Invalid glTF: accessors[2] (25 elements from offset 0) extends past the end of bufferViews[2] (192 bytes)." + text_file },
		{ "huge accessor count", replaced(good, "\"count\":24,\"type\":\"VEC2\"", "\"count\":1000000000,\"type\":\"VEC2\""),
			"Invalid glTF: accessors[2] (1000000000 elements from offset 0) extends past the end of bufferViews[2] (192 bytes)." + text_file },
		{ "sparse accessor", replaced(good, "\"normalized\":true", "\"normalized\":true,\"sparse\":{}"),
			"Sparse accessors are not supported." + text_file },
		{ "unknown component type", replaced(good, "\"componentType\":5121", "\"componentType\":5130"),
			"Invalid glTF: accessors[3].componentType 5130 is not a known component type." + text_file },
		{ "indices of the wrong type", replaced(good, "\"indices\":4", "\"indices\":0"),
			"Invalid glTF: meshes[0].primitives[0].indices must be a SCALAR accessor of unsigned bytes, shorts or ints." + text_file },
		{ "node cycle", replaced(good, "\"nodes\":[{\"mesh\":0}]", "\"nodes\":[{\"mesh\":0,\"children\":[1]},{\"children\":[0]}]"),
			"Invalid glTF: nodes[0] is reached more than once from the scene; the node hierarchy must be a tree." + text_file },
		{ "missing node", replaced(good, "\"scenes\":[{\"nodes\":[0]}]", "\"scenes\":[{\"nodes\":[3]}]"),
			"Invalid glTF: nodes[3] does not exist (1 defined)." + text_file },
		{ "negative index", replaced(good, "\"material\":0", "\"material\":-1"),
			"Invalid glTF: meshes[0].primitives[0].material must be a non-negative integer." + text_file },
		{ "too deep", std::string(100000, '['), "Invalid glTF JSON: nested more than 256 levels deep." + text_file },
		{ "trailing text", good + " x", "Invalid glTF JSON: unexpected text after the end of the document" },
		{ "bad JSON", replaced(good, "\"asset\":", "\"asset\""), "Invalid glTF JSON: Expected :" },
		{ "missing .bin", replaced(good, "data:application/octet-stream;base64,", "absent.bin#"),
			"Could not read buffers[0]: Failed to open file '" + dir + "/absent.bin#" },
	};
	for(const auto& c : text_cases)
	{
		SCOPED_TRACE(c.name);
		AllocTracking::Scope tracking;
		const std::string message = textError(c.json);
		EXPECT_EQ(message.substr(0, c.message.size()), c.message);
		EXPECT_NE(message.find(dir + "/m.gltf"), std::string::npos) << message;
		EXPECT_LT(AllocTracking::largest.load(), std::max<size_t>(c.json.size() * 4, 1 << 16));
	}

	// An index past the primitive's vertices.
	GLTFBuilder with_bad_index = cubeBuilder();
	with_bad_index.add(bytesOf(std::vector<uint8_t>{ 0, 1, 24 }), 5121, 3, "SCALAR");
	EXPECT_EQ(textError(embeddedGLTF(with_bad_index, replaced(cubeRest(), "\"indices\":4", "\"indices\":5"))),
		"Invalid glTF: meshes[0].primitives[0] has the vertex index 24 but only 24 vertices." + text_file);

	std::string long_json_chunk = glbOf(b, cubeRest());
	appendU32(long_json_chunk, 0); // keep the file longer than its header claims: still fine
	long_json_chunk.replace(12, 4, std::string("\xFF\xFF\x00\x00", 4));
	std::string long_bin_chunk = glbOf(b, cubeRest());
	const size_t bin_header = long_bin_chunk.size() - ((b.bin.size() + 3) / 4 * 4) - 8;
	long_bin_chunk.replace(bin_header, 4, std::string("\x00\x00\x01\x00", 4));
	std::string bad_magic = glbOf(b, cubeRest());
	bad_magic[0] = 'x';
	std::string old_version = glbOf(b, cubeRest());
	old_version[4] = 1;
	std::string long_header = glbOf(b, cubeRest());
	long_header.replace(8, 4, std::string("\x00\x00\x00\x01", 4));

	const struct { const char* name; std::string bytes; std::string message; } glb_cases[] = {
		{ "JSON chunk past the end", long_json_chunk, "Invalid GLB file: a chunk of 65535 bytes extends past the end of the file.\n  at byte offset 12 of '" + glb_file },
		{ "BIN chunk past the end", long_bin_chunk, "Invalid GLB file: a chunk of 65536 bytes extends past the end of the file.\n  at byte offset " +
			std::to_string(bin_header) + " of '" + glb_file },
		{ "bad magic", bad_magic, "Invalid GLB file: wrong magic number.\n  at byte offset 0 of '" + glb_file },
		{ "version 1", old_version, "Invalid GLB file: unsupported version 1.\n  at byte offset 4 of '" + glb_file },
		{ "length past the file", long_header, "Invalid GLB file: the header gives a length of 16777216 bytes but the file has " +
			std::to_string(long_header.size()) + ".\n  at byte offset 8 of '" + glb_file },
		{ "short", "glTF", "Invalid GLB file: shorter than the 12-byte header.\n  in file '" + glb_file },
		{ "no BIN chunk", glb(b.json("{\"byteLength\":8}", cubeRest()), "", false),
			"Invalid glTF: buffers[0] has no 'uri' and the file has no binary chunk for it.\n  in file '" + glb_file },
	};
	for(const auto& c : glb_cases)
	{
		SCOPED_TRACE(c.name);
		AllocTracking::Scope tracking;
		EXPECT_EQ(binaryError(c.bytes), c.message);
		EXPECT_LT(AllocTracking::largest.load(), (size_t)1 << 20);
	}
}


TEST_F(GLTFLoaderTest, FuzzNeverCrashes)
{
	const GLTFBuilder b = cubeBuilder();
	fuzzLoader(embeddedGLTF(b, cubeRest("[{\"mesh\":0,\"children\":[1],\"rotation\":[0,0,1,0]},{\"mesh\":0,\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}]")),
		dir + "/fuzz.gltf", [](const std::string& path)
		{
			Mesh mesh;
			std::vector<ImportedModelMaterial> mats;
			loadGLTFFile(path, mesh, 1.f, mats);
		}, 2000, 3);
	fuzzLoader(glbOf(b, cubeRest()), dir + "/fuzz.glb", [](const std::string& path)
		{
			Mesh mesh;
			std::vector<ImportedModelMaterial> mats;
			loadGLBFile(path, mesh, 1.f, mats);
		}, 2000, 4);
}
