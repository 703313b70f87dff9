#pragma once

// What the renderer and its parameter reactions ask of the main render session beyond the
// session base: the host's progress callbacks, production and interactive modes, the region,
// the reconversions of single parts of the settings, and the progress values. The render
// sessions implement it; the reconversions do by default what a running render needs.

#include "exporters/max/source/sessions/VM_Session.h"

namespace MaxSDK
{
class RendProgressCallback;
class IRenderProgressCallback;
class IIRenderMgr;
struct Box2;
} // namespace MaxSDK

namespace VeltraMax
{

class VM_Main_Session_Interface
{
public:
	virtual ~VM_Main_Session_Interface();

	virtual VM_Session& getSession() = 0;

	// The production render's progress callback (null clears it).
	virtual void setProgressCallback(MaxSDK::RendProgressCallback* callback) = 0;
	virtual void setProductionMode() = 0;
	// Interactive (ActiveShade) rendering: each switches the session to interactive mode.
	virtual void setInteractiveManager(MaxSDK::IIRenderMgr* manager) = 0;
	virtual void setInteractiveProgressCallback(MaxSDK::IRenderProgressCallback* callback) = 0;
	virtual MaxSDK::IRenderProgressCallback* getInteractiveProgressCallback() = 0;
	virtual void setRegion(const MaxSDK::Box2& region) = 0;
	virtual const MaxSDK::Box2& getRegion() = 0;
	// Whether a render runs; each call counts towards the session's watchdog.
	virtual bool isRendering() = 0;

	// The renderer's block the session holds between applySettings and end, else null.
	virtual MaxSDK::IParamBlock2* getParamBlock() = 0;
	// The next copy of the image into the host's bitmap is due at once.
	virtual void makeImageCopyDue() = 0;

	// Render settings converted again, the scene marked modified.
	virtual void reconvertAllSettings();
	// The camera record reads the block again, the scene marked modified.
	virtual void reconvertCamera();
	// Tone mapping converted again and handed to the tone mapper (no dialog); image copy due.
	virtual void reconvertToneMapping();
	// The scene time becomes the host's current time, the scene marked modified.
	virtual void refreshTime();

	// Progress of the halt condition: samples per pixel and seconds of the render so far, of
	// the total the halt limits give.
	double progressDone = 0.0;
	double progressTotal = 0.0;
};

} // namespace VeltraMax
