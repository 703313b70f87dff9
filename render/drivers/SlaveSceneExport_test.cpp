#include "render/drivers/NonNetworkDriver.h"

#include "scene_io/SceneParser.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/SceneNodeMesh.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/SceneNodeTonemapping.h"
#include "sdk/Texture.h"
#include "sdk/VeltraException.h"
#include "core/FileChecksum.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Veltra;

namespace
{

// A scene with two textured materials (one texture shared), a mesh, settings, camera and tone mapping.
Reference<SceneNodeRoot> texturedScene(const std::string& dir, Reference<SceneNodeMesh>& mesh)
{
	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	root->addNode(SceneNodeRenderSettings::getDefaults());
	Reference<SceneNodeCamera> camera = new SceneNodeCamera();
	camera->keyframes.push_back(KeyFrame());
	root->addNode(camera);
	root->addNode(new SceneNodeTonemapping());

	const char* const textures[3] = { "albedo.png", "rough.png", "albedo.png" };
	for(int i = 0; i < 3; ++i)
	{
		Reference<DiffuseMaterial> diffuse = new DiffuseMaterial();
		diffuse->albedo = new TextureWavelengthDependentParam(Texture(String(FileUtils::join(dir, textures[i]))));
		Reference<SceneNodeMaterial> node = new SceneNodeMaterial(diffuse);
		node->setName(("material " + std::to_string(i)).c_str());
		root->addNode(node);
	}

	// A metal whose complex-IOR table lies beside the scene.
	Reference<PhongMaterial> metal = new PhongMaterial();
	metal->nk_data = String(FileUtils::join(dir, "my_cu.nk"));
	Reference<SceneNodeMaterial> metal_node = new SceneNodeMaterial(metal);
	metal_node->setName("metal");
	root->addNode(metal_node);

	// A mesh held in memory, which the writer exports beside the scene file.
	mesh = new SceneNodeMesh();
	mesh->mesh = new Mesh();
	const Mesh::Vec3f corners[3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
	for(const Mesh::Vec3f& c : corners)
		mesh->mesh->addVertex(c, Mesh::Vec3f{ 0, 0, 1 });
	const uint32_t triangle[3] = { 0, 1, 2 }, uvs[3] = { 0, 0, 0 };
	mesh->mesh->addTriangle(triangle, uvs, 0);
	mesh->mesh->validate();
	root->addNode(mesh);
	return root;
}

} // namespace


TEST(SlaveSceneExportTest, TheWrittenSceneParsesBackWithItsChecksumAndFiles)
{
	TestUtils::TempDir dir;
	for(const char* f : { "albedo.png", "rough.png", "my_cu.nk" })
		FileUtils::writeEntireFile(FileUtils::join(dir.path(), f), std::string("x"));
	Reference<SceneNodeMesh> mesh;
	Reference<SceneNodeRoot> root = texturedScene(dir.path(), mesh);

	const std::string cache = FileUtils::join(dir.path(), "cache");
	std::string path;
	uint64_t checksum = 0;
	std::set<std::string> files = { "stale entry" };
	BufferedPrintOutput print_output;
	{
		Lock lock(root->mutex);
		NonNetworkDriver::writeSceneToDisk(cache, *root, path, checksum, files, print_output);
	}

	// One name per process, so two renders on one machine never share a file.
	EXPECT_EQ(path, FileUtils::join(FileUtils::join(cache, "server_network_cache"), "scene_" + std::to_string(getpid()) + ".vls"));
	EXPECT_EQ(checksum, FileChecksum::fileChecksum(path));
	// The textures, and the mesh file the writer made beside the scene, which nodes must be able to fetch.
	const std::string mesh_file = FileUtils::join(FileUtils::join(FileUtils::join(cache, "server_network_cache"),
		"scene_" + std::to_string(getpid()) + "_meshes"), SceneNodeMesh::getExportFilename(*mesh->mesh).str());
	EXPECT_EQ(files, (std::set<std::string>{ FileUtils::join(dir.path(), "albedo.png"), FileUtils::join(dir.path(), "rough.png"),
		FileUtils::join(dir.path(), "my_cu.nk"), mesh_file }));
	EXPECT_TRUE(FileUtils::fileExists(mesh_file));

	SceneParser parser;
	Reference<SceneNodeRoot> read = parser.parseSceneFile(path, std::vector<std::string>{ dir.path() }, "");
	ASSERT_TRUE(read.nonNull());
	ASSERT_EQ(read->getUIDTable().size(), root->getUIDTable().size());
	for(auto& entry : root->getUIDTable())
	{
		SceneNode* const copy = read->getNodeForUID(entry.first);
		ASSERT_NE(copy, nullptr) << entry.first.value();
		EXPECT_EQ(copy->getNodeType(), entry.second->getNodeType());
		EXPECT_EQ(copy->getName().str(), entry.second->getName().str());
	}
	std::set<std::string> read_files;
	collectSceneFiles(path, *read, read_files);
	EXPECT_EQ(read_files, files);

	// A failure comes back as the SDK's exception.
	FileUtils::writeEntireFile(FileUtils::join(dir.path(), "blocker"), std::string("x"));
	Lock lock(root->mutex);
	EXPECT_THROW(NonNetworkDriver::writeSceneToDisk(FileUtils::join(dir.path(), "blocker"), *root, path, checksum, files, print_output),
		VeltraException);
}


// The master's own data files are named for the nodes below "data/" (complex-IOR tables also below
// "nkdata/"), whichever way they were written; other paths, and names that only begin alike, stay.
TEST(SlaveSceneExport, ProgramDataFilesAreNamedRelatively)
{
	TestUtils::TempDir dir;
	const std::string base = dir.file("program");
	FileUtils::createDir(base);
	const std::string scene = dir.file("scene.vls");
	FileUtils::writeEntireFile(scene, "<scene><a>" + base + "/data/camera_response_functions/x.txt</a><b><![CDATA[" + base +
		"/data/lut.txt]]></b><c>" + base + "/database/y.txt</c><d>/elsewhere/data/z.txt</d><e><![CDATA[" + base +
		"/nkdata/Au.nk]]></e><f>" + base + "/data/nk/Cu.nk</f><g>" + base + "/nkdatabase/x.nk</g></scene>");
	EXPECT_TRUE(NonNetworkDriver::nameProgramDataRelatively(scene, base));
	EXPECT_EQ(FileUtils::readEntireFile(scene), "<scene><a>data/camera_response_functions/x.txt</a><b><![CDATA[data/lut.txt]]></b><c>" + base +
		"/database/y.txt</c><d>/elsewhere/data/z.txt</d><e><![CDATA[nkdata/Au.nk]]></e><f>data/nk/Cu.nk</f><g>" + base + "/nkdatabase/x.nk</g></scene>");
	EXPECT_FALSE(NonNetworkDriver::nameProgramDataRelatively(scene, base)); // nothing left to change
}
