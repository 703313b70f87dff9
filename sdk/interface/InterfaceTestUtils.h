#pragma once

#include "sdk/interface/VeltraContext.h"

#include "core/FileUtils.h"
#include "core/Reference.h"

#include <string>

// An in-process context for a test's program and application-data directories; the program
// directory gets the shipped default settings, which the savers and tone mappers load.
inline Reference<Veltra::VeltraContext> makeTestContext(const std::string& program_dir, const std::string& app_data_dir)
{
	FileUtils::copyFile(std::string(VELTRA_SOURCE_DIR) + "/scene_io/default_settings.xml", FileUtils::join(program_dir, "default_settings.xml"));
	Reference<Veltra::VeltraContext> context = new Veltra::VeltraContext();
	Veltra::String error;
	context->initInProcess(Veltra::String(program_dir), Veltra::String(app_data_dir), error);
	return context;
}
