#pragma once

// The largest coordinate a scene may reach (object bounds, camera positions, focus distance).
// The ray tracer works in single precision and refuses ray origins near 1.8e18; this bound keeps
// every ray that starts in the scene, or on a lens or environment sphere around it, well inside.
const double MAX_SCENE_COORDINATE = 1e15;
