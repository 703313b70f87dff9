#pragma once

// Test set-up shared by the plug-in's scene tests: the stand-in host reset with maxsim as its
// program and a settings folder of the test's own, the plug-in environment made on the built
// plug-in folder; the camera and tone mapping made ready by TestScenes.h.

#include "exporters/max/source/export/Scene.h"
#include "exporters/max/source/plugin/VM_Plugin_Instance.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "exporters/max/fakehost/Core.h"

#include "core/TestUtils.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace VeltraMax
{

// True when the plug-in environment holds an SDK context.
inline bool preparePluginEnvironment(const TestUtils::TempDir& tmp)
{
	MaxSDK::state().reset();
	MaxSDK::state().programPath = std::string(VELTRA_BIN_DIR) + "/maxsim";
	::setenv("XDG_CONFIG_HOME", tmp.file("config").c_str(), 1);
	return !VM_Plugin_Instance::instance()->getContext().isNull();
}

// The host's log entries as "error, <title>: <text>" and so on.
inline std::vector<std::string> hostLogLines()
{
	std::vector<std::string> out;
	for(const MaxSDK::LogRecord& r : MaxSDK::state().log)
		out.push_back(r.describe());
	return out;
}

} // namespace VeltraMax
