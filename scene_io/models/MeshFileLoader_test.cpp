/*
 * Checks mesh loading by extension, its error messages, and the two ready-made scenes built around
 * a mesh. The helpers build one right triangle in several formats as in-memory bytes, and the
 * fixture writes those bytes to a temporary directory so the loader reads real files. The loading
 * tests look at triangle counts, bounds and exact message text. The scene tests walk the finished
 * graph, and one also writes it to XML and reads it back, which needs the mesh loader installed
 * beforehand. Nothing is shared between tests except these constants and helpers.
 */
#include "scene_io/models/MeshFileLoader.h"

#include "scene_io/models/OBJLoader.h"
#include "scene_io/models/ModelTestUtils.h"
#include "scene_io/SceneParser.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/Mesh.h"
#include "sdk/Rotation.h"
#include "sdk/SDKTestUtils.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeModel.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Spectrum.h"
#include "core/FileUtils.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

using Veltra::Mesh;

namespace
{

// The largest x is 1, so after loading the bounds show the scale directly: scale 3 gives a maximum
// x of 3. OBJ numbers vertices from 1, hence the face 1 2 3.
const char* TRIANGLE_OBJ = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Binary STL with one facet: 80 header bytes, a 4-byte count, 12 floats and a 2-byte attribute
// field, 134 bytes in all. The append helpers copy the host's byte order, so the result is valid
// STL on a little-endian machine.
std::string triangleSTL()
{
	std::string s(80, '\0');
	appendU32(s, 1);
	// The first three floats are the facet normal (0, 0, 1); the three corners follow.
	for(float x : { 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f })
		appendF32(s, x);
	return s + std::string(2, '\0');
}

// The same triangle in ASCII PLY. The face line starts with its corner count and numbers vertices
// from 0, so "3 0 1 2" is the counterpart of the OBJ face 1 2 3.
const char* TRIANGLE_PLY = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
	"element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";

// The argument is the whole JSON object of the buffer, so one document serves a data URI, an
// external file and a GLB's binary chunk. The buffer must hold 36 bytes: 3 vertices of 3 floats of
// 4 bytes.
std::string triangleGLTFJSON(const std::string& buffer)
{
	return "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[" + buffer + "],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
		"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}],"
		"\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}]}";
}

// "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA" is (0,0,0), (1,0,0), (0,1,0) as floats.
const char* TRIANGLE_B64 = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// Pass nine floats, three per vertex; any other number disagrees with the byteLength of 36 written
// in the JSON.
std::string triangleBuffer(const std::vector<float>& corners = { 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f })
{
	std::string bin;
	for(float x : corners)
		appendF32(bin, x);
	return bin;
}

std::string triangleGLB(const std::string& bin = triangleBuffer())
{
	// GLB chunks must be a multiple of 4 bytes long, so the JSON is padded with spaces: a
	// remainder of 1 adds 3. A remainder of 0 adds 4, which keeps the alignment. The 36-byte
	// binary chunk needs no padding.
	const std::string json = triangleGLTFJSON("{\"byteLength\":36}") + std::string(4 - triangleGLTFJSON("{\"byteLength\":36}").size() % 4, ' ');
	std::string s;
	appendU32(s, 0x46546C67);
	appendU32(s, 2);
	// The total counts the 12-byte file header and an 8-byte header before each of the two chunks,
	// and must use the padded JSON size.
	appendU32(s, (uint32_t)(12 + 8 + json.size() + 8 + bin.size()));
	appendU32(s, (uint32_t)json.size());
	appendU32(s, 0x4E4F534A);
	s += json;
	appendU32(s, (uint32_t)bin.size());
	appendU32(s, 0x004E4942);
	return s + bin;
}

class MeshFileLoaderTest : public ModelTempDir {};

} // namespace


