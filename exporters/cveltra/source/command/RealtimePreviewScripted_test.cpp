// The realtime preview over the scripted SDK library (testsupport/ScriptedSDK.h): a renderer
// that does not initialise, and the library's messages on the host console.

#include "exporters/cveltra/source/testsupport/RealtimePreviewFixture.h"
#include "exporters/cveltra/source/testsupport/ScriptedSDK.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>

namespace
{

class RealtimePreviewScriptedTest : public RealtimePreviewFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SCRIPTED_SDK_PATH; }

	void setScript(const ScriptedSDKScript& s)
	{
		// The library the plug-in loaded, for its controls.
		void* library = ::dlopen((tmp.file("cveltraR20") + "/veltra_x64/libveltra_sdk.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(library, nullptr) << ::dlerror();
		auto set = reinterpret_cast<ScriptedSDKSetScriptFunc>(::dlsym(library, "scriptedSDKSetScript"));
		ASSERT_NE(set, nullptr);
		set(&s);
		::dlclose(library);
	}
	size_t consoleLines(const std::string& line)
	{
		const auto& c = fakehost::state().console;
		return (size_t)std::count(c.begin(), c.end(), line);
	}
};

TEST_F(RealtimePreviewScriptedTest, FailedInitialisePrintsItsCodeAndLeavesNoTimer)
{
	ScriptedSDKScript s;
	s.failure = SCRIPTED_RENDERER_REFUSES;
	ASSERT_NO_FATAL_FAILURE(setScript(s));
	ASSERT_TRUE(dialog().userClick(RealtimePreviewGadget::START));
	EXPECT_EQ(consoleLines("Renderer failed to initialise(), error code: 1"), 1u);
	EXPECT_EQ(area().timerInterval(), 0);
	// The objects stay until stopped.
	EXPECT_TRUE(area().hasRenderer());
	EXPECT_EQ(fakehost::runUserAreaTimers(), 0);
	ASSERT_TRUE(dialog().userClick(RealtimePreviewGadget::STOP));
	EXPECT_FALSE(area().hasRenderer());
}

TEST_F(RealtimePreviewScriptedTest, LibraryMessagesGoToTheConsole)
{
	ScriptedSDKScript s;
	s.failure = SCRIPTED_MESSAGES_WHILE_RENDERING;
	s.errorAtPoll = 2;
	ASSERT_NO_FATAL_FAILURE(setScript(s));
	start();
	ASSERT_TRUE(runUntil([&] { return consoleLines("ERROR: scripted render failure") > 0; }));
	EXPECT_EQ(consoleLines("LOG: scripted log"), 1u);
	EXPECT_EQ(consoleLines("ERROR: scripted realtime failure"), 1u);
	EXPECT_EQ(consoleLines("ERROR: scripted render failure"), 1u);
	// The update-done message prints nothing, and the render goes on.
	const auto& c = fakehost::state().console;
	const auto log = std::find(c.begin(), c.end(), "LOG: scripted log");
	ASSERT_NE(log, c.end());
	EXPECT_EQ(*(log + 1), "ERROR: scripted realtime failure");
	EXPECT_TRUE(area().hasRenderer());
	EXPECT_EQ(area().timerInterval(), 16);
}

} // namespace
