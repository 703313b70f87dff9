// The free-render-buffer command over the scripted SDK library (testsupport/ScriptedSDK.h), which
// counts the objects it made: the last in-host render's image saver goes when the command runs,
// and with it the save commands' state until the next render.

#include "exporters/cveltra/source/command/SceneCommands.h"
#include "exporters/cveltra/source/command/freeRenderBufferCommand.h"
#include "exporters/cveltra/source/command/saveChannelsCommand.h"
#include "exporters/cveltra/source/command/saveUntonemappedImageCommand.h"

#include "exporters/cveltra/source/testsupport/ScriptedSDKFixture.h"

#include <gtest/gtest.h>

namespace
{

class FreeRenderBufferTest : public ScriptedSDKFixture
{
protected:
	void SetUp() override
	{
		ASSERT_NO_FATAL_FAILURE(ScriptedSDKFixture::SetUp());
		command = fakehost::findCommand(FREE_RENDER_BUFFER_COMMAND_ID);
		ASSERT_NE(command, nullptr);
	}

	bool savesEnabled()
	{
		const bool untonemapped = fakehost::findCommand(SAVE_UNTONEMAPPED_COMMAND_ID)->enabled(document);
		EXPECT_EQ(fakehost::findCommand(SAVE_CHANNELS_COMMAND_ID)->enabled(document), untonemapped);
		return untonemapped;
	}

	fakehost::CommandData* command = nullptr;
};

TEST_F(FreeRenderBufferTest, Registrations)
{
	const fakehost::Registration* r = fakehost::findRegistration(fakehost::KIND_COMMAND, FREE_RENDER_BUFFER_COMMAND_ID);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->name, "Free Veltra Render Buffer");
	EXPECT_EQ(r->description, "Free Veltra Render Buffer");
	EXPECT_EQ(r->icon, "tonemapping.tif");
	EXPECT_EQ(r->info, (int64_t)1 << 29);
	// The start-up's rows of the document commands carry their command objects.
	for(int32_t id : { 1023984, 1024338, 1024339, FREE_RENDER_BUFFER_COMMAND_ID })
	{
		EXPECT_NE(sceneCommand(id), nullptr) << id;
		EXPECT_EQ(fakehost::findCommand(id), sceneCommand(id)) << id;
	}
}

// Disabled before any render and while one runs (also with the last render's saver still kept);
// after it enabled; executing it releases the saver (no library object is left) and disables it
// and both saves, until the next render.
TEST_F(FreeRenderBufferTest, ReleasesTheKeptSaverUntilTheNextRender)
{
	EXPECT_FALSE(command->enabled(document));
	EXPECT_TRUE(command->execute(document)) << "nothing to free is still done";

	int polls_while_rendering = 0, enabled_while_rendering = 0, kept_while_rendering = 0;
	fakehost::RenderRequest request;
	request.onMainThread = [&] {
		bool rendering;
		{
			Lock lock(inHostRenderState.mutex);
			rendering = inHostRenderState.renderer.nonNull();
			kept_while_rendering += rendering && inHostImageSaver.nonNull();
		}
		if(rendering)
		{
			++polls_while_rendering;
			enabled_while_rendering += command->enabled(document);
		}
	};
	// The first render's saver is kept through the second; the buffer is freed after the second
	// and the third.
	for(int round = 0; round < 3; ++round)
	{
		SCOPED_TRACE(round);
		polls_while_rendering = enabled_while_rendering = kept_while_rendering = 0;
		fakehost::RenderOutput output;
		ASSERT_EQ(render(request, output).renderResult, 0);
		EXPECT_GT(polls_while_rendering, 0);
		EXPECT_EQ(enabled_while_rendering, 0);
		ASSERT_TRUE(inHostImageSaver.nonNull());
		EXPECT_GT(liveObjects(), 0);
		EXPECT_TRUE(command->enabled(document));
		EXPECT_TRUE(savesEnabled());
		if(round == 1)
		{
			EXPECT_GT(kept_while_rendering, 0);
		}
		if(round == 0)
			continue;

		EXPECT_TRUE(command->execute(document));
		EXPECT_TRUE(inHostImageSaver.isNull());
		EXPECT_EQ(liveObjects(), 0);
		EXPECT_FALSE(command->enabled(document));
		EXPECT_FALSE(savesEnabled());
	}
}

} // namespace