// Each reader is picked by the extension, in any letter case, and gets the scale.
TEST_F(MeshFileLoaderTest, DispatchesOnTheLowerCasedExtension)
{
	// This triangle reaches x = 5 rather than 1, so an unscaled result (5) cannot be confused with
	// a scaled one (15) or with the other files' 3.
	Mesh source;
	source.vert_positions.push_back(Mesh::Vec3f{ 0, 0, 0 });
	source.vert_positions.push_back(Mesh::Vec3f{ 5, 0, 0 });
	source.vert_positions.push_back(Mesh::Vec3f{ 0, 5, 0 });
	const uint32_t v[3] = { 0, 1, 2 }, uv[3] = { 0, 0, 0 };
	source.addTriangle(v, uv, 0);
	source.addMaterialUsed("m");
	Mesh::writeToFile(dir + "/t.VLMESH", source, true);

	const struct { std::string name; std::string bytes; float expected_max_x; } cases[] = {
		{ "model.OBJ", TRIANGLE_OBJ, 3 },
		{ "t.ply", TRIANGLE_PLY, 3 },
		{ "t.Stl", triangleSTL(), 3 },
		{ "t.gltf", triangleGLTFJSON(std::string("{\"byteLength\":36,\"uri\":\"data:;base64,") + TRIANGLE_B64 + "\"}"), 3 },
		{ "t.GLB", triangleGLB(), 3 },
		{ "t.VLMESH", "", 5 }, // not scaled
	};
	for(const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Empty bytes mark a file that is already on disk, here the .VLMESH written above; writing
		// it again would replace it with nothing.
		const std::string path = c.bytes.empty() ? dir + "/" + c.name : write(c.name, c.bytes);
		Mesh mesh;
		loadMeshFile(path, mesh, 3.f);
		EXPECT_EQ(mesh.triangles.size(), 1u);
		EXPECT_FLOAT_EQ(mesh.aabb[3], c.expected_max_x);
	}
}


TEST_F(MeshFileLoaderTest, Failures)
{
	// Each call loads into a new mesh, because a failed load may leave its mesh partly filled.
	auto errorFor = [](const std::string& path)
	{
		Mesh mesh;
		return TestUtils::messageOf<Veltra::Exception>([&] { loadMeshFile(path, mesh, 1.f); });
	};

	EXPECT_EQ(errorFor(write("mesh.fbx", "x")), "Unsupported mesh format 'fbx'.");
	// A name ending in a dot is treated like one without a dot: the extension is empty in both
	// cases.
	for(const std::string name : { "noextension", "dot." })
		EXPECT_EQ(errorFor(write(name, "x")), "Mesh file '" + dir + "/" + name + "' has no extension, so its format is unknown (vlmesh, obj, ply, stl, gltf or glb).");
	// A device is never read (it would be read for ever), whatever its name.
	for(const std::string device : { "/dev/zero", "/dev/null" })
		EXPECT_EQ(errorFor(device), "Mesh file '" + device + "' is not a regular file (a device, a pipe or a socket).");

	const std::string corrupt = write("bad.vlmesh", "not a mesh file");
	const std::string message = errorFor(corrupt);
	// Searching backwards from position 0 can match only at the start, so this is a "starts with"
	// test; the reader's own detail after the prefix is left open.
	EXPECT_EQ(message.rfind("Error while reading mesh '" + corrupt + ": ", 0), 0u) << message;

	// A truncated compressed mesh fails inside the decoder with the same prefix.
	Mesh source;
	for(int i = 0; i < 100; ++i)
		source.vert_positions.push_back(Mesh::Vec3f{ (float)i, (float)(i * i), 1 });
	Mesh::writeToFile(dir + "/cut.vlmesh", source, true);
	std::string bytes = FileUtils::readEntireFile(dir + "/cut.vlmesh");
	bytes.resize(bytes.size() - 10);
	write("cut.vlmesh", bytes);
	EXPECT_EQ(errorFor(dir + "/cut.vlmesh").rfind("Error while reading mesh '" + dir + "/cut.vlmesh: ", 0), 0u);

	// A PLY, STL or glTF file whose coordinates no scene holds (a damaged float) is named with the vertex.
	std::string far_stl = triangleSTL();
	const float far = 3e25f; // a flipped exponent bit of a small coordinate
	// The offset is 84 for header and count, 12 for the normal, 12 for the first corner and 4 for
	// the second corner's x, 112 in total.
	std::memcpy(&far_stl[84 + 12 + 12 + 4], &far, 4); // the second corner's y
	const std::string bad_stl = write("far.stl", far_stl);
	std::string far_ply = TRIANGLE_PLY;
	// The first match is the second vertex line, as nothing in the header contains this text.
	far_ply.replace(far_ply.find("1 0 0\n"), 6, "1e30 0 0\n");
	const std::string bad_ply = write("far.ply", far_ply);
	// The glTF case keeps its buffer in a separate file beside the model, while the GLB case
	// carries it inside. Across the four files the bad value falls on x, y and z, but it is in
	// vertex 1, counted from 0, each time.
	write("far.bin", triangleBuffer({ 0.f, 0.f, 0.f, 1e30f, 0.f, 0.f, 0.f, 1.f, 0.f }));
	const std::string bad_gltf = write("far.gltf", triangleGLTFJSON("{\"byteLength\":36,\"uri\":\"far.bin\"}"));
	const std::string bad_glb = write("far.glb", triangleGLB(triangleBuffer({ 0.f, 0.f, 0.f, 1.f, 0.f, 3e25f, 0.f, 1.f, 0.f })));
	for(const std::string& bad : { bad_stl, bad_ply, bad_gltf, bad_glb })
	{
		const std::string m = errorFor(bad);
		EXPECT_EQ(m.rfind("Mesh file '" + bad + "': vertex 1 lies at (", 0), 0u) << m;
		EXPECT_NE(m.find("), not within the supported extent (coordinates within +-1e15): the file is damaged."), std::string::npos) << m;
	}

	// The model readers' own exceptions pass through unchanged.
	Mesh mesh;
	// The face names vertices that were never defined. The expected type is the OBJ reader's own
	// class, so rethrowing it as a plain Veltra::Exception would fail here.
	EXPECT_THROW(loadMeshFile(write("bad.obj", "f 1 2 3\n"), mesh, 1.f), OBJLoaderExcep);
}


