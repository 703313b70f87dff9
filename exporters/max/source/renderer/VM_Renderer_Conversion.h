#pragma once

// The conversion of the renderer's parameter block into the main session's render-settings and
// tone-mapping nodes and halt values, and the renderer's reactions to single parameter changes.

#include "exporters/max/source/renderer/VM_Renderer_Params.h"

namespace VeltraMax
{

class VM_Main_Session_Interface;
class VM_Renderer;

// Reads the session's block (nothing without one) into the render-settings node, the halt
// values, the time record and the progress total; the scene is marked modified.
void convertRenderSettings(VM_Main_Session_Interface& main);
void convertRenderSettings(VM_Main_Session_Interface& main, MaxSDK::IParamBlock2* pb);
// Writes the scene's tone-mapping node from the block.
void convertToneMapping(VM_Main_Session_Interface& main);
void convertToneMapping(VM_Main_Session_Interface& main, MaxSDK::IParamBlock2* pb);

// A number parameter of the renderer's block held to the range its description gives, with a
// log-window line when it was outside: below to the lowest, above to the highest, not a number
// to the default.
double heldToRange(MaxSDK::IParamBlock2* pb, ParamID id, double value);

// The response-function path of a camera tone mapping, relative to the SDK's directory.
std::string cameraResponsePath(const MaxSDK::MCHAR* name);

// The renderer's reaction to a change of parameter id; the main session's parts are touched
// only while it holds a block (main may be null).
void reactToParameterChange(VM_Renderer& renderer, VM_Main_Session_Interface* main, ParamID id);

} // namespace VeltraMax
