#include "sdk_client/DataManager.h"

#include "core/FileUtils.h"
#include "core/TestUtils.h"
#include "graphics/Map2D.h"
#include "graphics/PNGCodec.h"
#include "render/spectral/SharedDataCache.h"
#include "render/spectral/TextureServer.h"
#include "sdk/VeltraException.h"
#include "sdk_client/DataManagerDLLAPI.h"
#include "sdk_client/TextureManagerDLLAPI.h"
#include "sdk_client/VeltraContext.h"
#include "sdk_library/InProcessEntries.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Veltra;
using TestUtils::messageOf;

namespace
{

// A w x h RGB image whose texel (x, y) is (x, y, 200) in 8-bit values.
void writeGradientPNG(const std::string& path, uint32_t w, uint32_t h)
{
	std::vector<uint8_t> pixels(w * h * 3);
	for(uint32_t y = 0; y < h; ++y)
		for(uint32_t x = 0; x < w; ++x)
		{
			uint8_t* p = &pixels[(y * w + x) * 3];
			p[0] = (uint8_t)x;
			p[1] = (uint8_t)y;
			p[2] = 200;
		}
	PNGCodec::writePixels(pixels.data(), w, h, 3, path);
}

template <class T>
Handle<T> make(const char* name)
{
	InterfaceBase* ob = nullptr;
	EXPECT_EQ(createInstanceInProcess(String(name), &ob), SDKResult_OK);
	return Handle<T>(static_cast<T*>(ob));
}

struct ContextFixture : public testing::Test
{
	ContextFixture()
	{
		String error;
		context.initInProcess(String(dir.path()), String(dir.path()), error);
	}
	TestUtils::TempDir dir;
	VeltraContext context;
};

} // namespace

TEST(DataManagerDLLAPI, SecondInitialiseDestroysTheFirstCacheUnlessItIsHeld)
{
	TestUtils::TempDir dir;
	writeGradientPNG(dir.file("t.png"), 4, 4);
	Handle<DataManagerDLLAPI> api = make<DataManagerDLLAPI>("DataManagerDLLAPI");
	EXPECT_TRUE(api->sharedDataCache.isNull());

	// Nothing else holds the first cache: the second initialise destroys it, and with it its
	// texture server's hold on the map loaded there.
	api->initialise(String(dir.path()));
	Reference<Map2D> map = api->sharedDataCache->texture_server->getTexture(dir.file("t.png"), dir.path());
	EXPECT_EQ(map->getRefCount(), 2);
	const SharedDataCache* first = api->sharedDataCache.getPointer();
	api->initialise(String(dir.path()));
	EXPECT_NE(api->sharedDataCache.getPointer(), first);
	EXPECT_EQ(map->getRefCount(), 1);
	EXPECT_EQ(api->sharedDataCache->getRefCount(), 1);
	EXPECT_EQ(api->sharedDataCache->texture_server->size(), 0u);

	// A holder keeps the replaced cache alive and usable.
	Reference<SharedDataCache> holder = api->sharedDataCache;
	EXPECT_EQ(holder->getRefCount(), 2);
	api->initialise(String(dir.path()));
	EXPECT_NE(api->sharedDataCache.getPointer(), holder.getPointer());
	EXPECT_EQ(holder->getRefCount(), 1);
	EXPECT_TRUE(holder->texture_server->getTexture(dir.file("t.png"), dir.path()).nonNull());

	// Releasing the interface object releases its cache; the holder's stays.
	api = Handle<DataManagerDLLAPI>();
	EXPECT_EQ(holder->getRefCount(), 1);
	EXPECT_EQ(holder->texture_server->size(), 1u);
}

