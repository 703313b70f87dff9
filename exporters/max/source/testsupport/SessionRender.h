#pragma once

// Renders a session's scene in this process, for tests: waits until the started renderer has
// built its scene, renders to the given samples per pixel, stops and tone maps into the
// session's float buffer; a session that does nothing else.

#include "exporters/max/source/sessions/VM_Session.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/TestUtils.h"

#include <string>
#include <vector>

namespace VeltraMax
{

// A session that only renders in this process: no host bitmap, no frames of its own.
class RenderOnlySession : public VM_Session
{
public:
	bool setOutputBitmap(MaxSDK::Bitmap*) override { return true; }
	bool renderFrame() override { return false; }
	bool prepare() override { return false; }
};

// Readies the session for the host scene under root: a size x size picture, halts at the given
// samples per pixel or a minute, the settings applied. The export is the caller's.
inline void prepareSession(VM_Session& session, MaxSDK::INode& root, int size, double samples_per_pixel)
{
	MaxSDK::RendParams params;
	params.width = size;
	params.height = size;
	session.setRenderParams(params);
	session.haltSamplesPerPixel = samples_per_pixel;
	session.haltTime = 60;
	session.setSceneRoot(&root);
	session.applySettings(nullptr);
}

// The first error the renderer reported, "timed out" when it did not get there, or empty.
inline std::string renderSession(VM_Session& session, double samples_per_pixel, double timeout = 120.0)
{
	Veltra::RendererImpl& r = *session.renderer->impl;
	std::vector<std::string> errors;
	bool built = false;
	const auto poll = [&] {
		Veltra::MessageVector messages;
		r.processMessages(messages);
		for(size_t i = 0; i < messages.size(); ++i)
		{
			if(messages[i]->getType() == Veltra::MessageType_Error)
				errors.push_back(static_cast<Veltra::ErrorMessageInterface&>(*messages[i]).getMessage().str());
			if(messages[i]->getType() == Veltra::MessageType_Status &&
				static_cast<Veltra::StatusMessageInterface&>(*messages[i]).getStatus() == Veltra::RenderStatus_SceneBuilt)
				built = true;
		}
	};
	if(!TestUtils::waitUntil([&] { poll(); return built || !errors.empty(); }, timeout))
		return "timed out";
	if(!errors.empty())
		return errors[0];
	r.startRendering();
	const bool reached = TestUtils::waitUntil([&] { poll(); return r.getSamplesPerPixel() >= samples_per_pixel || !errors.empty(); }, timeout);
	r.stopRendering();
	// The render threads put the splats they still hold into the buffer as they end: tone
	// mapped before that, the picture lacks samples its sample count has.
	r.shutdown();
	if(!errors.empty())
		return errors[0];
	if(!reached)
		return "timed out";
	session.toneMapper->api->updateAndWait();
	return std::string();
}

} // namespace VeltraMax
