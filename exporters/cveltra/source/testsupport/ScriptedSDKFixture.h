#pragma once

// The in-host render fixture over the scripted SDK library (ScriptedSDK.h), with the controls of
// the library the plug-in loaded: its script, its count of live objects and its tone mappings.

#include "exporters/cveltra/source/testsupport/InHostRenderFixture.h"
#include "exporters/cveltra/source/testsupport/ScriptedSDK.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

class ScriptedSDKFixture : public InHostRenderFixture
{
protected:
	std::string sdkLibrary() const override { return VELTRA_SCRIPTED_SDK_PATH; }

	void SetUp() override
	{
		InHostRenderFixture::SetUp();
		if(HasFatalFailure())
			return;
		// The library the plug-in loaded, for its controls.
		library = ::dlopen((tmp.file("cveltraR20") + "/veltra_x64/libveltra_sdk.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
		ASSERT_NE(library, nullptr) << ::dlerror();
		setScriptFunc = reinterpret_cast<ScriptedSDKSetScriptFunc>(::dlsym(library, "scriptedSDKSetScript"));
		liveObjectsFunc = reinterpret_cast<ScriptedSDKLiveObjectsFunc>(::dlsym(library, "scriptedSDKLiveObjects"));
		toneMappingsFunc = reinterpret_cast<ScriptedSDKToneMappingsFunc>(::dlsym(library, "scriptedSDKToneMappings"));
		ASSERT_TRUE(setScriptFunc && liveObjectsFunc && toneMappingsFunc);
		EXPECT_EQ(liveObjects(), 0);
	}
	void TearDown() override
	{
		if(library)
			::dlclose(library);
		InHostRenderFixture::TearDown();
	}

	void setScript(const ScriptedSDKScript& s) { setScriptFunc(&s); }
	int64_t liveObjects() { return liveObjectsFunc(); }
	std::vector<double> toneMappings()
	{
		std::vector<double> times(64);
		times.resize((size_t)std::min<int32_t>(toneMappingsFunc(times.data(), (int32_t)times.size()), 64));
		return times;
	}

	void* library = nullptr;
	ScriptedSDKSetScriptFunc setScriptFunc = nullptr;
	ScriptedSDKLiveObjectsFunc liveObjectsFunc = nullptr;
	ScriptedSDKToneMappingsFunc toneMappingsFunc = nullptr;
};