TEST_F(ContextFixture, TextureLoadedThroughTheTextureManagerIsServedFromTheDataManagersCache)
{
	writeGradientPNG(dir.file("gradient.png"), 16, 8);
	Reference<DataManager> data_manager = new DataManager(context);
	TextureManagerDLLAPI& textures = *data_manager->textureManager->api;
	TextureServer& server = *data_manager->api->sharedDataCache->texture_server;
	EXPECT_EQ(textures.baseDir.str(), dir.path());
	EXPECT_EQ(textures.getTotalTextureMemory(), 0u);

	Reference<Map2D> map = textures.getTexture(String(dir.file("gradient.png")));
	ASSERT_TRUE(map.nonNull());
	// One load for both interface objects: the data manager's server holds this very map, and
	// asking either side again loads nothing new.
	EXPECT_EQ(server.size(), 1u);
	EXPECT_EQ(server.getTextureIfLoaded(server.keyForPath(dir.file("gradient.png"))).getPointer(), map.getPointer());
	EXPECT_EQ(textures.getTexture(String(dir.file("gradient.png"))).getPointer(), map.getPointer());
	EXPECT_EQ(server.getTexture(dir.file("gradient.png"), dir.path()).getPointer(), map.getPointer());

	EXPECT_EQ(map->mapWidth(), 16u);
	EXPECT_EQ(map->mapHeight(), 8u);
	EXPECT_EQ(map->byteSize(), 16u * 8u * 3u); // 8-bit RGB
	EXPECT_EQ(textures.getTotalTextureMemory(), map->byteSize());

	writeGradientPNG(dir.file("second.png"), 2, 2);
	textures.getTexture(String(dir.file("second.png")));
	EXPECT_EQ(textures.getTotalTextureMemory(), map->byteSize() + 2u * 2u * 3u);

	textures.clearTextureCache();
	EXPECT_EQ(textures.getTotalTextureMemory(), 0u);
	EXPECT_EQ(server.size(), 0u);
	// The caller's map is still whole.
	EXPECT_EQ(map->getRefCount(), 1);
	const Colour3f texel = map->pixelColour(5, 3);
	EXPECT_FLOAT_EQ(texel.r, 5.f / 255.f);
	EXPECT_FLOAT_EQ(texel.g, 3.f / 255.f);
	EXPECT_FLOAT_EQ(texel.b, 200.f / 255.f);
}

TEST_F(ContextFixture, LoadFailuresReachTheCallerAndAddNothing)
{
	writeGradientPNG(dir.file("ok.png"), 2, 2);
	Reference<DataManager> data_manager = new DataManager(context);
	TextureManagerDLLAPI& textures = *data_manager->textureManager->api;
	EXPECT_TRUE(textures.getTexture(String(dir.file("ok.png"))).nonNull());
	EXPECT_EQ(textures.getTotalTextureMemory(), 12u);

	FileUtils::writeEntireFile(dir.file("corrupt.png"), std::string("not a PNG"));
	EXPECT_NE(messageOf<TextureServerExcep>([&] { textures.getTexture(String(dir.file("corrupt.png"))); }), TestUtils::no_exception);
	EXPECT_NE(messageOf<TextureServerExcep>([&] { textures.getTexture(String(dir.file("missing.png"))); }), TestUtils::no_exception);
	EXPECT_EQ(textures.getTotalTextureMemory(), 12u);
}

TEST_F(ContextFixture, TextureManagerOutlivesItsDataManager)
{
	writeGradientPNG(dir.file("a.png"), 2, 2);
	Reference<TextureManager> texture_manager;
	{
		Reference<DataManager> data_manager = new DataManager(context);
		texture_manager = data_manager->textureManager;
		// A host re-initialising the data manager's object leaves the texture manager on the
		// cache it was bound to.
		data_manager->api->initialise(context.basePath);
	}
	EXPECT_TRUE(texture_manager->api->getTexture(String(dir.file("a.png"))).nonNull());
	EXPECT_EQ(texture_manager->api->getTotalTextureMemory(), 12u);
}

TEST(TextureManagerDLLAPI, UnboundObjectRefusesLoadsAndCountsNothing)
{
	Handle<TextureManagerDLLAPI> textures = make<TextureManagerDLLAPI>("TextureManagerDLLAPI");
	EXPECT_EQ(messageOf<VeltraException>([&] { textures->getTexture(String("a.png")); }),
		"The texture manager is not bound to a data manager's texture cache.");
	EXPECT_EQ(textures->getTotalTextureMemory(), 0u);
	textures->clearTextureCache();
}

TEST(DataManager, ContextWithoutEntriesFailsWithAVeltraException)
{
	VeltraContext context; // initInProcess never called: no create-instance entry
	EXPECT_EQ(messageOf<VeltraException>([&] { DataManager m(context); }), "Failed to create Instance of 'DataManagerDLLAPI'");
}
