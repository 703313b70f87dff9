#pragma once

#include "networking/NetworkMessages.h"
#include "core/ThreadMessage.h"

#include <cstdint>
#include <set>
#include <string>

namespace Veltra { class SceneNodeRoot; }

// Requests a front end posts to the local render driver's queue, and the driver's own reports.
// Fields are written before posting and never afterwards.

// Load and build the scene. The sender keeps the root alive for the whole render.
class BuildSceneMessage : public ThreadMessage
{
public:
	explicit BuildSceneMessage(Veltra::SceneNodeRoot* root) : sceneRoot(root) {}

	const std::string debugName() const override { return "BuildSceneMessage"; }

	Veltra::SceneNodeRoot* sceneRoot; // not counted
};

// Stop the scene build in progress. Acts only while a build asks for it; otherwise ignored.
class CancelBuildSceneMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "CancelBuildSceneMessage"; }
};

// Start the render threads on the built scene.
class StartRenderingMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "StartRenderingMessage"; }
};

// Nodes of the scene graph changed; the driver reads which from the graph itself.
class UpdateNodeMessage : public ThreadMessage
{
public:
	const std::string debugName() const override { return "UpdateNodeMessage"; }
};

// Start or stop serving the scene to network render nodes.
class EnableNetworkRenderingMessage : public ThreadMessage {};
class DisableNetworkRenderingMessage : public ThreadMessage {};

// The application settings file changed on disk.
class SettingsFileChanged : public ThreadMessage {};

// Drop a texture file from the render's texture cache, so its next use reads it again.
class InvalidateResourceMessage : public ThreadMessage
{
public:
	explicit InvalidateResourceMessage(const std::string& path_) : path(path_) {}

	std::string path; // UTF-8
};


// A scene load or update has been applied.
class UpdateDoneMessage : public ThreadMessage
{
public:
	UpdateDoneMessage(uint8_t applied_, uint64_t change_counter) : applied(applied_), changeCounter(change_counter) {}

	const std::string debugName() const override { return "UpdateDoneMessage"; }

	uint8_t applied;
	uint64_t changeCounter; // the scene root's change counter when the scene was loaded or updated
};
