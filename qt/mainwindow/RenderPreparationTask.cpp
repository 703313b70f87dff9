/*
 * Builds the buffers, tone mapper and image saver of one render on a task thread and leaves them
 * in the shared record.
 */
#include "qt/mainwindow/RenderPreparationTask.h"

#include "sdk_client/ImageSaver.h"
#include "sdk_client/ToneMapper.h"
#include "sdk_client/VeltraContext.h"
#include "sdk/FloatBuffer.h"
#include "sdk/SceneNode.h"
#include "sdk/SceneNodeRenderSettings.h"
#include "sdk/UInt8Buffer.h"
#include "sdk/VeltraException.h"
#include "sdk_client/RenderBuffer.h"

#include "core/Exception.h"

#include <exception>

RenderPreparation::RenderPreparation()
:	want_float_buffer(false), done(false)
{}

RenderPreparation::~RenderPreparation() {}

void RenderPreparationTask::run(size_t)
{
	RenderPreparation& r = *record;
	try
	{
		r.render_buffer = new Veltra::RenderBuffer(r.root);
		r.uint8_buffer = new Veltra::UInt8Buffer();
		if(r.want_float_buffer)
			r.float_buffer = new Veltra::FloatBuffer();
		// The tone mapper and image saver are both handed the buffers, so those come first;
		// float_buffer stays null unless want_float_buffer is set.
		r.tone_mapper = new Veltra::ToneMapper(*r.context, r.render_buffer, r.uint8_buffer, r.float_buffer);
		r.image_saver = new Veltra::ImageSaver(*r.context, Veltra::String(r.scene_path), r.render_buffer, r.uint8_buffer, r.float_buffer,
			r.render_settings);
	}
	catch(Veltra::Exception& e)
	{
		r.error_text = e.what();
	}
	catch(std::exception& e) // a buffer too large for the memory: a failed start, not a lost program
	{
		r.error_text = std::string("Error while allocating image buffer: ") + e.what();
	}
	// Stored last and on failure too, so a thread that reads done with acquire sees either the
	// finished objects or the error text.
	r.done.store(true, std::memory_order_release);
}