TEST_F(MeshFileLoaderTest, PreviewSceneHoldsItsNodesAndRoundTrips)
{
	// Must run before resolvePaths below, which loads the exported mesh through the installed
	// loader.
	installMeshFileLoader();
	Veltra::MeshRef mesh = new Mesh();
	loadMeshFile(write("tri.obj", TRIANGLE_OBJ), *mesh, 1.f);
	const MeshPreviewScene scene = makeMeshPreviewScene(mesh);
	Veltra::SceneNodeRoot& root = *scene.root;
	EXPECT_TRUE(root.isFinalised());
	// The seven are the mesh, render settings, tone mapping, camera, background, material and
	// model; adding a node to the preview scene changes this count.
	EXPECT_EQ(root.getUIDTable().size(), 7u);
	ASSERT_TRUE(scene.mesh_node.nonNull());
	EXPECT_EQ(scene.mesh_node->getName().str(), "mesh");
	EXPECT_EQ(scene.mesh_node->mesh.getPointer(), mesh.getPointer());

	Veltra::SceneNodeRenderSettings& settings = *root.getRenderSettingsPtr();
	// Testing is_set as well shows that the setting is explicitly off, not merely left at a
	// default.
	EXPECT_TRUE(settings.bidirectional.is_set && !settings.bidirectional.value);
	EXPECT_TRUE(settings.metropolis.is_set && !settings.metropolis.value);

	const Reference<Veltra::SceneNodeTonemapping> tm = root.getTonemapping();
	EXPECT_EQ(tm->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Reinhard);
	EXPECT_EQ(tm->pre_scale, 1.0);
	EXPECT_EQ(tm->post_scale, 1.0);
	EXPECT_EQ(tm->burn, 6.0);

	const Reference<Veltra::SceneNodeCamera> cam = root.getCamera();
	EXPECT_EQ(cam->aperture_radius, 0.0001);
	EXPECT_EQ(cam->focus_distance, 2.0);
	EXPECT_EQ(cam->exposure_duration, 1.0 / 30);
	EXPECT_FALSE(cam->autofocus);
	double pos[3], fwd[3], up[3];
	cam->getCameraVectors(pos, fwd, up);
	EXPECT_EQ(pos[0], 0.0);
	// With the camera at y = -2 looking along +y, the focus distance of 2 puts the plane of focus
	// through the origin, where the model stands.
	EXPECT_EQ(pos[1], -2.0);
	EXPECT_EQ(pos[2], 0.1);
	EXPECT_EQ(fwd[1], 1.0);
	EXPECT_EQ(up[2], 1.0);

	const Veltra::SunSkyMaterial& sky = dynamic_cast<const Veltra::SunSkyMaterial&>(*root.getBackgroundSettings()->background_material);
	// The direction is (1, -1, 1) scaled to unit length; the tolerance allows for rounding in the
	// normalisation.
	EXPECT_NEAR(sky.sundir[0], 1 / std::sqrt(3.0), 1e-15);
	EXPECT_NEAR(sky.sundir[1], -1 / std::sqrt(3.0), 1e-15);
	EXPECT_NEAR(sky.sundir[2], 1 / std::sqrt(3.0), 1e-15);
	EXPECT_EQ(sky.model.str(), "captured-simulation");

	const Veltra::SceneNodeModel* model = nullptr;
	const Veltra::SceneNodeMaterial* material = nullptr;
	// The nodes are found by type in the UID table. The scene has one model and one material, so
	// the order of iteration does not matter.
	for(auto& e : root.getUIDTable())
	{
		if(e.second->getNodeType() == Veltra::SceneNodeType_Model)
			model = static_cast<const Veltra::SceneNodeModel*>(e.second.getPointer());
		if(e.second->getNodeType() == Veltra::SceneNodeType_Material)
			material = static_cast<const Veltra::SceneNodeMaterial*>(e.second.getPointer());
	}
	ASSERT_TRUE(model && material);
	EXPECT_EQ(model->getName().str(), "Object");
	EXPECT_EQ(model->geometry.getPointer(), scene.mesh_node.getPointer());
	ASSERT_EQ(model->materials.size(), 1u);
	EXPECT_EQ(model->materials[0].getPointer(), material);
	EXPECT_TRUE(model->rotation->isIdentity());
	EXPECT_EQ(material->getName().str(), "mat");
	// The inner static casts rely on "mat" being a diffuse material with a constant albedo;
	// changing the preview's material type means changing this expression too.
	const Veltra::RGBSpectrum& albedo = dynamic_cast<const Veltra::RGBSpectrum&>(
		*static_cast<const Veltra::ConstantWavelengthDependentParam&>(*static_cast<const Veltra::DiffuseMaterial&>(*material->material).albedo).spectrum);
	EXPECT_EQ(albedo.rgb[0], 0.7);
	EXPECT_EQ(albedo.gamma, 2.2);

	// Written and read back: the same nodes under the same UIDs, each writing the same element;
	// the mesh comes back from its exported file.
	const std::string path = dir + "/preview.vls";
	root.writeToXMLFile(path, false, nullptr);
	SceneParser parser;
	Reference<Veltra::SceneNodeRoot> read = parser.parseSceneFile(path, std::vector<std::string>{ dir }, "");
	ASSERT_TRUE(read.nonNull());
	// Parsing alone is not enough: this step reads the mesh file, so it has to come before the
	// mesh is dereferenced below.
	read->resolvePaths(path);
	EXPECT_EQ(read->getUIDTable().size(), root.getUIDTable().size());
	for(auto& e : root.getUIDTable())
	{
		Veltra::SceneNode* b = read->getNodeForUID(e.first);
		ASSERT_NE(b, nullptr) << e.second->getName().str();
		ASSERT_EQ(b->getNodeType(), e.second->getNodeType());
		// The mesh node is compared by the vertex and triangle counts of its loaded geometry, the
		// other nodes by the XML they write.
		if(e.second->getNodeType() == Veltra::SceneNodeType_Mesh)
		{
			const Veltra::Mesh& m = *static_cast<Veltra::SceneNodeMesh*>(b)->mesh;
			EXPECT_EQ(m.vert_positions.size(), mesh->vert_positions.size());
			EXPECT_EQ(m.triangles.size(), mesh->triangles.size());
		}
		else
			EXPECT_EQ(SDKTestUtils::xmlOf(*b), SDKTestUtils::xmlOf(*e.second)) << e.second->getName().str();
	}
}

