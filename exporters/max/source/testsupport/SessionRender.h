#pragma once

// Renders a session's scene in this process, for tests: waits until the started renderer has
// built its scene, renders to the given samples per pixel, stops and tone maps into the
// session's float buffer.

#include "exporters/max/source/VM_Session.h"
#include "exporters/max/source/testsupport/TestScenes.h"

#include "sdk_client/SDKMessages.h"
#include "sdk_client/ToneMapperDLLAPI.h"
#include "sdk_client/VeltraInterfaceImpl.h"

#include "core/TestUtils.h"

#include <string>
#include <vector>

namespace VeltraMax
{

// A session that renders only through a test's own calls: no output bitmap, frame or preparation.
class RenderTestSession : public VM_Session
{
public:
	bool setOutputBitmap(MaxSDK::Bitmap*) override { return true; }
	bool renderFrame() override { return false; }
	bool prepare() override { return false; }
};

// The host scene under root exported into the session's scene as the walk does, size x size
// pixels, halting at 8 samples per pixel: the camera at the origin looking along +y (the
// session is given no camera node nor view) and a linear tone mapping.
inline void exportHostSceneForRender(VM_Session& session, MaxSDK::INode& root, int size)
{
	MaxSDK::RendParams params;
	params.width = size;
	params.height = size;
	session.setRenderParams(params);
	session.haltSamplesPerPixel = 8;
	session.haltTime = 60;
	session.setSceneRoot(&root);
	session.applySettings(nullptr);
	session.scene.exportScene(&root);
	session.scene.update();
	readyCameraAndToneMapping(session.scene);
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
