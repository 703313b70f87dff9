#pragma once

#include <string>

namespace Veltra
{

class SceneNodeRenderSettings;

// The render settings no render can run with: an image size or super-sample factor out of its
// range (nothing, or far more than memory holds, would be rendered), a halt that is not a
// number, and values that blacken the picture (a path depth below 0, clamping below 0, a
// downsize filter that weighs nothing or not a number). Every road into the renderer asks the same question: the scene reader for each
// <renderer_settings> it reads (naming the element's line), the console program before it opens
// any output (its command line may change the halts), and the SDK library when a host makes a
// render buffer for a scene or hands it the scene, so that a host gets the reader's words and
// never a frame from a buffer that was not made. A check of a setting's value belongs here, as a
// row of the tables in RenderSettingChecks.cpp, and so reaches every road.
//
// The message for the first set setting that cannot be rendered with; empty when all can. The
// setting's name (its scene-file element) goes to *setting when given.
std::string renderSettingsError(const SceneNodeRenderSettings& settings, std::string* setting = nullptr);

} // namespace Veltra
