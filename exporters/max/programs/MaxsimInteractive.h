#pragma once

// maxsim's interactive session: the renderer's interactive part renders the host scene into a
// bitmap while the host's event loop runs, and scripted edits of the scene reach it through the
// host's node events, the viewport and the time slider.

#include "exporters/max/fakehost/Renderers.h"
#include "exporters/max/fakehost/fixtures/HostSceneFixture.h"

#include <string>
#include <vector>

namespace MaxSDK
{

// Checks the edits' form; false with the first bad one in bad.
bool checkInteractiveEdits(const std::vector<std::string>& edits, std::string& bad);

// Begins an interactive session of the renderer over the scene, looking through camera (the
// host's default user view without one), waits for the first pictures, applies each edit and
// waits for the pictures after it, then ends the session; the bitmap holds the last picture.
// Prints one line per edit. False when the session did not start, an edit names nothing in the
// scene, or the pictures did not come within the time limit.
bool runInteractiveSession(Renderer& renderer, HostScene& scene, INode* camera, Bitmap& bitmap, const std::vector<std::string>& edits);

} // namespace MaxSDK
