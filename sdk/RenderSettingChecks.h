#pragma once

#include <string>

namespace Veltra
{

class SceneNodeRenderSettings;

// The render settings no render can run with: an image size or super-sample factor out of its
// range (nothing, or far more than memory holds, would be rendered) and a halt that is not a
// number. Every road into the renderer asks the same question: the console program before it
// opens any output, and the SDK library when a host makes a render buffer for a scene or hands it
// the scene, so that a host gets the console's words and never a frame from a buffer that was not
// made. A check that belongs here gets one row below and reaches every road.
//
// The message for the first set setting that cannot be rendered with; empty when all can.
std::string renderSettingsError(const SceneNodeRenderSettings& settings);

// Throws VeltraException with renderSettingsError's message when there is one.
void checkRenderSettings(const SceneNodeRenderSettings& settings);

} // namespace Veltra
