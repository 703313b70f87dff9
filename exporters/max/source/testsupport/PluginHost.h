#pragma once

// What a test of the plug-in's export sets up first: a fresh stand-in host that looks like the
// runner in the build's bin folder (so that the plug-in finds its folder there), metres as
// system units, settings under the test's own folder, and the plug-in environment with the SDK
// context. Define VELTRA_BIN_DIR for the test.

#include "exporters/max/source/VM_Plugin_Instance.h"

#include "exporters/max/fakehost/Core.h"

#include "core/TestUtils.h"

#include <cstdlib>
#include <string>

namespace VeltraMax
{

// True when the plug-in environment holds an SDK context.
inline bool preparePluginHost(const TestUtils::TempDir& tmp)
{
	MaxSDK::state().reset();
	MaxSDK::state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
	MaxSDK::state().masterScale = 1.0;
	::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	return !VM_Plugin_Instance::instance()->getContext().isNull();
}

} // namespace VeltraMax
