#pragma once

// The plug-in in a temporary folder as a host installs it (its res/ and veltra_x64/ with the
// built SDK library), started in the stand-in host with the application data in the folder.

#include "exporters/cveltra/fakehost/Host.h"
#include "exporters/cveltra/source/PluginStart.h"
#include "exporters/cveltra/source/VeltraSDK.h"
#include "sdk_client/testsupport/SDKFolder.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Call through ASSERT_NO_FATAL_FAILURE. The user's settings folder is made, as an installation
// leaves it.
inline void startPluginInFolder(const TestUtils::TempDir& tmp, const std::string& res_dir, const std::string& sdk_library)
{
	const std::string plugin_dir = tmp.file("cveltraR20");
	std::filesystem::create_directories(plugin_dir);
	std::filesystem::copy(res_dir, plugin_dir + "/res", std::filesystem::copy_options::recursive);
	makeSDKFolder(plugin_dir + "/veltra_x64", sdk_library, { "libveltra_sdk.so" });
	::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	fakehost::state().pluginDirectory = plugin_dir;
	ASSERT_TRUE(PluginMessage(1, nullptr));
	ASSERT_TRUE(PluginStart());
	ASSERT_TRUE(sdkContext.nonNull() && sdkContext->isInitialised()) << testing::PrintToString(fakehost::state().console);
	std::filesystem::create_directories(sdkContext->appDataPath.str());
}
