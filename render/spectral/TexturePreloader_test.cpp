/*
 * Checks the preloader against real files in a temporary directory and a real texture server. Each
 * test builds a scene of material nodes, fills or restricts the server, runs a preload through the
 * shared helper, then compares the two counters and what the server holds. Together they cover
 * duplicate spellings, failed loads, eviction and allowed roots.
 */
#include "render/spectral/TexturePreloader.h"

#include "render/spectral/TextureServer.h"
#include "graphics/ImageMap.h"
#include "graphics/PNGCodec.h"
#include "sdk/Material.h"
#include "sdk/MaterialParams.h"
#include "sdk/SceneNodeBackgroundSettings.h"
#include "sdk/SceneNodeMaterial.h"
#include "sdk/Texture.h"
#include "core/FileUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace Veltra;

namespace
{

void writePNG(const std::string& path)
{
	const std::vector<uint8_t> pixels(2 * 2 * 3, 100);
	PNGCodec::writePixels(pixels.data(), 2, 2, 3, path);
}

// With an empty bump the parameter stays unset, so the node names its albedo path only.
Reference<SceneNodeMaterial> diffuseNode(const std::string& albedo, const std::string& bump)
{
	Reference<DiffuseMaterial> m = new DiffuseMaterial();
	m->albedo = new TextureWavelengthDependentParam(Texture(albedo));
	if(!bump.empty())
		m->bump = new TextureDisplacementParam(Texture(bump));
	return new SceneNodeMaterial(m);
}

// Runs a preload as the scene loader does: run on this thread, then wait for the loads.
void preload(const Reference<SceneNodeRoot>& root, TextureServer& server, uint64_t& num_queued_out, uint64_t& num_done_out)
{
	TexturePreloader preloader(root, &server, "");
	EXPECT_EQ(preloader.task_manager.getNumThreads(), Veltra::TaskManager::getNumUsableProcessors());
	EXPECT_EQ(preloader.task_manager.getName(), "TexturePreloader task manager");
	preloader.run(0);
	EXPECT_TRUE(preloader.all_queued);
	// run returns once the loads are queued, so num_done is final only after this wait.
	preloader.task_manager.waitForTasksToComplete();
	num_queued_out = preloader.num_queued;
	num_done_out = preloader.num_done;
}

} // namespace


TEST(TexturePreloader, LoadsMissingTexturesOnceAndEvictsUnused)
{
	TestUtils::TempDir dir;
	for(const char* name : { "a.png", "b.png", "bg.png", "cached.png" })
		writePNG(dir.file(name));
	// This file exists but does not decode, while missing.png is never written: two different ways
	// for a load to fail.
	FileUtils::writeEntireFile(dir.file("corrupt.png"), std::string("not a png"));
	// Gives sub/../a.png a real directory to pass through when the path is resolved.
	std::filesystem::create_directories(dir.file("sub"));

	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	root->addNode(diffuseNode(dir.file("a.png"), dir.file("b.png")));
	root->addNode(diffuseNode(dir.file("sub/../a.png"), dir.file("a.png"))); // a.png again, two spellings
	root->addNode(diffuseNode(dir.file("cached.png"), dir.file("corrupt.png")));
	root->addNode(diffuseNode(dir.file("missing.png"), ""));
	Reference<SceneNodeBackgroundSettings> bg = new SceneNodeBackgroundSettings();
	Reference<DiffuseMaterial> bg_mat = new DiffuseMaterial();
	bg_mat->albedo = new TextureWavelengthDependentParam(Texture(dir.file("bg.png")));
	bg->background_material = bg_mat;
	root->addNode(bg);

	TextureServer server(true);
	Reference<Map2D> cached = new ImageMapUInt8(1, 1, 1);
	// Inserted before the preload, so run finds the path loaded and queues nothing for it; the
	// pointer comparison below would notice a replacement.
	server.insertTexture(cached, dir.file("cached.png"));
	// This second reference lives to the end of the test and keeps the entry from eviction,
	// although no scene path has its key.
	const Reference<Map2D> held = new ImageMapUInt8(1, 1, 1);
	server.insertTextureForKey(held, "held by a parameter");
	// Nothing but the server holds this image and its key matches no scene path, so the first
	// preload evicts it.
	server.insertTextureForKey(new ImageMapUInt8(1, 1, 1), FileUtils::getCanonicalOSPath(dir.file("a.png")) + "_blurred");

	uint64_t num_queued, num_done;
	preload(root, server, num_queued, num_done);

	// a, b, bg, corrupt, missing: one load each; failures count as done and add nothing.
	EXPECT_EQ(num_queued, 5u);
	EXPECT_EQ(num_done, 5u);
	for(const char* name : { "a.png", "b.png", "bg.png" })
		EXPECT_TRUE(server.isTextureLoadedForPath(dir.file(name))) << name;
	EXPECT_FALSE(server.isTextureLoadedForPath(dir.file("corrupt.png")));
	EXPECT_EQ(server.getTextureIfLoaded(server.keyForPath(dir.file("cached.png"))).getPointer(), cached.getPointer()); // not reloaded
	EXPECT_TRUE(server.isTextureLoaded("held by a parameter"));
	EXPECT_FALSE(server.isTextureLoaded(FileUtils::getCanonicalOSPath(dir.file("a.png")) + "_blurred"));
	// a, b, bg, cached and the held entry make 5; the two failed loads and the evicted blurred
	// image are absent.
	EXPECT_EQ(server.size(), 5u);

	// Everything the scene names is cached now: nothing is queued. cached.png, no longer used
	// and now held by the server alone, goes.
	cached = Reference<Map2D>();
	// A fresh root naming only a, b and bg leaves cached.png out of the keys in use.
	Reference<SceneNodeRoot> root2 = new SceneNodeRoot();
	root2->addNode(diffuseNode(dir.file("a.png"), dir.file("b.png")));
	root2->addNode(diffuseNode(dir.file("bg.png"), ""));
	preload(root2, server, num_queued, num_done);
	EXPECT_EQ(num_queued, 0u);
	EXPECT_EQ(num_done, 0u);
	EXPECT_FALSE(server.isTextureLoadedForPath(dir.file("cached.png")));
	EXPECT_TRUE(server.isTextureLoaded("held by a parameter"));
	// Of the previous 5 entries only cached.png went.
	EXPECT_EQ(server.size(), 4u);
}

TEST(TexturePreloader, AllowedRootsKeepOutsideFilesUnread)
{
	TestUtils::TempDir dir;
	std::filesystem::create_directories(dir.file("scene"));
	writePNG(dir.file("scene/in.png"));
	writePNG(dir.file("out.png"));

	Reference<SceneNodeRoot> root = new SceneNodeRoot();
	// The second path starts with the allowed directory as text but resolves to out.png beside it,
	// so a comparison of raw prefixes would not be enough.
	root->addNode(diffuseNode(dir.file("scene/in.png"), dir.file("scene/../out.png")));

	TextureServer server(true);
	server.setAllowedRoots(AllowedPathRoots({ dir.file("scene") }));
	uint64_t num_queued, num_done;
	preload(root, server, num_queued, num_done);
	// run queues both paths without looking at the roots. The task itself asks mayReadPath, skips
	// the read for out.png and still adds to num_done, so both counters reach 2.
	EXPECT_EQ(num_queued, 2u);
	EXPECT_EQ(num_done, 2u);
	EXPECT_TRUE(server.isTextureLoadedForPath(dir.file("scene/in.png")));
	EXPECT_FALSE(server.isTextureLoadedForPath(dir.file("out.png")));
}
