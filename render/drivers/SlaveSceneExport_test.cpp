#include "render/drivers/NonNetworkDriver.h"

#include "scene_io/SceneParser.h"
#include "sdk/KeyFrame.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeCamera.h"
#include "sdk/SceneNodeMaterial.h"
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

// A scene with two textured materials (one texture shared), settings, camera and tone mapping.
Reference<SceneNodeRoot> texturedScene(const std::string& dir)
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
	return root;
}

} // namespace


TEST(SlaveSceneExportTest, TheWrittenSceneParsesBackWithItsChecksumAndFiles)
{
	TestUtils::TempDir dir;
	for(const char* f : { "albedo.png", "rough.png" })
		FileUtils::writeEntireFile(FileUtils::join(dir.path(), f), std::string("x"));
	Reference<SceneNodeRoot> root = texturedScene(dir.path());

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
	EXPECT_EQ(files, (std::set<std::string>{ FileUtils::join(dir.path(), "albedo.png"), FileUtils::join(dir.path(), "rough.png") }));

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
