#pragma once

#include "sdk_client/VeltraContext.h"

#include "core/FileUtils.h"
#include "core/Reference.h"
#include "core/TestUtils.h"
#include "sdk_client/RenderBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"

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

// What the SDK objects' tests build on: a test context over temporary program and
// application-data directories, a scene root with render settings of a small size, a render
// buffer and an 8-bit buffer. makeContext, then settings changes, then makeBuffers.
struct RenderRig
{
	void makeContext(int64_t width, int64_t height)
	{
		context = makeTestContext(program_dir.path(), app_data_dir.path());
		root = new Veltra::SceneNodeRoot();
		settings = Veltra::SceneNodeRenderSettings::getDefaults();
		settings->width.set(width);
		settings->height.set(height);
	}

	void makeBuffers()
	{
		root->addNode(settings);
		render_buffer = new Veltra::RenderBuffer(root);
		uint8 = new Veltra::UInt8Buffer();
	}

	TestUtils::TempDir program_dir;
	TestUtils::TempDir app_data_dir;
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> settings;
	Reference<Veltra::RenderBuffer> render_buffer;
	Reference<Veltra::UInt8Buffer> uint8;
};