TEST_F(MeshFileLoaderTest, AMeshSceneFramesTheMeshUnderAUniformSky)
{
	// Two meshes far from the origin and of different sizes: every vertex is inside the view.
	const struct { double centre[3]; double half; } cases[] = { { { 5, 2, -1 }, 0.5 }, { { -300, 40, 12 }, 80 } };
	for(const auto& c : cases)
	{
		Veltra::MeshRef mesh = new Mesh();
		// The bits of i choose the cube corner: bit 0 for x, bit 1 for y, bit 2 for z. In the
		// first case i = 5 gives (5.5, 1.5, -0.5). No triangles are added, as framing needs only
		// vertices.
		for(int i = 0; i < 8; ++i)
			mesh->vert_positions.push_back({ (float)(c.centre[0] + ((i & 1) ? c.half : -c.half)), (float)(c.centre[1] + ((i & 2) ? c.half : -c.half)),
				(float)(c.centre[2] + ((i & 4) ? c.half : -c.half)) });
		const MeshPreviewScene scene = buildMeshScene(mesh);
		Veltra::SceneNodeRoot& root = *scene.root;
		EXPECT_TRUE(root.isFinalised());
		EXPECT_EQ(scene.mesh_node->mesh.getPointer(), mesh.getPointer());
		EXPECT_EQ(root.getTonemapping()->tonemap_type, Veltra::SceneNodeTonemapping::TonemapType_Linear);
		const Veltra::DiffuseMaterial& sky = dynamic_cast<const Veltra::DiffuseMaterial&>(*root.getBackgroundSettings()->background_material);
		EXPECT_TRUE(dynamic_cast<const Veltra::UniformSpectrum*>(
			static_cast<const Veltra::ConstantWavelengthDependentParam&>(*sky.base_emission).spectrum.getPointer()));

		const Reference<Veltra::SceneNodeCamera> cam = root.getCamera();
		double pos[3], fwd[3], up[3];
		cam->getCameraVectors(pos, fwd, up);
		// Half the horizontal field of view, from half the sensor width over the lens-to-sensor
		// distance.
		const double half_angle = std::atan(0.5 * cam->sensor_width / cam->lens_sensor_dist);
		for(const Mesh::Vec3f& v : mesh->vert_positions)
		{
			const double d[3] = { v.x - pos[0], v.y - pos[1], v.z - pos[2] };
			const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
			// The dot product with the unit forward vector, divided by the length, is the cosine
			// of the angle off the view axis; a vertex straight ahead gives acos(1) = 0.
			const double angle = std::acos((d[0] * fwd[0] + d[1] * fwd[1] + d[2] * fwd[2]) / len);
			EXPECT_LT(angle, half_angle) << c.centre[0];
		}
		// The model's material: diffuse 0.8 grey.
		for(auto& e : root.getUIDTable())
			if(e.second->getNodeType() == Veltra::SceneNodeType_Material)
			{
				const auto& m = static_cast<const Veltra::SceneNodeMaterial&>(*e.second);
				const auto& albedo = dynamic_cast<const Veltra::RGBSpectrum&>(
					*static_cast<const Veltra::ConstantWavelengthDependentParam&>(*static_cast<const Veltra::DiffuseMaterial&>(*m.material).albedo).spectrum);
				EXPECT_EQ(albedo.rgb[0], 0.8);
			}
	}
	Veltra::MeshRef empty = new Mesh();
	EXPECT_THROW(buildMeshScene(empty), Veltra::Exception);
}
