#pragma once

// The base of the render sessions: the SDK objects of one render (renderer, tone mapper, render
// buffer, float buffer, data manager), the image size and halt limits, the host objects the
// render is attached to, and one export scene.

#include "exporters/max/fakehost/Render.h"
#include "exporters/max/source/export/Scene.h"

#include "sdk/FloatBuffer.h"
#include "sdk/RenderBuffer.h"
#include "sdk/UInt8Buffer.h"
#include "sdk_client/DataManager.h"
#include "sdk_client/Renderer.h"
#include "sdk_client/ToneMapper.h"

namespace MaxSDK
{
class IParamBlock2;
class ViewParams;
class DefaultLight;
} // namespace MaxSDK

namespace VeltraMax
{

class VM_Session
{
public:
	VM_Session();
	virtual ~VM_Session();

	virtual void updateView(MaxSDK::ViewParams* view) {}
	virtual void setDefaultLights(MaxSDK::DefaultLight* lights, int count) {}
	virtual bool setOutputBitmap(MaxSDK::Bitmap* bitmap) = 0;
	// Size and preview flag from the host's render parameters; answers the preview flag.
	virtual bool setRenderParams(const MaxSDK::RendParams& params);
	// The frame's background colour goes to the scene's background record.
	virtual void setFrameParams(const MaxSDK::FrameRendParams& params);
	// Writes the image size, halt limits and image save period into the render settings.
	virtual void applySettings(MaxSDK::IParamBlock2* renderer_params);
	// Ends the render, releases the render's SDK objects and ends the scene.
	virtual void end();
	virtual bool renderFrame() = 0;
	virtual bool prepare() = 0;

	// Stores the host's root and begins the scene.
	void setSceneRoot(MaxSDK::INode* root);
	// Finalises the scene graph and starts a renderer on it; false (the previous renderer and
	// data manager kept) when the graph cannot be finalised or the render does not start.
	bool createRenderer(bool show_dialog);
	// New render buffer, float buffer (width x height) and tone mapper, then updateToneMapper.
	bool createImageBuffers(bool show_dialog);
	// Lets go of the tone mapper and the render and float buffers.
	void releaseImageBuffers();
	// The tone mapper from the scene's tone-mapping, render-settings and camera nodes.
	bool updateToneMapper(bool show_dialog);

	double haltTime;
	double haltSamplesPerPixel;
	Reference<Veltra::Renderer> renderer;
	Reference<Veltra::ToneMapper> toneMapper;
	Veltra::RenderBufferRef renderBuffer;
	Reference<Veltra::FloatBuffer> floatBuffer;
	Reference<Veltra::DataManager> dataManager;
	int32_t width;
	int32_t height;
	bool preview;
	Scene scene;
	MaxSDK::Bitmap* outputBitmap;
	MaxSDK::INode* sceneRoot;
	bool viewNode;
	MaxSDK::Interval settingsValidity;
};

} // namespace VeltraMax
