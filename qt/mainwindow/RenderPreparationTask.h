#pragma once

#include "core/Reference.h"
#include "core/Task.h"
#include "core/ThreadSafeRefCounted.h"

#include <atomic>
#include <string>

namespace Veltra
{
class FloatBuffer;
class ImageSaver;
class RenderBuffer;
class SceneNodeRenderSettings;
class SceneNodeRoot;
class ToneMapper;
class UInt8Buffer;
class VeltraContext;
} // namespace Veltra

// The objects of one render start that take time to make (the render buffer at the image's
// full size, the tone mapper with its overlay font, the image saver), made off the GUI thread.
// Each start has a record of its own; a record the window has dropped (the render was stopped
// or the scene closed meanwhile) is never used.
class RenderPreparation : public ThreadSafeRefCounted
{
public:
	RenderPreparation();
	~RenderPreparation() override;

	// Set by the window before the task is queued.
	Reference<Veltra::VeltraContext> context;
	Reference<Veltra::SceneNodeRoot> root;
	Reference<Veltra::SceneNodeRenderSettings> render_settings;
	std::string scene_path;
	bool want_float_buffer;

	// Written by the task; read by the window once done is set.
	Reference<Veltra::RenderBuffer> render_buffer;
	Reference<Veltra::UInt8Buffer> uint8_buffer;
	Reference<Veltra::FloatBuffer> float_buffer;
	Reference<Veltra::ToneMapper> tone_mapper;
	Reference<Veltra::ImageSaver> image_saver;
	std::string error_text; // empty on success
	std::atomic<bool> done;
};

class RenderPreparationTask : public Veltra::Task
{
public:
	explicit RenderPreparationTask(const Reference<RenderPreparation>& record_) : record(record_) {}
	void run(size_t thread_index) override;

	Reference<RenderPreparation> record;
};
